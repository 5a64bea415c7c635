// BMP after checks of our own that stb_image does not make: the sizes
// against the limits, the pixel rows all present, every palette index
// inside the palette. Uncompressed 24- and 32-bit rows are converted here;
// palettes, 16 bits and bit fields go through stb_image. It reads no
// run-length or embedded-JPEG/PNG bitmaps; those are refused by name.
#include "image_decoders.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace msa {

namespace {

enum : uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5, BI_ALPHABITFIELDS = 6 };

struct BmpHeader {
    uint32_t pixelOffset;
    uint32_t headerSize;
    int64_t width, height; // height as stored: negative for rows top first
    uint32_t planes;
    uint32_t bitsPerPixel;
    uint32_t compression;
    uint32_t paletteEntries; // 1, 4 and 8 bits: the colours the palette holds
    uint64_t paletteOffset; // where the palette begins: after the header and the masks a 40-byte one has
    uint32_t entrySize; // 3 in OS/2's core header, else 4
    bool alpha;         // 32 bits with an alpha mask
};

uint32_t u16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t u32(const uint8_t* p) { return u16(p) | u16(p + 2) << 16; }
int32_t s32(const uint8_t* p) { return static_cast<int32_t>(u32(p)); }

bool readHeader(const uint8_t* data, size_t size, BmpHeader* header, ImageFailure* failure)
{
    if (size < 26)
        return imageFailed(failure, IMAGE_BROKEN, "BMP", "cut short in its header");
    header->pixelOffset = u32(data + 10);
    header->headerSize = u32(data + 14);
    bool core = header->headerSize == 12;
    if (!core && header->headerSize < 40)
        return imageFailed(failure, IMAGE_UNSUPPORTED, "BMP", "an unknown header");
    if (size < 14 + size_t(core ? 12 : 40))
        return imageFailed(failure, IMAGE_BROKEN, "BMP", "cut short in its header");
    const uint8_t* dib = data + 14;
    header->width = core ? int64_t(u16(dib + 4)) : int64_t(s32(dib + 4));
    header->height = core ? static_cast<int16_t>(u16(dib + 6)) : s32(dib + 8);
    header->planes = core ? u16(dib + 8) : u16(dib + 12);
    header->bitsPerPixel = core ? u16(dib + 10) : u16(dib + 14);
    header->compression = core ? BI_RGB : u32(dib + 16);
    header->entrySize = core ? 3 : 4;
    header->paletteOffset = 14 + uint64_t(header->headerSize);
    uint32_t used = core ? 0 : u32(dib + 32);
    uint32_t most = header->bitsPerPixel <= 8 ? 1u << header->bitsPerPixel : 0;
    if (most && used > most)
        return imageFailed(failure, IMAGE_BROKEN, "BMP", "more colours than its bits a pixel can index");
    header->paletteEntries = used ? used : most;
    uint32_t alphaMask = 0;
    if (header->compression == BI_ALPHABITFIELDS && size >= 14 + 40 + 16)
        alphaMask = u32(dib + 52);
    else if (header->compression == BI_BITFIELDS && header->headerSize >= 56 && size >= 14 + 56)
        alphaMask = u32(dib + 52);
    header->alpha = header->bitsPerPixel == 32 && alphaMask != 0;
    if (header->compression == BI_BITFIELDS && header->headerSize == 40)
        header->paletteOffset += 12; // the three masks follow the header
    return true;
}

