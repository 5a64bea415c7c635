// Internals of the games' reading and the writer shared between them and
// with their tests, benchmarks and fuzzers; not part of the installed
// interface.
#pragma once

#include <msa/milkshape.h>

#include <cstddef>

namespace msa {

// True when the line starts a section as the games' reading finds one
// ("Meshes: 3", "ModelComment: 0", ...: the label, then a number).
bool isSectionLabel(const char* line, size_t length);

// Room formatFloat needs: "-1.17549435e-38" and more to spare.
enum : size_t { MILKSHAPE_FLOAT_CHARS = 32 };

// The shortest text that scanFloat reads back as value (NaN as "nan" or
// "-nan"), unterminated, at out; returns its length.
size_t formatFloat(float value, char* out);

} // namespace msa
