// msa render: the model read and its textures judged as for the other
// subcommands (msa's own rule, or the viewer's with --as-viewer), then the
// viewer's first frame drawn offscreen (render.h) from the very pixels the
// checks decoded, and written as PNG, never over a file it read.
#include "commands.h"

#include "output_files.h"
#include "png_encoder.h"
#include "render.h"
#include "textures.h"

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
    view.background = {options.background[0], options.background[1], options.background[2], options.transparent};
    return view;
}

// The checks' decoded images, one per material; a texture that is not
// usable by the rule in force is null, drawn as the checkerboard.
bool drawPicture(const Model* model, const std::vector<TextureCheck>& checks, const RenderOptions& options,
                 RenderedPicture* picture, std::string* error)
{
    std::vector<const Image*> textures;
    for (const TextureCheck& check : checks)
        textures.push_back(check.usable && check.image.pixels ? &check.image : nullptr);
    return renderModel(model, textures.data(), viewFor(options), picture, error);
}

// Drawn, encoded in memory and written as convert writes its files.
bool renderToFile(const Model* model, const std::vector<TextureCheck>& checks, const RenderOptions& options,
                  std::string* error)
{
    std::string why;
    RenderedPicture picture = {};
    std::vector<uint8_t> png;
    bool drawn = drawPicture(model, checks, options, &picture, &why) &&
                 encodePng(PngPixels{picture.width, picture.height, picture.channels, picture.pixels, false}, &png, &why);
    freePicture(&picture);
    if (!drawn) {
        *error = options.output + ": " + why;
        return false;
    }
    return writeOutputs({{options.output, {{png.data(), png.size()}}}}, error);
}

} // namespace

Report runRender(const RenderOptions& options)
{
    Report report = {1, {}};
    std::vector<TextureCheck> checks;
    ModelSource source;
    Model* model = readOneModel(options.input, &checks, &report, textureRule(options.asViewer),
                                modelReading(options.asViewer), &source,
                                options.fileNormals ? NORMALS_OF_FILE : NORMALS_GENERATED);
    if (!model)
        return report;
    addTextureLines(&report, STANDARD_ERROR, options.input, model, checks, options.strict);
    // When strict refuses, the texture lines say why.
    if (!options.strict || unusableCount(checks) == 0) {
        std::string error;
        if (outputAllowed(options.output, filesRead(source.files, checks), options.force, &error) &&
            renderToFile(model, checks, options, &error)) {
            say(&report, options.output + ": " + std::to_string(options.width) + " x " + std::to_string(options.height));
            report.status = 0;
        } else {
            warn(&report, error);
        }
    }
    releaseOneModel(model, &checks);
    return report;
}

} // namespace msa