bool checkHeader(const BmpHeader& header, size_t size, ImageFailure* failure)
{
    if (header.planes != 1)
        return imageFailed(failure, IMAGE_BROKEN, "BMP", "not one plane");
    if (header.paletteOffset > size)
        return imageFailed(failure, IMAGE_BROKEN, "BMP", "cut short in its header");
    if (header.pixelOffset < header.paletteOffset)
        return imageFailed(failure, IMAGE_BROKEN, "BMP", "its pixels begin inside its header");
    if (header.compression == BI_RLE8 || header.compression == BI_RLE4)
        return imageFailed(failure, IMAGE_UNSUPPORTED, "BMP", "run-length compressed bitmaps are not decoded");
    if (header.compression == BI_JPEG || header.compression == BI_PNG)
        return imageFailed(failure, IMAGE_UNSUPPORTED, "BMP", "bitmaps holding a JPEG or PNG are not decoded");
    if (header.compression != BI_RGB && header.compression != BI_BITFIELDS && header.compression != BI_ALPHABITFIELDS)
        return imageFailed(failure, IMAGE_UNSUPPORTED, "BMP", "an unknown compression");
    uint32_t bits = header.bitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return imageFailed(failure, IMAGE_UNSUPPORTED, "BMP", "an unknown number of bits a pixel");
    if (header.compression != BI_RGB && bits != 16 && bits != 32)
        return imageFailed(failure, IMAGE_UNSUPPORTED, "BMP", "bit fields on pixels of other than 16 or 32 bits");
    // Only the height's sign means something (the row order).
    if (header.width < 0)
        return imageFailed(failure, IMAGE_BROKEN, "BMP", "a negative width");
    int64_t height = header.height < 0 ? -header.height : header.height;
    if (!imageSizeAllowed(header.width, height, "BMP", failure))
        return false;
    uint64_t stride = (uint64_t(header.width) * bits + 31) / 32 * 4;
    if (header.pixelOffset > size || stride * uint64_t(height) > size - header.pixelOffset)
        return imageFailed(failure, IMAGE_BROKEN, "BMP", "cut short in its pixels");
    if (bits <= 8) {
        uint64_t paletteEnd = uint64_t(header.paletteOffset) + uint64_t(header.paletteEntries) * header.entrySize;
        if (header.paletteEntries == 0 || paletteEnd > header.pixelOffset)
            return imageFailed(failure, IMAGE_BROKEN, "BMP", "its palette does not fit before its pixels");
    }
    return true;
}

// stb_image reads an index past the palette as black; here it is an error.
bool indicesInPalette(const uint8_t* data, const BmpHeader& header)
{
    uint32_t bits = header.bitsPerPixel;
    if (bits > 8 || header.paletteEntries == (1u << bits))
        return true;
    int64_t height = header.height < 0 ? -header.height : header.height;
    size_t stride = (size_t(header.width) * bits + 31) / 32 * 4;
    for (int64_t r = 0; r < height; r++) {
        const uint8_t* row = data + header.pixelOffset + stride * size_t(r);
        for (int64_t x = 0; x < header.width; x++) {
            size_t bit = size_t(x) * bits;
            uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            if (index >= header.paletteEntries)
                return false;
        }
    }
    return true;
}

int bitCount(uint32_t mask)
{
    int count = 0;
    for (; mask; mask &= mask - 1)
        ++count;
    return count;
}

// The red, green and blue masks of a 16-bit bitmap.
void masks16(const uint8_t* data, const BmpHeader& header, uint32_t masks[3])
{
    if (header.compression == BI_RGB) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
        return;
    }
    for (int c = 0; c < 3; c++)
        masks[c] = u32(data + 14 + 40 + 4 * c);
}

// stb_image widens a channel of fewer than 8 bits by repeating its bits;
// Pillow, and the games' loaders before it, scale it by 255 / (2^n - 1)
// rounding down. Repeating keeps the channel's own bits on top, so they are
// taken back and scaled.
void rescaleNarrowChannels(const uint8_t* data, const BmpHeader& header, Image* image)
{
    if (header.bitsPerPixel != 16)
        return;
    uint32_t masks[3];
    masks16(data, header, masks);
    for (int c = 0; c < 3; c++) {
        int bits = bitCount(masks[c]);
        if (bits == 0 || bits >= 8)
            continue;
        uint32_t most = (1u << bits) - 1;
        uint8_t scaled[256];
        for (uint32_t v = 0; v < 256; v++)
            scaled[v] = uint8_t((v >> (8 - bits)) * 255 / most);
        size_t count = size_t(image->width) * size_t(image->height);
        for (uint8_t* p = image->pixels + c; count--; p += image->channels)
            *p = scaled[*p];
    }
}

// Uncompressed 24- and 32-bit rows, the bitmaps real models use, are
// decoded here, straight into the image: stb_image reads them a byte at a
// time into a buffer of its own, which then has to be grown for the slack,
// often by a copy.
bool decodedHere(const BmpHeader& header)
{
    return header.compression == BI_RGB && (header.bitsPerPixel == 24 || header.bitsPerPixel == 32);
}

size_t strideOf(const BmpHeader& header)
{
    return (size_t(header.width) * header.bitsPerPixel + 31) / 32 * 4;
}

