// createTexture and setTextureParameters against real Mesa: what ends up in
// the texture object, read back through OpenGL's own queries.
#include "gl_context.h"
#include "texture.h"
#include "tga_fixture.h"
#include "tga_internal.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Fixture for the tests that need a context and a scratch folder. Its helpers look at whichever
// texture is bound to GL_TEXTURE_2D, so they have to run before anything else is bound.
class CreateTexture : public testing::Test {
protected:
    void SetUp() override
    {
        ensureGlContext();
        // The result is dropped on purpose: an error left over from earlier must not be blamed on
        // this test by the check in TearDown.
        takeGlError();
        dir = makeScratchDir("texture-test");
    }
    void TearDown() override
    {
        removeScratchDir(dir);
        // OpenGL keeps an error flag until it is queried, so this one check covers all the calls
        // the test made.
        EXPECT_EQ(takeGlError(), unsigned{GL_NO_ERROR});
    }
    // Writes the bytes into the scratch folder and returns the full path. Several tests pass the
    // same name for each case, so a path stands for the latest bytes put there.
    std::string put(const std::string& name, const Bytes& bytes)
    {
        std::string path = dir + "/" + name;
        writeFile(path, bytes);
        return path;
    }
    // createTexture, checking that it prints nothing and leaves its texture bound.
    GLuint createQuietly(const std::string& path, int32_t options)
    {
        GLuint name = 0;
        EXPECT_EQ(stdoutOf([&] { name = createTexture(path.c_str(), options); }), "");
        expectBound(name);
        return name;
    }
    // Besides matching the binding, the name must not be 0, which is OpenGL's default texture and
    // would make a failed creation look bound.
    static void expectBound(GLuint name)
    {
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), name);
        EXPECT_NE(name, 0u);
    }
    // The fallback image in full: 128 x 128 texels in GL_LUMINANCE4, one level only, with the
    // texels compared against the fixture's pattern.
    static void expectCheckerboard()
    {
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_LUMINANCE4);
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), 128);
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_HEIGHT), 128);
        EXPECT_FALSE(levelExists(1));
        EXPECT_TRUE(readLevel(0, GL_LUMINANCE, 1) == expectedChecker());
    }
    std::string dir;
};

// Rows of 3 pixels (9 bytes), not a multiple of 4: read at the wrong stride
// unless the upload unpacks with an alignment of 1.
const Bytes kRgb3x2File = tgaFile(2, 3, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19});
// The same pixels as they must come out: the file stores blue, green, red, so its first triple 1,
// 2, 3 reads back as 3, 2, 1, while the rows keep their order.
const Bytes kRgb3x2 = {3, 2, 1, 6, 5, 4, 9, 8, 7, 13, 12, 11, 16, 15, 14, 19, 18, 17};

// Covers each of the four pixel formats at sizes that are not powers of two. Width and height must
// come back as given, so scaling the image to 4 x 2, for example, would fail.
TEST_F(CreateTexture, UploadsTheDecodedImageUnscaledWithoutMipmaps)
{
    struct Case {
        const char* name;
        Bytes file;
        int32_t options;
        GLenum format;
        int channels, width, height;
        Bytes pixels;
    };
    // In the run-length case 0x81 repeats one value for two pixels and 0x00 introduces a single
    // literal pixel, which makes the width of 3. The alpha row of 5 bytes is, like the 9-byte rgb
    // rows, no multiple of 4.
    const Case cases[] = {
        {"rgb raw", kRgb3x2File, TEX_NO_MIPMAPS, GL_RGB, 3, 3, 2, kRgb3x2},
        {"rgba rle", tgaFile(10, 3, 1, 32, {0x81, 1, 2, 3, 4, 0x00, 5, 6, 7, 8}), TEX_NO_MIPMAPS, GL_RGBA,
         4, 3, 1, {3, 2, 1, 4, 3, 2, 1, 4, 7, 6, 5, 8}},
        {"luminance", tgaFile(3, 3, 2, 8, {10, 20, 30, 40, 50, 60}), TEX_NO_MIPMAPS | TEX_LUMINANCE,
         GL_LUMINANCE, 1, 3, 2, {10, 20, 30, 40, 50, 60}},
        {"alpha", tgaFile(3, 5, 1, 8, {1, 2, 3, 4, 5}), TEX_NO_MIPMAPS | TEX_ALPHA, GL_ALPHA, 1, 5, 1,
         {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        createQuietly(put("image.tga", c.file), c.options);
        // Without the 4-bit or compression options the internal format is the same enum as the
        // pixel format, so one field of the case serves for both checks.
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), static_cast<GLint>(c.format));
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), c.width);
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_HEIGHT), c.height);
        EXPECT_FALSE(levelExists(1));
        EXPECT_EQ(readLevel(0, c.format, c.channels), c.pixels);
    }
}

