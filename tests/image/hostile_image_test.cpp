// Hostile images, one table: each a small file a real encoder wrote
// (pillow_images.py fixtures), then damaged: cut short, checksums and
// compressed data spoilt, palettes too short for their indices, sizes of
// nothing or past the limits, headers that lie; and animated textures with
// no frame, bad numbers or frames that are not images. Each must fail with
// its status and a one-line message, leave the record zeroed, and leave no
// block of its own behind; none may allocate for what a header claims.
#include "failing_heap.h"
#include "image_checks.h"
#include "scratch_dir.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace msa;

// No hostile file here may make the library ask for more than this at once,
// beyond a buffer for the file itself: most hold a few hundred bytes, so
// anything larger trusted a header.
const size_t MOST_BYTES_ASKED = 1 << 20;

// ---- the encoders' files ----

std::map<std::string, Bytes> writtenFixtures()
{
    std::map<std::string, Bytes> fixtures;
    std::string dir = makeScratchDir("image-hostile-fixtures");
    // If the Python run fails the map stays empty, and each case that asks for a fixture then
    // reports its name as missing. A manifest row gives the fixture's name first and its file
    // second.
    if (runPillowImages({"fixtures", dir}))
        for (const auto& row : readManifest(dir))
            fixtures[row[0]] = readFileBytes(dir + "/" + row[1]);
    removeScratchDir(dir);
    return fixtures;
}

// Written once, on first use (the table itself is built before any test
// runs).
const Bytes& fixture(const std::string& name)
{
    static const std::map<std::string, Bytes> fixtures = writtenFixtures();
    static const Bytes none;
    auto found = fixtures.find(name);
    if (found == fixtures.end()) {
        // An unknown name fails the test but still returns a valid reference, to an empty static
        // object, so callers have to cope with a file of no bytes.
        ADD_FAILURE() << "no fixture " << name;
        return none;
    }
    return found->second;
}

// ---- bytes ----

const size_t NOWHERE = size_t(-1);

// Works on a copy, so the shared fixture stays whole. The min lets it only shorten: without it,
// resize would pad a file smaller than length with zero bytes.
Bytes cut(Bytes bytes, size_t length)
{
    bytes.resize(std::min(length, bytes.size()));
    return bytes;
}

// The terminator is left out, so a parser given these bytes has only the size to tell it where
// they end.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Highest byte first, as PNG stores its numbers: 16385 (0x4001) becomes 00 00 40 01. at() throws
// for a position past the end instead of writing outside the bytes.
void putBigEndian32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes.at(at + i) = uint8_t(value >> (24 - 8 * i));
}

// The form of JPEG's lengths and sides: 16385 becomes 40 01.
void putBigEndian16(Bytes& bytes, size_t at, uint16_t value)
{
    bytes.at(at) = uint8_t(value >> 8);
    bytes.at(at + 1) = uint8_t(value);
}

// Lowest byte first, as BMP stores its fields: 16385 becomes 01 40 00 00.
void putLittleEndian32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes.at(at + i) = uint8_t(value >> (8 * i));
}

void putLittleEndian16(Bytes& bytes, size_t at, uint16_t value)
{
    bytes.at(at) = uint8_t(value);
    bytes.at(at + 1) = uint8_t(value >> 8);
}

uint32_t bigEndian32(const Bytes& bytes, size_t at)
{
    // The bytes are widened to uint32_t before the shift. Left as they are they would be promoted
    // to int, and a first byte of 0x80 or more shifted by 24 does not fit there.
    return uint32_t(bytes.at(at)) << 24 | uint32_t(bytes.at(at + 1)) << 16 | uint32_t(bytes.at(at + 2)) << 8 |
           bytes.at(at + 3);
}

// ---- PNG ----

