// Whole files written and read back by the tests; a file that cannot be
// written or read is a test failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

void writeFile(const std::string& path, const void* data, size_t size);
void writeFile(const std::string& path, const std::string& bytes);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// "" (and a failure) for a file that cannot be read.
std::string readFile(const std::string& path);
std::vector<uint8_t> readFileBytes(const std::string& path);

// CR LF for every LF, as the modeller writes its files.
std::string withCrLf(const std::string& text);

bool endsWith(const std::string& text, const std::string& end);

// Every regular file under root, its path in byte order.
std::vector<std::string> regularFilesUnder(const std::string& root);

// A line of its own in bytes that starts a MilkShape 3D ASCII section
// (Meshes:, Materials:, Bones:), as the games find one: a model file or a
// piece holds one, an image or a .model file none.
bool holdsMilkshapeSection(const std::string& bytes);
