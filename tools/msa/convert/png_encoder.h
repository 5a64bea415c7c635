// PNG files through libpng: 8 bits per channel, greyscale, grey with alpha,
// RGB or RGBA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace msa {

struct PngPixels {
    int32_t width;
    int32_t height;
    int32_t channels;      // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    const uint8_t* pixels; // rows of width * channels bytes, no padding
    bool bottomUp;         // first row in the buffer is the picture's bottom (as glReadPixels gives)
};

// The PNG file's bytes, in memory; the caller writes them (output_files.h).
bool encodePng(const PngPixels& picture, std::vector<uint8_t>* png, std::string* error);

} // namespace msa
