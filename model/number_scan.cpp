#include "number_scan.h"
#include "number_scan_inline.h"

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

const char* scanDecimalIntBySscanf(const char* p, const char* end, int32_t* value)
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

const char* scanDecimalInt(const char* p, const char* end, int32_t* value)
{
    p = skipBlanks(p, end);
    const char* q = quickDecimalInt(p, value);
    return q ? q : scanDecimalIntBySscanf(p, end, value);
}

const char* scanFloat(const char* p, const char* end, float* value)
{
    p = skipBlanks(p, end);
    const char* q = quickFloat(p, value);
    return q ? q : scanFloatGeneral(p, end, value);
}

const char* scanFloatGeneral(const char* p, const char* end, float* value)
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
