// Small TGA files built byte by byte; nothing here needs OpenGL.
#pragma once

#include "scratch_dir.h"
#include "stdout_capture.h"
#include "test_files.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The 18 header bytes, little-endian, with no colour map.
Bytes tgaHeader(uint8_t imageType, int width, int height, uint8_t pixelDepth, uint8_t idLength = 0,
                uint8_t descriptor = 0);

// A whole file: header, idLength bytes of ID field, then data.
Bytes tgaFile(uint8_t imageType, int width, int height, uint8_t pixelDepth, const Bytes& data,
              uint8_t idLength = 0);

Bytes concat(const Bytes& a, const Bytes& b);

// The checkerboard as drawn by hand: 16-pixel squares, white at the origin.
Bytes expectedChecker();
