// What msa convert IN OUT.txt writes, for every model file, piece and .model
// file of the real collections, is read by the viewer's reading
// (msa::readModel, as the viewer reads enterprise.txt) with the meshes, the
// triangles and the corner positions, bit for bit, of the games' reading of
// IN. A canonical output the viewer's reading refuses fails the case with
// the file and the viewer's message.
#include "model_assembly.h"
#include "msa_run.h"
#include "shared_dir.h"
#include "test_files.h"

#include <msa/milkshape.h>
#include <msa/model.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace msa;

namespace {

bool isModelFile(const std::string& path)
{
    std::string bytes = readFile(path);
    return isModelAssembly(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The model files and pieces under root, each distinct content once, and
// every .model file (the same text names other parts in another folder).
std::vector<std::string> modelInputs(const std::string& root)
{
    std::vector<std::string> paths = regularFilesUnder(root);
    std::set<std::string> seen;
    std::vector<std::string> inputs;
    for (const std::string& path : paths) {
        if (endsWith(path, ".md") || endsWith(path, ".ini"))
            continue;
        std::string bytes = readFile(path);
        if (isModelFile(path) || (holdsMilkshapeSection(bytes) && seen.insert(bytes).second))
            inputs.push_back(path);
    }
    return inputs;
}

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// "" when the viewer's Model holds the record's meshes and triangles, each
// corner at the record's position bit for bit.
std::string trianglesDiffer(const MilkshapeFile* games, const Model* viewer)
{
    if (games->meshCount != viewer->meshCount)
        return std::to_string(viewer->meshCount) + " meshes, not " + std::to_string(games->meshCount);
    for (uint32_t m = 0; m < games->meshCount; m++) {
        const MilkshapeMesh& from = games->meshes[m];
        const Mesh& drawn = viewer->meshes[m];
        std::string at = "mesh " + std::to_string(m) + ": ";
        if (from.triangleCount != drawn.triangleCount || from.vertexCount != drawn.vertexCount)
            return at + std::to_string(drawn.triangleCount) + " triangles of " +
                   std::to_string(drawn.vertexCount) + " vertices, not " + std::to_string(from.triangleCount) +
                   " of " + std::to_string(from.vertexCount);
        for (uint32_t t = 0; t < from.triangleCount; t++)
            for (int k = 0; k < 3; k++) {
                int32_t corner = from.triangles[t].vertexIndices[k];
                int32_t index = drawn.indices[3 * t + k];
                if (index != corner)
                    return at + "triangle " + std::to_string(t) + " has another corner";
                for (int c = 0; c < 3; c++)
                    if (bitsOf(drawn.positions[3 * index + c]) != bitsOf(from.vertices[corner].position[c]))
                        return at + "triangle " + std::to_string(t) + ": a corner moved";
            }
    }
    return "";
}

struct Counts {
    size_t converted = 0;     // read by the viewer as the games read IN
    size_t assembled = 0;     // .model files among them
    size_t refusedByGames = 0; // .model files missing a part, which the games' reading refuses
};

// Converts every input of the collection and compares; the viewer's
// refusals fail the case, naming the file and the message.
Counts checkCollection(const std::string& root, const std::string& dir)
{
    Counts counts;
    for (const std::string& path : modelInputs(root)) {
        SCOPED_TRACE(path);
        bool assembly = isModelFile(path);
        std::string error;
        char message[512] = "";
        MilkshapeFile* games = assembly ? readModelAssembly(path, nullptr, &error)
                                        : readMilkshape(path.c_str(), message, sizeof message, nullptr);
        std::string out = dir + "/" + std::to_string(counts.converted + counts.refusedByGames) + ".txt";
        MsaRun run = runMsa({"convert", path, out});
        if (!games) {
            // Only a .model file missing a part is refused; msa refuses it
            // too, and writes nothing.
            EXPECT_TRUE(assembly && endsWith(error, ": not found")) << (assembly ? error : message);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_FALSE(fileExists(out));
            counts.refusedByGames++;
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        Model* viewer = readModel(out.c_str(), message, sizeof message);
        EXPECT_NE(viewer, nullptr) << "the viewer's reading refuses the canonical output of " << path << ": "
                                   << message;
        if (viewer) {
            EXPECT_EQ(trianglesDiffer(games, viewer), "");
        }
        counts.converted += viewer != nullptr;
        counts.assembled += viewer && assembly;
        releaseModel(viewer);
        releaseMilkshape(games);
        std::remove(out.c_str());
    }
    return counts;
}

TEST(MsaCanonicalOutput, TheViewersReadingTakesEveryRealWorldOne)
{
    WITH_SHARED_DIR(root, "real-world");
    Counts counts = checkCollection(root, freshDir("canonical-real-world"));
    std::printf("real-world: %zu canonical outputs read as the games read their inputs (%zu of them "
                ".model files put together); %zu .model files refused for a missing part\n",
                counts.converted, counts.assembled, counts.refusedByGames);
    // The collection holds many models and pieces, and .model files whose
    // parts are all there.
    EXPECT_GT(counts.converted, 250u);
    EXPECT_GE(counts.assembled, 10u);
}

TEST(MsaCanonicalOutput, TheViewersReadingTakesEveryRealModelsOne)
{
    WITH_SHARED_DIR(root, "real-models");
    Counts counts = checkCollection(root, freshDir("canonical-real-models"));
    EXPECT_GE(counts.converted, 6u);
    EXPECT_EQ(counts.refusedByGames, 0u);
}

} // namespace
