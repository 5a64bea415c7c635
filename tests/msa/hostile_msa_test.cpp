// msa on hostile input: every row of the broken-model table and of the
// hostile TGA table (named as a model's texture) through check, info,
// convert and render. A refused model costs the
// reader's one line and status 1 and leaves nothing behind; a texture the
// viewer cannot use costs the viewer's line as a warning (a failure with
// --strict), and the model is still checked, described and converted without
// it, and rendered with the checkerboard. The sanitizer build runs the
// program under the sanitizers too.
#include "broken_model_table.h"
#include "hostile_tga_table.h"
#include "msa_run.h"
#include "test_files.h"

#include <msa/image.h>
#include <msa/milkshape.h>
#include <msa/tga.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <sstream>

using namespace msa;

using nlohmann::json;

namespace {

const char* const MODEL = "enterprise.txt";

std::string caseFolder(const std::string& group, const char* name)
{
    return freshDir(group + "/" + name);
}

struct TextureLine {
    uint32_t material;
    std::string line; // the viewer's own
};

// The viewer's texture lines for a model that loads: what loading prints
// after its material-count line, an empty line opening each material.
std::vector<TextureLine> viewerTextureLines(const std::string& printed)
{
    std::vector<TextureLine> lines;
    std::istringstream in(printed);
    std::string line;
    std::getline(in, line);
    uint32_t materials = 0;
    while (std::getline(in, line)) {
        if (line.empty())
            materials++;
        else
            lines.push_back({materials - 1, line});
    }
    return lines;
}

// msa's lines are the viewer's, each as "MODEL: KIND: material N: LINE" or,
// for a material with a name, "MODEL: KIND: material N "NAME": LINE".
void expectTextureLines(const std::string& text, const std::vector<TextureLine>& expected, const char* kind,
                        const std::string& what)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), expected.size()) << what << ":\n" << text;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& line = lines[i];
        std::string head = std::string(MODEL) + ": " + kind + ": material " + std::to_string(expected[i].material);
        std::string tail = ": " + expected[i].line;
        ASSERT_GE(line.size(), head.size() + tail.size()) << what << ": " << line;
        EXPECT_EQ(line.substr(0, head.size()), head) << what;
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << what;
        std::string name = line.substr(head.size(), line.size() - head.size() - tail.size());
        EXPECT_TRUE(name.empty() || (name.size() >= 3 && name.compare(0, 2, " \"") == 0 && name.back() == '"'))
            << what << ": " << line;
    }
}

// What convert, which reads as the games do, says of the bytes: the games'
// reading's refusal ("" when it reads them) and its warnings, one line each.
struct GamesOutcome {
    std::string refusal;
    std::string warnings;
};

GamesOutcome gamesOutcome(const std::string& bytes)
{
    char message[8192] = "";
    MilkshapeFile* file = readMilkshapeFromMemory(bytes.data(), bytes.size(), MODEL, message, sizeof message, nullptr);
    if (!file)
        return {std::string(message) + "\n", ""};
    GamesOutcome outcome;
    for (uint32_t w = 0; w < file->warningCount; w++) {
        std::string text = file->warnings[w].text;
        std::string prefix = std::string(MODEL) + ":" + std::to_string(file->warnings[w].line) + ": ";
        EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
        outcome.warnings += prefix + "warning: " + text.substr(prefix.size()) + "\n";
    }
    releaseMilkshape(file);
    return outcome;
}

// convert's outcome: the games' reading's, then the model's textures as
// the viewer's lines tell.
void expectConvert(const std::string& dir, const GamesOutcome& games, const std::vector<TextureLine>& warnings)
{
    for (const char* out : {"glb.glb", "gltf.gltf", "obj.obj"}) {
        MsaRun convert = runMsa({"convert", MODEL, out}, dir);
        if (!games.refusal.empty()) {
            EXPECT_EQ(convert.status, 1) << out;
            EXPECT_EQ(convert.err, games.refusal) << out;
            EXPECT_FALSE(fileExists(dir + "/" + out)) << out;
            continue;
        }
        EXPECT_EQ(convert.status, 0) << out << ": " << convert.err;
        ASSERT_EQ(convert.err.compare(0, games.warnings.size(), games.warnings), 0) << out << ": " << convert.err;
        expectTextureLines(convert.err.substr(games.warnings.size()), warnings, "warning", out);
        EXPECT_TRUE(fileExists(dir + "/" + out)) << out;
    }
}

