// An OpenGL compatibility context with no window and no X server: Mesa's
// surfaceless EGL platform, drawing into a framebuffer object with RGBA8
// colour and a 24-bit depth buffer. One at a time per thread.
#pragma once

#include <cstdint>
#include <string>

struct OffscreenContext {
    void* display; // EGLDisplay
    void* context; // EGLContext
    unsigned int framebuffer;
    unsigned int colourBuffer;
    unsigned int depthBuffer;
};

// Makes the context current with its framebuffer bound for drawing and
// reading. On failure everything made so far is released and *error says
// which step failed.
bool createOffscreenContext(int32_t width, int32_t height, OffscreenContext* offscreen, std::string* error);

// Deletes the framebuffer, destroys the context and ends the display's use,
// leaving no context current.
void releaseOffscreenContext(OffscreenContext* offscreen);
