// The bundled model as the viewer loads it: its size and reach, that every
// surface faces outward, and that every texture loads in full and holds what
// a real decoder (Pillow) reads from the same file.
#include "program_run.h"
#include "gl_context.h"
#include "model.h"
#include "stdout_capture.h"
#include "test_files.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace msa;

namespace {

const std::string ASSETS = VIEWER_SOURCE_DIR "/assets";

struct Loaded {
    Model* model;
    std::string output; // what loading wrote to standard output
};

// Loads assets/enterprise.txt from inside assets/, as the viewer does.
const Loaded& bundled()
{
    // One load is shared by every test in the fixture. A null model means nothing is loaded yet,
    // so a call after a failure tries again.
    static Loaded loaded = {nullptr, ""};
    if (loaded.model)
        return loaded;
    ensureGlContext();
    // The working directory belongs to the whole process, so it is saved here and put back below.
    // If it can't be restored, the model is reported as not loaded, and no test runs from the
    // wrong place.
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || chdir(ASSETS.c_str()) != 0)
        return loaded;
    // loadModel would end the test on a refused file; readModel tells first.
    char message[1024] = "";
    Model* read = readModel("enterprise.txt", message, sizeof message);
    if (read) {
        // The trial copy is freed inside a capture whose result is dropped, so only what the
        // second, real load prints ends up in the output.
        stdoutOf([&] { freeModel(read); });
        loaded.output = stdoutOf([&] { loaded.model = loadModel("enterprise.txt"); });
    }
    if (!loaded.model)
        loaded.output += message;
    if (chdir(cwd) != 0)
        loaded.model = nullptr;
    return loaded;
}

class BundledModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // model without checking for null.
        ASSERT_NE(bundled().model, nullptr) << bundled().output;
        model = bundled().model;
    }
    const Model* model = nullptr;
};

TEST_F(BundledModel, LoadsWithoutATextureFailure)
{
    // One line with the count, then an empty line per material: two materials give "Materials:
    // 2\n\n\n". Any further text printed while loading breaks the equality.
    std::string expected = "Materials: " + std::to_string(model->materialCount) + "\n" +
                           std::string(model->materialCount, '\n');
    EXPECT_EQ(bundled().output, expected);
}

TEST_F(BundledModel, ShapeAndSize)
{
    EXPECT_GE(model->meshCount, 5u);
    EXPECT_GE(model->materialCount, 4u);
    uint64_t triangles = 0;
    std::set<int32_t> used;
    double reach = 0.0;
    for (uint32_t m = 0; m < model->meshCount; ++m) {
        const Mesh& mesh = model->meshes[m];
        triangles += mesh.triangleCount;
        ASSERT_GE(mesh.materialIndex, 0);
        ASSERT_LT(uint32_t(mesh.materialIndex), model->materialCount);
        used.insert(mesh.materialIndex);
        for (uint32_t i = 0; i < 3 * mesh.triangleCount; ++i)
            ASSERT_LT(uint32_t(mesh.indices[i]), mesh.vertexCount) << "mesh " << m;
        for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
            const float* p = &mesh.positions[3 * v];
            // Distance is measured from the origin rather than the model's centre, because the
            // origin is the point the view turns about.
            reach = std::max(reach, std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] +
                                              double(p[2]) * p[2]));
            const float* t = &mesh.texCoords[2 * v];
            EXPECT_TRUE(t[0] >= 0 && t[0] <= 1 && t[1] >= 0 && t[1] <= 1) << "mesh " << m;
        }
    }
    // Each index was checked to be below materialCount, so a set of that size can only hold all of
    // them.
    EXPECT_EQ(used.size(), model->materialCount) << "every material is used";
    EXPECT_GE(triangles, 2000u);
    EXPECT_LE(triangles, 10000u);
    EXPECT_LE(reach, 9.0) << "the first view shows about 10.5 units either side";
    EXPECT_GE(reach, 7.0) << "and the model should fill it";
}