// Uses an image that is not square, so that one side reaches 1 before the other. The sizes of all
// levels are checked, but texels only at level 0, because the values of the smaller levels depend
// on the filter that made them.
TEST_F(CreateTexture, BuildsTheWholeMipmapChainByDefault)
{
    Bytes data;
    for (int i = 0; i < 8 * 4; ++i)
        data.insert(data.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
    createQuietly(put("8x4.tga", tgaFile(2, 8, 4, 24, data)), 1);
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB);
    // Each side halves and then stays at 1: 8x4, 4x2, 2x1, 1x1. That is four levels, so level 4
    // must not exist.
    const int widths[] = {8, 4, 2, 1};
    const int heights[] = {4, 2, 1, 1};
    for (int level = 0; level < 4; ++level) {
        EXPECT_EQ(levelParameter(level, GL_TEXTURE_WIDTH), widths[level]) << level;
        EXPECT_EQ(levelParameter(level, GL_TEXTURE_HEIGHT), heights[level]) << level;
    }
    EXPECT_FALSE(levelExists(4));
    Bytes expected;
    // Builds the expected texels from the same formula with the first and third bytes exchanged.
    // The largest value is 3 * 31 = 93, so nothing wraps.
    for (int i = 0; i < 8 * 4; ++i)
        expected.insert(expected.end(), {uint8_t(3 * i), uint8_t(2 * i), uint8_t(i)});
    EXPECT_EQ(readLevel(0, GL_RGB, 3), expected);
}

