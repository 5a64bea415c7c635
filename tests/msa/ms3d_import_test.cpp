// MilkShape's binary .ms3d into the record: a small file built here with
// every part the format has, each field where the record keeps it; a table
// of hostile files and every cut of one, each one line or a warning; and
// the four .ms3d files of Debian's assimp-testmodels against `assimp info`.
#include "cut_lengths.h"
#include "milkshape_reading.h"
#include "model_import.h"
#include "msa_run.h"
#include "png_encoder.h"
#include "program_run.h"
#include "shared_dir.h"
#include "test_files.h"

#include <msa/milkshape.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace msa;

namespace {

// Owns model.file: the destructor releases it, also when an ASSERT leaves the test early. Copying
// is deleted because two holders would release the same record twice. After a refused import the
// pointer is null and is handed over all the same.
struct Imported {
    ImportedModel model;
    std::string message;
    bool ok = false;
    Imported() = default;
    Imported(const Imported&) = delete;
    ~Imported() { releaseMilkshape(model.file); }
};

// ---- a file built field by field ----

struct Ms3d {
    // The writers below only append, so a field's offset is bytes.size() taken just before it is
    // written. putF32 and putU16 overwrite in place and keep the length, so offsets noted earlier
    // stay right.
    std::string bytes;
    size_t jointsEnd = 0;   // where the optional tail starts
    size_t commentsEnd = 0; // and where its comments end
    // Where fields a hostile case changes lie.
    size_t vertexCount = 0, firstTriangle = 0, firstGroup = 0, groupMaterial = 0, materialCount = 0,
           firstJointKeys = 0, firstVertexBone = 0, animation = 0;

    void u8(int v) { bytes += static_cast<char>(v & 0xff); }
    // Low byte first: 40000 is 0x9c40 and goes out as 40 9c. The mask in u8 makes -1 and 0xff the
    // same byte.
    void u16(int v) { u8(v), u8(v >> 8); }
    void i32(int32_t v)
    {
        // Shifting the unsigned value gives the bytes lowest first on any machine, and negative
        // numbers need no special case: -2 goes out as fe ff ff ff.
        for (int k = 0; k < 4; k++)
            u8(static_cast<int>(static_cast<uint32_t>(v) >> (8 * k)));
    }
    void f32(float v)
    {
        // memcpy takes the float's bits without breaking the aliasing rules, and i32 puts them in
        // the integers' byte order: 1.0f is 0x3f800000 and becomes 00 00 80 3f.
        int32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        i32(bits);
    }
    void text(const std::string& s, size_t size)
    {
        // A longer text is cut and a shorter one filled up with NULs, so each call adds exactly
        // size bytes. A text of just that length leaves no NUL at its end.
        std::string field = s.substr(0, size);
        field.resize(size, '\0');
        bytes += field;
    }
    void putF32(size_t at, float v)
    {
        std::memcpy(&bytes[at], &v, sizeof v);
    }
    void putU16(size_t at, int v)
    {
        bytes[at] = static_cast<char>(v & 0xff);
        bytes[at + 1] = static_cast<char>((v >> 8) & 0xff);
    }
};

const float POSITIONS[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5f}};

// One corner as a reader thinks of it. The file stores a triangle field by field instead, so
// ms3dFixture walks the three corners again for the indices, the normals, s and t.
struct Corner {
    int vertex;
    float s, t;
    float normal[3];
};

