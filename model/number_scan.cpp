#include "number_scan.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace msa {

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The fast paths only claim numbers that stand alone as a token: whatever
// else follows a number is scanf's business (it may read "1e" or "0x" on).
static bool endsToken(char c)
{
    return c == '\0' || isScanBlank(c);
}

// sscanf on the token at p (blanks already skipped): it never reads past a
// blank, so a terminated copy of the token up to the first blank, NUL or the
// line's end gives sscanf's answer on the whole line.
template <typename Value>
static const char* scanBySscanf(const char* p, const char* end, const char* format, Value* value)
{
    const char* stop = p;
    while (stop < end && *stop != '\0' && !isScanBlank(*stop))
        ++stop;
    size_t length = static_cast<size_t>(stop - p);
    char local[256];
    char* token = length < sizeof local ? local : static_cast<char*>(std::malloc(length + 1));
    if (!token)
        return nullptr;
    std::memcpy(token, p, length);
    token[length] = '\0';
    Value number = 0;
    int used = 0;
    bool found = std::sscanf(token, format, &number, &used) == 1;
    if (token != local)
        std::free(token);
    if (!found)
        return nullptr;
    *value = number;
    return p + used;
}

static const char* scanIntBySscanf(const char* p, const char* end, int32_t* value)
{
    int number = 0;
    const char* after = scanBySscanf(p, end, "%i%n", &number);
    if (after)
        *value = number;
    return after;
}

static const char* scanDecimalIntBySscanf(const char* p, const char* end, int32_t* value)
{
    int number = 0;
    const char* after = scanBySscanf(p, end, "%d%n", &number);
    if (after)
        *value = number;
    return after;
}

static const char* scanFloatBySscanf(const char* p, const char* end, float* value)
{
    return scanBySscanf(p, end, "%f%n", value);
}

// The digit's value, or 10 or more for any other character: one compare per
// character keeps the digit loops short.
static inline unsigned digitOf(char c)
{
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

// The plain form, inlined into scanInt: a sign and up to nine decimal digits
// that end the token. Null for anything else.
static inline __attribute__((always_inline)) const char* quickInt(const char* p, int32_t* value)
{
    const char* q = p;
    bool negative = *q == '-';
    q += *q == '+' || *q == '-';
    const char* digits = q;
    uint64_t number = 0; // wraps past 19 digits, but then the count refuses it
    for (unsigned d = digitOf(*q); d < 10; d = digitOf(*++q))
        number = number * 10 + d;
    long count = q - digits;
    // Nine digits always fit; a leading 0 before more digits means octal.
    bool plainDecimal = count >= 1 && count <= 9 && !(count > 1 && digits[0] == '0');
    if (!plainDecimal || !endsToken(*q))
        return nullptr;
    int64_t magnitude = static_cast<int64_t>(number);
    *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return q;
}

const char* scanInt(const char* p, const char* end, int32_t* value)
{
    p = skipBlanks(p, end);
    const char* q = quickInt(p, value);
    return q ? q : scanIntBySscanf(p, end, value);
}

// A sign and up to nine digits that end the token; for "%d" a leading 0 is
// no octal prefix. Null for anything else.
static inline __attribute__((always_inline)) const char* quickDecimalInt(const char* p,
                                                                         int32_t* value)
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

const char* scanDecimalInt(const char* p, const char* end, int32_t* value)
{
    p = skipBlanks(p, end);
    const char* q = quickDecimalInt(p, value);
    return q ? q : scanDecimalIntBySscanf(p, end, value);
}

static const double POWERS_OF_TEN[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// mantissa × 10^exponent rounded to float, when that can be done exactly in
// double (Clinger's fast path): the mantissa and the power of ten are exact
// doubles, so one division or multiplication rounds correctly, and the float
// rounding after it is then right too, unless the double lies exactly
// halfway between two floats. The results stay within float's normal range.
static bool fastDecimalToFloat(uint64_t mantissa, int64_t exponent, float* out)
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

// The plain form, inlined into scanFloat: a sign, digits, a point, digits
// (19 digits at most) that end the token, in one pass. Null for anything
// else, exponents included; the general reading below takes those.
static inline __attribute__((always_inline)) const char* quickFloat(const char* p, float* value)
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

static const char* scanFloatGeneral(const char* p, const char* end, float* value);

const char* scanFloat(const char* p, const char* end, float* value)
{
    p = skipBlanks(p, end);
    const char* q = quickFloat(p, value);
    return q ? q : scanFloatGeneral(p, end, value);
}

static const char* scanFloatGeneral(const char* p, const char* end, float* value)
{
    const char* q = p;
    bool negative = *q == '-';
    if (*q == '+' || *q == '-')
        ++q;
    const char* number = q;
    uint64_t mantissa = 0;
    int mantissaDigits = 0; // digits in mantissa, up to 19
    bool mantissaWhole = true;
    int64_t fractionDigits = 0;
    long digits = 0;
    for (bool fraction = false;; ++q) {
        if (*q == '.' && !fraction) {
            fraction = true;
            continue;
        }
        if (!isDigit(*q))
            break;
        ++digits;
        if (mantissaDigits < 19) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(*q - '0');
            if (mantissa > 0)
                ++mantissaDigits;
            fractionDigits += fraction;
        } else {
            mantissaWhole = false;
        }
    }
    int64_t exponent = 0;
    if (digits > 0 && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        bool negativeExponent = *e == '-';
        if (*e == '+' || *e == '-')
            ++e;
        if (isDigit(*e)) {
            for (; isDigit(*e); ++e)
                if (exponent < 100000)
                    exponent = exponent * 10 + (*e - '0');
            if (negativeExponent)
                exponent = -exponent;
            q = e;
        }
    }
    if (digits == 0 || !endsToken(*q))
        return scanFloatBySscanf(p, end, value);
    float parsed = 0.0f;
    if (!mantissaWhole || !fastDecimalToFloat(mantissa, exponent - fractionDigits, &parsed)) {
        // Correctly rounded like glibc's strtof; out of range (overflow to
        // inf, underflow) is left to sscanf, which knows glibc's answer.
        std::from_chars_result result = std::from_chars(number, q, parsed);
        if (result.ec != std::errc() || result.ptr != q)
            return scanFloatBySscanf(p, end, value);
    }
    *value = negative ? -parsed : parsed;
    return q;
}

} // namespace msa
