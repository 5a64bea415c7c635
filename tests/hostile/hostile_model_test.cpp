// Hostile model files, one table: each file with what must become of it.
// A rejected file gives one line "enterprise.txt:LINE: what is wrong" from
// readModel, and the real viewer, started on it, prints that line alone and
// exits with status 1, with nothing on standard error (where the sanitizers
// report). A file that loads must hold only corners inside their mesh. The
// texture the files name, "t.tga", lies beside them, so that material lines
// reach a real texture.
#include "gl_context.h"
#include "hostile_support.h"
#include "model.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// A well-formed model; cases break it in one place. Line numbers at the right.
const std::vector<std::string> BASE = {
    "// MilkShape 3D ASCII",          // 1
    "",                               // 2
    "Frames: 30",                     // 3
    "Frame: 1",                       // 4
    "",                               // 5
    "Meshes: 1",                      // 6
    "\"hull\" 0 0",                   // 7
    "3",                              // 8
    "0 0.0 0.0 0.0 0.0 0.0 -1",       // 9
    "0 1.0 0.0 0.0 1.0 0.0 -1",       // 10
    "0 0.0 1.0 0.0 0.0 1.0 -1",       // 11
    "1",                              // 12
    "0.0 0.0 1.0",                    // 13
    "1",                              // 14
    "0 0 1 2 0 0 0 1",                // 15
    "",                               // 16
    "Materials: 1",                   // 17
    "\"paint\"",                      // 18
    "0.2 0.2 0.2 1.0",                // 19
    "0.8 0.8 0.8 1.0",                // 20
    "0.0 0.0 0.0 1.0",                // 21
    "0.1 0.1 0.1 1.0",                // 22
    "0.0",                            // 23
    "1.0",                            // 24
    "\"t.tga\"",                      // 25
    "\"\"",                           // 26
    "",                               // 27
    "Bones: 0",                       // 28
};

// A 2 × 2 raw RGB image that loads without a message.
const std::string SMALL_TGA = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\x18\0", 18) +
                              std::string(12, '\x40');

std::string join(const std::vector<std::string>& lines, size_t count = SIZE_MAX)
{
    std::string text;
    for (size_t i = 0; i < lines.size() && i < count; i++)
        text += lines[i] + "\n";
    return text;
}

std::string firstLines(size_t count)
{
    return join(BASE, count);
}

// BASE with line `line` (from 1) replaced.
std::string with(int line, const std::string& text)
{
    std::vector<std::string> lines = BASE;
    lines[line - 1] = text;
    return join(lines);
}

