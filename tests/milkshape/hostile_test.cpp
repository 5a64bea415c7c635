// Broken and cut files through the games' reading and the writer: the
// hostile table of broken models, and files cut short at every length (or,
// for large ones, near either end and at lengths spread between). Each
// either reads, and then writes and reads back to the same data that the
// viewer's reading also takes, or fails with one "FILE:LINE: message" line;
// a file and its bytes in memory always give the same result. The sanitizer
// build watches for bad memory use and leaks.
#include "broken_model_table.h"
#include "cut_lengths.h"
#include "milkshape_test_support.h"
#include "shared_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace msa;

namespace {

uint64_t linesIn(const std::string& text)
{
    uint64_t lines = std::count(text.begin(), text.end(), '\n');
    return lines + (!text.empty() && text.back() != '\n');
}

// "" when text is one "PATH:LINE: what" line with 1 <= LINE <= most.
std::string lineProblem(const std::string& text, const std::string& path, uint64_t most)
{
    if (text.compare(0, path.size() + 1, path + ":") != 0)
        return "does not start with the file name: " + text;
    size_t at = path.size() + 1;
    uint64_t line = 0;
    size_t digits = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); at++, digits++)
        line = line * 10 + static_cast<uint64_t>(text[at] - '0');
    if (digits == 0 || text.compare(at, 2, ": ") != 0 || at + 2 >= text.size())
        return "has no line number: " + text;
    if (line < 1 || line > most)
        return "names line " + std::to_string(line) + " of " + std::to_string(most) + ": " + text;
    if (text.find('\n') != std::string::npos)
        return "is more than one line: " + text;
    return "";
}

// What becomes of the file at path holding text: "" when it keeps every
// promise, else the first it breaks. *read tells whether it read.
std::string outcomeProblem(const std::string& path, const std::string& text, bool* read)
{
    std::string differs = milkshapeReadingsDiffer(path);
    if (!differs.empty())
        return differs;
    char message[4096];
    std::memset(message, 'x', sizeof message);
    ModelStatus status = MODEL_OK;
    MilkshapeFile* file = readMilkshape(path.c_str(), message, sizeof message, &status);
    *read = file != nullptr;
    if (!file)
        return status == MODEL_CORRUPT || status == MODEL_OUT_OF_MEMORY
                   ? lineProblem(message, path, linesIn(text) + 1)
                   : "status " + std::to_string(status);
    std::string problem;
    if (message[0] != '\0')
        problem = std::string("read, with a message: ") + message;
    for (uint32_t w = 0; problem.empty() && w < file->warningCount; w++)
        problem = lineProblem(file->warnings[w].text, path, linesIn(text));
    if (problem.empty()) {
        MilkshapeText written = {};
        char writeMessage[1024] = "";
        if (!writeMilkshapeToText(file, &written, writeMessage, sizeof writeMessage)) {
            problem = std::string("the writer refuses it: ") + writeMessage;
        } else {
            std::string bytes(written.bytes ? written.bytes : "", written.size);
            ReadFile again(bytes);
            if (!again.get())
                problem = "the written file: " + again.reading.message;
            else if (!milkshapeDiffers(file, again.get()).empty())
                problem = "written and read back: " + milkshapeDiffers(file, again.get());
            else if (!viewerReadingDiffers(file, bytes).empty())
                problem = "the viewer's reading of the written file: " + viewerReadingDiffers(file, bytes);
        }
        releaseMilkshapeText(&written);
    }
    releaseMilkshape(file);
    return problem;
}

class HostileMilkshape : public testing::TestWithParam<BrokenModel> {};

// The games' reading of a few rows, where it parts from the viewer's.
const std::map<std::string, std::string> GAMES_OUTCOMES = {
    {"MeshNameWithoutClosingQuote", "7: the name of mesh 0 lacks its closing quote"},
    {"TriangleCornerOctal", "15: triangle 0 of mesh 0: corner 10 is outside the mesh's 3 vertices"},
    // "%d" takes the 0 of 0x10 and stops at the x.
    {"TriangleCornerHex", "15: triangle 0 of mesh 0 needs 8 numbers, has 2"},
    {"CutAfterTextureName", "26: the file ends before the alpha map of material 0"},
    {"OneNormalMore", "14: normal 1 of mesh 0 needs 3 numbers, has 1"},
    {"MeshHeaderUnquotedNameWithBlank", "7: the name of mesh 0 is not in double quotes"},
    {"JunkWithoutLineEnds", "2: the file ends without a Meshes:, Materials: or Bones: section"},
    {"NumbersOutOfFloatRange", ""},
    {"LongQuotedMeshName", ""},
};