uint32_t crc32Of(const uint8_t* data, size_t size)
{
    // The CRC-32 that PNG chunks carry, worked out bit by bit with the reflected polynomial
    // 0xEDB88320. It starts as all ones and is inverted at the end. If either step were wrong, a
    // mended chunk would be refused for its checksum and the case would never reach the damage it
    // is about.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

// Where the chunk of type starts (its length field), or NOWHERE.
size_t pngChunk(const Bytes& png, const char* type)
{
    // Chunks follow the 8-byte signature. Each has a length, a type, the data and a checksum, so
    // the next one is 12 + length further on: IHDR at 8 with 13 data bytes leads to 33. The loop
    // condition keeps the length and type fields inside the file.
    for (size_t at = 8; at + 8 <= png.size(); at += 12 + bigEndian32(png, at))
        if (std::memcmp(&png[at + 4], type, 4) == 0)
            return at;
    ADD_FAILURE() << "the PNG has no " << type << " chunk";
    return NOWHERE;
}

Bytes withCrcMended(Bytes png, size_t chunk)
{
    // The checksum covers the type and the data but not the length field, hence the start at chunk
    // + 4 and the size 4 + length. Its place is found from the length now in the chunk, so that
    // field must be right before this is called.
    uint32_t length = bigEndian32(png, chunk);
    putBigEndian32(png, chunk + 8 + length, crc32Of(&png.at(chunk + 4), 4 + length));
    return png;
}

// The chunk's data changed by change, its checksum made right again.
Bytes pngChanged(Bytes png, const char* type, const std::function<void(Bytes&, size_t data)>& change)
{
    size_t chunk = pngChunk(png, type);
    // NOWHERE has to be caught before anything is added to it: NOWHERE + 8 wraps round to 7, a
    // position inside the file.
    if (chunk == NOWHERE)
        return png;
    // change is given the position of the first data byte. If it altered the amount of data it
    // would have to correct the length field too, as the mending relies on it.
    change(png, chunk + 8);
    return withCrcMended(png, chunk);
}

// Changes the claim alone: width and height are the first two fields of IHDR, and the compressed
// data stay those of the real size. The checksum is mended so that the size is what the decoder
// objects to.
Bytes pngClaiming(const Bytes& png, uint32_t width, uint32_t height)
{
    return pngChanged(png, "IHDR", [&](Bytes& b, size_t data) {
        putBigEndian32(b, data, width);
        putBigEndian32(b, data + 4, height);
    });
}

// field counts from the start of IHDR's data: 8 is the bit depth, 9 the colour type, 12 the
// interlace method.
Bytes pngHeaderByte(const Bytes& png, size_t field, uint8_t value)
{
    return pngChanged(png, "IHDR", [&](Bytes& b, size_t data) { b.at(data + field) = value; });
}

// Flips one bit of the stored checksum. A flip is sure to change it, where writing a fixed byte
// might happen to match.
Bytes pngBadCrc(Bytes png, const char* type)
{
    size_t chunk = pngChunk(png, type);
    if (chunk != NOWHERE)
        png.at(chunk + 8 + bigEndian32(png, chunk)) ^= 0x01;
    return png;
}

// Takes out the first chunk of the type whole: its data and the 12 bytes of length, type and
// checksum around them.
Bytes pngWithout(Bytes png, const char* type)
{
    size_t chunk = pngChunk(png, type);
    if (chunk != NOWHERE)
        png.erase(png.begin() + chunk, png.begin() + chunk + 12 + bigEndian32(png, chunk));
    return png;
}

// The PLTE chunk cut to entries colours, the indices left as they are.
Bytes pngPaletteOf(Bytes png, uint32_t entries)
{
    size_t chunk = pngChunk(png, "PLTE");
    if (chunk == NOWHERE)
        return png;
    // Read before the field is overwritten, because it marks where the old colours end. entries
    // must not exceed the colours present, or the range to erase would run backwards.
    uint32_t length = bigEndian32(png, chunk);
    png.erase(png.begin() + chunk + 8 + entries * 3, png.begin() + chunk + 8 + length);
    // Three bytes a colour: 4 entries leave 12 bytes of data. This has to be set before the
    // mending, which finds the checksum's place from it.
    putBigEndian32(png, chunk, entries * 3);
    return withCrcMended(png, chunk);
}

// ---- JPEG ----

// Where the marker's segment starts (its 0xFF), looking up to the first
// scan, or NOWHERE.
size_t jpegSegment(const Bytes& jpeg, uint8_t marker)
{
    // Starts at 2, past the start-of-image marker. A segment's length counts its own two bytes but
    // not the marker, so the step is 2 + length: a segment at 2 with length 16 is followed by one
    // at 20.
    for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF;
         at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3])) {
        if (jpeg[at + 1] == marker)
            return at;
        // Entropy-coded data follow the scan header and carry no length to step over, so the walk
        // cannot go on past it.
        if (jpeg[at + 1] == 0xDA)
            break;
    }
    ADD_FAILURE() << "the JPEG has no marker " << int(marker);
    return NOWHERE;
}

// The first byte of the entropy-coded data.
size_t jpegScanData(const Bytes& jpeg)
{
    size_t scan = jpegSegment(jpeg, 0xDA);
    // The scan header is skipped like any other segment, by 2 + its length. A progressive file has
    // several scans, and this is the first one's data.
    return scan == NOWHERE ? NOWHERE : scan + 2 + (size_t(jpeg[scan + 2]) << 8 | jpeg[scan + 3]);
}

// The frame header's byte field (0: precision, 1: height, 3: width, 5:
// component count, 6 on: components) set to value.
Bytes jpegFrameByte(Bytes jpeg, uint8_t frame, size_t field, uint8_t value)
{
    // The 4 added below passes the marker and the length field. A component takes three bytes, its
    // id, sampling factors and quantization table, so for the first one field 7 is the sampling
    // and 8 the table number.
    size_t at = jpegSegment(jpeg, frame);
    if (at != NOWHERE)
        jpeg.at(at + 4 + field) = value;
    return jpeg;
}

// frame is the marker of the frame header to look for: 0xC0 in the baseline fixture, 0xC2 in the
// progressive one. The height is stored before the width, after two bytes of marker, two of length
// and one of precision.
Bytes jpegClaiming(Bytes jpeg, uint8_t frame, uint16_t width, uint16_t height)
{
    size_t at = jpegSegment(jpeg, frame);
    if (at != NOWHERE) {
        putBigEndian16(jpeg, at + 5, height);
        putBigEndian16(jpeg, at + 7, width);
    }
    return jpeg;
}

// Bytes of the entropy-coded data a third of the way in replaced.
Bytes jpegScanSpoilt(Bytes jpeg, const Bytes& with)
{
    size_t data = jpegScanData(jpeg);
    if (data == NOWHERE)
        return jpeg;
    // With 900 bytes from the scan data to the end of the file, this is 300 bytes in. Bytes are
    // replaced and not inserted, so the file keeps its length and the headers before the scan stay
    // whole.
    size_t at = data + (jpeg.size() - data) / 3;
    for (size_t i = 0; i < with.size(); i++)
        jpeg.at(at + i) = with[i];
    return jpeg;
}

// All ones, which no Huffman code is: 0xFF stuffed with 0x00.
const Bytes ALL_ONES = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};

// The first Huffman table's code counts add up past 256 codes.
Bytes jpegBadHuffmanTable(Bytes jpeg)
{
    // Five bytes in (marker, length, table id) come sixteen counts, one for each code length from
    // 1 to 16 bits. The last of them, at + 5 + 15, is set to 255.
    size_t at = jpegSegment(jpeg, 0xC4);
    if (at != NOWHERE)
        jpeg.at(at + 5 + 15) = 0xFF;
    return jpeg;
}

// ---- BMP ----

