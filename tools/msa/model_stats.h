// Counts and the bounding box of a model, over every vertex of every mesh.
#pragma once

#include <msa/model.h>

#include <cstdint>

// The readers' records under the names the tool's code uses.
using msa::Material;
using msa::Mesh;
using msa::Model;

struct ModelStats {
    uint64_t vertices;
    uint64_t triangles;
    bool hasBounds; // false for a model without vertices
    float minimum[3];
    float maximum[3];
    float centre[3];  // of the box
    float radius;     // largest distance from the centre to a vertex
};

ModelStats modelStats(const Model* model);
