// The project's readers as msa uses them: one place that knows their
// calling conventions, so the rest of the tool sees plain results.
#pragma once

#include <msa/model.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The readers' records under the names the tool's code uses.
using msa::Material;
using msa::Mesh;
using msa::Model;

// Reads a model file; null with the reader's one line in *message.
Model* readModelFile(const char* path, std::string* message);
// The same from bytes in memory, with name standing for the file in messages.
Model* readModelBytes(const char* data, size_t size, const char* name, std::string* message);
void releaseModelQuietly(Model* model);

// The names the reader keeps ("" when it keeps none).
const char* meshName(const Mesh& mesh);
const char* materialName(const Material& material);

// A decoded TGA: rows in file order, channels R,G,B(,A).
struct DecodedTga {
    int32_t width;
    int32_t height;
    int32_t channels; // 3 or 4
    uint8_t* pixels;  // freed by freeDecodedTga
    void* image;      // the reader's own record
};

// Decodes path as the viewer's model reader does (option value 1). False
// with the reader's message ("File not found", ...) in *failure.
bool decodeTga(const char* path, DecodedTga* out, std::string* failure);
void freeDecodedTga(DecodedTga* tga);
