// loadModel makes its texture objects only once the whole file has been
// read: a file refused at its second material leaves no texture behind and
// prints its one line, while files that load get one texture per material.
// Runs loadModel in a child (it ends the process on a refused file); the
// texture names made are counted from the names glGenTextures hands out
// before the load and at exit.
#include "gl_context.h"
#include "model.h"
#include "model_test_support.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const HEADER = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\n"
                           "Meshes: 1\n"
                           "\"tri\" 0 0\n"
                           "3\n"
                           "0 0.0 0.0 0.0 0.0 0.0 -1\n"
                           "0 1.0 0.0 0.0 1.0 0.0 -1\n"
                           "0 0.0 1.0 0.0 0.0 1.0 -1\n"
                           "0\n"
                           "1\n"
                           "0 0 1 2 0 0 0 1\n"
                           "\n";

// A 2 × 2 raw 24-bit TGA.
const std::string SMALL_TGA("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\30\0"
                            "\1\2\3\4\5\6\7\10\11\12\13\14",
                            30);

std::string materialBlock(const std::string& texture)
{
    return "\"m\"\n0.2 0.2 0.2 1\n0.8 0.8 0.8 1\n0 0 0 1\n0 0 0 1\n0\n1\n\"" + texture +
           "\"\n\"\"\n";
}

std::string reportPath;
GLuint nameBefore = 0;

// At exit, loadModel's or the child's own: the next free name after the load.
void reportNames()
{
    GLuint nameAfter = 0;
    glGenTextures(1, &nameAfter);
    std::FILE* report = std::fopen(reportPath.c_str(), "w");
    if (report) {
        std::fprintf(report, "%u\n", nameAfter - nameBefore - 1);
        std::fclose(report);
    }
}

void loadInChild(const std::string& modelPath, const std::string& outputPath)
{
    if (!std::freopen(outputPath.c_str(), "w", stdout))
        std::_Exit(3);
    ensureGlContext();
    glGenTextures(1, &nameBefore);
    std::atexit(reportNames);
    Model* model = loadModel(modelPath.c_str());
    (void)model; // the texture objects live until the process ends, as in the viewer
    std::exit(0);
}

TEST(LoadTextures, MadeOnlyForAFileThatLoads)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::string materials; // the text after the mesh
        int status;
        std::string output; // the model's path stands for @
        unsigned texturesMade;
    };
    const std::string tga = fixturePath("small.tga");
    writeFile(tga, SMALL_TGA);
    const Case cases[] = {
        {"one", "Materials: 1\n" + materialBlock(tga), 0, "Materials: 1\n\n", 1},
        {"two", "Materials: 2\n" + materialBlock(tga) + materialBlock("missing.tga"), 0,
         "Materials: 2\n\n\nFile not found - missing.tga\n", 2},
        // The second block ends after its ambient colour, on line 27.
        {"refused at the second material",
         "Materials: 2\n" + materialBlock(tga) + "\"m\"\n0 0 0 1\n", 1,
         "@:28: the file ends before the diffuse colour of material 1\n", 0},
        {"refused in the first material",
         "Materials: 1\n\"m\"\n0.2 0.2 0.2 1\n0.8 0.8 0.8 1\nx\nx\nx\nx\n", 1,
         "@:21: the emissive colour of material 0 needs 3 numbers, has 0\n", 0},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        for (char& ch : name)
            if (ch == ' ')
                ch = '-';
        std::string modelPath = fixturePath(name + ".txt");
        std::string outputPath = fixturePath(name + ".out");
        reportPath = fixturePath(name + ".names");
        writeFile(modelPath, HEADER + c.materials);
        std::remove(outputPath.c_str());
        std::remove(reportPath.c_str());
        EXPECT_EXIT(loadInChild(modelPath, outputPath), testing::ExitedWithCode(c.status), "")
            << c.name;
        std::string expected = c.output;
        if (!expected.empty() && expected[0] == '@')
            expected = modelPath + expected.substr(1);
        EXPECT_EQ(readFile(outputPath), expected) << c.name;
        EXPECT_EQ(readFile(reportPath), std::to_string(c.texturesMade) + "\n") << c.name;
    }
}

} // namespace
