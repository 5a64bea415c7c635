// Internals of the TGA reader and the texture module, for their tests and
// the benchmark. The reader (loadTga and what it calls) makes no OpenGL
// call, prints nothing and keeps no state between calls; the compression
// probe and its flag belong to the upload side and need a current context.
#pragma once

#include <msa/tga.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace msa {

// Where the reader takes its bytes from: an open file, or bytes in memory.
struct TgaSource {
    FILE* file; // null for bytes in memory
    const uint8_t* data;
    size_t size;
    size_t at;
};

TgaSource tgaSourceOfFile(FILE* file);
TgaSource tgaSourceOfBytes(const void* data, size_t size);

// Reads the 18 header bytes and derives bytesPerPixel and imageSize (-1 when
// the product does not fit 32 bits). False when the source ends inside them.
bool readTgaHeader(TgaSource* in, TgaImage* image);

// imageSize zeroed bytes (and a pixel of zeroed slack after them for GLU),
// or null when the heap cannot give them.
uint8_t* allocPixels(TgaImage description);
void freePixels(TgaImage* image);

// Skips the ID field and colour map, then fills a new pixel buffer from raw
// (types 2, 3) or run-length (type 10) data. False only when out of memory.
bool readTgaPixels(TgaImage* image, TgaSource* in);

// Decodes run-length packets from the source into the allocated buffer.
void decodeRle(TgaImage* image, TgaSource* in);

} // namespace msa

// The upload side, outside the installed readers.
// createTexture on bytes in memory, with name standing for the file in the
// failure line; for the fuzzer, which writes nothing to disk.
unsigned int createTextureFromMemory(const void* data, size_t size, const char* name,
                                     int32_t options);

// Clears compressionAvailable unless the current context offers the ARB
// texture compression extension and both of its entry points.
void probeCompression();
bool readCompressionAvailable();
void clearCompressionAvailable();
