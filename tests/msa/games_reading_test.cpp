// msa's games' reading over the real-world collection: the Model it hands
// the subcommands is, for every file the viewer's reading also reads and the
// games' reading finds nothing odd in, the very Model msa::readModel makes
// (every array bit for bit); and convert to
// .txt writes a file that the viewer's reading takes with the same
// triangles and positions and that the games' reading gives back as read.
#include "milkshape_reading.h"
#include "model_file.h"
#include "msa_run.h"
#include "shared_dir.h"
#include "test_files.h"

#include <msa/milkshape.h>
#include <msa/model.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace msa;

namespace {

// The MilkShape text files of the collection, each distinct content once.
std::vector<std::string> realModels(const std::string& root)
{
    std::vector<std::string> paths = regularFilesUnder(root);
    std::set<std::string> seen;
    std::vector<std::string> models;
    for (const std::string& path : paths) {
        if (endsWith(path, "/SOURCES.md") || endsWith(path, ".model") || endsWith(path, ".ini"))
            continue;
        std::string bytes = readFile(path);
        if (holdsMilkshapeSection(bytes) && seen.insert(bytes).second)
            models.push_back(path);
    }
    return models;
}

bool sameBytes(const void* a, const void* b, size_t size)
{
    return size == 0 || (a && b && std::memcmp(a, b, size) == 0);
}

bool sameText(const char* a, const char* b)
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// "" when both hold the same meshes and materials, floats bit for bit.
std::string modelsDiffer(const Model* a, const Model* b)
{
    if (a->meshCount != b->meshCount || a->materialCount != b->materialCount)
        return "counts differ";
    for (uint32_t m = 0; m < a->meshCount; m++) {
        const Mesh &x = a->meshes[m], &y = b->meshes[m];
        std::string at = "mesh " + std::to_string(m) + ": ";
        if (x.vertexCount != y.vertexCount || x.triangleCount != y.triangleCount)
            return at + "counts differ";
        if (x.materialIndex != y.materialIndex || !sameText(x.name, y.name))
            return at + "material or name differs";
        size_t v = x.vertexCount, t = x.triangleCount;
        if (!sameBytes(x.positions, y.positions, 3 * v * sizeof(float)) ||
            !sameBytes(x.texCoords, y.texCoords, 2 * v * sizeof(float)))
            return at + "positions or texture coordinates differ";
        if (!sameBytes(x.vertexNormals, y.vertexNormals, 3 * v * sizeof(float)) ||
            !sameBytes(x.faceNormals, y.faceNormals, 3 * t * sizeof(float)))
            return at + "normals differ";
        if (!sameBytes(x.indices, y.indices, 3 * t * sizeof(int32_t)))
            return at + "triangles differ";
    }
    for (uint32_t m = 0; m < a->materialCount; m++) {
        const Material &x = a->materials[m], &y = b->materials[m];
        if (!sameBytes(x.diffuse, y.diffuse, sizeof x.diffuse) || !sameBytes(x.emissive, y.emissive, sizeof x.emissive) ||
            !sameText(x.name, y.name) || !sameText(x.textureName, y.textureName))
            return "material " + std::to_string(m) + " differs";
    }
    return "";
}

TEST(MsaGamesReading, GivesTheViewersModelWhereTheViewerReads)
{
    WITH_SHARED_DIR(root, "real-world");
    size_t compared = 0, piecesRead = 0;
    for (const std::string& path : realModels(root)) {
        SCOPED_TRACE(path);
        std::string message;
        std::vector<std::string> warnings;
        Model* games = readModelArgument(path, READ_AS_GAMES, &message, &warnings);
        EXPECT_NE(games, nullptr) << message;
        Model* viewer = readModelArgument(path, READ_AS_VIEWER, &message);
        // Where the games' reading warns (a blank line inside the
        // materials, say) the viewer's may read other fields than they do.
        if (games && viewer && warnings.empty()) {
            EXPECT_EQ(modelsDiffer(games, viewer), "");
            compared++;
        } else if (games && !viewer) {
            piecesRead++;
        }
        releaseModel(games);
        releaseModel(viewer);
    }
    // The collection holds both kinds: files the viewer reads, and others.
    EXPECT_GT(compared, 100u);
    EXPECT_GT(piecesRead, 10u);
}

TEST(MsaGamesReading, ConvertToTxtWritesWhatBothReadingsTake)
{
    WITH_SHARED_DIR(root, "real-world");
    std::string dir = freshDir("convert-txt-real-world");
    size_t converted = 0;
    for (const std::string& path : realModels(root)) {
        SCOPED_TRACE(path);
        std::string out = dir + "/" + std::to_string(converted) + ".txt";
        MsaRun run = runMsa({"convert", path, out});
        ASSERT_EQ(run.status, 0) << run.err;
        std::string message;
        MilkshapeFile* read = readMilkshapeArgument(path, &message);
        MilkshapeFile* again = readMilkshapeArgument(out, &message);
        ASSERT_NE(read, nullptr);
        ASSERT_NE(again, nullptr) << message;
        EXPECT_EQ(milkshapeDiffers(read, again), "");
        // The viewer's reading of the output: the same triangles and
        // positions as the games' reading of the input.
        Model* viewer = readModelArgument(out, READ_AS_VIEWER, &message);
        Model* games = modelOfMilkshape(read, path, &message);
        ASSERT_NE(viewer, nullptr) << message;
        ASSERT_NE(games, nullptr) << message;
        EXPECT_EQ(modelsDiffer(games, viewer), "");
        EXPECT_EQ(viewerReadingDiffers(read, readFile(out)), "");
        releaseModel(viewer);
        releaseModel(games);
        releaseMilkshape(read);
        releaseMilkshape(again);
        converted++;
    }
    EXPECT_GT(converted, 200u);
}

} // namespace
