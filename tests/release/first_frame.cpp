// Preloaded into the viewer that a launcher test starts: the viewer is left
// as it is, but its idle callback is never registered, so the model does
// not spin, and the first frame it draws is read back before the swap and
// written to $FIRST_FRAME as a binary PPM, top row first. That frame is at
// the start view, the one msa render draws.
#include <GL/gl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {

__attribute__((visibility("default"))) void glutIdleFunc(void (*)(void)) {}

__attribute__((visibility("default"))) void glutSwapBuffers(void)
{
    static bool written = false;
    const char* path = std::getenv("FIRST_FRAME");
    if (!written && path && *path) {
        written = true;
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        int width = viewport[2], height = viewport[3];
        std::vector<unsigned char> rows(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
        // Written whole under another name, then renamed: a reader never
        // sees half a picture.
        std::vector<char> partial(path, path + std::char_traits<char>::length(path));
        const char suffix[] = ".part";
        partial.insert(partial.end(), suffix, suffix + sizeof suffix);
        if (std::FILE* out = std::fopen(partial.data(), "wb")) {
            std::fprintf(out, "P6\n%d %d\n255\n", width, height);
            for (int y = height - 1; y >= 0; y--)
                std::fwrite(rows.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3, 1,
                            static_cast<size_t>(width) * 3, out);
            if (std::fclose(out) == 0)
                std::rename(partial.data(), path);
        }
    }
    auto swap = reinterpret_cast<void (*)(void)>(dlsym(RTLD_NEXT, "glutSwapBuffers"));
    if (swap)
        swap();
}

} // extern "C"
