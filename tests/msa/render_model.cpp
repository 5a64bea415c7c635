// Drives renderModel the way `msa render` does, for the render tests and
// valgrind: reads MODEL, judges and decodes each material's texture found
// beside it by msa's own rule (the viewer's with --as-viewer), draws and
// writes OUT.png.
//
//   render_model [--size W[xH]] [--yaw D] [--pitch D] [--zoom Z]
//                [--no-textures] [--fit] [--as-viewer]
//                [--background RRGGBB|transparent] [--repeat N] MODEL OUT.png
//
// --repeat reads, renders and releases the model N times in this process.
// Prints nothing on standard output; status 1 when the model is refused or
// the picture fails, 2 on misuse.
#include "output_files.h"
#include "paths.h"
#include "png_encoder.h"
#include "render.h"
#include "textures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace msa;

static int usage()
{
    std::fputs("usage: render_model [--size W[xH]] [--yaw D] [--pitch D] [--zoom Z] [--no-textures] [--fit]"
               " [--as-viewer] [--background RRGGBB|transparent] [--repeat N] MODEL OUT.png\n",
               stderr);
    return 2;
}

static bool parseSize(const char* text, RenderView* view)
{
    char* end = nullptr;
    long width = std::strtol(text, &end, 10);
    long height = width;
    if (*end == 'x')
        height = std::strtol(end + 1, &end, 10);
    if (*end || width < 1 || height < 1 || width > 1 << 16 || height > 1 << 16)
        return false;
    view->width = int32_t(width);
    view->height = int32_t(height);
    return true;
}

static bool parseFloat(const char* text, float* value)
{
    char* end = nullptr;
    *value = std::strtof(text, &end);
    return end != text && !*end;
}

// Six hex digits (msa takes more forms), or "transparent".
static bool parseBackground(const char* text, RenderBackground* background)
{
    *background = RenderBackground{0, 0, 0, std::strcmp(text, "transparent") == 0};
    if (background->transparent)
        return true;
    char* end = nullptr;
    unsigned long rgb = std::strtoul(text, &end, 16);
    if (std::strlen(text) != 6 || *end)
        return false;
    *background = RenderBackground{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), false};
    return true;
}

static int renderOnce(const char* modelPath, const RenderView& view, TextureRule rule, const char* pngPath)
{
    char message[1024] = "";
    Model* model = readModel(modelPath, message, sizeof message);
    if (!model) {
        std::fprintf(stderr, "%s\n", message);
        return 1;
    }
    std::vector<TextureCheck> checks = checkTextures(model, folderOf(modelPath), rule);
    std::vector<const Image*> textures;
    for (const TextureCheck& check : checks)
        textures.push_back(check.usable ? &check.image : nullptr);
    std::string error;
    RenderedPicture picture = {};
    std::vector<uint8_t> png;
    bool rendered =
        renderModel(model, textures.data(), view, &picture, &error) &&
        encodePng(PngPixels{picture.width, picture.height, picture.channels, picture.pixels, false}, &png, &error) &&
        writeOutputs({{pngPath, {{png.data(), png.size()}}}}, &error);
    freePicture(&picture);
    releaseTextures(&checks);
    releaseModel(model);
    if (!rendered) {
        std::fprintf(stderr, "%s: %s\n", pngPath, error.c_str());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    RenderView view = defaultRenderView();
    TextureRule rule = TEXTURES_AS_GAMES;
    long repeat = 1;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        bool hasValue = i + 1 < argc;
        if (option == "--no-textures")
            view.texturing = false;
        else if (option == "--fit")
            view.fit = true;
        else if (option == "--as-viewer")
            rule = TEXTURES_AS_VIEWER;
        else if (option == "--background" && hasValue) {
            if (!parseBackground(argv[++i], &view.background))
                return usage();
        } else if (option == "--size" && hasValue) {
            if (!parseSize(argv[++i], &view))
                return usage();
        } else if ((option == "--yaw" || option == "--pitch" || option == "--zoom") && hasValue) {
            float* value = option == "--yaw" ? &view.yaw : option == "--pitch" ? &view.pitch : &view.zoom;
            if (!parseFloat(argv[++i], value))
                return usage();
        } else if (option == "--repeat" && hasValue) {
            repeat = std::strtol(argv[++i], nullptr, 10);
            if (repeat < 1)
                return usage();
        } else if (option.size() > 1 && option[0] == '-')
            return usage();
        else
            files.push_back(argv[i]);
    }
    if (files.size() != 2)
        return usage();
    for (long r = 0; r < repeat; ++r)
        if (int status = renderOnce(files[0], view, rule, files[1]))
            return status;
    return 0;
}
