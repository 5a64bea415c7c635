// TGA through the project's own reader, exactly as the viewer decodes it
// (option value 1: true colour only), with the limits every format has.
#include "image_decoders.h"

#include <msa/tga.h>

namespace msa {

static ImageStatus statusOf(TgaStatus status)
{
    switch (status) {
    case TGA_TRUNCATED_HEADER: return IMAGE_BROKEN;
    case TGA_UNSUPPORTED_SIZE: return IMAGE_TOO_LARGE;
    case TGA_OUT_OF_MEMORY: return IMAGE_OUT_OF_MEMORY;
    case TGA_NOT_FOUND: return IMAGE_NOT_FOUND;
    default: return IMAGE_UNSUPPORTED;
    }
}

bool decodeTga(const uint8_t* data, size_t size, Image* image, ImageFailure* failure)
{
    if (size >= 18) {
        uint32_t width = data[12] | uint32_t(data[13]) << 8, height = data[14] | uint32_t(data[15]) << 8;
        if (!imageSizeAllowed(width, height, "TGA", failure))
            return false;
    }
    TgaImage tga;
    const char* message = "";
    TgaStatus status = TGA_OK;
    if (!loadTgaFromMemory(data, size, &tga, 1, &message, &status))
        return imageFailed(failure, statusOf(status), "TGA", message);
    // The reader's buffer comes from malloc, as freeImage releases.
    image->format = IMAGE_TGA;
    image->width = tga.width;
    image->height = tga.height;
    image->channels = tga.channels;
    image->pixels = tga.pixels;
    return true;
}

} // namespace msa
