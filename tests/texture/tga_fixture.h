// The TGA file helpers, and the few OpenGL queries the texture tests read
// results through.
#pragma once

#include "tga_files.h"

#include <GL/gl.h>

// Queries on the texture bound to GL_TEXTURE_2D.
GLint levelParameter(GLint level, GLenum pname);
bool levelExists(GLint level);
Bytes readLevel(GLint level, GLenum format, int channels);
