// Animated textures: the [AnimatedTexture] section's FrameNNNN/DelayNNNN
// pairs read until one is missing, and the picture a texture file gives
// (an image decoded, or an animation's frame 0, found from the .ini's own
// folder by the lookup rules); then every real .ini file.
#include "image_checks.h"
#include "scratch_dir.h"
#include "shared_dir.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace msa;

// Checks the animation parser and the texture loader against tables, against fixtures copied into
// folders made per test, and against a manifest from the Python side. Text cases go straight from
// memory to parseAnimatedTexture. File cases go through loadTextureImage, and the picture it gives
// is compared with the same image decoded directly from its bytes. The fixture images are written
// once for the suite and shared, while each test builds its folders below a root of its own. A
// filled Image or AnimatedTexture belongs to the test, which frees it before using the record
// again.
struct ExpectedFrame {
    std::string file;
    float delay;
};

// One row of the parse table. The frames are listed by index, whatever order the text gives its
// pairs in.
struct Parsed {
    const char* name;
    std::string text;
    std::vector<ExpectedFrame> frames;
    // NAN: not given.
    float velocityX, velocityY, offsetX;
};

// Builds count consecutive pairs. For i = 12 the lines are Frame0012=f/0012.png and Delay0012=0.2,
// the decimal being i % 10. manyExpected repeats the pattern, so the two must change together.
std::string manyFrames(int count)
{
    std::string text = "[AnimatedTexture]\n";
    for (int i = 0; i < count; i++) {
        // A four-digit index gives 21 + 14 = 35 characters, so a pair and its terminator fit.
        char line[64];
        std::snprintf(line, sizeof line, "Frame%04d=f/%04d.png\nDelay%04d=0.%d\n", i, i, i, i % 10);
        text += line;
    }
    return text;
}

std::vector<ExpectedFrame> manyExpected(int count)
{
    std::vector<ExpectedFrame> frames;
    for (int i = 0; i < count; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "f/%04d.png", i);
        // Converted from the same digits manyFrames writes, "0.7" for i = 37, because the test
        // compares delays for exact equality.
        frames.push_back({name, std::stof("0." + std::to_string(i % 10))});
    }
    return frames;
}

// NaN compares unequal even to itself, so test for it with std::isnan and not with ==.
const float NONE = NAN;

std::vector<Parsed> parsedCases()
{
    // A value of zero that is given differs from one not given: TexOffsetX=0 expects 0.0f, not
    // NONE. In UntilAPairIsMissing, pairs 0, 1 and 3 give two frames, as the gap at 2 ends the
    // list. In UntilADelayIsMissing, Frame0001 has no delay, so one frame remains although pair 2
    // is complete.
    return {
        {"OneFrame", "[AnimatedTexture]\nFrame0000=Glow0.png\nDelay0000=0.0625\n", {{"Glow0.png", 0.0625f}},
         NONE, NONE, NONE},
        {"LinesEndingInCrLf",
         "[AnimatedTexture]\r\nTexVelocityX=1\r\nTexOffsetX=0\r\nFrame0000=_mine tex.png\r\nDelay0000=1.0\r\n",
         {{"_mine tex.png", 1.0f}}, 1.0f, NONE, 0.0f},
        {"VelocityAndOffset",
         "[AnimatedTexture]\nTexVelocityY=-0.5\nTexOffsetX=0.25\nTexVelocityX=2\nFrame0000=a.png\nDelay0000=1\n",
         {{"a.png", 1.0f}}, 2.0f, -0.5f, 0.25f},
        {"NoFinalNewline", "[AnimatedTexture]\nFrame0000=a.png\nDelay0000=0.5", {{"a.png", 0.5f}}, NONE, NONE, NONE},
        {"NamesAsWritten", "[AnimatedTexture]\nFrame0000=frames\\Tap Note 0.PNG\nDelay0000=2\n",
         {{"frames\\Tap Note 0.PNG", 2.0f}}, NONE, NONE, NONE},
        {"PairsInAnyOrder",
         "[AnimatedTexture]\nDelay0001=0.2\nFrame0001=b.png\nDelay0000=0.1\nFrame0000=a.png\n",
         {{"a.png", 0.1f}, {"b.png", 0.2f}}, NONE, NONE, NONE},
        {"UntilAPairIsMissing",
         "[AnimatedTexture]\nFrame0000=a.png\nDelay0000=1\nFrame0001=b.png\nDelay0001=1\n"
         "Frame0003=d.png\nDelay0003=1\n",
         {{"a.png", 1.0f}, {"b.png", 1.0f}}, NONE, NONE, NONE},
        {"UntilADelayIsMissing",
         "[AnimatedTexture]\nFrame0000=a.png\nDelay0000=1\nFrame0001=b.png\nFrame0002=c.png\nDelay0002=1\n",
         {{"a.png", 1.0f}}, NONE, NONE, NONE},
        {"HundredAndSevenFrames", manyFrames(107), manyExpected(107), NONE, NONE, NONE},
    };
}