enum BmpField : size_t {
    BMP_FILE_SIZE = 2,
    BMP_PIXEL_OFFSET = 10,
    // The info header starts here, after the 14-byte file header, so its fields are offset by 14:
    // the width, 4 bytes into it, is at 18. The positions from here on hold for headers of 40
    // bytes or more, not for the 12-byte core header with its 16-bit sides.
    BMP_HEADER_SIZE = 14,
    BMP_WIDTH = 18,
    BMP_HEIGHT = 22,
    BMP_PLANES = 26,
    BMP_BITS = 28,
    BMP_COMPRESSION = 30,
    BMP_IMAGE_SIZE = 34,
    BMP_COLOURS = 46,
    BMP_MASKS = 54, // after a 40-byte header; inside a larger one
};

// Returns a changed copy, so calls can be nested and the fixture is left alone. BMP has no
// checksum, so there is nothing to mend afterwards.
Bytes bmp32(Bytes bmp, size_t field, uint32_t value)
{
    putLittleEndian32(bmp, field, value);
    return bmp;
}

Bytes bmp16(Bytes bmp, size_t field, uint16_t value)
{
    putLittleEndian16(bmp, field, value);
    return bmp;
}

// Negative sides are stored in two's complement, -16 as F0 FF FF FF. In BMP a negative height
// means rows from the top down, while a negative width means nothing.
Bytes bmpClaiming(Bytes bmp, int32_t width, int32_t height)
{
    putLittleEndian32(bmp, BMP_WIDTH, uint32_t(width));
    putLittleEndian32(bmp, BMP_HEIGHT, uint32_t(height));
    return bmp;
}

// A palette file that says it has only colours entries; the pixel offset
// and the indices stay, so indices past the palette remain.
Bytes bmpPaletteOf(Bytes bmp, uint32_t colours)
{
    return bmp32(std::move(bmp), BMP_COLOURS, colours);
}

// ---- the table ----

enum Door {
    DECODE,     // decodeImage on the bytes
    PARSE,      // parseAnimatedTexture on the bytes
    LOAD_FILE,  // loadTextureImage on the bytes written as CASE/texture
};

// The bytes are a function, so that building the table needs no fixture; the test calls it when
// its case runs. status is the exact failure expected, not just any.
struct HostileImage {
    std::string name;
    Door door;
    std::function<Bytes()> bytes;
    ImageStatus status;
    // LOAD_FILE: other files the case folder holds (name, bytes).
    std::function<std::vector<std::pair<std::string, Bytes>>()> companions;
};

// GoogleTest finds this by the argument's type when it prints a parameter. Without it, the report
// would show the struct as raw bytes.
void PrintTo(const HostileImage& c, std::ostream* out)
{
    *out << c.name;
}

HostileImage decode(std::string name, std::function<Bytes()> bytes, ImageStatus status)
{
    // nullptr makes an empty std::function, which the test checks for before calling companions.
    return {std::move(name), DECODE, std::move(bytes), status, nullptr};
}

HostileImage parse(std::string name, std::string ini, ImageStatus status)
{
    // The lambda holds its own copy of the text, as the parameter is gone by the time the case
    // runs.
    return {std::move(name), PARSE, [ini] { return text(ini); }, status, nullptr};
}

HostileImage load(std::string name, std::function<Bytes()> bytes, ImageStatus status,
                  std::function<std::vector<std::pair<std::string, Bytes>>()> companions = nullptr)
{
    return {std::move(name), LOAD_FILE, std::move(bytes), status, std::move(companions)};
}

// The lambda copies the pointer and not the characters, so file has to be a string literal or
// something else that outlives the table.
std::function<Bytes()> cutAt(const char* file, size_t length)
{
    return [=] { return cut(fixture(file), length); };
}

// A length counted back from the end.
std::function<Bytes()> cutBefore(const char* file, size_t fromEnd)
{
    return [=] {
        // The min keeps the subtraction from wrapping: with 5 bytes and fromEnd 12 the length
        // becomes 0 instead of a huge number.
        const Bytes& bytes = fixture(file);
        return cut(bytes, bytes.size() - std::min(fromEnd, bytes.size()));
    };
}

std::function<Bytes()> cutHalfway(const char* file)
{
    return [=] { return cut(fixture(file), fixture(file).size() / 2); };
}

// Puts the section line in front. Without it the parser answers IMAGE_NOT_AN_IMAGE, and a case
// would not get as far as its bad frame or number.
std::string ini(const std::string& body)
{
    return "[AnimatedTexture]\n" + body;
}

