// The public TGA suite in the shared real-textures folder: each file gives
// its image, checked against Pillow's decode of the same file, or its line.
#include "gl_context.h"
#include "memory_reading.h"
#include "shared_dir.h"
#include "texture.h"
#include "tga_fixture.h"
#include "tga_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

// One row of the suite: a file read with one set of options. A null message means the file must
// decode, and format then fixes the expected channel count. With a message set the file must be
// refused, format is 0 and no test reads it.
struct RealCase {
    const char* file;
    int32_t options;
    const char* message; // nullptr: the image
    GLenum format;
};

// A file may have several rows, one per option set: the 27 rows name 23 distinct files.
// EveryFileHasACase relies on that second number.
const RealCase kCases[] = {
    {"UTC24.TGA", 1, nullptr, GL_RGB},
    {"UTC32.TGA", 1, nullptr, GL_RGBA},
    {"FLAG_B24.TGA", 1, nullptr, GL_RGB},
    {"FLAG_B32.TGA", 1, nullptr, GL_RGBA},
    {"FLAG_T32.TGA", 1, nullptr, GL_RGBA},
    {"XING_B24.TGA", 1, nullptr, GL_RGB},
    {"XING_B32.TGA", 1, nullptr, GL_RGBA},
    {"XING_T24.TGA", 1, nullptr, GL_RGB},
    {"XING_T32.TGA", 1, nullptr, GL_RGBA},
    {"CTC24.TGA", 1, nullptr, GL_RGB},
    {"CTC32.TGA", 1, nullptr, GL_RGBA},
    {"UTC16.TGA", 1, "Unsupported RGB format", 0},
    {"FLAG_B16.TGA", 1, "Unsupported RGB format", 0},
    {"FLAG_T16.TGA", 1, "Unsupported RGB format", 0},
    {"XING_B16.TGA", 1, "Unsupported RGB format", 0},
    {"XING_T16.TGA", 1, "Unsupported RGB format", 0},
    {"CTC16.TGA", 1, "Unsupported compressed RGB format", 0},
    {"UCM8.TGA", 1, "8-bit colour no longer supported", 0},
    {"CCM8.TGA", 1, "8-bit colour no longer supported", 0},
    {"32bit_pal.tga", 1, "8-bit colour no longer supported", 0},
    {"UBW8.TGA", 1, "Must be LUMINANCE or ALPHA greyscale", 0},
    {"CBW8.TGA", 1, "Unsupported image type", 0},
    {"grayalpha_16bpp.tga", 1, "Unsupported image type", 0},
    // Beyond the model reader's option value:
    {"UBW8.TGA", TEX_LUMINANCE, nullptr, GL_LUMINANCE},
    {"UBW8.TGA", TEX_ALPHA, nullptr, GL_ALPHA},
    {"CBW8.TGA", TEX_LUMINANCE, "Unsupported image type", 0},
    {"CTC16.TGA", TEX_LUMINANCE | TEX_NO_MIPMAPS, "Unsupported compressed RGB format", 0},
};

class RealTextures : public testing::Test {
protected:
    // The tests build paths as folder + file with nothing in between, so the folder found here has
    // to end in a slash.
    void SetUp() override
    {
        WITH_SHARED_DIR(found, "real-textures");
        folder = found;
        ensureGlContext();
        dir = makeScratchDir("texture-test");
    }
    void TearDown() override { removeScratchDir(dir); }
    // Runs the Python script through the shell and reads back the raw bytes it wrote. Single
    // quotes keep spaces in the paths from splitting the arguments. Each call reuses expected.raw
    // in the scratch folder, so a result must be read before the next call. On failure it returns
    // an empty buffer, which the caller has to check for.
    Bytes pillowDecode(const std::string& path)
    {
        std::string raw = dir + "/expected.raw";
        std::string command = "'" VIEWER_PYTHON "' '" VIEWER_SOURCE_DIR "/tests/texture/decode_with_pillow.py' '" +
                              path + "' '" + raw + "'";
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "decode_with_pillow.py failed on " << path;
            return {};
        }
        return readFileBytes(raw);
    }
    std::string folder;
    std::string dir;
};

