/*
 * Puts the formatted message between a fixed prefix and a newline, then aborts, so callers never
 * continue.
 */
#include "fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void fuzzFailure(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::fputs("fuzz target: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}