std::vector<HostileImage> pngCases()
{
    const char* rgb = "rgb.png";
    // The cuts follow the layout: 8 ends the signature, 29 is where IHDR's checksum starts (8 + 8
    // + 13) and 33 where that chunk ends. From the end, 12 bytes are the whole IEND chunk and 16
    // also take the checksum before it. Among the sizes, 16385 is one past the side limit, and
    // 8192 x 8193 = 67,117,056 is one row past the 67,108,864 pixels allowed. A side of zero gets
    // the same status as one too large.
    return {
        decode("PngEmpty", cutAt(rgb, 0), IMAGE_NOT_AN_IMAGE),
        decode("PngCutInSignature", cutAt(rgb, 4), IMAGE_NOT_AN_IMAGE),
        decode("PngSignatureAlone", cutAt(rgb, 8), IMAGE_BROKEN),
        decode("PngCutInHeaderChunk", cutAt(rgb, 20), IMAGE_BROKEN),
        decode("PngCutBeforeHeaderCrc", cutAt(rgb, 29), IMAGE_BROKEN),
        decode("PngHeaderChunkAlone", cutAt(rgb, 33), IMAGE_BROKEN),
        decode("PngCutInData", cutHalfway(rgb), IMAGE_BROKEN),
        decode("PngCutInInterlacedData", cutHalfway("interlaced.png"), IMAGE_BROKEN),
        decode("PngCutInPaletteData", cutHalfway("palette8.png"), IMAGE_BROKEN),
        decode("PngCutBeforeDataCrc", cutBefore(rgb, 16), IMAGE_BROKEN),
        decode("PngEndChunkMissing", cutBefore(rgb, 12), IMAGE_BROKEN),
        decode("PngBadHeaderCrc", [=] { return pngBadCrc(fixture(rgb), "IHDR"); }, IMAGE_BROKEN),
        decode("PngBadDataCrc", [=] { return pngBadCrc(fixture(rgb), "IDAT"); }, IMAGE_BROKEN),
        decode("PngBadZlibHeader",
               [=] { return pngChanged(fixture(rgb), "IDAT", [](Bytes& b, size_t data) { b.at(data) = 0x00; }); },
               IMAGE_BROKEN),
        decode("PngBadDeflateData",
               [=] {
                   // Starts at 2 to leave the zlib header whole, so that the compressed data are
                   // what fails; PngBadZlibHeader covers the header.
                   return pngChanged(fixture(rgb), "IDAT", [](Bytes& b, size_t data) {
                       for (size_t i = 2; i < 40; i++)
                           b.at(data + i) = 0xFF;
                   });
               },
               IMAGE_BROKEN),
        // The zlib stream's own checksum, its chunk's mended: Pillow refuses it too.
        decode("PngBadAdler",
               [=] {
                   return pngChanged(fixture(rgb), "IDAT", [](Bytes& b, size_t data) {
                       // data - 8 is the chunk's length field, so this is the last data byte,
                       // which belongs to the Adler-32 when one IDAT chunk holds the whole stream.
                       b.at(data + bigEndian32(b, data - 8) - 1) ^= 0x01;
                   });
               },
               IMAGE_BROKEN),
        decode("PngNoData", [=] { return pngWithout(fixture(rgb), "IDAT"); }, IMAGE_BROKEN),
        decode("PngPaletteMissing", [] { return pngWithout(fixture("palette8.png"), "PLTE"); }, IMAGE_BROKEN),
        decode("PngIndexPastPalette8", [] { return pngPaletteOf(fixture("palette8.png"), 4); }, IMAGE_BROKEN),
        decode("PngIndexPastPalette4", [] { return pngPaletteOf(fixture("palette4.png"), 3); }, IMAGE_BROKEN),
        decode("PngUnknownColourType", [=] { return pngHeaderByte(fixture(rgb), 9, 7); }, IMAGE_BROKEN),
        decode("PngBitDepthNotForColourType", [=] { return pngHeaderByte(fixture(rgb), 8, 4); }, IMAGE_BROKEN),
        decode("PngUnknownInterlace", [=] { return pngHeaderByte(fixture(rgb), 12, 2); }, IMAGE_BROKEN),
        decode("PngZeroWidth", [=] { return pngClaiming(fixture(rgb), 0, 16); }, IMAGE_TOO_LARGE),
        decode("PngZeroHeight", [=] { return pngClaiming(fixture(rgb), 16, 0); }, IMAGE_TOO_LARGE),
        decode("PngWiderThanTheLimit", [=] { return pngClaiming(fixture(rgb), 16385, 1); }, IMAGE_TOO_LARGE),
        decode("PngTallerThanTheLimit", [=] { return pngClaiming(fixture(rgb), 1, 16385); }, IMAGE_TOO_LARGE),
        decode("PngLimitBothWays", [=] { return pngClaiming(fixture(rgb), 16384, 16384); }, IMAGE_TOO_LARGE),
        decode("PngPixelsPastTheLimit", [=] { return pngClaiming(fixture(rgb), 8192, 8193); }, IMAGE_TOO_LARGE),
        decode("PngSizePast31Bits", [=] { return pngClaiming(fixture(rgb), 0x80000000u, 1); }, IMAGE_TOO_LARGE),
        decode("PngLargestSize", [=] { return pngClaiming(fixture(rgb), 0xFFFFFFFFu, 0xFFFFFFFFu); },
               IMAGE_TOO_LARGE),
    };
}

