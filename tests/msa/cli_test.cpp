// msa as a program: its options and misuse, check's lines and status, info's
// facts, and textures found relative to the model's folder by the viewer's
// rule. Expected counts come from the reader itself, run in this process.
#include "model.h"
#include "msa_run.h"
#include "test_files.h"
#include "shared_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

using namespace msa;

using nlohmann::json;

namespace {

const std::string BUNDLED = VIEWER_SOURCE_DIR "/assets/enterprise.txt";

struct Counts {
    uint32_t meshes, materials;
    uint64_t vertices, triangles;
};

Counts countsOf(const std::string& path)
{
    char message[4096] = "";
    Model* model = readModel(path.c_str(), message, sizeof message);
    EXPECT_NE(model, nullptr) << message;
    Counts counts = {};
    if (!model)
        return counts;
    counts.meshes = model->meshCount;
    counts.materials = model->materialCount;
    for (uint32_t m = 0; m < model->meshCount; m++) {
        counts.vertices += model->meshes[m].vertexCount;
        counts.triangles += model->meshes[m].triangleCount;
    }
    // Quiet release: freeModel prints a line per mesh.
    testing::internal::CaptureStdout();
    freeModel(model);
    testing::internal::GetCapturedStdout();
    return counts;
}

std::string okLine(const std::string& path, const Counts& c)
{
    return path + ": ok (" + std::to_string(c.meshes) + " meshes, " + std::to_string(c.triangles) +
           " triangles, " + std::to_string(c.materials) + " materials)\n";
}

json parsed(const std::string& text)
{
    json doc = json::parse(text, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << text;
    return doc;
}

TEST(MsaOptions, MisuseGivesAUsageLineAndStatus2)
{
    // The arguments, and the start of CLI11's usage line that follows the error.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "Usage: msa [OPTIONS] SUBCOMMAND"},
        {{"bogus"}, "Usage: msa [OPTIONS] SUBCOMMAND"},
        {{"--bogus"}, "Usage: msa [OPTIONS] SUBCOMMAND"},
        {{"check"}, "Usage: msa check "},
        {{"check", "--nope", BUNDLED}, "Usage: msa check "},
        {{"info"}, "Usage: msa info "},
        {{"info", BUNDLED, BUNDLED}, "Usage: msa info "},
        {{"convert", BUNDLED}, "Usage: msa convert "},
        {{"convert", BUNDLED, "out.xyz"}, "Usage: msa convert "},
        {{"convert", BUNDLED, "out"}, "Usage: msa convert "},
        {{"render", BUNDLED}, "Usage: msa render "},
        {{"render", BUNDLED, "out.png", "--size", "0"}, "Usage: msa render "},
        {{"render", BUNDLED, "out.png", "--size", "12x"}, "Usage: msa render "},
        {{"render", BUNDLED, "out.png", "--size", "100000"}, "Usage: msa render "},
        {{"render", BUNDLED, "out.png", "--yaw", "left"}, "Usage: msa render "},
        {{"render", BUNDLED, "out.png", "--zoom"}, "Usage: msa render "},
    };
    std::string dir = freshDir("misuse");
    for (const auto& [args, usage] : cases) {
        std::string shown;
        for (const std::string& arg : args)
            shown += " " + arg;
        MsaRun run = runMsa(args, dir);
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_EQ(run.err.rfind("msa: ", 0), 0u) << shown << ": " << run.err;
        // One error line, then the usage line, ending the output.
        size_t second = run.err.find('\n') + 1;
        EXPECT_EQ(run.err.compare(second, usage.size(), usage), 0) << shown << ": " << run.err;
        EXPECT_EQ(run.err.find('\n', second), run.err.size() - 1) << shown << ": " << run.err;
        EXPECT_EQ(folderEntries(dir), std::vector<std::string>{}) << shown;
    }
}

TEST(MsaOptions, HelpAndVersionGoToStandardOutput)
{
    MsaRun version = runMsa({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "msa " MSA_VERSION "\n");
    for (const char* command : {"check", "info", "convert", "render"}) {
        MsaRun help = runMsa({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_NE(help.out.find(command), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--strict"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
    }
    MsaRun help = runMsa({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"check", "info", "convert", "render"})
        EXPECT_NE(help.out.find(command), std::string::npos) << help.out;
}

TEST(MsaCheck, BundledModelIsOk)
{
    MsaRun run = runMsa({"check", BUNDLED});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, okLine(BUNDLED, countsOf(BUNDLED)));
    EXPECT_EQ(run.err, "");
}

TEST(MsaCheck, EveryFileGetsItsLineAndTheStatusSaysIfAnyWasRefused)
{
    std::string dir = freshDir("check-many");
    writeFile(dir + "/broken.txt", "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes:\n");
    writeFile(dir + "/good.txt", oneTriangleModel("t.tga"));
    writeFile(dir + "/t.tga", redBottomBlueTopTga());
    ::mkfifo((dir + "/fifo.txt").c_str(), 0644);
    MsaRun run = runMsa({"check", "broken.txt", "good.txt", ".", "missing.txt", "fifo.txt", BUNDLED}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "broken.txt:6: the mesh count is missing\n" + okLine("good.txt", countsOf(dir + "/good.txt")) +
                           ".: is a folder, not a model file\n"
                           "File Not Found : missing.txt\n"
                           "fifo.txt: is not a regular file\n" +
                           okLine(BUNDLED, countsOf(BUNDLED)));
    EXPECT_EQ(run.err, "");

    MsaRun good = runMsa({"check", "good.txt", "good.txt"}, dir);
    EXPECT_EQ(good.status, 0);
}

TEST(MsaCheck, UnusableTexturesWarnAndFailOnlyWhenStrict)
{
    std::string dir = freshDir("check-strict");
    writeFile(dir + "/m.txt", oneTriangleModel("textures\\gone.tga"));
    MsaRun plain = runMsa({"check", "m.txt"}, dir);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, okLine("m.txt", countsOf(dir + "/m.txt")) +
                             "m.txt: warning: File not found - textures\\gone.tga\n");
    MsaRun strict = runMsa({"check", "--strict", "m.txt"}, dir);
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, okLine("m.txt", countsOf(dir + "/m.txt")) +
                              "m.txt: error: File not found - textures\\gone.tga\n");

    MsaRun jsonRun = runMsa({"check", "--json", "--strict", "m.txt", "none.txt"}, dir);
    EXPECT_EQ(jsonRun.status, 1);
    json doc = parsed(jsonRun.out);
    EXPECT_EQ(doc["ok"], false);
    ASSERT_EQ(doc["files"].size(), 2u);
    const json& first = doc["files"][0];
    EXPECT_EQ(first["file"], "m.txt");
    EXPECT_EQ(first["ok"], false);
    EXPECT_EQ(first["meshes"], 1);
    EXPECT_EQ(first["triangles"], 1);
    EXPECT_EQ(first["materials"], 1);
    ASSERT_EQ(first["warnings"].size(), 1u);
    EXPECT_EQ(first["warnings"][0]["material"], 0);
    EXPECT_EQ(first["warnings"][0]["texture"], "textures\\gone.tga");
    EXPECT_EQ(first["warnings"][0]["message"], "File not found");
    EXPECT_EQ(first["warnings"][0]["line"], "File not found - textures\\gone.tga");
    EXPECT_EQ(doc["files"][1]["ok"], false);
    EXPECT_EQ(doc["files"][1]["error"], "File Not Found : none.txt");
}

TEST(MsaCheck, RealModelsAreOkWithAWarningPerMissingTexture)
{
    WITH_SHARED_DIR(models, "real-models");
    for (const char* name : {"arrow.txt", "bomb.txt", "flare.txt", "laser.txt", "soldier.txt", "tap-note.txt"}) {
        std::string path = models + name;
        MsaRun run = runMsa({"check", "--json", path});
        EXPECT_EQ(run.status, 0) << name;
        json doc = parsed(run.out);
        Counts counts = countsOf(path);
        const json& file = doc["files"][0];
        EXPECT_EQ(file["meshes"], counts.meshes) << name;
        EXPECT_EQ(file["triangles"], counts.triangles) << name;
        EXPECT_EQ(file["materials"], counts.materials) << name;
        // None of the textures they name is beside them.
        EXPECT_EQ(file["warnings"].size(), counts.materials) << name;
        for (const json& warning : file["warnings"])
            EXPECT_EQ(warning["message"], "File not found") << name;
    }
}

// Each texture name in a model two folders down, msa run from elsewhere.
TEST(MsaTextures, FoundRelativeToTheModelByTheViewersRule)
{
    struct Case {
        const char* texture;
        const char* message; // "" when usable
        const char* resolved; // relative to the model's folder; "" for none
    };
    const Case cases[] = {
        {"t.tga", "", "t.tga"},
        {"textures\\t.tga", "", "textures/t.tga"},
        {".\\t.tga", "", "./t.tga"},
        {"textures/t.tga", "", "textures/t.tga"},
        {"only-in-cwd.tga", "File not found", ""},
        {"folder.tga", "File not found", ""},
        {"null.tga", "File not found", ""},
        {"", "File not found", ""},
        {"grey.tga", "Must be LUMINANCE or ALPHA greyscale", "grey.tga"},
        {"cut.tga", "Truncated TGA header", "cut.tga"},
        {"image.png", "Unsupported image type", "image.png"},
    };
    std::string root = freshDir("textures");
    std::string folder = root + "/models/ship";
    ::mkdir((root + "/models").c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    ::mkdir((folder + "/textures").c_str(), 0755);
    ::mkdir((folder + "/folder.tga").c_str(), 0755);
    ASSERT_EQ(::symlink("/dev/null", (folder + "/null.tga").c_str()), 0);
    writeFile(folder + "/t.tga", redBottomBlueTopTga());
    writeFile(folder + "/textures/t.tga", redBottomBlueTopTga());
    writeFile(root + "/only-in-cwd.tga", redBottomBlueTopTga());
    writeFile(folder + "/grey.tga", std::string("\0\0\3\0\0\0\0\0\0\0\0\0\1\0\1\0\x08\0\x80", 19));
    writeFile(folder + "/cut.tga", std::string("\0\0\2\0\0", 5));
    writeFile(folder + "/image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\2\0\0\0\2\x08\2\0\0\0", 29));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texture);
        writeFile(folder + "/m.txt", oneTriangleModel(c.texture));
        MsaRun run = runMsa({"info", "--json", "models/ship/m.txt"}, root);
        EXPECT_EQ(run.status, 0);
        json doc = parsed(run.out);
        const json& material = doc["materials"][0];
        EXPECT_EQ(material["texture"], c.texture);
        EXPECT_EQ(material["usable"], *c.message == 0);
        if (*c.message) {
            EXPECT_EQ(material["reason"], c.message);
            EXPECT_EQ(run.err, std::string("models/ship/m.txt: warning: ") + c.message + " - " + c.texture + "\n");
        } else {
            EXPECT_TRUE(material["reason"].is_null());
            EXPECT_EQ(run.err, "");
        }
        if (*c.resolved)
            EXPECT_EQ(material["resolved"], std::string("models/ship/") + c.resolved);
        else
            EXPECT_TRUE(material["resolved"].is_null());
        MsaRun check = runMsa({"check", "models/ship/m.txt"}, root);
        std::string warning = *c.message ? std::string("models/ship/m.txt: warning: ") + c.message + " - " + c.texture + "\n" : "";
        EXPECT_EQ(check.out, okLine("models/ship/m.txt", {1, 1, 3, 1}) + warning);
    }
}

