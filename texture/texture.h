// TGA textures: createTexture reads a TGA file into a new OpenGL texture
// object and leaves it bound to GL_TEXTURE_2D; a file that cannot be used is
// reported in one line on standard output and replaced by a checkerboard, so
// the caller always gets a usable texture. Texture objects are never deleted.
// Needs a current OpenGL context. The decoding itself is <msa/tga.h>.
#pragma once

#include <msa/tga.h>

#include <GL/gl.h>
#include <cstdint>

GLuint createTexture(const char* fileName, int32_t options);
// createTexture without the line: *failure (when failure is not null) gets
// the reason the checkerboard stands in, or null when the image was used.
// The reason is a literal, never freed.
GLuint createTextureQuietly(const char* path, int32_t options, const char** failure);
void setTextureParameters(GLint minFilter, GLint magFilter, GLenum envMode);
