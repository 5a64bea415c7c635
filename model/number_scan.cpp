#include "number_scan.h"

#include <charconv>
#include <cstdio>
#include <system_error>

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

static const char* scanIntBySscanf(const char* p, int32_t* value)
{
    int number = 0;
    int used = 0;
    if (std::sscanf(p, "%i%n", &number, &used) != 1)
        return nullptr;
    *value = number;
    return p + used;
}

static const char* scanFloatBySscanf(const char* p, float* value)
{
    float number = 0.0f;
    int used = 0;
    if (std::sscanf(p, "%f%n", &number, &used) != 1)
        return nullptr;
    *value = number;
    return p + used;
}

const char* scanInt(const char* p, int32_t* value)
{
    p = skipBlanks(p);
    const char* q = p;
    bool negative = *q == '-';
    if (*q == '+' || *q == '-')
        ++q;
    const char* digits = q;
    int64_t number = 0;
    while (isDigit(*q) && q - digits < 10)
        number = number * 10 + (*q++ - '0');
    long count = q - digits;
    // Nine digits always fit; a leading 0 before more digits means octal.
    bool plainDecimal = count >= 1 && count <= 9 && !(count > 1 && digits[0] == '0');
    if (!plainDecimal || !endsToken(*q))
        return scanIntBySscanf(p, value);
    *value = static_cast<int32_t>(negative ? -number : number);
    return q;
}

const char* scanFloat(const char* p, float* value)
{
    p = skipBlanks(p);
    const char* q = p;
    bool negative = *q == '-';
    if (*q == '+' || *q == '-')
        ++q;
    const char* number = q;
    long mantissaDigits = 0;
    while (isDigit(*q)) {
        ++q;
        ++mantissaDigits;
    }
    if (*q == '.') {
        ++q;
        while (isDigit(*q)) {
            ++q;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits > 0 && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (isDigit(*e)) {
            while (isDigit(*e))
                ++e;
            q = e;
        }
    }
    if (mantissaDigits == 0 || !endsToken(*q))
        return scanFloatBySscanf(p, value);
    // Correctly rounded like glibc's strtof; out of range (overflow to inf,
    // underflow) is left to sscanf, which knows glibc's answer.
    float parsed = 0.0f;
    std::from_chars_result result = std::from_chars(number, q, parsed);
    if (result.ec != std::errc() || result.ptr != q)
        return scanFloatBySscanf(p, value);
    *value = negative ? -parsed : parsed;
    return q;
}
