// Conversion of a model into glTF 2.0 (.gltf with its buffer beside it, or
// one .glb) and into OBJ with its MTL, in memory or, for the OBJ text,
// streamed: the caller decides where the bytes go.
#pragma once

#include "output_files.h"
#include "texture_images.h"

#include <msa/model.h>

#include <deque>

#include <cstdint>
#include <string>
#include <vector>

namespace msa {

struct ConvertSkin;

// What goes with the model: per material, the index of its image in images,
// or -1 when it has none.
struct ConvertImages {
    std::vector<TextureImage> images;
    std::vector<int32_t> materialImage;
};

// Whether mesh's texture coordinates count v from its image's bottom row
// (a TGA, written rows reversed). A mesh without an image counts from the
// top, as the games do: the material's texture names no usable picture, and
// most real textures are PNG, JPEG or BMP.
bool vFromBottom(const Model* model, const ConvertImages& images, const Mesh& mesh);

// Unit normals for glTF: a generated normal of zero length (a vertex no
// triangle uses, or one used only by triangles of no area) or one that is
// not finite is written as this; every other one as the reader made it.
extern const float REPLACEMENT_NORMAL[3];

// The bytes of one output file as spans: the reader's own arrays where they
// can go as they are, and copies (held here) where they cannot.
struct SpannedBytes {
    std::vector<ByteSpan> spans;
    std::deque<std::vector<uint8_t>> owned;
    size_t size = 0;
};

// The .gltf JSON text and its buffer, whose file the JSON names binUri; the
// images are named imageUris (one per image). With bones (skin.h), the
// skin and its animation go in too; without, not a byte changes.
void gltfText(const Model* model, const ConvertImages& images, const std::string& binUri,
              const std::vector<std::string>& imageUris, const std::string& generator, std::string* json,
              SpannedBytes* bin, const ConvertSkin* skin = nullptr);

// The whole .glb, images inside. False when it would pass the format's 4 GiB.
bool glbBytes(const Model* model, const ConvertImages& images, const std::string& generator, SpannedBytes* glb,
              const ConvertSkin* skin = nullptr);

// The spans joined, for a caller that wants one buffer.
std::vector<uint8_t> joined(const SpannedBytes& bytes);

// What an OBJ file is made from: the model, its images, and the names the
// OBJ and MTL give to the MTL file and to the images.
struct ObjSource {
    const Model* model;
    const ConvertImages* images;
    std::string mtlName;
    std::vector<std::string> imageNames;
    std::string generator;
};

// The OBJ text of source (an ObjSource), made and put into sink in blocks;
// false as soon as the sink refuses one. It fits OutputFile's stream.
bool streamObj(const void* source, ByteSink* sink);

// The MTL text naming the images.
std::string mtlText(const ObjSource& source);

// Both in memory: OBJ text naming mtlName, and the MTL text.
void objText(const Model* model, const ConvertImages& images, const std::string& mtlName,
             const std::vector<std::string>& imageNames, const std::string& generator, std::string* obj,
             std::string* mtl);

// A mesh with no triangles has nothing to draw and is left out.
bool meshIsDrawn(const Mesh& mesh);

} // namespace msa