TEST_F(BundledModel, SurfacesAreSmooth)
{
    // Curved parts share their vertices, so the generated normals blend: most
    // vertex normals differ from the normal of some face around them. (Flat
    // plates and creases keep theirs.)
    uint32_t vertices = 0, blendedCount = 0;
    for (uint32_t m = 0; m < model->meshCount; ++m) {
        const Mesh& mesh = model->meshes[m];
        // One flag per vertex, so a vertex shared by several faces counts once however many of
        // their normals differ from its own.
        std::vector<int> blended(mesh.vertexCount, 0);
        for (uint32_t t = 0; t < mesh.triangleCount; ++t)
            for (int c = 0; c < 3; ++c) {
                uint32_t v = uint32_t(mesh.indices[3 * t + c]);
                const float* n = &mesh.vertexNormals[3 * v];
                const float* f = &mesh.faceNormals[3 * t];
                // For unit normals the dot product is the cosine of the angle between them;
                // 0.99999 is about a quarter of a degree, enough to ignore rounding on flat faces.
                if (n[0] * f[0] + n[1] * f[1] + n[2] * f[2] < 0.99999f)
                    blended[v] = 1;
            }
        for (int b : blended)
            blendedCount += uint32_t(b);
        vertices += mesh.vertexCount;
    }
    EXPECT_GT(blendedCount, vertices * 3 / 4);
}

// Draws every mesh untextured and unlit: front faces green, then back faces
// red over them where they are nearer. Seen from outside a closed model
// whose triangles run counter-clockwise, no red is left.
std::pair<long, long> frontAndBackPixels(const Model* model, float yaw, float pitch)
{
    glViewport(0, 0, 250, 250);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // At distance 25.5 a 45-degree view reaches 25.5 × tan 22.5°, about 10.56 units, either side
    // of the origin. A model within the 9 units ShapeAndSize allows stays in frame and between the
    // clip planes at any rotation.
    gluPerspective(45.0, 1.0, 1.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -25.5f);
    // OpenGL applies the last call to the vertices first: the model is turned by yaw about its own
    // vertical axis, then tilted by pitch, then moved away from the eye.
    glRotatef(pitch, 1, 0, 0);
    glRotatef(yaw, 0, 1, 0);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    // Strictly less, so a back face at the same depth as a front face, as along a shared edge,
    // leaves the green in place.
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    // The order matters: culling back faces first lays down green and its depth, and the second
    // pass can then put red only where a back face is nearer.
    for (GLenum culled : {GL_BACK, GL_FRONT}) {
        glCullFace(culled);
        glColor3ub(culled == GL_BACK ? 0 : 255, culled == GL_BACK ? 255 : 0, 0);
        for (uint32_t m = 0; m < model->meshCount; ++m) {
            const Mesh& mesh = model->meshes[m];
            glVertexPointer(3, GL_FLOAT, 0, mesh.positions);
            glDrawElements(GL_TRIANGLES, GLsizei(3 * mesh.triangleCount), GL_UNSIGNED_INT,
                           mesh.indices);
        }
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glCullFace(GL_BACK);
    std::vector<unsigned char> rgb(250 * 250 * 3);
    // A row is 250 × 3 = 750 bytes, not a multiple of 4; the default alignment would pad it to 752
    // and run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 250, 250, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    long front = 0, back = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        // Background pixels are black and count as neither.
        front += rgb[i + 1] == 255;
        back += rgb[i] == 255;
    }
    return {front, back};
}

TEST_F(BundledModel, EverySurfaceFacesOutward)
{
    // Sixty views: five tilts by twelve turns, including straight down and straight up.
    for (float pitch : {-90.0f, -50.0f, 0.0f, 50.0f, 90.0f})
        for (float yaw = 0; yaw < 360; yaw += 30) {
            auto [front, back] = frontAndBackPixels(model, yaw, pitch);
            // Without a minimum of green, a view in which nothing was drawn would pass the red
            // check. Up to three stray red pixels are tolerated.
            EXPECT_GT(front, 1000) << "yaw " << yaw << " pitch " << pitch;
            EXPECT_LT(back, 4) << "yaw " << yaw << " pitch " << pitch;
        }
    EXPECT_EQ(takeGlError(), GL_NO_ERROR);
}

// The fixture's facing test must see a model turned inside out.
TEST_F(BundledModel, FacingCheckSeesAFlippedMesh)
{
    // The model is shared with the other tests, so the flip must be undone. Swapping two corners
    // turns (a, b, c) into (a, c, b), which reverses the winding; the same swap again restores it,
    // before any expectation is checked.
    Mesh& hull = model->meshes[0];
    for (uint32_t t = 0; t < hull.triangleCount; ++t)
        std::swap(hull.indices[3 * t + 1], hull.indices[3 * t + 2]);
    auto [front, back] = frontAndBackPixels(model, 0, 0);
    for (uint32_t t = 0; t < hull.triangleCount; ++t)
        std::swap(hull.indices[3 * t + 1], hull.indices[3 * t + 2]);
    EXPECT_GT(back, 1000);
    EXPECT_GT(front, 0);
}

