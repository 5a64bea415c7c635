// PNG through libpng: every colour type and bit depth, to 8-bit RGB or
// RGBA. 16-bit channels keep their high byte. Palettes are expanded here
// rather than by libpng, so that an index past the palette is an error
// instead of a black pixel.
#include "image_decoders.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace msa {

namespace {

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

struct PngState {
    PngSource source;
    char error[160];
    uint8_t* indices; // a palette image's rows of indices, before expansion
    png_bytep* rows;  // where each row goes; freed by the caller, since libpng may leave by longjmp
};

void readBytes(png_structp png, png_bytep out, size_t count)
{
    PngState* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (count > state->source.size - state->source.at)
        png_error(png, "cut short");
    std::memcpy(out, state->source.data + state->source.at, count);
    state->source.at += count;
}

void onError(png_structp png, png_const_charp message)
{
    PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->error, sizeof state->error, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// The 8-bit channels out: alpha when the file has it, or a tRNS chunk.
int32_t channelsOut(png_structp png, png_infop info)
{
    int colourType = png_get_color_type(png, info);
    bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    return alpha ? 4 : 3;
}

void setTransforms(png_structp png, png_infop info)
{
    int colourType = png_get_color_type(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_packing(png); // one index a byte
        return;
    }
    png_set_expand(png); // grey below 8 bits to 8, tRNS to alpha
    png_set_strip_16(png);
    if (!(colourType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
}

// Indices to colours; false at the first index past the palette.
bool expandPalette(png_structp png, png_infop info, const uint8_t* indices, Image* image)
{
    png_colorp palette = nullptr;
    int paletteSize = 0;
    png_get_PLTE(png, info, &palette, &paletteSize);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
    size_t count = size_t(image->width) * size_t(image->height);
    uint8_t* out = image->pixels;
    for (size_t p = 0; p < count; p++) {
        int index = indices[p];
        if (index >= paletteSize)
            return false;
        *out++ = palette[index].red;
        *out++ = palette[index].green;
        *out++ = palette[index].blue;
        if (image->channels == 4)
            *out++ = index < alphaCount ? alphas[index] : 255;
    }
    return true;
}

// The rows, in one pass for every interlace pass libpng runs.
void readRows(png_structp png, png_infop info, PngState* state, uint8_t* rows, size_t stride, int32_t height)
{
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    state->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * size_t(height)));
    if (!state->rows)
        png_error(png, "out of memory");
    for (int32_t r = 0; r < height; r++)
        state->rows[r] = rows + stride * size_t(r);
    png_read_image(png, state->rows);
}

} // namespace

// Kept apart from any C++ object with a destructor: libpng leaves by longjmp.
static bool decodePngRows(png_structp png, png_infop info, PngState* state, Image* image, ImageFailure* failure,
                          bool* paletteOutOfRange)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, state, readBytes);
    png_read_info(png, info);
    uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (!imageSizeAllowed(width, height, "PNG", failure))
        return false;
    bool palette = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    int32_t channels = channelsOut(png, info);
    setTransforms(png, info);
    if (!allocateImage(image, IMAGE_PNG, int32_t(width), int32_t(height), channels, failure))
        return false;
    if (palette) {
        state->indices = static_cast<uint8_t*>(std::malloc(size_t(width) * height));
        if (!state->indices)
            return imageFailed(failure, IMAGE_OUT_OF_MEMORY, "PNG", "out of memory");
        readRows(png, info, state, state->indices, width, int32_t(height));
        *paletteOutOfRange = !expandPalette(png, info, state->indices, image);
    } else {
        readRows(png, info, state, image->pixels, size_t(width) * size_t(channels), int32_t(height));
    }
    png_read_end(png, nullptr);
    return !*paletteOutOfRange;
}

// libpng refuses a size of nothing, or past 31 bits, as a bad header; the
// header's own fields are read first, so that any size past the limits is
// refused as too large.
bool headerSizeAllowed(const uint8_t* data, size_t size, ImageFailure* failure)
{
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return true; // libpng says what is wrong
    auto bigEndian = [](const uint8_t* p) {
        return int64_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    };
    return imageSizeAllowed(bigEndian(data + 16), bigEndian(data + 20), "PNG", failure);
}

bool decodePng(const uint8_t* data, size_t size, Image* image, ImageFailure* failure)
{
    if (!headerSizeAllowed(data, size, failure))
        return false;
    PngState state = {{data, size, 0}, "", nullptr, nullptr};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return imageFailed(failure, IMAGE_OUT_OF_MEMORY, "PNG", "out of memory");
    }
    ImageFailure said = {};
    bool paletteOutOfRange = false;
    bool ok = decodePngRows(png, info, &state, image, &said, &paletteOutOfRange);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(state.indices);
    std::free(state.rows);
    if (ok)
        return true;
    freeImage(image);
    if (said.status != IMAGE_OK) { // a size or memory failure
        if (failure)
            *failure = said;
        return false;
    }
    if (paletteOutOfRange)
        return imageFailed(failure, IMAGE_BROKEN, "PNG", "a palette index past the palette");
    return imageFailed(failure, IMAGE_BROKEN, "PNG", state.error[0] ? state.error : "cannot be decoded");
}

} // namespace msa
