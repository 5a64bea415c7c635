// Hostile TGA files, one table: each file with the line createTexture must
// print (none, or "MESSAGE - NAME") and what the texture object must then
// hold: the 128 × 128 checkerboard, or the image with the bytes the file
// means (missing bytes zero). Read back through real OpenGL queries.
#include "gl_context.h"
#include "hostile_support.h"
#include "hostile_tga_table.h"
#include "memory_reading.h"
#include "test_files.h"
#include "texture.h"
#include "tga_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const char* const NAME = "input.tga";

using Case = HostileTgaFile;

std::vector<Case> cases()
{
    return hostileTgaFiles();
}

std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

void expectBoundNew(GLuint name)
{
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_NE(name, 0u);
    EXPECT_EQ(static_cast<GLuint>(bound), name);
}

void expectChecker()
{
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_LUMINANCE4);
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), 128);
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_HEIGHT), 128);
    EXPECT_FALSE(levelExists(1));
    EXPECT_TRUE(readLevel(0, GL_LUMINANCE, 1) == expectedChecker());
}

// createTexture on NAME in dir: what it printed, and its texture bound.
std::string createIn(const std::string& dir, int32_t options, GLuint* name)
{
    std::string printed;
    inDir(dir, [&] { printed = stdoutOf([&] { *name = createTexture(NAME, options); }); });
    return printed;
}

class HostileTga : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        ensureGlContext();
        takeGlError();
    }
};

TEST_P(HostileTga, PrintsItsLineAndHoldsItsOutcome)
{
    const Case& c = GetParam();
    std::string dir = caseDir("tga", c.name);
    writeFile(dir + "/" + NAME, c.file);
    EXPECT_EQ(tgaReadingsDiffer(dir + "/" + NAME, c.options), "");
    GLuint name = 0;
    std::string printed = createIn(dir, c.options, &name);
    expectBoundNew(name);
    EXPECT_EQ(printed, c.message.empty() ? "" : c.message + " - " + NAME + "\n");
    if (c.kind == CHECKER) {
        expectChecker();
    } else {
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), c.width);
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_HEIGHT), c.height);
        if (!c.pixels.empty()) {
            EXPECT_EQ(readLevel(0, c.format, c.channels), c.pixels);
        }
    }
    EXPECT_EQ(takeGlError(), unsigned{GL_NO_ERROR});
}

INSTANTIATE_TEST_SUITE_P(Table, HostileTga, testing::ValuesIn(cases()), caseName);

// Names that open no regular file: each gets its line and the checkerboard.
TEST(HostileTgaFiles, DirectoryNullDeviceAndMissingFile)
{
    ensureGlContext();
    struct FileCase {
        const char* name;
        void (*make)(const std::string& path);
        const char* message;
    };
    const FileCase files[] = {
        {"Directory", [](const std::string& path) { ::mkdir(path.c_str(), 0755); }, "File not found"},
        {"NullDevice", [](const std::string& path) { (void)::symlink("/dev/null", path.c_str()); },
         "File not found"},
        // Opening a FIFO with no writer would wait for ever.
        {"FifoWithoutWriter", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); },
         "File not found"},
        {"Missing", [](const std::string&) {}, "File not found"},
    };
    for (const FileCase& file : files) {
        SCOPED_TRACE(file.name);
        std::string dir = caseDir("tga-files", file.name);
        file.make(dir + "/" + NAME);
        GLuint name = 0;
        EXPECT_EQ(createIn(dir, 1, &name), std::string(file.message) + " - " + NAME + "\n");
        expectBoundNew(name);
        expectChecker();
    }
}

// A hostile file after a good one changes nothing in the good texture.
TEST(HostileTgaFiles, GoodTextureSurvivesEveryHostileOne)
{
    ensureGlContext();
    std::string dir = caseDir("tga-survival", "good");
    writeFile(dir + "/" + NAME, concat(header(2, 2, 1, 24), BGR_2x1));
    GLuint good = 0;
    EXPECT_EQ(createIn(dir, TEX_NO_MIPMAPS, &good), "");
    for (const Case& c : cases()) {
        writeFile(dir + "/" + NAME, c.file);
        GLuint other = 0;
        createIn(dir, c.options, &other);
        EXPECT_NE(other, good) << c.name;
    }
    glBindTexture(GL_TEXTURE_2D, good);
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), 2);
    EXPECT_FALSE(levelExists(1));
    EXPECT_EQ(readLevel(0, GL_RGB, 3), RGB_2x1);
}

} // namespace