// Walks through the option bits for colour, colour with alpha and greyscale files, including
// combinations where one bit has to win over another.
TEST_F(CreateTexture, OptionBitsChooseTheInternalFormat)
{
    // The rows with internalFormat 0 can only pass when the driver offers compression, so the test
    // stops here if it does not.
    ASSERT_TRUE(readCompressionAvailable());
    const Bytes rgb = tgaFile(2, 4, 4, 24, Bytes(48, 0x40));
    // The header byte 0x8F is a run of 16, which fills the 4x4 image from a single stored pixel.
    const Bytes rgba = tgaFile(10, 4, 4, 32, {0x8F, 1, 2, 3, 4});
    const Bytes grey = tgaFile(3, 4, 4, 8, Bytes(16, 0x80));
    struct Case {
        const char* name;
        // A reference to one of the three buffers above, which outlive the table; the rows share
        // them without copying.
        const Bytes& file;
        int32_t options;
        GLint internalFormat; // 0: a compressed format of the driver's choosing
        bool mipmaps;
    };
    // The rows fix the precedence: compression beats 4-bit, and luminance beats alpha when both
    // are given. The second row sets only bits the loader should not react to, and must give the
    // same result as the default.
    const Case cases[] = {
        {"rgb default", rgb, 1, GL_RGB, true},
        {"rgb, unlisted bits ignored", rgb, 0x7E | 0x200 | 0x2000000, GL_RGB, true},
        {"rgb 4-bit", rgb, TEX_4BIT, GL_RGB4, true},
        {"rgb 4-bit, no mipmaps", rgb, TEX_4BIT | TEX_NO_MIPMAPS, GL_RGB4, false},
        {"rgb compressed", rgb, TEX_COMPRESS, 0, true},
        {"rgb compressed wins over 4-bit", rgb, TEX_COMPRESS | TEX_4BIT, 0, true},
        {"rgba default", rgba, 1, GL_RGBA, true},
        {"rgba 4-bit", rgba, TEX_4BIT, GL_RGBA4, true},
        {"rgba compressed", rgba, TEX_COMPRESS | TEX_NO_MIPMAPS, 0, false},
        {"luminance", grey, TEX_LUMINANCE, GL_LUMINANCE, true},
        {"luminance wins over alpha", grey, TEX_LUMINANCE | TEX_ALPHA, GL_LUMINANCE, true},
        {"alpha", grey, TEX_ALPHA, GL_ALPHA, true},
        {"luminance 4-bit", grey, TEX_LUMINANCE | TEX_4BIT | TEX_NO_MIPMAPS, GL_LUMINANCE4, false},
        {"alpha 4-bit", grey, TEX_ALPHA | TEX_4BIT, GL_ALPHA4, true},
        {"luminance compressed", grey, TEX_LUMINANCE | TEX_COMPRESS, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        createQuietly(put("image.tga", c.file), c.options);
        GLint compressed = levelParameter(0, GL_TEXTURE_COMPRESSED_ARB);
        // The driver picks the concrete compressed format, so only the compressed flag can be
        // tested here, not an exact enum.
        if (c.internalFormat == 0) {
            EXPECT_EQ(compressed, GL_TRUE);
        } else {
            EXPECT_EQ(compressed, GL_FALSE);
            EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), c.internalFormat);
        }
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), 4);
        // A full chain for 4x4 is 4, 2, 1. Levels 1 and 2 therefore exist together or not at all,
        // and level 3 is absent in every case.
        EXPECT_EQ(levelExists(1), c.mipmaps);
        EXPECT_EQ(levelExists(2), c.mipmaps);
        EXPECT_FALSE(levelExists(3));
    }
}

// The unpack alignment is state of the context, not of the texture, so a load that changed it and
// did not put it back would skew the caller's later uploads. Both successful and failed loads are
// tried, since each uploads an image.
TEST_F(CreateTexture, RestoresTheUnpackAlignment)
{
    const std::string good = put("good.tga", kRgb3x2File);
    // A 16-bit true-colour file is refused after its header is read, which is a different way to
    // the checkerboard than a file that cannot be opened.
    const std::string bad = put("bad.tga", tgaFile(2, 2, 2, 16, Bytes(8, 1)));
    struct Case {
        const char* name;
        std::string path;
        int32_t options;
    };
    const Case cases[] = {
        {"mipmapped", good, 1},
        {"single level", good, TEX_NO_MIPMAPS},
        {"checkerboard after a bad file", bad, 1},
        {"checkerboard after a missing file", dir + "/missing.tga", TEX_NO_MIPMAPS},
    };
    // An alignment of 1 is left out because the upload itself works with 1, so a missing restore
    // would go unnoticed.
    for (GLint alignment : {2, 4, 8}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", alignment " << alignment);
            glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
            // The failing cases print their line; it is captured and dropped, as this test is only
            // about the alignment.
            stdoutOf([&] { createTexture(c.path.c_str(), c.options); });
            GLint after = 0;
            glGetIntegerv(GL_UNPACK_ALIGNMENT, &after);
            EXPECT_EQ(after, alignment);
        }
    }
    // Goes back to OpenGL's initial value, as the loop ends with 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// Every failure: one exact line, a new texture name, bound, whose only level