TEST(MsaInfo, FactsOfTheBundledModel)
{
    char message[4096] = "";
    Model* model = readModel(BUNDLED.c_str(), message, sizeof message);
    ASSERT_NE(model, nullptr) << message;
    MsaRun run = runMsa({"info", "--json", BUNDLED});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    json doc = parsed(run.out);
    ASSERT_EQ(doc["meshes"].size(), model->meshCount);
    float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
    uint64_t vertices = 0, triangles = 0;
    for (uint32_t m = 0; m < model->meshCount; m++) {
        const Mesh& mesh = model->meshes[m];
        const json& row = doc["meshes"][m];
        EXPECT_EQ(row["vertices"], mesh.vertexCount);
        EXPECT_EQ(row["triangles"], mesh.triangleCount);
        EXPECT_EQ(row["material"], mesh.materialIndex);
        vertices += mesh.vertexCount;
        triangles += mesh.triangleCount;
        for (uint32_t v = 0; v < mesh.vertexCount; v++)
            for (int k = 0; k < 3; k++) {
                low[k] = std::fmin(low[k], mesh.positions[3 * v + k]);
                high[k] = std::fmax(high[k], mesh.positions[3 * v + k]);
            }
    }
    EXPECT_EQ(doc["totals"]["vertices"], vertices);
    EXPECT_EQ(doc["totals"]["triangles"], triangles);
    EXPECT_EQ(doc["totals"]["materials"], model->materialCount);
    const json& bounds = doc["bounds"];
    float centre[3];
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(bounds["min"][k].get<float>(), low[k]);
        EXPECT_EQ(bounds["max"][k].get<float>(), high[k]);
        centre[k] = bounds["centre"][k].get<float>();
        EXPECT_NEAR(centre[k], (low[k] + high[k]) / 2, 1e-5);
    }
    // The radius reaches the farthest vertex and no farther.
    double farthest = 0;
    for (uint32_t m = 0; m < model->meshCount; m++)
        for (uint32_t v = 0; v < model->meshes[m].vertexCount; v++) {
            const float* p = model->meshes[m].positions + 3 * v;
            farthest = std::fmax(farthest, std::hypot(p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]));
        }
    EXPECT_NEAR(bounds["radius"].get<double>(), farthest, 1e-4);
    for (uint32_t m = 0; m < model->materialCount; m++) {
        const json& row = doc["materials"][m];
        const Material& material = model->materials[m];
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(row["diffuse"][k].get<float>(), material.diffuse[k]);
            EXPECT_EQ(row["emissive"][k].get<float>(), material.emissive[k]);
        }
        EXPECT_EQ(row["texture"], material.textureName);
        EXPECT_EQ(row["resolved"], VIEWER_SOURCE_DIR "/assets/" + std::string(material.textureName));
        EXPECT_EQ(row["usable"], true);
    }
    testing::internal::CaptureStdout();
    freeModel(model);
    testing::internal::GetCapturedStdout();
}

