// Corrupt and missing model files: readModel hands back the one-line message
// (with the right line number), prints nothing and leaves nothing allocated;
// loadModel, run in a child process, prints that line alone on standard
// output and exits with 1. The few damaged files that still hold a whole
// model are read, and released, like any other. No test here needs OpenGL: a
// refused file never reaches its textures.
#include "model.h"
#include "model_test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace {

// A well-formed model; the cases below break it at one place. Line numbers
// are in the comments.
const std::vector<std::string> BASE = {
    "// MilkShape 3D ASCII", // 1
    "",                      // 2
    "Frames: 30",            // 3
    "Frame: 1",              // 4
    "",                      // 5
    "Meshes: 1",             // 6
    "\"box\" 0 0",           // 7
    "3",                     // 8
    "0 0.0 0.0 0.0 0.0 0.0 -1", // 9
    "0 1.0 0.0 0.0 1.0 0.0 -1", // 10
    "0 0.0 1.0 0.0 0.0 1.0 -1", // 11
    "1",                     // 12
    "0.0 0.0 1.0",           // 13
    "1",                     // 14
    "0 0 1 2 0 0 0 1",       // 15
    "",                      // 16
    "Materials: 1",          // 17
    "\"mat\"",               // 18
    "0.2 0.2 0.2 1.0",       // 19
    "0.8 0.8 0.8 1.0",       // 20
    "0.0 0.0 0.0 1.0",       // 21
    "0.0 0.0 0.0 1.0",       // 22
    "0.0",                   // 23
    "1.0",                   // 24
    "\"missing.tga\"",       // 25
    "\"\"",                  // 26
    "",                      // 27
    "Bones: 0",              // 28
};

// Ends each line it copies with a newline, so the result never stops in the middle of a line. A
// count larger than the list is cut to the list's size.
std::string joinLines(const std::vector<std::string>& lines, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count && i < lines.size(); i++)
        text += lines[i] + "\n";
    return text;
}

// BASE with line `line` (1-based) replaced.
std::vector<std::string> withLine(int line, const std::string& with)
{
    // A copy, because BASE is shared by the cases. The index is not checked: line must be from 1
    // to 28.
    std::vector<std::string> lines = BASE;
    lines[line - 1] = with;
    return lines;
}

// The number of lines stays the same as long as the replacement holds no newline, so the numbers
// noted beside BASE are the ones to expect in messages.
std::string replaced(int line, const std::string& with)
{
    return joinLines(withLine(line, with), BASE.size());
}

// The first `count` lines of BASE.
std::string firstLines(size_t count)
{
    return joinLines(BASE, count);
}

// One damaged file and what reading it must give. The name also becomes the test's suffix and the
// stem of the file names, so it has to be unique and made of letters, digits or underscores, as
// GoogleTest demands of parameter names.
struct Case {
    const char* name;
    std::string text;     // the file's bytes
    std::string message;  // after "FILE:"; empty for a file that loads
};

// Adds no newline of its own; joinLines or the caller supplies it.
std::string longLine(size_t length)
{
    return std::string(length, '#');
}

// Lines longer than a read block before the fault: dropped, kept, skipped.
std::string longLinesBeforeTheFault()
{
    std::vector<std::string> lines = BASE;
    lines[2] = longLine(3000000);
    // The first vertex keeps its numbers and gains only trailing blanks, so it must still be read
    // as a valid vertex.
    lines[8] += std::string(600000, ' ');
    // The only normal of the mesh becomes a line without a single number. The expected fault is
    // further down, so the reader has to pass over this line without asking for numbers.
    lines[12] = longLine(1000000);
    // The fault itself: corner 7 in a mesh of 3 vertices, whose valid corners are 0 to 2.
    lines[14] = "0 0 1 7 0 0 0 1";
    return joinLines(lines, lines.size());
}

