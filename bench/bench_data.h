// Benchmark inputs, generated the same on every run: models of grid meshes
// written as MilkShape 3D ASCII and as OBJ from the same printed numbers, and
// TGA images of photographic or flat content, raw or run-length.
#pragma once

#include <cstdint>

// meshCount meshes, each a grid of columns × rows quads of two triangles.
struct MeshLayout {
    uint32_t meshCount;
    uint32_t columns;
    uint32_t rows;
};

// Triangles in a mesh when a model is split into many meshes.
enum : uint32_t { TRIANGLES_PER_PART = 1000 };

// About triangles triangles in one mesh, or in meshes of about
// TRIANGLES_PER_PART triangles each.
MeshLayout layoutFor(uint64_t triangles, bool manyMeshes);
uint64_t layoutTriangles(MeshLayout layout);
uint64_t layoutVertices(MeshLayout layout);

// Bytes of the arrays that loadModel makes for the layout: positions,
// normals and texture coordinates per vertex, indices and face normals per
// triangle.
uint64_t layoutArrayBytes(MeshLayout layout);

// The model without materials, with one file normal per vertex, as the
// modeller exports it. False when the file cannot be written.
bool writeMilkshapeModel(const char* path, MeshLayout layout);

// The same vertices, texture coordinates and triangles as an OBJ file, one
// object per mesh, without normals (the importer is to generate them).
bool writeObjModel(const char* path, MeshLayout layout);

enum TgaContent { CONTENT_PHOTO, CONTENT_FLAT };

struct TgaRecipe {
    int32_t side;         // width and height in pixels
    int32_t bitsPerPixel; // 24 or 32
    bool runLength;       // type 10 instead of type 2
    TgaContent content;
};

// A top-left-origin TGA file; run-length packets never cross a row, as
// common encoders write them. False when the file cannot be written.
bool writeTga(const char* path, TgaRecipe recipe);
