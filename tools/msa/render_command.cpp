// msa render: the model read and its textures judged as for the other
// subcommands, then the viewer's first frame drawn offscreen (render.h).
#include "commands.h"
#include "output_files.h"
#include "render.h"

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

// Drawn under a temporary name beside OUT, then renamed: a failed render
// leaves no picture.
bool renderInPlace(const Model* model, const std::vector<TextureCheck>& checks, const RenderOptions& options,
                   std::string* error)
{
    std::vector<const char*> paths;
    for (const TextureCheck& check : checks)
        paths.push_back(check.resolved.empty() ? nullptr : check.resolved.c_str());
    std::string temporary;
    if (!makeTemporaryBeside(options.output, &temporary, error))
        return false;
    std::string why;
    if (!renderModelPng(model, paths.data(), viewFor(options), temporary.c_str(), &why)) {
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
    releaseModel(model);
    return status;
}

} // namespace msa
