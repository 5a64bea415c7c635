// The TGA reader as the program meets it: the input's first 4 bytes are the
// options word (little-endian), the rest is the file's bytes, handed to the
// texture creation in memory (nothing is written to disk). Whatever the
// bytes, a new texture name must come back, still bound, and the reader must
// stay inside its own memory.
#include "fuzz_support.h"
#include "gl_context.h"
#include "texture.h"
#include "tga_internal.h"

#include <GL/gl.h>

#include <cstdint>
#include <cstring>

// An image that claims more pixel bytes than this is skipped. Such a claim
// costs time and memory in proportion to the size claimed, not to the bytes
// the file holds (the buffer is filled with zeros where the file ends, and
// GLU scales what OpenGL cannot take whole): 1.6 GB and about a minute under
// the sanitizers for a 22-byte file. Below the cap every path of the reader
// is the same; sizes that do not fit 32 bits are still fuzzed.
static const int64_t MOST_PIXEL_BYTES = 4 << 20;

static bool claimsHugeImage(const uint8_t* file, size_t size)
{
    if (size < 17)
        return false;
    int64_t width = static_cast<int16_t>(file[12] | file[13] << 8);
    int64_t height = static_cast<int16_t>(file[14] | file[15] << 8);
    int64_t bytes = width * height * (file[16] / 8);
    return width > 0 && height > 0 && bytes > MOST_PIXEL_BYTES && bytes <= INT32_MAX;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ensureGlContext();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t word[4] = {0, 0, 0, 0};
    size_t optionBytes = size < 4 ? size : 4;
    std::memcpy(word, data, optionBytes);
    int32_t options = static_cast<int32_t>(uint32_t{word[0]} | uint32_t{word[1]} << 8 |
                                           uint32_t{word[2]} << 16 | uint32_t{word[3]} << 24);
    if (claimsHugeImage(data + optionBytes, size - optionBytes))
        return -1; // not kept in the corpus either
    GLuint name = createTextureFromMemory(data + optionBytes, size - optionBytes, "input.tga", options);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    if (name == 0 || static_cast<GLuint>(bound) != name)
        fuzzFailure("createTexture returned %u with %d bound", name, bound);
    setTextureParameters(GL_LINEAR, GL_LINEAR, GL_MODULATE);
    // The program keeps its textures; a fuzzer making millions must not.
    glDeleteTextures(1, &name);
    while (glGetError() != GL_NO_ERROR) {
    }
    return 0;
}