std::string junk(size_t length, char low, char high, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (char& c : bytes)
        c = static_cast<char>(low + random() % (high - low + 1));
    return bytes;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

const std::string ECHO_AND_TEXTURE = "Materials: 1\n\n";

struct Case {
    const char* name;
    std::string bytes;
    std::string fault;   // after "enterprise.txt:"; empty when the file loads
    std::string printed; // what a load prints before the release; nothing for a fault
};

std::vector<Case> cases()
{
    const std::string longName(300, 'a');
    return {
        // Counts far beyond the file, negative, and past 32 bits.
        {"MeshCountHuge", with(6, "Meshes: 2147483647"),
         "6: the mesh count (2147483647) is more than the rest of the file can hold", ""},
        {"MeshCountMostNegative", with(6, "Meshes: -2147483648"),
         "6: the mesh count is negative (-2147483648)", ""},
        {"MeshCountPast32Bits", with(6, "Meshes: 0x100000002"),
         "16: the header of mesh 1 needs 2 numbers after the name, has 0", ""},
        {"MeshCountHexWrapsNegative", with(6, "Meshes: 0xffffffff"),
         "6: the mesh count is negative (-1)", ""},
        {"VertexCountHuge", with(8, "0x7fffffff"),
         "8: the vertex count of mesh 0 (2147483647) is more than the rest of the file can hold", ""},
        {"VertexCountNegative", with(8, "-2147483648"),
         "8: the vertex count of mesh 0 is negative (-2147483648)", ""},
        {"NormalCountHuge", with(12, "2147483647"),
         "12: the normal count of mesh 0 (2147483647) is more than the rest of the file can hold", ""},
        {"TriangleCountHuge", with(14, "017777777777"),
         "14: the triangle count of mesh 0 (2147483647) is more than the rest of the file can hold", ""},
        {"TriangleCountNegative", with(14, "-1"), "14: the triangle count of mesh 0 is negative (-1)", ""},
        {"MaterialCountHuge", with(17, "Materials: 2147483647"),
         "17: the material count (2147483647) is more than the rest of the file can hold", ""},
        {"MaterialCountNegative", with(17, "Materials: -7"), "17: the material count is negative (-7)", ""},

        // Counts a little larger than what follows: the next section is
        // taken for the missing item.
        {"OneVertexMore", with(8, "4"), "12: vertex 3 of mesh 0 needs 6 numbers, has 1", ""},
        // The triangle line is skipped as a normal and "0 0 1 2 ..." read
        // as a count of 0 triangles: a well-formed file again.
        {"OneNormalMore", with(12, "2"), "", ECHO_AND_TEXTURE},
        {"OneTriangleMore", with(14, "2"), "16: triangle 1 of mesh 0 needs 4 numbers, has 0", ""},
        {"OneMeshMore", with(6, "Meshes: 2"),
         "16: the header of mesh 1 needs 2 numbers after the name, has 0", ""},
        {"OneMaterialMore", with(17, "Materials: 2"),
         "29: the file ends before the diffuse colour of material 1", ""},

        // The file cut after each section.
        {"CutBeforeEverything", "", "1: the file ends before the mesh count", ""},
        {"CutInFileHeader", firstLines(3), "4: the file ends before the mesh count", ""},
        {"CutAfterMeshCount", firstLines(6),
         "6: the mesh count (1) is more than the rest of the file can hold", ""},
        {"CutAfterMeshHeader", firstLines(7), "8: the file ends before the vertex count of mesh 0", ""},
        {"CutAfterVertexCount", firstLines(8),
         "8: the vertex count of mesh 0 (3) is more than the rest of the file can hold", ""},
        {"CutInVertices", firstLines(10), "11: the file ends before vertex 2 of mesh 0", ""},
        {"CutInsideAVertexLine", firstLines(9) + "0 1.0 0.0 0.", "10: vertex 1 of mesh 0 needs 6 numbers, has 4",
         ""},
        {"CutAfterVertices", firstLines(11), "12: the file ends before the normal count of mesh 0", ""},
        {"CutAfterNormalCount", firstLines(12), "13: the file ends before normal 0 of mesh 0", ""},
        {"CutAfterNormals", firstLines(13), "14: the file ends before the triangle count of mesh 0", ""},
        {"CutAfterTriangleCount", firstLines(14),
         "14: the triangle count of mesh 0 (1) is more than the rest of the file can hold", ""},
        {"CutAfterTriangles", firstLines(15), "16: the file ends before the material count", ""},
        {"CutAfterEmptyLine", firstLines(16), "17: the file ends before the material count", ""},
        {"CutAfterMaterialCount", firstLines(17),
         "17: the material count (1) is more than the rest of the file can hold", ""},
        {"CutAfterDiffuse", firstLines(20), "21: the file ends before the specular colour of material 0",
         ""},
        {"CutBeforeTextureName", firstLines(24), "25: the file ends before the texture name of material 0",
         ""},
        {"CutAfterTextureName", firstLines(25), "", ECHO_AND_TEXTURE},
        {"CutAfterLastMaterial", firstLines(26), "", ECHO_AND_TEXTURE},

        // Long lines and long names.
        {"LongHeaderLine", with(1, std::string(1 << 20, '/')), "", ECHO_AND_TEXTURE},
        {"LongQuotedMeshName", with(7, "\"" + std::string(100000, 'n') + " wing\" 0 0"), "",
         ECHO_AND_TEXTURE},
        {"LongMeshWord", with(7, std::string(100000, 'n') + " 0 0"), "", ECHO_AND_TEXTURE},
        {"LongVertexLine", with(9, "0" + std::string(600000, ' ') + "0.0 0.0 0.0 0.0 0.0 -1"), "",
         ECHO_AND_TEXTURE},
        {"LongNumber", with(9, "0 1" + std::string(100000, '0') + " 0.0 0.0 0.0 0.0 -1"), "",
         ECHO_AND_TEXTURE},
        {"LongTextureName", with(25, "\"" + longName + "\""), "",
         ECHO_AND_TEXTURE + "File not found - " + longName + "\n"},
        {"TextureNameWithoutClosingQuote", with(25, "\"t.tga"), "", ECHO_AND_TEXTURE},
        {"LongMaterialLabel", with(17, std::string(5000, 'M') + " 1"), "",
         std::string(5000, 'M') + " 1\n\n"},
        {"LongLineInsideFault", with(10, "0 1.0 0.0" + std::string(400000, ' ') + "x"),
         "10: vertex 1 of mesh 0 needs 6 numbers, has 3", ""},

        // Indices outside their tables.
        {"CornerAtVertexCount", with(15, "0 3 1 2 0 0 0 1"),
         "15: triangle corner 3 is outside the mesh's 3 vertices", ""},
        {"CornerMostNegative", with(15, "0 0 -2147483648 2 0 0 0 1"),
         "15: triangle corner -2147483648 is outside the mesh's 3 vertices", ""},
        {"CornerHuge", with(15, "0 0 1 0x7fffffff 0 0 0 1"),
         "15: triangle corner 2147483647 is outside the mesh's 3 vertices", ""},
        {"CornerInMeshWithoutVertices",
         join({BASE[0], BASE[1], BASE[2], BASE[3], BASE[4], "Meshes: 1", "\"empty\" 0 0", "0", "0",
               "1", "0 0 0 0 0 0 0 1"}),
         "11: triangle corner 0 is outside the mesh's 0 vertices", ""},
        {"MaterialIndexPastTheTable", with(7, "\"hull\" 0 7"), "", ECHO_AND_TEXTURE},
        {"MaterialIndexMostNegative", with(7, "\"hull\" 0 -2147483648"), "", ECHO_AND_TEXTURE},

        // NUL bytes.
        {"NulInDroppedLine", with(3, std::string("Fra\0mes: 30", 11)), "", ECHO_AND_TEXTURE},
        {"NulInMeshCountLine", with(6, std::string("Meshes:\0 1", 10)), "6: the mesh count is missing", ""},
        {"NulInVertexLine", with(10, std::string("0 1.0\0 0.0 0.0 1.0 0.0 -1", 25)),
         "10: vertex 1 of mesh 0 needs 6 numbers, has 2", ""},
        {"NulInTextureName", with(25, std::string("\"t.tga\0junk\"", 12)), "", ECHO_AND_TEXTURE},
        {"OnlyNulBytes", std::string(4096, '\0'), "2: the file ends before the mesh count", ""},

        // Binary junk.
        {"JunkWithoutLineEnds", junk(4096, '\x80', '\xff', 1), "2: the file ends before the mesh count", ""},
        {"SixLinesOfJunk",
         junk(40, '!', '~', 2) + "\n" + junk(40, '!', '~', 3) + "\n\n\n\n" + junk(40, '!', '~', 4) + "\n",
         "6: the mesh count is missing", ""},
        {"JunkAfterMeshCount", firstLines(6) + junk(1000, '\x80', '\xff', 5),
         "7: the header of mesh 0 needs 2 numbers after the name, has 0", ""},
        {"ImageBytesAsModel", SMALL_TGA, "2: the file ends before the mesh count", ""},
        {"CarriageReturnLineEnds", replaceAll(join(BASE), "\n", "\r"),
         "2: the file ends before the mesh count", ""},
        {"NumbersOutOfFloatRange", with(10, "0 1e39 -1e39 nan inf 0x1p-200 -1"), "", ECHO_AND_TEXTURE},
    };
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// What readModel makes of the file, in its folder.
struct Reading {
    Model* model;
    std::string message;
    std::string printed;
};

Reading readIn(const std::string& dir)
{
    Reading reading = {nullptr, "", ""};
    char message[8192] = "untouched";
    inDir(dir, [&] {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        reading.model = readModel("enterprise.txt", message, sizeof message);
        std::fflush(stdout);
        reading.printed = testing::internal::GetCapturedStdout();
    });
    reading.message = message;
    return reading;
}

// What loadModel prints for a file that loads, in its folder.
Reading loadIn(const std::string& dir)
{
    Reading loading = {nullptr, "", ""};
    inDir(dir, [&] {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        loading.model = loadModel("enterprise.txt");
        std::fflush(stdout);
        loading.printed = testing::internal::GetCapturedStdout();
    });
    return loading;
}

void freeQuietly(Model* model)
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    freeModel(model);
    testing::internal::GetCapturedStdout();
}

void expectCornersInside(const Model* model)
{
    for (uint32_t m = 0; m < model->meshCount; m++) {
        const Mesh& mesh = model->meshes[m];
        for (uint64_t k = 0; k < 3ull * mesh.triangleCount; k++)
            ASSERT_TRUE(mesh.indices[k] >= 0 && uint32_t(mesh.indices[k]) < mesh.vertexCount)
                << "mesh " << m << " corner " << k << " is " << mesh.indices[k];
    }
}

class HostileModel : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        ensureGlContext();
        dir = caseDir("model", GetParam().name);
        writeBytes(dir + "/enterprise.txt", GetParam().bytes);
        writeBytes(dir + "/t.tga", SMALL_TGA);
    }
    std::string dir;
};

