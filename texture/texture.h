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

GLuint createTexture(const char* fileName, int32_t options);
void setTextureParameters(GLint minFilter, GLint magFilter, GLenum envMode);
