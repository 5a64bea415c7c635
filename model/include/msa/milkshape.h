// MilkShape 3D ASCII files read as the games read them, and written back:
// msa::readMilkshape and msa::readMilkshapeFromMemory fill a MilkshapeFile
// with everything the format holds (sections in any order, each optional,
// pieces without a header included); msa::writeMilkshape writes a record in
// the canonical layout that msa::readModel also reads. The caller owns the
// record until it hands it to msa::releaseMilkshape. Nothing is printed; a
// failure comes back as null, a status and one line "FILE:LINE: message".
// This reading stands beside msa::readModel and shares none of its records.
#pragma once

#include <msa/model.h>

#include <cstddef>
#include <cstdint>

namespace msa {

struct MilkshapeVertex {
    int32_t flags;
    float position[3];
    float texCoord[2];
    int32_t boneIndex; // -1: none; may name a bone of another file
};

struct MilkshapeTriangle {
    int32_t flags;
    int32_t vertexIndices[3]; // into the mesh's vertices, checked
    int32_t normalIndices[3]; // into the mesh's normals, checked
    int32_t smoothingGroup;
};

struct MilkshapeMesh {
    char* name; // whole, without its quotes, though the games read 31 characters
    int32_t flags;
    int32_t materialIndex; // -1: none; may name a material of another file
    uint32_t vertexCount;
    MilkshapeVertex* vertices;
    uint32_t normalCount;
    float* normals; // 3 per normal, as written (not normalised)
    uint32_t triangleCount;
    MilkshapeTriangle* triangles;
};

struct MilkshapeMaterial {
    char* name;
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float emissive[4];
    float shininess;
    float transparency;
    char* colourMap; // the texture's file name as written, without quotes
    char* alphaMap;
};

// A key at a frame: a position, or a rotation as three angles in radians.
struct MilkshapeKey {
    float frame;
    float value[3];
};

struct MilkshapeBone {
    char* name;
    char* parentName; // "" for a root; may name a bone of another file
    int32_t flags;
    float position[3];
    float rotation[3];
    uint32_t positionKeyCount;
    MilkshapeKey* positionKeys;
    uint32_t rotationKeyCount;
    MilkshapeKey* rotationKeys;
};

enum MilkshapeCommentKind : int32_t {
    MILKSHAPE_GROUP_COMMENTS = 0,
    MILKSHAPE_MATERIAL_COMMENTS = 1,
    MILKSHAPE_BONE_COMMENTS = 2,
    MILKSHAPE_MODEL_COMMENT = 3,
};

// A comment section ("GroupComments: N" ...): the games pass over them, so
// they are kept as written, the lines after the label up to the next section
// (each up to a NUL byte and without CRs at its end; blank lines at the end
// of the section are not kept).
struct MilkshapeComments {
    MilkshapeCommentKind kind;
    int32_t count; // as the label says
    uint32_t lineCount;
    char** lines;
};

// Something odd in the file that the games accept; or, when refusedByGames
// is set, something they stop at and this reading passes over (a blank line
// inside a section). text is one line "FILE:LINE: what".
struct MilkshapeWarning {
    uint64_t line;
    int32_t refusedByGames;
    char* text;
};

struct MilkshapeFile {
    int32_t frameCount;   // Frames:, 30 when the file has none
    int32_t currentFrame; // Frame:, 1 when the file has none
    uint32_t meshCount;
    MilkshapeMesh* meshes;
    uint32_t materialCount;
    MilkshapeMaterial* materials;
    uint32_t boneCount;
    MilkshapeBone* bones;
    uint32_t commentsCount;
    MilkshapeComments* comments; // in file order
    uint32_t warningCount;       // in line order; at most MILKSHAPE_MOST_WARNINGS
    MilkshapeWarning* warnings;
    uint64_t moreWarnings;       // found beyond those kept
};

enum : uint32_t { MILKSHAPE_MOST_WARNINGS = 100 };

// Null on failure, with the status in *status (when not null) and the line
// in message (no newline; cut to messageSize); nothing is left allocated.
// The file is read in blocks, never whole.
MSA_API MilkshapeFile* readMilkshape(const char* fileName, char* message, size_t messageSize,
                                     ModelStatus* status);

// The same for size bytes at data, read where they are (no terminating zero
// needed); name stands in for the file name in messages and warnings.
MSA_API MilkshapeFile* readMilkshapeFromMemory(const char* data, size_t size, const char* name,
                                               char* message, size_t messageSize,
                                               ModelStatus* status);

// Releases every table and the record itself; null is fine.
MSA_API void releaseMilkshape(MilkshapeFile* file);

// The viewer's normals of mesh meshIndex, bit for bit those msa::readModel
// makes of the same mesh: faceNormals takes 3 floats per triangle,
// vertexNormals 3 per vertex. False for a mesh index outside the file, a
// corner outside its vertices, or no memory (the arrays may then be partly
// written).
MSA_API bool milkshapeViewerNormals(const MilkshapeFile* file, uint32_t meshIndex,
                                    float* faceNormals, float* vertexNormals);

// The file's own normals of mesh meshIndex as the games assign them, 3
// floats per vertex: a vertex takes the stored normal of the last triangle
// corner that names it, divided by its length (each component computed in
// double and rounded once to float), or as it is when that length is
// within 2^-22 of 1, so that these normals, stored again, come back bit for
// bit. A vertex no corner names, or whose
// normal is zero or not finite, gets (0, 0, 0); *unusable (when not null)
// counts those of the second kind. False for a mesh index outside the file,
// or a corner or normal index outside its table (the array may then be
// partly written).
MSA_API bool milkshapeFileNormals(const MilkshapeFile* file, uint32_t meshIndex, float* vertexNormals,
                                  uint32_t* unusable);

// Takes the written text piece by piece; false stops the writing.
typedef bool (*MilkshapeSink)(const char* bytes, size_t size, void* context);

// The record in the canonical layout, lines ending in LF: five header lines,
// "Meshes: N" on line 6, the meshes, an empty line, the materials, an empty
// line, the bones, then the comment sections the record holds. A float
// below 10^9 in magnitude is written as "%f" writes it without its trailing
// zeros when that reads back to the same float; any other, in the shortest
// form that does (NaN as nan or
// -nan, without its payload). False, with one line in message, for a
// record that would not read back as it is (a name holding a double quote
// or a line end, an index outside its table, a count without its table)
// or a sink that said stop; nothing reaches the sink for such a record.
MSA_API bool writeMilkshape(const MilkshapeFile* file, MilkshapeSink sink, void* context,
                            char* message, size_t messageSize);

// A growing buffer for writeMilkshapeToText: start it zeroed; the text is
// appended, not terminated, and after a failure the size is as it was.
// releaseMilkshapeText frees it and zeroes it.
struct MilkshapeText {
    char* bytes;
    size_t size;
    size_t capacity;
};

MSA_API bool writeMilkshapeToText(const MilkshapeFile* file, MilkshapeText* text, char* message,
                                  size_t messageSize);
MSA_API void releaseMilkshapeText(MilkshapeText* text);

} // namespace msa