// First checks that the parser's has flag agrees with the table, then compares values if both
// sides have one. When has is false the value is not looked at, so nothing is required of it.
void expectOptional(bool has, float value, float expected, const char* what)
{
    EXPECT_EQ(has, !std::isnan(expected)) << what;
    if (has && !std::isnan(expected)) {
        EXPECT_EQ(value, expected) << what;
    }
}

TEST(AnimatedTextureText, PairsAndTheirValues)
{
    // The range-for keeps the returned vector alive until the loop ends, so the references c and
    // expected stay valid.
    for (const Parsed& c : parsedCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<ExpectedFrame>& expected = c.frames;
        AnimatedTexture animation = {};
        ImageFailure failure = {};
        ASSERT_TRUE(parseAnimatedTexture(c.text.data(), c.text.size(), &animation, &failure)) << failure.message;
        // Must stop the test on a mismatch, since the loop below indexes animation.frames up to
        // expected.size().
        ASSERT_EQ(animation.frameCount, expected.size());
        for (size_t i = 0; i < expected.size(); i++) {
            EXPECT_STREQ(animation.frames[i].file, expected[i].file.c_str()) << "frame " << i;
            EXPECT_EQ(animation.frames[i].delay, expected[i].delay) << "frame " << i;
        }
        expectOptional(animation.hasVelocityX, animation.velocityX, c.velocityX, "TexVelocityX");
        expectOptional(animation.hasVelocityY, animation.velocityY, c.velocityY, "TexVelocityY");
        expectOptional(animation.hasOffsetX, animation.offsetX, c.offsetX, "TexOffsetX");
        freeAnimatedTexture(&animation);
        // Freeing also resets the record, so that it reads as an animation with no frames rather
        // than pointing at released memory.
        EXPECT_EQ(animation.frameCount, 0u);
        EXPECT_EQ(animation.frames, nullptr);
    }
}

TEST(AnimatedTextureText, KnownByItsBytes)
{
    std::string text = "[AnimatedTexture]\nFrame0000=a.png\nDelay0000=1\n";
    EXPECT_EQ(imageFormatOf(text.data(), text.size()), IMAGE_ANIMATED);
    Image image = {};
    ImageFailure failure = {};
    // It names other files, so it is no image by itself.
    EXPECT_FALSE(decodeImage(text.data(), text.size(), &image, &failure));
    // The bytes are recognised but cannot be decoded alone, a different answer from
    // IMAGE_NOT_AN_IMAGE, which unknown bytes get.
    EXPECT_EQ(failure.status, IMAGE_UNSUPPORTED);
    EXPECT_EQ(failureProblem(failure), "");
}

// ---- the picture a texture file gives ----

class TextureFiles : public testing::Test {
protected:
    // The result is kept in written rather than asserted here, so that SetUp can fail each test
    // that needs the fixtures.
    static void SetUpTestSuite()
    {
        fixtures = makeScratchDir("image-animated-fixtures");
        written = runPillowImages({"fixtures", fixtures});
    }
    static void TearDownTestSuite() { removeScratchDir(fixtures); }
    void SetUp() override
    {
        ASSERT_TRUE(written);
        root = makeScratchDir("image-animated");
    }
    void TearDown() override { removeScratchDir(root); }
    // mkdir makes one level and refuses a folder that exists, so "anim" has to come before
    // "anim/frames". A failed ASSERT returns from this helper, not from the test that called it.
    void folder(const std::string& below) { ASSERT_EQ(::mkdir((root + "/" + below).c_str(), 0755), 0); }
    void copyFixture(const char* name, const std::string& below)
    {
        writeFile(root + "/" + below, readFileBytes(fixtures + "/" + name));
    }
    // The reference picture, decoded from the fixture's bytes without any lookup by name. The
    // caller owns it and must call freeImage.
    Image decoded(const char* fixture)
    {
        Image image = {};
        EXPECT_TRUE(decodeBytes(readFileBytes(fixtures + "/" + fixture), &image, nullptr));
        return image;
    }
    static std::string fixtures;
    static bool written;
    std::string root;
};

