// The TGA reader: from a file or bytes in memory to a TgaImage with its
// pixel buffer. Nothing here touches OpenGL (the library links none) or
// standard output.
#include "tga_internal.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace msa {

static const int32_t TGA_HEADER_BYTES = 18;

// ---- the source of bytes ----

TgaSource tgaSourceOfFile(FILE* file)
{
    return TgaSource{file, nullptr, 0, 0};
}

TgaSource tgaSourceOfBytes(const void* data, size_t size)
{
    return TgaSource{nullptr, static_cast<const uint8_t*>(data), data ? size : 0, 0};
}

static size_t bytesLeft(const TgaSource* in)
{
    return in->at < in->size ? in->size - in->at : 0;
}

// Like fread: as many of the wanted bytes as the source still holds.
static size_t readSource(TgaSource* in, void* out, size_t wanted)
{
    if (in->file)
        return std::fread(out, 1, wanted, in->file);
    size_t got = wanted < bytesLeft(in) ? wanted : bytesLeft(in);
    if (got > 0)
        std::memcpy(out, in->data + in->at, got);
    in->at += got;
    return got;
}

// Like fseek from the current position: past the end, nothing more is read.
static void skipSource(TgaSource* in, long count)
{
    if (in->file)
        std::fseek(in->file, count, SEEK_CUR);
    else
        in->at += static_cast<size_t>(count) < bytesLeft(in) ? static_cast<size_t>(count) : bytesLeft(in);
}

// ---- header ----

static uint16_t littleEndian16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

bool readTgaHeader(TgaSource* in, TgaImage* image)
{
    uint8_t bytes[TGA_HEADER_BYTES] = {};
    bool whole = readSource(in, bytes, sizeof bytes) == sizeof bytes;
    image->idLength = bytes[0];
    image->colourMapType = bytes[1];
    image->imageType = bytes[2];
    image->colourMapOrigin = littleEndian16(bytes + 3);
    image->colourMapLength = littleEndian16(bytes + 5);
    image->colourMapDepth = bytes[7];
    image->xOrigin = littleEndian16(bytes + 8);
    image->yOrigin = littleEndian16(bytes + 10);
    image->width = static_cast<int16_t>(littleEndian16(bytes + 12));
    image->height = static_cast<int16_t>(littleEndian16(bytes + 14));
    image->pixelDepth = bytes[16];
    image->descriptor = bytes[17];
    image->bytesPerPixel = image->pixelDepth / 8;
    int64_t size = int64_t{image->width} * image->height * image->bytesPerPixel;
    image->imageSize = size >= INT32_MIN && size <= INT32_MAX ? static_cast<int32_t>(size) : -1;
    return whole;
}

// ---- pixel buffer ----

// GLU's mipmap builder, scaling an image whose width is a power of two and
// whose height is not, reads one pixel past the end of the image; the zeroed
// slack after the pixels keeps that read inside the buffer.
static const size_t GLU_OVERREAD_SLACK = 4;

// A large buffer is first touched page by page as it is filled, and the
// faults cost about as much as the decoding; asking for 2 MiB pages for it
// makes them a few hundred times fewer.
static void preferLargePages(uint8_t* buffer, size_t size)
{
#if defined(MADV_HUGEPAGE)
    const uintptr_t LARGE_PAGE = uintptr_t(2) << 20;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + size) & ~(LARGE_PAGE - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)size;
#endif
}

uint8_t* allocPixels(TgaImage description)
{
    if (description.imageSize <= 0)
        return nullptr;
    size_t bytes = static_cast<size_t>(description.imageSize) + GLU_OVERREAD_SLACK;
    uint8_t* pixels = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (pixels)
        preferLargePages(pixels, bytes);
    return pixels;
}

void freePixels(TgaImage* image)
{
    std::free(image->pixels);
    image->pixels = nullptr;
}

// ---- raw data ----

static void skipToPixelData(const TgaImage* image, TgaSource* in)
{
    long skip = image->idLength;
    if (image->colourMapType == 1)
        skip += long{image->colourMapLength} * ((image->colourMapDepth + 7) / 8);
    if (skip > 0)
        skipSource(in, skip);
}

