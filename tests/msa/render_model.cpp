// Drives renderModel the way `msa render` does, for the render tests and
// valgrind: reads MODEL, decodes each material's texture found beside it
// by msa's own lookup, draws and writes OUT.png.
//
//   render_model [--size W[xH]] [--yaw D] [--pitch D] [--zoom Z]
//                [--no-textures] [--fit] [--repeat N] MODEL OUT.png
//
// --repeat reads, renders and releases the model N times in this process.
// Prints nothing on standard output; status 1 when the model is refused or
// the picture fails, 2 on misuse.
#include "output_files.h"
#include "paths.h"
#include "png_encoder.h"
#include "render.h"
#include "textures.h"

#include <msa/tga.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace msa;

static int usage()
{
    std::fputs("usage: render_model [--size W[xH]] [--yaw D] [--pitch D] [--zoom Z] [--no-textures] [--fit]"
               " [--repeat N] MODEL OUT.png\n",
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

static int renderOnce(const char* modelPath, const RenderView& view, const char* pngPath)
{
    char message[1024] = "";
    Model* model = readModel(modelPath, message, sizeof message);
    if (!model) {
        std::fprintf(stderr, "%s\n", message);
        return 1;
    }
    std::string folder = folderOf(modelPath);
    std::vector<TgaImage> images(model->materialCount, TgaImage{});
    std::vector<const TgaImage*> textures;
    for (uint32_t m = 0; m < model->materialCount; ++m) {
        std::string path = resolveTexture(folder, model->materials[m].textureName);
        bool decoded = loadTga(path.c_str(), &images[m], 1, nullptr);
        textures.push_back(decoded ? &images[m] : nullptr);
    }
    std::string error;
    RenderedPicture picture = {};
    std::vector<uint8_t> png;
    bool rendered = renderModel(model, textures.data(), view, &picture, &error) &&
                    encodePng(PngPixels{picture.width, picture.height, 3, picture.rgb, false}, &png, &error) &&
                    writeOutputs({{pngPath, {{png.data(), png.size()}}}}, &error);
    freePicture(&picture);
    for (TgaImage& image : images)
        freeTga(&image);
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
    long repeat = 1;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        bool hasValue = i + 1 < argc;
        if (option == "--no-textures")
            view.texturing = false;
        else if (option == "--fit")
            view.fit = true;
        else if (option == "--size" && hasValue) {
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
        if (int status = renderOnce(files[0], view, files[1]))
            return status;
    return 0;
}
