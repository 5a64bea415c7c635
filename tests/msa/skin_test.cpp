// msa convert's skin and animation, read back as a glTF player reads them:
// channels sampled, joint matrices made from the nodes' translations and
// rotations and the inverse bind matrices, vertices skinned; compared with
// the pose the bone rules give, on real models and on fixtures. And a model
// without bones gains nothing.
#include "model_file.h"
#include "msa_run.h"
#include "shared_dir.h"

#include <msa/milkshape.h>
#include <msa/pose.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// A file that cannot be opened gives an empty vector, not an error. readGlb then refuses it by its
// size, and json::parse throws on it.
std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts the least significant byte first whatever the host's byte order, and asks no alignment of
// the pointer. The bytes 67 6C 54 46 (hex), "glTF" in ASCII, give 0x46546C67, the value readGlb
// looks for.
uint32_t word(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The two chunks of a .glb, kept apart: doc describes, and the offsets in its bufferViews count
// from the start of bin. bin stays empty when the file ends after its JSON.
struct Glb {
    json doc;
    std::vector<uint8_t> bin;
};

bool readGlb(const std::string& path, Glb* glb)
{
    std::vector<uint8_t> bytes = fileBytes(path);
    // The 12-byte file header and the 8-byte header of the first chunk make 20, so with this check
    // passed the words at 0 and 12 can be read.
    if (bytes.size() < 20 || word(&bytes[0]) != 0x46546C67)
        return false;
    uint32_t jsonBytes = word(&bytes[12]);
    glb->doc = json::parse(bytes.begin() + 20, bytes.begin() + 20 + jsonBytes);
    // The next chunk begins where the JSON ends, with 8 bytes of its own header: its length, then
    // its type. With 1000 bytes of JSON that header is at 1020 and the data at 1028.
    size_t bin = 20 + jsonBytes;
    if (bin + 8 <= bytes.size())
        glb->bin.assign(bytes.begin() + bin + 8, bytes.begin() + bin + 8 + word(&bytes[bin]));
    return true;
}

// An accessor's components as doubles (no normalised integers here).
std::vector<double> accessorValues(const Glb& glb, size_t index)
{
    const json& a = glb.doc["accessors"][index];
    const json& view = glb.doc["bufferViews"][a["bufferView"].get<size_t>()];
    // glTF lets either offset be left out, meaning 0, and the two add up: a view at 96 with an
    // accessor at 12 inside it starts at byte 108 of bin.
    size_t at = view.value("byteOffset", size_t{0}) + a.value("byteOffset", size_t{0});
    static const std::map<std::string, int> sizes = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT4", 16}};
    // Counts components, not elements: 4 elements of VEC3 make 12 values. The loop reads them back
    // to back, so the elements must be packed without gaps. A type name outside the table makes
    // at() throw.
    size_t n = a["count"].get<size_t>() * sizes.at(a["type"].get<std::string>());
    std::vector<double> out(n);
    uint32_t type = a["componentType"];
    for (size_t k = 0; k < n; k++) {
        // The component types are glTF's own numbers: 5126 a float, 5123 an unsigned short, 5121
        // an unsigned byte. The wider two go through memcpy because a position in the byte vector
        // has no alignment to rely on.
        if (type == 5126) {
            float f;
            std::memcpy(&f, &glb.bin[at + 4 * k], 4);
            out[k] = f;
        } else if (type == 5123) {
            uint16_t s;
            std::memcpy(&s, &glb.bin[at + 2 * k], 2);
            out[k] = s;
        } else {
            // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this
            // function returns one. Another type is reported as a failure, and its bytes are still
            // read one by one.
            EXPECT_EQ(type, 5121u);
            out[k] = glb.bin[at + k];
        }
    }
    return out;
}

// Column-vector 4x4 matrices, m[row][column].
struct Matrix {
    double m[4][4];
};

// With column vectors the right factor acts first: times(parent, local) takes a point through
// local, then through parent. The result starts at zero because the loop adds into it.
Matrix times(const Matrix& a, const Matrix& b)
{
    Matrix r = {};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Rotates first, then translates. q is in glTF's order x, y, z, w and must be of unit length, or
// the matrix would scale as well. A quarter turn about z, (0, 0, 0.7071, 0.7071), gives the rows
// (0, -1, 0) and (1, 0, 0), so the x axis goes to y.
Matrix trs(const double t[3], const double q[4])
{
    double x = q[0], y = q[1], z = q[2], w = q[3];
    Matrix r = {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), t[0]},
                 {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), t[1]},
                 {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), t[2]},
                 {0, 0, 0, 1}}};
    return r;
}

