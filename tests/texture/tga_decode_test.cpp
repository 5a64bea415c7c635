// Header reading and pixel decoding, without OpenGL: bytes in, buffer out.
#include "tga_fixture.h"
#include "tga_internal.h"
#include "gl_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace msa;

namespace {

// Puts the bytes into an anonymous temporary file and returns it positioned at the start, or null
// if none could be made. The caller closes it, and closing also deletes it. The rewind matters
// twice: it resets the position and is required between writing and reading the same stream.
FILE* streamOf(const Bytes& bytes)
{
    FILE* file = std::tmpfile();
    if (!file)
        return nullptr;
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

// The result of one decode. The pixels are a copy, because decodeSource frees the image's own
// buffer; image.pixels is null by the time a test sees it.
struct Decoded {
    bool headerWhole;
    bool allocated;
    TgaImage image;
    Bytes pixels;
};

// Wraps the file in a source that lives only for this call. The file itself stays with the caller,
// who still has to close it.
bool readTgaHeaderOfFile(FILE* file, TgaImage* image)
{
    TgaSource in = tgaSourceOfFile(file);
    return readTgaHeader(&in, image);
}

// Reads the header and then the pixels, in that order, because the second step works from the
// sizes the first one stored. The pixels are attempted even if the header was cut short. allocated
// only tells that there is a buffer: it is also true for data that ends early.
Decoded decodeSource(TgaSource* in)
{
    Decoded out = {};
    out.headerWhole = readTgaHeader(in, &out.image);
    out.allocated = readTgaPixels(&out.image, in);
    // The copy has to be taken before the buffer is freed on the next step.
    if (out.image.pixels)
        out.pixels.assign(out.image.pixels, out.image.pixels + out.image.imageSize);
    freePixels(&out.image);
    return out;
}

// readTgaHeader then readTgaPixels on the bytes, as loadTga does after a
// successful dispatch: from a file, and from the same bytes in memory, which
// must decode alike.
Decoded decode(const Bytes& fileBytes)
{
    FILE* file = streamOf(fileBytes);
    if (!file) {
        ADD_FAILURE() << "tmpfile failed";
        return Decoded{};
    }
    // Each source is read from its start by its own decodeSource call, so nothing the first decode
    // consumed affects the second.
    TgaSource fromFile = tgaSourceOfFile(file);
    Decoded out = decodeSource(&fromFile);
    std::fclose(file);
    TgaSource fromMemory = tgaSourceOfBytes(fileBytes.data(), fileBytes.size());
    Decoded again = decodeSource(&fromMemory);
    EXPECT_EQ(again.headerWhole, out.headerWhole);
    EXPECT_EQ(again.allocated, out.allocated);
    EXPECT_TRUE(again.pixels == out.pixels) << "bytes in memory decode otherwise than the file";
    return out;
}

// Joins the given number of copies of unit, used to write the expected output of runs.
Bytes repeat(const Bytes& unit, int times)
{
    Bytes all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), unit.begin(), unit.end());
    return all;
}

// ---- header ----

TEST(ReadTgaHeader, ReadsEveryFieldLittleEndian)
{
    // Every two-byte field has two different bytes, so a swapped order shows: 0x34, 0x12 must read
    // as 0x1234. The image size is derived as 3 * 2 * 4 = 24, although no pixel data follows the
    // 18 bytes.
    Bytes header = {5, 1, 10, 0x34, 0x12, 0x78, 0x56, 24, 0xBC, 0x9A, 0xF0, 0xDE,
                    3, 0, 2, 0, 32, 0x28};
    FILE* file = streamOf(header);
    ASSERT_NE(file, nullptr);
    TgaImage image = {};
    EXPECT_TRUE(readTgaHeaderOfFile(file, &image));
    std::fclose(file);
    EXPECT_EQ(image.idLength, 5);
    EXPECT_EQ(image.colourMapType, 1);
    EXPECT_EQ(image.imageType, 10);
    EXPECT_EQ(image.colourMapOrigin, 0x1234);
    EXPECT_EQ(image.colourMapLength, 0x5678);
    EXPECT_EQ(image.colourMapDepth, 24);
    EXPECT_EQ(image.xOrigin, 0x9ABC);
    EXPECT_EQ(image.yOrigin, 0xDEF0);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pixelDepth, 32);
    EXPECT_EQ(image.descriptor, 0x28);
    EXPECT_EQ(image.bytesPerPixel, 4);
    EXPECT_EQ(image.imageSize, 24);
    // Reading the header allocates nothing; the buffer only comes with readTgaPixels.
    EXPECT_EQ(image.pixels, nullptr);
}

