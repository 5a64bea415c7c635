// The viewer's generated normals for a mesh of the games' reading: the
// positions and corners gathered into the arrays msa::readModel keeps, then
// the same face and vertex normal code, so the results are the same bits.
#include "milkshape_internal.h"
#include "model_internal.h"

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

} // namespace msa