// The value of one channel at t seconds: held at the first and last key outside their range,
// linear between keys for 3 components, spherical for 4. times must be ascending and not empty,
// and out must have room for size values.
void sampleChannel(const std::vector<double>& times, const std::vector<double>& values, int size, double t,
                   double* out)
{
    size_t n = times.size(), k = 0;
    if (t <= times[0] || n == 1) {
        std::copy(values.begin(), values.begin() + size, out);
        return;
    }
    if (t >= times[n - 1]) {
        std::copy(values.end() - size, values.end(), out);
        return;
    }
    // The returns above leave t strictly between the first and the last key, so the search ends.
    // An interval is closed below and open above, so two keys at one time are never chosen and the
    // division after it is not by zero. With keys at 0, 0.5 and 1, t = 0.75 gives k = 1 and s =
    // 0.5.
    while (!(times[k] <= t && t < times[k + 1]))
        k++;
    double s = (t - times[k]) / (times[k + 1] - times[k]);
    const double* a = &values[size * k];
    const double* b = &values[size * (k + 1)];
    if (size == 3) {
        for (int i = 0; i < 3; i++)
            out[i] = a[i] + s * (b[i] - a[i]);
        return;
    }
    double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // q and -q are the same rotation, so a negative dot flips b and the turn goes the shorter way.
    // This also keeps angle within a quarter circle, where its sine vanishes only near 0. The min
    // keeps a dot rounded to just above 1 from making acos return NaN.
    double sign = dot < 0 ? -1 : 1, angle = std::acos(std::min(1.0, std::fabs(dot)));
    double wa = 1 - s, wb = s;
    // For nearly equal keys both sines approach 0 and their quotient loses its meaning, so the
    // linear weights stay. At angle π/2 and s = 0.5 both weights are sin(π/4) / sin(π/2), about
    // 0.7071.
    if (angle > 1e-6) {
        wa = std::sin((1 - s) * angle) / std::sin(angle);
        wb = std::sin(s * angle) / std::sin(angle);
    }
    // The linear weights and keys stored as floats leave the sum slightly off unit length, which
    // trs needs.
    double length = 0;
    for (int i = 0; i < 4; i++) {
        out[i] = wa * a[i] + sign * wb * b[i];
        length += out[i] * out[i];
    }
    for (int i = 0; i < 4; i++)
        out[i] /= std::sqrt(length);
}

