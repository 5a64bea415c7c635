// Broken model files, one table: each file with what must become of it. A
// refused file gives readModel's one line "enterprise.txt:LINE: what is
// wrong", with nothing printed and nothing left allocated (LeakSanitizer
// watches in the sanitizer build); loadModel, in a child process, prints
// that line alone and exits with status 1; and the real viewer, started on
// it, does the same with nothing on standard error (where the sanitizers
// report). A file that loads must hold only corners inside their mesh; the
// few damaged files that still hold the whole base model are read, drawn and
// released like any other. The
// texture the files name, "t.tga", lies beside them, so that material lines
// reach a real texture.
#include "gl_context.h"
#include "broken_model_table.h"
#include "hostile_support.h"
#include "memory_reading.h"
#include "model.h"
#include "stdout_capture.h"
#include "test_files.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace msa;

namespace {

using Case = BrokenModel;

std::vector<Case> cases()
{
    return brokenModels();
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
        reading.printed = stdoutOf([&] { reading.model = readModel("enterprise.txt", message, sizeof message); });
    });
    reading.message = message;
    return reading;
}

// What loadModel prints for a file that loads, in its folder.
Reading loadIn(const std::string& dir)
{
    Reading loading = {nullptr, "", ""};
    inDir(dir, [&] { loading.printed = stdoutOf([&] { loading.model = loadModel("enterprise.txt"); }); });
    return loading;
}

void freeQuietly(Model* model)
{
    stdoutOf([&] { freeModel(model); });
}

// Run as a death test's child: loadModel on the folder's file, with its
// standard output in a file beside the folder.
void loadInChild(const std::string& dir, const std::string& outputPath)
{
    if (!std::freopen(outputPath.c_str(), "w", stdout) || chdir(dir.c_str()) != 0)
        std::_Exit(3);
    loadModel("enterprise.txt");
    std::_Exit(0); // loadModel returned: not what a refused file may do
}

// loadModel on a file it must refuse: status 1, and the one line alone.
void expectLoadEndsWithLine(const std::string& dir, const std::string& line)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string outputPath = dir + ".load";
    std::remove(outputPath.c_str());
    EXPECT_EXIT(loadInChild(dir, outputPath), testing::ExitedWithCode(1), "");
    EXPECT_EQ(readFile(outputPath), line + "\n");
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
        dir = caseDir("model", GetParam().name);
        writeFile(dir + "/enterprise.txt", GetParam().bytes);
        writeFile(dir + "/t.tga", SMALL_TGA);
    }
    std::string dir;
};

TEST_P(HostileModel, ReaderGivesItsOutcome)
{
    const Case& c = GetParam();
    Reading reading = readIn(dir);
    EXPECT_EQ(reading.printed, "") << "reading prints nothing";
    inDir(dir, [&] { EXPECT_EQ(modelReadingsDiffer("enterprise.txt"), ""); });
    if (c.fault.empty()) {
        ASSERT_NE(reading.model, nullptr) << reading.message;
        EXPECT_EQ(reading.message, "");
        expectCornersInside(reading.model);
        freeQuietly(reading.model);
        ensureGlContext();
        Reading loading = loadIn(dir);
        EXPECT_EQ(loading.printed, c.printed);
        drawModel(loading.model);
        glFinish();
        EXPECT_EQ(takeGlError(), unsigned{GL_NO_ERROR});
        freeQuietly(loading.model);
    } else {
        EXPECT_EQ(reading.model, nullptr);
        EXPECT_EQ(reading.message, "enterprise.txt:" + c.fault);
        expectLoadEndsWithLine(dir, "enterprise.txt:" + c.fault);
    }
}

// The real program on the same file: a refused one ends it with status 1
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
        writeFile(dir + "/enterprise.txt", check.bytes);
        writeFile(dir + "/t.tga", SMALL_TGA);
        Reading reading = readIn(dir);
        ASSERT_NE(reading.model, nullptr) << check.name << ": " << reading.message;
        EXPECT_EQ(reading.model->meshes[0].materialIndex, check.materialIndex) << check.name;
        EXPECT_EQ(std::string(reading.model->materials[0].textureName).size(), check.textureNameLength)
            << check.name;
        freeQuietly(reading.model);
    }
}

