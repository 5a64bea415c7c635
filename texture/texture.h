// TGA textures: createTexture reads a TGA file into a new OpenGL texture
// object and leaves it bound to GL_TEXTURE_2D; a file that cannot be used is
// reported in one line on standard output and replaced by a checkerboard, so
// the caller always gets a usable texture. Texture objects are never deleted.
// Needs a current OpenGL context. The decoding itself is <msa/tga.h>.
#pragma once

#include <msa/tga.h>

#include <GL/gl.h>
#include <cstdint>

// The viewer's names for the reader's records and greyscale bits.
using msa::TEX_ALPHA;
using msa::TEX_LUMINANCE;
using msa::TgaImage;

// Option bits of the upload, beside the reader's greyscale ones; other bits
// are ignored.
enum : int32_t {
    TEX_NO_MIPMAPS = 0x10000, // level 0 only
    TEX_4BIT = 0x100000,      // 4 bits per channel internally
    TEX_COMPRESS = 0x1000000, // ARB compressed internal format, where offered
};

GLuint createTexture(const char* fileName, int32_t options);
// The texture createTexture makes from the file that image was decoded from
// (with the same options), for a caller that has the pixels already: the
// same upload, or the checkerboard when image is null or holds no pixels.
// Prints nothing; the image stays the caller's.
GLuint createTextureFromImage(const TgaImage* image, int32_t options);
void setTextureParameters(GLint minFilter, GLint magFilter, GLenum envMode);
