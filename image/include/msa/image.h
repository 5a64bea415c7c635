// The images real models name, decoded without OpenGL: PNG (libpng), JPEG
// (libjpeg-turbo), BMP (stb_image), TGA (the project's own reader, as the
// viewer decodes it) and animated textures (an .ini whose frame 0 is the
// picture). An image is known by its bytes, never by its name. Texture
// names are found the way the games find them. Nothing is printed; every
// name is in namespace msa.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define MSA_IMAGE_API __attribute__((visibility("default")))
#else
#define MSA_IMAGE_API
#endif

namespace msa {

enum ImageFormat : int32_t {
    IMAGE_UNKNOWN = 0,
    IMAGE_PNG,
    IMAGE_JPEG,
    IMAGE_BMP,
    IMAGE_TGA,
    IMAGE_ANIMATED, // an [AnimatedTexture] .ini: only imageFormatOf says so
};

// Larger images are refused before anything is allocated for them.
constexpr int32_t IMAGE_MAX_SIDE = 16384;
constexpr int64_t IMAGE_MAX_PIXELS = int64_t(1) << 26;

// A decoded image, 8 bits a channel, rows packed without padding. Row 0 is
// the row texture coordinate v = 0 samples, and the row uploaded first: for
// PNG, JPEG and BMP the picture's top row, as the games draw them; for a TGA
// the file's first row, as the viewer draws it. A load starts by zeroing the
// record, so a record that still holds pixels goes to freeImage first.
struct Image {
    ImageFormat format; // what the bytes were
    int32_t width, height;
    int32_t channels; // 3 (RGB, an opaque image) or 4 (RGBA)
    uint8_t* pixels;  // width * height * channels bytes, then 4 zero bytes (GLU's scaler reads one pixel past)
};

enum ImageStatus : int32_t {
    IMAGE_OK = 0,
    IMAGE_NOT_FOUND,      // cannot be opened, or not a regular file
    IMAGE_READ_FAILED,    // opened, but reading failed
    IMAGE_NOT_AN_IMAGE,   // bytes of no format above
    IMAGE_UNSUPPORTED,    // a known format, in a variant not decoded (TGA: as the viewer refuses it)
    IMAGE_TOO_LARGE,      // past IMAGE_MAX_SIDE or IMAGE_MAX_PIXELS, or no pixels at all
    IMAGE_BROKEN,         // cut short, bad checksum or Huffman data, palette index out of range, ...
    IMAGE_OUT_OF_MEMORY,
};

// Why a load failed: the kind, and one short line for people (no file name,
// no newline), such as "PNG: cut short" or "JPEG: bad Huffman data".
struct ImageFailure {
    ImageStatus status;
    char message[200];
};

// The format the bytes begin with; IMAGE_UNKNOWN when none.
MSA_IMAGE_API ImageFormat imageFormatOf(const void* data, size_t size);
// "PNG", "JPEG", "BMP", "TGA", "animated texture", "unknown".
MSA_IMAGE_API const char* imageFormatName(ImageFormat format);

// True with *image decoded from size bytes at data (read, never written);
// false with nothing left allocated and *failure (when not null) filled.
// An animated texture is not decoded here (IMAGE_UNSUPPORTED): it names
// other files, so it goes through loadTextureImage.
MSA_IMAGE_API bool decodeImage(const void* data, size_t size, Image* image, ImageFailure* failure);
MSA_IMAGE_API void freeImage(Image* image);

// ---- animated textures ----

struct AnimatedFrame {
    char* file;  // FrameNNNN as written, relative to the .ini's folder; terminated
    float delay; // DelayNNNN, in seconds
};

// An [AnimatedTexture] section: FrameNNNN/DelayNNNN pairs from 0000 until
// one is missing; frame 0 is the picture.
struct AnimatedTexture {
    uint32_t frameCount; // at least 1 once parsed
    AnimatedFrame* frames;
    bool hasVelocityX, hasVelocityY, hasOffsetX;
    float velocityX, velocityY, offsetX; // TexVelocityX, TexVelocityY, TexOffsetX
};

// True with *animation parsed; false with nothing allocated and *failure
// filled (no [AnimatedTexture] section, no Frame0000, a bad number).
MSA_IMAGE_API bool parseAnimatedTexture(const void* data, size_t size, AnimatedTexture* animation,
                                        ImageFailure* failure);
MSA_IMAGE_API void freeAnimatedTexture(AnimatedTexture* animation);

// ---- texture names found as the games find them ----

enum FoundBy : int32_t {
    FOUND_NONE = 0,
    FOUND_AS_WRITTEN,     // the name as written
    FOUND_WITH_SLASHES,   // backslashes read as slashes, a leading "./" dropped
    FOUND_BY_LETTER_CASE, // each part of that path matched ignoring ASCII letter case
};

// "as written", "with slashes", "by letter case", "not found".
MSA_IMAGE_API const char* foundByName(FoundBy foundBy);

// The regular file name names, relative to folder ("" or a folder path)
// unless absolute, by the rules above in turn; no other folder is searched.
// Ignoring case goes part by part: a part spelt exactly as an entry of its
// folder takes that entry, else the first of its case twins in byte order
// (there is no going back to try another). True with the path in path (cut to pathSize, terminated) and
// *foundBy set; false with FOUND_NONE and "" when nothing is found.
MSA_IMAGE_API bool findTexture(const char* folder, const char* name, char* path, size_t pathSize,
                               FoundBy* foundBy);

// ---- a texture file, whatever it holds ----

// The picture a texture file gives: an image file decoded, or an animated
// texture's frame 0, found from the .ini's folder by the rules above and
// decoded. The file must be a regular file. animation (when not null) gets
// the parsed .ini, or frameCount 0 for a plain image; frameFile (when not
// null) the path of frame 0, or "".
MSA_IMAGE_API bool loadTextureImage(const char* path, Image* image, AnimatedTexture* animation,
                                    char* frameFile, size_t frameFileSize, ImageFailure* failure);

} // namespace msa
