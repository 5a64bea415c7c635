// Textures as the viewer finds and judges them, but relative to the model
// file's folder instead of the working directory.
#pragma once

#include <msa/model.h>

#include <cstdint>
#include <string>
#include <vector>

// The readers' records under the names the tool's code uses.
using msa::Material;
using msa::Mesh;
using msa::Model;

struct TextureCheck {
    std::string name;     // as written in the model
    std::string resolved; // the regular file it names, "" when none
    bool usable;          // the viewer draws it rather than the checkerboard
    std::string failure;  // the viewer's message when not usable
};

// The folder part of a model path ("." for a bare name).
std::string folderOf(const std::string& path);

// The name as written, then with backslashes as slashes, relative to folder
// unless absolute; only a regular file counts.
std::string resolveTexture(const std::string& folder, const char* name);

// Resolution and the viewer's rule for one material.
TextureCheck checkTexture(const std::string& folder, const char* name);
std::vector<TextureCheck> checkTextures(const Model* model, const std::string& folder);

// "MESSAGE - NAME", as the viewer prints it.
std::string viewerLine(const TextureCheck& check);

// An image ready for glTF or OBJ: PNG or JPEG bytes.
struct EncodedImage {
    std::string mimeType;  // "image/png" or "image/jpeg"
    std::string extension; // ".png" or ".jpg"
    std::vector<uint8_t> bytes;
};

// A usable TGA is decoded and written as PNG, its rows in reverse file
// order; a PNG or JPEG file is taken as it is. False with *why when the
// texture gives no image.
bool imageForTexture(const TextureCheck& check, EncodedImage* image, std::string* why);

// PNG bytes of rows in file order, written last row first.
bool encodePngReversed(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels,
                       std::vector<uint8_t>* png);
