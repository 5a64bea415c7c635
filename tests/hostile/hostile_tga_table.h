// The table of hostile TGA files shared by the hostile-input tests of the
// texture upload and of msa: each file with the options it is read with, the
// message the viewer prints for it (none, or "MESSAGE - NAME"), and what the
// texture then holds: the checkerboard, or the image with the bytes the file
// means.
#pragma once

#include "tga_files.h"

#include <msa/tga.h>

#include <GL/gl.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The 18 header bytes with every field given.
Bytes header(uint8_t imageType, int width, int height, uint8_t pixelDepth, uint8_t idLength = 0,
             uint8_t colourMapType = 0, int colourMapLength = 0, uint8_t colourMapDepth = 0);

enum Kind { CHECKER, IMAGE };

struct HostileTgaFile {
    const char* name;
    Bytes file;
    int32_t options;
    std::string message; // "" when the image is used without a word
    Kind kind;
    int width, height;   // of an IMAGE
    GLenum format;       // how an IMAGE is read back
    int channels;
    Bytes pixels;        // what an IMAGE reads back as; empty: not compared
};

extern const Bytes BGR_2x1;
extern const Bytes RGB_2x1;

std::vector<HostileTgaFile> hostileTgaFiles();

// Cases print as their names in test output.
void PrintTo(const HostileTgaFile& c, std::ostream* out);