TEST(ReadTgaHeader, DerivesBytesPerPixelAndImageSize)
{
    struct Case {
        int width, height;
        uint8_t depth;
        int32_t bytesPerPixel, imageSize;
    };
    // Bytes per pixel are the depth divided by 8 and rounded down, so 15 bits give 1 and 7 bits
    // give 0, hence size 0. Width and height are signed 16-bit numbers: 0xFFFF is -1, and -1 * 3 *
    // 3 = -9. A product outside the 32-bit range is stored as -1, whether it is too large or, as
    // in the last row, too small.
    const Case cases[] = {
        {2, 1, 24, 3, 6},
        {3, 5, 32, 4, 60},
        {4, 4, 8, 1, 16},
        {4, 4, 16, 2, 32},
        {4, 4, 15, 1, 16},
        {4, 4, 7, 0, 0},
        {0xFFFF, 3, 24, 3, -9},           // width -1
        {0x8000, 0x8000, 8, 1, 1 << 30},  // -32768 squared
        {0x7FFF, 0x7FFF, 32, 4, -1},      // does not fit 32 bits
        {0x8000, 0x7FFF, 32, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << int{c.depth});
        FILE* file = streamOf(tgaHeader(2, c.width, c.height, c.depth));
        ASSERT_NE(file, nullptr);
        TgaImage image = {};
        EXPECT_TRUE(readTgaHeaderOfFile(file, &image));
        std::fclose(file);
        EXPECT_EQ(image.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(image.imageSize, c.imageSize);
    }
}

// A header is whole only with all 18 bytes. The lengths tried include none at all, 12, which ends
// just before the width, and 17, which lacks only the last byte.
TEST(ReadTgaHeader, ReportsAFileThatEndsInsideTheHeader)
{
    Bytes full = tgaHeader(2, 2, 2, 24);
    for (size_t length : {0, 1, 12, 17}) {
        SCOPED_TRACE(length);
        FILE* file = streamOf(Bytes(full.begin(), full.begin() + static_cast<long>(length)));
        ASSERT_NE(file, nullptr);
        TgaImage image = {};
        EXPECT_FALSE(readTgaHeaderOfFile(file, &image));
        std::fclose(file);
    }
}

// ---- buffer ----

TEST(AllocPixels, GivesZeroedBytesOrNothing)
{
    // Only imageSize is filled in; the size alone must be enough to get a buffer.
    TgaImage description = {};
    description.imageSize = 4096;
    uint8_t* pixels = allocPixels(description);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(Bytes(pixels, pixels + 4096), Bytes(4096, 0));
    TgaImage image = {};
    // freePixels takes a record, so the buffer is handed to one to be released. The pointer must
    // be null afterwards, which is what makes a second call harmless.
    image.pixels = pixels;
    freePixels(&image);
    EXPECT_EQ(image.pixels, nullptr);
    freePixels(&image); // an empty record is fine

    // Sizes that a bad header can produce, including the -1 for overflow, must give no buffer at
    // all.
    for (int32_t size : {0, -1, -9}) {
        description.imageSize = size;
        EXPECT_EQ(allocPixels(description), nullptr) << size;
    }
}

// ---- raw data ----

struct DecodeCase {
    // A complete file and the exact buffer it must decode to, padding zeros included.
    const char* name;
    Bytes file;
    Bytes pixels;
};

// Runs a table through decode(), and so through both the file and the memory source. A missing
// buffer ends this function and skips the remaining rows, since ASSERT returns from it. The count
// is passed separately because the array arrives as a pointer.
void expectDecodes(const DecodeCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        Decoded d = decode(cases[i].file);
        EXPECT_TRUE(d.headerWhole);
        ASSERT_TRUE(d.allocated);
        EXPECT_EQ(d.pixels, cases[i].pixels);
    }
}

