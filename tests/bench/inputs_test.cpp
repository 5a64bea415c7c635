// The benchmark compares readers on files it generates, so the files must be
// what the table claims: the MilkShape and OBJ files of a layout hold the
// same geometry (read back by loadModel and by Assimp), every TGA file
// decodes to the same pixels in loadTga and in stb_image, and the contents
// compress as "photographic" and "flat" promise.
#include "bench_data.h"
#include "bench_measure.h"
#include "gl_context.h"
#include "model.h"
#include "scratch_dir.h"
#include "stdout_capture.h"
#include "tga_internal.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace msa;

namespace {

class BenchInputsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ensureGlContext();
        dir = makeScratchDir("bench-inputs");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { removeScratchDir(dir); }
    std::string file(const std::string& name) { return dir + "/" + name; }
    std::string dir;
};

uint64_t fileSize(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

// What loadModel prints (the material count) is not this test's business.
Model* readQuietly(const std::string& path, std::string* message)
{
    char text[4096] = "";
    Model* model = nullptr;
    stdoutOf([&] { model = readModel(path.c_str(), text, sizeof text); });
    *message = text;
    return model;
}

void freeQuietly(Model* model)
{
    stdoutOf([&] { freeModel(model); });
}

struct LayoutCase {
    const char* name;
    uint64_t triangles;
    bool manyMeshes;
};

// Assimp keeps a vertex per corner; each corner must be at the position and
// texture coordinate loadModel gives that corner, and the smoothed normals
// of both must point the same way, since both average the face normals of
// the triangles around a position.
TEST_F(BenchInputsTest, BothModelFilesHoldTheSameGeometry)
{
    const LayoutCase cases[] = {
        {"one mesh", 300, false},
        {"many meshes", 3 * TRIANGLES_PER_PART, true},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        MeshLayout layout = layoutFor(c.triangles, c.manyMeshes);
        std::string milkshape = file(std::string("model-") + (c.manyMeshes ? "many" : "one") + ".txt");
        std::string obj = file(std::string("model-") + (c.manyMeshes ? "many" : "one") + ".obj");
        ASSERT_TRUE(writeMilkshapeModel(milkshape.c_str(), layout));
        ASSERT_TRUE(writeObjModel(obj.c_str(), layout));

        std::string message;
        Model* model = readQuietly(milkshape, &message);
        ASSERT_NE(model, nullptr) << message;
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(obj, aiProcess_GenSmoothNormals);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();

        ASSERT_EQ(model->meshCount, layout.meshCount);
        ASSERT_EQ(scene->mNumMeshes, layout.meshCount);
        EXPECT_EQ(modelArrayBytes(model), layoutArrayBytes(layout));
        uint64_t triangles = 0;
        uint64_t vertices = 0;
        for (uint32_t m = 0; m < model->meshCount; m++) {
            const Mesh* mesh = &model->meshes[m];
            const aiMesh* theirs = scene->mMeshes[m];
            triangles += mesh->triangleCount;
            vertices += mesh->vertexCount;
            ASSERT_EQ(theirs->mNumFaces, mesh->triangleCount);
            ASSERT_TRUE(theirs->HasNormals());
            ASSERT_TRUE(theirs->HasTextureCoords(0));
            int farNormals = 0;
            for (uint32_t t = 0; t < mesh->triangleCount; t++) {
                ASSERT_EQ(theirs->mFaces[t].mNumIndices, 3u);
                for (int k = 0; k < 3; k++) {
                    int32_t ours = mesh->indices[3 * t + k];
                    unsigned corner = theirs->mFaces[t].mIndices[k];
                    const float* p = &mesh->positions[3 * ours];
                    const aiVector3D& q = theirs->mVertices[corner];
                    ASSERT_NEAR(p[0], q.x, 1e-5f) << "mesh " << m << " triangle " << t;
                    ASSERT_NEAR(p[1], q.y, 1e-5f) << "mesh " << m << " triangle " << t;
                    ASSERT_NEAR(p[2], q.z, 1e-5f) << "mesh " << m << " triangle " << t;
                    const float* uv = &mesh->texCoords[2 * ours];
                    ASSERT_NEAR(uv[0], theirs->mTextureCoords[0][corner].x, 1e-6f);
                    ASSERT_NEAR(uv[1], theirs->mTextureCoords[0][corner].y, 1e-6f);
                    const float* n = &mesh->vertexNormals[3 * ours];
                    aiVector3D a = theirs->mNormals[corner];
                    float dot = n[0] * a.x + n[1] * a.y + n[2] * a.z;
                    farNormals += dot < 0.999f;
                }
            }
            EXPECT_EQ(farNormals, 0) << "mesh " << m;
        }
        EXPECT_EQ(triangles, layoutTriangles(layout));
        EXPECT_EQ(vertices, layoutVertices(layout));
        freeQuietly(model);
    }
}

// Whatever the number asked for, a layout is a whole grid close to it.
TEST_F(BenchInputsTest, LayoutsComeCloseToTheTriangleCountAskedFor)
{
    for (uint64_t wanted : {uint64_t{10000}, uint64_t{100000}, uint64_t{1000000}}) {
        for (bool many : {false, true}) {
            MeshLayout layout = layoutFor(wanted, many);
            double got = static_cast<double>(layoutTriangles(layout));
            EXPECT_NEAR(got / static_cast<double>(wanted), 1.0, 0.02) << wanted << (many ? " many" : " one");
            EXPECT_EQ(layout.meshCount > 1, many) << wanted;
        }
    }
}

struct Decoded {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int channels = 0;
};

Decoded decodeWithLoadTga(const std::string& path)
{
    Decoded out;
    TgaImage image = {};
    const char* failure = "";
    int loaded = loadTga(path.c_str(), &image, 1, &failure);
    EXPECT_EQ(loaded, 1) << failure;
    if (!loaded)
        return out;
    out.pixels.assign(image.pixels, image.pixels + image.imageSize);
    out.width = image.width;
    out.height = image.height;
    out.channels = image.bytesPerPixel;
    freePixels(&image);
    return out;
}

Decoded decodeWithStb(const std::string& path)
{
    Decoded out;
    unsigned char* pixels = stbi_load(path.c_str(), &out.width, &out.height, &out.channels, 0);
    EXPECT_NE(pixels, nullptr) << stbi_failure_reason();
    if (!pixels)
        return out;
    out.pixels.assign(pixels, pixels + static_cast<size_t>(out.width) * out.height * out.channels);
    stbi_image_free(pixels);
    return out;
}

// Odd sides leave the word-at-a-time channel swaps a tail of single pixels;
// 130 pixels make runs and raw packets that reach the 128-pixel limit.
TEST_F(BenchInputsTest, EveryImageDecodesAlikeInLoadTgaAndStbImage)
{
    for (int32_t side : {1, 5, 37, 130}) {
        for (int32_t bits : {24, 32}) {
            for (TgaContent content : {CONTENT_PHOTO, CONTENT_FLAT}) {
                Decoded raw;
                for (bool runLength : {false, true}) {
                    std::string name = "image-" + std::to_string(side) + "-" + std::to_string(bits) +
                                       (runLength ? "-rle" : "-raw") +
                                       (content == CONTENT_FLAT ? "-flat" : "-photo") + ".tga";
                    SCOPED_TRACE(name);
                    std::string path = file(name);
                    ASSERT_TRUE(writeTga(path.c_str(), {side, bits, runLength, content}));
                    Decoded ours = decodeWithLoadTga(path);
                    Decoded theirs = decodeWithStb(path);
                    ASSERT_EQ(ours.width, side);
                    ASSERT_EQ(ours.height, side);
                    ASSERT_EQ(ours.channels, bits / 8);
                    ASSERT_EQ(theirs.width, side);
                    ASSERT_EQ(theirs.channels, bits / 8);
                    ASSERT_EQ(ours.pixels, theirs.pixels);
                    if (!runLength)
                        raw = ours;
                    else
                        ASSERT_EQ(ours.pixels, raw.pixels) << "the encodings hold different images";
                }
            }
        }
    }
}

// Flat areas become long runs; noisy gradients leave little to compress, as
// in photographs, so their run-length files are about as big as raw ones.
TEST_F(BenchInputsTest, ContentsCompressAsTheirNamesSay)
{
    for (int32_t bits : {24, 32}) {
        SCOPED_TRACE(bits);
        uint64_t sizes[2][2]; // [content][runLength]
        for (int content = 0; content < 2; content++)
            for (int runLength = 0; runLength < 2; runLength++) {
                std::string path = file("size-" + std::to_string(bits) + "-" + std::to_string(content) +
                                        "-" + std::to_string(runLength) + ".tga");
                TgaRecipe recipe = {512, bits, runLength != 0, content ? CONTENT_FLAT : CONTENT_PHOTO};
                ASSERT_TRUE(writeTga(path.c_str(), recipe));
                sizes[content][runLength] = fileSize(path);
            }
        uint64_t rawBytes = 18 + uint64_t{512} * 512 * (bits / 8);
        EXPECT_EQ(sizes[0][0], rawBytes);
        EXPECT_EQ(sizes[1][0], rawBytes);
        EXPECT_LT(sizes[1][1] * 20, rawBytes) << "flat content should shrink twentyfold or more";
        EXPECT_GT(sizes[0][1] * 10, rawBytes * 9) << "photographic content should hardly shrink";
    }
}

} // namespace
