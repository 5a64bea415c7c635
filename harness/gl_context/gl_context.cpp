/*
 * The first call opens a GLUT window and later calls return at once, since a static flag remembers
 * it. Waiting for the window to be shown builds on that: a display callback counts draws while
 * GLUT's events are pumped in short steps.
 */
#include "gl_context.h"

#include "gl_support.h"

#include <GL/freeglut.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

void ensureGlContext()
{
    static bool ready = false;
    if (ready)
        return;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "OpenGL tests need an X server: run them through "
                             "scripts/with-xvfb (ctest does)\n");
        std::exit(2);
    }
    int argc = 1;
    char name[] = "gl-tests";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutInitWindowSize(250, 250);
    glutCreateWindow("gl-tests");
    // Mesa unloads its driver at exit, before LeakSanitizer looks.
    pinLoadedMesaDriver();
    ready = true;
}

static int displayCalls = 0;

static void countDisplay()
{
    ++displayCalls;
}

bool ensureShownGlWindow()
{
    ensureGlContext();
    glutDisplayFunc(countDisplay);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The count is never reset, so once the window has been drawn later calls skip the wait.
    while (displayCalls == 0 && std::chrono::steady_clock::now() < until) {
        glutMainLoopEvent();
        usleep(2000);
    }
    return displayCalls > 0;
}

unsigned takeGlError()
{
    GLenum first = glGetError();
    // OpenGL can hold several error flags and each glGetError clears one, hence the loop.
    for (GLenum e = first; e != GL_NO_ERROR;)
        e = glGetError();
    return first;
}
