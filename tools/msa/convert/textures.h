// Textures as the viewer finds and judges them, but relative to the model
// file's folder instead of the working directory. Each texture file is read
// once: what the checks keep (the decoded pixels of a TGA the viewer can use,
// the bytes of a PNG or JPEG file) is what a conversion writes and what a
// picture can draw. checkTextures makes them; releaseTextures frees them.
#pragma once

#include <msa/model.h>
#include <msa/tga.h>

#include <cstdint>
#include <string>
#include <vector>

namespace msa {

// An image ready for glTF or OBJ: PNG or JPEG bytes.
struct EncodedImage {
    std::string mimeType;  // "image/png" or "image/jpeg"
    std::string extension; // ".png" or ".jpg"
    std::vector<uint8_t> bytes;
};

struct TextureCheck {
    std::string name;     // as written in the model
    std::string resolved; // the regular file it names, "" when none
    bool usable;          // the viewer draws it rather than the checkerboard
    std::string failure;  // the viewer's message when not usable
    TgaImage image;       // usable: the pixels as the viewer's reader decodes them (option value 1)
    EncodedImage copy;    // not usable, but a PNG or JPEG file: its bytes, to go out as they are
};

// The one rule for which file a texture name names: the name as written,
// then with backslashes as slashes, relative to folder unless absolute; only
// a regular file counts. "" when none does.
std::string resolveTexture(const std::string& folder, const char* name);

// Resolution, one read and the viewer's rule, for each material of model.
std::vector<TextureCheck> checkTextures(const Model* model, const std::string& folder);
// Frees every decoded image; each set of checks is released once.
void releaseTextures(std::vector<TextureCheck>* checks);

// The files a subcommand reads: the model and every file its textures
// resolve to, none of which an output may replace.
std::vector<std::string> filesRead(const std::string& model, const std::vector<TextureCheck>& checks);

// How many of the textures the viewer cannot use.
int unusableCount(const std::vector<TextureCheck>& checks);

// "MESSAGE - NAME", as the viewer prints it.
std::string viewerLine(const TextureCheck& check);

// A usable texture's pixels as PNG, its rows in reverse file order; a PNG
// or JPEG file's bytes as they are. False with *why when the texture gives
// no image.
bool imageForTexture(const TextureCheck& check, EncodedImage* image, std::string* why);

} // namespace msa