std::vector<Case> corruptCases()
{
    // The expected values also fix how numbers are read. 4294967295 is 2^32 - 1 and comes out as
    // -1 in 32 bits; 010 is octal 8 and 0x10 is 16, both outside 3 vertices. An unquoted name
    // stops at its first blank, so "my box 0 0" has "box" where a number should be and counts 0
    // numbers. Counting stops at the first word that is no number: "0 1.0 abc" gives 2, whatever
    // follows.
    std::vector<Case> cases = {
        {"EmptyFile", "", "1: the file ends before the mesh count"},
        {"EndsInHeader", firstLines(3), "4: the file ends before the mesh count"},
        {"EndsBeforeMeshCount", firstLines(5), "6: the file ends before the mesh count"},
        {"MeshCountMissing", replaced(6, "Meshes:"), "6: the mesh count is missing"},
        {"MeshCountLineEmpty", replaced(6, ""), "6: the mesh count is missing"},
        {"MeshCountNotANumber", replaced(6, "Meshes: one"), "6: the mesh count is missing"},
        {"MeshCountNegative", replaced(6, "Meshes: -1"), "6: the mesh count is negative (-1)"},
        {"MeshCountTooLarge", replaced(6, "Meshes: 1000"),
         "6: the mesh count (1000) is more than the rest of the file can hold"},
        {"MeshCountHexTooLarge", replaced(6, "Meshes: 0x7fffffff"),
         "6: the mesh count (2147483647) is more than the rest of the file can hold"},
        {"MeshCountWrapsNegative", replaced(6, "Meshes: 4294967295"),
         "6: the mesh count is negative (-1)"},
        {"MeshCountBeyondTheFile", firstLines(6),
         "6: the mesh count (1) is more than the rest of the file can hold"},
        {"EndsBeforeMeshHeader", joinLines(withLine(6, "Meshes: 2"), 15),
         "16: the file ends before the header of mesh 1"},
        {"MeshHeaderWithoutNumbers", replaced(7, "\"box\""),
         "7: the header of mesh 0 needs 2 numbers after the name, has 0"},
        {"MeshHeaderWithoutMaterialIndex", replaced(7, "\"box\" 0"),
         "7: the header of mesh 0 needs 2 numbers after the name, has 1"},
        {"MeshHeaderUnquotedNameWithBlank", replaced(7, "my box 0 0"),
         "7: the header of mesh 0 needs 2 numbers after the name, has 0"},
        {"MeshHeaderEmpty", replaced(7, ""),
         "7: the header of mesh 0 needs 2 numbers after the name, has 0"},
        {"MeshNameWithoutClosingQuote", replaced(7, "\"box 0 0"), ""}, // the word "box, then 0 0
        {"VertexCountMissing", replaced(8, "many"), "8: the vertex count of mesh 0 is missing"},
        {"VertexCountNegative", replaced(8, "-3"), "8: the vertex count of mesh 0 is negative (-3)"},
        {"VertexCountTooLarge", replaced(8, "100000"),
         "8: the vertex count of mesh 0 (100000) is more than the rest of the file can hold"},
        {"EndsInVertices", firstLines(9), "10: the file ends before vertex 1 of mesh 0"},
        {"VertexLineShort", replaced(10, "0 1.0 0.0 0.0 1.0"),
         "10: vertex 1 of mesh 0 needs 6 numbers, has 5"},
        {"VertexLineBadNumber", replaced(10, "0 1.0 abc 0.0 1.0 0.0 -1"),
         "10: vertex 1 of mesh 0 needs 6 numbers, has 2"},
        {"VertexLineEmpty", replaced(11, ""), "11: vertex 2 of mesh 0 needs 6 numbers, has 0"},
        {"NormalCountMissing", replaced(12, ""), "12: the normal count of mesh 0 is missing"},
        {"NormalCountNegative", replaced(12, "-0x2"),
         "12: the normal count of mesh 0 is negative (-2)"},
        {"NormalCountTooLarge", replaced(12, "1000"),
         "12: the normal count of mesh 0 (1000) is more than the rest of the file can hold"},
        {"EndsInNormals", firstLines(11) + "3\n0 0 1\n0 0 1\n",
         "15: the file ends before normal 2 of mesh 0"},
        {"TriangleCountMissing", replaced(14, "x"), "14: the triangle count of mesh 0 is missing"},
        {"TriangleCountNegative", replaced(14, "-1"),
         "14: the triangle count of mesh 0 is negative (-1)"},
        {"TriangleCountTooLarge", replaced(14, "100"),
         "14: the triangle count of mesh 0 (100) is more than the rest of the file can hold"},
        {"TriangleCountBeyondTheFile", firstLines(14),
         "14: the triangle count of mesh 0 (1) is more than the rest of the file can hold"},
        {"EndsInTriangles", firstLines(13) + "2\n0 0 1 2 0 0 0 1\n",
         "16: the file ends before triangle 1 of mesh 0"},
        {"TriangleLineShort", replaced(15, "0 0 1"), "15: triangle 0 of mesh 0 needs 4 numbers, has 3"},
        {"TriangleCornerPastTheVertices", replaced(15, "0 0 1 3 0 0 0 1"),
         "15: triangle corner 3 is outside the mesh's 3 vertices"},
        {"TriangleCornerNegative", replaced(15, "0 -1 1 2 0 0 0 1"),
         "15: triangle corner -1 is outside the mesh's 3 vertices"},
        {"TriangleCornerOctal", replaced(15, "0 0 1 010 0 0 0 1"),
         "15: triangle corner 8 is outside the mesh's 3 vertices"},
        {"TriangleCornerHex", replaced(15, "0 0x10 1 2 0 0 0 1"),
         "15: triangle corner 16 is outside the mesh's 3 vertices"},
        {"EndsBeforeMaterialCount", firstLines(15), "16: the file ends before the material count"},
        {"EndsAfterEmptyLine", firstLines(16), "17: the file ends before the material count"},
        {"MaterialCountMissing", replaced(17, "Materials:"), "17: the material count is missing"},
        {"MaterialCountNegative", replaced(17, "Materials: -5"),
         "17: the material count is negative (-5)"},
        {"MaterialCountTooLarge", replaced(17, "Materials: 50"),
         "17: the material count (50) is more than the rest of the file can hold"},
        {"MaterialCountBeyondTheFile", firstLines(17),
         "17: the material count (1) is more than the rest of the file can hold"},
        {"EndsAfterMaterialName", firstLines(17) + longLine(20) + "\n",
         "19: the file ends before the ambient colour of material 0"},
        {"EndsInMaterial", firstLines(22), "23: the file ends before the shininess of material 0"},
        {"DiffuseColourShort", replaced(20, "0.8 0.8"),
         "20: the diffuse colour of material 0 needs 3 numbers, has 2"},
        {"EmissiveColourMissing", replaced(22, ""),
         "22: the emissive colour of material 0 needs 3 numbers, has 0"},
        {"EndsBeforeTextureName", firstLines(24),
         "25: the file ends before the texture name of material 0"},
        // The alpha-map line is never read: a file may end without it.
        {"EndsBeforeAlphaMap", firstLines(25), ""},
        {"EndsInTextureLine", firstLines(24) + "\"missing.tga\"", ""},
        {"EndsBeforeAlphaMapOfFirstOfTwo", joinLines(withLine(17, "Materials: 2"), 25),
         "26: the file ends before the name of material 1"},
        {"EndsBeforeSecondMaterial", replaced(17, "Materials: 2"),
         "29: the file ends before the diffuse colour of material 1"},
        {"CrLfLineNumbers", withCrLf(replaced(15, "0 0 1 5 0 0 0 1")),
         "15: triangle corner 5 is outside the mesh's 3 vertices"},
        {"LongLinesBeforeTheFault", longLinesBeforeTheFault(),
         "15: triangle corner 7 is outside the mesh's 3 vertices"},
    };
    return cases;
}

