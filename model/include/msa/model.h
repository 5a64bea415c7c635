// MilkShape 3D ASCII models, read without OpenGL: msa::readModel reads a
// file, msa::readModelFromMemory the caller's bytes in place, each into
// per-mesh vertex arrays with generated face and smoothed vertex normals.
// The caller owns the Model until it hands it to msa::releaseModel. Nothing
// is printed; a failure comes back as null, a status and one line of text.
// Every name is in namespace msa, so a program's own Model or Mesh is free.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define MSA_API __attribute__((visibility("default")))
#else
#define MSA_API
#endif

namespace msa {

struct Mesh {
    uint32_t vertexCount;
    float* positions;      // 3 per vertex
    float* vertexNormals;  // 3 per vertex, generated
    float* texCoords;      // 2 per vertex, as read
    uint32_t triangleCount;
    int32_t* indices;      // 3 per triangle, into this mesh's vertices
    float* faceNormals;    // 3 per triangle, generated
    int32_t materialIndex; // -1 or out of range: no material
    char* name;            // as written, without its quotes; terminated
};

struct Material {
    float diffuse[3];
    float emissive[3];
    char* textureName;      // the colour map's file name as written, any length, terminated
    unsigned int textureId; // an OpenGL texture name, for a caller that makes one; the reader leaves 0
    char* name;             // as written, without its quotes; terminated
};

struct Model {
    uint32_t meshCount;
    uint32_t materialCount;
    Mesh* meshes;
    Material* materials;
};

enum ModelStatus : int32_t {
    MODEL_OK = 0,
    MODEL_NOT_FOUND = 1,     // the file cannot be opened: "File Not Found : FILE"
    MODEL_READ_ERROR = 2,    // it opened, but reading it failed: "FILE:LINE: the file cannot be read: ..."
    MODEL_CORRUPT = 3,       // the content is not such a model: "FILE:LINE: what is wrong"
    MODEL_OUT_OF_MEMORY = 4, // "FILE:LINE: not enough memory for ..."
};

// Null on failure, with the status in *status (when not null) and the line
// in message (no newline; cut to messageSize). Nothing is left allocated
// after a failure. The file is read in blocks, never whole.
MSA_API Model* readModel(const char* fileName, char* message, size_t messageSize);
MSA_API Model* readModel(const char* fileName, char* message, size_t messageSize,
                         ModelStatus* status);

// The same for size bytes at data, read where they are (no copy, no
// terminating zero needed); name stands in for the file name in messages.
// A file and its bytes give the same model and the same message.
MSA_API Model* readModelFromMemory(const char* data, size_t size, const char* name,
                                   char* message, size_t messageSize);
MSA_API Model* readModelFromMemory(const char* data, size_t size, const char* name,
                                   char* message, size_t messageSize, ModelStatus* status);

// Releases every table and the record itself; null is fine.
MSA_API void releaseModel(Model* model);

} // namespace msa
