// Run-length encoding of TGA pixel rows, shared by make_assets and the
// benchmark's image generator.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes encodeTgaRow may write for a row: a packet header per pixel at worst.
size_t tgaRowPacketsBound(int32_t width, int32_t bytesPerPixel);

// One row of pixels, as the file stores them, into type 10 packets in out;
// returns their length. Packets never cross a row, which every reader
// accepts. A run of two or more equal pixels becomes a run packet, anything
// else raw packets.
size_t encodeTgaRow(const uint8_t* row, int32_t width, int32_t bytesPerPixel, uint8_t* out);
