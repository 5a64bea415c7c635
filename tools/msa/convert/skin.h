// The bones that go with a conversion, and the glTF skin and animation made
// of them.
//
// One joint node per bone, in the bones' hierarchy, its rest pose as its
// translation and rotation, all under one extra root joint at the origin
// that carries the vertices of no bone (bone index -1, or a bone of another
// file), so they stay where they are. Each vertex follows its bone's joint
// with weight 1. The animation has a translation and a rotation channel per
// bone with keys: at frame / 30 seconds, the key combined with the rest pose
// as the games combine them (rest, then key, in the bone's own frame).
#pragma once

#include "model_file.h"

#include <msa/milkshape.h>
#include <msa/model.h>
#include <msa/pose.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace msa {

// The games' record kept beside the Model for its bones; empty without bones.
struct ConvertSkin {
    MilkshapeFile* file = nullptr;
    Skeleton* skeleton = nullptr;
};

// Whether a conversion carries bones.
bool hasBones(const ConvertSkin* skin);

// The skeleton of file (which must have bones) into *skin, which then owns
// file; the skeleton's warnings as "PATH: warning: bone N ...". False with
// *message for no memory (file is then released).
bool makeConvertSkin(MilkshapeFile* file, const std::string& path, ConvertSkin* skin,
                     std::vector<std::string>* warnings, std::string* message);
void releaseConvertSkin(ConvertSkin* skin);

// readModelArgument's games' reading, the record's bones kept in *skin when
// it has any.
Model* readModelWithBones(const std::string& path, std::string* message, std::vector<std::string>* warnings,
                          ModelSource* source, ConvertSkin* skin, ModelNormals normals = NORMALS_GENERATED);

// model (modelOfMilkshape's of skin's file) posed at frame, not looped:
// every vertex's position and normal moved by its bone. False for no memory.
bool poseModel(Model* model, const ConvertSkin& skin, float frame);

// A sampled channel: its times (s) and values, 3 or 4 floats a time.
struct SkinChannel {
    uint32_t bone;
    bool rotation; // else translation
    std::vector<float> times;
    std::vector<float> values;
};

// What the skin adds to the buffer, laid out from an offset: per mesh
// written, its joints and weights; the inverse bind matrices; each
// channel's times and values.
struct SkinArrays {
    uint32_t jointType; // unsigned byte, or unsigned short past 256 joints
    std::vector<size_t> joints, weights;
    size_t inverseBind = 0;
    std::vector<SkinChannel> channels;
    std::vector<size_t> times, values;
    std::vector<uint8_t> bytes; // all of it, from the offset on
};

// meshes: the indices of the meshes written, in the order written; at: the
// (4-aligned) offset in the buffer where the arrays begin.
void layOutSkin(const Model* model, const ConvertSkin& skin, const std::vector<uint32_t>& meshes, size_t at,
                SkinArrays* arrays);

// The skin's nodes, skin, and animation put into the document whose mesh
// nodes (one per mesh written, in order, every one a root) are nodes' first
// meshCount; views and accessors as the document's. The mesh primitives are
// given their JOINTS_0 and WEIGHTS_0; scene gets the root joint.
struct SkinDocument {
    nlohmann::json* nodes;
    nlohmann::json* meshes;
    nlohmann::json* views;
    nlohmann::json* accessors;
    nlohmann::json* sceneNodes;
    nlohmann::json* skins;
    nlohmann::json* animations;
};
void addSkinJson(const ConvertSkin& skin, const SkinArrays& arrays, size_t meshCount, const SkinDocument& doc);

} // namespace msa