// Every node's world matrix at time t, by the document's animation 0.
std::vector<Matrix> nodeWorlds(const Glb& glb, double t)
{
    const json& nodes = glb.doc["nodes"];
    size_t n = nodes.size();
    std::vector<std::vector<double>> translation(n), rotation(n);
    for (size_t i = 0; i < n; i++) {
        // The node's resting values, with glTF's defaults of no move and no turn. A channel below
        // overwrites one of them, so a node or path without a channel keeps its rest. The vectors
        // have the 3 and 4 places sampleChannel fills.
        translation[i] = nodes[i].value("translation", std::vector<double>{0, 0, 0});
        rotation[i] = nodes[i].value("rotation", std::vector<double>{0, 0, 0, 1});
    }
    if (glb.doc.contains("animations")) {
        const json& animation = glb.doc["animations"][0];
        for (const json& channel : animation["channels"]) {
            const json& sampler = animation["samplers"][channel["sampler"].get<size_t>()];
            EXPECT_EQ(sampler["interpolation"], "LINEAR");
            size_t node = channel["target"]["node"];
            // Whatever is not a rotation is taken as a translation of 3 components; a scale
            // channel would need a case of its own here and in trs.
            bool isRotation = channel["target"]["path"] == "rotation";
            std::vector<double>& value = isRotation ? rotation[node] : translation[node];
            sampleChannel(accessorValues(glb, sampler["input"]), accessorValues(glb, sampler["output"]),
                          isRotation ? 4 : 3, t, value.data());
        }
    }
    // glTF stores children, but the world matrices need the way up, so the lists are turned round.
    // A root keeps -1.
    std::vector<int> parent(n, -1);
    for (size_t i = 0; i < n; i++)
        for (size_t c : nodes[i].value("children", std::vector<size_t>{}))
            parent[c] = int(i);
    std::vector<Matrix> world(n);
    std::vector<bool> done(n, false);
    // A child may be listed before its parent and must wait for it. In a tree each pass finishes
    // at least one waiting node, so n passes are enough. For nodes 0, 1, 2 with 2 the root, 1 its
    // child and 0 the child of 1, the passes finish 2, then 1, then 0.
    for (size_t pass = 0; pass < n; pass++)
        for (size_t i = 0; i < n; i++) {
            if (done[i] || (parent[i] >= 0 && !done[parent[i]]))
                continue;
            Matrix local = trs(translation[i].data(), rotation[i].data());
            world[i] = parent[i] < 0 ? local : times(world[parent[i]], local);
            done[i] = true;
        }
    return world;
}

// The skinned positions of every mesh node's primitive at time t, mesh
// node after mesh node.
std::vector<std::vector<double>> skinnedPositions(const Glb& glb, double t)
{
    std::vector<Matrix> world = nodeWorlds(glb, t);
    const json& skin = glb.doc["skins"][0];
    std::vector<double> ibm = accessorValues(glb, skin["inverseBindMatrices"]);
    std::vector<Matrix> joint;
    for (size_t j = 0; j < skin["joints"].size(); j++) {
        Matrix inverse;
        // glTF stores matrices column by column, hence 4 * c + r. The x translation of joint 1
        // (row 0, column 3) is value 16 + 12 = 28.
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                inverse.m[r][c] = ibm[16 * j + 4 * c + r];
        // The inverse bind matrix acts first and takes a vertex from the bind pose into the
        // joint's own space; the joint's world matrix at time t then brings it out again. At the
        // bind pose the two cancel.
        joint.push_back(times(world[skin["joints"][j].get<size_t>()], inverse));
    }
    std::vector<std::vector<double>> meshes;
    for (const json& node : glb.doc["nodes"]) {
        if (!node.contains("mesh"))
            continue;
        // The mesh node's own matrix is not applied below: in glTF the joints alone place a
        // skinned mesh.
        EXPECT_EQ(node.value("skin", -1), 0);
        const json& attributes = glb.doc["meshes"][node["mesh"].get<size_t>()]["primitives"][0]["attributes"];
        std::vector<double> p = accessorValues(glb, attributes["POSITION"]);
        std::vector<double> js = accessorValues(glb, attributes["JOINTS_0"]);
        std::vector<double> ws = accessorValues(glb, attributes["WEIGHTS_0"]);
        std::vector<double> out(p.size(), 0.0);
        for (size_t v = 0; v < p.size() / 3; v++)
            for (int i = 0; i < 4; i++) {
                // JOINTS_0 counts within the skin's joints list, not among the document's nodes,
                // which is the order joint was filled in. A slot of weight 0 adds nothing, but its
                // index must still be a joint.
                const Matrix& m = joint[size_t(js[4 * v + i])];
                for (int r = 0; r < 3; r++)
                    out[3 * v + r] += ws[4 * v + i] * (m.m[r][0] * p[3 * v] + m.m[r][1] * p[3 * v + 1] +
                                                       m.m[r][2] * p[3 * v + 2] + m.m[r][3]);
            }
        meshes.push_back(out);
    }
    return meshes;
}

