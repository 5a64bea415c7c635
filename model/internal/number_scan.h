// Number reading with the exact results of sscanf's "%i", "%d" and "%f"
// (glibc):
// the plain forms that fill model files take a fast path, everything else
// (base prefixes, hexadecimal floats, inf, nan, overflow) goes to sscanf.
// Internal to the model reader; shared with its tests and benchmarks.
//
// Text is a line [p, end): the reader hands out lines in place, in its own
// block or the caller's buffer, so they are not terminated. The byte at end
// must be readable and end a number (a line end, CR or NUL), which lets the
// digit loops run without a bound of their own.
#pragma once

#include <cstdint>

namespace msa {

// White space as scanf's conversions skip it (C locale).
inline bool isScanBlank(char c)
{
    // '\t', '\n', '\v', '\f' and '\r' are 9 to 13.
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

inline const char* skipBlanks(const char* p, const char* end)
{
    while (p < end && isScanBlank(*p))
        ++p;
    return p;
}

// Both skip leading white space as scanf does, read one number from the
// line at p and return the position after it, or null (value untouched)
// when scanf's conversion would fail there.
const char* scanInt(const char* p, const char* end, int32_t* value);
const char* scanFloat(const char* p, const char* end, float* value);

// The same for sscanf's "%d": decimal only, so "010" is 10 and "0x10" is 0
// followed by "x10".
const char* scanDecimalInt(const char* p, const char* end, int32_t* value);

} // namespace msa
