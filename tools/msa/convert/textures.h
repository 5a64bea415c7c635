// Each material's texture, found and judged relative to the model file's
// folder, by one of two rules:
// - TEXTURES_AS_GAMES (msa's own): the games' lookup (<msa/image.h>
//   findTexture) and every image msa decodes: PNG, JPEG, BMP, TGA and an
//   animated texture's frame 0;
// - TEXTURES_AS_VIEWER: the viewer's rule, TGA files only, the name as
//   written and then with backslashes as slashes.
// Both verdicts are always made, so a report can show either. Each texture
// file is read once: what the checks keep (decoded pixels, the file's bytes)
// is what a conversion writes and what a picture draws. checkTextures makes
// them; releaseTextures frees them.
#pragma once

#include <msa/image.h>
#include <msa/model.h>

#include <cstdint>
#include <string>
#include <vector>

namespace msa {

enum TextureRule { TEXTURES_AS_GAMES, TEXTURES_AS_VIEWER };

// An image ready for glTF or OBJ: PNG or JPEG bytes.
struct EncodedImage {
    std::string mimeType;  // "image/png" or "image/jpeg"
    std::string extension; // ".png" or ".jpg"
    std::vector<uint8_t> bytes;
};

struct TextureCheck {
    std::string name; // as written in the model

    // By the rule the checks were made with.
    std::string resolved; // the regular file the name names, "" when none
    FoundBy foundBy;      // how it was found (TEXTURES_AS_VIEWER: as written or with slashes)
    bool usable;          // it is drawn rather than the checkerboard
    std::string failure;  // the one-line reason when not usable ("File not found", "PNG: cut short", ...)
    ImageFormat format;   // what the file holds (IMAGE_ANIMATED for an .ini), IMAGE_UNKNOWN when unread
    Image image;          // usable: the pixels, row 0 at v = 0 (TGA: as the viewer decodes it, option value 1)
    AnimatedTexture animation; // frameCount 0 unless the file is an animated texture
    std::string frameFile;     // an animated texture's frame 0, as found; "" otherwise
    std::vector<uint8_t> bytes; // the picture's file (frame 0 for an .ini), as read: a PNG or JPEG goes out as it is

    // The viewer's verdict on the same name, whatever the rule.
    bool viewerUsable;
    std::string viewerFailure; // the viewer's message when not
};

// The one rule the viewer has for which file a texture name names: the name
// as written, then with backslashes as slashes, relative to folder unless
// absolute; only a regular file counts. "" when none does.
std::string resolveTexture(const std::string& folder, const char* name);

// Resolution, one read and the verdicts, for each material of model.
std::vector<TextureCheck> checkTextures(const Model* model, const std::string& folder, TextureRule rule);
// Frees every decoded image; each set of checks is released once.
void releaseTextures(std::vector<TextureCheck>* checks);

// The files a subcommand reads: the model's (a .model and its parts) and
// every file its textures resolve to (an .ini and its frame 0), none of
// which an output may replace.
std::vector<std::string> filesRead(const std::vector<std::string>& modelFiles, const std::vector<TextureCheck>& checks);

// How many of the textures are not usable.
int unusableCount(const std::vector<TextureCheck>& checks);

// "MESSAGE - NAME", as the viewer prints it.
std::string viewerLine(const TextureCheck& check);

} // namespace msa