// GoogleTest appends this to the test's name in place of a running index, so a failure or a filter
// names the case directly.
std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// Keeps no state of its own; it only ties the test below to its Case parameter.
class CorruptFileTest : public testing::TestWithParam<Case> {};

// A damaged file that still holds the whole model: BASE's mesh and material.
void expectBaseModel(const std::string& path)
{
    // Filled beforehand so that the check for an empty message proves readModel cleared the buffer
    // on success, and did not merely leave it alone.
    char message[4096] = "untouched";
    Model* model = nullptr;
    std::string printed = stdoutOf([&] { model = readModel(path.c_str(), message, sizeof message); });
    // A failed ASSERT leaves only this helper, not the test that called it. It has to come before
    // the first use of model.
    ASSERT_NE(model, nullptr) << message;
    EXPECT_EQ(std::string(message), "");
    EXPECT_EQ(printed, "") << "readModel prints nothing";
    ASSERT_EQ(model->meshCount, 1u);
    EXPECT_EQ(model->meshes[0].vertexCount, 3u);
    EXPECT_EQ(model->meshes[0].triangleCount, 1u);
    EXPECT_EQ(model->meshes[0].materialIndex, 0);
    ASSERT_EQ(model->materialCount, 1u);
    // Compared exactly: the text 0.8 must be read as the float nearest to it, the same value the
    // literal has.
    EXPECT_EQ(model->materials[0].diffuse[0], 0.8f);
    EXPECT_STREQ(model->materials[0].textureName, "missing.tga");
    // Releasing prints a line for the mesh. Capturing it checks the text and keeps it out of the
    // test's own output.
    EXPECT_EQ(stdoutOf([&] { freeModel(model); }), "freed mesh 0\n");
}