TEST_P(HostileModel, ReaderGivesItsOutcome)
{
    const Case& c = GetParam();
    Reading reading = readIn(dir);
    EXPECT_EQ(reading.printed, "") << "reading prints nothing";
    if (c.fault.empty()) {
        ASSERT_NE(reading.model, nullptr) << reading.message;
        EXPECT_EQ(reading.message, "");
        expectCornersInside(reading.model);
        freeQuietly(reading.model);
        Reading loading = loadIn(dir);
        EXPECT_EQ(loading.printed, c.printed);
        drawModel(loading.model);
        glFinish();
        EXPECT_EQ(takeGlError(), unsigned{GL_NO_ERROR});
        freeQuietly(loading.model);
    } else {
        EXPECT_EQ(reading.model, nullptr);
        EXPECT_EQ(reading.message, "enterprise.txt:" + c.fault);
    }
}

// The real program on the same file: a rejected one ends it with status 1
// after its line; one that loads is drawn until Escape, which releases it.
TEST_P(HostileModel, ViewerGivesItsOutcome)
{
    const Case& c = GetParam();
    if (c.fault.empty()) {
        ProgramRun run = runViewerUntilEscape(dir, VIEWER_RUN_SECONDS);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, c.printed + "freed mesh 0\n");
        EXPECT_EQ(run.errors, "");
    } else {
        ProgramRun run = runViewerIn(dir, VIEWER_RUN_SECONDS);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, c.printed + "enterprise.txt:" + c.fault + "\n");
        EXPECT_EQ(run.errors, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileModel, testing::ValuesIn(cases()), caseName);

