// The image library on bytes in memory: no file, no display. Each input is
// decoded by decodeImage (PNG, JPEG, BMP or TGA, whichever the bytes are)
// and read as an animated texture's text by parseAnimatedTexture; the
// buffer libFuzzer hands over ends where the input does, so a read past it
// is caught.
//
// Promises checked on every input: a refusal has a status, one line of
// text and the record zeroed, with nothing left allocated (the leak checker
// watches); a decoded image is what imageFormatOf says the bytes are,
// within the size limits, with every pixel byte readable; a parsed
// animation has at least one frame, each name terminated, every number
// finite.
#include "fuzz_support.h"

#include <msa/image.h>

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace msa;

static void checkFailure(const ImageFailure& failure, const char* call)
{
    if (failure.status <= IMAGE_OK || failure.status > IMAGE_OUT_OF_MEMORY)
        fuzzFailure("%s failed with status %d", call, int(failure.status));
    const char* end = static_cast<const char*>(std::memchr(failure.message, '\0', sizeof failure.message));
    if (!end)
        fuzzFailure("%s: the message is not terminated", call);
    if (end == failure.message)
        fuzzFailure("%s: the message is empty", call);
    if (std::strpbrk(failure.message, "\r\n"))
        fuzzFailure("%s: the message is more than one line: \"%s\"", call, failure.message);
}

static void checkImage(const Image& image, ImageFormat format)
{
    if (image.format != format || format == IMAGE_UNKNOWN || format == IMAGE_ANIMATED)
        fuzzFailure("decoded as format %d from bytes of format %d", int(image.format), int(format));
    if (image.width < 1 || image.height < 1 || image.width > IMAGE_MAX_SIDE || image.height > IMAGE_MAX_SIDE ||
        int64_t(image.width) * image.height > IMAGE_MAX_PIXELS)
        fuzzFailure("decoded %d x %d, outside the limits", image.width, image.height);
    if (image.channels != 3 && image.channels != 4)
        fuzzFailure("decoded with %d channels", image.channels);
    if (!image.pixels)
        fuzzFailure("decoded without pixels");
    // Every byte read, so that a buffer shorter than its size is caught.
    size_t bytes = size_t(image.width) * size_t(image.height) * size_t(image.channels);
    unsigned sum = 0;
    for (size_t i = 0; i < bytes; i++)
        sum += image.pixels[i];
    volatile unsigned sink = sum;
    (void)sink;
}

static void decode(const uint8_t* data, size_t size)
{
    Image image;
    ImageFailure failure;
    std::memset(&image, 0xA5, sizeof image);
    std::memset(&failure, 0xA5, sizeof failure);
    if (decodeImage(data, size, &image, &failure)) {
        checkImage(image, imageFormatOf(data, size));
        freeImage(&image);
        if (image.pixels || image.width || image.height)
            fuzzFailure("freeImage left the record filled");
        return;
    }
    checkFailure(failure, "decodeImage");
    if (image.pixels || image.width || image.height || image.channels || image.format)
        fuzzFailure("a failed decode left the record filled");
}

static void checkNumber(bool given, float value, const char* name)
{
    if (given && !std::isfinite(value))
        fuzzFailure("%s parsed as %g", name, double(value));
}

static void parse(const uint8_t* data, size_t size)
{
    AnimatedTexture animation;
    ImageFailure failure;
    std::memset(&animation, 0xA5, sizeof animation);
    std::memset(&failure, 0xA5, sizeof failure);
    if (!parseAnimatedTexture(data, size, &animation, &failure)) {
        checkFailure(failure, "parseAnimatedTexture");
        if (animation.frameCount != 0 || animation.frames)
            fuzzFailure("a failed parse left frames");
        return;
    }
    if (animation.frameCount < 1 || !animation.frames)
        fuzzFailure("parsed %u frames", animation.frameCount);
    for (uint32_t i = 0; i < animation.frameCount; i++) {
        if (!animation.frames[i].file)
            fuzzFailure("frame %u has no name", i);
        if (std::strlen(animation.frames[i].file) > size)
            fuzzFailure("frame %u's name is longer than the input", i);
        checkNumber(true, animation.frames[i].delay, "a delay");
    }
    checkNumber(animation.hasVelocityX, animation.velocityX, "TexVelocityX");
    checkNumber(animation.hasVelocityY, animation.velocityY, "TexVelocityY");
    checkNumber(animation.hasOffsetX, animation.offsetX, "TexOffsetX");
    freeAnimatedTexture(&animation);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    decode(data, size);
    parse(data, size);
    return 0;
}