// Damaged rows of the table whose file still holds BASE's mesh and material.
TEST(HostileModelContents, DamagedFilesStillHoldTheBaseModel)
{
    const std::vector<Case> table = cases();
    for (const char* name : {"MeshNameWithoutClosingQuote", "CutAfterTextureName", "EndsInTextureLine"}) {
        auto row = std::find_if(table.begin(), table.end(),
                                [&](const Case& c) { return std::string(c.name) == name; });
        ASSERT_NE(row, table.end()) << name;
        std::string dir = caseDir("model-base", name);
        writeFile(dir + "/enterprise.txt", row->bytes);
        Reading reading = readIn(dir);
        ASSERT_NE(reading.model, nullptr) << name << ": " << reading.message;
        const Model& model = *reading.model;
        EXPECT_EQ(reading.message, "") << name;
        EXPECT_EQ(reading.printed, "") << name;
        ASSERT_EQ(model.meshCount, 1u) << name;
        EXPECT_EQ(model.meshes[0].vertexCount, 3u) << name;
        EXPECT_EQ(model.meshes[0].triangleCount, 1u) << name;
        EXPECT_EQ(model.meshes[0].materialIndex, 0) << name;
        ASSERT_EQ(model.materialCount, 1u) << name;
        EXPECT_EQ(model.materials[0].diffuse[0], 0.8f) << name;
        EXPECT_STREQ(model.materials[0].textureName, "t.tga") << name;
        EXPECT_EQ(stdoutOf([&] { freeModel(reading.model); }), "freed mesh 0\n") << name;
    }
}

// Files that are no regular file at all, and no file.
TEST(HostileModelFiles, DirectoryNullDeviceAndMissingFile)
{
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
        EXPECT_EQ(reading.printed, "") << file.name;
        expectLoadEndsWithLine(dir, file.line);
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
    const std::string whole = join(BASE);
    const std::string dir = caseDir("model-truncated", "prefix");
    writeFile(dir + "/t.tga", SMALL_TGA);
    int loaded = 0;
    for (size_t length = 0; length <= whole.size(); length++) {
        const std::string prefix = whole.substr(0, length);
        writeFile(dir + "/enterprise.txt", prefix);
        Reading reading = readIn(dir);
        size_t lines = 0; // a last line without its line end counts
        for (char ch : prefix)
            lines += ch == '\n';
        if (!prefix.empty() && prefix.back() != '\n')
            ++lines;
        if (reading.model) {
            ++loaded;
            expectCornersInside(reading.model);
            freeQuietly(reading.model);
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

// A model with what the modeller's files hold and BASE lacks: CR LF line
// ends, a mesh name with blanks, a mesh with no material, several materials,
// Windows texture names, an alpha map, bones after the materials.
std::string modellerStyleModel()
{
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
    static const char* const planted[] = {"99999999999", "-1", "0x7fffffff", "2147483647", "\"",
                                          "\n", "\r\n", " ", "1e39", "nan", "-0x80000000"};
    int mutations = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < mutations && !text.empty(); i++) {
        size_t at = random() % text.size();
        switch (random() % 5) {
        case 0:
            text.erase(at);
            break;
        case 1:
            text[at] = "0123456789-x\" \n\r.e"[random() % 17];
            break;
        case 2: {
            size_t start = text.rfind('\n', at);
            start = start == std::string::npos ? 0 : start + 1;
            size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            if (random() % 2)
                text.erase(start, end - start);
            else
                text.insert(start, text.substr(start, end - start));
            break;
        }
        default:
            text.insert(at, planted[random() % 11]);
            break;
        }
    }
    return text;
}

TEST(HostileModelMutations, EitherLoadsWholeOrFailsWithALine)
{
    const std::string bases[] = {join(BASE), modellerStyleModel(),
                                 readFile(VIEWER_SOURCE_DIR "/assets/enterprise.txt")};
    std::string path = caseDir("model-mutated", "rounds") + "/enterprise.txt";
    for (const std::string& base : bases) {
        writeFile(path, base);
        char message[4096] = "";
        Model* model = nullptr;
        stdoutOf([&] { model = readModel(path.c_str(), message, sizeof message); });
        ASSERT_NE(model, nullptr) << "an unbroken base must load: " << message;
        freeQuietly(model);
    }
    std::mt19937 random(8086);
    int loaded = 0, failed = 0;
    for (int round = 0; round < 1000; round++) {
        const std::string& original = bases[round % 3];
        ASSERT_FALSE(original.empty());
        writeFile(path, mutated(original, random));
        char message[4096] = "";
        Model* model = nullptr;
        stdoutOf([&] { model = readModel(path.c_str(), message, sizeof message); });
        if (!model) {
            ++failed;
            std::string text = message;
            ASSERT_EQ(text.rfind(path + ":", 0), 0u) << "round " << round << ": " << text;
            ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(text[path.size() + 1])))
                << "round " << round << ": " << text;
            continue;
        }
        ++loaded;
        expectCornersInside(model);
        freeQuietly(model);
        if (HasFatalFailure())
            FAIL() << "round " << round;
    }
    EXPECT_GT(loaded, 0) << "some mutations leave a file that still loads";
    EXPECT_GT(failed, 0);
}

