/*
 * Builds TGA bytes in memory: a header, then ID filler, then the caller's data copied unchecked,
 * so the data need not match the size the header declares.
 */
#include "tga_files.h"

Bytes tgaHeader(uint8_t imageType, int width, int height, uint8_t pixelDepth, uint8_t idLength,
                uint8_t descriptor)
{
    Bytes h(18, 0);
    h[0] = idLength;
    h[2] = imageType;
    h[12] = static_cast<uint8_t>(width & 0xFF);
    h[13] = static_cast<uint8_t>((width >> 8) & 0xFF);
    // Low byte first: a width of 300 (0x012C) puts 0x2C in byte 12 and 0x01 in byte 13.
    h[14] = static_cast<uint8_t>(height & 0xFF);
    h[15] = static_cast<uint8_t>((height >> 8) & 0xFF);
    h[16] = pixelDepth;
    h[17] = descriptor;
    return h;
}

Bytes tgaFile(uint8_t imageType, int width, int height, uint8_t pixelDepth, const Bytes& data,
              uint8_t idLength)
{
    Bytes file = tgaHeader(imageType, width, height, pixelDepth, idLength);
    for (int i = 0; i < idLength; ++i)
        file.push_back(static_cast<uint8_t>(0xA0 + i));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

Bytes concat(const Bytes& a, const Bytes& b)
{
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

Bytes expectedChecker()
{
    Bytes checker(128 * 128);
    // Row 0, column 16 gives 0 + 1, which is odd, so that square is black.
    for (int row = 0; row < 128; ++row)
        for (int col = 0; col < 128; ++col)
            checker[row * 128 + col] = (row / 16 + col / 16) % 2 == 0 ? 255 : 0;
    return checker;
}
