// msa convert: the model and its textures read once, the output planned in
// memory, checked against every file read, then written all or nothing.
#include "commands.h"

#include "import_output.h"
#include "model_file.h"
#include "output_files.h"
#include "output_plan.h"
#include "skin.h"
#include "textures.h"
#include "writers.h"

namespace msa {

// Written after the conversion: OUT's line, the files beside it, and the
// meshes left out.
static void addSummary(Report* report, const Model* model, const ConvertImages& images, const ConvertPlan& plan,
                       const std::string& output)
{
    // A mesh failing meshIsDrawn, the test the glTF layout uses too, is in neither total. The
    // triangle sum is 64 bits wide since several 32-bit counts can together pass 32 bits.
    uint32_t drawn = 0;
    uint64_t triangles = 0;
    for (uint32_t m = 0; m < model->meshCount; m++)
        if (meshIsDrawn(model->meshes[m])) {
            drawn++;
            triangles += model->meshes[m].triangleCount;
        }
    say(report, output + ": " + counted(drawn, "mesh", "meshes") + ", " + counted(triangles, "triangle", "triangles") +
                    ", " + counted(model->materialCount, "material", "materials") + ", " +
                    counted(images.images.size(), "image", "images"));
    // Starts at 1 because entry 0 is taken to be OUT, whose line has just been said; planOutputs
    // has to put it first.
    for (size_t i = 1; i < plan.files.size(); i++)
        say(report, plan.files[i].path + ": written beside it");
    if (drawn < model->meshCount)
        say(report,
            output + ": " + counted(model->meshCount - drawn, "mesh", "meshes") + " without triangles left out");
}

// Planned, checked against the inputs and written; false with *error.
static bool writeConversion(const Model* model, const ConvertImages& images, const std::vector<TextureCheck>& checks,
                            const ModelSource& source, const ConvertOptions& options, ConvertPlan* plan,
                            std::string* error, const ConvertSkin* skin)
{
    if (!planOutputs(model, images, options.output, plan, error, skin))
        return false;
    // The && keeps the order: writeOutputs runs only once outputsAllowed has agreed. The outputs
    // are held against the texture files in checks as well as the model's own files.
    return outputsAllowed(plan->files, filesRead(source.files, checks), options.force, error) &&
           writeOutputs(plan->files, error);
}

// Sums over every mesh, unlike addSummary's total, which passes over those that are not drawn.
static uint64_t triangleCount(const MilkshapeFile* file)
{
    uint64_t triangles = 0;
    for (uint32_t m = 0; m < file->meshCount; m++)
        triangles += file->meshes[m].triangleCount;
    return triangles;
}

// IN as the games read it, written back in the canonical layout, its
// texture names as they are: no image is read or copied.
static Report convertToMilkshape(const ConvertOptions& options)
{
    // Status 1 stands until the files are written, so each earlier way out already reports a
    // failure.
    Report report = {1, {}};
    std::string error;
    std::vector<std::string> warnings;
    ModelSource source;
    MilkshapeFile* file = readMilkshapeArgument(options.input, &error, &warnings, &source);
    // Passed on before file is tested, so that the warnings show even when the reading is refused.
    for (const std::string& warning : warnings)
        warn(&report, warning);
    if (!file) {
        warn(&report, error);
        return report;
    }
    // Zeroed so that the release at the end has defined values to work on when the writing back
    // fails.
    MilkshapeText text = {};
    char message[8192] = "";
    if (!writeMilkshapeToText(file, &text, message, sizeof message)) {
        warn(&report, options.input + ": cannot be written back: " + message);
    } else {
        // Only a pointer and a size go in, which is why text is released after writeOutputs and
        // not sooner.
        std::vector<OutputFile> files = {{options.output, {{reinterpret_cast<const uint8_t*>(text.bytes), text.size}}}};
        if (outputsAllowed(files, source.files, options.force, &error) && writeOutputs(files, &error)) {
            say(&report, options.output + ": " + counted(file->meshCount, "mesh", "meshes") + ", " +
                             counted(triangleCount(file), "triangle", "triangles") + ", " +
                             counted(file->materialCount, "material", "materials") + ", " +
                             counted(file->boneCount, "bone", "bones"));
            report.status = 0;
        } else {
            warn(&report, error);
        }
    }
    releaseMilkshapeText(&text);
    releaseMilkshape(file);
    return report;
}

Report runConvert(const ConvertOptions& options)
{
    // The input is tested first: an imported format goes to convertImported whatever OUT is, and
    // only other inputs reach the test on OUT.
    if (isImportedFormat(options.input))
        return convertImported(options);
    if (formatOf(options.output) == FORMAT_MILKSHAPE)
        return convertToMilkshape(options);
    Report report = {1, {}};
    std::vector<TextureCheck> checks;
    ModelSource source;
    ConvertSkin skin;
    Model* model = readOneModelWithBones(options.input, &checks, &report, &source, &skin,
                                         options.fileNormals ? NORMALS_OF_FILE : NORMALS_GENERATED);
    if (!model)
        return report;
    std::vector<ImageWarning> warnings;
    ConvertImages images = collectImages(checks, &warnings);
    for (const ImageWarning& warning : warnings)
        warn(&report, textureLine(options.input, model, warning.material, warning.line, options.strict));
    // With strict, a single image warning stops the work before planning: its line is in the
    // report, the status stays 1 and no file is written.
    if (!options.strict || warnings.empty()) {
        ConvertPlan plan;
        std::string error;
        if (writeConversion(model, images, checks, source, options, &plan, &error, &skin)) {
            addSummary(&report, model, images, plan, options.output);
            report.status = 0;
        } else {
            warn(&report, error);
        }
    }
    // Has to follow the block above, where plan ends: the glTF writer's spans point into the
    // model's arrays rather than copying them.
    releaseOneModel(model, &checks);
    releaseConvertSkin(&skin);
    return report;
}

} // namespace msa
