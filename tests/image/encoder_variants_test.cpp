// Files that real encoders write at test time (pillow_images.py variants:
// Pillow, ImageMagick, and a few BMPs written byte by byte where neither
// writes the variant): every PNG colour type and bit depth, palettes with
// and without transparency, interlacing, baseline and progressive JPEG,
// every common BMP depth and row order. Each decodes to exactly Pillow's
// pixels; a TGA to them in the file's row order.
#include "image_checks.h"
#include "scratch_dir.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace msa;

struct Variant {
    const char* name;
    ImageFormat format;
};

// What the Python side must have written, each checked there against the
// header the encoder wrote (colour type, bit depth, interlace, tRNS; frame
// marker and sampling; bits, compression, header size, row order).
const Variant kVariants[] = {
    {"png_grey1", IMAGE_PNG},
    {"png_grey2", IMAGE_PNG},
    {"png_grey4", IMAGE_PNG},
    {"png_grey8", IMAGE_PNG},
    {"png_grey16", IMAGE_PNG},
    {"png_grey8_trns", IMAGE_PNG},
    {"png_rgb8", IMAGE_PNG},
    {"png_rgb8_trns", IMAGE_PNG},
    {"png_rgb16", IMAGE_PNG},
    {"png_palette1", IMAGE_PNG},
    {"png_palette2", IMAGE_PNG},
    {"png_palette4", IMAGE_PNG},
    {"png_palette8", IMAGE_PNG},
    {"png_palette1_trns", IMAGE_PNG},
    {"png_palette2_trns", IMAGE_PNG},
    {"png_palette4_short_trns", IMAGE_PNG},
    {"png_palette8_trns", IMAGE_PNG},
    {"png_grey_alpha8", IMAGE_PNG},
    {"png_grey_alpha16", IMAGE_PNG},
    {"png_rgba8", IMAGE_PNG},
    {"png_rgba16", IMAGE_PNG},
    {"png_rgb8_interlaced", IMAGE_PNG},
    {"png_rgba8_interlaced", IMAGE_PNG},
    {"png_grey2_interlaced", IMAGE_PNG},
    {"png_palette4_interlaced", IMAGE_PNG},
    {"png_rgba16_interlaced", IMAGE_PNG},
    {"png_rgba8_interlaced_3x2", IMAGE_PNG},
    {"png_rgb8_interlaced_1x1", IMAGE_PNG},
    {"jpeg_baseline_420", IMAGE_JPEG},
    {"jpeg_baseline_422", IMAGE_JPEG},
    {"jpeg_baseline_444", IMAGE_JPEG},
    {"jpeg_baseline_optimized", IMAGE_JPEG},
    {"jpeg_grey", IMAGE_JPEG},
    {"jpeg_progressive", IMAGE_JPEG},
    {"jpeg_progressive_grey", IMAGE_JPEG},
    {"jpeg_magick_baseline", IMAGE_JPEG},
    {"jpeg_magick_progressive", IMAGE_JPEG},
    {"jpeg_magick_grey", IMAGE_JPEG},
    {"bmp_1", IMAGE_BMP},
    {"bmp_1_colour", IMAGE_BMP},
    {"bmp_4", IMAGE_BMP},
    {"bmp_8", IMAGE_BMP},
    {"bmp_8_grey", IMAGE_BMP},
    {"bmp_16", IMAGE_BMP},
    {"bmp_16_bitfields_565", IMAGE_BMP},
    {"bmp_16_bitfields_555", IMAGE_BMP},
    {"bmp_24", IMAGE_BMP},
    {"bmp_32", IMAGE_BMP},
    {"bmp_32_bitfields", IMAGE_BMP},
    {"bmp_32_bitfields_alpha", IMAGE_BMP},
    {"bmp_24_top_down", IMAGE_BMP},
    {"bmp_8_top_down", IMAGE_BMP},
    {"bmp_24_core_header", IMAGE_BMP},
    {"bmp_24_large", IMAGE_BMP},
    {"bmp_32_large_top_down", IMAGE_BMP},
    // Rows in the order the file stores them, as the viewer reads a TGA.
    {"tga_rgb", IMAGE_TGA},
    {"tga_rgba_rle", IMAGE_TGA},
    {"tga_rgb_top_down", IMAGE_TGA},
};