// The largest distance between the glTF's skinned vertices and the bone
// rules' pose at each frame, relative to the model's size; and how far the
// rules move any vertex over those frames, likewise.
struct Agreement {
    // worst has to be small and moved large: without moved, a model standing still on both sides
    // would pass. vertices counts a vertex once for each frame, so 4 vertices over 11 frames make
    // 44.
    double worst = 0, moved = 0;
    size_t vertices = 0;
};

// Returns void, as ASSERT requires, and hands its result out through agreement, raising the maxima
// already there. Both sides start from the same file: one through msa's .glb, the other through
// the pose library.
void compare(const msa::MilkshapeFile* file, const Glb& glb, const std::vector<float>& frames, Agreement* agreement)
{
    char message[256];
    msa::Skeleton* skeleton = msa::makeSkeleton(file, "model", message, sizeof message);
    ASSERT_TRUE(skeleton);
    // The largest coordinate by absolute value makes the errors relative, so one bound serves
    // models of different scale. It must not be 0, being the divisor below. In the fixtures it is
    // 3, so a bound of 1e-5 allows 3e-5 in model units.
    double size = 0;
    for (uint32_t m = 0; m < file->meshCount; m++)
        for (uint32_t v = 0; v < file->meshes[m].vertexCount; v++)
            for (float c : file->meshes[m].vertices[v].position)
                size = std::max(size, double(std::fabs(c)));
    std::vector<float> world(16 * skeleton->boneCount);
    for (float frame : frames) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        msa::poseSkeleton(file, skeleton, frame, world.data());
        // The bone rules count in frames, glTF in seconds, at 30 frames a second: frame 7.5 is
        // sampled at 0.25 s.
        std::vector<std::vector<double>> skinned = skinnedPositions(glb, double(frame) / 30);
        size_t written = 0;
        for (uint32_t m = 0; m < file->meshCount; m++) {
            const msa::MilkshapeMesh& mesh = file->meshes[m];
            // A mesh without triangles or vertices is expected to have no mesh node in the glTF.
            // written therefore runs apart from m and moves on only for the others; the check
            // after the loop finds a mesh node too many.
            if (mesh.triangleCount == 0 || mesh.vertexCount == 0)
                continue;
            ASSERT_LT(written, skinned.size());
            const std::vector<double>& out = skinned[written++];
            ASSERT_EQ(out.size(), 3 * size_t{mesh.vertexCount});
            for (uint32_t v = 0; v < mesh.vertexCount; v++) {
                float posed[3];
                msa::posePoint(skeleton, world.data(), mesh.vertices[v].boneIndex, mesh.vertices[v].position,
                               posed);
                for (int k = 0; k < 3; k++) {
                    agreement->worst = std::max(agreement->worst, std::fabs(out[3 * v + k] - posed[k]) / size);
                    agreement->moved =
                        std::max(agreement->moved, std::fabs(double(posed[k]) - mesh.vertices[v].position[k]) / size);
                }
                agreement->vertices++;
            }
        }
        EXPECT_EQ(written, skinned.size());
    }
    msa::releaseSkeleton(skeleton);
}

const double BOUND = 1e-5; // of the model's size: float rounding of a chain of a few matrices

