// TGA images, decoded without OpenGL: msa::loadTga reads a file,
// msa::loadTgaFromMemory the caller's bytes, into a TgaImage whose pixel
// buffer the caller releases with msa::freeTga. Types 2 and 10 (true colour,
// 24 or 32 bits, raw or run-length) are taken, and type 3 (8-bit greyscale)
// when an option asks for it; anything else is refused with a status and a
// short message. Every name is in namespace msa.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define MSA_TGA_API __attribute__((visibility("default")))
#else
#define MSA_TGA_API
#endif

namespace msa {

// Option bits of the decoding; other bits are ignored.
enum : int32_t {
    TEX_ALPHA = 0x100,      // greyscale is taken (as alpha, unless TEX_LUMINANCE)
    TEX_LUMINANCE = 0x1000, // greyscale is taken (as luminance)
};

// One image: the 18 header fields as the file has them, values derived from
// them, and the pixel buffer it owns: rows in file order (bottom row first
// unless descriptor bit 5 is set), each pixel R, G, B(, A) or one grey byte.
// A load starts by zeroing the whole record, so a record that still holds
// pixels goes to freeTga first.
struct TgaImage {
    uint8_t idLength;
    uint8_t colourMapType;
    uint8_t imageType;
    uint16_t colourMapOrigin;
    uint16_t colourMapLength;
    uint8_t colourMapDepth;
    uint16_t xOrigin;
    uint16_t yOrigin;
    int16_t width;
    int16_t height;
    uint8_t pixelDepth;
    uint8_t descriptor;
    int32_t bytesPerPixel;
    int32_t imageSize; // bytes in pixels
    int32_t channels;  // 1 (greyscale), 3 (RGB) or 4 (RGBA)
    uint8_t* pixels;
};

enum TgaStatus : int32_t {
    TGA_OK = 0,
    TGA_NOT_FOUND,                  // "File not found": cannot be opened, or not a regular file
    TGA_TRUNCATED_HEADER,           // "Truncated TGA header"
    TGA_COLOUR_MAPPED,              // "8-bit colour no longer supported" (types 1 and 9)
    TGA_UNSUPPORTED_RGB,            // "Unsupported RGB format" (type 2, not 24 or 32 bits)
    TGA_UNSUPPORTED_COMPRESSED_RGB, // "Unsupported compressed RGB format" (type 10, likewise)
    TGA_GREYSCALE_NEEDS_OPTION,     // "Must be LUMINANCE or ALPHA greyscale"
    TGA_UNSUPPORTED_GREYSCALE,      // "Unsupported greyscale format" (type 3, not 8 bits)
    TGA_UNSUPPORTED_TYPE,           // "Unsupported image type"
    TGA_UNSUPPORTED_SIZE,           // "Unsupported image size" (no pixels, or too many)
    TGA_OUT_OF_MEMORY,              // "Out of memory"
};

// True with the image decoded; false with no pixel buffer left in image,
// *failure (when not null) set to the message for the failure and *status
// (when not null) to its kind. A name that opens nothing is tried again with
// its backslashes taken as slashes.
MSA_TGA_API bool loadTga(const char* fileName, TgaImage* image, int32_t options,
                         const char** failure);
MSA_TGA_API bool loadTga(const char* fileName, TgaImage* image, int32_t options,
                         const char** failure, TgaStatus* status);

// The same for size bytes at data; they are read, never written.
MSA_TGA_API bool loadTgaFromMemory(const void* data, size_t size, TgaImage* image, int32_t options,
                                   const char** failure);
MSA_TGA_API bool loadTgaFromMemory(const void* data, size_t size, TgaImage* image, int32_t options,
                                   const char** failure, TgaStatus* status);

// The message of a status: the text the viewer prints before " - FILE".
MSA_TGA_API const char* tgaStatusMessage(TgaStatus status);

// Releases the pixel buffer, if any; the record may then be loaded again.
MSA_TGA_API void freeTga(TgaImage* image);

} // namespace msa
