// msa convert from glTF, GLB, OBJ or .ms3d to MilkShape 3D ASCII: the model
// brought in, its images placed beside OUT, everything checked against the
// files read, then written all or nothing.
#include "commands.h"

#include "import_output.h"
#include "output_plan.h"

namespace msa {

// The sum is 64 bits wide, so that adding up the counts of many meshes does not wrap.
static uint64_t trianglesOf(const MilkshapeFile* file)
{
    uint64_t triangles = 0;
    for (uint32_t m = 0; m < file->meshCount; m++)
        triangles += file->meshes[m].triangleCount;
    return triangles;
}

Report convertImported(const ConvertOptions& options)
{
    // Status 1 stands until the very end: each early return and failed branch leaves it, save the
    // wrong extension, which makes it 2.
    Report report = {1, {}};
    if (formatOf(options.output) != FORMAT_MILKSHAPE) {
        warn(&report, "msa convert: a model of another format becomes a .txt file, not '" + options.output + "'");
        report.status = 2;
        return report;
    }
    ImportedModel model;
    std::string error;
    if (!importModel(options.input, &model, &error)) {
        warn(&report, error);
        return report;
    }
    for (const std::string& warning : model.warnings)
        warn(&report, warning);
    // files[0] is the model's own text, its spans filled once the text is made; the list is handed
    // to placeImages for the images, so the report further down starts at 1.
    std::vector<OutputFile> files = {{options.output, {}}};
    // Zeroed, because the release at the end also runs when placeImages failed and no text was
    // made.
    MilkshapeText text = {};
    char message[8192] = "";
    // The images come first: placeImages is given the model itself, so whatever it changes there
    // is still in time for the text.
    if (!placeImages(&model, options.output, &files, &error)) {
        warn(&report, error);
    } else if (!writeMilkshapeToText(model.file, &text, message, sizeof message)) {
        warn(&report, options.input + ": cannot be written: " + message);
    } else {
        // The span points into text.bytes without copying, so text must live until writeOutputs
        // has returned.
        files[0].spans.push_back({reinterpret_cast<const uint8_t*>(text.bytes), text.size});
        // The order matters: nothing is written unless outputsAllowed has agreed, and whichever of
        // the two refuses leaves its reason in error.
        if (outputsAllowed(files, model.filesRead, options.force, &error) && writeOutputs(files, &error)) {
            say(&report, options.output + ": " + counted(model.file->meshCount, "mesh", "meshes") + ", " +
                             counted(trianglesOf(model.file), "triangle", "triangles") + ", " +
                             counted(model.file->materialCount, "material", "materials") + ", " +
                             counted(model.images.size(), "image", "images"));
            for (size_t i = 1; i < files.size(); i++)
                say(&report, files[i].path + ": written beside it");
            report.status = 0;
        } else {
            warn(&report, error);
        }
    }
    releaseMilkshapeText(&text);
    releaseImported(&model);
    return report;
}

} // namespace msa