std::vector<HostileImage> jpegCases()
{
    const char* base = "baseline.jpg";
    const char* progressive = "progressive.jpg";
    // Two bytes are too few to be taken for a JPEG, so that cut is IMAGE_NOT_AN_IMAGE, while 12
    // bytes are known as one and count as broken. 8193 x 8192 is one column past the pixel limit
    // with both sides allowed. 65535 is the most the 16-bit fields can hold.
    return {
        decode("JpegEmpty", cutAt(base, 0), IMAGE_NOT_AN_IMAGE),
        decode("JpegStartMarkerAlone", cutAt(base, 2), IMAGE_NOT_AN_IMAGE),
        decode("JpegCutInFirstSegment", cutAt(base, 12), IMAGE_BROKEN),
        decode("JpegCutBeforeScan", [=] { return cut(fixture(base), jpegSegment(fixture(base), 0xDA)); },
               IMAGE_BROKEN),
        decode("JpegScanHeaderAlone", [=] { return cut(fixture(base), jpegScanData(fixture(base))); },
               IMAGE_BROKEN),
        decode("JpegCutInScan", cutHalfway(base), IMAGE_BROKEN),
        decode("JpegProgressiveCutInScans", cutHalfway(progressive), IMAGE_BROKEN),
        decode("JpegGreyCutInScan", cutHalfway("grey.jpg"), IMAGE_BROKEN),
        decode("JpegEndMarkerMissing", cutBefore(base, 2), IMAGE_BROKEN),
        decode("JpegBadHuffmanData", [=] { return jpegScanSpoilt(fixture(base), ALL_ONES); }, IMAGE_BROKEN),
        decode("JpegProgressiveBadHuffmanData", [=] { return jpegScanSpoilt(fixture(progressive), ALL_ONES); },
               IMAGE_BROKEN),
        decode("JpegEarlyEndMarker", [=] { return jpegScanSpoilt(fixture(base), {0xFF, 0xD9}); }, IMAGE_BROKEN),
        decode("JpegBadHuffmanTable", [=] { return jpegBadHuffmanTable(fixture(base)); }, IMAGE_BROKEN),
        decode("JpegQuantTableMissing", [=] { return jpegFrameByte(fixture(base), 0xC0, 8, 3); }, IMAGE_BROKEN),
        decode("JpegZeroSampling", [=] { return jpegFrameByte(fixture(base), 0xC0, 7, 0x00); }, IMAGE_BROKEN),
        decode("JpegTwelveBitPrecision", [=] { return jpegFrameByte(fixture(base), 0xC0, 0, 12); },
               IMAGE_UNSUPPORTED),
        // Pillow decodes it; the games' loaders and this library do not.
        decode("JpegCmyk", [] { return fixture("cmyk.jpg"); }, IMAGE_UNSUPPORTED),
        decode("JpegZeroWidth", [=] { return jpegClaiming(fixture(base), 0xC0, 0, 16); }, IMAGE_TOO_LARGE),
        decode("JpegZeroHeight", [=] { return jpegClaiming(fixture(base), 0xC0, 16, 0); }, IMAGE_TOO_LARGE),
        decode("JpegWiderThanTheLimit", [=] { return jpegClaiming(fixture(base), 0xC0, 16385, 16); },
               IMAGE_TOO_LARGE),
        decode("JpegLimitBothWays", [=] { return jpegClaiming(fixture(base), 0xC0, 16384, 16384); },
               IMAGE_TOO_LARGE),
        decode("JpegPixelsPastTheLimit", [=] { return jpegClaiming(fixture(base), 0xC0, 8193, 8192); },
               IMAGE_TOO_LARGE),
        decode("JpegProgressiveLargestSize", [=] { return jpegClaiming(fixture(progressive), 0xC2, 65535, 65535); },
               IMAGE_TOO_LARGE),
    };
}

std::vector<HostileImage> bmpCases()
{
    const char* rgb = "rgb24.bmp";
    const char* palette8 = "palette8.bmp";
    // The headers end at 54 (14 + 40). A palette follows with four bytes a colour, so the cut at
    // 54 + 100 leaves 25 colours, and the one at 60 falls inside the masks. Depths, compressions
    // and small header sizes the library does not read are IMAGE_UNSUPPORTED; impossible values
    // are IMAGE_BROKEN. A height of INT32_MIN has no positive counterpart in 32 bits, so a reader
    // cannot simply negate it.
    return {
        decode("BmpEmpty", cutAt(rgb, 0), IMAGE_NOT_AN_IMAGE),
        decode("BmpOneByte", cutAt(rgb, 1), IMAGE_NOT_AN_IMAGE),
        decode("BmpCutInFileHeader", cutAt(rgb, 10), IMAGE_BROKEN),
        decode("BmpFileHeaderAlone", cutAt(rgb, 14), IMAGE_BROKEN),
        decode("BmpCutInInfoHeader", cutAt(rgb, 30), IMAGE_BROKEN),
        decode("BmpHeadersAlone", cutAt(rgb, 54), IMAGE_BROKEN),
        decode("BmpCutInPixels", cutHalfway(rgb), IMAGE_BROKEN),
        decode("BmpLastByteMissing", cutBefore(rgb, 1), IMAGE_BROKEN),
        decode("BmpCutInPalette", cutAt(palette8, 54 + 100), IMAGE_BROKEN),
        decode("BmpPaletteCutInPixels", cutHalfway(palette8), IMAGE_BROKEN),
        decode("BmpBitfieldsCutInMasks", cutAt("bitfields.bmp", 60), IMAGE_BROKEN),
        decode("BmpIndexPastPalette8", [=] { return bmpPaletteOf(fixture(palette8), 2); }, IMAGE_BROKEN),
        decode("BmpIndexPastPalette4", [] { return bmpPaletteOf(fixture("palette4.bmp"), 3); }, IMAGE_BROKEN),
        decode("BmpIndexPastPalette1", [] { return bmpPaletteOf(fixture("palette1.bmp"), 1); }, IMAGE_BROKEN),
        decode("BmpPaletteLargerThanItsBits", [=] { return bmpPaletteOf(fixture(palette8), 300); }, IMAGE_BROKEN),
        decode("BmpPaletteOfFourBillion", [=] { return bmpPaletteOf(fixture(palette8), 0xFFFFFFFFu); },
               IMAGE_BROKEN),
        decode("BmpPixelsPastTheEnd", [=] { return bmp32(fixture(rgb), BMP_PIXEL_OFFSET, 100000); }, IMAGE_BROKEN),
        decode("BmpPixelsInsideTheHeader", [=] { return bmp32(fixture(rgb), BMP_PIXEL_OFFSET, 20); }, IMAGE_BROKEN),
        decode("BmpUnknownHeaderSize", [=] { return bmp32(fixture(rgb), BMP_HEADER_SIZE, 20); }, IMAGE_UNSUPPORTED),
        decode("BmpHeaderLargerThanTheFile", [=] { return bmp32(fixture(rgb), BMP_HEADER_SIZE, 100000); },
               IMAGE_BROKEN),
        decode("BmpTwoPlanes", [=] { return bmp16(fixture(rgb), BMP_PLANES, 2); }, IMAGE_BROKEN),
        decode("BmpSevenBits", [=] { return bmp16(fixture(rgb), BMP_BITS, 7); }, IMAGE_UNSUPPORTED),
        decode("BmpZeroBits", [=] { return bmp16(fixture(rgb), BMP_BITS, 0); }, IMAGE_UNSUPPORTED),
        decode("BmpRunLength8Written", [] { return fixture("rle8.bmp"); }, IMAGE_UNSUPPORTED),
        decode("BmpRunLength8", [=] { return bmp32(fixture(palette8), BMP_COMPRESSION, 1); }, IMAGE_UNSUPPORTED),
        decode("BmpRunLength4", [] { return bmp32(fixture("palette4.bmp"), BMP_COMPRESSION, 2); },
               IMAGE_UNSUPPORTED),
        decode("BmpHoldingJpeg", [=] { return bmp32(fixture(rgb), BMP_COMPRESSION, 4); }, IMAGE_UNSUPPORTED),
        decode("BmpUnknownCompression", [=] { return bmp32(fixture(rgb), BMP_COMPRESSION, 77); }, IMAGE_UNSUPPORTED),
        decode("BmpZeroMasks",
               [] {
                   Bytes b = fixture("bitfields.bmp");
                   // Clears the four 32-bit fields at 54, 58, 62 and 66.
                   for (size_t field = BMP_MASKS; field < BMP_MASKS + 16; field += 4)
                       b = bmp32(b, field, 0);
                   return b;
               },
               IMAGE_BROKEN),
        decode("BmpZeroWidth", [=] { return bmpClaiming(fixture(rgb), 0, 16); }, IMAGE_TOO_LARGE),
        decode("BmpZeroHeight", [=] { return bmpClaiming(fixture(rgb), 16, 0); }, IMAGE_TOO_LARGE),
        decode("BmpNegativeWidth", [=] { return bmpClaiming(fixture(rgb), -16, 16); }, IMAGE_BROKEN),
        decode("BmpMostNegativeHeight", [=] { return bmpClaiming(fixture(rgb), 16, INT32_MIN); }, IMAGE_TOO_LARGE),
        decode("BmpWiderThanTheLimit", [=] { return bmpClaiming(fixture(rgb), 16385, 1); }, IMAGE_TOO_LARGE),
        decode("BmpTopDownTallerThanTheLimit", [=] { return bmpClaiming(fixture(rgb), 1, -16385); },
               IMAGE_TOO_LARGE),
        decode("BmpLimitBothWays", [=] { return bmpClaiming(fixture(rgb), 16384, 16384); }, IMAGE_TOO_LARGE),
        decode("BmpPixelsPastTheLimit", [=] { return bmpClaiming(fixture(rgb), 8192, 8193); }, IMAGE_TOO_LARGE),
        decode("BmpLargestSize", [=] { return bmpClaiming(fixture(rgb), INT32_MAX, INT32_MAX); }, IMAGE_TOO_LARGE),
    };
}

