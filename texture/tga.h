// Internals of the TGA reader, for tests and benchmarks only. Header reading
// and pixel decoding need no OpenGL context; loadTga needs one for the
// compression probe and, on failure, for the checkerboard upload.
#pragma once

#include "texture.h"

#include <cstdint>
#include <cstdio>

// Reads the file into image (pixels in file row order, R,G,B(,A)) and returns
// 1; on failure prints "%s - %s\n", uploads the checkerboard to the bound
// texture and returns 0. image must start with pixels empty.
int loadTga(const char* fileName, TgaImage* image, int32_t options);

// Clears compressionAvailable unless the current context offers the ARB
// texture compression extension and both of its entry points.
void probeCompression();
bool readCompressionAvailable();
void clearCompressionAvailable();

// True when name is one whole blank-separated word of the extension list.
bool extensionListed(const char* extensions, const char* name);

// Reads the 18 header bytes and derives bytesPerPixel and imageSize (-1 when
// the product does not fit 32 bits). False when the file ends inside them.
bool readTgaHeader(FILE* file, TgaImage* image);

// imageSize zeroed bytes (and a pixel of zeroed slack after them for GLU),
// or null when the heap cannot give them.
uint8_t* allocPixels(TgaImage description);
void freePixels(TgaImage* image);

// Skips the ID field and colour map, then fills a new pixel buffer from raw
// (types 2, 3) or run-length (type 10) data. False only when out of memory.
bool readTgaPixels(TgaImage* image, FILE* file);

// Decodes run-length packets from file into the allocated buffer.
void decodeRle(TgaImage* image, FILE* file);
