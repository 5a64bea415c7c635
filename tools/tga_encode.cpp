/*
 * Encodes a row greedily: encodeTgaRow measures a run with samePixel, or else gathers pixels up to
 * the next run, and putPacket appends the result and advances the length. No state survives a
 * call, so rows can be encoded in any order.
 */
#include "tga_encode.h"

#include <cstring>

size_t tgaRowPacketsBound(int32_t width, int32_t bytesPerPixel)
{
    // Each packet covers at least one pixel for its one header byte, so 10 pixels of 3 bytes take
    // at most 40.
    return static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel + 1);
}

static bool samePixel(const uint8_t* row, int32_t a, int32_t b, int32_t bytesPerPixel)
{
    return std::memcmp(row + a * bytesPerPixel, row + b * bytesPerPixel,
                       static_cast<size_t>(bytesPerPixel)) == 0;
}

static void putPacket(uint8_t* out, size_t* length, uint8_t header, const uint8_t* pixels,
                      int32_t count, int32_t bytesPerPixel)
{
    out[(*length)++] = header;
    size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(bytesPerPixel);
    std::memcpy(out + *length, pixels, bytes);
    *length += bytes;
}

size_t encodeTgaRow(const uint8_t* row, int32_t width, int32_t bytesPerPixel, uint8_t* out)
{
    size_t length = 0;
    int32_t x = 0;
    while (x < width) {
        int32_t run = 1;
        // Seven header bits hold the count less one, hence 128 at most; three equal pixels give
        // 0x82.
        while (x + run < width && run < 128 && samePixel(row, x, x + run, bytesPerPixel))
            ++run;
        if (run >= 2) {
            putPacket(out, &length, static_cast<uint8_t>(0x80 | (run - 1)), row + x * bytesPerPixel,
                      1, bytesPerPixel);
            x += run;
            continue;
        }
        int32_t count = 1;
        // Stops before a pixel that equals its successor: A B B becomes one raw pixel, then a run
        // of two.
        while (x + count < width && count < 128 &&
               !(x + count + 1 < width && samePixel(row, x + count, x + count + 1, bytesPerPixel)))
            ++count;
        putPacket(out, &length, static_cast<uint8_t>(count - 1), row + x * bytesPerPixel, count,
                  bytesPerPixel);
        x += count;
    }
    return length;
}