TEST(ReadTgaPixels, RawDataWithChannelsSwapped)
{
    // The pixel data starts behind a 2-byte ID field and the colour map. The map takes 3 entries *
    // 2 bytes = 6 bytes, as 15 bits round up to 2 bytes. After EE EE and the six map bytes come 7,
    // 8, 9, which decode to 9, 8, 7.
    Bytes colourMapped = tgaHeader(2, 1, 1, 24, 2);
    colourMapped[1] = 1;    // colour map present
    colourMapped[5] = 3;    // 3 entries
    colourMapped[7] = 15;   // of 15 bits: 2 bytes each
    colourMapped = concat(colourMapped, {0xEE, 0xEE, 1, 1, 2, 2, 3, 3, 7, 8, 9});

    // Length and depth would describe 3 * 3 = 9 bytes to skip, more than the file has left. With a
    // map type of 0 they must be ignored, or the pixel would be lost.
    Bytes mapFieldsWithoutMap = tgaHeader(2, 1, 1, 24);
    mapFieldsWithoutMap[5] = 3; // length given, but colourMapType 0
    mapFieldsWithoutMap[7] = 24;
    mapFieldsWithoutMap = concat(mapFieldsWithoutMap, {7, 8, 9});

    // Two entries of 4 bytes make 8 bytes to skip. Rounding or multiplying wrongly would start the
    // pixel inside the zeros.
    Bytes map32 = tgaHeader(2, 1, 1, 32);
    map32[1] = 1;
    map32[5] = 2;
    map32[7] = 32;
    map32 = concat(map32, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4});

    const DecodeCase cases[] = {
        {"24-bit 2x1", tgaFile(2, 2, 1, 24, {1, 2, 3, 4, 5, 6}), {3, 2, 1, 6, 5, 4}},
        {"32-bit keeps alpha", tgaFile(2, 2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8}), {3, 2, 1, 4, 7, 6, 5, 8}},
        {"rows in file order", tgaFile(2, 1, 2, 24, {1, 2, 3, 4, 5, 6}), {3, 2, 1, 6, 5, 4}},
        {"greyscale as read", tgaFile(3, 3, 1, 8, {9, 8, 7}), {9, 8, 7}},
        {"ID field skipped", tgaFile(2, 1, 1, 24, {1, 2, 3}, 5), {3, 2, 1}},
        {"255-byte ID field", tgaFile(2, 1, 1, 24, {1, 2, 3}, 255), {3, 2, 1}},
        {"ID field and colour map skipped", colourMapped, {9, 8, 7}},
        {"32-bit colour map skipped", map32, {3, 2, 1, 4}},
        {"map fields without a map", mapFieldsWithoutMap, {9, 8, 7}},
        {"trailing bytes ignored", tgaFile(2, 1, 1, 24, {1, 2, 3, 4, 5}), {3, 2, 1}},
    };
    expectDecodes(cases, std::size(cases));
}