std::string TextureFiles::fixtures;
bool TextureFiles::written = false;

// Copies the pixels into a string, so that == compares length and content and zero bytes do not
// end it. The length counts one byte per channel with no padding between rows, and is worked out
// in size_t rather than int. An image without pixels gives an empty string.
std::string pixelsOf(const Image& image)
{
    return image.pixels ? std::string(reinterpret_cast<const char*>(image.pixels),
                                      size_t(image.width) * size_t(image.height) * size_t(image.channels))
                        : std::string();
}

// Frame 0 is found from the .ini's folder, by the same rules as a texture
// name: here only by letter case, with backslashes. A frame of the same name
// beside the working folder or one folder up is not taken.
TEST_F(TextureFiles, FrameZeroFromTheAnimationsFolder)
{
    folder("anim");
    folder("anim/frames");
    folder("frames");
    copyFixture("rgba.png", "anim/frames/glow0.png");
    // The decoy comes from another fixture than the wanted frame, so the picture comparison can
    // tell them apart as well as the path.
    copyFixture("rgb.png", "frames/Glow0.PNG");
    copyFixture("rgb.png", "anim/frames/glow1.png");
    writeFile(root + "/anim/glow.ini", std::string("[AnimatedTexture]\r\nFrame0000=Frames\\Glow0.PNG\r\n"
                                                   "Delay0000=0.25\r\nFrame0001=frames\\glow1.png\r\n"
                                                   "Delay0001=0.5\r\nTexVelocityX=1\r\n"));
    std::string path = root + "/anim/glow.ini";
    Image image = {};
    AnimatedTexture animation = {};
    // Filled beforehand, so that the check of the path shows the loader wrote it.
    char frameFile[4096] = "unchanged";
    ImageFailure failure = {};
    ASSERT_TRUE(loadTextureImage(path.c_str(), &image, &animation, frameFile, sizeof frameFile, &failure))
        << failure.message;
    EXPECT_EQ(std::string(frameFile), root + "/anim/frames/glow0.png");
    ASSERT_EQ(animation.frameCount, 2u);
    // The record keeps the spelling of the .ini, while frameFile above has the name as it is on
    // disk.
    EXPECT_STREQ(animation.frames[0].file, "Frames\\Glow0.PNG");
    EXPECT_EQ(animation.frames[1].delay, 0.5f);
    EXPECT_TRUE(animation.hasVelocityX);
    Image expected = decoded("rgba.png");
    EXPECT_EQ(image.format, IMAGE_PNG);
    // pixelsOf serves here for its length, which gives the end of the expected byte range.
    EXPECT_EQ(imageDiffers(image, expected.channels, expected.width, expected.height,
                           Bytes(expected.pixels, expected.pixels + pixelsOf(expected).size())),
              "");
    freeImage(&expected);
    freeImage(&image);
    freeAnimatedTexture(&animation);
}