// Three triangles: two in "body" that meet at vertex 1 with different
// texture coordinates (so vertex 1 comes in twice), one in "fin"; a
// textured material; a joint with keys; comments and bone weights after.
Ms3d ms3dFixture()
{
    Ms3d f;
    f.text("MS3D000000", 10);
    f.i32(4);
    // Ten bytes of text and four of version put the count at offset 14 and the first vertex at 16.
    // A vertex takes 1 + 12 + 1 + 1 = 15 bytes.
    f.vertexCount = f.bytes.size();
    f.u16(4);
    for (int v = 0; v < 4; v++) {
        f.u8(v == 3 ? 2 : 0); // flags
        for (float x : POSITIONS[v])
            f.f32(x);
        if (v == 0)
            f.firstVertexBone = f.bytes.size();
        // 0xff as a signed byte is -1, which means no joint. Vertex 0 alone hangs on joint 0, so
        // the test can tell a bone from none.
        f.u8(v == 0 ? 0 : 0xff); // bone
        f.u8(1);
    }
    const Corner triangles[3][3] = {
        {{0, 0, 0, {0, 0, 1}}, {1, 1, 0, {0, 0, 1}}, {2, 0, 1, {0, 0, 1}}},
        {{1, 0.5f, 0.5f, {0, 0, 1}}, {3, 1, 1, {0, 0.6f, 0.8f}}, {2, 0, 1, {0, 0, 1}}},
        {{0, 0.25f, 0.75f, {1, 0, 0}}, {1, 0.25f, 0.75f, {1, 0, 0}}, {3, 0.25f, 0.75f, {1, 0, 0}}},
    };
    f.u16(3);
    // A triangle takes 2 + 6 + 36 + 24 + 2 = 70 bytes. Its vertex indices start after the two
    // bytes of flags, so firstTriangle + 2 + 4 is the third index of triangle 0.
    f.firstTriangle = f.bytes.size();
    for (int t = 0; t < 3; t++) {
        f.u16(t == 2 ? 8 : 0); // flags
        for (const Corner& c : triangles[t])
            f.u16(c.vertex);
        for (const Corner& c : triangles[t])
            for (float n : c.normal)
                f.f32(n);
        for (const Corner& c : triangles[t])
            f.f32(c.s);
        for (const Corner& c : triangles[t])
            f.f32(c.t);
        f.u8(t + 1); // smoothing group
        f.u8(t == 2 ? 1 : 0);
    }
    f.u16(2);
    // One byte of flags and 32 of name put the group's triangle count at firstGroup + 33 and its
    // first index at + 35. The material byte follows the indices, so its place moves with their
    // number and is noted on its own.
    f.firstGroup = f.bytes.size();
    f.u8(0);
    f.text("body", 32);
    f.u16(2), f.u16(0), f.u16(1);
    f.groupMaterial = f.bytes.size();
    f.u8(0);
    f.u8(1);
    f.text(std::string(32, 'F'), 32); // a name filling its field, no NUL
    f.u16(1), f.u16(2);
    f.u8(0xff);
    f.materialCount = f.bytes.size();
    f.u16(1);
    f.text("paint", 32);
    // Ambient, diffuse, specular and emissive, in the file's order. In each channel the test looks
    // at, the four rows hold different numbers, so two swapped colours would show.
    const float colours[4][4] = {{0.1f, 0.2f, 0.3f, 1}, {0.4f, 0.5f, 0.6f, 1}, {0.7f, 0.8f, 0.9f, 1}, {0, 0.25f, 0, 1}};
    for (const auto& colour : colours)
        for (float x : colour)
            f.f32(x);
    f.f32(64), f.f32(0.5f);
    f.u8(0);
    // The backslash is part of the file's text, while importBytes writes plain tex.png beside the
    // model. The import has to turn one into the other for the image to be found.
    f.text(".\\tex.png", 128);
    f.text("alpha.tga", 128);
    f.animation = f.bytes.size();
    f.f32(24), f.f32(3), f.i32(60); // frames per second, current frame, frames
    f.u16(1);
    f.u8(8);
    f.text("root", 32);
    f.text("", 32);
    f.f32(0.1f), f.f32(0.2f), f.f32(0.3f);
    f.f32(1), f.f32(2), f.f32(3);
    f.firstJointKeys = f.bytes.size();
    // Both counts come before the keys, the two rotation keys first and then the one position key.
    // A key is a time in seconds and three values, 16 bytes.
    f.u16(2), f.u16(1);
    f.f32(0), f.f32(0), f.f32(0), f.f32(0);
    f.f32(1), f.f32(1.5f), f.f32(0), f.f32(0);
    f.f32(0.5f), f.f32(4), f.f32(5), f.f32(6);
    // Offset 886 in this fixture. A file that stops exactly here is whole, only without its tail.
    f.jointsEnd = f.bytes.size();
    f.i32(1); // comments
    // The first list has one comment: count 1, index 0, length 5 and five bytes of text. Three
    // empty lists follow. With the word before them this part takes 33 bytes and ends at 919.
    f.i32(1), f.i32(0), f.i32(5), f.text("hello", 5);
    f.i32(0), f.i32(0), f.i32(0);
    f.commentsEnd = f.bytes.size();
    f.i32(2); // bone weights: three more bones and weights per vertex, and an extra word
    for (int v = 0; v < 4; v++) {
        // Vertex 0 names joint 0 once more as its second bone, so the warning counts one vertex.
        // Ten bytes a vertex and the leading word end the file at 919 + 4 + 40 = 963.
        f.u8(v == 0 ? 0 : 0xff), f.u8(0xff), f.u8(0xff);
        f.u8(50), f.u8(0), f.u8(0);
        f.i32(0);
    }
    return f;
}

