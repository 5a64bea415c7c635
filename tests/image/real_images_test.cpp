// Every PNG, JPEG and BMP of the real files (known by their bytes, each
// distinct content once) decodes to exactly the pixels Pillow decodes, after
// its convert("RGB") for an opaque image or convert("RGBA"), read from the
// file's bytes in memory and through the file's name alike.
#include "image_checks.h"
#include "scratch_dir.h"
#include "shared_dir.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace msa;

// The manifest's columns.
enum { PATH, FORMAT, PILLOW, CHANNELS, WIDTH, HEIGHT, RAW, NOTE, COLUMNS };

ImageFormat formatNamed(const std::string& name)
{
    return name == "PNG" ? IMAGE_PNG : name == "JPEG" ? IMAGE_JPEG : name == "BMP" ? IMAGE_BMP : IMAGE_UNKNOWN;
}

class RealWorldImages : public testing::Test {
protected:
    void SetUp() override
    {
        WITH_SHARED_DIR(found, "real-world");
        folder = found;
        dir = makeScratchDir("image-real");
        ASSERT_TRUE(runPillowImages({"real", folder, dir}));
        rows = readManifest(dir);
        for (const auto& row : rows)
            ASSERT_EQ(row.size(), size_t{COLUMNS});
    }
    void TearDown() override { removeScratchDir(dir); }
    std::string folder;
    std::string dir;
    std::vector<std::vector<std::string>> rows;
};

// Pillow's decode of one file, compared with decodeImage on its bytes and
// loadTextureImage on its name.
void expectPillowsPixels(const std::string& path, const std::vector<std::string>& row, const std::string& dir)
{
    Bytes file = readFileBytes(path);
    Bytes expected = readFileBytes(dir + "/" + row[RAW]);
    int channels = std::stoi(row[CHANNELS]), width = std::stoi(row[WIDTH]), height = std::stoi(row[HEIGHT]);
    EXPECT_EQ(imageFormatOf(file.data(), file.size()), formatNamed(row[FORMAT]));

    Image image = {};
    ImageFailure failure = {};
    ASSERT_TRUE(decodeBytes(file, &image, &failure)) << statusName(failure.status) << ": " << failure.message;
    EXPECT_EQ(image.format, formatNamed(row[FORMAT]));
    EXPECT_EQ(imageDiffers(image, channels, width, height, expected), "");
    freeImage(&image);
    EXPECT_TRUE(isZeroed(image));

    AnimatedTexture animation = {};
    char frameFile[64] = "unchanged";
    ASSERT_TRUE(loadTextureImage(path.c_str(), &image, &animation, frameFile, sizeof frameFile, &failure))
        << statusName(failure.status) << ": " << failure.message;
    EXPECT_EQ(animation.frameCount, 0u);
    EXPECT_STREQ(frameFile, "");
    EXPECT_EQ(imageDiffers(image, channels, width, height, expected), "");
    freeImage(&image);
}

TEST_F(RealWorldImages, DecodeToPillowsPixels)
{
    std::map<std::string, int> counts;
    for (const auto& row : rows) {
        ++counts[row[FORMAT]];
        if (row[PILLOW] != "decoded")
            continue;
        SCOPED_TRACE(row[PATH]);
        expectPillowsPixels(folder + row[PATH], row, dir);
    }
    // Each distinct content once, as the real files' folder holds them.
    EXPECT_EQ(counts["PNG"], 381);
    EXPECT_EQ(counts["JPEG"], 73);
    EXPECT_EQ(counts["BMP"], 48);
}

// Pillow refuses a PNG whose ancillary chunk (here a colour profile) fails
// its checksum; libpng drops such a chunk with a warning, as the games'
// loaders do, and decodes the picture. It must be the picture Pillow gives
// when told not to check ancillary chunks.
TEST_F(RealWorldImages, FilesPillowRefusesForAnAncillaryChecksum)
{
    int refused = 0;
    for (const auto& row : rows) {
        if (row[PILLOW] == "decoded")
            continue;
        SCOPED_TRACE(row[PATH] + ": Pillow says " + row[NOTE]);
        ++refused;
        EXPECT_NE(row[NOTE].find("bad header checksum in b'iCCP'"), std::string::npos);
        ASSERT_NE(row[RAW], "-");
        expectPillowsPixels(folder + row[PATH], row, dir);
    }
    EXPECT_EQ(refused, 4);
}

} // namespace
