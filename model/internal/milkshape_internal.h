// Internals of the games' reading and the writer shared between them and
// with their tests, benchmarks and fuzzers; not part of the installed
// interface.
#pragma once

#include <msa/milkshape.h>

#include <cstddef>
#include <cstdint>

namespace msa {

// True when the line starts a section as the games' reading finds one
// ("Meshes: 3", "ModelComment: 0", ...: the label, then a number).
bool isSectionLabel(const char* line, size_t length);

// Room formatFloat needs at out: it may write bytes past the text it
// returns, within these.
enum : size_t { MILKSHAPE_FLOAT_CHARS = 32 };

// A text that scanFloat reads back as value, unterminated, at out; returns
// its length. It is what "%f" writes with the trailing zeros (and a point
// left bare) dropped, when that reads back; else the shortest form that
// does (std::to_chars), as for 1e-07 or 3.4028235e+38; NaN is "nan" or
// "-nan".
size_t formatFloat(float value, char* out);

// value in decimal, unterminated, at out, which needs room for 8 bytes past
// the text; returns its length.
size_t formatInteger(int32_t value, char* out);

} // namespace msa
