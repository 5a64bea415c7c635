// Every MilkShape file of the shared real-world collection (found by its
// content; each distinct content once), read as the games read it: each
// reads, gives the same from its bytes, and written then read again holds
// the same data, which the viewer's reading also takes with the same
// triangles, positions and normals. Files already in the canonical layout
// come back byte for byte, up to line ends and the spelling of numbers. The
// files the games' own loader refuses are named with the reason, and so are
// the odd files the games load.
#include "milkshape_test_support.h"
#include "shared_dir.h"

#include <msa/model.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace msa;

namespace {

struct RealFile {
    std::string path; // the first of the copies, under the collection's folder
    std::string bytes;
    std::vector<std::string> copies; // every path of this content, path first
};

// The MilkShape text files by content: not the list of sources, the .model
// files or the .ini animations; images hold no section line.
std::vector<RealFile> realFiles(const std::string& root)
{
    std::map<std::string, RealFile> byContent;
    std::vector<std::string> paths = regularFilesUnder(root);
    for (const std::string& path : paths) {
        if (endsWith(path, "/SOURCES.md") || endsWith(path, ".model") || endsWith(path, ".ini"))
            continue;
        std::string bytes = readFile(path);
        if (!holdsMilkshapeSection(bytes))
            continue;
        auto found = byContent.find(bytes);
        if (found != byContent.end()) {
            found->second.copies.push_back(path.substr(root.size()));
            continue;
        }
        byContent[bytes] = RealFile{path.substr(root.size()), bytes, {path.substr(root.size())}};
    }
    std::vector<RealFile> files;
    for (auto& item : byContent)
        files.push_back(item.second);
    std::sort(files.begin(), files.end(), [](const RealFile& a, const RealFile& b) { return a.path < b.path; });
    return files;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> splitBlanks(const std::string& line)
{
    std::vector<std::string> tokens;
    size_t start = 0;
    for (;;) {
        size_t end = line.find(' ', start);
        tokens.push_back(line.substr(start, end - start));
        if (end == std::string::npos)
            return tokens;
        start = end + 1;
    }
}

// Both tokens numbers of the same value: integers equal, or floats of the
// same bits.
bool sameNumber(const std::string& a, const std::string& b)
{
    char* endA = nullptr;
    char* endB = nullptr;
    long long intA = std::strtoll(a.c_str(), &endA, 10);
    long long intB = std::strtoll(b.c_str(), &endB, 10);
    if (!a.empty() && !b.empty() && *endA == '\0' && *endB == '\0')
        return intA == intB;
    float floatA = std::strtof(a.c_str(), &endA);
    float floatB = std::strtof(b.c_str(), &endB);
    return !a.empty() && !b.empty() && *endA == '\0' && *endB == '\0' &&
           std::memcmp(&floatA, &floatB, sizeof floatA) == 0;
}

// "" when written is original up to its line ends (CR LF or LF, a final one
// or none) and the spelling of numbers; else the first line that differs.
std::string bytesDiffer(const std::string& original, const std::string& written)
{
    std::string plain = replaceAll(original, "\r\n", "\n");
    std::vector<std::string> a = splitLines(plain);
    std::vector<std::string> b = splitLines(written);
    for (size_t i = 0; i < a.size() || i < b.size(); i++) {
        if (i >= a.size() || i >= b.size())
            return "line " + std::to_string(i + 1) + ": one file ends";
        if (a[i] == b[i])
            continue;
        std::vector<std::string> x = splitBlanks(a[i]);
        std::vector<std::string> y = splitBlanks(b[i]);
        bool same = x.size() == y.size();
        for (size_t k = 0; same && k < x.size(); k++)
            same = x[k] == y[k] || sameNumber(x[k], y[k]);
        if (!same)
            return "line " + std::to_string(i + 1) + ": \"" + a[i] + "\" written \"" + b[i] + "\"";
    }
    return "";
}

bool readByTheViewer(const std::string& path)
{
    char message[4096];
    Model* model = readModel(path.c_str(), message, sizeof message);
    releaseModel(model);
    return model != nullptr;
}

bool isMeshHeader(const std::string& line)
{
    size_t close = line.find('"', 1);
    if (line.empty() || line[0] != '"' || close == std::string::npos)
        return false;
    int flags = 0, material = 0;
    char end = 0;
    return std::sscanf(line.c_str() + close + 1, " %d %d%c", &flags, &material, &end) == 2;
}

// The layout the writer writes, looked at from the file alone: the five
// header lines, the mesh count on line 6 and as many mesh headers, the
// materials and the bones each one empty line after what comes before, no
// other empty line, names in both their quotes, one blank between numbers
// and none at a line's end, and the comment sections, if any, last and
// empty.
bool inCanonicalLayout(const std::string& bytes)
{
    std::vector<std::string> lines = splitLines(replaceAll(bytes, "\r\n", "\n"));
    if (lines.size() < 8 || lines[0] != "// MilkShape 3D ASCII" || !lines[1].empty() ||
        lines[2].compare(0, 8, "Frames: ") != 0 || lines[3].compare(0, 7, "Frame: ") != 0 ||
        !lines[4].empty() || lines[5].compare(0, 8, "Meshes: ") != 0)
        return false;
    size_t materials = 0, bones = 0, comments = lines.size(), blanks = 0, meshHeaders = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& line = lines[i];
        if (line.compare(0, 11, "Materials: ") == 0)
            materials = i;
        else if (line.compare(0, 7, "Bones: ") == 0)
            bones = i;
        else if (comments == lines.size() && line.compare(0, 15, "GroupComments: ") == 0)
            comments = i;
        meshHeaders += materials == 0 && isMeshHeader(line);
        blanks += line.empty();
        size_t quotes = std::count(line.begin(), line.end(), '"');
        if ((quotes != 0 && quotes != 2) || line.find("  ") != std::string::npos ||
            (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))))
            return false;
    }
    if (materials == 0 || bones == 0 || !lines[materials - 1].empty() || !lines[bones - 1].empty() ||
        blanks != 4 || meshHeaders != std::strtoul(lines[5].c_str() + 8, nullptr, 10))
        return false;
    const char* const commentLabels[4] = {"GroupComments: 0", "MaterialComments: 0", "BoneComments: 0",
                                          "ModelComment: 0"};
    if (comments == lines.size())
        return true;
    if (lines.size() - comments != 4)
        return false;
    for (size_t k = 0; k < 4; k++)
        if (lines[comments + k] != commentLabels[k])
            return false;
    return true;
}

