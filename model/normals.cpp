// Face and smoothed vertex normals. Every float operation rounds on its own
// (the library is built without contraction or fast-math), so the vertex
// normals equal a per-vertex scan of every triangle bit for bit.
#include "model_internal.h"

#include <cmath>
#include <cstdlib>

namespace msa {

// Turns a mesh's triangles into one unit normal per triangle, then averages those into one normal
// per vertex. The face normals have to be filled first, because the vertex pass reads them, and
// both passes write into arrays the caller has already allocated. Indices are used unchecked, so
// each corner must lie below the vertex count, which readTriangles enforces before either pass
// runs.
void cross(const float a[3], const float b[3], float out[3])
{
    // Held in locals until all three are known, so out may be the same array as a or b.
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void normalize(float v[3])
{
    float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    float length = static_cast<float>(std::sqrt(static_cast<double>(s)));
    // A triangle with repeated corners has a zero cross product; dividing by its length would give
    // NaN, so the vector stays zero.
    if (length == 0.0f)
        return;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

void faceNormalsOf(const float* positions, const int32_t* indices, uint32_t triangleCount,
                   float* faceNormals)
{
    for (uint32_t t = 0; t < triangleCount; t++) {
        const int32_t* corners = &indices[3 * static_cast<size_t>(t)];
        const float* p0 = &positions[3 * static_cast<size_t>(corners[0])];
        const float* p1 = &positions[3 * static_cast<size_t>(corners[1])];
        const float* p2 = &positions[3 * static_cast<size_t>(corners[2])];
        // Corner order decides the side: (0,0,0), (1,0,0), (0,1,0) give a = (-1,0,0) and b =
        // (1,-1,0), whose cross product is (0,0,1).
        float a[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
        float b[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
        float* normal = &faceNormals[3 * static_cast<size_t>(t)];
        cross(a, b, normal);
        normalize(normal);
    }
}

void computeFaceNormals(Model* model, uint32_t meshIndex)
{
    Mesh* mesh = &model->meshes[meshIndex];
    faceNormalsOf(mesh->positions, mesh->indices, mesh->triangleCount, mesh->faceNormals);
}

static void addFaceNormal(float* sums, int32_t* uses, int32_t vertex, const float* normal)
{
    float* sum = &sums[3 * static_cast<size_t>(vertex)];
    sum[0] += normal[0];
    sum[1] += normal[1];
    sum[2] += normal[2];
    ++uses[vertex];
}

bool vertexNormalsOf(const int32_t* indices, uint32_t triangleCount, const float* faceNormals,
                     uint32_t vertexCount, float* vertexNormals)
{
    int32_t* uses = nullptr;
    // calloc may return null for zero items, which would look like exhausted memory.
    if (vertexCount > 0) {
        uses = static_cast<int32_t*>(std::calloc(vertexCount, sizeof(int32_t)));
        if (!uses)
            return false;
    }
    // The output array doubles as the running sums; it arrives uncleared, hence the zeroing.
    float* sums = vertexNormals;
    for (size_t k = 0; k < 3 * static_cast<size_t>(vertexCount); k++)
        sums[k] = 0.0f;
    // Triangles in file order, so every vertex sees its additions in the same
    // order as a scan of all triangles per vertex would make them.
    for (uint32_t t = 0; t < triangleCount; t++) {
        const int32_t* c = &indices[3 * static_cast<size_t>(t)];
        const float* normal = &faceNormals[3 * static_cast<size_t>(t)];
        addFaceNormal(sums, uses, c[0], normal);
        // A vertex named twice by one triangle counts once: corners 5, 5, 7 add to 5 and 7 once
        // each.
        if (c[1] != c[0])
            addFaceNormal(sums, uses, c[1], normal);
        if (c[2] != c[0] && c[2] != c[1])
            addFaceNormal(sums, uses, c[2], normal);
    }
    for (uint32_t i = 0; i < vertexCount; i++) {
        if (uses[i] == 0)
            continue; // stays (0, 0, 0)
        float* normal = &sums[3 * static_cast<size_t>(i)];
        // The division doesn't change the direction, but its rounding is part of the exact result,
        // so it can't simply be dropped.
        normal[0] = normal[0] / uses[i];
        normal[1] = normal[1] / uses[i];
        normal[2] = normal[2] / uses[i];
        normalize(normal);
    }
    std::free(uses);
    return true;
}

bool computeVertexNormals(Model* model, uint32_t meshIndex)
{
    Mesh* mesh = &model->meshes[meshIndex];
    return vertexNormalsOf(mesh->indices, mesh->triangleCount, mesh->faceNormals,
                           mesh->vertexCount, mesh->vertexNormals);
}

} // namespace msa
