// The games' reading in the tests: two records compared field by field
// (floats bit for bit), a file read by its name and from its bytes, and the
// writer's text of a record.
#pragma once

#include <msa/milkshape.h>

#include <string>

// "" when the two hold the same data (warnings aside), else what differs.
std::string milkshapeDiffers(const msa::MilkshapeFile* a, const msa::MilkshapeFile* b);

// "" when both hold the same warnings, in the same order.
std::string milkshapeWarningsDiffer(const msa::MilkshapeFile* a, const msa::MilkshapeFile* b);

// readMilkshape on the file and readMilkshapeFromMemory on its bytes (in a
// block of exactly their size): "" when both give the same status, message,
// data and warnings, else what differs.
std::string milkshapeReadingsDiffer(const std::string& path);

// The record as writeMilkshapeToText writes it; "" and a test failure when
// it refuses.
std::string milkshapeText(const msa::MilkshapeFile* file);

// msa::readModel's reading of written, the writer's text of file: "" when
// it reads it with the same meshes (names, material indices, positions,
// texture coordinates, triangles), the same materials (names, diffuse and
// emissive colours, colour maps) and, bit for bit, the normals that
// milkshapeViewerNormals makes of file; else what differs.
std::string viewerReadingDiffers(const msa::MilkshapeFile* file, const std::string& written);

// All the warnings' texts, one per line.
std::string milkshapeWarnings(const msa::MilkshapeFile* file);