// is the checkerboard, whatever the options.
TEST_F(CreateTexture, FailuresGiveOneLineAndTheCheckerboard)
{
    Bytes greyMissingOptions = tgaFile(3, 2, 2, 8, Bytes(4, 7));
    // A full header, of which the short.tga case uses the first 17 bytes, one less than the 18 a
    // TGA header has.
    Bytes header = tgaHeader(2, 2, 2, 24);
    struct Case {
        const char* file; // nullptr: no such file
        Bytes bytes;
        int32_t options;
        const char* message;
    };
    // Each size case catches a different slip. With -2 x -2 the product is positive, 2 * 2 * 3 =
    // 12 bytes, and 12 bytes are supplied, so a check of the product alone would accept it. 32767
    // * 32767 * 4 and 30000 * 30000 * 3 are both above 2147483647 and do not fit a signed 32-bit
    // size.
    const Case cases[] = {
        {nullptr, {}, 1, "File not found"},
        {nullptr, {}, TEX_COMPRESS | TEX_4BIT | TEX_LUMINANCE, "File not found"},
        {"empty.tga", {}, 1, "Truncated TGA header"},
        {"short.tga", Bytes(header.begin(), header.begin() + 17), 1,
         "Truncated TGA header"},
        {"type1.tga", tgaFile(1, 2, 2, 8, Bytes(4, 0)), 1, "8-bit colour no longer supported"},
        {"type9.tga", tgaFile(9, 2, 2, 8, {0x83, 0}), TEX_NO_MIPMAPS, "8-bit colour no longer supported"},
        {"rgb16.tga", tgaFile(2, 2, 2, 16, Bytes(8, 0)), 1, "Unsupported RGB format"},
        {"rgb8.tga", tgaFile(2, 2, 2, 8, Bytes(4, 0)), TEX_4BIT, "Unsupported RGB format"},
        {"grey.tga", greyMissingOptions, 1, "Must be LUMINANCE or ALPHA greyscale"},
        {"grey4bit.tga", greyMissingOptions, TEX_4BIT | TEX_NO_MIPMAPS, "Must be LUMINANCE or ALPHA greyscale"},
        {"rle16.tga", tgaFile(10, 2, 2, 16, {0x83, 0, 0}), 1, "Unsupported compressed RGB format"},
        {"type0.tga", tgaFile(0, 2, 2, 24, {}), 1, "Unsupported image type"},
        {"type11.tga", tgaFile(11, 2, 2, 8, {0x83, 0}), TEX_LUMINANCE, "Unsupported image type"},
        {"type32.tga", tgaFile(32, 2, 2, 24, Bytes(12, 0)), 1, "Unsupported image type"},
        {"grey16.tga", tgaFile(3, 2, 2, 16, Bytes(8, 0)), TEX_LUMINANCE, "Unsupported greyscale format"},
        {"grey4.tga", tgaFile(3, 2, 2, 4, Bytes(2, 0)), TEX_ALPHA, "Unsupported greyscale format"},
        {"width0.tga", tgaFile(2, 0, 2, 24, {}), 1, "Unsupported image size"},
        {"height0.tga", tgaFile(10, 2, 0, 32, {}), 1, "Unsupported image size"},
        {"negative.tga", tgaFile(2, -2, 2, 24, Bytes(12, 0)), 1, "Unsupported image size"},
        {"bothnegative.tga", tgaFile(2, -2, -2, 24, Bytes(12, 0)), 1, "Unsupported image size"},
        {"huge.tga", tgaFile(2, 32767, 32767, 32, {}), 1, "Unsupported image size"},
        {"huge24.tga", tgaFile(10, 30000, 30000, 24, {}), 1, "Unsupported image size"},
    };
    GLuint previous = 0;
    for (const Case& c : cases) {
        // For a null file nothing is written, so the path leads nowhere and the load fails on
        // opening.
        std::string path = c.file ? put(c.file, c.bytes) : dir + "/no-such-file.tga";
        SCOPED_TRACE(path);
        GLuint name = 0;
        std::string out = stdoutOf([&] { name = createTexture(path.c_str(), c.options); });
        EXPECT_EQ(out, std::string(c.message) + " - " + path + "\n");
        expectBound(name);
        // The previous texture is still alive, so OpenGL cannot hand out its name again; an equal
        // name would mean the old texture was reused.
        EXPECT_NE(name, previous);
        EXPECT_EQ(glIsTexture(name), GL_TRUE);
        expectCheckerboard();
        previous = name;
    }
}