#if defined(__SANITIZE_ADDRESS__)
const bool UNDER_ASAN = true;
#else
const bool UNDER_ASAN = false;
#endif

// Address space in use by this process, in bytes.
rlim_t addressSpaceInUse()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (statm) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// A sparse file whose counts the rest of it could hold, under an address
// space limit (headroom bytes beyond what the process uses) too small for
// the arrays they ask for.
void loadUnderMemoryLimit(const std::string& modelPath, const std::string& outputPath,
                          const std::string& expected, rlim_t headroom = 256u << 20)
{
    if (!std::freopen(outputPath.c_str(), "w", stdout))
        std::_Exit(3);
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = addressSpaceInUse() + headroom;
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(4);
    char message[4096];
    if (readModel(modelPath.c_str(), message, sizeof message) || expected != message)
        std::_Exit(5);
    loadModel(modelPath.c_str());
    std::_Exit(0);
}

TEST(HostileModelMemory, AllocationFailureIsReported)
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
        std::string dir = caseDir("model-memory", c.name);
        std::string path = dir + "/enterprise.txt";
        std::string head = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\n" + c.head;
        writeFile(path, head);
        ASSERT_EQ(truncate(path.c_str(), 2000000000), 0) << "cannot make the sparse file";
        std::string outputPath = dir + ".load";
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
TEST(HostileModelMemory, TextureNameCopyIsReported)
{
    if (UNDER_ASAN)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const off_t nameLength = 60000000;
    std::string dir = caseDir("model-memory", "texture-name");
    std::string path = dir + "/enterprise.txt";
    std::string head = join(withLine(6, "Meshes: 0"), 6) + "\nMaterials: 1\n" +
                       join(std::vector<std::string>(BASE.begin() + 17, BASE.begin() + 24)) + "\"";
    writeFile(path, head);
    off_t nameEnd = static_cast<off_t>(head.size()) + nameLength;
    ASSERT_EQ(truncate(path.c_str(), nameEnd), 0) << "cannot make the sparse file";
    std::FILE* file = std::fopen(path.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::fputs("\"\n\"\"\n", file);
    ASSERT_EQ(std::fclose(file), 0);
    std::string outputPath = dir + ".load";
    std::remove(outputPath.c_str());
    std::string expected = path + ":16: not enough memory for the texture name of material 0";
    EXPECT_EXIT(loadUnderMemoryLimit(path, outputPath, expected, 112u << 20), testing::ExitedWithCode(1), "");
    EXPECT_EQ(readFile(outputPath), expected + "\n");
    std::remove(path.c_str());
}

} // namespace
