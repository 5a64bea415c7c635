#include "gl_context.h"

#include <GL/freeglut.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

// Mesa unloads its driver at exit, before LeakSanitizer looks; the driver's
// own allocations then show as "<unknown module>" and no suppression by
// library name can match them. Pinning the loaded driver keeps its name.
static int pinDriver(dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name;
    if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")))
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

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
    dl_iterate_phdr(pinDriver, nullptr);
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
    while (displayCalls == 0 && std::chrono::steady_clock::now() < until) {
        glutMainLoopEvent();
        usleep(2000);
    }
    return displayCalls > 0;
}

unsigned takeGlError()
{
    GLenum first = glGetError();
    for (GLenum e = first; e != GL_NO_ERROR;)
        e = glGetError();
    return first;
}