// The file's row fileRow, BGR(X), into its row of the image, RGB: rows are
// stored bottom first unless the height is negative.
void convertRow(const uint8_t* in, const BmpHeader& header, int64_t fileRow, Image* image)
{
    int64_t row = header.height < 0 ? fileRow : image->height - 1 - fileRow;
    size_t step = header.bitsPerPixel / 8, width = size_t(image->width);
    uint8_t* out = image->pixels + width * 3 * size_t(row);
    for (size_t x = 0; x < width; x++, in += step, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

bool allocateFor(const BmpHeader& header, Image* image, ImageFailure* failure)
{
    int64_t height = header.height < 0 ? -header.height : header.height;
    return allocateImage(image, IMAGE_BMP, int32_t(header.width), int32_t(height), 3, failure);
}

bool decodeHereFromMemory(const uint8_t* data, const BmpHeader& header, Image* image, ImageFailure* failure)
{
    if (!allocateFor(header, image, failure))
        return false;
    size_t stride = strideOf(header);
    for (int64_t r = 0; r < image->height; r++)
        convertRow(data + header.pixelOffset + stride * size_t(r), header, r, image);
    return true;
}

} // namespace

bool decodeBmp(const uint8_t* data, size_t size, Image* image, ImageFailure* failure)
{
    BmpHeader header = {};
    if (!readHeader(data, size, &header, failure) || !checkHeader(header, size, failure))
        return false;
    if (!indicesInPalette(data, header))
        return imageFailed(failure, IMAGE_BROKEN, "BMP", "a palette index past the palette");
    if (decodedHere(header))
        return decodeHereFromMemory(data, header, image, failure);
    if (size > size_t(INT32_MAX))
        return imageFailed(failure, IMAGE_TOO_LARGE, "BMP", "the file is too large");
    int32_t channels = header.alpha ? 4 : 3;
    int width = 0, height = 0, inFile = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, int(size), &width, &height, &inFile, channels);
    if (!pixels)
        return imageFailed(failure, IMAGE_BROKEN, "BMP", stbi_failure_reason() ? stbi_failure_reason() : "cannot be decoded");
    // stb_image allocates with malloc, as freeImage releases; the slack is added.
    size_t bytes = size_t(width) * size_t(height) * size_t(channels);
    stbi_uc* grown = static_cast<stbi_uc*>(std::realloc(pixels, bytes + IMAGE_TRAILING_SLACK));
    if (!grown) {
        std::free(pixels);
        return imageFailed(failure, IMAGE_OUT_OF_MEMORY, "BMP", "out of memory");
    }
    pixels = grown;
    std::memset(pixels + bytes, 0, IMAGE_TRAILING_SLACK);
    image->format = IMAGE_BMP;
    image->width = width;
    image->height = height;
    image->channels = channels;
    image->pixels = pixels;
    rescaleNarrowChannels(data, header, image);
    return true;
}

// Rows read a block at a time: the block's size, in bytes at most.
constexpr size_t ROW_BLOCK_BYTES = 1 << 20;

bool decodeBmpFromFile(int fd, const uint8_t* head, size_t headSize, uint64_t fileSize, Image* image,
                       ImageFailure* failure, bool* handled)
{
    *handled = false;
    BmpHeader header = {};
    if (fileSize > SIZE_MAX || !readHeader(head, headSize, &header, nullptr) ||
        !checkHeader(header, size_t(fileSize), nullptr) || !decodedHere(header))
        return false; // decoded from the whole file's bytes, which say what is wrong
    *handled = true;
    size_t stride = strideOf(header);
    size_t blockRows = std::max<size_t>(1, ROW_BLOCK_BYTES / stride);
    uint8_t* block = static_cast<uint8_t*>(std::malloc(blockRows * stride));
    if (!block)
        return imageFailed(failure, IMAGE_OUT_OF_MEMORY, "BMP", "out of memory");
    bool ok = allocateFor(header, image, failure);
    for (int64_t first = 0; ok && first < image->height; first += int64_t(blockRows)) {
        size_t rows = std::min(blockRows, size_t(image->height - first));
        size_t want = rows * stride, got = 0;
        off_t at = off_t(header.pixelOffset + stride * size_t(first));
        while (got < want) {
            ssize_t n = pread(fd, block + got, want - got, at + off_t(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        if (got < want) {
            ok = imageFailed(failure, IMAGE_READ_FAILED, nullptr, "the file cannot be read");
            break;
        }
        for (size_t r = 0; r < rows; r++)
            convertRow(block + stride * r, header, first + int64_t(r), image);
    }
    std::free(block);
    if (!ok)
        freeImage(image);
    return ok;
}

} // namespace msa