// The files of the collection the StepMania family's loader stops at, and
// why: this reading passes over what stops it, with a warning that says so.
const std::map<std::string, std::string> REFUSED_BY_THE_GAMES = {
    {"scorched3d/scorched/data/globalmods/none/data/accessories/barrage/barrage.txt",
     "688: a blank line inside the Materials section, passed over; the games stop at it"},
    {"scorched3d/scorched/data/globalmods/none/data/accessories/beer_bottle/bottle.txt",
     "613: a blank line inside the Materials section, passed over; the games stop at it"},
};

// The odd files of the collection the games load, each with a warning of
// the kind that names it.
struct OddReal {
    const char* path;    // one of the copies
    const char* warning; // the start of a warning of the file, after "PATH:"
};

const OddReal ODD_FILES[] = {
    {"itgmania/NoteSkins/dance/ddr-note/_down tap note model.txt",
     "240: the colour map of material 0 lacks its closing quote"},
    {"GHNoteskins/RockStar-Focus/models/glasstube_inverted.txt",
     "122: a mesh beyond the 1 that the mesh count gives (line 6): read as the count says; lines 122 to 255 "
     "passed over as the games do"},
    {"scorched3d/scorched/data/globalmods/none/data/meshes/bird.txt", "1390: the name of bone 1 is not UTF-8"},
    {"itgmania/NoteSkins/dance/ddr-note/_mine model.txt",
     "317: the keys of bone 0 run to frame 120, past the 30 frames of line 3"},
};

// A warning that starts with start, or holds it when anywhere is set.
bool hasWarning(const MilkshapeFile* file, const std::string& start, bool anywhere = false)
{
    for (uint32_t w = 0; w < file->warningCount; w++) {
        const char* found = std::strstr(file->warnings[w].text, start.c_str());
        if (found && (anywhere || found == file->warnings[w].text))
            return true;
    }
    return false;
}

