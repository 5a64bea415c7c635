// The image a usable texture gives a conversion. A PNG or JPEG file goes
// out byte for byte unless it holds something the Khronos glTF Validator
// warns about or refuses; then, like every other picture (BMP, TGA, an
// animated texture's frame 0), it is written as PNG from its decoded pixels.
#pragma once

#include "textures.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace msa {

// What a texture gives: the file's bytes, and how its rows stand to v.
struct TextureImage {
    EncodedImage encoded;
    // The picture's rows went out last first: a TGA, whose v = 0 is the
    // file's first row, written as an ordinary bottom-up TGA shows. glTF's
    // v is then 1 - v and OBJ's v as read; every other image has v = 0 at
    // its top row, as the games draw it: glTF's v as read, OBJ's 1 - v.
    bool rowsReversed;
};

// Why a PNG or JPEG file may not go out as it is ("" when it may): an ICC
// profile, chromaticities or a gamma other than sRGB's, pixels that are not
// square, a colour chunk of the wrong size, a JPEG of other than 1 or 3
// components, or a layout the scan cannot follow. Any other format: "".
std::string reasonToEncodeAgain(ImageFormat format, const uint8_t* bytes, size_t size);

// The image of a usable texture; false with *why ("MESSAGE - NAME") when
// the texture gives none.
bool imageForTexture(const TextureCheck& check, TextureImage* image, std::string* why);

} // namespace msa