// The child's standard output goes to a file, read back by the parent.
void loadModelWithOutputTo(const std::string& modelPath, const std::string& outputPath)
{
    // Runs in the child only. Each way out has its own status, so a failed redirection (3) or a
    // return from loadModel (0) cannot pass for the status 1 the tests expect.
    if (!std::freopen(outputPath.c_str(), "w", stdout))
        std::_Exit(3);
    // Expected not to return. Leaving through exit flushes stdout, which is how the line reaches
    // the file; _Exit is not required to flush it.
    loadModel(modelPath.c_str());
    std::_Exit(0); // loadModel returned: not what a corrupt file should do
}

// A case with an empty message must load and ends there. The others are read twice: by readModel
// in this process, for the message and the silence, then by loadModel in a child, for the output
// and the exit status.
TEST_P(CorruptFileTest, LoadsOrReportsTheFaultAndExitsWithOne)
{
    // In this style the child starts the test program afresh and runs this test again up to its
    // EXPECT_EXIT. The statements before it therefore run in both processes and must bear
    // repeating.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case& c = GetParam();
    std::string path = fixturePath(std::string(c.name) + ".txt");
    writeFile(path, c.text);
    if (c.message.empty()) {
        expectBaseModel(path);
        return;
    }
    // readModel puts the path and a colon before the line number, exactly as the path was passed
    // in.
    std::string expected = path + ":" + c.message;

    {
        char message[4096] = "untouched";
        Model* model = nullptr;
        std::string printed = stdoutOf([&] { model = readModel(path.c_str(), message, sizeof message); });
        EXPECT_EQ(model, nullptr);
        // Compares the whole message, so a wrong line number or a trailing newline fails as well.
        EXPECT_EQ(std::string(message), expected);
        EXPECT_EQ(printed, "") << "readModel prints nothing";
    }

    std::string outputPath = fixturePath(std::string(c.name) + ".out");
    // Output left by an earlier run could otherwise satisfy the comparison below when the child
    // writes nothing.
    std::remove(outputPath.c_str());
    // The last argument is matched against the child's standard error only, and the empty pattern
    // accepts whatever is there. Standard output is checked through the file instead.
    EXPECT_EXIT(loadModelWithOutputTo(path, outputPath), testing::ExitedWithCode(1), "");
    // Equality with one line and its newline shows that nothing was printed before or after it.
    EXPECT_EQ(readFile(outputPath), expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptFileTest, testing::ValuesIn(corruptCases()), caseName);

// A file that cannot be opened has no line to blame, so this message carries the path at its end
// instead of the FILE:LINE: prefix.
TEST(MissingFileTest, FileNotFoundAndExitStatusOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = fixturePath("there is no such model.txt");
    // Makes sure the name really is free, whatever an earlier run left.
    std::remove(path.c_str());
    char message[4096] = "untouched";
    EXPECT_EQ(readModel(path.c_str(), message, sizeof message), nullptr);
    EXPECT_EQ(std::string(message), "File Not Found : " + path);

    std::string outputPath = fixturePath("missing.out");
    std::remove(outputPath.c_str());
    EXPECT_EXIT(loadModelWithOutputTo(path, outputPath), testing::ExitedWithCode(1), "");
    EXPECT_EQ(readFile(outputPath), "File Not Found : " + path + "\n");
}

TEST(MissingFileTest, DirectoryCannotBeRead)
{
    // A directory left by an earlier run serves just as well, so the result of mkdir is not looked
    // at. The end of the expected message is the system's own text for EISDIR.
    std::string dir = fixturePath("a-directory");
    ::mkdir(dir.c_str(), 0755);
    char message[4096] = "untouched";
    EXPECT_EQ(readModel(dir.c_str(), message, sizeof message), nullptr);
    EXPECT_EQ(std::string(message), dir + ":1: the file cannot be read: Is a directory");
}

// A model with what the modeller's files hold and BASE lacks: CR LF line
// ends, a mesh name with blanks, a mesh with no material, several materials,
// Windows texture names, an alpha map, bones after the materials.
std::string modellerStyleModel()
{
    // Written with plain newlines and converted as a whole, so no line can miss its CR. The first
    // mesh has 4 vertices and 2 triangles and uses material 1; the second has 3 vertices, 1
    // triangle and material -1. The doubled backslashes are C++ escapes: the file holds one of
    // each.
    return withCrLf("// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 2\n"
                    "\"Left Wing\" 0 1\n4\n"
                    "0 -1.5 0.0 0.25 0.0 0.0 -1\n0 1.5 0.0 0.25 1.0 0.0 -1\n"
                    "0 1.5 2.0 -0.25 1.0 1.0 0\n0 -1.5 2.0 -0.25 0.0 1.0 0\n"
                    "2\n0.0 0.0 1.0\n0.0 0.6 0.8\n"
                    "2\n0 0 1 2 0 0 1 1\n0 0 2 3 0 1 1 1\n"
                    "\"flare\" 1 -1\n3\n"
                    "1 0.0 0.0 0.0 0.0 0.0 -1\n1 0.0 1.0 0.0 0.0 1.0 -1\n1 1.0 0.0 0.0 1.0 0.0 -1\n"
                    "1\n0.0 0.0 -1.0\n1\n1 0 1 2 0 0 0 2\n\n"
                    "Materials: 2\n"
                    "\"hull\"\n0.2 0.2 0.2 1.0\n0.8 0.8 0.8 1.0\n0.0 0.0 0.0 1.0\n1.0 1.0 1.0 1.0\n"
                    "12.5\n0.75\n\".\\black.bmp\"\n\"textures\\alpha map.tga\"\n"
                    "\"glass\"\n0.1 0.1 0.1 1.0\n0.5 0.5 0.9 1.0\n0.0 0.0 0.0 1.0\n0.0 0.0 0.0 1.0\n"
                    "0.0\n0.5\n\"textures\\Tap Note texture.ini\"\n\"\"\n\n"
                    "Bones: 1\n\"root\"\n\"\"\n8 0.0 0.0 0.0 0.0 0.0 0.0\n"
                    "1\n1.0 0.0 0.0 0.0\n1\n1.0 0.0 0.0 0.0\n");
}

// Models broken at random: truncated, bytes changed, lines dropped or
// repeated, numbers planted. Each either loads whole (every corner inside
// its mesh) or fails with a "FILE:LINE: " message; none may crash, hang or
// touch memory it does not own (the sanitizer build watches that).
std::string mutated(std::string text, std::mt19937& random)
{
    // Chosen to sit on limits: 99999999999 does not fit in 32 bits, 2147483647 and -0x80000000 are
    // the ends of the signed 32-bit range, and 1e39 is beyond the largest float. The quote and the
    // line ends shift where names and records stop.
    static const char* const planted[] = {"99999999999", "-1", "0x7fffffff", "2147483647", "\"",
                                          "\n", "\r\n", " ", "1e39", "nan", "-0x80000000"};
    // One to three changes, applied one after the other, so a later one can hit what an earlier
    // one planted.
    int mutations = 1 + static_cast<int>(random() % 3);
    // Cutting at position 0 leaves an empty text. The check then ends the loop, since the
    // remainder by a size of 0 on the next line would be undefined.
    for (int i = 0; i < mutations && !text.empty(); i++) {
        size_t at = random() % text.size();
        // Results 3 and 4 both reach the default, so planting is twice as likely as each other
        // kind of change.
        switch (random() % 5) {
        case 0:
            text.erase(at);
            break;
        case 1:
            text[at] = "0123456789-x\" \n\r.e"[random() % 17];
            break;
        case 2: {
            // Finds the whole line around at, including its newline. In "ab\ncd\n" with at = 4,
            // the newline before is at 2 and the one after at 5, giving start 3 and end 6, the
            // text "cd\n". If at is itself on a newline, start and end are both at + 1 and the
            // range is empty.
            size_t start = text.rfind('\n', at);
            start = start == std::string::npos ? 0 : start + 1;
            size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            // Even odds of dropping the line or doubling it. Either way the counts written above
            // it may no longer agree with what follows.
            if (random() % 2)
                text.erase(start, end - start);
            else
                text.insert(start, text.substr(start, end - start));
            break;
        }
        default:
            // The range 11 is the number of entries in planted and has to change with it.
            text.insert(at, planted[random() % 11]);
            break;
        }
    }
    return text;
}

// The loop over the bases comes first because the mutations mean little unless each base loads
// unbroken. After that, 1000 mutated files take the bases in turn and each outcome is checked.
TEST(MutatedFileTest, EitherLoadsWholeOrFailsWithALine)
{
    const std::string bases[] = {joinLines(BASE, BASE.size()), modellerStyleModel(),
                                 readFile(SOURCE_DIR "/assets/enterprise.txt")};
    std::string path = fixturePath("mutated.txt");
    for (const std::string& base : bases) {
        writeFile(path, base);
        char message[4096] = "";
        Model* model = nullptr;
        // The returned text is dropped; the call serves only to keep the output quiet.
        stdoutOf([&] { model = readModel(path.c_str(), message, sizeof message); });
        ASSERT_NE(model, nullptr) << "an unbroken base must load: " << message;
        stdoutOf([&] { freeModel(model); });
    }
    // A fixed seed gives the same files on each run. The standard fixes the sequence of mt19937,
    // and mutated uses plain remainders because the results of the library's distributions may
    // differ between implementations.
    std::mt19937 random(8086);
    int loaded = 0, failed = 0;
    for (int round = 0; round < 1000; round++) {
        const std::string& original = bases[round % 3];
        ASSERT_FALSE(original.empty());
        // The same path is overwritten each round. A failing ASSERT ends the test at once, so no
        // later round replaces the file that caused it.
        writeFile(path, mutated(original, random));
        char message[4096] = "";
        Model* model = nullptr;
        stdoutOf([&] { model = readModel(path.c_str(), message, sizeof message); });
        if (!model) {
            ++failed;
            std::string text = message;
            // rfind with position 0 can only match at the very start, which makes this a prefix
            // test. It also guarantees that the index used in the next check is within the string.
            ASSERT_EQ(text.rfind(path + ":", 0), 0u) << "round " << round << ": " << text;
            // The character after "path:" must begin a line number. The cast is needed because
            // isdigit is undefined for negative char values.
            ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(text[path.size() + 1])))
                << "round " << round << ": " << text;
            continue;
        }
        ++loaded;
        for (uint32_t i = 0; i < model->meshCount; i++) {
            const Mesh& mesh = model->meshes[i];
            // The product is taken in 64 bits: in 32 bits a count of 1431655766 would give 2 and
            // leave nearly all corners unchecked. Each corner is tested for being negative before
            // its cast to unsigned.
            for (uint64_t k = 0; k < 3ull * mesh.triangleCount; k++)
                ASSERT_TRUE(mesh.indices[k] >= 0 && static_cast<uint32_t>(mesh.indices[k]) < mesh.vertexCount)
                    << "round " << round;
        }
        stdoutOf([&] { freeModel(model); });
    }
    // Both outcomes must occur, or one half of the loop above would have checked nothing.
    EXPECT_GT(loaded, 0) << "some mutations leave a file that still loads";
    EXPECT_GT(failed, 0);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro when building with -fsanitize=address. The tests that lower the address
