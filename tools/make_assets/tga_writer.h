// Writes an image as a TGA file: type 2 (raw) or 10 (run-length), 24 or 32 bits, bottom-up rows;
// false, with a line on stderr, when the file cannot be written.
#pragma once

#include "painting.h"

#include <string>

bool writeTga(const std::string& path, const Image& image, int bitsPerPixel, bool runLength);