// What loaded files hold where the table cannot say it in a message.
TEST(HostileModelContents, LoadedValuesAreTheOnesTheFileMeans)
{
    ensureGlContext();
    struct Check {
        const char* name;
        std::string bytes;
        int32_t materialIndex;
        size_t textureNameLength;
    };
    const Check checks[] = {
        {"MaterialIndexPastTheTable", with(7, "\"hull\" 0 7"), 7, 5},
        {"MaterialIndexMostNegative", with(7, "\"hull\" 0 -2147483648"), INT32_MIN, 5},
        {"LongTextureName", with(25, "\"" + std::string(300, 'a') + "\""), 0, 300},
        {"NulInTextureName", with(25, std::string("\"t.tga\0junk\"", 12)), 0, 5},
    };
    for (const Check& check : checks) {
        std::string dir = caseDir("model-contents", check.name);
        writeBytes(dir + "/enterprise.txt", check.bytes);
        writeBytes(dir + "/t.tga", SMALL_TGA);
        Reading reading = readIn(dir);
        ASSERT_NE(reading.model, nullptr) << check.name << ": " << reading.message;
        EXPECT_EQ(reading.model->meshes[0].materialIndex, check.materialIndex) << check.name;
        EXPECT_EQ(std::string(reading.model->materials[0].textureName).size(), check.textureNameLength)
            << check.name;
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        freeModel(reading.model);
        testing::internal::GetCapturedStdout();
    }
}

