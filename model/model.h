// MilkShape 3D ASCII models: loadModel reads a model file into per-mesh
// vertex arrays with generated face and smoothed vertex normals, and makes one
// texture per material. The caller owns the Model until it hands it to
// freeModel. Needs a current OpenGL context (textures are made while loading).
#pragma once

#include <GL/gl.h>
#include <cstddef>
#include <cstdint>

struct Mesh {
    uint32_t vertexCount;
    float* positions;      // 3 per vertex
    float* vertexNormals;  // 3 per vertex, generated
    float* texCoords;      // 2 per vertex
    uint32_t triangleCount;
    int32_t* indices;      // 3 per triangle, into this mesh's vertices
    float* faceNormals;    // 3 per triangle, generated
    int32_t materialIndex; // -1 or out of range: drawn untextured, in white
};

enum : size_t { TEXTURE_NAME_SIZE = 256 };

struct Material {
    float diffuse[3];
    float emissive[3];
    char textureName[TEXTURE_NAME_SIZE]; // at most 255 characters, terminated
    GLuint textureId;
};

struct Model {
    uint32_t meshCount;
    uint32_t materialCount;
    Mesh* meshes;
    Material* materials;
};

// Ends the process with status 1 and a one-line message when the file cannot
// be opened or is corrupt.
Model* loadModel(const char* fileName);

// The same reading, but a failure comes back to the caller: null, with the
// line loadModel would print (no newline) in message. Nothing is left
// allocated after a failure.
Model* readModel(const char* fileName, char* message, size_t messageSize);

// One indexed draw per mesh from its arrays, with its material's texture,
// diffuse colour and emission; matrices are left alone.
void drawModel(const Model* model);

// Releases every table and the record itself, writing "freed mesh N" for
// each mesh; texture objects stay.
void freeModel(Model* model);