struct TgaHeader {
    int type, width, height, depth, descriptor;
};

// Needs at least 18 bytes, which the caller asserts first.
TgaHeader header(const std::string& bytes)
{
    // Plain char may be signed, so without the cast a byte of 0x80 or more would turn negative and
    // spoil the OR that joins the two size bytes.
    auto byte = [&](size_t i) { return int(static_cast<unsigned char>(bytes[i])); };
    return {byte(2), byte(12) | byte(13) << 8, byte(14) | byte(15) << 8, byte(16), byte(17)};
}

// A power of two has a single bit set: 256 & 255 is 0, while 96 & 95 is 64. Zero would pass the
// bit test, hence n > 0.
bool powerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// RGBA rows as Pillow decodes them, top row first.
std::string decodeWithPillow(const std::string& path)
{
    // Converting to RGBA gives four bytes a pixel whatever the file's depth. The exit status isn't
    // examined here; the caller compares the output's size before its contents.
    std::string command =
        "'" VIEWER_PYTHON "' -c 'import sys; from PIL import Image; "
        "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGBA\").tobytes())' '" +
        path + "'";
    return runCommand(command).output;
}

TEST_F(BundledModel, TexturesMatchARealDecoder)
{
    std::set<std::pair<int, int>> kinds;
    for (uint32_t m = 0; m < model->materialCount; ++m) {
        const Material& material = model->materials[m];
        std::string path = ASSETS + "/" + material.textureName;
        std::string bytes = readFile(path);
        ASSERT_GE(bytes.size(), 18u) << path;
        TgaHeader h = header(bytes);
        kinds.insert({h.type, h.depth});
        EXPECT_TRUE(powerOfTwo(h.width) && powerOfTwo(h.height)) << path;
        EXPECT_EQ(h.descriptor & 0x20, 0) << path << ": rows from the bottom, as OpenGL reads";

        glBindTexture(GL_TEXTURE_2D, material.textureId);
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        // Fatal, because the buffer size and the row arithmetic below rely on these dimensions.
        ASSERT_EQ(width, h.width) << path;
        ASSERT_EQ(height, h.height) << path;
        std::vector<unsigned char> texels(size_t(width) * size_t(height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // For a texture without alpha OpenGL returns 255 here, the same value Pillow fills in for
        // a 24-bit file.
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());

        std::string decoded = decodeWithPillow(path);
        ASSERT_EQ(decoded.size(), texels.size()) << path;
        size_t rowBytes = size_t(width) * 4, differing = 0;
        // OpenGL's first row is the bottom one and Pillow's is the top, so with a height of 256
        // row 0 is compared with decoded row 255.
        for (int row = 0; row < height; ++row)
            for (size_t i = 0; i < rowBytes; ++i)
                differing += texels[size_t(row) * rowBytes + i] !=
                             static_cast<unsigned char>(
                                 decoded[size_t(height - 1 - row) * rowBytes + i]);
        EXPECT_EQ(differing, 0u) << path;

        // Real surface detail, not a flat colour.
        std::set<uint32_t> colours;
        // Alpha is left out of the key, so texels that differ only in transparency count as one
        // colour.
        for (size_t i = 0; i < texels.size(); i += 4)
            colours.insert(uint32_t(texels[i]) << 16 | uint32_t(texels[i + 1]) << 8 | texels[i + 2]);
        EXPECT_GE(colours.size(), 12u) << path;
    }
    // Checked after the loop, over all the materials together, so that replacing a texture can't
    // quietly drop one of these formats from the comparison.
    EXPECT_TRUE(kinds.count({2, 24})) << "a raw 24-bit texture";
    EXPECT_TRUE(kinds.count({2, 32})) << "a raw 32-bit texture";
    EXPECT_TRUE(kinds.count({10, 24}) || kinds.count({10, 32})) << "a run-length texture";
    EXPECT_EQ(takeGlError(), GL_NO_ERROR);
}

} // namespace