std::vector<HostileImage> tgaCases()
{
    // As the viewer's reader refuses it.
    return {decode("TgaGreyscale", [] { return fixture("grey.tga"); }, IMAGE_UNSUPPORTED)};
}

std::vector<HostileImage> animationCases()
{
    // The first three have no [AnimatedTexture] section and are not taken for an animation; the
    // others have it and are broken. A missing later pair just ends the list, but a later delay
    // that is present and bad, as in IniSecondDelayBad, fails the whole file. IniFirstDelayMissing
    // is broken because no complete pair is left. 1e999 is beyond the range of both float and
    // double.
    return {
        parse("IniEmpty", "", IMAGE_NOT_AN_IMAGE),
        parse("IniNoSection", "Frame0000=a.png\nDelay0000=1\n", IMAGE_NOT_AN_IMAGE),
        parse("IniOtherSection", "[Texture]\nFrame0000=a.png\nDelay0000=1\n", IMAGE_NOT_AN_IMAGE),
        parse("IniNoFrame", ini("TexVelocityX=1\n"), IMAGE_BROKEN),
        parse("IniFirstFrameMissing", ini("Frame0001=a.png\nDelay0001=1\n"), IMAGE_BROKEN),
        parse("IniFirstDelayMissing", ini("Frame0000=a.png\n"), IMAGE_BROKEN),
        parse("IniDelayNotANumber", ini("Frame0000=a.png\nDelay0000=soon\n"), IMAGE_BROKEN),
        parse("IniDelayEmpty", ini("Frame0000=a.png\nDelay0000=\n"), IMAGE_BROKEN),
        parse("IniDelayTrailingLetters", ini("Frame0000=a.png\nDelay0000=0.5s\n"), IMAGE_BROKEN),
        parse("IniDelayOverflows", ini("Frame0000=a.png\nDelay0000=1e999\n"), IMAGE_BROKEN),
        parse("IniSecondDelayBad", ini("Frame0000=a.png\nDelay0000=1\nFrame0001=b.png\nDelay0001=x\n"),
              IMAGE_BROKEN),
        parse("IniVelocityNotANumber", ini("TexVelocityX=fast\nFrame0000=a.png\nDelay0000=1\n"), IMAGE_BROKEN),
        parse("IniOffsetNotANumber", ini("Frame0000=a.png\nDelay0000=1\nTexOffsetX=--1\n"), IMAGE_BROKEN),
    };
}

using Companions = std::vector<std::pair<std::string, Bytes>>;

