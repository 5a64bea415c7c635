/*
 * Opens one GLUT window whose context the GL tests share; later calls return at once, and without
 * DISPLAY the process exits with status 2.
 */
#include "gl_context.h"

#include <GL/freeglut.h>
#include <cstdio>
#include <cstdlib>

void ensureGlContext()
{
    static bool ready = false;
    if (ready)
        return;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "OpenGL tests need an X server: run them through "
                             "tests/support/with-xvfb (ctest does)\n");
        std::exit(2);
    }
    int argc = 1;
    char name[] = "gl-tests";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutInitWindowSize(250, 250);
    glutCreateWindow("gl-tests");
    ready = true;
}

unsigned takeGlError()
{
    // GL can hold several error flags, so the rest are drained to keep them out of the next check.
    GLenum first = glGetError();
    for (GLenum e = first; e != GL_NO_ERROR;)
        e = glGetError();
    return first;
}
