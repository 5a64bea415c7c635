// msa render: the model read and its textures judged as for the other
// subcommands, then the viewer's first frame drawn offscreen (render.h) and
// written as PNG.
#include "commands.h"
#include "output_files.h"
#include "png_writer.h"
#include "readers.h"
#include "render.h"

#include <msa/tga.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

RenderView viewFor(const RenderOptions& options)
{
    RenderView view = defaultRenderView();
    view.width = options.width;
    view.height = options.height;
    if (options.hasZoom)
        view.zoom = options.zoom;
    if (options.hasYaw)
        view.yaw = options.yaw;
    if (options.hasPitch)
        view.pitch = options.pitch;
    view.texturing = !options.noTextures;
    view.fit = options.fit;
    return view;
}

// Each usable texture decoded as the viewer decodes it; the others (and one
// that no longer decodes) are records without pixels, drawn as the
// checkerboard.
std::vector<msa::TgaImage> decodeTextures(const std::vector<TextureCheck>& checks)
{
    std::vector<msa::TgaImage> images(checks.size(), msa::TgaImage{});
    for (size_t m = 0; m < checks.size(); ++m)
        if (checks[m].usable)
            msa::loadTga(checks[m].resolved.c_str(), &images[m], 1, nullptr);
    return images;
}

void freeTextures(std::vector<msa::TgaImage>* images)
{
    for (msa::TgaImage& image : *images)
        msa::freeTga(&image);
}

bool drawPicture(const Model* model, const std::vector<TextureCheck>& checks, const RenderOptions& options,
                 RenderedPicture* picture, std::string* error)
{
    std::vector<msa::TgaImage> images = decodeTextures(checks);
    std::vector<const msa::TgaImage*> textures;
    for (const msa::TgaImage& image : images)
        textures.push_back(image.pixels ? &image : nullptr);
    bool drawn = renderModel(model, textures.data(), viewFor(options), picture, error);
    freeTextures(&images);
    return drawn;
}

// Drawn under a temporary name beside OUT, then renamed: a failed render
// leaves no picture.
bool renderInPlace(const Model* model, const std::vector<TextureCheck>& checks, const RenderOptions& options,
                   std::string* error)
{
    std::string temporary;
    if (!makeTemporaryBeside(options.output, &temporary, error))
        return false;
    std::string why;
    RenderedPicture picture = {};
    bool written = drawPicture(model, checks, options, &picture, &why) &&
                   writePng(temporary.c_str(), PngPixels{picture.width, picture.height, 3, picture.rgb, false}, &why);
    freePicture(&picture);
    if (!written) {
        *error = options.output + ": " + why;
        unlink(temporary.c_str());
        return false;
    }
    return moveIntoPlace(temporary, options.output, error);
}

} // namespace

int runRender(const RenderOptions& options)
{
    std::vector<TextureCheck> checks;
    Model* model = readOneModel(options.input, &checks);
    if (!model)
        return 1;
    printTextureLines(stderr, options.input, checks, options.strict);
    int status = 1;
    std::string error;
    if (options.strict && warningCount(checks) > 0) {
        status = 1;
    } else if (!outputAllowed(options.output, {options.input}, options.force, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
    } else {
        if (renderInPlace(model, checks, options, &error)) {
            std::printf("%s: %d x %d\n", options.output.c_str(), options.width, options.height);
            status = 0;
        } else {
            std::fprintf(stderr, "%s\n", error.c_str());
        }
    }
    releaseModelQuietly(model);
    return status;
}
