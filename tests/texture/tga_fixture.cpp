/*
 * Reads back the texture bound to GL_TEXTURE_2D; a failed query leaves -1, which the other helpers
 * take as no such level.
 */
#include "tga_fixture.h"

GLint levelParameter(GLint level, GLenum pname)
{
    GLint value = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, pname, &value);
    return value;
}

bool levelExists(GLint level)
{
    return levelParameter(level, GL_TEXTURE_WIDTH) > 0;
}

Bytes readLevel(GLint level, GLenum format, int channels)
{
    GLint width = levelParameter(level, GL_TEXTURE_WIDTH);
    GLint height = levelParameter(level, GL_TEXTURE_HEIGHT);
    if (width <= 0 || height <= 0)
        return {};
    Bytes pixels(static_cast<size_t>(width) * height * channels);
    GLint previous = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &previous);
    // With the usual alignment of 4, rows of 3-byte pixels could be padded and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, previous);
    return pixels;
}