// Pins the pattern with literal values, independent of expectedChecker(), which the other tests
// trust. Squares are 16 texels wide and a texel is white when the sum of its row and column square
// is even.
TEST_F(CreateTexture, CheckerboardBytesAtTheCorners)
{
    stdoutOf([&] { createTexture((dir + "/missing.tga").c_str(), 1); });
    Bytes checker = readLevel(0, GL_LUMINANCE, 1);
    ASSERT_EQ(checker.size(), 128u * 128u);
    // Row-major index into the 128 x 128 bytes. Texel 127 lies in square 127 / 16 = 7, so (0, 127)
    // has the sum 7 and is black, and (127, 127) has the sum 14 and is white.
    auto at = [&](int row, int col) { return checker[row * 128 + col]; };
    EXPECT_EQ(at(0, 0), 255);
    EXPECT_EQ(at(0, 15), 255);
    EXPECT_EQ(at(0, 16), 0);
    EXPECT_EQ(at(16, 0), 0);
    EXPECT_EQ(at(16, 16), 255);
    EXPECT_EQ(at(0, 127), 0);
    EXPECT_EQ(at(127, 0), 0);
    EXPECT_EQ(at(127, 127), 255);
}

// Takes a copy of every level of a good texture, makes two loads fail, and compares. A failure
// that wrote into the existing texture, or cut its chain, would show up in the levels.
TEST_F(CreateTexture, AFailureLeavesTheEarlierTextureUntouched)
{
    Bytes data;
    // The conversions to uint8_t wrap for i * 7 and i * 13, which is fine: the texels only need to
    // vary, and the texture is compared with its own earlier contents.
    for (int i = 0; i < 16 * 16; ++i)
        data.insert(data.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), uint8_t(i * 13)});
    GLuint good = createQuietly(put("good.tga", tgaFile(2, 16, 16, 32, data)), 1);
    std::vector<Bytes> levels;
    // A 16 x 16 image has the sides 16, 8, 4, 2, 1, so levels 0 to 4 are the whole chain.
    for (GLint level = 0; level <= 4; ++level)
        levels.push_back(readLevel(level, GL_RGBA, 4));
    // Makes sure the last level really was read; otherwise the comparisons below could match one
    // empty buffer with another.
    ASSERT_FALSE(levels[4].empty());

    for (const std::string& bad : {put("bad.tga", tgaFile(2, 4, 4, 16, Bytes(32, 0))), dir + "/missing.tga"}) {
        GLuint failed = 0;
        stdoutOf([&] { failed = createTexture(bad.c_str(), TEX_NO_MIPMAPS); });
        EXPECT_NE(failed, good);
        // The failed load leaves its own checkerboard bound, so the good texture has to be bound
        // again before its levels can be read.
        glBindTexture(GL_TEXTURE_2D, good);
        for (GLint level = 0; level <= 4; ++level)
            EXPECT_EQ(readLevel(level, GL_RGBA, 4), levels[level]) << bad << " level " << level;
        EXPECT_FALSE(levelExists(5));
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA);
    }
}

