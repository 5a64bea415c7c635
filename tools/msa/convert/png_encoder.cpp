#include "png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace msa {

// libpng reports errors by calling back; the message is kept and the write
// abandoned through the jump buffer libpng holds.
static void pngError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error)
        *error = message ? message : "libpng failed";
    png_longjmp(png, 1);
}

static void pngWarning(png_structp, png_const_charp) {}

static const int COLOUR_TYPES[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                    PNG_COLOR_TYPE_RGBA};

static void appendBytes(png_structp png, png_bytep data, size_t size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

static void noFlush(png_structp)
{
}

// Onto the end of bytes. Everything touched after setjmp lives in the
// caller, so the jump back leaves nothing half made here.
static bool encode(std::vector<uint8_t>* bytes, const PngPixels& picture, png_bytep* rows,
                   std::string* message)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, pngError, pngWarning);
    if (!png) {
        *message = "libpng cannot start a write (out of memory)";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *message = "libpng cannot start a write (out of memory)";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, bytes, appendBytes, noFlush);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                 COLOUR_TYPES[picture.channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The picture's rows, top row first, or false (with *error) when there is
// no picture to write.
static bool rowsOf(const PngPixels& picture, std::vector<png_bytep>* rows, std::string* error)
{
    if (picture.width < 1 || picture.height < 1 || picture.channels < 1 || picture.channels > 4 ||
        !picture.pixels) {
        if (error)
            *error = "no picture to write";
        return false;
    }
    size_t stride = size_t(picture.width) * size_t(picture.channels);
    rows->resize(size_t(picture.height));
    for (size_t r = 0; r < rows->size(); ++r) {
        size_t from = picture.bottomUp ? rows->size() - 1 - r : r;
        (*rows)[r] = const_cast<png_bytep>(picture.pixels + from * stride);
    }
    return true;
}

bool encodePng(const PngPixels& picture, std::vector<uint8_t>* png, std::string* error)
{
    png->clear();
    std::vector<png_bytep> rows;
    std::string message;
    if (!rowsOf(picture, &rows, error))
        return false;
    if (encode(png, picture, rows.data(), &message))
        return true;
    png->clear();
    if (error)
        *error = message;
    return false;
}

} // namespace msa
