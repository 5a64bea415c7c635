// Sets up OpenGL rendering without a window: a surfaceless EGL display, a context made current on
// the calling thread, then a framebuffer with colour and depth storage that stays bound for
// drawing and reading. Each stage needs the one before it, and its handles go into the caller's
// OffscreenContext as they are gained, so that one release function can undo a setup that stopped
// halfway. The macro has to precede the GL headers, which declare the framebuffer functions only
// when it is defined.
#define GL_GLEXT_PROTOTYPES 1
#include "egl_context.h"

#include "gl_support.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// Call this straight after the failing step: eglGetError reports the latest EGL call on this
// thread and resets the code. A check that fails without an EGL error shows 0x3000, which is
// EGL_SUCCESS.
static bool fail(std::string* error, const char* what)
{
    // The longest text is 14 characters, 8 hex digits and a bracket, 24 bytes with the terminator.
    char code[32];
    std::snprintf(code, sizeof code, " (EGL error 0x%04x)", unsigned(eglGetError()));
    if (error)
        *error = std::string(what) + code;
    return false;
}

static EGLDisplay surfacelessDisplay(std::string* error)
{
    // Client extensions are asked for with EGL_NO_DISPLAY, as they must be known before a display
    // exists.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!extensionListed(client, "EGL_MESA_platform_surfaceless")) {
        fail(error, "EGL offers no surfaceless platform (EGL_MESA_platform_surfaceless)");
        return EGL_NO_DISPLAY;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        fail(error, "EGL has no eglGetPlatformDisplayEXT");
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        fail(error, "no surfaceless EGL display");
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        fail(error, "the surfaceless EGL display does not initialise");
        return EGL_NO_DISPLAY;
    }
    // eglTerminate would unload the driver, and a process that renders
    // again would load it anew.
    pinLoadedMesaDriver();
    return display;
}

// A legacy-style context, as GLUT asks GLX for: the compatibility profile,
// no surface at all.
static EGLContext compatibilityContext(EGLDisplay display, std::string* error)
{
    if (!extensionListed(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
        fail(error, "the EGL display cannot make a context current without a surface");
        return EGL_NO_CONTEXT;
    }
    // The bound API is per-thread state and starts as OpenGL ES, so it must be set before
    // eglCreateContext.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        fail(error, "EGL offers no desktop OpenGL");
        return EGL_NO_CONTEXT;
    }
    // EGL_SURFACE_TYPE is given because its default asks for window support, which would rule out
    // configurations that only do pbuffers.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // eglChooseConfig also succeeds when nothing matches, hence the test of the count.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
        fail(error, "EGL has no configuration for desktop OpenGL");
        return EGL_NO_CONTEXT;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        fail(error, "EGL cannot create an OpenGL compatibility context");
        return EGL_NO_CONTEXT;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        fail(error, "the OpenGL context cannot be made current");
        // The caller only gets EGL_NO_CONTEXT back and could not free this context, so it is
        // destroyed here, after fail has read the error code.
        eglDestroyContext(display, context);
        return EGL_NO_CONTEXT;
    }
    return context;
}

// Needs a current context. On failure, names already generated stay in offscreen for the caller to
// release.
static bool makeFramebuffer(int32_t width, int32_t height, OffscreenContext* offscreen, std::string* error)
{
    GLint largest = 0, viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    // The limits are tested before any storage is requested. With limits of 16384 and a viewport
    // of 16384x8192, a height of 9000 is refused and the message names 8192.
    if (width < 1 || height < 1 || width > largest || height > largest || width > viewport[0] ||
        height > viewport[1]) {
        if (error)
            *error = "the picture size " + std::to_string(width) + "x" + std::to_string(height) +
                     " is not between 1x1 and " + std::to_string(std::min(largest, std::min(viewport[0], viewport[1]))) +
                     "x" + std::to_string(std::min(largest, std::min(viewport[0], viewport[1])));
        return false;
    }
    glGenFramebuffers(1, &offscreen->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, offscreen->framebuffer);
    glGenRenderbuffers(1, &offscreen->colourBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, offscreen->colourBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, offscreen->colourBuffer);
    glGenRenderbuffers(1, &offscreen->depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, offscreen->depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, offscreen->depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Completeness alone does not cover a failed allocation, which glRenderbufferStorage reports
    // through glGetError.
    if (status != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR) {
        if (error)
            *error = "the offscreen framebuffer of " + std::to_string(width) + "x" + std::to_string(height) +
                     " cannot be made (out of memory?)";
        return false;
    }
    // A window's buffers are stored top row first, and the rasteriser's
    // rule for pixels on an edge follows that; so stored, the framebuffer
    // gets the very pixels a window gets.
    if (extensionListed(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), "GL_MESA_framebuffer_flip_y"))
        glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    return true;
}

// On success the context is current on the calling thread with the framebuffer bound; on failure
// offscreen holds only empty handles.
bool createOffscreenContext(int32_t width, int32_t height, OffscreenContext* offscreen, std::string* error)
{
    *offscreen = OffscreenContext{EGL_NO_DISPLAY, EGL_NO_CONTEXT, 0, 0, 0};
    EGLDisplay display = surfacelessDisplay(error);
    if (display == EGL_NO_DISPLAY) {
        eglReleaseThread();
        return false;
    }
    // Stored before the next step, so that a failure there still lets the release terminate the
    // display.
    offscreen->display = display;
    EGLContext context = compatibilityContext(display, error);
    if (context == EGL_NO_CONTEXT) {
        releaseOffscreenContext(offscreen);
        return false;
    }
    offscreen->context = context;
    if (!makeFramebuffer(width, height, offscreen, error)) {
        releaseOffscreenContext(offscreen);
        return false;
    }
    return true;
}

// The context must be current on the calling thread, since the GL deletes act on whichever context
// is current. Names still 0 after a partial setup are ignored by them, and the handles are emptied
// at the end, so a second call deletes nothing.
void releaseOffscreenContext(OffscreenContext* offscreen)
{
    if (offscreen->context != EGL_NO_CONTEXT) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(1, &offscreen->depthBuffer);
        glDeleteRenderbuffers(1, &offscreen->colourBuffer);
        glDeleteFramebuffers(1, &offscreen->framebuffer);
        // A context that is still current is only marked for destruction, so it is detached first.
        eglMakeCurrent(offscreen->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(offscreen->display, offscreen->context);
    }
    if (offscreen->display != EGL_NO_DISPLAY)
        eglTerminate(offscreen->display);
    // This also forgets the API chosen with eglBindAPI; compatibilityContext binds it anew for
    // each context.
    eglReleaseThread();
    *offscreen = OffscreenContext{EGL_NO_DISPLAY, EGL_NO_CONTEXT, 0, 0, 0};
}