// count pixels of step bytes (3 or 4) from in, channels in file order
// (B, G, R(, A)), to out in buffer order (R, G, B(, A)); in may be out. On
// little-endian machines whole words are moved: 4 pixels of 3 bytes are 3
// words, a pixel of 4 bytes is one.
static void copyPixelsSwapped(uint8_t* out, const uint8_t* in, int32_t count, int32_t step)
{
    int32_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (step == 4) {
        for (; i < count; ++i) {
            uint32_t v;
            std::memcpy(&v, in + 4 * static_cast<size_t>(i), 4);
            v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
            std::memcpy(out + 4 * static_cast<size_t>(i), &v, 4);
        }
        return;
    }
    for (; i + 4 <= count; i += 4) {
        const uint8_t* from = in + 3 * static_cast<size_t>(i);
        uint8_t* to = out + 3 * static_cast<size_t>(i);
        uint32_t w0, w1, w2; // B0 G0 R0 B1 | G1 R1 B2 G2 | R2 B3 G3 R3
        std::memcpy(&w0, from, 4);
        std::memcpy(&w1, from + 4, 4);
        std::memcpy(&w2, from + 8, 4);
        // R0 G0 B0 R1 | G1 B1 R2 G2 | B2 R3 G3 B3
        uint32_t o0 = ((w0 >> 16) & 0xFFu) | (w0 & 0xFF00u) | ((w0 & 0xFFu) << 16) | (((w1 >> 8) & 0xFFu) << 24);
        uint32_t o1 = (w1 & 0xFF0000FFu) | ((w0 >> 24) << 8) | ((w2 & 0xFFu) << 16);
        uint32_t o2 = ((w1 >> 16) & 0xFFu) | ((w2 >> 24) << 8) | (w2 & 0xFF0000u) | (((w2 >> 8) & 0xFFu) << 24);
        std::memcpy(to, &o0, 4);
        std::memcpy(to + 4, &o1, 4);
        std::memcpy(to + 8, &o2, 4);
    }
#endif
    for (; i < count; ++i) {
        const uint8_t* from = in + static_cast<size_t>(i) * step;
        uint8_t* to = out + static_cast<size_t>(i) * step;
        uint8_t blue = from[0];
        uint8_t red = from[2];
        to[1] = from[1];
        if (step == 4)
            to[3] = from[3];
        to[0] = red;
        to[2] = blue;
    }
}

static void swapRedAndBlue(TgaImage* image)
{
    int32_t step = image->bytesPerPixel;
    if (step != 3 && step != 4)
        return;
    copyPixelsSwapped(image->pixels, image->pixels, image->imageSize / step, step);
}

// ---- run-length data ----

// Buffered reading of the packet stream: a file is read into the buffer in
// large blocks, bytes in memory are taken where they are; a short count from
// readBytes means the source has ended.
struct ByteCursor {
    TgaSource* source;
    uint8_t* buffer;      // for a file
    int32_t capacity;
    const uint8_t* block; // the buffer, or the bytes in memory
    int32_t count;        // valid bytes in block
    int32_t next;         // first unread byte
};

static bool refill(ByteCursor* in)
{
    TgaSource* source = in->source;
    if (source->file) {
        in->block = in->buffer;
        in->count = static_cast<int32_t>(
            std::fread(in->buffer, 1, static_cast<size_t>(in->capacity), source->file));
    } else {
        const size_t mostPerBlock = size_t(1) << 30;
        size_t taken = bytesLeft(source) < mostPerBlock ? bytesLeft(source) : mostPerBlock;
        in->block = source->data + source->at;
        in->count = static_cast<int32_t>(taken);
        source->at += taken;
    }
    in->next = 0;
    return in->count > 0;
}

static int32_t readBytes(ByteCursor* in, uint8_t* out, int32_t wanted)
{
    int32_t got = 0;
    while (got < wanted) {
        if (in->next == in->count && !refill(in))
            break;
        out[got++] = in->block[in->next++];
    }
    return got;
}

static inline void storePixel(TgaImage* image, const uint8_t value[4], int32_t* position)
{
    copyPixelsSwapped(image->pixels + *position, value, 1, image->bytesPerPixel);
    *position += image->bytesPerPixel;
}

