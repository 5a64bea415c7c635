// What the OBJ and .ms3d readings share: meshes, materials and bones
// gathered in growing tables, then handed over as the malloc'ed record the
// MilkShape reading would have made; and the rules for the files a model
// names (inside IN's folder only, known by their bytes).
#pragma once

#include "model_import.h"

#include <cstdint>
#include <string>
#include <vector>

namespace msa {

struct GatheredMesh {
    std::string name;
    int32_t flags = 0;
    int32_t materialIndex = -1;
    std::vector<MilkshapeVertex> vertices;
    std::vector<float> normals; // 3 per normal
    std::vector<MilkshapeTriangle> triangles;
};

// The modeller's own defaults for what a source leaves unsaid.
struct GatheredMaterial {
    std::string name;
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float emissive[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float shininess = 0.0f;
    float transparency = 1.0f; // opacity: 1 is opaque
    std::string colourMap;
    std::string alphaMap;
};

struct GatheredBone {
    std::string name;
    std::string parentName;
    int32_t flags = 0;
    float position[3] = {};
    float rotation[3] = {};
    std::vector<MilkshapeKey> positionKeys;
    std::vector<MilkshapeKey> rotationKeys;
};

struct GatheredModel {
    int32_t frameCount = 30;
    int32_t currentFrame = 1;
    std::vector<GatheredMesh> meshes;
    std::vector<GatheredMaterial> materials;
    std::vector<GatheredBone> bones;
};

// The record, every table and name malloc'ed (null tables for no items);
// null when memory runs out. A name's double quotes and line ends, which
// the text cannot hold, become '_'.
MilkshapeFile* recordOf(const GatheredModel& model);

// The file a model names, as it may be read: name (with '/' or '\' between
// folders) inside folder, or "" with *why when it is absolute, climbs out
// with "..", or leads out through a link.
std::string fileInFolder(const std::string& folder, const std::string& name, std::string* why);

// ".png", ".jpg", ".bmp" by the first bytes, ".tga" by the name (TGA has no
// signature); "" for anything else or a file that cannot be read.
std::string imageKind(const std::string& path);

// A name from a file as a message shows it: control bytes as '?', so that
// a message stays one line.
std::string printable(const std::string& name);

// Whether the record's v is 1 - v of a source whose v counts from the
// image's bottom: every image but a TGA, whose v = 0 is its first row.
bool vCountsFromTop(const std::string& kind);

} // namespace msa
