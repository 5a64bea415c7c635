/*
 * Encodes the whole file in memory, the 18-byte header and then the rows from index 0 up, and
 * opens the output only once the bytes are complete. Each row is gathered as blue, green, red and
 * perhaps alpha bytes before it is packed or appended.
 */
#include "tga_writer.h"

#include "tga_encode.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

uint8_t toByte(double value)
{
    // Rounds to nearest, so 0.5 gives 128; clamping comes before the cast because converting an
    // out-of-range double is undefined.
    double v = std::floor(value * 255.0 + 0.5);
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

void putPixel(std::vector<uint8_t>& out, const Colour& c, int bytesPerPixel)
{
    out.push_back(toByte(c.b));
    out.push_back(toByte(c.g));
    out.push_back(toByte(c.r));
    if (bytesPerPixel == 4)
        out.push_back(toByte(c.a));
}

} // namespace

bool writeTga(const std::string& path, const Image& image, int bitsPerPixel, bool runLength)
{
    int bytesPerPixel = bitsPerPixel / 8;
    std::vector<uint8_t> out = {
        0, 0, uint8_t(runLength ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0,
        uint8_t(image.width & 0xFF), uint8_t(image.width >> 8),
        uint8_t(image.height & 0xFF), uint8_t(image.height >> 8), uint8_t(bitsPerPixel),
        uint8_t(bytesPerPixel == 4 ? 8 : 0), // alpha bits; origin bottom left
    };
    for (int y = 0; y < image.height; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < image.width; ++x)
            putPixel(row, image.pixels[size_t(y) * size_t(image.width) + size_t(x)],
                     bytesPerPixel);
        if (runLength) {
            size_t start = out.size();
            // Grow to the bound first, since growing may move the buffer, then cut back to the
            // length the encoder returns.
            out.resize(start + tgaRowPacketsBound(image.width, bytesPerPixel));
            out.resize(start + encodeTgaRow(row.data(), image.width, bytesPerPixel, &out[start]));
        } else {
            out.insert(out.end(), row.begin(), row.end());
        }
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file && std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // Closing flushes buffered bytes and can fail too; it runs even after a failed write.
    if (file)
        ok = std::fclose(file) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "make_assets: cannot write %s\n", path.c_str());
    return ok;
}
