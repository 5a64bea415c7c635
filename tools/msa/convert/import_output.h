// What `msa convert IN OUT.txt` does with a model of another format: which
// inputs are taken, and where their colour maps go beside OUT.
#pragma once

#include "model_import.h"
#include "output_files.h"

#include <string>
#include <vector>

namespace msa {

// True for a model another format holds: a GLB by its first bytes whatever
// its name, a .gltf or .glb whose bytes open JSON ('{' or '['), an .obj or
// .ms3d that does not open as MilkShape 3D ASCII does.
bool isImportedFormat(const std::string& path);

// importGltf, importObj or importMs3d as the name (or GLB's bytes) says.
bool importModel(const std::string& path, ImportedModel* model, std::string* message);

// importGltf on size bytes at data, named name in messages; no file is
// read, so a buffer or image named by URI is not found (data URIs and
// GLB's own buffer are read). For the fuzz target.
bool importGltfFromMemory(const uint8_t* data, size_t size, const std::string& name, ImportedModel* model,
                          std::string* message);

// Gives each material with an image its colour map, named relative to
// OUT's folder, and adds to *files the images to be written beside OUT:
// every embedded one, as OUT's name without extension, "-N" and its own
// extension; and a file of its own that does not lie in OUT's folder or
// below it, copied under the same kind of name (a name that climbs out of
// OUT's folder is not one the games find). A file inside is named where it
// is, not copied. The files' bytes stay in *model. False with *error.
bool placeImages(ImportedModel* model, const std::string& output, std::vector<OutputFile>* files,
                 std::string* error);

} // namespace msa
