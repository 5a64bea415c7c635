// Internals of the texture module, for its tests and the benchmark. The
// reader (loadTga and what it calls) makes no OpenGL call, prints nothing and
// keeps no state between calls; the compression probe and its flag belong to
// the upload side and need a current context.
#pragma once

#include "texture.h"

#include <GL/gl.h>

#include <cstdint>
#include <cstdio>

// One TGA image during one createTexture call: the 18 header fields, values
// derived from them, and the pixel buffer it owns (rows in file order,
// channels R,G,B(,A) for true colour).
struct TgaImage {
    uint8_t idLength;
    uint8_t colourMapType;
    uint8_t imageType;
    uint16_t colourMapOrigin;
    uint16_t colourMapLength;
    uint8_t colourMapDepth;
    uint16_t xOrigin;
    uint16_t yOrigin;
    int16_t width;
    int16_t height;
    uint8_t pixelDepth;
    uint8_t descriptor;
    int32_t bytesPerPixel;
    int32_t imageSize;   // bytes in pixels
    GLenum format;       // GL_RGB, GL_RGBA, GL_LUMINANCE or GL_ALPHA
    uint8_t* pixels;
};

// Reads the file into image (pixels in file row order, R,G,B(,A)) and returns
// 1. On failure returns 0 with no pixel buffer left in image and, when
// failure is not null, *failure set to the message the caller reports with
// the file name ("File not found", ...). image must start with pixels empty.
int loadTga(const char* fileName, TgaImage* image, int32_t options, const char** failure);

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

// Clears compressionAvailable unless the current context offers the ARB
// texture compression extension and both of its entry points.
void probeCompression();
bool readCompressionAvailable();
void clearCompressionAvailable();

// True when name is one whole blank-separated word of the extension list.
bool extensionListed(const char* extensions, const char* name);
