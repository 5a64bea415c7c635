// Models of other formats (glTF, GLB, OBJ, MilkShape's binary .ms3d)
// brought into the record the MilkShape 3D ASCII writer takes, so that
// `msa convert IN OUT.txt` writes what the games and the viewer load.
// Nothing is printed: results, warnings and the one line of a refusal go
// back to the caller.
#pragma once

#include <msa/milkshape.h>

#include <cstdint>
#include <string>
#include <vector>

namespace msa {

// A material's colour map as it came in: a file of its own in the input's
// folder, kept as it is, or bytes held inside the input (a data URI, a
// GLB's buffer), to be written beside OUT.
struct ImportedImage {
    uint32_t material;          // the material whose colour map it is
    std::string sourcePath;     // the file it already is; "" when embedded
    std::vector<uint8_t> bytes; // an embedded image's bytes, when sourcePath is ""
    std::string extension;      // ".png" or ".jpg", from the bytes
};

struct ImportedModel {
    // Every field filled as the reading would fill it (allocated with
    // malloc, released with releaseMilkshape); the colour maps of the
    // images below are left "" until they are placed beside OUT.
    MilkshapeFile* file = nullptr;
    std::vector<ImportedImage> images;
    std::vector<std::string> warnings;  // "FILE: warning: ...", one line each
    std::vector<std::string> filesRead; // IN and every file it named: no output may replace one
};

// Each fills *model and returns true, or returns false with one line
// "FILE: message" in *message and *model left empty. No file outside IN's
// folder is read.
bool importGltf(const std::string& path, ImportedModel* model, std::string* message);
bool importObj(const std::string& path, ImportedModel* model, std::string* message);
bool importMs3d(const std::string& path, ImportedModel* model, std::string* message);

// Frees the record and empties the rest.
void releaseImported(ImportedModel* model);

} // namespace msa
