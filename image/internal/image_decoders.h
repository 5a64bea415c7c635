// What the decoders of each format share: the failure record, the size
// limits checked before any allocation, and the pixel buffer.
#pragma once

#include <msa/image.h>

#include <cstddef>
#include <cstdint>

namespace msa {

// Fills *failure (when not null) with status and "FORMAT: text"; false.
bool imageFailed(ImageFailure* failure, ImageStatus status, const char* format, const char* text);

// False, with IMAGE_TOO_LARGE, unless 1 <= width, height <= IMAGE_MAX_SIDE
// and width * height <= IMAGE_MAX_PIXELS.
bool imageSizeAllowed(int64_t width, int64_t height, const char* format, ImageFailure* failure);

// GLU's mipmap builder, scaling an image whose width is a power of two and
// whose height is not, reads one pixel past its end: every buffer has this
// many zeroed bytes after the pixels.
constexpr size_t IMAGE_TRAILING_SLACK = 4;

// image's buffer for width x height pixels of channels bytes, the other
// fields set; false with IMAGE_OUT_OF_MEMORY.
bool allocateImage(Image* image, ImageFormat format, int32_t width, int32_t height, int32_t channels,
                   ImageFailure* failure);

bool decodePng(const uint8_t* data, size_t size, Image* image, ImageFailure* failure);
bool decodeJpeg(const uint8_t* data, size_t size, Image* image, ImageFailure* failure);
bool decodeBmp(const uint8_t* data, size_t size, Image* image, ImageFailure* failure);
bool decodeTga(const uint8_t* data, size_t size, Image* image, ImageFailure* failure);

// An uncompressed 24- or 32-bit BMP decoded from the open file fd a block of
// rows at a time, so that a large file is never held whole; head holds the
// file's first headSize bytes. *handled is false, and nothing done, for any
// other bitmap or any fault of its headers: the caller decodes the file's
// bytes, which say what is wrong.
bool decodeBmpFromFile(int fd, const uint8_t* head, size_t headSize, uint64_t fileSize, Image* image,
                       ImageFailure* failure, bool* handled);

// Whether the bytes are an [AnimatedTexture] section's text.
bool looksAnimated(const uint8_t* data, size_t size);

} // namespace msa
