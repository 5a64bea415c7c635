// The bundled textures cut short at every length (or, for large files, at
// every length near either end and at hundreds spread between). A cut with
// its whole header gives the image, silently, holding what the cut holds and
// zeros after (read here independently); a shorter one gives the checkerboard
// with one line. The sanitizer build watches each for bad memory use and leaks.
#include "cut_lengths.h"
#include "gl_context.h"
#include "memory_reading.h"
#include "tga_fixture.h"
#include "texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const size_t HEADER_BYTES = 18;

// What one createTexture call left in its texture object.
struct Loaded {
    std::string printed;
    GLint width, height;
    Bytes pixels; // level 0, in the image's format, or as luminance for 128 x 128
};

Loaded load(const std::string& path, GLenum format, int channels)
{
    Loaded result;
    GLuint name = 0;
    result.printed = stdoutOf([&] { name = createTexture(path.c_str(), 1); });
    result.width = levelParameter(0, GL_TEXTURE_WIDTH);
    result.height = levelParameter(0, GL_TEXTURE_HEIGHT);
    bool checker = result.width == 128 && result.height == 128 && !result.printed.empty();
    result.pixels = checker ? readLevel(0, GL_LUMINANCE, 1) : readLevel(0, format, channels);
    glDeleteTextures(1, &name);
    return result;
}

// The image a cut of length bytes should give, read here independently:
// true colour with no ID field or colour map, rows in file order, channels
// R, G, B(, A), and 0 for every byte the cut lacks.
Bytes expectedPixels(const Bytes& file, size_t length)
{
    const size_t step = file[16] / 8;
    Bytes out(size_t(file[12] | file[13] << 8) * size_t(file[14] | file[15] << 8) * step, 0);
    const uint8_t* in = file.data();
    size_t at = HEADER_BYTES, put = 0;
    // One pixel from in[from], swapped from B, G, R(, A).
    auto pixel = [&](size_t from, size_t to) {
        uint8_t value[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < step && from + k < length; k++)
            value[k] = in[from + k];
        out[to] = value[2];
        out[to + 1] = value[1];
        out[to + 2] = value[0];
        if (step == 4)
            out[to + 3] = value[3];
    };
    if (file[2] == 2) {
        for (; put < out.size() && at < length; put += step, at += step)
            pixel(at, put);
        return out;
    }
    while (put < out.size() && at < length) {
        uint8_t header = in[at++];
        size_t count = std::min<size_t>((header & 0x7F) + 1, (out.size() - put) / step);
        if (header & 0x80) {
            pixel(at, put);
            for (size_t i = 1; i < count; i++)
                std::memcpy(&out[put + i * step], &out[put], step);
            at += step;
        } else {
            for (size_t i = 0; i < count; i++, at += step)
                pixel(at, put + i * step);
        }
        put += count * step;
    }
    return out;
}

size_t differingPixels(const Bytes& a, const Bytes& b, size_t step)
{
    if (a.size() != b.size())
        return SIZE_MAX;
    if (std::memcmp(a.data(), b.data(), a.size()) == 0)
        return 0;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); i += step)
        differing += std::memcmp(&a[i], &b[i], step) != 0;
    return differing;
}

class TgaTruncationTest : public testing::TestWithParam<const char*> {};

TEST_P(TgaTruncationTest, EachCutGivesTheImageOrTheCheckerboard)
{
    ensureGlContext();
    std::string source = std::string(VIEWER_SOURCE_DIR) + "/assets/" + GetParam();
    Bytes file = readFileBytes(source);
    ASSERT_GT(file.size(), HEADER_BYTES) << source;
    const bool runLength = file[2] == 10;
    const int channels = file[16] / 8;
    ASSERT_TRUE((file[2] == 2 || runLength) && (channels == 3 || channels == 4)) << source;
    const GLenum format = channels == 4 ? GL_RGBA : GL_RGB;

    std::string dir = makeScratchDir("tga-cuts");
    std::string path = dir + "/" + GetParam();
    writeFile(path, file);
    Loaded whole = load(path, format, channels);
    ASSERT_EQ(whole.printed, "");
    ASSERT_EQ(whole.width, file[12] | file[13] << 8);
    ASSERT_EQ(whole.height, file[14] | file[15] << 8);
    ASSERT_EQ(file[0] | file[1], 0) << "no ID field, no colour map";
    ASSERT_EQ(differingPixels(whole.pixels, expectedPixels(file, file.size()), channels), 0u);

    std::vector<std::string> problems;
    std::vector<size_t> lengths = cutLengths(file.size());
    size_t checkerboards = 0;
    for (size_t length : lengths) {
        writeFile(path, Bytes(file.begin(), file.begin() + static_cast<long>(length)));
        Loaded cut = load(path, format, channels);
        std::string at = "cut at " + std::to_string(length) + ": ";
        std::string fromMemory = tgaReadingsDiffer(path, 1);
        if (!fromMemory.empty())
            problems.push_back(at + fromMemory);
        if (length < HEADER_BYTES) {
            ++checkerboards;
            if (cut.printed != "Truncated TGA header - " + path + "\n")
                problems.push_back(at + "printed \"" + cut.printed + "\"");
            if (cut.pixels != expectedChecker())
                problems.push_back(at + "no checkerboard");
            continue;
        }
        if (!cut.printed.empty())
            problems.push_back(at + "printed \"" + cut.printed + "\"");
        if (cut.width != whole.width || cut.height != whole.height) {
            problems.push_back(at + std::to_string(cut.width) + " x " + std::to_string(cut.height));
            continue;
        }
        // A run-length pixel cut short may keep, in the channels it lacks,
        // what its packet's previous pixel left there.
        size_t differing = differingPixels(cut.pixels, expectedPixels(file, length), channels);
        std::string problem;
        if (differing > (runLength ? 1u : 0u))
            problem = std::to_string(differing) + " pixels differ from what the cut holds";
        if (!problem.empty())
            problems.push_back(at + problem);
    }
    removeScratchDir(dir);
    std::printf("%s: %zu cuts, %zu checkerboards\n", GetParam(), lengths.size(), checkerboards);
    for (size_t i = 0; i < problems.size() && i < 20; i++)
        ADD_FAILURE() << problems[i];
    EXPECT_EQ(problems.size(), 0u);
    EXPECT_EQ(takeGlError(), static_cast<unsigned>(GL_NO_ERROR));
}

// Raw and run-length, 24 and 32 bits.
INSTANTIATE_TEST_SUITE_P(Bundled, TgaTruncationTest,
                         testing::Values("canopy.tga", "engine.tga", "glow.tga", "hull.tga", "wing.tga"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
