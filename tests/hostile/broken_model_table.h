// The table of broken model files shared by the hostile-input tests of the
// viewer and of msa: a well-formed base model, the helpers that break it,
// and each broken file with what must become of it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// A well-formed model of 28 lines; cases break it in one place.
extern const std::vector<std::string> BASE;

// A 2 × 2 raw RGB image that loads without a message: the texture "t.tga"
// the base model names.
extern const std::string SMALL_TGA;

std::string join(const std::vector<std::string>& lines, size_t count = SIZE_MAX);
std::string firstLines(size_t count);
// BASE with line `line` (from 1) replaced.
std::vector<std::string> withLine(int line, const std::string& text);
std::string with(int line, const std::string& text);
std::string junk(size_t length, char low, char high, unsigned seed);
std::string replaceAll(std::string text, const std::string& from, const std::string& to);

// What loading the base model prints: its material-count line and the
// empty line before its texture.
extern const std::string ECHO_AND_TEXTURE;

struct BrokenModel {
    const char* name;
    std::string bytes;
    std::string fault;   // after "enterprise.txt:"; empty when the file loads
    std::string printed; // what a load prints before the release; nothing for a fault
};

std::vector<BrokenModel> brokenModels();

// Cases print as their names in test output.
void PrintTo(const BrokenModel& c, std::ostream* out);