TEST(ReadTgaPixels, RawDataEndingEarlyLeavesZeros)
{
    // Missing bytes stay zero, and the channel swap still runs over the whole buffer. With four of
    // six bytes read, 1 2 3 4 0 0 becomes 3 2 1 0 0 4, so the lone blue byte ends up last in its
    // pixel.
    const DecodeCase cases[] = {
        {"no data", tgaFile(2, 2, 2, 24, {}), Bytes(12, 0)},
        {"one and a third pixels", tgaFile(2, 2, 1, 24, {1, 2, 3, 4}), {3, 2, 1, 0, 0, 4}},
        {"32-bit, half a row", tgaFile(2, 2, 2, 32, {1, 2, 3, 4, 5, 6, 7, 8}),
         {3, 2, 1, 4, 7, 6, 5, 8, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"greyscale", tgaFile(3, 2, 2, 8, {5}), {5, 0, 0, 0}},
        {"ID field longer than the file", tgaFile(2, 1, 1, 24, {}, 200), {0, 0, 0}},
    };
    expectDecodes(cases, std::size(cases));
}

// ---- run-length data ----

TEST(DecodeRle, Packets)
{
    // 128 pixels, the most one packet can hold. The three channels of a pixel differ, so a missing
    // swap shows; the highest value is 129, which fits a byte.
    Bytes pixel128;
    for (int i = 0; i < 128; ++i)
        pixel128.insert(pixel128.end(), {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)});
    Bytes swapped128;
    for (int i = 0; i < 128; ++i)
        swapped128.insert(swapped128.end(), {uint8_t(i + 2), uint8_t(i + 1), uint8_t(i)});

    // In a packet's header byte the top bit marks a run and the low seven bits hold the count less
    // one: 0x83 is a run of 4, 0x02 is three literal pixels. Packets may continue into the next
    // row. A packet that claims more pixels than the image has left is cut at the end, as when
    // 0xFF asks for 128 and only 2 fit.
    const DecodeCase cases[] = {
        {"run, 32-bit", tgaFile(10, 2, 1, 32, {0x81, 0x10, 0x20, 0x30, 0x40}),
         {0x30, 0x20, 0x10, 0x40, 0x30, 0x20, 0x10, 0x40}},
        {"raw packet, 24-bit", tgaFile(10, 3, 1, 24, {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
         {3, 2, 1, 6, 5, 4, 9, 8, 7}},
        {"one run fills two rows", tgaFile(10, 2, 2, 24, {0x83, 1, 2, 3}), repeat({3, 2, 1}, 4)},
        {"0x80 stores once", tgaFile(10, 2, 1, 24, {0x80, 1, 2, 3, 0x80, 4, 5, 6}),
         {3, 2, 1, 6, 5, 4}},
        {"0xFF stores 128 times", tgaFile(10, 128, 1, 24, {0xFF, 1, 2, 3}), repeat({3, 2, 1}, 128)},
        {"0x7F reads 128 values", tgaFile(10, 128, 1, 24, concat({0x7F}, pixel128)), swapped128},
        {"packets across rows",
         tgaFile(10, 3, 2, 24, {0x03, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 0x81, 5, 6, 7}),
         {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 7, 6, 5, 7, 6, 5}},
        {"mixed packets, 32-bit",
         tgaFile(10, 2, 2, 32, {0x00, 1, 2, 3, 4, 0x82, 5, 6, 7, 8}),
         {3, 2, 1, 4, 7, 6, 5, 8, 7, 6, 5, 8, 7, 6, 5, 8}},
        {"ID field skipped", tgaFile(10, 1, 1, 24, {0x80, 1, 2, 3}, 7), {3, 2, 1}},
        {"run cut at the image end", tgaFile(10, 2, 1, 24, {0xFF, 1, 2, 3}), repeat({3, 2, 1}, 2)},
        {"raw packet cut at the image end",
         tgaFile(10, 2, 1, 24, {0x04, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
         {3, 2, 1, 6, 5, 4}},
        {"second packet cut", tgaFile(10, 3, 1, 32, {0x81, 1, 2, 3, 4, 0xFF, 5, 6, 7, 8}),
         {3, 2, 1, 4, 3, 2, 1, 4, 7, 6, 5, 8}},
    };
    expectDecodes(cases, std::size(cases));
}

TEST(DecodeRle, FileEndingEarlyStopsAndLeavesZeros)
{
    // A short value is stored as far as it was read. For 0x02, 1, 2, 3, 4 the first pixel leaves
    // 1, 2, 3 in the value; the lone 4 replaces only its first byte, giving 4, 2, 3, stored as 3,
    // 2, 4. A run whose value is cut after 1, 2 repeats 0, 2, 1, 0 for its full count.
    const DecodeCase cases[] = {
        {"no data", tgaFile(10, 2, 1, 24, {}), Bytes(6, 0)},
        {"ends after a header byte", tgaFile(10, 2, 1, 24, {0x80, 1, 2, 3, 0x80}), {3, 2, 1, 0, 0, 0}},
        {"ends at a pixel boundary of a raw packet", tgaFile(10, 3, 1, 24, {0x02, 1, 2, 3}),
         {3, 2, 1, 0, 0, 0, 0, 0, 0}},
        // What a short read gives is stored; the value is cleared per packet,
        // so the rest of a later pixel is still its predecessor's.
        {"ends inside a later pixel of a raw packet", tgaFile(10, 3, 1, 24, {0x02, 1, 2, 3, 4}),
         {3, 2, 1, 3, 2, 4, 0, 0, 0}},
        {"ends inside the first pixel of a raw packet", tgaFile(10, 2, 1, 24, {0x01, 9}),
         {0, 0, 9, 0, 0, 0}},
        {"ends inside a run's value", tgaFile(10, 3, 1, 32, {0x82, 1, 2}), repeat({0, 2, 1, 0}, 3)},
    };
    expectDecodes(cases, std::size(cases));
}

TEST(DecodeRle, ClearsThePixelValueOncePerPacket)
{
    // Same bytes up to the end of the file; only the packet layout differs.
    Decoded onePacket = decode(tgaFile(10, 2, 1, 32, {0x01, 1, 2, 3, 4, 5}));
    // The second header starts a new packet, so the value is zero when the 5 arrives and gives 0,
    // 0, 5, 0. In the single packet the 5 lands on top of 1, 2, 3, 4 and gives 3, 2, 5, 4.
    Decoded twoPackets = decode(tgaFile(10, 2, 1, 32, {0x00, 1, 2, 3, 4, 0x00, 5}));
    EXPECT_EQ(onePacket.pixels, (Bytes{3, 2, 1, 4, 3, 2, 5, 4}));
    EXPECT_EQ(twoPackets.pixels, (Bytes{3, 2, 1, 4, 0, 0, 5, 0}));
}

// A long stream, so packets straddle the reader's internal blocks; checked
// against a plain per-pixel decode written here.
TEST(DecodeRle, LongStreamMatchesPixelByPixelDecode)
{
    const int width = 509, height = 301, bpp = 3;
    Bytes data;
    Bytes expected;
    // A fixed seed makes the stream the same on every run, so a failure can be repeated. The
    // generator relies on unsigned arithmetic wrapping round.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    int pixels = width * height;
    while (pixels > 0) {
        int count = 1 + next() % 128;
        // The last packet is shortened to the pixels left, so this stream ends exactly with the
        // image.
        if (count > pixels)
            count = pixels;
        bool run = next() & 1;
        data.push_back(static_cast<uint8_t>((run ? 0x80 : 0) | (count - 1)));
        // A run stores one value in the stream and count copies in the expected output; a literal
        // packet stores count values and one copy of each.
        for (int i = 0; i < (run ? 1 : count); ++i) {
            uint8_t b = next(), g = next(), r = next();
            data.insert(data.end(), {b, g, r});
            for (int k = 0; k < (run ? count : 1); ++k)
                expected.insert(expected.end(), {r, g, b});
        }
        pixels -= count;
    }
    // Keeps the test meaningful: the data must be longer than three stretches of 65536 bytes, or
    // it might not cross enough block boundaries.
    ASSERT_GT(data.size(), 3u * 65536);
    Decoded d = decode(tgaFile(10, width, height, 24, data));
    ASSERT_EQ(d.pixels.size(), size_t(width) * height * bpp);
    EXPECT_TRUE(d.pixels == expected);
}

// Reference for truncated streams: a per-byte reading of the packet rules
// (value cleared per packet, a short pixel stored as it stands, then stop).
Bytes referenceDecode(const Bytes& data, int pixels, int bpp)
{
    Bytes out(size_t(pixels) * bpp, 0);
    size_t in = 0;
    int written = 0;
    // Copies up to one pixel into value and returns how many bytes there were. At the end of the
    // data the bytes it could not fill keep what they held before.
    auto readValue = [&](uint8_t* value) {
        int got = 0;
        while (got < bpp && in < data.size())
            value[got++] = data[in++];
        return got;
    };
    // Writes the value as the next pixel with red and blue exchanged. The loops check written
    // against pixels before each call, so it stays inside the buffer.
    auto store = [&](const uint8_t* value) {
        uint8_t* p = &out[size_t(written) * bpp];
        p[0] = value[2];
        p[1] = value[1];
        p[2] = value[0];
        if (bpp == 4)
            p[3] = value[3];
        ++written;
    };
    // Bytes left over after the last pixel are ignored, and pixels that are never reached keep the
    // zeros the buffer started with.
    while (written < pixels && in < data.size()) {
        uint8_t value[4] = {0, 0, 0, 0};
        uint8_t header = data[in++];
        int count = (header & 0x7F) + 1;
        bool more = true;
        if (header & 0x80) {
            int got = readValue(value);
            // If the data ends right after the header byte, got is 0 and the run stores nothing; a
            // partly read value is still repeated for the whole run.
            for (int i = 0; got > 0 && i < count && written < pixels; ++i)
                store(value);
            more = got == bpp;
        } else {
            for (int i = 0; more && i < count && written < pixels; ++i) {
                int got = readValue(value);
                if (got > 0)
                    store(value);
                // A short pixel is stored first and only then ends the packet, and through it the
                // whole decode.
                more = got == bpp;
            }
        }
        if (!more)
            break;
    }
    return out;
}

// Cuts one stream, made of both packet kinds, at every possible byte and compares with the
// reference, for 24 and 32 bits. That reaches each position inside a header, a run value and a
// literal pixel.
TEST(DecodeRle, FileCutAtEveryLength)
{
    for (int bpp : {3, 4}) {
        Bytes data;
        // Counting up gives every stored byte its own value, so a misplaced byte is visible. At
        // most 14 stored pixels of 4 bytes are needed, so the counter does not wrap.
        uint8_t next = 1;
        auto pixel = [&] {
            for (int k = 0; k < bpp; ++k)
                data.push_back(next++);
        };
        for (uint8_t header : {0x02, 0x81, 0x00, 0x83, 0x04, 0x80, 0x01}) {
            data.push_back(header);
            int values = (header & 0x80) ? 1 : (header & 0x7F) + 1;
            for (int i = 0; i < values; ++i)
                pixel();
        }
        // The pixel counts of the seven headers above, 18 in all. The two have to be changed
        // together.
        const int pixels = 3 + 2 + 1 + 4 + 5 + 1 + 2;
        // The upper bound is inclusive, so the uncut stream is decoded as well.
        for (size_t length = 0; length <= data.size(); ++length) {
            SCOPED_TRACE(testing::Message() << bpp * 8 << "-bit, cut at " << length);
            Bytes cut(data.begin(), data.begin() + static_cast<long>(length));
            Decoded d = decode(tgaFile(10, pixels, 1, uint8_t(bpp * 8), cut));
            EXPECT_EQ(d.pixels, referenceDecode(cut, pixels, bpp));
        }
    }
}

// A raw packet split at every byte by a boundary at a power of two, where a
// reader that reads in blocks must carry the packet over.
TEST(DecodeRle, RawPacketAcrossAPowerOfTwoOffset)
{
    for (int32_t boundary : {4096, 8192, 16384, 32768, 65536}) {
        // The packet is 10 bytes long and starts this many bytes ahead of the boundary. With 1
        // only its header byte lies before it; with 7 the header and two whole pixels do. Offsets
        // are counted from the start of the pixel data.
        for (int32_t before = 1; before <= 7; ++before) {
            SCOPED_TRACE(testing::Message() << boundary << " - " << before);
            // Fill up to the packet with 1-pixel runs (4 bytes) and one raw
            // packet of n pixels (1 + 3n bytes) that sets the remainder.
            int32_t prefix = boundary - before;
            int n = 0;
            // A literal packet of n pixels takes 1 + 3n bytes: 13, 10 and 7 for n = 4, 3, 2, with
            // the remainders 1, 2 and 3. For the prefix 4095 the remainder is 3, so 7 bytes go
            // first and 1022 runs of 4 bytes fill the rest.
            switch (prefix % 4) {
            case 1: n = 4; break;
            case 2: n = 3; break;
            case 3: n = 2; break;
            }
            Bytes data;
            Bytes expected;
            auto addPixel = [&](uint8_t b, uint8_t g, uint8_t r) {
                data.insert(data.end(), {b, g, r});
                expected.insert(expected.end(), {r, g, b});
            };
            if (n > 0) {
                data.push_back(uint8_t(n - 1));
                for (int i = 0; i < n; ++i)
                    addPixel(uint8_t(i), 0x11, 0x22);
            }
            while (int32_t(data.size()) < prefix) {
                data.push_back(0x80);
                // The colour comes from the current length of the data, so neighbouring pixels
                // differ and a reader that slipped or repeated a block would be noticed.
                addPixel(uint8_t(data.size()), uint8_t(data.size() >> 8), 0x33);
            }
            // Confirms that the filling landed exactly on the intended offset; otherwise the
            // packet would not straddle the boundary as planned.
            ASSERT_EQ(int32_t(data.size()), prefix);
            data.push_back(0x02); // three pixels across the boundary
            addPixel(0xA1, 0xA2, 0xA3);
            addPixel(0xB1, 0xB2, 0xB3);
            addPixel(0xC1, 0xC2, 0xC3);
            int pixels = int(expected.size() / 3);
            Decoded d = decode(tgaFile(10, pixels, 1, 24, data));
            EXPECT_TRUE(d.pixels == expected);
        }
    }
}

// ---- extension string ----

TEST(ExtensionListed, MatchesWholeNamesOnly)
{
    const char* name = "GL_ARB_texture_compression";
    struct Case {
        const char* list;
        bool listed;
    };
    // A name counts only when it is bounded by spaces or the ends of the string. Longer names that
    // begin with it do not match, nor does one with a letter in front. The row with _rgtc ahead of
    // the exact name shows that the search has to go on after such a partial hit. An empty or null
    // list contains nothing.
    const Case cases[] = {
        {"GL_ARB_texture_compression", true},
        {"GL_ARB_multitexture GL_ARB_texture_compression GL_EXT_bgra", true},
        {"GL_EXT_bgra GL_ARB_texture_compression", true},
        {"GL_ARB_texture_compression ", true},
        {"GL_ARB_texture_compression_rgtc GL_ARB_texture_compression_bptc", false},
        {"GL_ARB_texture_compression_rgtc GL_ARB_texture_compression", true},
        {"XGL_ARB_texture_compression", false},
        {"GL_ARB_texture_compressio", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extensionListed(c.list, name), c.listed) << (c.list ? c.list : "(null)");
}

} // namespace