// Checks the table against the folder in both directions. Every TGA file must be named by a case,
// and since the table holds 23 distinct names, finding exactly 23 covered files also means that no
// case names a file that is absent.
TEST_F(RealTextures, EveryFileHasACase)
{
    // A set folds the repeated rows, such as the three for UBW8.TGA, so count() gives 1 for a
    // covered name however many rows it has.
    std::set<std::string> covered;
    for (const RealCase& c : kCases)
        covered.insert(c.file);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        std::string extension = entry.path().extension().string();
        // Only these two spellings count as images; anything else in the folder is passed over and
        // does not add to the total.
        if (extension != ".tga" && extension != ".TGA")
            continue;
        ++files;
        EXPECT_EQ(covered.count(name), 1u) << name << " has no case";
    }
    EXPECT_EQ(files, 23);
}

TEST_F(RealTextures, BytesInMemoryReadAsTheFile)
{
    // Takes refused rows as well as decodable ones: reading from memory has to agree with reading
    // from the file on failures too. An empty string means no difference.
    for (const RealCase& c : kCases)
        EXPECT_EQ(tgaReadingsDiffer(folder + c.file, c.options), "");
}

// Compares loadTga's buffer with Pillow's byte for byte, for the rows without a message. Nothing
// here goes through a texture, so a mismatch points to the decoder and not to the upload.
TEST_F(RealTextures, ImagesMatchPillowInFileRowOrder)
{
    for (const RealCase& c : kCases) {
        if (c.message)
            continue;
        std::string path = folder + c.file;
        SCOPED_TRACE(testing::Message() << c.file << " options " << c.options);
        Bytes expected = pillowDecode(path);
        // Stops at a failed Pillow run, since an empty reference would say nothing about the
        // decoder.
        ASSERT_FALSE(expected.empty());
        TgaImage image = {};
        int loaded = 0;
        EXPECT_EQ(stdoutOf([&] { loaded = loadTga(path.c_str(), &image, c.options, nullptr); }), "");
        ASSERT_EQ(loaded, 1);
        // Luminance and alpha both fall to the last branch: one channel each.
        EXPECT_EQ(image.channels, c.format == GL_RGBA ? 4 : c.format == GL_RGB ? 3 : 1);
        ASSERT_EQ(image.imageSize, static_cast<int32_t>(expected.size()));
        EXPECT_TRUE(Bytes(image.pixels, image.pixels + image.imageSize) == expected);
        freePixels(&image);
    }
}

// A refused file still yields a usable texture: the name is live, level 0 is the checkerboard and
// there is no level 1. The printed line ends with the path exactly as it was passed in.
TEST_F(RealTextures, RefusedFilesPrintTheirLineAndGiveTheCheckerboard)
{
    for (const RealCase& c : kCases) {
        if (!c.message)
            continue;
        std::string path = folder + c.file;
        SCOPED_TRACE(c.file);
        GLuint name = 0;
        EXPECT_EQ(stdoutOf([&] { name = createTexture(path.c_str(), c.options); }),
                  std::string(c.message) + " - " + path + "\n");
        EXPECT_EQ(glIsTexture(name), GL_TRUE);
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_LUMINANCE4);
        EXPECT_FALSE(levelExists(1));
        EXPECT_TRUE(readLevel(0, GL_LUMINANCE, 1) == expectedChecker());
    }
}

// Option value 1 does not contain TEX_NO_MIPMAPS, so level 1 must exist. The parameters are set
// between the load and the closing error check, so an OpenGL error from either call fails the
// test.
TEST_F(RealTextures, ModelReaderOptionsBuildMipmappedTextures)
{
    for (const char* file : {"UTC24.TGA", "CTC32.TGA", "XING_T24.TGA"}) {
        SCOPED_TRACE(file);
        std::string path = folder + file;
        EXPECT_EQ(stdoutOf([&] { createTexture(path.c_str(), 1); }), "");
        setTextureParameters(GL_LINEAR, GL_LINEAR, GL_MODULATE);
        EXPECT_TRUE(levelExists(0));
        EXPECT_TRUE(levelExists(1));
    }
    EXPECT_EQ(takeGlError(), unsigned{GL_NO_ERROR});
}

} // namespace
