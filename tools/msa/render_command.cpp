// msa render: the model read and its textures judged as for the other
// subcommands (msa's own rule, or the viewer's with --as-viewer), then the
// viewer's first frame drawn offscreen (render.h) from the very pixels the
// checks decoded, and written as PNG, never over a file it read.
#include "commands.h"

#include "output_files.h"
#include "png_encoder.h"
#include "render.h"
#include "skin.h"
#include "textures.h"

#include <algorithm>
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

// OUT with the frame in place of its %d.
std::string sequenceName(const std::string& output, int32_t frame)
{
    size_t mark = output.find("%d");
    return output.substr(0, mark) + std::to_string(frame) + output.substr(mark + 2);
}

// The model's positions and normals as read, to pose each frame from.
struct RestPose {
    std::vector<std::vector<float>> positions, normals;
};

RestPose restPoseOf(const Model* model)
{
    RestPose rest;
    for (uint32_t m = 0; m < model->meshCount; m++) {
        const Mesh& mesh = model->meshes[m];
        rest.positions.emplace_back(mesh.positions, mesh.positions + 3 * size_t{mesh.vertexCount});
        rest.normals.emplace_back(mesh.vertexNormals, mesh.vertexNormals + 3 * size_t{mesh.vertexCount});
    }
    return rest;
}

void restore(Model* model, const RestPose& rest)
{
    for (uint32_t m = 0; m < model->meshCount; m++) {
        std::copy(rest.positions[m].begin(), rest.positions[m].end(), model->meshes[m].positions);
        std::copy(rest.normals[m].begin(), rest.normals[m].end(), model->meshes[m].vertexNormals);
    }
}

// Every picture of --frames, each written as a lone picture is; a name that
// may not be written refuses them all, a picture that fails stops the rest.
bool renderSequence(Model* model, const ConvertSkin& skin, const std::vector<TextureCheck>& checks,
                    const RenderOptions& options, const std::vector<std::string>& inputs, Report* report,
                    std::string* error)
{
    // Every name is checked before the first picture is drawn.
    for (int32_t frame = options.framesFrom; frame <= options.framesTo; frame += options.framesStep)
        if (!outputAllowed(sequenceName(options.output, frame), inputs, options.force, error))
            return false;
    RestPose rest = restPoseOf(model);
    for (int32_t frame = options.framesFrom; frame <= options.framesTo; frame += options.framesStep) {
        RenderOptions one = options;
        one.output = sequenceName(options.output, frame);
        restore(model, rest);
        if (hasBones(&skin))
            poseModel(model, skin, float(frame));
        if (!outputAllowed(one.output, inputs, options.force, error) || !renderToFile(model, checks, one, error))
            return false;
        say(report, one.output + ": " + std::to_string(options.width) + " x " + std::to_string(options.height));
    }
    return true;
}

} // namespace

Report runRender(const RenderOptions& options)
{
    Report report = {1, {}};
    std::vector<TextureCheck> checks;
    ModelSource source;
    ConvertSkin skin;
    bool posed = options.hasFrame || options.hasFrames;
    ModelNormals normals = options.fileNormals ? NORMALS_OF_FILE : NORMALS_GENERATED;
    Model* model = posed ? readOneModelWithBones(options.input, &checks, &report, &source, &skin, normals)
                         : readOneModel(options.input, &checks, &report, textureRule(options.asViewer),
                                        modelReading(options.asViewer), &source, normals);
    if (!model)
        return report;
    // A model without bones has one pose.
    if (hasBones(&skin) && options.hasFrame)
        poseModel(model, skin, options.frame);
    addTextureLines(&report, STANDARD_ERROR, options.input, model, checks, options.strict);
    // When strict refuses, the texture lines say why.
    if (!options.strict || unusableCount(checks) == 0) {
        std::string error;
        if (options.hasFrames) {
            if (renderSequence(model, skin, checks, options, filesRead(source.files, checks), &report, &error))
                report.status = 0;
            else
                warn(&report, error);
        } else if (outputAllowed(options.output, filesRead(source.files, checks), options.force, &error) &&
                   renderToFile(model, checks, options, &error)) {
            say(&report, options.output + ": " + std::to_string(options.width) + " x " + std::to_string(options.height));
            report.status = 0;
        } else {
            warn(&report, error);
        }
    }
    releaseOneModel(model, &checks);
    releaseConvertSkin(&skin);
    return report;
}

} // namespace msa