std::vector<HostileImage> textureFileCases()
{
    // A function that makes functions: the inner lambda keeps its own copy of body until the case
    // runs.
    auto iniBytes = [](std::string body) { return [body] { return text(ini(body)); }; };
    // When the .ini itself is good, the load fails with what is wrong with frame 0: a cut PNG
    // gives IMAGE_BROKEN, words give IMAGE_NOT_AN_IMAGE. A frame that is an animation is refused
    // and not followed, so FrameIsItself ends instead of going round for ever. Its "texture" has
    // to match the file name the test writes.
    return {
        load("FileOfText", [] { return text("just some words\n"); }, IMAGE_NOT_AN_IMAGE),
        load("FileEmpty", [] { return Bytes(); }, IMAGE_NOT_AN_IMAGE),
        load("FileCutPng", cutHalfway("rgb.png"), IMAGE_BROKEN),
        // Past a megabyte, an uncompressed BMP is decoded as it is read.
        load("FileLargeBmpCutShort", cutBefore("large.bmp", 1), IMAGE_BROKEN),
        load("FileLargeBmpPixelsInsideTheHeader", [] { return bmp32(fixture("large.bmp"), BMP_PIXEL_OFFSET, 20); },
             IMAGE_BROKEN),
        load("FileLargeBmpTooLarge", [] { return bmpClaiming(fixture("large.bmp"), 16384, 16384); }, IMAGE_TOO_LARGE),
        load("FrameMissing", iniBytes("Frame0000=gone.png\nDelay0000=1\n"), IMAGE_NOT_FOUND),
        load("FrameIsAFolder", iniBytes("Frame0000=frames\nDelay0000=1\n"), IMAGE_NOT_FOUND,
             [] { return Companions{{"frames/", {}}}; }),
        load("FrameIsItself", iniBytes("Frame0000=texture\nDelay0000=1\n"), IMAGE_UNSUPPORTED),
        load("FrameIsAnotherAnimation", iniBytes("Frame0000=other.ini\nDelay0000=1\n"), IMAGE_UNSUPPORTED,
             [] { return Companions{{"other.ini", text(ini("Frame0000=../a.png\nDelay0000=1\n"))}}; }),
        load("FrameCutShort", iniBytes("Frame0000=cut.png\nDelay0000=1\n"), IMAGE_BROKEN,
             [] { return Companions{{"cut.png", cut(fixture("rgb.png"), 100)}}; }),
        load("FrameOfText", iniBytes("Frame0000=words.png\nDelay0000=1\n"), IMAGE_NOT_AN_IMAGE,
             [] { return Companions{{"words.png", text("not a picture")}}; }),
        load("IniWithoutFrames", iniBytes("TexOffsetX=0\n"), IMAGE_BROKEN),
    };
}

std::vector<HostileImage> hostileImages()
{
    std::vector<HostileImage> table;
    for (auto part : {pngCases(), jpegCases(), bmpCases(), tgaCases(), animationCases(), textureFileCases()})
        table.insert(table.end(), part.begin(), part.end());
    return table;
}

std::string caseName(const testing::TestParamInfo<HostileImage>& info)
{
    // GoogleTest takes only letters, digits and underscores here, and wants each name once across
    // the whole table. The LOAD_FILE cases also use the name for their folder.
    return info.param.name;
}

// A fresh folder for one case: dir/NAME.
std::string caseDir(const std::string& name)
{
    static const std::string dir = makeScratchDir("image-hostile");
    std::string path = dir + "/" + name;
    // mkdir refuses a folder that exists, so two cases cannot share one unnoticed.
    EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
    return path;
}

void writeCompanions(const std::string& dir, const Companions& companions)
{
    for (const auto& [name, bytes] : companions) {
        // A trailing slash asks for a folder, and the bytes given with it are ignored, as for
        // "frames/" in FrameIsAFolder.
        if (!name.empty() && name.back() == '/')
            EXPECT_EQ(::mkdir((dir + "/" + name).c_str(), 0755), 0);
        else
            writeFile(dir + "/" + name, bytes);
    }
}

class HostileImages : public testing::TestWithParam<HostileImage> {};

TEST_P(HostileImages, FailWithTheirStatusAndLeaveNothing)
{
    const HostileImage& c = GetParam();
    // Made before the heap is armed, so that building the bytes, and on first use running the
    // Python side, stays out of the figures.
    Bytes bytes = c.bytes();
    std::string path;
    if (c.door == LOAD_FILE) {
        std::string dir = caseDir(c.name);
        path = dir + "/texture";
        writeFile(path, bytes);
        if (c.companions)
            writeCompanions(dir, c.companions());
    }
    // Filled with garbage: the call must set every field it promises.
    Image image;
    AnimatedTexture animation;
    ImageFailure failure;
    std::memset(&image, 0xA5, sizeof image);
    std::memset(&animation, 0xA5, sizeof animation);
    std::memset(&failure, 0xA5, sizeof failure);

    // Only the library's call stands between here and the readings below. An allocation by the
    // test itself in between could be charged to the library.
    armFailingHeap(0);
    bool done = false;
    switch (c.door) {
    case DECODE:
        done = decodeImage(bytes.data(), bytes.size(), &image, &failure);
        break;
    case PARSE:
        done = parseAnimatedTexture(bytes.data(), bytes.size(), &animation, &failure);
        break;
    case LOAD_FILE: {
        char frameFile[256];
        done = loadTextureImage(path.c_str(), &image, &animation, frameFile, sizeof frameFile, &failure);
        break;
    }
    }
    // Both figures are taken before disarming and before the checks, whose messages may allocate
    // memory of their own.
    long held = blocksStillHeld();
    size_t largest = largestRequest();
    disarmFailingHeap();

    // Stops here if the call succeeded, since the checks below are about a failure record and an
    // emptied result.
    ASSERT_FALSE(done);
    // Compared as names, so that a mismatch prints words and not numbers.
    EXPECT_STREQ(statusName(failure.status), statusName(c.status)) << failure.message;
    EXPECT_EQ(failureProblem(failure), "");
    // The parser is not given image, which still holds the 0xA5 filling, so for this door the
    // animation is what has to be empty.
    if (c.door == PARSE) {
        EXPECT_EQ(animation.frameCount, 0u);
        EXPECT_EQ(animation.frames, nullptr);
    } else {
        EXPECT_TRUE(isZeroed(image));
    }
    EXPECT_EQ(held, 0) << "blocks left allocated";
    // The file's size is added because a reader may hold the file whole. A buffer for the claimed
    // 16384 x 16384 pixels at three bytes each would be 805,306,368 bytes, far past the 1,048,576
    // allowed here.
    EXPECT_LE(largest, MOST_BYTES_ASKED + bytes.size()) << "asked for that many bytes at once";
    // The failure is the same without a failure record to fill.
    if (c.door == DECODE) {
        // The call has to accept a null failure record and still return false.
        EXPECT_FALSE(decodeImage(bytes.data(), bytes.size(), &image, nullptr));
    }
}