// count copies of a pixel value (file order) from position on.
static void storeRun(TgaImage* image, const uint8_t value[4], int32_t count, int32_t* position)
{
    int32_t step = image->bytesPerPixel;
    uint8_t* out = image->pixels + *position;
    *position += count * step;
    uint8_t pattern[12]; // 4 pixels of 3 bytes, or 3 of 4
    for (int32_t k = 0; k < 12; k += step)
        copyPixelsSwapped(pattern + k, value, 1, step);
    // Whole patterns of 12 bytes, then what is left byte by byte.
    size_t bytes = static_cast<size_t>(count) * step;
    size_t at = 0;
    for (; at + 12 <= bytes; at += 12)
        std::memcpy(out + at, pattern, 12);
    for (size_t k = 0; at < bytes; ++at, ++k)
        out[at] = pattern[k];
}

// Returns false once the file has ended. A pixel value cut short by the end
// of the file is still stored with what the packet's value then holds.
static bool decodeRlePacket(int32_t* position, TgaImage* image, ByteCursor* in)
{
    uint8_t value[4] = {0, 0, 0, 0};
    uint8_t header = 0;
    if (in->next < in->count)
        header = in->block[in->next++];
    else if (readBytes(in, &header, 1) != 1)
        return false;
    int32_t step = image->bytesPerPixel;
    int32_t count = (header & 0x7F) + 1;
    int32_t room = (image->imageSize - *position) / step;
    if (count > room)
        count = room;

    if (header & 0x80) {
        int32_t got = readBytes(in, value, step);
        if (got == 0)
            return false;
        storeRun(image, value, count, position);
        return got == step;
    }

    int32_t bytes = count * step;
    if (in->count - in->next >= bytes) {
        // Whole packet in the block: straight from there.
        copyPixelsSwapped(image->pixels + *position, in->block + in->next, count, step);
        *position += bytes;
        in->next += bytes;
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        int32_t got = readBytes(in, value, step);
        if (got == 0)
            return false;
        storePixel(image, value, position);
        if (got < step)
            return false;
    }
    return true;
}

void decodeRle(TgaImage* image, TgaSource* source)
{
    if (image->bytesPerPixel != 3 && image->bytesPerPixel != 4)
        return;
    static const int32_t BLOCK_BYTES = 1 << 16;
    uint8_t buffer[BLOCK_BYTES];
    ByteCursor in = {source, buffer, BLOCK_BYTES, buffer, 0, 0};
    int32_t position = 0;
    while (position < image->imageSize && decodeRlePacket(&position, image, &in)) {
    }
}

bool readTgaPixels(TgaImage* image, TgaSource* in)
{
    image->pixels = allocPixels(*image);
    if (!image->pixels)
        return false;
    skipToPixelData(image, in);
    if (image->imageType == 10) {
        decodeRle(image, in);
    } else {
        // Bytes the source does not hold stay 0.
        readSource(in, image->pixels, static_cast<size_t>(image->imageSize));
        swapRedAndBlue(image);
    }
    return true;
}

// ---- loading ----

// The modeller writes Windows paths (".\hull.tga"); when the name as given
// opens nothing, its backslashes are tried as folder separators.
// Regular files only: a model may name a FIFO or a terminal, and waiting on
// one would stop the viewer for good. Non-blocking open, so even the open
// itself cannot wait for a writer.
static FILE* openRegularFile(const char* fileName)
{
    int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (!file)
        close(fd);
    return file;
}

static FILE* openTga(const char* fileName)
{
    FILE* file = openRegularFile(fileName);
    if (file || !std::strchr(fileName, '\\'))
        return file;
    char* unixName = strdup(fileName);
    if (!unixName)
        return nullptr;
    for (char* c = unixName; *c; ++c)
        if (*c == '\\')
            *c = '/';
    file = openRegularFile(unixName);
    std::free(unixName);
    return file;
}

