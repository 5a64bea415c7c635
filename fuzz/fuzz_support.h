// What both fuzz targets need around the reader they drive: a private
// scratch folder as the working directory, whole-file writes, and a way to
// report a broken promise as a crash libFuzzer keeps. No OpenGL: the TGA
// target makes its own context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes a fresh scratch folder, removed when the process ends normally.
void startFuzzTarget(const char* targetName);

// A path in the scratch folder.
std::string scratchPath(const char* name);

// Replaces the file at path with the given bytes.
void writeInput(const std::string& path, const uint8_t* data, size_t size);

// The scratch folder as the working directory for the length of one input,
// where relative names in a file resolve; libFuzzer's own paths are
// relative to the folder it was started in.
void enterScratchDir();
void leaveScratchDir();

// Prints the broken promise on standard error and aborts.
[[noreturn]] __attribute__((format(printf, 1, 2))) void fuzzFailure(const char* format, ...);