// Makes one test per row, named after it, such as
// Table/HostileImages.FailWithTheirStatusAndLeaveNothing/PngEmpty, so a single case can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(Table, HostileImages, testing::ValuesIn(hostileImages()), caseName);

// Damage that readers commonly pass over, as libpng and Pillow do: what
// follows the end, a size field left at zero, and (as in real note-skin
// files) an ancillary chunk whose checksum fails. The picture is the
// undamaged file's.
TEST(HarmlessDamage, DecodesAsTheUndamagedFile)
{
    const struct {
        const char* name;
        const char* fixture;
        std::function<Bytes(Bytes)> damage;
    } cases[] = {
        {"PngBytesAfterTheEnd", "rgb.png", [](Bytes b) { return concat(b, text("trailing words")); }},
        {"PngAncillaryChunkCrc", "rgba.png",
         [](Bytes b) {
             // A text chunk put in after the header, its checksum wrong.
             Bytes chunk = {0, 0, 0, 5, 't', 'E', 'X', 't', 'a', 0, 'b', 'c', 'd', 0, 0, 0, 0};
             // 33 is where IHDR ends (8 + 12 + 13). The chunk claims 5 data bytes, the keyword
             // "a", its zero and "bcd", and the last four zeros stand where the checksum belongs.
             b.insert(b.begin() + 33, chunk.begin(), chunk.end());
             return b;
         }},
        {"JpegBytesAfterTheEnd", "baseline.jpg", [](Bytes b) { return concat(b, text("trailing words")); }},
        {"BmpFileSizeZero", "rgb24.bmp", [](Bytes b) { return bmp32(b, BMP_FILE_SIZE, 0); }},
        {"BmpFileSizeWrong", "palette8.bmp", [](Bytes b) { return bmp32(b, BMP_FILE_SIZE, 12345678); }},
        {"BmpImageSizeZero", "palette4.bmp", [](Bytes b) { return bmp32(b, BMP_IMAGE_SIZE, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& whole = fixture(c.fixture);
        Image expected = {}, image = {};
        ImageFailure failure = {};
        ASSERT_TRUE(decodeBytes(whole, &expected, &failure)) << failure.message;
        // damage takes its argument by value, so whole, a reference into the shared fixtures, is
        // unchanged for the cases after it.
        ASSERT_TRUE(decodeBytes(c.damage(whole), &image, &failure)) << failure.message;
        // The expected picture is the library's own decoding of the undamaged file, so this shows
        // that the two agree, not that either matches another decoder.
        EXPECT_EQ(imageDiffers(image, expected.channels, expected.width, expected.height,
                               Bytes(expected.pixels, expected.pixels + size_t(expected.width) *
                                                                            size_t(expected.height) *
                                                                            size_t(expected.channels))),
                  "");
        freeImage(&expected);
        freeImage(&image);
    }
}

// The largest sides allowed decode.
TEST(ImageLimits, TheLargestSidesDecode)
{
    // Complete files of these sizes, where the size cases in the hostile table only alter a
    // header.
    const struct {
        const char* fixture;
        int width, height;
    } cases[] = {
        {"wide.png", 16384, 1},
        {"tall.png", 1, 16384},
        {"wide.bmp", 16384, 1},
        {"wide.jpg", 16384, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        Image image = {};
        ImageFailure failure = {};
        ASSERT_TRUE(decodeBytes(fixture(c.fixture), &image, &failure)) << failure.message;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        freeImage(&image);
    }
}

// Exactly IMAGE_MAX_PIXELS, a side at its limit: the claim is allowed and
// the pixel buffer asked for, here refused by the heap (so nothing that
// large is ever allocated), where one row more is refused unasked.
TEST(ImageLimits, AtThePixelLimitTheBufferIsAskedFor)
{
    const struct {
        const char* name;
        std::function<Bytes()> bytes;
    } cases[] = {
        {"PNG 16384 x 4096", [] { return pngClaiming(fixture("rgb.png"), 16384, 4096); }},
        {"PNG 4096 x 16384", [] { return pngClaiming(fixture("rgb.png"), 4096, 16384); }},
        {"JPEG 16384 x 4096", [] { return jpegClaiming(fixture("baseline.jpg"), 0xC0, 16384, 4096); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Small fixtures with a changed claim: 16384 x 4096 is 67,108,864 pixels, though the file
        // holds data for far fewer. They are built before the heap is armed.
        Bytes bytes = c.bytes();
        Image image = {};
        ImageFailure failure = {};
        armFailingHeap(1);
        bool done = decodeBytes(bytes, &image, &failure);
        long held = blocksStillHeld();
        size_t largest = largestRequest();
        disarmFailingHeap();
        EXPECT_FALSE(done);
        EXPECT_STREQ(statusName(failure.status), "IMAGE_OUT_OF_MEMORY") << failure.message;
        // At three bytes a pixel this is 201,326,592 bytes. A request that large shows the claim
        // got past the size check, which the status alone would not prove, as a smaller request
        // could be refused as well.
        EXPECT_GE(largest, size_t(IMAGE_MAX_PIXELS) * 3);
        // Blocks taken before the refused request have to be given back too.
        EXPECT_EQ(held, 0);
        EXPECT_TRUE(isZeroed(image));
    }
}

} // namespace