TEST(Skin, RealModelsPoseInGltfAsTheBoneRulesSay)
{
    WITH_SHARED_DIR(shared, "real-world");
    const char* models[] = {
        "itgmania/NoteSkins/dance/ddr-note/_mine model.txt",
        "Peters-Noteskins/Open-ITG/peters-ddr-note/_mine.model",
        "scorched3d/scorched/data/globalmods/none/data/meshes/bat/bat.txt",
        "scorched3d/scorched/data/globalmods/none/data/meshes/seagull/seagull.txt",
        "scorched3d/scorched/data/globalmods/none/data/meshes/bird.txt",
        "scorched3d/scorched/data/globalmods/none/data/meshes/ah64d/ah64d.txt",
    };
    std::string dir = freshDir("real");
    for (const char* model : models) {
        SCOPED_TRACE(model);
        // All models go through the one out.glb, so from the second on it is there already and
        // needs --force.
        std::string path = shared + model, out = dir + "/out.glb";
        MsaRun run = runMsa({"convert", "--force", path, out});
        ASSERT_EQ(run.status, 0) << run.err;
        Glb glb;
        ASSERT_TRUE(readGlb(out, &glb));
        std::string message;
        msa::MilkshapeFile* file = msa::readMilkshapeArgument(path, &message);
        ASSERT_TRUE(file) << message;
        char line[256];
        // This skeleton serves only to learn the animation's length in frames; compare makes
        // another of its own.
        msa::Skeleton* skeleton = msa::makeSkeleton(file, "model", line, sizeof line);
        ASSERT_TRUE(skeleton);
        float length = skeleton->length;
        msa::releaseSkeleton(skeleton);
        ASSERT_EQ(glb.doc["skins"][0]["joints"].size(), file->boneCount + 1);
        ASSERT_TRUE(glb.doc.contains("animations"));
        double last = 0;
        // The latest key of all channels is where the animation ends. It is read from the
        // accessors' max, which glTF requires for key times, so this checks that field too.
        for (const json& sampler : glb.doc["animations"][0]["samplers"])
            last = std::max(last, glb.doc["accessors"][sampler["input"].get<size_t>()]["max"][0].get<double>());
        EXPECT_NEAR(last, length / 30.0, 1e-6);
        // Both ends, moments that mostly fall between keys, and one past the end, where both sides
        // must hold the last pose.
        std::vector<float> frames = {0, 1, 0.37f * length, 0.5f * length, 0.81f * length, length, length + 7};
        Agreement a;
        compare(file, glb, frames, &a);
        EXPECT_LT(a.worst, BOUND) << a.vertices << " vertices";
        EXPECT_GT(a.moved, 0.01) << "the animation moves the model";
        msa::releaseMilkshape(file);
    }
}

// Small models whose bones the real ones do not show: keys out of order
// and at one frame, a bone with position keys only, a parent after its
// child, a vertex of no bone and one of a bone that is not there.
TEST(Skin, FixturesPoseInGltfAsTheBoneRulesSay)
{
    // The last number of a vertex is its bone: 0, 1, -1 for none, and 7, which no case has. Where
    // a case has a single bone, 1 is missing as well.
    const std::string meshes = "Frames: 30\nFrame: 1\nMeshes: 1\n\"m\" 0 -1\n4\n"
                               "0 1 0 0 0 0 0\n0 2 1 0 1 0 1\n0 0 0 3 0 1 -1\n0 2 0 1 1 1 7\n"
                               "1\n0 0 1\n2\n0 0 1 2 0 0 0 1\n0 1 2 3 0 0 0 1\nMaterials: 0\n";
    struct Case {
        const char* name;
        // A bone is its name, its parent's name, a line with a leading number, its position and
        // its rotation, then the count of its position keys and the keys, then the same for
        // rotation. A key is a frame and three values.
        std::string bones;
    } cases[] = {
        {"chain, child first",
         "Bones: 2\n\"c\"\n\"r\"\n0 2 0 0 0.5 0 0\n2\n1 0 1 0\n20 1 1 0\n1\n20 0 0 1.5\n"
         "\"r\"\n\"\"\n0 0 0 0 0 0.3 0\n0\n3\n1 0 0 0\n10 0 1 0\n30 0.2 -2 1\n"},
        {"keys out of order", "Bones: 1\n\"r\"\n\"\"\n0 1 0 0 0 0 0\n3\n10 0 1 0\n5 1 0 0\n20 0 0 2\n"
                              "3\n10 0 1 0\n10 1 0 0\n-3 0 0 2\n"},
        {"position keys only", "Bones: 1\n\"r\"\n\"\"\n0 0 0 0 0 1 0\n2\n0 0 0 0\n12 3 0 0\n0\n"},
    };
    std::string dir = freshDir("fixtures");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = dir + "/in.txt", out = dir + "/out.glb";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before msa reads it.
        std::ofstream(in) << meshes << c.bones;
        MsaRun run = runMsa({"convert", "--force", in, out});
        ASSERT_EQ(run.status, 0) << run.err;
        Glb glb;
        ASSERT_TRUE(readGlb(out, &glb));
        std::string message;
        msa::MilkshapeFile* file = msa::readMilkshapeArgument(in, &message);
        ASSERT_TRUE(file) << message;
        Agreement a;
        // Before, on and between the keys of the cases, and at 40 past the latest of them, 30.
        compare(file, glb, {0, 1, 3, 5, 7.5f, 10, 14, 20, 25, 30, 40}, &a);
        EXPECT_LT(a.worst, BOUND);
        EXPECT_GT(a.moved, 0.01);
        msa::releaseMilkshape(file);
    }
}