class MsaBrokenModel : public testing::TestWithParam<BrokenModel> {};

TEST_P(MsaBrokenModel, EverySubcommandGivesTheReadersOutcome)
{
    const BrokenModel& c = GetParam();
    std::string dir = caseFolder("broken", c.name);
    writeFile(dir + "/" + MODEL, c.bytes);
    writeFile(dir + "/t.tga", SMALL_TGA);
    const std::vector<std::string> before = folderEntries(dir);
    // The viewer's reading, as the table records it; convert reads as the games do.
    MsaRun check = runMsa({"check", "--as-viewer", MODEL}, dir);
    MsaRun info = runMsa({"info", "--as-viewer", "--json", MODEL}, dir);
    GamesOutcome games = gamesOutcome(c.bytes);
    if (!c.fault.empty()) {
        std::string line = std::string(MODEL) + ":" + c.fault + "\n";
        EXPECT_EQ(check.status, 1);
        EXPECT_EQ(check.out, line);
        EXPECT_EQ(info.status, 1);
        EXPECT_EQ(info.out, "");
        EXPECT_EQ(info.err, line);
        MsaRun render = runMsa({"render", "--as-viewer", MODEL, "out.png"}, dir);
        EXPECT_EQ(render.status, 1);
        EXPECT_EQ(render.err, line);
        EXPECT_EQ(folderEntries(dir), before);
        expectConvert(dir, games, viewerTextureLines(""));
        return;
    }
    std::vector<TextureLine> warnings = viewerTextureLines(c.printed);
    EXPECT_EQ(check.status, 0) << check.out;
    expectTextureLines(check.out.substr(check.out.find('\n') + 1), warnings, "warning", "check");
    EXPECT_EQ(info.status, 0) << info.err;
    expectTextureLines(info.err, warnings, "warning", "info");
    json doc = json::parse(info.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded());
    // Apart, since the .gltf and the .obj would write the same images.
    expectConvert(dir, games, warnings);
    MsaRun render = runMsa({"render", "--as-viewer", "--size", "16", MODEL, "picture.png"}, dir);
    EXPECT_EQ(render.status, 0) << render.err;
    expectTextureLines(render.err, warnings, "warning", "render");
    EXPECT_TRUE(fileExists(dir + "/picture.png"));
    if (!warnings.empty()) {
        MsaRun strict = runMsa({"convert", "--strict", MODEL, "strict.glb"}, dir);
        EXPECT_EQ(strict.status, 1);
        EXPECT_FALSE(fileExists(dir + "/strict.glb"));
    }
}

std::string brokenName(const testing::TestParamInfo<BrokenModel>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, MsaBrokenModel, testing::ValuesIn(brokenModels()), brokenName);

// What the viewer makes of the file as a model's texture (option value 1).
std::string viewerMessage(const Bytes& file)
{
    TgaImage image = {};
    const char* failure = "";
    if (loadTgaFromMemory(file.data(), file.size(), &image, 1, &failure)) {
        freeTga(&image);
        return "";
    }
    return failure;
}

// What msa's own rule makes of it: the image library's verdict and message.
std::string imageMessage(const Bytes& file)
{
    Image image = {};
    ImageFailure failure = {};
    bool ok = decodeImage(file.data(), file.size(), &image, &failure);
    freeImage(&image);
    return ok ? "" : failure.message;
}

class MsaHostileTexture : public testing::TestWithParam<HostileTgaFile> {};

