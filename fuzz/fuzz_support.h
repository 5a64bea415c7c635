// What both fuzz targets need around the reader they drive: a way to report
// a broken promise as a crash libFuzzer keeps. Inputs are read in memory,
// so nothing is written to disk. No OpenGL: the TGA target makes its own
// context.
#pragma once

// Prints the broken promise on standard error and aborts.
[[noreturn]] __attribute__((format(printf, 1, 2))) void fuzzFailure(const char* format, ...);
