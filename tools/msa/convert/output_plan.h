// What one conversion writes: the format OUT's extension chooses, the images
// that go with the model, and every file's name and bytes, OUT first. The
// bytes are laid out in memory; output_files.h writes them.
#pragma once

#include "output_files.h"
#include "textures.h"
#include "writers.h"

#include <msa/model.h>

#include <cstdint>
#include <string>
#include <vector>

namespace msa {

// FORMAT_MILKSHAPE: a MilkShape 3D ASCII file (.txt), written from the
// games' reading, not planned here.
enum OutputFormat { FORMAT_OBJ, FORMAT_GLTF, FORMAT_GLB, FORMAT_MILKSHAPE, FORMAT_UNKNOWN };
OutputFormat formatOf(const std::string& path);

// "msa VERSION": the generator the files name, and what --version prints.
std::string generatorName();

// A texture that gives no image: whose it is, since several materials may
// name one file, and why ("MESSAGE - NAME").
struct ImageWarning {
    uint32_t material;
    std::string line;
};

// One image per distinct texture file. A texture that gives none is left
// out, with a warning.
ConvertImages collectImages(const std::vector<TextureCheck>& checks, std::vector<ImageWarning>* warnings);

// The files, and the bytes they point into.
struct ConvertPlan {
    std::vector<OutputFile> files; // OUT first, then what goes beside it
    std::string text;              // the .gltf
    ObjSource obj;                 // what the .obj is streamed from
    std::string companion;         // the .mtl
    SpannedBytes bytes;            // the .glb, or the .gltf's buffer
};

// False with *error when the model does not fit the format. The bones, when
// given, go into glTF and GLB.
bool planOutputs(const Model* model, const ConvertImages& images, const std::string& output, ConvertPlan* plan,
                 std::string* error, const ConvertSkin* skin = nullptr);

} // namespace msa
