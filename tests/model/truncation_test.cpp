// Model files cut short at every length (or, for large files, at every
// length near either end and at hundreds spread between): each cut loads, with
// the same meshes as the whole file, or fails with one "FILE:LINE: message".
// The sanitizer build watches each for bad memory use and leaks.
#include "cut_lengths.h"
#include "model.h"
#include "memory_reading.h"
#include "model_test_support.h"
#include "shared_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace msa;

namespace {

// Offset of the first byte of each line.
std::vector<size_t> lineStarts(const std::string& text)
{
    std::vector<size_t> starts = {0};
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n' && i + 1 < text.size())
            starts.push_back(i + 1);
    return starts;
}

// Where the whole file's outcome is decided: every cut shorter than
// mustFailBelow lacks a line the model needs, and every cut of at least
// mustLoadFrom holds them all.
struct Boundary {
    size_t mustFailBelow;
    size_t mustLoadFrom;
};

Boundary boundaryOf(const std::string& text, const Model* whole)
{
    std::vector<size_t> starts = lineStarts(text);
    size_t countLine = 0;
    for (size_t i = 0; i < starts.size(); i++)
        if (text.compare(starts[i], 10, "Materials:") == 0)
            countLine = i;
    if (whole->materialCount == 0) {
        size_t end = text.find_first_of("\r\n", starts[countLine]);
        return {end, end};
    }
    // The last material's texture name line, then its alpha-map line.
    size_t textureLine = countLine + 9 * (whole->materialCount - 1) + 8;
    return {starts[textureLine], starts[textureLine + 1] + 1};
}

uint64_t linesIn(const std::string& text)
{
    uint64_t lines = std::count(text.begin(), text.end(), '\n');
    return lines + (!text.empty() && text.back() != '\n');
}

// "" when message is one "PATH:LINE: text" line with 1 <= LINE <= most.
std::string messageProblem(const std::string& message, const std::string& path, uint64_t most)
{
    if (message.compare(0, path.size() + 1, path + ":") != 0)
        return "does not start with the file name";
    size_t at = path.size() + 1;
    uint64_t line = 0;
    size_t digits = 0;
    for (; at < message.size() && std::isdigit(static_cast<unsigned char>(message[at])); at++, digits++)
        line = line * 10 + static_cast<uint64_t>(message[at] - '0');
    if (digits == 0 || message.compare(at, 2, ": ") != 0 || at + 2 == message.size())
        return "is not FILE:LINE: message";
    if (line < 1 || line > most)
        return "names line " + std::to_string(line) + " of a cut of " + std::to_string(most - 1) + " lines";
    if (message.find_first_of("\r\n") != std::string::npos)
        return "holds a line end";
    return "";
}

bool sameFloats(const float* a, const float* b, size_t count)
{
    return count == 0 || (a && b && std::equal(a, a + count, b));
}

// "" when a loaded cut has the whole file's meshes and materials, the last
// texture name perhaps cut short.
std::string modelProblem(const Model* cut, const Model* whole)
{
    if (cut->meshCount != whole->meshCount || cut->materialCount != whole->materialCount)
        return "has other counts than the whole file";
    for (uint32_t m = 0; m < cut->meshCount; m++) {
        const Mesh& x = cut->meshes[m];
        const Mesh& y = whole->meshes[m];
        if (x.vertexCount != y.vertexCount || x.triangleCount != y.triangleCount ||
            x.materialIndex != y.materialIndex || !sameFloats(x.positions, y.positions, 3 * x.vertexCount) ||
            !sameFloats(x.texCoords, y.texCoords, 2 * x.vertexCount) ||
            !sameFloats(x.vertexNormals, y.vertexNormals, 3 * x.vertexCount) ||
            !std::equal(x.indices, x.indices + 3 * x.triangleCount, y.indices))
            return "differs from the whole file in mesh " + std::to_string(m);
    }
    for (uint32_t m = 0; m < cut->materialCount; m++) {
        const Material& x = cut->materials[m];
        const Material& y = whole->materials[m];
        std::string name = x.textureName, wholeName = y.textureName;
        bool last = m + 1 == cut->materialCount;
        if (!std::equal(x.diffuse, x.diffuse + 3, y.diffuse) || !std::equal(x.emissive, x.emissive + 3, y.emissive) ||
            (last ? wholeName.compare(0, name.size(), name) != 0 : name != wholeName))
            return "differs from the whole file in material " + std::to_string(m);
    }
    return "";
}

// Standard output is shut while a sweep runs (every load prints), and
// opened again before anything is reported.
struct QuietStdout {
    int saved;
};

QuietStdout silenceStdout()
{
    std::fflush(stdout);
    QuietStdout quiet = {dup(1)};
    FILE* null = std::fopen("/dev/null", "w");
    if (null) {
        dup2(fileno(null), 1);
        std::fclose(null);
    }
    return quiet;
}

void restoreStdout(QuietStdout quiet)
{
    std::fflush(stdout);
    dup2(quiet.saved, 1);
    close(quiet.saved);
}

struct SweepCase {
    const char* name;
    bool bundled; // from assets/, else from the shared real-models folder
};


class TruncationTest : public testing::TestWithParam<SweepCase> {};

TEST_P(TruncationTest, EachCutLoadsOrFailsWithOneLine)
{
    const SweepCase& c = GetParam();
    std::string source = std::string(VIEWER_SOURCE_DIR) + "/assets/" + c.name;
    if (!c.bundled) {
        WITH_SHARED_DIR(folder, "real-models");
        source = folder + c.name;
    }
    std::string text = readFile(source);
    ASSERT_FALSE(text.empty()) << source;
    // The cuts go under the file's own name, which every message must show.
    std::string path = fixturePath(c.name);

    std::vector<std::string> problems;
    size_t loaded = 0, failed = 0;
    std::vector<size_t> lengths = cutLengths(text.size());
    QuietStdout quiet = silenceStdout();
    writeFile(path, text);
    char message[4096] = "";
    Model* whole = readModel(path.c_str(), message, sizeof message);
    if (whole) {
        Boundary boundary = boundaryOf(text, whole);
        for (size_t length : lengths) {
            std::string cut = text.substr(0, length);
            writeFile(path, cut);
            std::string at = "cut at " + std::to_string(length) + ": ";
            std::memset(message, 'x', sizeof message);
            Model* model = readModel(path.c_str(), message, sizeof message);
            std::string fromMemory = modelReadingsDiffer(path);
            if (!fromMemory.empty())
                problems.push_back(at + fromMemory);
            if (model) {
                ++loaded;
                std::string problem = modelProblem(model, whole);
                if (!problem.empty())
                    problems.push_back(at + "loads, but " + problem);
                if (length < boundary.mustFailBelow)
                    problems.push_back(at + "loads without a line the model needs");
                if (message[0] != '\0')
                    problems.push_back(at + "loads, with a message: " + message);
                freeModel(model);
                continue;
            }
            ++failed;
            std::string problem = messageProblem(message, path, linesIn(cut) + 1);
            if (!problem.empty())
                problems.push_back(at + "the message " + problem + ": " + message);
            if (length >= boundary.mustLoadFrom)
                problems.push_back(at + "holds every line the model needs, yet: " + message);
        }
        freeModel(whole);
    }
    restoreStdout(quiet);
    ASSERT_NE(whole, nullptr) << message;
    std::printf("%s: %zu cuts, %zu load, %zu fail\n", c.name, lengths.size(), loaded, failed);
    EXPECT_GT(failed, 0u);
    for (size_t i = 0; i < problems.size() && i < 20; i++)
        ADD_FAILURE() << problems[i];
    EXPECT_EQ(problems.size(), 0u);
}

const SweepCase CASES[] = {
    {"enterprise.txt", true}, {"arrow.txt", false}, {"bomb.txt", false},   {"flare.txt", false},
    {"laser.txt", false},     {"soldier.txt", false}, {"tap-note.txt", false},
};

std::string caseName(const testing::TestParamInfo<SweepCase>& info)
{
    std::string name = info.param.name;
    name = name.substr(0, name.find('.'));
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, TruncationTest, testing::ValuesIn(CASES), caseName);

} // namespace
