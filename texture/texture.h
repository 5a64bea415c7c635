// TGA textures: createTexture reads a TGA file into a new OpenGL texture
// object and leaves it bound to GL_TEXTURE_2D; a file that cannot be used is
// reported in one line on standard output and replaced by a checkerboard, so
// the caller always gets a usable texture. Texture objects are never deleted.
// Needs a current OpenGL context.
#pragma once

#include <GL/gl.h>
#include <cstdint>

// Option bits for createTexture; other bits are ignored.
enum : int32_t {
    TEX_ALPHA = 0x100,           // greyscale becomes GL_ALPHA (unless TEX_LUMINANCE)
    TEX_LUMINANCE = 0x1000,      // greyscale becomes GL_LUMINANCE
    TEX_NO_MIPMAPS = 0x10000,    // level 0 only
    TEX_4BIT = 0x100000,         // 4 bits per channel internally
    TEX_COMPRESS = 0x1000000,    // ARB compressed internal format, where offered
};

GLuint createTexture(const char* fileName, int32_t options);
// createTexture without the line: *failure (when failure is not null) gets
// the reason the checkerboard stands in, or null when the image was used.
// The reason is a literal, never freed.
GLuint createTextureQuietly(const char* path, int32_t options, const char** failure);
void setTextureParameters(GLint minFilter, GLint magFilter, GLenum envMode);
