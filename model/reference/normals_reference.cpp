/*
 * Each triangle's unit normal is computed and stored first, and the vertex normals are then built
 * from those stored values, so the triangle loop has to finish before the vertex loop starts. Both
 * loops end in the same scaling step. Every index must lie between 0 and vertexCount - 1, because
 * it addresses positions directly.
 */
#include "normals_reference.h"

#include <cmath>
#include <cstddef>

void referenceNormalize(float v[3])
{
    float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    float length = static_cast<float>(std::sqrt(static_cast<double>(s)));
    if (length == 0.0f)
        return;
    for (int k = 0; k < 3; k++)
        v[k] = v[k] / length;
}

void referenceFaceNormal(const float* p0, const float* p1, const float* p2, float n[3])
{
    float a[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
    float b[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
    // The cross product a x b: corners (0,0,0), (1,0,0), (0,1,0) give a = (-1,0,0), b = (1,-1,0)
    // and n = (0,0,1).
    n[0] = a[1] * b[2] - a[2] * b[1];
    n[1] = a[2] * b[0] - a[0] * b[2];
    n[2] = a[0] * b[1] - a[1] * b[0];
    referenceNormalize(n);
}

static bool usesVertex(const int32_t* corners, uint32_t vertex)
{
    int32_t v = static_cast<int32_t>(vertex);
    return corners[0] == v || corners[1] == v || corners[2] == v;
}

void referenceNormals(const float* positions, uint32_t vertexCount, const int32_t* indices,
                      uint32_t triangleCount, float* faceNormals, float* vertexNormals)
{
    for (uint32_t t = 0; t < triangleCount; t++) {
        const int32_t* c = &indices[3 * size_t{t}];
        referenceFaceNormal(&positions[3 * size_t(c[0])], &positions[3 * size_t(c[1])],
                            &positions[3 * size_t(c[2])], &faceNormals[3 * size_t{t}]);
    }
    for (uint32_t i = 0; i < vertexCount; i++) {
        float sum[3] = {0.0f, 0.0f, 0.0f};
        int32_t count = 0;
        for (uint32_t t = 0; t < triangleCount; t++) {
            // A triangle that names the vertex twice still adds its normal once; a zero face
            // normal leaves the sum alone but is counted.
            if (!usesVertex(&indices[3 * size_t{t}], i))
                continue;
            for (int k = 0; k < 3; k++)
                sum[k] = sum[k] + faceNormals[3 * size_t{t} + k];
            count = count + 1;
        }
        float* v = &vertexNormals[3 * size_t{i}];
        if (count == 0) {
            v[0] = v[1] = v[2] = 0.0f;
            continue;
        }
        for (int k = 0; k < 3; k++)
            v[k] = sum[k] / count;
        referenceNormalize(v);
    }
}