// space limit skip themselves on this.
const bool UNDER_ASAN = true;
#else
const bool UNDER_ASAN = false;
#endif

// Address space in use by this process, in bytes.
rlim_t addressSpaceInUse()
{
    // The first field of statm is the total size of the process in pages. If the file cannot be
    // opened or parsed, the result is 0.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (statm) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    // Pages to bytes: 2560 pages of 4096 bytes are 10485760 bytes.
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// A sparse file whose counts the rest of it could hold, under an address
// space limit (headroom bytes beyond what the process uses) too small for
// the arrays they ask for.
void loadUnderMemoryLimit(const std::string& modelPath, const std::string& outputPath,
                          const std::string& expected, rlim_t headroom = 256u << 20)
{
    // The output is redirected before the limit is set, so opening the file cannot fail for lack
    // of memory. The statuses 3, 4, 5 and 0 tell the failures here apart from the 1 that loadModel
    // is expected to exit with.
    if (!std::freopen(outputPath.c_str(), "w", stdout))
        std::_Exit(3);
    rlimit limit;
    // Measured in the child at this moment, so the headroom does not depend on how much the
    // program has already mapped. The default 256u << 20 is 268435456 bytes. Lowering the hard
    // limit too is harmless, as the child ends in this function.
    limit.rlim_cur = limit.rlim_max = addressSpaceInUse() + headroom;
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(4);
    char message[4096];
    // readModel must fail with the exact message first. loadModel then meets the same shortage in
    // the same process and has to report it again.
    if (readModel(modelPath.c_str(), message, sizeof message) || expected != message)
        std::_Exit(5);
    loadModel(modelPath.c_str());
    std::_Exit(0);
}

TEST(OutOfMemoryTest, AllocationFailureIsReported)
{
    if (UNDER_ASAN)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::string head;
        std::string message;
    };
    const Case cases[] = {
        {"vertices", "Meshes: 1\n\"m\" 0 0\n100000000\n",
         ":8: not enough memory for the 100000000 vertices of mesh 0"},
        {"triangles",
         "Meshes: 1\n\"m\" 0 0\n3\n0 0 0 0 0 0\n0 0 0 0 0 0\n0 0 0 0 0 0\n0\n100000000\n",
         ":13: not enough memory for the 100000000 triangles of mesh 0"},
        {"meshes", "Meshes: 100000000\n", ":6: not enough memory for 100000000 meshes"},
    };
    for (const Case& c : cases) {
        std::string path = fixturePath(std::string("oom-") + c.name + ".txt");
        std::string head = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\n" + c.head;
        writeFile(path, head);
        // Extends the file with zero bytes that take up next to no disk space. The size matters:
        // 2000000000 bytes leave about 20 for each of the 100000000 items, so the count passes the
        // check against the rest of the file and the allocation is reached.
        ASSERT_EQ(truncate(path.c_str(), 2000000000), 0) << "cannot make the sparse file";
        std::string outputPath = fixturePath(std::string("oom-") + c.name + ".out");
        std::remove(outputPath.c_str());
        std::string expected = path + c.message;
        EXPECT_EXIT(loadUnderMemoryLimit(path, outputPath, expected), testing::ExitedWithCode(1), "")
            << c.name;
        EXPECT_EQ(readFile(outputPath), expected + "\n");
        std::remove(path.c_str());
    }
}

