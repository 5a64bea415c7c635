// Internals of the model reader, shared with its tests, benchmarks and the
// GL side: the reading with the label word loadModel echoes, the normal
// generation, the texture-name copy and the announcing release. None of
// them needs OpenGL; none is part of the installed interface.
#pragma once

#include <msa/model.h>

#include <cstddef>
#include <cstdint>

namespace msa {

// readModel, which also hands back the first word of the material-count
// line (terminated, from the heap; the caller frees it) in *materialLabel
// when that is not null. On a failure *materialLabel is null.
Model* readModelWithLabel(const char* fileName, char* message, size_t messageSize,
                          char** materialLabel, ModelStatus* status = nullptr);

// releaseModel, writing "freed mesh N" on standard output after each mesh's
// tables are released when announce is set.
void releaseModelTables(Model* model, bool announce);

// out = a × b in single precision; out may be a or b.
void cross(const float a[3], const float b[3], float out[3]);

// Scales v to unit length (the length taken in double precision, then held
// as a float); a zero vector stays as it is.
void normalize(float v[3]);

// One unit normal per triangle of the mesh, from (P0 - P1) × (P1 - P2).
// Every corner index must lie inside the mesh's vertices.
void computeFaceNormals(Model* model, uint32_t meshIndex);
// The same over bare arrays: positions 3 floats per vertex, indices 3 per
// triangle, faceNormals 3 per triangle.
void faceNormalsOf(const float* positions, const int32_t* indices, uint32_t triangleCount,
                   float* faceNormals);

// Each vertex's normal: the mean of the face normals of the triangles that
// use it (a triangle counted once), normalised; (0, 0, 0) for a vertex no
// triangle uses. One pass over the triangles, with the additions in the
// order of a per-vertex scan, so the results equal that scan's bit for bit.
// False, with nothing changed, when its scratch memory cannot be allocated.
bool computeVertexNormals(Model* model, uint32_t meshIndex);
// The same over bare arrays: vertexNormals takes 3 floats per vertex.
bool vertexNormalsOf(const int32_t* indices, uint32_t triangleCount, const float* faceNormals,
                     uint32_t vertexCount, float* vertexNormals);

// The name on a texture line of length characters: from the second
// character to the next double quote or the end of the line, whole, as a
// terminated copy from the heap (the caller frees it); null when there is
// no memory for it.
char* copyQuotedName(const char* line, size_t length);

} // namespace msa