// Sets the channel count from the image type, or says why the image cannot be used.
static TgaStatus chooseChannels(TgaImage* image, int32_t options)
{
    switch (image->imageType) {
    case 1:
    case 9:
        return TGA_COLOUR_MAPPED;
    case 2:
    case 10:
        if (image->pixelDepth == 24)
            image->channels = 3;
        else if (image->pixelDepth == 32)
            image->channels = 4;
        else
            return image->imageType == 2 ? TGA_UNSUPPORTED_RGB : TGA_UNSUPPORTED_COMPRESSED_RGB;
        return TGA_OK;
    case 3:
        if (!(options & (TEX_LUMINANCE | TEX_ALPHA)))
            return TGA_GREYSCALE_NEEDS_OPTION;
        image->channels = 1;
        if (image->pixelDepth != 8)
            return TGA_UNSUPPORTED_GREYSCALE;
        return TGA_OK;
    default:
        return TGA_UNSUPPORTED_TYPE;
    }
}

static bool imageSizeSupported(const TgaImage* image)
{
    return image->width > 0 && image->height > 0 && image->imageSize > 0;
}

const char* tgaStatusMessage(TgaStatus status)
{
    switch (status) {
    case TGA_OK:
        return "";
    case TGA_NOT_FOUND:
        return "File not found";
    case TGA_TRUNCATED_HEADER:
        return "Truncated TGA header";
    case TGA_COLOUR_MAPPED:
        return "8-bit colour no longer supported";
    case TGA_UNSUPPORTED_RGB:
        return "Unsupported RGB format";
    case TGA_UNSUPPORTED_COMPRESSED_RGB:
        return "Unsupported compressed RGB format";
    case TGA_GREYSCALE_NEEDS_OPTION:
        return "Must be LUMINANCE or ALPHA greyscale";
    case TGA_UNSUPPORTED_GREYSCALE:
        return "Unsupported greyscale format";
    case TGA_UNSUPPORTED_TYPE:
        return "Unsupported image type";
    case TGA_UNSUPPORTED_SIZE:
        return "Unsupported image size";
    case TGA_OUT_OF_MEMORY:
        return "Out of memory";
    }
    return "Unknown failure";
}

// Header, dispatch, pixels; every failure leaves no pixel buffer.
static TgaStatus decodeTga(TgaSource* in, TgaImage* image, int32_t options)
{
    TgaStatus status = TGA_OK;
    if (!readTgaHeader(in, image))
        status = TGA_TRUNCATED_HEADER;
    if (status == TGA_OK)
        status = chooseChannels(image, options);
    if (status == TGA_OK && !imageSizeSupported(image))
        status = TGA_UNSUPPORTED_SIZE;
    if (status == TGA_OK && !readTgaPixels(image, in))
        status = TGA_OUT_OF_MEMORY;
    if (status != TGA_OK) {
        freePixels(image);
        image->channels = 0;
    }
    return status;
}

static bool report(TgaStatus result, const char** failure, TgaStatus* status)
{
    if (status)
        *status = result;
    if (failure && result != TGA_OK)
        *failure = tgaStatusMessage(result);
    return result == TGA_OK;
}

bool loadTga(const char* fileName, TgaImage* image, int32_t options, const char** failure,
             TgaStatus* status)
{
    *image = TgaImage{};
    FILE* file = fileName ? openTga(fileName) : nullptr;
    if (!file)
        return report(TGA_NOT_FOUND, failure, status);
    TgaSource in = tgaSourceOfFile(file);
    TgaStatus result = decodeTga(&in, image, options);
    std::fclose(file);
    return report(result, failure, status);
}

bool loadTga(const char* fileName, TgaImage* image, int32_t options, const char** failure)
{
    return loadTga(fileName, image, options, failure, nullptr);
}

bool loadTgaFromMemory(const void* data, size_t size, TgaImage* image, int32_t options,
                       const char** failure, TgaStatus* status)
{
    *image = TgaImage{};
    TgaSource in = tgaSourceOfBytes(data, size);
    return report(decodeTga(&in, image, options), failure, status);
}

bool loadTgaFromMemory(const void* data, size_t size, TgaImage* image, int32_t options,
                       const char** failure)
{
    return loadTgaFromMemory(data, size, image, options, failure, nullptr);
}

void freeTga(TgaImage* image)
{
    freePixels(image);
}

} // namespace msa