// Files that are no regular file at all.
TEST(HostileModelFiles, DirectoryNullDeviceAndMissingFile)
{
    ensureGlContext();
    struct FileCase {
        const char* name;
        void (*make)(const std::string& path);
        std::string line;
    };
    const FileCase files[] = {
        {"Directory", [](const std::string& path) { ::mkdir(path.c_str(), 0755); },
         "enterprise.txt:1: the file cannot be read: Is a directory"},
        {"NullDevice", [](const std::string& path) { (void)::symlink("/dev/null", path.c_str()); },
         "enterprise.txt:1: the file ends before the mesh count"},
        {"Missing", [](const std::string&) {}, "File Not Found : enterprise.txt"},
    };
    for (const FileCase& file : files) {
        std::string dir = caseDir("model-files", file.name);
        file.make(dir + "/enterprise.txt");
        Reading reading = readIn(dir);
        EXPECT_EQ(reading.model, nullptr) << file.name;
        EXPECT_EQ(reading.message, file.line) << file.name;
        ProgramRun run = runViewerIn(dir, VIEWER_RUN_SECONDS);
        EXPECT_EQ(run.status, 1) << file.name;
        EXPECT_EQ(run.output, file.line + "\n") << file.name;
        EXPECT_EQ(run.errors, "") << file.name;
    }
}

// The base file cut at every byte: each prefix loads or fails with one
// "enterprise.txt:LINE: " line whose line number lies inside the file or
// just after it; none crashes or leaks (the sanitizer build watches).
TEST(HostileModelTruncation, EveryPrefixLoadsOrFailsWithALine)
{
    ensureGlContext();
    const std::string whole = join(BASE);
    const std::string dir = caseDir("model-truncated", "prefix");
    writeBytes(dir + "/t.tga", SMALL_TGA);
    int loaded = 0;
    for (size_t length = 0; length <= whole.size(); length++) {
        const std::string prefix = whole.substr(0, length);
        writeBytes(dir + "/enterprise.txt", prefix);
        Reading reading = readIn(dir);
        size_t lines = 0; // a last line without its line end counts
        for (char ch : prefix)
            lines += ch == '\n';
        if (!prefix.empty() && prefix.back() != '\n')
            ++lines;
        if (reading.model) {
            ++loaded;
            expectCornersInside(reading.model);
            std::fflush(stdout);
            testing::internal::CaptureStdout();
            freeModel(reading.model);
            testing::internal::GetCapturedStdout();
            // Loading needs line 25, the texture name, at least begun.
            EXPECT_GE(lines, 25u) << "cut at byte " << length;
            continue;
        }
        unsigned long line = 0;
        char rest = 0;
        ASSERT_EQ(std::sscanf(reading.message.c_str(), "enterprise.txt:%lu: %c", &line, &rest), 2)
            << "cut at byte " << length << ": " << reading.message;
        EXPECT_GE(line, 1u);
        EXPECT_LE(line, lines + 1) << "cut at byte " << length << ": " << reading.message;
    }
    EXPECT_GT(loaded, 0);
}

} // namespace