// On Linux a backslash is an ordinary character in a file name. The test therefore needs both a
// folder with a file in it and a file whose own name contains the backslash, each with a different
// pixel to tell which one was opened.
TEST_F(CreateTexture, WindowsPathsAreTriedWithForwardSlashes)
{
    ASSERT_EQ(mkdir((dir + "/textures").c_str(), 0755), 0);
    put("textures/hull.tga", tgaFile(2, 1, 1, 24, {1, 2, 3}));
    put("top.tga", tgaFile(2, 1, 1, 24, {4, 5, 6}));
    // A real file whose name holds a backslash is opened as given.
    put("textures\\hull.tga", tgaFile(2, 1, 1, 24, {7, 8, 9}));

    // The names under test are relative, so the test works from inside the scratch folder. The
    // working directory belongs to the whole process and is put back at the end.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    struct Case {
        const char* name;
        Bytes pixel;
    };
    // The third name could lead to either file. The pixel 9, 8, 7 belongs to the one with the
    // literal backslash, so the name as given is tried before the version with forward slashes,
    // which would give 3, 2, 1.
    const Case found[] = {
        {".\\top.tga", {6, 5, 4}},
        {".\\textures\\hull.tga", {3, 2, 1}},
        {"textures\\hull.tga", {9, 8, 7}},
    };
    for (const Case& c : found) {
        SCOPED_TRACE(c.name);
        createQuietly(c.name, TEX_NO_MIPMAPS);
        EXPECT_EQ(readLevel(0, GL_RGB, 3), c.pixel);
    }
    // The printed line must carry the name as the caller wrote it, backslashes included. There is
    // a top.tga in the current folder, so the last name also shows that the loader does not fall
    // back to the bare file name.
    for (const char* missing : {".\\nothing.tga", "textures\\nothing.tga", "..\\x\\top.tga"}) {
        EXPECT_EQ(stdoutOf([&] { createTexture(missing, 1); }),
                  std::string("File not found - ") + missing + "\n");
        expectCheckerboard();
    }
    ASSERT_EQ(chdir(saved), 0);
}

// Applies three sets of parameters, each to a fresh texture, and reads them back through OpenGL.
TEST_F(CreateTexture, SetTextureParametersSetsTheBoundTexture)
{
    struct Case {
        GLint minFilter, magFilter;
        GLenum envMode;
    };
    const Case cases[] = {
        {GL_LINEAR, GL_LINEAR, GL_MODULATE},
        {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, GL_REPLACE},
        {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_DECAL},
    };
    const std::string path = put("image.tga", kRgb3x2File);
    for (const Case& c : cases) {
        GLuint name = createQuietly(path, 1);
        setTextureParameters(c.minFilter, c.magFilter, c.envMode);
        // Unbinding and binding again shows that the filters were stored in this texture object
        // and come back with it.
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_2D, name);
        GLint minFilter = 0, magFilter = 0, envMode = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        // The environment mode, unlike the filters, belongs to the texture unit, so it is queried
        // without reference to a texture and is unaffected by the rebinding above.
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
        EXPECT_EQ(minFilter, c.minFilter);
        EXPECT_EQ(magFilter, c.magFilter);
        EXPECT_EQ(envMode, static_cast<GLint>(c.envMode));
        // Nothing asks for a wrap mode: both stay OpenGL's initial repeat.
        GLint wrapS = 0, wrapT = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        EXPECT_EQ(wrapS, GL_REPEAT);
        EXPECT_EQ(wrapT, GL_REPEAT);
    }
}

// Everything the texture object holds that the upload decides: the
// internal format and every level's size and texels.
struct TextureContents {
    // The internal format and the compressed flag are read from level 0 only.
    GLint internalFormat = 0;
    GLint compressed = 0;
    std::vector<std::pair<GLint, GLint>> sizes;
    std::vector<Bytes> levels;
};

// Collects the contents of the bound texture, going up from level 0 until a level does not exist.
// The format and channel count have to suit the image, as they decide how the texels are read
// back. The copies remain usable after another texture is bound.
TextureContents boundTextureContents(GLenum format, int channels)
{
    TextureContents contents;
    contents.internalFormat = levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT);
    contents.compressed = levelParameter(0, GL_TEXTURE_COMPRESSED_ARB);
    for (GLint level = 0; levelExists(level); ++level) {
        contents.sizes.emplace_back(levelParameter(level, GL_TEXTURE_WIDTH), levelParameter(level, GL_TEXTURE_HEIGHT));
        contents.levels.push_back(readLevel(level, format, channels));
    }
    return contents;
}

