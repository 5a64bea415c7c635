#include "texture.h"

#include "gl_support.h"
#include "tga_internal.h"

#include <GL/glext.h>
#include <GL/glu.h>
#include <GL/glx.h>

#include <cstdio>
#include <cstring>

static const int32_t CHECKER_SIZE = 128;

// True from start-up until a probe misses the compression entry points.
static bool compressionAvailable = true;

bool readCompressionAvailable()
{
    return compressionAvailable;
}

void clearCompressionAvailable()
{
    compressionAvailable = false;
}

// ---- compression probe ----

// glXGetProcAddressARB answers with an address for any name, offered or not,
// so the extension string decides and the lookups only guard against null.
void probeCompression()
{
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    bool listed = extensionListed(extensions, "GL_ARB_texture_compression");
    bool upload = glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glCompressedTexImage2DARB")) != nullptr;
    bool readBack = glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glGetCompressedTexImageARB")) != nullptr;
    if (!listed || !upload || !readBack)
        compressionAvailable = false;
}

// ---- upload ----

static GLint internalFormatFor(GLenum format, int32_t options)
{
    struct Row {
        GLenum format;
        GLint fourBit;
        GLint compressed;
    };
    static const Row table[] = {
        {GL_ALPHA, GL_ALPHA4, GL_COMPRESSED_ALPHA_ARB},
        {GL_RGB, GL_RGB4, GL_COMPRESSED_RGB_ARB},
        {GL_RGBA, GL_RGBA4, GL_COMPRESSED_RGBA_ARB},
        {GL_LUMINANCE, GL_LUMINANCE4, GL_COMPRESSED_LUMINANCE_ARB},
    };
    GLint internal = static_cast<GLint>(format);
    for (const Row& row : table) {
        if (row.format != format)
            continue;
        if (options & TEX_4BIT)
            internal = row.fourBit;
        if ((options & TEX_COMPRESS) && compressionAvailable)
            internal = row.compressed;
    }
    return internal;
}

// The pixel format of the decoded channels; greyscale is luminance when
// asked for, else alpha (the reader takes greyscale only with one of them).
static GLenum pixelFormatOf(const TgaImage* image, int32_t options)
{
    if (image->channels == 4)
        return GL_RGBA;
    if (image->channels == 3)
        return GL_RGB;
    return (options & TEX_LUMINANCE) ? GL_LUMINANCE : GL_ALPHA;
}

// Rows in the buffer have no padding, so unpacking uses an alignment of 1
// and gives the caller's alignment back afterwards.
static void uploadTexture(const TgaImage* image, int32_t options)
{
    GLenum format = pixelFormatOf(image, options);
    GLint internal = internalFormatFor(format, options);
    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (options & TEX_NO_MIPMAPS)
        glTexImage2D(GL_TEXTURE_2D, 0, internal, image->width, image->height, 0, format,
                     GL_UNSIGNED_BYTE, image->pixels);
    else
        gluBuild2DMipmaps(GL_TEXTURE_2D, internal, image->width, image->height, format,
                          GL_UNSIGNED_BYTE, image->pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
}

static void makeChecker(TgaImage* image)
{
    image->imageType = 3;
    image->width = CHECKER_SIZE;
    image->height = CHECKER_SIZE;
    image->pixelDepth = 8;
    image->bytesPerPixel = 1;
    image->imageSize = CHECKER_SIZE * CHECKER_SIZE;

    uint8_t checker[CHECKER_SIZE * CHECKER_SIZE];
    for (int32_t r = 0; r < CHECKER_SIZE; ++r)
        for (int32_t c = 0; c < CHECKER_SIZE; ++c)
            checker[r * CHECKER_SIZE + c] = ((r ^ c) & 16) ? 0 : 255;

    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE4, CHECKER_SIZE, CHECKER_SIZE, 0, GL_LUMINANCE,
                 GL_UNSIGNED_BYTE, checker);
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
}

// Puts the checkerboard in place of an image that cannot be used.
static void failImage(TgaImage* image)
{
    msa::freePixels(image);
    makeChecker(image);
}

// ---- public operations ----

// A new texture object, bound. The probe comes before the image is read,
// whatever the options, so an upload sees the probe of its own load.
static GLuint newBoundTexture()
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    probeCompression();
    return texture;
}

// *failure gets the reason the checkerboard is in the texture, or null.
static GLuint createTextureWith(int32_t options,
                                bool (*load)(const void* source, size_t size, TgaImage* image,
                                             int32_t options, const char** failure),
                                const void* source, size_t size, const char** failure)
{
    GLuint texture = newBoundTexture();
    TgaImage image = {};
    const char* refusal = "";
    if (load(source, size, &image, options, &refusal)) {
        uploadTexture(&image, options);
        msa::freePixels(&image);
        refusal = nullptr;
    } else {
        failImage(&image);
    }
    if (failure)
        *failure = refusal;
    return texture;
}

static bool loadNamedTga(const void* fileName, size_t, TgaImage* image, int32_t options,
                         const char** failure)
{
    return msa::loadTga(static_cast<const char*>(fileName), image, options, failure);
}

static bool loadTgaBytes(const void* data, size_t size, TgaImage* image, int32_t options,
                         const char** failure)
{
    return msa::loadTgaFromMemory(data, size, image, options, failure);
}

static GLuint reportFailure(GLuint texture, const char* failure, const char* name)
{
    if (failure)
        std::printf("%s - %s\n", failure, name);
    return texture;
}

GLuint createTexture(const char* fileName, int32_t options)
{
    const char* failure = nullptr;
    GLuint texture = createTextureWith(options, loadNamedTga, fileName, 0, &failure);
    return reportFailure(texture, failure, fileName);
}

GLuint createTextureFromImage(const TgaImage* image, int32_t options)
{
    GLuint texture = newBoundTexture();
    if (image && image->pixels) {
        uploadTexture(image, options);
    } else {
        TgaImage checker = {};
        makeChecker(&checker);
    }
    return texture;
}

GLuint createTextureFromMemory(const void* data, size_t size, const char* name, int32_t options)
{
    const char* failure = nullptr;
    GLuint texture = createTextureWith(options, loadTgaBytes, data, size, &failure);
    return reportFailure(texture, failure, name);
}

void setTextureParameters(GLint minFilter, GLint magFilter, GLenum envMode)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(envMode));
}
