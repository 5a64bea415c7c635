// The quick paths of the number scanners, for readers that inline them into
// their line loops: the plain forms that fill model files, with the exact
// results of scanFloat and scanDecimalInt, and those scanners' general
// paths for everything else. Same text rules as number_scan.h.
#pragma once

#include "number_scan.h"

#include <cstdint>
#include <cstring>

namespace msa {

// The fast paths only claim numbers that stand alone as a token: whatever
// else follows a number is scanf's business (it may read "1e" or "0x" on).
inline bool endsToken(char c)
{
    return c == '\0' || isScanBlank(c);
}

// The digit's value, or 10 or more for any other character: one compare per
// character keeps the digit loops short.
inline unsigned digitOf(char c)
{
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

// A sign and up to nine digits that end the token; for "%d" a leading 0 is
// no octal prefix. Null for anything else.
inline __attribute__((always_inline)) const char* quickDecimalInt(const char* p, int32_t* value)
{
    const char* q = p;
    bool negative = *q == '-';
    q += *q == '+' || *q == '-';
    const char* digits = q;
    uint64_t number = 0;
    for (unsigned d = digitOf(*q); d < 10; d = digitOf(*++q))
        number = number * 10 + d;
    long count = q - digits;
    if (count < 1 || count > 9 || !endsToken(*q))
        return nullptr;
    int64_t magnitude = static_cast<int64_t>(number);
    *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return q;
}

inline constexpr double POWERS_OF_TEN[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// mantissa × 10^exponent rounded to float, when that can be done exactly in
// double (Clinger's fast path): the mantissa and the power of ten are exact
// doubles, so one division or multiplication rounds correctly, and the float
// rounding after it is then right too, unless the double lies exactly
// halfway between two floats. The results stay within float's normal range.
inline bool fastDecimalToFloat(uint64_t mantissa, int64_t exponent, float* out)
{
    if (mantissa > (uint64_t(1) << 53) || exponent < -22 || exponent > 22)
        return false;
    double scaled = static_cast<double>(mantissa);
    scaled = exponent < 0 ? scaled / POWERS_OF_TEN[-exponent] : scaled * POWERS_OF_TEN[exponent];
    uint64_t bits;
    std::memcpy(&bits, &scaled, sizeof bits);
    const uint64_t belowFloatPrecision = (uint64_t(1) << 29) - 1;
    if ((bits & belowFloatPrecision) == uint64_t(1) << 28)
        return false;
    *out = static_cast<float>(scaled);
    return true;
}

// The plain form: a sign, digits, a point, digits (19 digits at most) that
// end the token, in one pass. Null for anything else, exponents included;
// the general reading takes those.
inline __attribute__((always_inline)) const char* quickFloat(const char* p, float* value)
{
    const char* q = p;
    bool negative = *q == '-';
    q += *q == '+' || *q == '-';
    const char* whole = q;
    uint64_t mantissa = 0;
    for (unsigned d = digitOf(*q); d < 10; d = digitOf(*++q))
        mantissa = mantissa * 10 + d;
    long wholeDigits = q - whole;
    long fractionDigits = 0;
    if (*q == '.') {
        const char* fraction = ++q;
        for (unsigned d = digitOf(*q); d < 10; d = digitOf(*++q))
            mantissa = mantissa * 10 + d;
        fractionDigits = q - fraction;
    }
    long digits = wholeDigits + fractionDigits;
    float parsed = 0.0f;
    if (digits < 1 || digits > 19 || !endsToken(*q) ||
        !fastDecimalToFloat(mantissa, -fractionDigits, &parsed))
        return nullptr;
    *value = negative ? -parsed : parsed;
    return q;
}

// What scanFloat and scanDecimalInt do past their quick paths, at p with
// the blanks skipped.
const char* scanFloatGeneral(const char* p, const char* end, float* value);
const char* scanDecimalIntBySscanf(const char* p, const char* end, int32_t* value);

// scanFloat and scanDecimalInt themselves, quick path inlined.
inline __attribute__((always_inline)) const char* scanFloatInline(const char* p, const char* end,
                                                                  float* value)
{
    p = skipBlanks(p, end);
    const char* q = quickFloat(p, value);
    return q ? q : scanFloatGeneral(p, end, value);
}

inline __attribute__((always_inline)) const char* scanDecimalIntInline(const char* p,
                                                                       const char* end,
                                                                       int32_t* value)
{
    p = skipBlanks(p, end);
    const char* q = quickDecimalInt(p, value);
    return q ? q : scanDecimalIntBySscanf(p, end, value);
}

} // namespace msa