// The manifest's columns.
enum { NAME, FILE_NAME, FORMAT, CHANNELS, WIDTH, HEIGHT, RAW, COLUMNS };

class EncoderVariants : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = makeScratchDir("image-variants");
        written = runPillowImages({"variants", dir});
    }
    static void TearDownTestSuite() { removeScratchDir(dir); }
    void SetUp() override
    {
        ASSERT_TRUE(written);
        for (const auto& row : readManifest(dir)) {
            ASSERT_EQ(row.size(), size_t{COLUMNS});
            rows.push_back(row);
        }
    }
    const std::vector<std::string>* rowOf(const char* name) const
    {
        for (const auto& row : rows)
            if (row[NAME] == name)
                return &row;
        return nullptr;
    }
    static std::string dir;
    static bool written;
    std::vector<std::vector<std::string>> rows;
};

std::string EncoderVariants::dir;
bool EncoderVariants::written = false;

TEST_F(EncoderVariants, EveryVariantWasWrittenAndHasACase)
{
    std::set<std::string> cases, files;
    for (const Variant& v : kVariants)
        cases.insert(v.name);
    for (const auto& row : rows)
        files.insert(row[NAME]);
    EXPECT_EQ(cases, files);
}

// Through both doors: the bytes in memory, and the file by its name.
TEST_F(EncoderVariants, DecodeToPillowsPixels)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const std::vector<std::string>* row = rowOf(v.name);
        ASSERT_NE(row, nullptr);
        std::string path = dir + "/" + (*row)[FILE_NAME];
        Bytes file = readFileBytes(path);
        Bytes expected = readFileBytes(dir + "/" + (*row)[RAW]);
        int channels = std::stoi((*row)[CHANNELS]), width = std::stoi((*row)[WIDTH]);
        int height = std::stoi((*row)[HEIGHT]);
        EXPECT_EQ(imageFormatOf(file.data(), file.size()), v.format);
        Image image = {};
        ImageFailure failure = {};
        ASSERT_TRUE(decodeBytes(file, &image, &failure)) << statusName(failure.status) << ": " << failure.message;
        EXPECT_EQ(image.format, v.format);
        EXPECT_EQ(imageDiffers(image, channels, width, height, expected), "");
        freeImage(&image);
        ASSERT_TRUE(loadTextureImage(path.c_str(), &image, nullptr, nullptr, 0, &failure)) << failure.message;
        EXPECT_EQ(image.format, v.format);
        EXPECT_EQ(imageDiffers(image, channels, width, height, expected), "") << "read from the file";
        freeImage(&image);
    }
}

// The name says nothing: a PNG called .jpg, a BMP called .png and a JPEG
// with no extension decode as what their bytes are.
TEST_F(EncoderVariants, KnownByTheirBytesNotTheirNames)
{
    const struct {
        const char* variant;
        const char* misnamed;
        ImageFormat format;
    } misnamed[] = {
        {"png_rgba8", "picture.jpg", IMAGE_PNG},
        {"bmp_24", "picture.png", IMAGE_BMP},
        {"jpeg_progressive", "picture", IMAGE_JPEG},
    };
    for (const auto& m : misnamed) {
        SCOPED_TRACE(m.misnamed);
        const std::vector<std::string>* row = rowOf(m.variant);
        ASSERT_NE(row, nullptr);
        std::string path = dir + "/" + m.misnamed;
        writeFile(path, readFileBytes(dir + "/" + (*row)[FILE_NAME]));
        Image image = {};
        ImageFailure failure = {};
        ASSERT_TRUE(loadTextureImage(path.c_str(), &image, nullptr, nullptr, 0, &failure)) << failure.message;
        EXPECT_EQ(image.format, m.format);
        EXPECT_EQ(imageDiffers(image, std::stoi((*row)[CHANNELS]), std::stoi((*row)[WIDTH]),
                               std::stoi((*row)[HEIGHT]), readFileBytes(dir + "/" + (*row)[RAW])),
                  "");
        freeImage(&image);
    }
}

} // namespace
