// Which format bytes hold, and the calls every format shares.
#include "image_decoders.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace msa {

// The constant false lets a decoder fail in one statement, return imageFailed(...). A null format
// leaves out the prefix, as decodeImage does when no single decoder is involved. Text too long for
// message is cut and still terminated.
bool imageFailed(ImageFailure* failure, ImageStatus status, const char* format, const char* text)
{
    if (failure) {
        failure->status = status;
        if (format)
            std::snprintf(failure->message, sizeof failure->message, "%s: %s", format, text);
        else
            std::snprintf(failure->message, sizeof failure->message, "%s", text);
    }
    return false;
}

// The sizes are 64-bit so that an unsigned 32-bit size from a file header arrives whole instead of
// turning negative.
bool imageSizeAllowed(int64_t width, int64_t height, const char* format, ImageFailure* failure)
{
    char text[120];
    if (width < 1 || height < 1) {
        std::snprintf(text, sizeof text, "no pixels (%lld x %lld)", static_cast<long long>(width),
                      static_cast<long long>(height));
        return imageFailed(failure, IMAGE_TOO_LARGE, format, text);
    }
    // The sides are tested before the product, so the multiplication sees at most 16384 x 16384
    // and cannot overflow. 16384 x 4096 is exactly IMAGE_MAX_PIXELS and passes; 16384 x 4097 does
    // not.
    if (width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE || width * height > IMAGE_MAX_PIXELS) {
        std::snprintf(text, sizeof text, "%lld x %lld is too large (at most %d a side and %lld pixels)",
                      static_cast<long long>(width), static_cast<long long>(height), IMAGE_MAX_SIDE,
                      static_cast<long long>(IMAGE_MAX_PIXELS));
        return imageFailed(failure, IMAGE_TOO_LARGE, format, text);
    }
    return true;
}

// A large image's buffer asks for huge pages, a hint the system may ignore:
// written the first time in 4 KiB pages, a 64 MiB image takes some sixteen
// thousand page faults, a sixth of its decode.
static void preferHugePages(void* block, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t huge = uintptr_t(2) << 20;
    // Below 8 MiB the block is left on ordinary pages.
    if (bytes < 4 * huge)
        return;
    // The start is rounded up and the end down to 2 MiB boundaries, so the hint never covers
    // memory outside the block. A 9 MiB block at address 3 MiB gives the range from 4 MiB to 12
    // MiB.
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + huge - 1) & ~(huge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(huge - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

// The size must have passed imageSizeAllowed: the product is not checked here. An earlier buffer
// in image is overwritten, not freed.
bool allocateImage(Image* image, ImageFormat format, int32_t width, int32_t height, int32_t channels,
                   ImageFailure* failure)
{
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels);
    // calloc zeroes the slack along with the pixels. On failure pixels is null, so freeImage can
    // still be called.
    image->pixels = static_cast<uint8_t*>(std::calloc(bytes + IMAGE_TRAILING_SLACK, 1));
    if (!image->pixels)
        return imageFailed(failure, IMAGE_OUT_OF_MEMORY, imageFormatName(format), "out of memory");
    // The hint goes in before a decoder writes any row, since pages are given out at the first
    // write.
    preferHugePages(image->pixels, bytes);
    image->format = format;
    image->width = width;
    image->height = height;
    image->channels = channels;
    return true;
}

// A TGA has no signature: its image type and pixel depth must be values the
// format has. The colour map type is not looked at, since the viewer's
// reader ignores it, and every TGA the viewer draws is drawn here too.
static bool looksTga(const uint8_t* data, size_t size)
{
    // 18 bytes is the length of a TGA header, and keeps the read of data[16] in bounds.
    if (size < 18)
        return false;
    uint8_t imageType = data[2], depth = data[16];
    bool knownType = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 ||
                     imageType == 10 || imageType == 11;
    bool knownDepth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    return knownType && knownDepth;
}

// TGA is tried last because its test is the weakest: type 2 at byte 2 and depth 24 at byte 16 are
// enough to pass. Each signature test checks size before reading.
ImageFormat imageFormatOf(const void* bytes, size_t size)
{
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        return IMAGE_PNG;
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
        return IMAGE_JPEG;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return IMAGE_BMP;
    if (looksAnimated(data, size))
        return IMAGE_ANIMATED;
    if (looksTga(data, size))
        return IMAGE_TGA;
    return IMAGE_UNKNOWN;
}

const char* imageFormatName(ImageFormat format)
{
    // A value outside the enumeration also ends at "unknown".
    switch (format) {
    case IMAGE_PNG: return "PNG";
    case IMAGE_JPEG: return "JPEG";
    case IMAGE_BMP: return "BMP";
    case IMAGE_TGA: return "TGA";
    case IMAGE_ANIMATED: return "animated texture";
    case IMAGE_UNKNOWN: break;
    }
    return "unknown";
}

bool decodeImage(const void* bytes, size_t size, Image* image, ImageFailure* failure)
{
    *image = Image{};
    // Clearing the record leaves IMAGE_OK and an empty message after a success, even when the
    // caller reuses it.
    if (failure)
        *failure = ImageFailure{};
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    switch (imageFormatOf(data, size)) {
    case IMAGE_PNG: return decodePng(data, size, image, failure);
    case IMAGE_JPEG: return decodeJpeg(data, size, image, failure);
    case IMAGE_BMP: return decodeBmp(data, size, image, failure);
    case IMAGE_TGA: return decodeTga(data, size, image, failure);
    case IMAGE_ANIMATED:
        return imageFailed(failure, IMAGE_UNSUPPORTED, nullptr, "an animated texture names its frames in other files");
    case IMAGE_UNKNOWN: break;
    }
    return imageFailed(failure, IMAGE_NOT_AN_IMAGE, nullptr, "not an image (PNG, JPEG, BMP, TGA or animated texture)");
}

// Zeroing the record after the free makes a second call harmless, and lets decoders call this on
// failure whether or not a buffer was allocated.
void freeImage(Image* image)
{
    std::free(image->pixels);
    *image = Image{};
}

} // namespace msa