TEST_P(HostileMilkshape, ReadsOrFailsWithOneLine)
{
    const BrokenModel& c = GetParam();
    std::string dir = makeScratchDir(c.name);
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/enterprise.txt";
    writeFile(path, c.bytes);
    bool read = false;
    EXPECT_EQ(outcomeProblem(path, c.bytes, &read), "");
    auto expected = GAMES_OUTCOMES.find(c.name);
    if (expected != GAMES_OUTCOMES.end()) {
        Reading reading = readText(c.bytes);
        EXPECT_EQ(reading.message, expected->second.empty() ? "" : std::string(FIXTURE_NAME) + ":" + expected->second);
        EXPECT_EQ(reading.file != nullptr, expected->second.empty());
        releaseMilkshape(reading.file);
    }
    removeScratchDir(dir);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileMilkshape, testing::ValuesIn(brokenModels()),
                         [](const testing::TestParamInfo<BrokenModel>& info) { return info.param.name; });

struct SweepFile {
    const char* name;       // for the test's name and the cuts' file name
    const char* folder;     // "" for assets/, else a shared subfolder
    const char* path;       // inside it
};

const SweepFile SWEEPS[] = {
    {"enterprise", "", "enterprise.txt"},
    {"soldier", "real-models", "soldier.txt"},
    {"tapnote", "real-models", "tap-note.txt"},
    {"minewithbones", "real-world", "itgmania/NoteSkins/dance/ddr-note/_mine model.txt"},
    {"bonespiece", "real-world", "Peters-Noteskins/Not-ITG/peters-ddr-note-HD/_mine bones.txt"},
    {"materialspiece", "real-world", "GHNoteskins/FretHero-Focus/models/materials/Fret mats.txt"},
    {"unclosedquote", "real-world", "itgmania/NoteSkins/dance/ddr-note/_down tap note model.txt"},
    {"extramesh", "real-world", "GHNoteskins/RockStar-Focus/models/glasstube_inverted.txt"},
    {"crlfexponent", "real-world", "scorched3d/scorched/data/globalmods/none/data/tanks/cannon/cannon.txt"},
};

class MilkshapeCuts : public testing::TestWithParam<SweepFile> {};

TEST_P(MilkshapeCuts, EachCutReadsOrFailsWithOneLine)
{
    const SweepFile& sweep = GetParam();
    std::string source = std::string(VIEWER_SOURCE_DIR) + "/assets/" + sweep.path;
    if (sweep.folder[0] != '\0') {
        WITH_SHARED_DIR(folder, sweep.folder);
        source = folder + sweep.path;
    }
    std::string text = readFile(source);
    ASSERT_FALSE(text.empty()) << source;
    std::string dir = makeScratchDir(sweep.name);
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/" + sweep.name + ".txt";
    bool wholeRead = false;
    writeFile(path, text);
    ASSERT_EQ(outcomeProblem(path, text, &wholeRead), "");
    ASSERT_TRUE(wholeRead);

    std::vector<std::string> problems;
    size_t read = 0, failed = 0;
    std::vector<size_t> lengths = cutLengths(text.size());
    for (size_t length : lengths) {
        std::string cut = text.substr(0, length);
        writeFile(path, cut);
        bool cutRead = false;
        std::string problem = outcomeProblem(path, cut, &cutRead);
        if (!problem.empty())
            problems.push_back("cut at " + std::to_string(length) + ": " + problem);
        read += cutRead;
        failed += !cutRead;
    }
    std::printf("%s: %zu cuts, %zu read, %zu fail\n", sweep.name, lengths.size(), read, failed);
    EXPECT_GT(failed, 0u);
    for (size_t i = 0; i < problems.size() && i < 20; i++)
        ADD_FAILURE() << problems[i];
    EXPECT_EQ(problems.size(), 0u);
    removeScratchDir(dir);
}

INSTANTIATE_TEST_SUITE_P(Files, MilkshapeCuts, testing::ValuesIn(SWEEPS),
                         [](const testing::TestParamInfo<SweepFile>& info) { return info.param.name; });

} // namespace
