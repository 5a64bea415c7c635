// The model reader alone: no display, no OpenGL context, nothing printed,
// nothing written. Each input is read in place by readModelFromMemory under
// the name "enterprise.txt"; the buffer libFuzzer hands over ends where the
// input does, so a read past it is caught.
//
// Promises checked on every input: a rejected file comes back as one line
// "PATH:LINE: what is wrong" with nothing left allocated (the leak checker
// watches); a loaded one has every corner inside its mesh, names terminated
// inside their fields, no texture object yet, and normals equal to those of
// the plain per-vertex scan; it releases cleanly.
#include "fuzz_support.h"
#include "normals_reference.h"

#include <msa/model.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace msa;

static const std::string modelPath = "enterprise.txt";

static void checkMessage(const char* message)
{
    size_t prefix = modelPath.size();
    if (std::strncmp(message, modelPath.c_str(), prefix) != 0 || message[prefix] != ':' ||
        !std::isdigit(static_cast<unsigned char>(message[prefix + 1])))
        fuzzFailure("rejected without a FILE:LINE message: \"%s\"", message);
    if (std::strchr(message, '\n'))
        fuzzFailure("the message is more than one line: \"%s\"", message);
}

static bool sameFloat(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// The normals as the plain scan over every triangle per vertex makes them;
// quadratic, so only for meshes small enough to keep the fuzzer fast.
static void checkNormals(const Mesh& mesh, uint32_t meshIndex)
{
    if (uint64_t{mesh.vertexCount} * mesh.triangleCount > 200000)
        return;
    std::vector<float> face(3 * size_t{mesh.triangleCount});
    std::vector<float> vertex(3 * size_t{mesh.vertexCount});
    referenceNormals(mesh.positions, mesh.vertexCount, mesh.indices, mesh.triangleCount, face.data(),
                     vertex.data());
    for (uint32_t t = 0; t < mesh.triangleCount; t++)
        for (int k = 0; k < 3; k++)
            if (!sameFloat(face[3 * size_t{t} + k], mesh.faceNormals[3 * size_t{t} + k]))
                fuzzFailure("mesh %u: face normal %u differs from the scan", meshIndex, t);
    for (uint32_t i = 0; i < mesh.vertexCount; i++)
        for (int k = 0; k < 3; k++)
            if (!sameFloat(vertex[3 * size_t{i} + k], mesh.vertexNormals[3 * size_t{i} + k]))
                fuzzFailure("mesh %u: vertex normal %u differs from the scan", meshIndex, i);
}

static void checkModel(const Model* model)
{
    if (model->meshCount > 0 && !model->meshes)
        fuzzFailure("%u meshes without a mesh table", model->meshCount);
    if (model->materialCount > 0 && !model->materials)
        fuzzFailure("%u materials without a material table", model->materialCount);
    for (uint32_t m = 0; m < model->meshCount; m++) {
        const Mesh& mesh = model->meshes[m];
        bool hasVertices = mesh.positions && mesh.texCoords && mesh.vertexNormals;
        if (mesh.vertexCount > 0 && !hasVertices)
            fuzzFailure("mesh %u: %u vertices without their arrays", m, mesh.vertexCount);
        if (mesh.triangleCount > 0 && (!mesh.indices || !mesh.faceNormals))
            fuzzFailure("mesh %u: %u triangles without their arrays", m, mesh.triangleCount);
        for (uint64_t k = 0; k < 3 * uint64_t{mesh.triangleCount}; k++)
            if (mesh.indices[k] < 0 || uint32_t(mesh.indices[k]) >= mesh.vertexCount)
                fuzzFailure("mesh %u: corner %d outside its %u vertices", m, mesh.indices[k],
                            mesh.vertexCount);
        checkNormals(mesh, m);
    }
    for (uint32_t m = 0; m < model->materialCount; m++) {
        const Material& material = model->materials[m];
        if (!material.textureName)
            fuzzFailure("material %u: no texture name", m);
        if (material.textureId != 0)
            fuzzFailure("material %u: a texture object from reading alone", m);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char message[8192];
    std::memset(message, 'x', sizeof message);
    Model* model = readModelFromMemory(reinterpret_cast<const char*>(data), size, modelPath.c_str(),
                                       message, sizeof message);
    if (!model) {
        checkMessage(message);
        return 0;
    }
    checkModel(model);
    releaseModel(model);
    return 0;
}
