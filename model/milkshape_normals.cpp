// Normals for a mesh of the games' reading. The viewer's generated ones: the
// positions and corners gathered into the arrays msa::readModel keeps, then
// the same face and vertex normal code, so the results are the same bits.
// The file's own: the stored normals as the games hand them to each vertex.
#include "milkshape_internal.h"
#include "model_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace msa {

static bool cornersInside(const MilkshapeMesh* mesh)
{
    for (uint32_t t = 0; t < mesh->triangleCount; t++)
        for (int k = 0; k < 3; k++) {
            int32_t corner = mesh->triangles[t].vertexIndices[k];
            if (corner < 0 || static_cast<uint32_t>(corner) >= mesh->vertexCount)
                return false;
        }
    return true;
}

bool milkshapeViewerNormals(const MilkshapeFile* file, uint32_t meshIndex, float* faceNormals,
                            float* vertexNormals)
{
    if (!file || meshIndex >= file->meshCount || !file->meshes)
        return false;
    const MilkshapeMesh* mesh = &file->meshes[meshIndex];
    if ((mesh->vertexCount > 0 && (!mesh->vertices || !vertexNormals)) ||
        (mesh->triangleCount > 0 && (!mesh->triangles || !faceNormals)) || !cornersInside(mesh))
        return false;
    size_t vertices = mesh->vertexCount;
    size_t triangles = mesh->triangleCount;
    float* positions = static_cast<float*>(std::malloc(3 * vertices * sizeof(float) + 1));
    int32_t* indices = static_cast<int32_t*>(std::malloc(3 * triangles * sizeof(int32_t) + 1));
    bool made = positions && indices;
    if (made) {
        for (size_t i = 0; i < vertices; i++)
            std::memcpy(&positions[3 * i], mesh->vertices[i].position, 3 * sizeof(float));
        for (size_t t = 0; t < triangles; t++)
            std::memcpy(&indices[3 * t], mesh->triangles[t].vertexIndices, 3 * sizeof(int32_t));
        faceNormalsOf(positions, indices, mesh->triangleCount, faceNormals);
        made = vertexNormalsOf(indices, mesh->triangleCount, faceNormals, mesh->vertexCount,
                               vertexNormals);
    }
    std::free(positions);
    std::free(indices);
    return made;
}

static bool normalIndicesInside(const MilkshapeMesh* mesh)
{
    for (uint32_t t = 0; t < mesh->triangleCount; t++)
        for (int k = 0; k < 3; k++) {
            int32_t normal = mesh->triangles[t].normalIndices[k];
            if (normal < 0 || static_cast<uint32_t>(normal) >= mesh->normalCount || !mesh->normals)
                return false;
        }
    return true;
}

// Four float steps at 1: a float rounding of a unit vector is never this
// far off, so what unitOf gives is given back by it bit for bit.
const double UNIT_LENGTH_TOLERANCE = 0x1p-22;

// In double, so that no finite float vector overflows or underflows on the
// way to its length; false for one that has no direction. One of unit
// length to float precision stays as written: normals written out and read
// back in then come back the same.
static bool unitOf(const float* stored, float* unit)
{
    double x = stored[0], y = stored[1], z = stored[2];
    double length = std::sqrt(x * x + y * y + z * z);
    if (!std::isfinite(length) || length == 0.0)
        return false;
    if (std::fabs(length - 1.0) <= UNIT_LENGTH_TOLERANCE) {
        std::memcpy(unit, stored, 3 * sizeof(float));
        return true;
    }
    unit[0] = static_cast<float>(x / length);
    unit[1] = static_cast<float>(y / length);
    unit[2] = static_cast<float>(z / length);
    return true;
}

bool milkshapeFileNormals(const MilkshapeFile* file, uint32_t meshIndex, float* vertexNormals,
                          uint32_t* unusable)
{
    if (unusable)
        *unusable = 0;
    if (!file || meshIndex >= file->meshCount || !file->meshes)
        return false;
    const MilkshapeMesh* mesh = &file->meshes[meshIndex];
    if ((mesh->vertexCount > 0 && !vertexNormals) || (mesh->triangleCount > 0 && !mesh->triangles) ||
        !cornersInside(mesh) || !normalIndicesInside(mesh))
        return false;
    // Which stored normal each vertex ends with; -1 for none.
    size_t vertices = mesh->vertexCount;
    int32_t* chosen = static_cast<int32_t*>(std::malloc(vertices * sizeof(int32_t) + 1));
    if (!chosen)
        return false;
    for (size_t v = 0; v < vertices; v++)
        chosen[v] = -1;
    for (uint32_t t = 0; t < mesh->triangleCount; t++)
        for (int k = 0; k < 3; k++)
            chosen[mesh->triangles[t].vertexIndices[k]] = mesh->triangles[t].normalIndices[k];
    uint32_t without = 0;
    for (size_t v = 0; v < vertices; v++) {
        float* normal = &vertexNormals[3 * v];
        bool named = chosen[v] >= 0;
        if (!named || !unitOf(&mesh->normals[3 * static_cast<size_t>(chosen[v])], normal)) {
            normal[0] = normal[1] = normal[2] = 0.0f;
            without += named ? 1 : 0;
        }
    }
    std::free(chosen);
    if (unusable)
        *unusable = without;
    return true;
}

} // namespace msa
