/*
 * Builds TGA files byte by byte and pairs each with the outcome a reader must produce. Headers
 * come from header(), image data from literal bytes, repeat and concat, and the checker, rgb and
 * rgba helpers fill in the rest of a row. A row with a message expects the checkerboard; a row
 * without one expects an image. File bytes are in BGR order and expected pixels in RGB order, so
 * the two lists in a row differ even for an intact image.
 */
#include "hostile_tga_table.h"

using namespace msa;

// Starts from tgaHeader and overwrites only bytes 1, 5, 6 and 7. The colour map length is stored
// low byte first: 2 becomes 02 00.
Bytes header(uint8_t imageType, int width, int height, uint8_t pixelDepth, uint8_t idLength,
             uint8_t colourMapType, int colourMapLength, uint8_t colourMapDepth)
{
    Bytes h = tgaHeader(imageType, width, height, pixelDepth, idLength);
    h[1] = colourMapType;
    h[5] = static_cast<uint8_t>(colourMapLength & 0xFF);
    h[6] = static_cast<uint8_t>((colourMapLength >> 8) & 0xFF);
    h[7] = colourMapDepth;
    return h;
}

static Bytes repeat(size_t count, uint8_t value)
{
    return Bytes(count, value);
}

// Works on its own copy of the bytes. A length beyond the current size would pad with zeros
// instead of cutting.
static Bytes cut(Bytes bytes, size_t length)
{
    bytes.resize(length);
    return bytes;
}


// The size, format and pixel fields stay zero or empty because the test does not read them for a
// CHECKER row.
static HostileTgaFile checker(const char* name, Bytes file, const std::string& message, int32_t options = 1)
{
    return {name, std::move(file), options, message, CHECKER, 0, 0, 0, 0, {}};
}

// The pixels run in the order of the file's rows. Passing an empty list would switch off the pixel
// comparison in the test.
static HostileTgaFile rgb(const char* name, Bytes file, int width, int height, Bytes pixels, int32_t options = 1)
{
    return {name, std::move(file), options, "", IMAGE, width, height, GL_RGB, 3, std::move(pixels)};
}

static HostileTgaFile rgba(const char* name, Bytes file, int width, int height, Bytes pixels, int32_t options = 1)
{
    return {name, std::move(file), options, "", IMAGE, width, height, GL_RGBA, 4, std::move(pixels)};
}

// All six bytes differ, so a swapped channel or pixel shows up in the comparison.
const Bytes BGR_2x1 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
const Bytes RGB_2x1 = {0x03, 0x02, 0x01, 0x06, 0x05, 0x04};