// Known by its bytes, not its name: an animation called .png, a PNG called
// .ini; a frame named as written, and the frames after frame 0 not needed.
TEST_F(TextureFiles, WhatTheBytesAreNotTheName)
{
    copyFixture("rgb.png", "picture.ini");
    copyFixture("rgba.png", "frame.png");
    writeFile(root + "/animation.png", std::string("[AnimatedTexture]\nFrame0000=frame.png\nDelay0000=1\n"
                                                   "Frame0001=never-written.png\nDelay0001=1\n"));
    const struct {
        const char* file;
        const char* fixture;
        uint32_t frames;
        const char* frameFile;
    } cases[] = {
        {"picture.ini", "rgb.png", 0, ""},
        {"animation.png", "rgba.png", 2, "frame.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = root + "/" + c.file;
        Image image = {};
        AnimatedTexture animation = {};
        char frameFile[4096] = "unchanged";
        ImageFailure failure = {};
        ASSERT_TRUE(loadTextureImage(path.c_str(), &image, &animation, frameFile, sizeof frameFile, &failure))
            << failure.message;
        EXPECT_EQ(animation.frameCount, c.frames);
        // For picture.ini, which has no frame file, the buffer must come back empty and not still
        // say "unchanged"; for animation.png it must hold root + "/frame.png".
        EXPECT_EQ(std::string(frameFile), *c.frameFile ? root + "/" + c.frameFile : "");
        Image expected = decoded(c.fixture);
        EXPECT_EQ(pixelsOf(image), pixelsOf(expected));
        freeImage(&expected);
        freeImage(&image);
        freeAnimatedTexture(&animation);
        // Neither record is needed.
        ASSERT_TRUE(loadTextureImage(path.c_str(), &image, nullptr, nullptr, 0, nullptr));
        freeImage(&image);
    }
}

// Names that open no regular file.
TEST_F(TextureFiles, OnlyRegularFiles)
{
    folder("folder");
    ASSERT_EQ(::symlink("/dev/null", (root + "/null").c_str()), 0);
    // A plain open of a FIFO for reading waits for a writer, and none comes here, so a loader that
    // opened it that way would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0644), 0);
    // "missing" is not created above; it must give the same status as the three names that exist
    // but are no regular files.
    for (const char* name : {"folder", "null", "fifo", "missing"}) {
        SCOPED_TRACE(name);
        std::string path = root + "/" + name;
        Image image = {};
        ImageFailure failure = {};
        EXPECT_FALSE(loadTextureImage(path.c_str(), &image, nullptr, nullptr, 0, &failure));
        EXPECT_EQ(failure.status, IMAGE_NOT_FOUND) << statusName(failure.status);
        EXPECT_EQ(failureProblem(failure), "");
        EXPECT_TRUE(isZeroed(image));
    }
}

// ---- the real .ini files ----

// Every real .ini parses with as many frames as it has Frame lines, and
// gives frame 0 decoded, found where the Python side's own lookup by the
// games' rules finds it; a frame 0 that no rule finds is refused as not
// found.
TEST(RealAnimatedTextures, EachParsesAndItsFrameZeroDecodes)
{
    WITH_SHARED_DIR(folder, "real-world");
    std::string dir = makeScratchDir("image-real-animations");
    ASSERT_TRUE(runPillowImages({"animations", folder, dir}));
    // Columns: the .ini's path below the shared folder, its number of frames, frame 0's name as
    // written, and the path of the file found for it, or "-" if there is none.
    auto rows = readManifest(dir);
    removeScratchDir(dir);
    // A fixed count, so that a short or empty manifest cannot pass by leaving the loop little to
    // check.
    EXPECT_EQ(rows.size(), 54u);
    int missing = 0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 4u);
        SCOPED_TRACE(row[0]);
        std::string path = folder + row[0];
        uint32_t frames = uint32_t(std::stoul(row[1]));
        Bytes file = readFileBytes(path);
        EXPECT_EQ(imageFormatOf(file.data(), file.size()), IMAGE_ANIMATED);
        AnimatedTexture parsed = {};
        ImageFailure failure = {};
        ASSERT_TRUE(parseAnimatedTexture(file.data(), file.size(), &parsed, &failure)) << failure.message;
        EXPECT_EQ(parsed.frameCount, frames);
        EXPECT_STREQ(parsed.frames[0].file, row[2].c_str());
        freeAnimatedTexture(&parsed);

        Image image = {};
        AnimatedTexture animation = {};
        char frameFile[4096] = "";
        bool loaded = loadTextureImage(path.c_str(), &image, &animation, frameFile, sizeof frameFile, &failure);
        // Parsing and finding are separate steps: this .ini parsed above, yet loading it must
        // fail.
        if (row[3] == "-") {
            ++missing;
            EXPECT_FALSE(loaded);
            EXPECT_EQ(failure.status, IMAGE_NOT_FOUND) << statusName(failure.status);
            EXPECT_EQ(failureProblem(failure), "");
            continue;
        }
        ASSERT_TRUE(loaded) << statusName(failure.status) << ": " << failure.message;
        EXPECT_EQ(animation.frameCount, frames);
        EXPECT_EQ(std::string(frameFile), folder + row[3]);
        Image frame = {};
        // Decoded again from the path the loader reported, which ties the picture to that very
        // file.
        ASSERT_TRUE(decodeBytes(readFileBytes(frameFile), &frame, &failure)) << frameFile;
        EXPECT_EQ(pixelsOf(image), pixelsOf(frame));
        // Equal bytes do not settle the shape, as 2 x 8 and 4 x 4 pixels have the same length, so
        // the width is compared too.
        EXPECT_EQ(image.width, frame.width);
        freeImage(&frame);
        freeImage(&image);
        freeAnimatedTexture(&animation);
    }
    // The real files as they are: one names a frame nobody shipped.
    EXPECT_EQ(missing, 1);
}

} // namespace
