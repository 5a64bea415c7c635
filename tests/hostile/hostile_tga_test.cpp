// Hostile TGA files, one table: each file with the line createTexture must
// print (none, or "MESSAGE - NAME") and what the texture object must then
// hold: the 128 × 128 checkerboard, or the image with the bytes the file
// means (missing bytes zero). Read back through real OpenGL queries.
#include "gl_context.h"
#include "hostile_support.h"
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

// The 18 header bytes with every field given.
Bytes header(uint8_t imageType, int width, int height, uint8_t pixelDepth, uint8_t idLength = 0,
             uint8_t colourMapType = 0, int colourMapLength = 0, uint8_t colourMapDepth = 0)
{
    Bytes h = tgaHeader(imageType, width, height, pixelDepth, idLength);
    h[1] = colourMapType;
    h[5] = static_cast<uint8_t>(colourMapLength & 0xFF);
    h[6] = static_cast<uint8_t>((colourMapLength >> 8) & 0xFF);
    h[7] = colourMapDepth;
    return h;
}

Bytes repeat(size_t count, uint8_t value)
{
    return Bytes(count, value);
}

Bytes cut(Bytes bytes, size_t length)
{
    bytes.resize(length);
    return bytes;
}

enum Kind { CHECKER, IMAGE };

struct Case {
    const char* name;
    Bytes file;
    int32_t options;
    std::string message; // "" when the image is used without a word
    Kind kind;
    int width, height;   // of an IMAGE
    GLenum format;       // how an IMAGE is read back
    int channels;
    Bytes pixels;        // what an IMAGE reads back as; empty: not compared
};

Case checker(const char* name, Bytes file, const std::string& message, int32_t options = 1)
{
    return {name, std::move(file), options, message, CHECKER, 0, 0, 0, 0, {}};
}

Case rgb(const char* name, Bytes file, int width, int height, Bytes pixels, int32_t options = 1)
{
    return {name, std::move(file), options, "", IMAGE, width, height, GL_RGB, 3, std::move(pixels)};
}

Case rgba(const char* name, Bytes file, int width, int height, Bytes pixels, int32_t options = 1)
{
    return {name, std::move(file), options, "", IMAGE, width, height, GL_RGBA, 4, std::move(pixels)};
}

const Bytes BGR_2x1 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
const Bytes RGB_2x1 = {0x03, 0x02, 0x01, 0x06, 0x05, 0x04};

