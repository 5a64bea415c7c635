// Watches the draw calls a test program makes: glDrawElements is defined in
// the test program itself, so the model library's calls land here; each call
// is recorded with the OpenGL state it draws with, then passed on to the real
// glDrawElements of the OpenGL library.
#pragma once

#include <GL/gl.h>
#include <vector>

struct DrawCall {
    GLenum mode;
    GLsizei count;
    GLenum type;
    const void* indices;
    GLint texture;            // bound to GL_TEXTURE_2D
    GLfloat colour[4];        // current colour
    GLfloat emission[4];      // front material emission
    const void* vertexPointer;
    const void* normalPointer;
    const void* texCoordPointer;
    GLint attribStackDepth;
};

std::vector<DrawCall>& drawCalls();

// glDrawArrays and glBegin calls seen: other ways to draw.
int otherDrawCalls();

void clearDrawCalls();