TEST(MsaInfo, TextTablesAreAligned)
{
    MsaRun run = runMsa({"info", BUNDLED});
    EXPECT_EQ(run.status, 0);
    // The lines after "Meshes: N", up to the empty line.
    std::vector<std::string> lines;
    size_t at = run.out.find("\nMeshes: ");
    ASSERT_NE(at, std::string::npos) << run.out;
    at = run.out.find('\n', at + 1) + 1;
    while (at < run.out.size() && run.out[at] != '\n') {
        size_t end = run.out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(run.out.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(lines.size(), countsOf(BUNDLED).meshes + 1);
    for (const std::string& line : lines)
        EXPECT_EQ(line.size(), lines[0].size()) << line;
    EXPECT_NE(run.out.find("\nTotals: "), std::string::npos);
    EXPECT_NE(run.out.find("\nBounds:\n  minimum  "), std::string::npos);
}

TEST(MsaInfo, RefusedModelGivesTheReadersLine)
{
    std::string dir = freshDir("info-refused");
    writeFile(dir + "/m.txt", "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: -1\n");
    for (const char* form : {"--json", "--strict"}) {
        MsaRun run = runMsa({"info", form, "m.txt"}, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "m.txt:6: the mesh count is negative (-1)\n");
    }
}

// render writes as convert does: never over its input or an existing file
// unless asked, and a failure leaves no file.
TEST(MsaRender, WritesThePictureSafely)
{
    std::string dir = freshDir("render-safe");
    writeFile(dir + "/m.txt", oneTriangleModel("t.tga"));
    writeFile(dir + "/t.tga", redBottomBlueTopTga());
    MsaRun first = runMsa({"render", "--size", "20x10", "m.txt", "out.png"}, dir);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "out.png: 20 x 10\n");
    std::string png = readFile(dir + "/out.png");
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The width and height fields of the PNG header.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x14\0\0\0\x0a", 8));

    MsaRun again = runMsa({"render", "m.txt", "out.png"}, dir);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "out.png: exists (--force replaces it)\n");
    EXPECT_EQ(readFile(dir + "/out.png"), png);
    MsaRun forced = runMsa({"render", "--force", "--size", "30", "m.txt", "out.png"}, dir);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(readFile(dir + "/out.png"), png);

    std::string model = readFile(dir + "/m.txt");
    MsaRun self = runMsa({"render", "--force", "--format", "png", "m.txt", "m.txt"}, dir);
    EXPECT_EQ(self.status, 1);
    EXPECT_EQ(self.err, "m.txt: would be written over the input m.txt\n");
    EXPECT_EQ(readFile(dir + "/m.txt"), model);
    MsaRun nowhere = runMsa({"render", "m.txt", "nowhere/out.png"}, dir);
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"m.txt", "out.png", "t.tga"}));
}

} // namespace
