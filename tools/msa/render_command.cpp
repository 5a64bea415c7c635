// msa render: the model read and its textures judged as for the other
// subcommands, then the viewer's first frame drawn offscreen (render.h) from
// the very pixels the checks decoded, and written as PNG.
#include "commands.h"

#include "output_files.h"
#include "png_encoder.h"
#include "render.h"
#include "textures.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace msa {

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

// The checks' decoded images, one per material; a texture the viewer cannot
// use is null, drawn as the checkerboard.
bool drawPicture(const Model* model, const std::vector<TextureCheck>& checks, const RenderOptions& options,
                 RenderedPicture* picture, std::string* error)
{
    std::vector<const TgaImage*> textures;
    for (const TextureCheck& check : checks)
        textures.push_back(check.usable && check.image.pixels ? &check.image : nullptr);
    return renderModel(model, textures.data(), viewFor(options), picture, error);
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

Report runRender(const RenderOptions& options)
{
    Report report = {1, {}};
    std::vector<TextureCheck> checks;
    Model* model = readOneModel(options.input, &checks, &report);
    if (!model)
        return report;
    addTextureLines(&report, STANDARD_ERROR, options.input, model, checks, options.strict);
    // When strict refuses, the texture lines say why.
    if (!options.strict || unusableCount(checks) == 0) {
        std::string error;
        if (outputAllowed(options.output, {options.input}, options.force, &error) &&
            renderInPlace(model, checks, options, &error)) {
            say(&report, options.output + ": " + std::to_string(options.width) + " x " + std::to_string(options.height));
            report.status = 0;
        } else {
            warn(&report, error);
        }
    }
    releaseTextures(&checks);
    releaseModel(model);
    return report;
}

} // namespace msa
