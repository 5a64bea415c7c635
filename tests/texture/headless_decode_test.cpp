// The TGA reader in a process with no display and no OpenGL library at all:
// it decodes, refuses with its message, prints nothing and closes its files.
#include "tga_files.h"
#include "tga_internal.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace msa;

namespace {

// Called by dl_iterate_phdr for each loaded object; a nonzero return would stop the walk early.
int countLoadedGlLibraries(dl_phdr_info* info, size_t, void* count)
{
    // Only the part after the last slash is compared: "/usr/lib/libGL.so.1" becomes "libGL.so.1".
    // The dot in "libGL." keeps libGLU and libGLX from matching it too.
    const char* name = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
    name = name ? name + 1 : info->dlpi_name;
    for (const char* library : {"libGL.", "libOpenGL.", "libGLX", "libEGL.", "libGLU."})
        if (name && std::strncmp(name, library, std::strlen(library)) == 0)
            ++*static_cast<int*>(count);
    return 0;
}

// The count includes "." and ".." and the descriptor opendir itself uses. These extras are the
// same in each call, so compare two counts and don't read one as the number of open files.
int openDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

class HeadlessDecode : public testing::Test {
protected:
    static void SetUpTestSuite() { dir = makeScratchDir("headless-decode"); }
    static void TearDownTestSuite() { removeScratchDir(dir); }
    static std::string dir;
};
std::string HeadlessDecode::dir;

TEST_F(HeadlessDecode, RunsWithoutDisplayOrOpenGl)
{
    // Fails when the program is started by hand from a desktop session, where DISPLAY is set.
    EXPECT_EQ(std::getenv("DISPLAY"), nullptr) << "ctest runs this test with DISPLAY unset";
    int glLibraries = 0;
    dl_iterate_phdr(countLoadedGlLibraries, &glLibraries);
    EXPECT_EQ(glLibraries, 0);
}

// pixels is the whole decoded buffer expected, so its size also checks imageSize.
struct GoodCase {
    const char* name;
    Bytes file;
    int32_t options;
    int32_t channels;
    Bytes pixels;
};

TEST_F(HeadlessDecode, DecodesRawAndRunLengthFiles)
{
    // Colour is stored blue first and comes out red first: 1, 2, 3 becomes 3, 2, 1. Bytes missing
    // at the end count as zero, so a last pixel of just 4 gives 0, 0, 4. In a run-length packet
    // the low seven bits plus one are the pixel count and the top bit marks a repeat: 0x02 is
    // three pixels stored one by one, 0x81 one pixel used twice, here filling two rows of width 1.
    const GoodCase cases[] = {
        {"raw 24-bit", tgaFile(2, 2, 1, 24, {1, 2, 3, 4, 5, 6}), 1, 3, {3, 2, 1, 6, 5, 4}},
        {"raw 32-bit", tgaFile(2, 1, 2, 32, {1, 2, 3, 4, 5, 6, 7, 8}), 1, 4,
         {3, 2, 1, 4, 7, 6, 5, 8}},
        {"raw 24-bit ending early", tgaFile(2, 2, 1, 24, {1, 2, 3, 4}), 1, 3, {3, 2, 1, 0, 0, 4}},
        {"run-length 24-bit", tgaFile(10, 3, 1, 24, {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 1, 3,
         {3, 2, 1, 6, 5, 4, 9, 8, 7}},
        {"run-length 32-bit, run across rows", tgaFile(10, 1, 2, 32, {0x81, 0x10, 0x20, 0x30, 0x40}),
         1, 4, {0x30, 0x20, 0x10, 0x40, 0x30, 0x20, 0x10, 0x40}},
        {"run-length with an ID field", tgaFile(10, 2, 1, 24, {0x00, 1, 2, 3, 0x80, 4, 5, 6}, 9), 1,
         3, {3, 2, 1, 6, 5, 4}},
        {"greyscale as luminance", tgaFile(3, 3, 1, 8, {9, 8, 7}), TEX_LUMINANCE, 1,
         {9, 8, 7}},
        {"greyscale as alpha", tgaFile(3, 1, 1, 8, {5}), TEX_ALPHA, 1, {5}},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/good.tga";
        writeFile(path, c.file);
        // Counted after the file is written and closed, so any difference later comes from the
        // load.
        int descriptors = openDescriptors();
        TgaImage image = {};
        // A marker value: a successful load must leave the caller's pointer alone, not set it to
        // null or an empty text.
        const char* failure = "untouched";
        int loaded = 0;
        EXPECT_EQ(stdoutOf([&] { loaded = loadTga(path.c_str(), &image, c.options, &failure); }), "");
        ASSERT_EQ(loaded, 1);
        EXPECT_STREQ(failure, "untouched");
        EXPECT_EQ(image.channels, c.channels);
        ASSERT_EQ(image.imageSize, static_cast<int32_t>(c.pixels.size()));
        ASSERT_NE(image.pixels, nullptr);
        EXPECT_EQ(Bytes(image.pixels, image.pixels + image.imageSize), c.pixels);
        freePixels(&image);
        EXPECT_EQ(openDescriptors(), descriptors);
    }
}

Bytes firstBytes(Bytes bytes, size_t count)
{
    // Works on its own copy. A count above the size would pad with zeros instead of cutting.
    bytes.resize(count);
    return bytes;
}

struct BadCase {
    const char* name;
    Bytes file; // empty: no file at all
    int32_t options;
    const char* message;
};

TEST_F(HeadlessDecode, RefusesWithTheMessageAndNoBuffer)
{
    // The raw and the run-length 16-bit files have different messages, while both colour-mapped
    // kinds share one. The cut header keeps 11 of its 18 bytes, so it ends before the size fields.
    const BadCase cases[] = {
        {"missing file", {}, 1, "File not found"},
        {"colour-mapped", tgaFile(1, 2, 2, 8, Bytes(4, 1)), 1, "8-bit colour no longer supported"},
        {"run-length colour-mapped", tgaFile(9, 2, 2, 8, Bytes(4, 1)), 1,
         "8-bit colour no longer supported"},
        {"16-bit raw", tgaFile(2, 2, 2, 16, Bytes(8, 1)), 1, "Unsupported RGB format"},
        {"16-bit run-length", tgaFile(10, 2, 2, 16, {0x83, 1, 2}), 1,
         "Unsupported compressed RGB format"},
        {"greyscale without an option", tgaFile(3, 2, 2, 8, Bytes(4, 1)), 1,
         "Must be LUMINANCE or ALPHA greyscale"},
        {"header cut short", firstBytes(tgaHeader(2, 2, 2, 24), 11), 1, "Truncated TGA header"},
        {"zero width", tgaFile(2, 0, 4, 24, Bytes(12, 1)), 1, "Unsupported image size"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/bad.tga";
        // Removes the previous case's file; otherwise a case with no bytes would load that one
        // instead of finding none.
        std::remove(path.c_str());
        if (!c.file.empty())
            writeFile(path, c.file);
        int descriptors = openDescriptors();
        TgaImage image = {};
        const char* failure = nullptr;
        // Starts at 1 so that the 0 expected below can only come from loadTga.
        int loaded = 1;
        EXPECT_EQ(stdoutOf([&] { loaded = loadTga(path.c_str(), &image, c.options, &failure); }), "");
        EXPECT_EQ(loaded, 0);
        EXPECT_STREQ(failure, c.message);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(openDescriptors(), descriptors);
        // The message is the caller's to ask for.
        TgaImage again = {};
        // A null message pointer must be accepted and change nothing else about the refusal.
        EXPECT_EQ(loadTga(path.c_str(), &again, c.options, nullptr), 0);
        EXPECT_EQ(again.pixels, nullptr);
        // pixels is null after a refusal, so these calls rely on freePixels accepting an image
        // without a buffer.
        freePixels(&image);
        freePixels(&again);
    }
}

} // namespace