// Each name becomes both a folder name and a gtest parameter name, so it must be unique and made
// of letters and digits. On the size rows: 32767 x 16385 pixels of 4 bytes make 2147549180 bytes,
// just above the largest signed 32-bit value, 2147483647; a height of 16384 would give 2147418112
// and stay below it.
std::vector<HostileTgaFile> hostileTgaFiles()
{
    // In two's complement, -1 has all 32 bits set.
    const int32_t ALL_BITS = -1;
    // In run-length data the top bit of a packet's first byte marks a run, and the low seven bits
    // plus one give the pixel count. So 0x83 is a run of 4 that fills a 2 x 2 image across its
    // rows, while 0xFF is a run of 128 of which a 2 x 1 image takes only two. Colour map entries
    // take whole bytes: two entries of 15 bits occupy 2 x 2 = 4 bytes, the four 0xCC bytes of
    // ColourMapSkipped.
    std::vector<HostileTgaFile> table = {
        // Headers cut short.
        checker("EmptyFile", {}, "Truncated TGA header"),
        checker("HeaderOfOneByte", {0}, "Truncated TGA header"),
        checker("HeaderCutAt17", cut(header(2, 2, 1, 24), 17), "Truncated TGA header"),

        // Sizes zero, negative and past 32 bits.
        checker("ZeroWidth", concat(header(2, 0, 4, 24), BGR_2x1), "Unsupported image size"),
        checker("ZeroHeight", concat(header(10, 4, 0, 32), BGR_2x1), "Unsupported image size"),
        checker("NegativeWidth", concat(header(2, -1, 2, 24), BGR_2x1), "Unsupported image size"),
        checker("MostNegativeHeight", concat(header(2, 2, -32768, 24), BGR_2x1), "Unsupported image size"),
        checker("BothNegative", concat(header(10, -2, -2, 24), BGR_2x1), "Unsupported image size"),
        checker("SizePast32Bits", header(2, 32767, 32767, 32), "Unsupported image size"),
        checker("SizeJustPast32Bits", header(10, 32767, 16385, 32), "Unsupported image size"),
        checker("NegativeGreyscaleSize", header(3, -5, 5, 8), "Unsupported image size", TEX_LUMINANCE),

        // Types and depths without a row in the type table.
        checker("TypeZero", concat(header(0, 2, 1, 24), BGR_2x1), "Unsupported image type"),
        checker("TypeFour", concat(header(4, 2, 1, 24), BGR_2x1), "Unsupported image type"),
        checker("TypeEleven", concat(header(11, 2, 1, 24), BGR_2x1), "Unsupported image type"),
        checker("Type255", concat(header(255, 2, 1, 24), BGR_2x1), "Unsupported image type"),
        checker("ColourMapped", concat(header(1, 2, 1, 8, 0, 1, 2, 24), BGR_2x1),
                "8-bit colour no longer supported"),
        checker("ColourMappedRunLength", concat(header(9, 2, 1, 8), BGR_2x1),
                "8-bit colour no longer supported"),
        checker("RgbDepthZero", concat(header(2, 2, 1, 0), BGR_2x1), "Unsupported RGB format"),
        checker("RgbDepth255", concat(header(2, 2, 1, 255), BGR_2x1), "Unsupported RGB format"),
        checker("RunLengthDepth8", concat(header(10, 2, 1, 8), BGR_2x1), "Unsupported compressed RGB format"),
        checker("GreyscaleDepth16", concat(header(3, 2, 1, 16), BGR_2x1), "Unsupported greyscale format",
                TEX_LUMINANCE),
        checker("GreyscaleDepth7", concat(header(3, 2, 1, 7), BGR_2x1), "Unsupported greyscale format",
                TEX_ALPHA),
        checker("GreyscaleRefused", concat(header(3, 2, 1, 8), BGR_2x1), "Must be LUMINANCE or ALPHA greyscale"),

        // Run-length data that overruns the image or ends inside it.
        rgb("RunPastTheEnd", concat(header(10, 2, 1, 24), {0xFF, 0x01, 0x02, 0x03}), 2, 1,
            {0x03, 0x02, 0x01, 0x03, 0x02, 0x01}),
        rgb("RawPacketPastTheEnd", concat(concat(header(10, 2, 1, 24), {0x7F}), repeat(3 * 128, 0x09)), 2, 1,
            repeat(6, 0x09)),
        rgba("PacketsAfterTheImage",
             concat(header(10, 1, 1, 32), {0x80, 1, 2, 3, 4, 0xFF, 9, 9, 9, 9, 0x7F, 8, 8}), 1, 1,
             {3, 2, 1, 4}),
        rgb("RunAcrossRows", concat(header(10, 2, 2, 24), {0x83, 0x10, 0x20, 0x30}), 2, 2,
            {0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0x30, 0x20, 0x10}),
        rgb("RunLengthWithoutData", header(10, 2, 2, 24), 2, 2, repeat(12, 0)),
        rgb("RunLengthEndsInRunValue", concat(header(10, 2, 1, 24), {0x81, 0x11, 0x22}), 2, 1,
            {0x00, 0x22, 0x11, 0x00, 0x22, 0x11}),
        // A raw packet's pixel value is cleared once per packet: a value cut
        // short keeps the bytes of the pixel before it.
        rgb("RunLengthEndsInRawPacket", concat(header(10, 2, 1, 24), {0x01, 0x11, 0x22, 0x33, 0x44}), 2, 1,
            {0x33, 0x22, 0x11, 0x33, 0x22, 0x44}),
        rgba("RunLengthEndsAfterHeaderByte", concat(header(10, 2, 1, 32), {0x81}), 2, 1, repeat(8, 0)),

        // Raw data cut short: the missing bytes are zero.
        rgb("RawEndsEarly", concat(header(2, 2, 2, 24), {1, 2, 3, 4, 5}), 2, 2,
            {3, 2, 1, 0, 5, 4, 0, 0, 0, 0, 0, 0}),
        rgba("RawWithoutData", header(2, 1, 2, 32), 1, 2, repeat(8, 0)),

        // ID fields and colour maps, skipped, or running past the end.
        rgb("IdFieldSkipped", concat(concat(header(2, 2, 1, 24, 3), {0xEE, 0xEE, 0xEE}), BGR_2x1), 2, 1,
            RGB_2x1),
        rgb("IdFieldPastTheEnd", concat(header(2, 2, 1, 24, 255), repeat(20, 0x77)), 2, 1, repeat(6, 0)),
        rgb("ColourMapSkipped", concat(concat(header(2, 2, 1, 24, 0, 1, 2, 15), {0xCC, 0xCC, 0xCC, 0xCC}), BGR_2x1),
            2, 1, RGB_2x1),
        rgb("ColourMapPastTheEnd", concat(header(2, 2, 1, 24, 0, 1, 0xFFFF, 32), repeat(64, 0x55)), 2, 1,
            repeat(6, 0)),
        rgb("IdFieldAndColourMapBeforeRunLength",
            concat(header(10, 2, 1, 24, 2, 1, 1, 24), {0xEE, 0xEE, 0xCC, 0xCC, 0xCC, 0x81, 0x01, 0x02, 0x03}), 2,
            1, {0x03, 0x02, 0x01, 0x03, 0x02, 0x01}),
        // Only colour-map type 1 has a map to skip.
        rgb("ColourMapTypeTwoNotSkipped", concat(header(2, 2, 1, 24, 0, 2, 0xFFFF, 32), BGR_2x1), 2, 1,
            RGB_2x1),

        // Mipmaps of a power-of-two width and another height: GLU scales the
        // image and reads one pixel past its end (the buffer has room).
        {"MipmapsOfPowerOfTwoWidthOddHeight", concat(header(2, 4, 3, 24), repeat(36, 0x80)), 1, "", IMAGE,
         4, 4, GL_RGB, 3, {}},
        {"MipmapsOfRunLengthPowerOfTwoWidthOddHeight", concat(header(10, 128, 42, 32), {0xFF, 1, 2, 3, 4}), 1,
         "", IMAGE, 128, 32, GL_RGBA, 4, {}},

        // Every option bit at once, on an image it fits.
        {"EveryOptionBit", concat(header(2, 2, 1, 24), BGR_2x1), ALL_BITS, "", IMAGE, 2, 1, GL_RGB, 3, {}},
    };
    // The mipmap rows are written out in full because their texture size differs from the file's:
    // height 3 becomes 4, and 42 becomes 32. Their pixel lists are empty, so only the size is
    // compared.
    return table;
}

// gtest finds this overload through the argument's type, so it must stay in the namespace of
// HostileTgaFile.
void PrintTo(const HostileTgaFile& c, std::ostream* out)
{
    *out << c.name;
}
