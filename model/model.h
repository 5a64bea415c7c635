// MilkShape 3D ASCII models: readModel reads a model file into per-mesh
// vertex arrays with generated face and smoothed vertex normals; loadModel
// does the same and then makes one texture per material. The caller owns the
// Model until it hands it to freeModel. loadModel and drawModel need a
// current OpenGL context; readModel needs none.
#pragma once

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

struct Material {
    float diffuse[3];
    float emissive[3];
    char* textureName;      // any length, terminated; owned by the model
    unsigned int textureId; // an OpenGL texture name (GLuint); 0 until loadModel makes it
};

struct Model {
    uint32_t meshCount;
    uint32_t materialCount;
    Mesh* meshes;
    Material* materials;
};

// Reads the file, echoes its material-count line, then makes each
// material's texture in order (an empty line before each, and the texture's
// own failure line, if any). A file that cannot be opened or is corrupt
// costs one line on standard output and ends the process with status 1,
// before any texture is made.
Model* loadModel(const char* fileName);

// The reading alone: no OpenGL call, nothing printed, every textureId 0. A
// failure comes back to the caller: null, with the line loadModel would
// print (no newline) in message. Nothing is left allocated after a failure.
Model* readModel(const char* fileName, char* message, size_t messageSize);

// The texture loadModel makes for one material, from the image at path
// (TGA, as the viewer reads it), with the same filters and blending, but
// nothing printed: *failure gets the reason the checkerboard stands in, or
// null. Leaves the texture bound; needs a current OpenGL context.
unsigned int createMaterialTexture(const char* path, const char** failure);

// One indexed draw per mesh from its arrays, with its material's texture,
// diffuse colour and emission; matrices are left alone.
void drawModel(const Model* model);

// Releases every table and the record itself, writing "freed mesh N" for
// each mesh; texture objects stay.
void freeModel(Model* model);