// Bones: 0 writes what msa wrote before it knew bones: no skin, no
// animation, no joints, and the same mesh bytes as the boned file's.
TEST(Skin, ModelWithoutBonesGainsNothing)
{
    const std::string model = "Frames: 30\nFrame: 1\nMeshes: 1\n\"m\" 0 -1\n3\n"
                              "0 1 0 0 0 0 0\n0 2 1 0 1 0 0\n0 0 0 3 0 1 -1\n"
                              "1\n0 0 1\n1\n0 0 1 2 0 0 0 1\nMaterials: 0\n";
    const std::string bones = "Bones: 1\n\"r\"\n\"\"\n0 1 0 0 0 0 0\n0\n2\n1 0 0 0\n9 0 0 1\n";
    std::string dir = freshDir("without");
    std::ofstream(dir + "/plain.txt") << model << "Bones: 0\n";
    std::ofstream(dir + "/boned.txt") << model << bones;
    // Written as .gltf, the JSON and the buffer are separate files, so each can be compared by
    // itself below.
    for (const char* name : {"plain", "boned"}) {
        MsaRun run = runMsa({"convert", std::string(name) + ".txt", std::string(name) + ".gltf"}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    json plain = json::parse(fileBytes(dir + "/plain.gltf"));
    json boned = json::parse(fileBytes(dir + "/boned.gltf"));
    for (const char* key : {"skins", "animations"}) {
        EXPECT_FALSE(plain.contains(key)) << key;
        EXPECT_TRUE(boned.contains(key)) << key;
    }
    EXPECT_FALSE(plain["meshes"][0]["primitives"][0]["attributes"].contains("JOINTS_0"));
    ASSERT_EQ(plain["nodes"].size(), 1u);
    EXPECT_FALSE(plain["nodes"][0].contains("skin"));
    // The boned file is the plain one and its bones.
    json stripped = boned;
    // Takes the mesh's node and drops the rest, the joints. This holds the writer to putting the
    // mesh's node first.
    stripped["nodes"] = json::array({boned["nodes"][0]});
    stripped["nodes"][0].erase("skin");
    stripped["scenes"][0]["nodes"] = json::array({0});
    stripped["meshes"][0]["primitives"][0]["attributes"].erase("JOINTS_0");
    stripped["meshes"][0]["primitives"][0]["attributes"].erase("WEIGHTS_0");
    stripped.erase("skins");
    stripped.erase("animations");
    // Cutting the lists at the plain file's counts requires what the bones add to come after the
    // mesh's entries. One put in between would shift the indices, and the comparison would fail.
    size_t meshAccessors = plain["accessors"].size(), meshViews = plain["bufferViews"].size();
    stripped["accessors"].erase(stripped["accessors"].begin() + meshAccessors, stripped["accessors"].end());
    stripped["bufferViews"].erase(stripped["bufferViews"].begin() + meshViews, stripped["bufferViews"].end());
    stripped["buffers"][0] = plain["buffers"][0]; // its length and the name of its file
    EXPECT_EQ(stripped, plain);
    std::vector<uint8_t> plainBin = fileBytes(dir + "/plain.bin"), bonedBin = fileBytes(dir + "/boned.bin");
    // std::equal reads as many bytes of the second file as the first has, so the length must be
    // known before it runs.
    ASSERT_GT(bonedBin.size(), plainBin.size());
    EXPECT_TRUE(std::equal(plainBin.begin(), plainBin.end(), bonedBin.begin()));
}

// info lists the bones the games' reading keeps (under --as-viewer none
// are read) and the animation's length; a model without bones gets no
// Bones: lines.
TEST(Skin, InfoListsTheBones)
{
    // In the canonical layout, which the viewer's reading needs.
    const std::string model = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 1\n\"m\" 0 -1\n3\n"
                              "0 1 0 0 0 0 0\n0 2 1 0 1 0 1\n0 0 0 3 0 1 -1\n"
                              "1\n0 0 1\n1\n0 0 1 2 0 0 0 1\n\nMaterials: 0\n\n";
    // "arm" names as its parent a bone that comes after it, hence parent_index 1 below. The last
    // key of all, at frame 45, sets the length: 45 / 30 = 1.5 s.
    const std::string bones = "Bones: 2\n\"arm\"\n\"body\"\n0 1 0 0 0 0 0\n1\n3 0 0 0\n2\n1 0 0 0\n45 0 0 1\n"
                              "\"body\"\n\"\"\n0 0 0 0 0 0 0\n0\n0\n";
    std::string dir = freshDir("info");
    std::ofstream(dir + "/boned.txt") << model << bones;
    std::ofstream(dir + "/plain.txt") << model << "Bones: 0\n";
    MsaRun run = runMsa({"info", "--json", "boned.txt"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    json doc = json::parse(run.out);
    EXPECT_EQ(doc["bones"], json::parse(R"([
        {"name": "arm", "parent": "body", "parent_index": 1, "position_keys": 1, "rotation_keys": 2},
        {"name": "body", "parent": "", "parent_index": null, "position_keys": 0, "rotation_keys": 0}])"));
    EXPECT_EQ(doc["animation_frames"], 45);
    run = runMsa({"info", "boned.txt"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nBones: 2\n"), std::string::npos) << run.out;
    // Cuts out arm's own row, from its index to the end of the line. "body" has a row of its own,
    // so a search of the whole output would find it even with arm's parent left out.
    size_t arm = run.out.find("0  \"arm\"");
    ASSERT_NE(arm, std::string::npos) << run.out;
    std::string line = run.out.substr(arm, run.out.find('\n', arm) - arm);
    EXPECT_NE(line.find("\"body\""), std::string::npos) << line;
    EXPECT_NE(run.out.find("\nAnimation: 45 frames, 1.5 s at 30 frames a second\n"), std::string::npos) << run.out;
    // null says that bones were not read; the empty array further down says that they were read
    // and there are none.
    run = runMsa({"info", "--json", "--as-viewer", "boned.txt"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(json::parse(run.out)["bones"].is_null());
    run = runMsa({"info", "--json", "plain.txt"}, dir);
    EXPECT_EQ(json::parse(run.out)["bones"], json::array());
    EXPECT_EQ(json::parse(run.out)["animation_frames"], 0);
    run = runMsa({"info", "plain.txt"}, dir);
    EXPECT_EQ(run.out.find("Bones:"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Animation:"), std::string::npos) << run.out;
}

} // namespace