std::vector<Case> cases()
{
    const int32_t ALL_BITS = -1;
    std::vector<Case> table = {
        // Headers cut short.
        checker("EmptyFile", {}, "Truncated TGA header"),
        checker("HeaderOfOneByte", {0}, "Truncated TGA header"),
        checker("HeaderCutAt17", cut(header(2, 2, 1, 24), 17), "Truncated TGA header"),

        // Sizes zero, negative and past 32 bits.
        checker("ZeroWidth", concat(header(2, 0, 4, 24), BGR_2x1), "Unsupported image size"),
        checker("ZeroHeight", concat(header(10, 4, 0, 32), BGR_2x1), "Unsupported image size"),
        checker("NegativeWidth", concat(header(2, -1, 2, 24), BGR_2x1), "Unsupported image size"),
        checker("MostNegativeHeight", concat(header(2, 2, -32768, 24), BGR_2x1), "Unsupported image size"),
        checker("BothNegative", concat(header(10, -2, -2, 24), BGR_2x1), "Unsupported image size"),
        checker("SizePast32Bits", header(2, 32767, 32767, 32), "Unsupported image size"),
        checker("SizeJustPast32Bits", header(10, 32767, 16385, 32), "Unsupported image size"),
        checker("NegativeGreyscaleSize", header(3, -5, 5, 8), "Unsupported image size", TEX_LUMINANCE),

        // Types and depths without a row in the type table.
        checker("TypeZero", concat(header(0, 2, 1, 24), BGR_2x1), "Unsupported image type"),
        checker("TypeFour", concat(header(4, 2, 1, 24), BGR_2x1), "Unsupported image type"),
        checker("TypeEleven", concat(header(11, 2, 1, 24), BGR_2x1), "Unsupported image type"),
        checker("Type255", concat(header(255, 2, 1, 24), BGR_2x1), "Unsupported image type"),
        checker("ColourMapped", concat(header(1, 2, 1, 8, 0, 1, 2, 24), BGR_2x1),
                "8-bit colour no longer supported"),
        checker("ColourMappedRunLength", concat(header(9, 2, 1, 8), BGR_2x1),
                "8-bit colour no longer supported"),
        checker("RgbDepthZero", concat(header(2, 2, 1, 0), BGR_2x1), "Unsupported RGB format"),
        checker("RgbDepth255", concat(header(2, 2, 1, 255), BGR_2x1), "Unsupported RGB format"),
        checker("RunLengthDepth8", concat(header(10, 2, 1, 8), BGR_2x1), "Unsupported compressed RGB format"),
        checker("GreyscaleDepth16", concat(header(3, 2, 1, 16), BGR_2x1), "Unsupported greyscale format",
                TEX_LUMINANCE),
        checker("GreyscaleDepth7", concat(header(3, 2, 1, 7), BGR_2x1), "Unsupported greyscale format",
                TEX_ALPHA),
        checker("GreyscaleRefused", concat(header(3, 2, 1, 8), BGR_2x1), "Must be LUMINANCE or ALPHA greyscale"),

        // Run-length data that overruns the image or ends inside it.
        rgb("RunPastTheEnd", concat(header(10, 2, 1, 24), {0xFF, 0x01, 0x02, 0x03}), 2, 1,
            {0x03, 0x02, 0x01, 0x03, 0x02, 0x01}),
        rgb("RawPacketPastTheEnd", concat(concat(header(10, 2, 1, 24), {0x7F}), repeat(3 * 128, 0x09)), 2, 1,
            repeat(6, 0x09)),
        rgba("PacketsAfterTheImage",
             concat(header(10, 1, 1, 32), {0x80, 1, 2, 3, 4, 0xFF, 9, 9, 9, 9, 0x7F, 8, 8}), 1, 1,
             {3, 2, 1, 4}),
        rgb("RunAcrossRows", concat(header(10, 2, 2, 24), {0x83, 0x10, 0x20, 0x30}), 2, 2,
            {0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0x30, 0x20, 0x10}),
        rgb("RunLengthWithoutData", header(10, 2, 2, 24), 2, 2, repeat(12, 0)),
        rgb("RunLengthEndsInRunValue", concat(header(10, 2, 1, 24), {0x81, 0x11, 0x22}), 2, 1,
            {0x00, 0x22, 0x11, 0x00, 0x22, 0x11}),
        // A raw packet's pixel value is cleared once per packet: a value cut
        // short keeps the bytes of the pixel before it.
        rgb("RunLengthEndsInRawPacket", concat(header(10, 2, 1, 24), {0x01, 0x11, 0x22, 0x33, 0x44}), 2, 1,
            {0x33, 0x22, 0x11, 0x33, 0x22, 0x44}),
        rgba("RunLengthEndsAfterHeaderByte", concat(header(10, 2, 1, 32), {0x81}), 2, 1, repeat(8, 0)),

        // Raw data cut short: the missing bytes are zero.
        rgb("RawEndsEarly", concat(header(2, 2, 2, 24), {1, 2, 3, 4, 5}), 2, 2,
            {3, 2, 1, 0, 5, 4, 0, 0, 0, 0, 0, 0}),
        rgba("RawWithoutData", header(2, 1, 2, 32), 1, 2, repeat(8, 0)),

        // ID fields and colour maps, skipped, or running past the end.
        rgb("IdFieldSkipped", concat(concat(header(2, 2, 1, 24, 3), {0xEE, 0xEE, 0xEE}), BGR_2x1), 2, 1,
            RGB_2x1),
        rgb("IdFieldPastTheEnd", concat(header(2, 2, 1, 24, 255), repeat(20, 0x77)), 2, 1, repeat(6, 0)),
        rgb("ColourMapSkipped", concat(concat(header(2, 2, 1, 24, 0, 1, 2, 15), {0xCC, 0xCC, 0xCC, 0xCC}), BGR_2x1),
            2, 1, RGB_2x1),
        rgb("ColourMapPastTheEnd", concat(header(2, 2, 1, 24, 0, 1, 0xFFFF, 32), repeat(64, 0x55)), 2, 1,
            repeat(6, 0)),
        rgb("IdFieldAndColourMapBeforeRunLength",
            concat(header(10, 2, 1, 24, 2, 1, 1, 24), {0xEE, 0xEE, 0xCC, 0xCC, 0xCC, 0x81, 0x01, 0x02, 0x03}), 2,
            1, {0x03, 0x02, 0x01, 0x03, 0x02, 0x01}),
        // Only colour-map type 1 has a map to skip.
        rgb("ColourMapTypeTwoNotSkipped", concat(header(2, 2, 1, 24, 0, 2, 0xFFFF, 32), BGR_2x1), 2, 1,
            RGB_2x1),

        // Mipmaps of a power-of-two width and another height: GLU scales the
        // image and reads one pixel past its end (the buffer has room).
        {"MipmapsOfPowerOfTwoWidthOddHeight", concat(header(2, 4, 3, 24), repeat(36, 0x80)), 1, "", IMAGE,
         4, 4, GL_RGB, 3, {}},
        {"MipmapsOfRunLengthPowerOfTwoWidthOddHeight", concat(header(10, 128, 42, 32), {0xFF, 1, 2, 3, 4}), 1,
         "", IMAGE, 128, 32, GL_RGBA, 4, {}},

        // Every option bit at once, on an image it fits.
        {"EveryOptionBit", concat(header(2, 2, 1, 24), BGR_2x1), ALL_BITS, "", IMAGE, 2, 1, GL_RGB, 3, {}},
    };
    return table;
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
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