TEST(MilkshapeRealWorld, EveryFileReadsWritesAndReadsBack)
{
    WITH_SHARED_DIR(root, "real-world");
    std::vector<RealFile> files = realFiles(root);
    ASSERT_GT(files.size(), 0u);
    size_t copies = 0, pieces = 0, headed = 0, viewerReads = 0, viewerReadsWritten = 0, exact = 0, canonical = 0,
           warned = 0;
    size_t meshes = 0, materials = 0, bones = 0, keysPastFrames = 0;
    std::map<std::string, std::string> refusedByGames;
    std::set<std::string> oddFound;
    for (const RealFile& real : files) {
        std::string path = root + real.path;
        copies += real.copies.size();
        bool isPiece = real.bytes.compare(0, 2, "//") != 0;
        pieces += isPiece;
        headed += !isPiece;
        viewerReads += readByTheViewer(path);
        EXPECT_EQ(milkshapeReadingsDiffer(path), "");
        char message[4096] = "untouched";
        MilkshapeFile* file = readMilkshape(path.c_str(), message, sizeof message, nullptr);
        if (!file) {
            ADD_FAILURE() << real.path << ": " << message;
            continue;
        }
        meshes += file->meshCount;
        materials += file->materialCount;
        bones += file->boneCount;
        warned += file->warningCount > 0;
        keysPastFrames += hasWarning(file, "the games play to the last key", true);
        for (uint32_t w = 0; w < file->warningCount; w++)
            if (file->warnings[w].refusedByGames)
                refusedByGames[real.path] = file->warnings[w].text + root.size() + real.path.size() + 1;
        for (const OddReal& odd : ODD_FILES)
            if (std::count(real.copies.begin(), real.copies.end(), odd.path) &&
                hasWarning(file, path + ":" + odd.warning))
                oddFound.insert(odd.path);

        std::string written = milkshapeText(file);
        ReadFile again(written);
        if (again.get() && milkshapeDiffers(file, again.get()).empty())
            ++exact;
        viewerReadsWritten += viewerReadingDiffers(file, written).empty();
        expectRoundTrip(file, real.path);
        if (inCanonicalLayout(real.bytes)) {
            ++canonical;
            EXPECT_EQ(bytesDiffer(real.bytes, written), "") << real.path;
        }
        releaseMilkshape(file);
    }
    std::printf("real-world: %zu MilkShape files, %zu distinct: %zu with a header, %zu pieces; the viewer "
                "reads %zu as they are\n",
                copies, files.size(), headed, pieces, viewerReads);
    std::printf("games' reading: %zu meshes, %zu materials, %zu bones; %zu files with warnings, %zu with keys "
                "past Frames:\n",
                meshes, materials, bones, warned, keysPastFrames);
    std::printf("round trips exact: %zu of %zu; the viewer reads %zu written files with the same triangles; "
                "canonical files back byte for byte: %zu\n",
                exact, files.size(), viewerReadsWritten, canonical);
    for (const auto& refused : refusedByGames)
        std::printf("refused by the games: %s:%s\n", refused.first.c_str(), refused.second.c_str());
    EXPECT_EQ(exact, files.size());
    EXPECT_EQ(viewerReadsWritten, files.size());
    EXPECT_GT(canonical, 0u);
    EXPECT_EQ(refusedByGames, REFUSED_BY_THE_GAMES);
    for (const OddReal& odd : ODD_FILES)
        EXPECT_TRUE(oddFound.count(odd.path)) << odd.path << ": no warning \"" << odd.warning << "\"";
}

// The number in exponent form of the collection, read as the games read it.
TEST(MilkshapeRealWorld, ExponentNumberReadsAsItsValue)
{
    WITH_SHARED_DIR(root, "real-world");
    std::string path = root + "scorched3d/scorched/data/globalmods/none/data/tanks/cannon/cannon.txt";
    std::string bytes = readFile(path);
    size_t at = bytes.find(" 4e-05 ");
    ASSERT_NE(at, std::string::npos);
    uint64_t line = 1 + std::count(bytes.begin(), bytes.begin() + at, '\n');
    ReadFile file(bytes);
    ASSERT_NE(file.get(), nullptr) << file.reading.message;
    // The vertex line: flags x y z u v bone, and 4e-05 the v coordinate.
    bool found = false;
    for (uint32_t i = 0; i < file->meshCount && !found; i++)
        for (uint32_t v = 0; v < file->meshes[i].vertexCount && !found; v++)
            found = file->meshes[i].vertices[v].texCoord[1] == 4e-05f;
    EXPECT_TRUE(found) << "line " << line;
}

} // namespace
