// Files written by real encoders (Pillow, ImageMagick) at test time by
// make_encoder_fixtures.py: the reader must give back the very image each
// encoder was handed, rows in the order the file stores them.
#include "gl_context.h"
#include "texture.h"
#include "tga_fixture.h"
#include "tga_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// One encoder output: name is the stem of both the .tga and the .raw file holding the expected
// pixels. imageType and idField are checked against the file's header, format and channels
// describe the read-back, and options go to the loader.
struct EncoderCase {
    const char* name;
    uint8_t imageType;
    bool idField;
    GLenum format;
    int channels;
    int32_t options;
};

const EncoderCase kCases[] = {
    {"pillow_rgb_raw", 2, false, GL_RGB, 3, 1},
    {"pillow_rgb_rle", 10, false, GL_RGB, 3, 1},
    {"pillow_rgba_raw", 2, false, GL_RGBA, 4, 1},
    {"pillow_rgba_rle", 10, false, GL_RGBA, 4, 1},
    {"pillow_rgb_raw_id", 2, true, GL_RGB, 3, 1},
    {"pillow_rgba_rle_id", 10, true, GL_RGBA, 4, 1},
    {"pillow_rgb_rle_top_down", 10, false, GL_RGB, 3, 1},
    {"pillow_grey_raw", 3, false, GL_LUMINANCE, 1, TEX_LUMINANCE},
    {"magick_rgb_raw", 2, false, GL_RGB, 3, 1},
    {"magick_rgb_rle", 10, false, GL_RGB, 3, 1},
    {"magick_rgba_raw", 2, false, GL_RGBA, 4, 1},
    {"magick_rgba_rle", 10, false, GL_RGBA, 4, 1},
    {"magick_rgb_raw_id", 2, true, GL_RGB, 3, 1},
    {"magick_rgba_rle_id", 10, true, GL_RGBA, 4, 1},
};

// The fixtures are generated once for the suite and shared by its tests, which only read them.
class EncoderFiles : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = makeScratchDir("texture-test");
        // The configured paths are quoted for the shell because they may hold spaces; dir is added
        // bare, so it must hold none.
        std::string command =
            "'" VIEWER_PYTHON "' '" VIEWER_SOURCE_DIR "/tests/texture/make_encoder_fixtures.py' " + dir;
        generated = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() { removeScratchDir(dir); }
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so a failed script is reported
        // once per test instead of as many unreadable files.
        ASSERT_TRUE(generated) << "make_encoder_fixtures.py failed";
        ensureGlContext();
    }
    static std::string dir;
    static bool generated;
};

std::string EncoderFiles::dir;
bool EncoderFiles::generated = false;

TEST_F(EncoderFiles, DecodeToTheEncodersImage)
{
    for (const EncoderCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name + ".tga";
        Bytes file = readFileBytes(path);
        // A TGA header is 18 bytes; the checks below index into it.
        ASSERT_GE(file.size(), 18u);
        // The encoder wrote the kind of file this case is about.
        EXPECT_EQ(file[2], c.imageType);
        EXPECT_EQ(file[0] != 0, c.idField);
        Bytes expected = readFileBytes(dir + "/" + c.name + ".raw");

        TgaImage image = {};
        std::string out;
        int loaded = 0;
        out = stdoutOf([&] { loaded = loadTga(path.c_str(), &image, c.options, nullptr); });
        EXPECT_EQ(out, "");
        ASSERT_EQ(loaded, 1);
        EXPECT_EQ(image.channels, c.channels);
        EXPECT_EQ(image.width, 301);
        EXPECT_EQ(image.height, 203);
        // For 301 x 203 pixels this is 183309 bytes with three channels, 244412 with four and
        // 61103 for grey.
        ASSERT_EQ(image.imageSize, static_cast<int32_t>(expected.size()));
        // Compared inside EXPECT_TRUE so that a mismatch does not print both buffers.
        EXPECT_TRUE(Bytes(image.pixels, image.pixels + image.imageSize) == expected);
        freePixels(&image);
    }
}

TEST_F(EncoderFiles, UploadUnscaledAsDecoded)
{
    for (const EncoderCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name + ".tga";
        // TEX_NO_MIPMAPS keeps the odd size as it is. An RGB row is 903 bytes, not a multiple of
        // 4, so a wrong row alignment in the upload would show as shifted rows.
        EXPECT_EQ(stdoutOf([&] { createTexture(path.c_str(), c.options | TEX_NO_MIPMAPS); }), "");
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), 301);
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_HEIGHT), 203);
        EXPECT_TRUE(readLevel(0, c.format, c.channels) == readFileBytes(dir + "/" + c.name + ".raw"));
    }
    EXPECT_EQ(takeGlError(), unsigned{GL_NO_ERROR});
}

} // namespace
