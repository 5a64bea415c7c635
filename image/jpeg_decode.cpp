// JPEG through libjpeg-turbo, baseline and progressive, colour and grey, to
// 8-bit RGB. Data that libjpeg can only guess past (bad Huffman codes, a
// file cut short) refuses the image rather than showing the guess.
#include "image_decoders.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>

namespace msa {

namespace {

// Working memory libjpeg may take, beyond the image itself: enough for a
// progressive image of the largest size allowed.
constexpr long JPEG_WORKING_MEMORY = 1L << 30;

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf leave;
    char message[JMSG_LENGTH_MAX];
    bool broken;    // a warning that the data is corrupt
    bool finishing; // every row is in: what follows cannot change them
};

void onError(j_common_ptr jpeg)
{
    JpegError* error = reinterpret_cast<JpegError*>(jpeg->err);
    error->manager.format_message(jpeg, error->message);
    std::longjmp(error->leave, 1);
}

// libjpeg refuses some sizes and variants itself, before the checks here.
ImageStatus statusOfError(int code)
{
    switch (code) {
    case JERR_EMPTY_IMAGE:
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
        return IMAGE_TOO_LARGE;
    case JERR_BAD_PRECISION:
    case JERR_NOT_COMPILED:
    case JERR_CONVERSION_NOTIMPL:
        return IMAGE_UNSUPPORTED;
    default:
        return IMAGE_BROKEN;
    }
}

// Warnings about the data itself mean the decoded pixels are a guess.
void onMessage(j_common_ptr jpeg, int level)
{
    JpegError* error = reinterpret_cast<JpegError*>(jpeg->err);
    if (level >= 0 || error->finishing || error->broken)
        return;
    int code = error->manager.msg_code;
    if (code == JWRN_EXTRANEOUS_DATA || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_PROGRESSION ||
        code == JWRN_JFIF_MAJOR)
        return;
    if (code == JWRN_JPEG_EOF)
        std::snprintf(error->message, sizeof error->message, "cut short");
    else
        error->manager.format_message(jpeg, error->message);
    error->broken = true;
}

} // namespace

static bool decodeJpegRows(jpeg_decompress_struct* jpeg, JpegError* error, const uint8_t* data, size_t size,
                           Image* image, ImageFailure* said)
{
    if (setjmp(error->leave))
        return false;
    jpeg_create_decompress(jpeg);
    jpeg->mem->max_memory_to_use = JPEG_WORKING_MEMORY;
    jpeg_mem_src(jpeg, data, static_cast<unsigned long>(size));
    jpeg_read_header(jpeg, TRUE);
    if (!imageSizeAllowed(jpeg->image_width, jpeg->image_height, "JPEG", said))
        return false;
    if (jpeg->jpeg_color_space == JCS_CMYK || jpeg->jpeg_color_space == JCS_YCCK)
        return imageFailed(said, IMAGE_UNSUPPORTED, "JPEG", "CMYK colour is not decoded");
    jpeg->out_color_space = JCS_RGB;
    jpeg_start_decompress(jpeg);
    if (!allocateImage(image, IMAGE_JPEG, int32_t(jpeg->output_width), int32_t(jpeg->output_height), 3, said))
        return false;
    size_t stride = size_t(image->width) * 3;
    while (jpeg->output_scanline < jpeg->output_height && !error->broken) {
        JSAMPROW row = image->pixels + stride * jpeg->output_scanline;
        jpeg_read_scanlines(jpeg, &row, 1);
    }
    if (error->broken)
        return false;
    error->finishing = true;
    jpeg_finish_decompress(jpeg);
    return true;
}

bool decodeJpeg(const uint8_t* data, size_t size, Image* image, ImageFailure* failure)
{
    jpeg_decompress_struct jpeg;
    std::memset(&jpeg, 0, sizeof jpeg);
    JpegError error;
    std::memset(&error, 0, sizeof error);
    jpeg.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onError;
    error.manager.emit_message = onMessage;
    ImageFailure said = {};
    bool ok = decodeJpegRows(&jpeg, &error, data, size, image, &said);
    jpeg_destroy_decompress(&jpeg);
    if (ok)
        return true;
    freeImage(image);
    if (said.status != IMAGE_OK) {
        if (failure)
            *failure = said;
        return false;
    }
    ImageStatus status = error.broken ? IMAGE_BROKEN : statusOfError(error.manager.msg_code);
    return imageFailed(failure, status, "JPEG", error.message[0] ? error.message : "cannot be decoded");
}

} // namespace msa