void importBytes(const std::string& name, const std::string& bytes, Imported* in, std::string* path = nullptr)
{
    // The folder is emptied on each call, so cases that share a name do not see each other's
    // files. The texture is written as well, or the fixture's material would name a file that is
    // not there.
    std::string dir = freshDir(name);
    std::vector<uint8_t> png;
    std::string error;
    const uint8_t pixels[4 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    // An ASSERT in a helper returns from the helper alone: the caller goes on with in->ok still
    // false, but the test is already marked as failed.
    ASSERT_TRUE(encodePng({2, 2, 3, pixels, false}, &png, &error)) << error;
    writeFile(dir + "/tex.png", png);
    writeFile(dir + "/model.ms3d", bytes);
    if (path)
        *path = dir + "/model.ms3d";
    in->ok = importMs3d(dir + "/model.ms3d", &in->model, &in->message);
}

std::string allWarnings(const ImportedModel& model)
{
    std::string text;
    for (const std::string& w : model.warnings)
        text += w + "\n";
    return text;
}

TEST(Ms3dImport, EveryPartComesWhereTheRecordKeepsIt)
{
    Ms3d fixture = ms3dFixture();
    Imported in;
    std::string path;
    importBytes("whole", fixture.bytes, &in, &path);
    ASSERT_TRUE(in.ok) << in.message;
    const MilkshapeFile* f = in.model.file;
    EXPECT_EQ(f->frameCount, 60);
    EXPECT_EQ(f->currentFrame, 3);
    ASSERT_EQ(f->meshCount, 2u);
    const MilkshapeMesh& body = f->meshes[0];
    EXPECT_STREQ(body.name, "body");
    EXPECT_EQ(body.materialIndex, 0);
    ASSERT_EQ(body.triangleCount, 2u);
    // Vertex 1 at (1, 0) and at (0.5, 0.5): five vertices of four.
    ASSERT_EQ(body.vertexCount, 5u);
    EXPECT_EQ(body.normalCount, 2u);
    const MilkshapeTriangle& second = body.triangles[1];
    // Both corners are vertex 1 of the file, kept apart by their texture coordinates. The last
    // corners of the two triangles agree in vertex, coordinates and normal, so they share one
    // index.
    EXPECT_NE(second.vertexIndices[0], body.triangles[0].vertexIndices[1]);
    EXPECT_EQ(second.vertexIndices[2], body.triangles[0].vertexIndices[2]);
    const MilkshapeVertex& split = body.vertices[second.vertexIndices[0]];
    EXPECT_EQ(split.position[0], 1.0f);
    EXPECT_EQ(split.texCoord[0], 0.5f);
    EXPECT_EQ(split.texCoord[1], 0.5f); // v as the modeller keeps it
    EXPECT_EQ(body.vertices[body.triangles[0].vertexIndices[0]].boneIndex, 0);
    EXPECT_EQ(body.vertices[body.triangles[0].vertexIndices[1]].boneIndex, -1);
    const MilkshapeVertex& flagged = body.vertices[second.vertexIndices[1]];
    EXPECT_EQ(flagged.flags, 2);
    EXPECT_EQ(flagged.position[2], 0.5f);
    // normals is a flat run of floats, three to a normal, so + 1 picks y.
    EXPECT_EQ(body.normals[3 * second.normalIndices[1] + 1], 0.6f);
    EXPECT_EQ(second.smoothingGroup, 2);
    const MilkshapeMesh& fin = f->meshes[1];
    // The field in the file had no NUL, so this also shows that the name in the record ends after
    // its 32 characters.
    EXPECT_EQ(std::string(fin.name), std::string(32, 'F'));
    EXPECT_EQ(fin.materialIndex, -1);
    EXPECT_EQ(fin.flags, 1);
    ASSERT_EQ(fin.triangleCount, 1u);
    EXPECT_EQ(fin.vertexCount, 3u);
    EXPECT_EQ(fin.normalCount, 1u);
    EXPECT_EQ(fin.triangles[0].flags, 8);
    ASSERT_EQ(f->materialCount, 1u);
    const MilkshapeMaterial& paint = f->materials[0];
    EXPECT_STREQ(paint.name, "paint");
    EXPECT_EQ(paint.ambient[2], 0.3f);
    EXPECT_EQ(paint.diffuse[1], 0.5f);
    EXPECT_EQ(paint.specular[0], 0.7f);
    EXPECT_EQ(paint.emissive[1], 0.25f);
    EXPECT_EQ(paint.shininess, 64.0f);
    EXPECT_EQ(paint.transparency, 0.5f);
    // The colour texture comes through images, tied to its material by index, and the record's own
    // name for it stays empty. The alpha map keeps the name the file gave.
    EXPECT_STREQ(paint.colourMap, "");
    EXPECT_STREQ(paint.alphaMap, "alpha.tga");
    ASSERT_EQ(in.model.images.size(), 1u);
    EXPECT_EQ(in.model.images[0].material, 0u);
    EXPECT_EQ(in.model.images[0].sourcePath, std::filesystem::path(path).parent_path().string() + "/tex.png");
    EXPECT_EQ(in.model.images[0].extension, ".png");
    EXPECT_EQ(in.model.filesRead, (std::vector<std::string>{path, in.model.images[0].sourcePath}));
    ASSERT_EQ(f->boneCount, 1u);
    const MilkshapeBone& root = f->bones[0];
    EXPECT_STREQ(root.name, "root");
    EXPECT_STREQ(root.parentName, "");
    EXPECT_EQ(root.flags, 8);
    EXPECT_EQ(root.rotation[1], 0.2f);
    EXPECT_EQ(root.position[2], 3.0f);
    ASSERT_EQ(root.rotationKeyCount, 2u);
    ASSERT_EQ(root.positionKeyCount, 1u);
    EXPECT_EQ(root.rotationKeys[1].frame, 24.0f); // one second at 24 frames a second
    EXPECT_EQ(root.rotationKeys[1].value[0], 1.5f);
    // The key's time is 0.5 seconds, and 0.5 * 24 = 12.
    EXPECT_EQ(root.positionKeys[0].frame, 12.0f);
    EXPECT_EQ(root.positionKeys[0].value[2], 6.0f);
    // The whole text is compared, so an additional warning or another order fails too.
    EXPECT_EQ(allWarnings(in.model),
              path + ": warning: 1 comments left out\n" + path +
                  ": warning: 1 vertices' second to fourth bones left out: the text format gives each vertex one "
                  "bone\n");
    // What is written reads back, in both readings.
    std::string text = milkshapeText(f);
    EXPECT_EQ(viewerReadingDiffers(f, text), "");
    char message[256];
    MilkshapeFile* again = readMilkshapeFromMemory(text.data(), text.size(), "written", message, sizeof message,
                                                   nullptr);
    ASSERT_NE(again, nullptr) << message;
    EXPECT_EQ(milkshapeDiffers(f, again), "");
    // This second record is not held by an Imported, so it has to be released by hand.
    releaseMilkshape(again);
}

TEST(Ms3dImport, HostileFilesGiveOneLine)
{
    struct Case {
        const char* what;
        std::function<void(Ms3d*)> change;
        std::string message; // after "PATH: "
    };
    // Each change breaks one field of a fresh fixture. After the vertex count 963 - 16 = 947 bytes
    // are left, which the third case computes. 60001 is the 60000 claimed rotation keys plus the
    // one position key, since the two counts are checked as a sum. Messages that stop at "but "
    // leave the number of bytes open.
    const Case cases[] = {
        {"another format", [](Ms3d* f) { f->bytes[4] = 'X'; },
         "not a MilkShape 3D binary file (no MS3D000000 at its start)"},
        {"version 5", [](Ms3d* f) { f->bytes[10] = 5; }, "version 5 of the binary format is not read (3 and 4 are)"},
        {"a vertex count past the end", [](Ms3d* f) { f->putU16(f->vertexCount, 0xffff); },
         "65535 vertices of 15 bytes, but " + std::to_string(ms3dFixture().bytes.size() - 16) + " bytes are left"},
        {"a triangle past the vertices", [](Ms3d* f) { f->putU16(f->firstTriangle + 2 + 4, 4); },
         "triangle 0 names vertex 4 of 4"},
        {"a group's triangle past the triangles", [](Ms3d* f) { f->putU16(f->firstGroup + 33 + 2, 3); },
         "group 0 names triangle 3 of 3"},
        {"a group of more triangles than the file holds", [](Ms3d* f) { f->putU16(f->firstGroup + 33, 40000); },
         "40000 triangles of a group of 2 bytes, but "},
        {"a material count past the end", [](Ms3d* f) { f->putU16(f->materialCount, 3); },
         "3 materials of 361 bytes, but "},
        {"keys past the end", [](Ms3d* f) { f->putU16(f->firstJointKeys, 60000); }, "60001 keys of 16 bytes, but "},
        {"nothing", [](Ms3d* f) { f->bytes.clear(); },
         "not a MilkShape 3D binary file (no MS3D000000 at its start)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ms3d fixture = ms3dFixture();
        c.change(&fixture);
        Imported in;
        std::string path;
        importBytes("hostile", fixture.bytes, &in, &path);
        EXPECT_FALSE(in.ok);
        EXPECT_EQ(in.model.file, nullptr);
        // The keys lie behind the meshes and the material in the file, so that case also shows
        // that nothing from the parts before the fault stays in the model.
        EXPECT_TRUE(in.model.warnings.empty() && in.model.images.empty() && in.model.filesRead.empty());
        // Only as much of the message is compared as the case spells out, with the path and ": "
        // before it.
        EXPECT_EQ(in.message.substr(0, path.size() + 2 + c.message.size()), path + ": " + c.message);
        EXPECT_EQ(in.message.find('\n'), std::string::npos);
    }
}

// Indices that harm nothing else become none, with a warning.
TEST(Ms3dImport, IndicesOutsideTheirTablesBecomeNone)
{
    struct Case {
        const char* what;
        std::function<void(Ms3d*)> change;
        const char* warning;
    };
    // The fixture has one material and one joint, so 0 is the only index that names something. The
    // case of -2 shows that a negative number other than -1 counts as a wrong index and is
    // reported.
    const Case cases[] = {
        {"material 7", [](Ms3d* f) { f->bytes[f->groupMaterial] = 7; },
         "1 groups name a material the file does not hold: they get none"},
        {"material -2", [](Ms3d* f) { f->bytes[f->groupMaterial] = static_cast<char>(-2); },
         "1 groups name a material the file does not hold: they get none"},
        {"joint 9", [](Ms3d* f) { f->bytes[f->firstVertexBone] = 9; },
         "2 vertices name a joint the file does not hold: they get none"}, // vertex 0 is in both groups
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ms3d fixture = ms3dFixture();
        c.change(&fixture);
        Imported in;
        std::string path;
        importBytes("indices", fixture.bytes, &in, &path);
        ASSERT_TRUE(in.ok) << in.message;
        // find gives 0, which is false, when the name starts with "joint", and npos, which is
        // true, when the word is absent. So the material cases expect material -1 and bone 0 here,
        // and the joint case the reverse: the index that was not touched must survive.
        EXPECT_EQ(in.model.file->meshes[0].materialIndex, std::string(c.what).find("joint") ? -1 : 0);
        EXPECT_EQ(in.model.file->meshes[0].vertices[0].boneIndex, std::string(c.what).find("joint") ? 0 : -1);
        EXPECT_NE(allWarnings(in.model).find(path + ": warning: " + c.warning), std::string::npos)
            << allWarnings(in.model);
        EXPECT_EQ(viewerReadingDiffers(in.model.file, milkshapeText(in.model.file)), "");
    }
}

// The animation's values as the file gives them, whatever they are.
TEST(Ms3dImport, TheAnimationsValuesComeAsTheFileGivesThem)
{
    struct Case {
        float fps, current;
        int32_t currentFrame; // the record's
        float keyFrame;       // of the key at 1 second
    };
    // The current frame loses its fraction (7.9 gives 7) and becomes 1 when it is NaN or does not
    // fit an int32_t: 2147483648 is one too many, -2147483648 just fits. A rate that is not
    // positive and finite leaves key times unscaled, so 1 second becomes frame 1.
    const Case cases[] = {
        {24, 3, 3, 24},
        {30, 7.9f, 7, 30},
        {0.5f, -2, -2, 0.5f},
        {0, 1e10f, 1, 1},          // no rate: the time as it is
        {-24, NAN, 1, 1},
        {INFINITY, 2147483648.0f, 1, 1},
        {NAN, -2147483648.0f, INT32_MIN, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        SCOPED_TRACE(c.current);
        Ms3d fixture = ms3dFixture();
        // The rate is the first float at animation and the current frame the second. The frame
        // count after them is left alone, so 60 is expected in every case.
        fixture.putF32(fixture.animation, c.fps);
        fixture.putF32(fixture.animation + 4, c.current);
        Imported in;
        importBytes("animation", fixture.bytes, &in);
        ASSERT_TRUE(in.ok) << in.message;
        EXPECT_EQ(in.model.file->currentFrame, c.currentFrame);
        EXPECT_EQ(in.model.file->frameCount, 60);
        EXPECT_EQ(in.model.file->bones[0].rotationKeys[1].frame, c.keyFrame);
        // 0 times an infinite or NaN rate is NaN, so this fails if such a rate is ever multiplied
        // in.
        EXPECT_EQ(in.model.file->bones[0].rotationKeys[0].frame, 0.0f);
    }
}

// Bytes of the fixture changed at random (the same every run): each
// reading gives a record the writer takes and the viewer reads, or one
// line.
TEST(Ms3dImport, ChangedFilesGiveARecordOrOneLine)
{
    const std::string bytes = ms3dFixture().bytes;
    uint32_t seed = 54321;
    // A linear congruential generator; unsigned arithmetic wraps by definition, so the sequence is
    // the same everywhere. The low bits of such a generator repeat after few steps, hence the
    // shift by 8.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    size_t read = 0, refused = 0;
    for (int round = 0; round < 3000; round++) {
        std::string changed = bytes;
        // One to four bytes are drawn. A place can come up twice and a new value can equal the old
        // one, so a round may change fewer.
        for (int change = 1 + int(next() % 4); change > 0; change--)
            changed[next() % changed.size()] = static_cast<char>(next() % 256);
        SCOPED_TRACE(round);
        Imported in;
        std::string path;
        importBytes("changed", changed, &in, &path);
        if (in.ok) {
            ASSERT_EQ(viewerReadingDiffers(in.model.file, milkshapeText(in.model.file)), "");
            for (const std::string& w : in.model.warnings)
                ASSERT_EQ(w.find('\n'), std::string::npos);
            read++;
        } else {
            ASSERT_EQ(in.model.file, nullptr);
            ASSERT_EQ(in.message.compare(0, path.size() + 2, path + ": "), 0) << in.message;
            ASSERT_EQ(in.message.find('\n'), std::string::npos);
            refused++;
        }
    }
    // Without these bounds the test would also pass if all 3000 files took the same branch and the
    // other checks never ran.
    EXPECT_GT(read, 500u);
    EXPECT_GT(refused, 200u); // most changes land in floats and names
}

// Cut anywhere before the end of the joints: one line. Cut in the comments
// and weights after them (which end at tailEnd): the model, and a warning,
// but where the comments end, since the weights may be missing. Past
// them: the model.
void sweepCuts(const std::string& bytes, size_t jointsEnd, size_t commentsEnd, size_t tailEnd,
               const std::string& name)
{
    // No texture lies beside the cut file, so warnings other than the one about the tail may come
    // up. That is why the sweep searches for that one text and does not compare them all.
    std::string dir = freshDir(name);
    std::string path = dir + "/cut.ms3d";
    size_t refused = 0, read = 0;
    for (size_t length : cutLengths(bytes.size())) {
        SCOPED_TRACE(length);
        writeFile(path, bytes.data(), length);
        Imported in;
        in.ok = importMs3d(path, &in.model, &in.message);
        if (length < jointsEnd) {
            ASSERT_FALSE(in.ok);
            ASSERT_EQ(in.message.compare(0, path.size() + 2, path + ": "), 0) << in.message;
            ASSERT_EQ(in.message.find('\n'), std::string::npos);
            refused++;
        } else {
            ASSERT_TRUE(in.ok) << in.message;
            bool cutShort = allWarnings(in.model).find(path + ": warning: the data after the joints is cut short: ") !=
                            std::string::npos;
            // For the fixture the joints end at 886, the comments at 919 and the tail at 963. Cuts
            // at 886 and 919 give no such warning; 887 to 918 and 920 to 962 do.
            ASSERT_EQ(cutShort, length > jointsEnd && length < tailEnd && length != commentsEnd) << allWarnings(in.model);
            read++;
        }
    }
    // For a small file the minimum is jointsEnd, so each length from 0 to jointsEnd - 1 must have
    // been tried and refused. For a larger one, where only some lengths are tried, it asks no more
    // than that refused does not exceed jointsEnd.
    EXPECT_EQ(refused, std::min(jointsEnd, bytes.size() <= SMALL_FILE ? jointsEnd : refused));
    EXPECT_EQ(read > 0, jointsEnd < bytes.size()); // the whole file is not among the cuts
}

TEST(Ms3dImport, EveryCutGivesOneLineOrTheModel)
{
    Ms3d fixture = ms3dFixture();
    sweepCuts(fixture.bytes, fixture.jointsEnd, fixture.commentsEnd, fixture.bytes.size(), "cuts");
}

// ---- Debian's assimp-testmodels ----

const char* ASSIMP_MS3D = "/usr/share/assimp/models/MS3D/";

struct AssimpCounts {
    std::vector<std::pair<unsigned, unsigned>> meshes; // vertices, faces
    unsigned materials = 0;
    // Set when the output lists Assimp's own material, which is then included in materials
    // although the file does not hold it.
    bool defaultMaterial = false;
    double low[3] = {}, high[3] = {};
};

// `assimp info -r`: Assimp's reading without its processing steps, which
// would join meshes and vertices.
bool assimpCounts(const std::string& path, AssimpCounts* counts)
{
    ProgramRun run = runCommand("assimp info '" + path + "' -r");
    if (run.status != 0)
        return false;
    std::istringstream lines(run.output);
    std::string line;
    bool inMeshes = false;
    while (std::getline(lines, line)) {
        // sscanf returns how many fields it filled. A line of another kind stops at the first
        // letter that differs and falls through to the next test.
        unsigned index, vertices, bones, faces;
        if (std::sscanf(line.c_str(), "Materials: %u", &counts->materials) == 1)
            continue;
        if (std::sscanf(line.c_str(), "Minimum point (%lf %lf %lf)", &counts->low[0], &counts->low[1],
                        &counts->low[2]) == 3 ||
            std::sscanf(line.c_str(), "Maximum point (%lf %lf %lf)", &counts->high[0], &counts->high[1],
                        &counts->high[2]) == 3)
            continue;
        // Mesh rows count only between this heading and the next empty line. A row's numbers are
        // taken after "): [", since the name before it can hold anything: "[12 / 0 / 4" gives 12
        // vertices and 4 faces, and the bones are dropped.
        if (line.rfind("Meshes:  (name)", 0) == 0)
            inMeshes = true;
        else if (line.find("'DefaultMaterial'") != std::string::npos)
            counts->defaultMaterial = true;
        else if (inMeshes && line.find("): [") != std::string::npos &&
                 std::sscanf(line.c_str() + line.find("): [") + 4, "%u / %u / %u", &vertices, &bones, &faces) == 3 &&
                 std::sscanf(line.c_str(), " %u", &index) == 1)
            counts->meshes.push_back({vertices, faces});
        else if (line.empty())
            inMeshes = false;
    }
    return true;
}

TEST(Ms3dImport, DebiansTestModelsComeInWithAssimpsCounts)
{
    if (!std::filesystem::is_directory(ASSIMP_MS3D)) {
        // Where the models are required, a missing folder is a failure, so that such a setup
        // cannot pass by skipping. Elsewhere the test is skipped.
        if (sharedDirRequired())
            FAIL() << ASSIMP_MS3D << " is missing: scripts/install-deps test installs assimp-testmodels";
        GTEST_SKIP() << ASSIMP_MS3D << " is missing (Debian's assimp-testmodels)";
    }
    size_t files = 0;
    for (const char* name : {"Wuson.ms3d", "jeep1.ms3d", "twospheres.ms3d", "twospheres_withmats.ms3d"}) {
        SCOPED_TRACE(name);
        std::string path = std::string(ASSIMP_MS3D) + name;
        AssimpCounts expected;
        ASSERT_TRUE(assimpCounts(path, &expected));
        Imported in;
        in.ok = importMs3d(path, &in.model, &in.message);
        ASSERT_TRUE(in.ok) << in.message;
        const MilkshapeFile* f = in.model.file;
        // An ASSERT, because the loop below uses m as an index into expected.meshes as well.
        ASSERT_EQ(f->meshCount, expected.meshes.size());
        // Starting from the infinities, the first position replaces both bounds. They are taken
        // over the corners of triangles, so a vertex no triangle uses would not count.
        double low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (uint32_t m = 0; m < f->meshCount; m++) {
            const MilkshapeMesh& mesh = f->meshes[m];
            EXPECT_EQ(mesh.triangleCount, expected.meshes[m].second) << "mesh " << m;
            // Assimp makes a vertex of each corner.
            EXPECT_EQ(3 * mesh.triangleCount, expected.meshes[m].first) << "mesh " << m;
            // Corners alike in all they hold share a vertex, so there can be fewer vertices than
            // corners but not more.
            EXPECT_LE(mesh.vertexCount, 3 * mesh.triangleCount);
            for (uint32_t t = 0; t < mesh.triangleCount; t++)
                for (int32_t v : mesh.triangles[t].vertexIndices)
                    for (int k = 0; k < 3; k++) {
                        low[k] = std::min(low[k], double(mesh.vertices[v].position[k]));
                        high[k] = std::max(high[k], double(mesh.vertices[v].position[k]));
                    }
        }
        // Assimp adds a material of its own to a file of none.
        EXPECT_EQ(f->materialCount + (expected.defaultMaterial ? 1 : 0), expected.materials);
        for (int k = 0; k < 3; k++) {
            // 5e-7 is half a unit of the sixth decimal, the most that rounding to six decimals
            // changes a number.
            EXPECT_NEAR(low[k], expected.low[k], 5e-7) << "axis " << k;
            EXPECT_NEAR(high[k], expected.high[k], 5e-7) << "axis " << k;
        }
        std::string text = milkshapeText(f);
        EXPECT_EQ(viewerReadingDiffers(f, text), "");
        // And msa check takes it.
        std::string out = freshDir("test-models") + "/" + name + ".txt";
        writeFile(out, text);
        MsaRun check = runMsa({"check", out});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        files++;
    }
    EXPECT_EQ(files, 4u);
}

// The same number: Assimp writes -0 as 0.
bool sameFloat(float a, float b)
{
    // NaN is not equal to itself, so without the second half two readings that both give NaN would
    // count as different.
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Another tool's OBJ of each file (Assimp writes every float in nine
// digits, so each comes back as it was, and v counted from the bottom):
// the OBJ reading gives the same triangles, corner by corner, as the .ms3d
// reading, in a mesh per material, since Assimp's OBJ has no groups.
TEST(Ms3dImport, AssimpsObjOfEachTestModelHoldsTheSameTriangles)
{
    if (!std::filesystem::is_directory(ASSIMP_MS3D)) {
        if (sharedDirRequired())
            FAIL() << ASSIMP_MS3D << " is missing: scripts/install-deps test installs assimp-testmodels";
        GTEST_SKIP() << ASSIMP_MS3D << " is missing (Debian's assimp-testmodels)";
    }
    std::string dir = freshDir("assimp-obj");
    size_t corners = 0;
    for (const char* name : {"Wuson", "jeep1", "twospheres", "twospheres_withmats"}) {
        SCOPED_TRACE(name);
        std::string ms3d = std::string(ASSIMP_MS3D) + name + ".ms3d", obj = dir + "/" + name + ".obj";
        // 2>&1 puts Assimp's error text into run.output, where the failure message below can show
        // it.
        ProgramRun run = runCommand("assimp export '" + ms3d + "' '" + obj + "' 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        Imported binary, text;
        binary.ok = importMs3d(ms3d, &binary.model, &binary.message);
        text.ok = importObj(obj, &text.model, &text.message);
        ASSERT_TRUE(binary.ok) << binary.message;
        ASSERT_TRUE(text.ok) << text.message;
        // The OBJ's triangles in file order, whatever mesh each went to.
        std::vector<std::pair<const MilkshapeMesh*, const MilkshapeTriangle*>> all;
        for (uint32_t m = 0; m < text.model.file->meshCount; m++)
            for (uint32_t k = 0; k < text.model.file->meshes[m].triangleCount; k++)
                all.push_back({&text.model.file->meshes[m], &text.model.file->meshes[m].triangles[k]});
        // A file without materials still gives one mesh, hence the 1.
        EXPECT_EQ(text.model.file->meshCount, std::max(1u, binary.model.file->materialCount));
        // Counts through all meshes of the .ms3d without starting again, because the list of the
        // OBJ's triangles is flat.
        size_t t = 0;
        for (uint32_t m = 0; m < binary.model.file->meshCount; m++) {
            const MilkshapeMesh& mesh = binary.model.file->meshes[m];
            for (uint32_t k = 0; k < mesh.triangleCount; k++, t++) {
                ASSERT_LT(t, all.size());
                // A triangle's indices count within its own mesh, which is why the list keeps the
                // mesh beside each triangle.
                const MilkshapeMesh& other = *all[t].first;
                for (int c = 0; c < 3; c++) {
                    const MilkshapeVertex& a = mesh.vertices[mesh.triangles[k].vertexIndices[c]];
                    const MilkshapeVertex& b = other.vertices[all[t].second->vertexIndices[c]];
                    const float* na = mesh.normals + 3 * mesh.triangles[k].normalIndices[c];
                    const float* nb = other.normals + 3 * all[t].second->normalIndices[c];
                    for (int x = 0; x < 3; x++) {
                        ASSERT_TRUE(sameFloat(a.position[x], b.position[x])) << "triangle " << t;
                        ASSERT_TRUE(sameFloat(na[x], nb[x])) << "triangle " << t;
                    }
                    ASSERT_TRUE(sameFloat(a.texCoord[0], b.texCoord[0])) << "triangle " << t;
                    // v is turned over twice, to 1 - v in the OBJ and back, and each result is
                    // rounded to a float, which costs up to 2^-24 of its size. So the limit is
                    // (|v| + |1 - v|) * 2^-24; for v = 0.25 that is 2^-24, about 6e-8.
                    ASSERT_LE(std::fabs(double(a.texCoord[1]) - b.texCoord[1]),
                              std::ldexp(std::fabs(double(a.texCoord[1])) + std::fabs(1.0 - a.texCoord[1]), -24))
                        << "triangle " << t;
                    corners++;
                }
            }
        }
        // The loop only shows that the OBJ has no fewer triangles; this shows that none are left
        // over.
        EXPECT_EQ(t, all.size());
    }
    // The triangles of the four files, three corners each: 3 * 6244 = 18732. A loop that compared
    // nothing would fail here.
    EXPECT_EQ(corners, 3u * (3732 + 2032 + 240 + 240));
}

TEST(Ms3dImport, CutsOfTheTestModelsGiveOneLineOrTheModel)
{
    if (!std::filesystem::is_directory(ASSIMP_MS3D)) {
        if (sharedDirRequired())
            FAIL() << ASSIMP_MS3D << " is missing: scripts/install-deps test installs assimp-testmodels";
        GTEST_SKIP() << ASSIMP_MS3D << " is missing (Debian's assimp-testmodels)";
    }
    struct Case {
        const char* name;
        size_t vertices;
        size_t tail; // bytes after the joints: comments (none), weights, what is not read
    };
    // The tail starts with five words of 4 bytes, then a word and 14 bytes a vertex (the fixture
    // has 10), then 20 bytes the import does not read. For twospheres.ms3d that is 20 + 4 + 1736 +
    // 20 = 1780 bytes.
    const Case cases[] = {
        {"twospheres.ms3d", 124, 20 + 4 + 124 * 14 + 20},
        {"Wuson.ms3d", 2117, 20 + 4 + 2117 * 14 + 20},
        {"jeep1.ms3d", 1190, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = readFile(std::string(ASSIMP_MS3D) + c.name);
        ASSERT_GT(bytes.size(), c.tail);
        size_t jointsEnd = bytes.size() - c.tail;
        // The last 20 bytes lie past tailEnd, so a cut among them gives no warning. Without a tail
        // jointsEnd is the file's length, and every cut must be refused.
        size_t tailEnd = c.tail ? jointsEnd + 20 + 4 + c.vertices * 14 : jointsEnd;
        sweepCuts(bytes, jointsEnd, jointsEnd + 20, tailEnd, "test-model-cuts");
    }
}

} // namespace