TEST_P(MsaHostileTexture, WarnsWithTheViewersLineAndConvertsWithoutIt)
{
    const HostileTgaFile& c = GetParam();
    std::string message = viewerMessage(c.file);
    if (c.options == 1) {
        EXPECT_EQ(message, c.message) << "the table's own line";
    }
    std::string dir = caseFolder("texture", c.name);
    writeFile(dir + "/" + MODEL, join(BASE));
    writeFile(dir + "/t.tga", c.file);
    const std::string ok = std::string(MODEL) + ": ok (1 mesh, 1 triangle, 1 material)\n";
    std::string label = std::string(MODEL) + ": warning: material 0 \"paint\": ";
    std::string warning = message.empty() ? "" : label + message + " - t.tga\n";
    std::string failure = std::string(MODEL) + ": refused: 1 texture the viewer cannot use\n" + MODEL +
                          ": error: material 0 \"paint\": " + message + " - t.tga\n";

    // check and info as the viewer would: its own line.
    MsaRun check = runMsa({"check", "--as-viewer", MODEL}, dir);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, ok + warning);
    MsaRun strict = runMsa({"check", "--as-viewer", "--strict", MODEL}, dir);
    EXPECT_EQ(strict.status, message.empty() ? 0 : 1);
    EXPECT_EQ(strict.out, message.empty() ? ok : failure);

    MsaRun info = runMsa({"info", "--as-viewer", "--json", MODEL}, dir);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, warning);
    json doc = json::parse(info.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["materials"][0]["usable"], message.empty());
    if (!message.empty()) {
        EXPECT_EQ(doc["materials"][0]["reason"], message);
    }

    // By msa's own rule: the image library's message, the model still
    // checked and described.
    std::string own = imageMessage(c.file);
    // Every TGA the viewer draws, msa draws too: its reader is the viewer's.
    if (message.empty()) {
        EXPECT_EQ(own, "") << "a TGA the viewer uses";
    }
    std::string ownWarning = own.empty() ? "" : label + own + " - t.tga\n";
    MsaRun games = runMsa({"check", MODEL}, dir);
    EXPECT_EQ(games.status, 0);
    EXPECT_EQ(games.out, ok + ownWarning);
    MsaRun gamesStrict = runMsa({"check", "--strict", MODEL}, dir);
    EXPECT_EQ(gamesStrict.status, own.empty() ? 0 : 1);
    MsaRun gamesInfo = runMsa({"info", "--json", MODEL}, dir);
    EXPECT_EQ(gamesInfo.status, 0);
    EXPECT_EQ(gamesInfo.err, ownWarning);
    json ownDoc = json::parse(gamesInfo.out, nullptr, false);
    ASSERT_FALSE(ownDoc.is_discarded());
    EXPECT_EQ(ownDoc["materials"][0]["usable"], own.empty());
    EXPECT_EQ(ownDoc["materials"][0]["viewer_usable"], message.empty());

    // convert judges by msa's own rule, in the image library's words.
    MsaRun convert = runMsa({"convert", MODEL, "out.gltf"}, dir);
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(convert.err, ownWarning);
    json gltf = json::parse(readFile(dir + "/out.gltf"), nullptr, false);
    ASSERT_FALSE(gltf.is_discarded());
    EXPECT_EQ(gltf.contains("images"), own.empty());
    EXPECT_EQ(fileExists(dir + "/out_0.png"), own.empty());
    EXPECT_EQ(gltf["meshes"].size(), 1u);

    MsaRun refused = runMsa({"convert", "--strict", MODEL, "strict.glb"}, dir);
    EXPECT_EQ(refused.status, own.empty() ? 0 : 1);
    EXPECT_EQ(fileExists(dir + "/strict.glb"), own.empty());

    // Drawn with the checkerboard in the texture's place: with the viewer's
    // line by the viewer's rule, with check's line by msa's own.
    MsaRun viewer = runMsa({"render", "--as-viewer", "--size", "16", MODEL, "viewer.png"}, dir);
    EXPECT_EQ(viewer.status, 0) << viewer.err;
    EXPECT_EQ(viewer.err, warning);
    EXPECT_TRUE(fileExists(dir + "/viewer.png"));
    MsaRun render = runMsa({"render", "--size", "16", MODEL, "picture.png"}, dir);
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(render.err, ownWarning);
    EXPECT_TRUE(fileExists(dir + "/picture.png"));
    // Refused under --strict as check refuses it, by either rule.
    MsaRun strictViewer =
        runMsa({"render", "--as-viewer", "--strict", "--size", "16", MODEL, "strict-viewer.png"}, dir);
    EXPECT_EQ(strictViewer.status, message.empty() ? 0 : 1);
    EXPECT_EQ(fileExists(dir + "/strict-viewer.png"), message.empty());
    MsaRun strictRender = runMsa({"render", "--strict", "--size", "16", MODEL, "strict.png"}, dir);
    EXPECT_EQ(strictRender.status, gamesStrict.status);
    EXPECT_EQ(fileExists(dir + "/strict.png"), gamesStrict.status == 0);
}

std::string tgaName(const testing::TestParamInfo<HostileTgaFile>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, MsaHostileTexture, testing::ValuesIn(hostileTgaFiles()), tgaName);

} // namespace
