// The normals as they are defined, written out plainly: a face normal from
// two edges, and for each vertex the mean of the normals of every triangle
// that uses it, by a scan of all triangles per vertex (quadratic, so only for
// small meshes). Built with the reader's rounding, so that the reader's
// one-pass normals must equal these bit for bit.
#pragma once

#include <cstdint>

// v scaled to length 1; a vector whose length rounds to 0 is left as it is.
void referenceNormalize(float v[3]);

// The unit normal of the triangle p0 p1 p2, counter-clockwise facing.
void referenceFaceNormal(const float* p0, const float* p1, const float* p2, float n[3]);

// faceNormals (3 per triangle) and vertexNormals (3 per vertex) of a mesh;
// a vertex no triangle uses gets (0, 0, 0).
void referenceNormals(const float* positions, uint32_t vertexCount, const int32_t* indices,
                      uint32_t triangleCount, float* faceNormals, float* vertexNormals);