// A caller that decoded the file itself gets the very texture the file gives.
TEST_F(CreateTexture, ADecodedImageGivesTheTextureOfItsFile)
{
    Bytes mipmapped;
    for (int i = 0; i < 8 * 4; ++i)
        mipmapped.insert(mipmapped.end(), {uint8_t(i), uint8_t(5 * i), uint8_t(9 * i)});
    struct Case {
        const char* name;
        Bytes file;
        int32_t options;
        GLenum format;
        int channels;
    };
    // Besides the plain formats, the rows include a 9-byte row length, a full mipmap chain, a
    // 4-bit format and a compressed one, so both entry points have to make the same choices from
    // the same options.
    const Case cases[] = {
        {"rgb, odd rows, one level", kRgb3x2File, TEX_NO_MIPMAPS, GL_RGB, 3},
        {"rgb mipmapped", tgaFile(2, 8, 4, 24, mipmapped), 1, GL_RGB, 3},
        {"rgba rle 4-bit", tgaFile(10, 3, 1, 32, {0x81, 1, 2, 3, 4, 0x00, 5, 6, 7, 8}), TEX_4BIT, GL_RGBA, 4},
        {"rgb compressed", tgaFile(2, 4, 4, 24, Bytes(48, 0x40)), TEX_COMPRESS | TEX_NO_MIPMAPS, GL_RGB, 3},
        {"luminance", tgaFile(3, 3, 2, 8, {10, 20, 30, 40, 50, 60}), TEX_LUMINANCE, GL_LUMINANCE, 1},
        {"alpha", tgaFile(3, 5, 1, 8, {1, 2, 3, 4, 5}), TEX_ALPHA | TEX_NO_MIPMAPS, GL_ALPHA, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = put("image.tga", c.file);
        createQuietly(path, c.options);
        // Has to happen before createTextureFromImage runs, because that call binds a new texture
        // and these readings follow the binding.
        TextureContents fromFile = boundTextureContents(c.format, c.channels);
        TgaImage image = {};
        ASSERT_TRUE(loadTga(path.c_str(), &image, c.options, nullptr));
        GLuint name = 0;
        // Neither the 1 used for the upload nor the initial 4, so reading 8 afterwards proves that
        // the caller's value was restored.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
        EXPECT_EQ(stdoutOf([&] { name = createTextureFromImage(&image, c.options); }), "");
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 8);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        expectBound(name);
        TextureContents fromImage = boundTextureContents(c.format, c.channels);
        EXPECT_EQ(fromImage.internalFormat, fromFile.internalFormat);
        EXPECT_EQ(fromImage.compressed, fromFile.compressed);
        EXPECT_EQ(fromImage.sizes, fromFile.sizes);
        EXPECT_EQ(fromImage.levels, fromFile.levels);
        // Two empty level lists would also compare equal; this rules that out.
        EXPECT_FALSE(fromImage.levels.empty());
        // The image stays the caller's, pixels and all.
        ASSERT_NE(image.pixels, nullptr);
        // The test owns the decoded pixels and frees them once per case, after the texture has
        // been made from them.
        freeTga(&image);
    }
}

// Without an image the result is the same checkerboard as for a bad file, but silently: there is
// no path to report, so nothing may be printed.
TEST_F(CreateTexture, NoDecodedImageGivesTheCheckerboard)
{
    TgaImage empty = {};
    // Covers a null pointer and a zeroed record whose pixels are null. The casts give both list
    // elements one type, which the braced list needs.
    for (const TgaImage* image : {static_cast<const TgaImage*>(nullptr), static_cast<const TgaImage*>(&empty)}) {
        for (int32_t options : {int32_t{1}, int32_t{TEX_NO_MIPMAPS | TEX_COMPRESS}}) {
            SCOPED_TRACE(testing::Message() << (image ? "empty record" : "null") << ", options " << options);
            GLuint name = 0;
            EXPECT_EQ(stdoutOf([&] { name = createTextureFromImage(image, options); }), "");
            expectBound(name);
            expectCheckerboard();
        }
    }
}

} // namespace
