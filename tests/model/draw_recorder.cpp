/*
 * Puts its own glDrawElements, glDrawArrays and glBegin in front of the OpenGL library's. An
 * indexed call is stored with the texture, colours, array pointers and stack depth in force at
 * that moment, while the other two only add to a counter; each call is then passed to the real
 * function, looked up on first use. The list and the counter serve the whole program and grow
 * until clearDrawCalls resets both.
 */
#include "draw_recorder.h"

#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>

static int otherCalls = 0;

std::vector<DrawCall>& drawCalls()
{
    static std::vector<DrawCall> calls;
    return calls;
}

int otherDrawCalls()
{
    return otherCalls;
}

void clearDrawCalls()
{
    drawCalls().clear();
    otherCalls = 0;
}

template <typename Function> static Function realEntry(const char* name)
{
    // RTLD_NEXT searches only the objects loaded after this one. An ordinary lookup could find the
    // wrapper itself, which would then call itself without end.
    void* entry = dlsym(RTLD_NEXT, name);
    if (!entry) {
        std::fprintf(stderr, "draw_recorder: no %s after the test program\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(entry);
}

extern "C" void glDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices)
{
    using Real = void (*)(GLenum, GLsizei, GLenum, const GLvoid*);
    static Real real = realEntry<Real>("glDrawElements");
    DrawCall call = {};
    call.mode = mode;
    call.count = count;
    call.type = type;
    call.indices = indices;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &call.texture);
    glGetFloatv(GL_CURRENT_COLOR, call.colour);
    glGetMaterialfv(GL_FRONT, GL_EMISSION, call.emission);
    GLvoid* pointer = nullptr;
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &pointer);
    call.vertexPointer = pointer;
    glGetPointerv(GL_NORMAL_ARRAY_POINTER, &pointer);
    call.normalPointer = pointer;
    glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
    call.texCoordPointer = pointer;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &call.attribStackDepth);
    drawCalls().push_back(call);
    real(mode, count, type, indices);
}

extern "C" void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    using Real = void (*)(GLenum, GLint, GLsizei);
    static Real real = realEntry<Real>("glDrawArrays");
    ++otherCalls;
    real(mode, first, count);
}

extern "C" void glBegin(GLenum mode)
{
    using Real = void (*)(GLenum);
    static Real real = realEntry<Real>("glBegin");
    ++otherCalls;
    real(mode);
}