// A texture name of 60 MB: its line fits the 64 MB read block, but there is
// no room for the copy beside it.
TEST(OutOfMemoryTest, TextureNameCopyIsReported)
{
    if (UNDER_ASAN)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const off_t nameLength = 60000000;
    std::string path = fixturePath("oom-texture-name.txt");
    std::string head = joinLines(withLine(6, "Meshes: 0"), 6) + "\nMaterials: 1\n" +
                       joinLines(std::vector<std::string>(BASE.begin() + 17, BASE.begin() + 24), 7) + "\"";
    writeFile(path, head);
    off_t nameEnd = static_cast<off_t>(head.size()) + nameLength;
    // The zero bytes added here are the name itself: 60000000 characters after the opening quote,
    // with no newline among them.
    ASSERT_EQ(truncate(path.c_str(), nameEnd), 0) << "cannot make the sparse file";
    // Append mode puts the closing quote after the zeros. Opening with "w" would empty the file.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::fputs("\"\n\"\"\n", file);
    // Buffered text may reach the file only on closing, so a failed write can show up here.
    ASSERT_EQ(std::fclose(file), 0);
    std::string outputPath = fixturePath("oom-texture-name.out");
    std::remove(outputPath.c_str());
    std::string expected = path + ":16: not enough memory for the texture name of material 0";
    // 112u << 20 is 117440512 bytes. With the 64 MB block taken, less than 54 million remain, too
    // few for a copy of 60000000.
    EXPECT_EXIT(loadUnderMemoryLimit(path, outputPath, expected, 112u << 20),
                testing::ExitedWithCode(1), "");
    EXPECT_EQ(readFile(outputPath), expected + "\n");
    std::remove(path.c_str());
}

} // namespace
