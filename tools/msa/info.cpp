// msa info: one model described, meshes, materials and their textures (how
// each was found, what it holds, an animated texture's frames), totals and
// bounds, as aligned text or as JSON.
#include "commands.h"

#include "json_text.h"
#include "model_file.h"
#include "model_stats.h"
#include "textures.h"

#include <algorithm>
#include <charconv>

namespace msa {

using json = FloatJson;

namespace {

// -0 is 0 to anyone reading a box or a colour; the sign only startles.
float withoutNegativeZero(float value)
{
    // -0 compares equal to 0, so both come back as the plain literal; a NaN equals nothing and
    // passes through as it is.
    return value == 0.0f ? 0.0f : value;
}

std::string number(float value)
{
    // to_chars gives the shortest text that reads back as the same float, 0.1 rather than
    // 0.100000001. The longest, such as -1.1754944e-38, has 14 or 15 characters, so 32 always hold
    // it. It writes no closing zero, which is why the string is cut at result.ptr.
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, withoutNegativeZero(value));
    return std::string(text, result.ptr);
}

std::string triple(const float* values)
{
    return number(values[0]) + " " + number(values[1]) + " " + number(values[2]);
}

json tripleJson(const float* values)
{
    return json::array(
        {withoutNegativeZero(values[0]), withoutNegativeZero(values[1]), withoutNegativeZero(values[2])});
}

// Null keeps a value the file does not give apart from one it gives as 0.
json optionalNumber(bool present, float value)
{
    return present ? json(withoutNegativeZero(value)) : json(nullptr);
}

// An animated texture's frames as written, with their delays, and its
// velocity and offset (null when the file does not give them); null for a
// plain image.
json animationJson(const TextureCheck& check)
{
    const AnimatedTexture& animation = check.animation;
    if (animation.frameCount == 0)
        return nullptr;
    json frames = json::array();
    for (uint32_t f = 0; f < animation.frameCount; f++)
        frames.push_back({{"file", animation.frames[f].file}, {"delay", animation.frames[f].delay}});
    // The format is asked for only when there are pixels. A frame file may have been found and
    // still not decoded: then frame_resolved names it while frame_format is null.
    bool decoded = check.image.pixels != nullptr;
    return {{"frames", frames},
            {"frame_resolved", check.frameFile.empty() ? json(nullptr) : json(check.frameFile)},
            {"frame_format", decoded ? json(imageFormatName(check.image.format)) : json(nullptr)},
            {"velocity_x", optionalNumber(animation.hasVelocityX, animation.velocityX)},
            {"velocity_y", optionalNumber(animation.hasVelocityY, animation.velocityY)},
            {"offset_x", optionalNumber(animation.hasOffsetX, animation.offsetX)}};
}

// A .model's parts and the files they came from; null for any other model.
json partsJson(const ModelSource& source)
{
    if (!source.assembled)
        return nullptr;
    // A part without a file becomes null, so a reader of the JSON need not treat an empty string
    // as a special path.
    auto path = [](const std::string& file) { return file.empty() ? json(nullptr) : json(file); };
    return {{"meshes", path(source.meshesFile)},
            {"materials", path(source.materialsFile)},
            {"bones", path(source.bonesFile)}};
}

// Builds the whole document as one value. checks must hold one entry per material, in the model's
// order, since it is read by material index.
json infoJson(const std::string& file, const ModelSource& source, const Model* model, const ModelStats& stats,
              const std::vector<TextureCheck>& checks, bool asViewer)
{
    // Starting from an empty array rather than a bare value makes a model without meshes give []
    // and not null; materials below does the same.
    json meshes = json::array();
    for (uint32_t m = 0; m < model->meshCount; m++) {
        const Mesh& mesh = model->meshes[m];
        meshes.push_back({{"index", m},
                          {"name", meshName(mesh)},
                          {"vertices", mesh.vertexCount},
                          {"triangles", mesh.triangleCount},
                          {"material", mesh.materialIndex}});
    }
    json materials = json::array();
    for (uint32_t m = 0; m < model->materialCount; m++) {
        const Material& material = model->materials[m];
        const TextureCheck& check = checks[m];
        // Name, resolved file and verdict come from the check, not from the material. resolved and
        // reason are independent: a file that was found but cannot be used has both, a usable one
        // has a null reason.
        json entry = {{"index", m},
                      {"name", materialName(material)},
                      {"diffuse", tripleJson(material.diffuse)},
                      {"emissive", tripleJson(material.emissive)},
                      {"texture", check.name},
                      {"resolved", check.resolved.empty() ? json(nullptr) : json(check.resolved)},
                      {"usable", check.usable},
                      {"reason", check.usable ? json(nullptr) : json(check.failure)}};
        addTextureFacts(&entry, check);
        entry["animation"] = animationJson(check);
        materials.push_back(entry);
    }
    // Stays null when the model has no vertices, so that no box or radius is shown that nothing
    // was measured for.
    json bounds = nullptr;
    if (stats.hasBounds)
        bounds = {{"min", tripleJson(stats.minimum)},
                  {"max", tripleJson(stats.maximum)},
                  {"centre", tripleJson(stats.centre)},
                  {"radius", stats.radius}};
    return {{"file", file},
            {"as_viewer", asViewer},
            {"parts", partsJson(source)},
            {"meshes", meshes},
            {"materials", materials},
            {"totals",
             {{"meshes", model->meshCount},
              {"vertices", stats.vertices},
              {"triangles", stats.triangles},
              {"materials", model->materialCount}}},
            {"bounds", bounds}};
}

// Rows of cells in columns, indent blanks before the first: the first
// column to the left, the numbers to the right, two blanks between.
void addTable(Report* report, const std::vector<std::vector<std::string>>& rows,
              const std::vector<bool>& rightAligned, size_t indent = 3)
{
    // Two passes: the widest cell of each column first, then the lines. There is one width per
    // entry of rightAligned, so no row may have more cells than that; a shorter row is fine.
    std::vector<size_t> widths(rightAligned.size(), 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); c++)
            widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        std::string line(indent, ' ');
        for (size_t c = 0; c < row.size(); c++) {
            // Cannot wrap below zero: the first pass saw this same cell, so the width is at least
            // its size.
            std::string pad(widths[c] - row[c].size(), ' ');
            if (c > 0)
                line += "  ";
            // A left-aligned last cell gets no padding, so lines do not end in blanks. In the
            // parts table the first column is 9 wide (materials): meshes gets 3 blanks, then the 2
            // between columns, and its path starts after 3 + 9 + 2 = 14 characters.
            line += rightAligned[c] ? pad + row[c] : row[c] + (c + 1 < row.size() ? pad : "");
        }
        say(report, line);
    }
}

// Where a .model's meshes, materials and bones came from.
void addParts(Report* report, const ModelSource& source)
{
    // The word none is not passed through quoted, which tells a missing part from a file of that
    // name.
    auto file = [](const std::string& path) { return path.empty() ? std::string("none") : quoted(path); };
    say(report, "Parts:");
    addTable(report,
             {{"meshes", file(source.meshesFile)},
              {"materials", file(source.materialsFile)},
              {"bones", file(source.bonesFile)}},
             {false, false});
    // The blank line belongs to this section and not to addText, so a model that was not assembled
    // shows no gap.
    say(report, "");
}

void addMeshes(Report* report, const Model* model)
{
    say(report, "Meshes: " + std::to_string(model->meshCount));
    // The headings are an ordinary row, so they count towards the column widths; with no meshes
    // the table is skipped rather than printed as headings alone.
    std::vector<std::vector<std::string>> rows = {{"#", "name", "vertices", "triangles", "material"}};
    for (uint32_t m = 0; m < model->meshCount; m++) {
        const Mesh& mesh = model->meshes[m];
        rows.push_back({std::to_string(m), quoted(meshName(mesh)), std::to_string(mesh.vertexCount),
                        std::to_string(mesh.triangleCount), std::to_string(mesh.materialIndex)});
    }
    if (model->meshCount)
        addTable(report, rows, {true, false, true, true, true});
}

// The viewer's verdict, nothing more: where the name led and whether the
// viewer draws it.
void addViewerTexture(Report* report, uint32_t material, const TextureCheck& check)
{
    // Finding and using are told apart: material 2 with no file reads "texture 2 resolves to no
    // file, not usable: " and the failure, while a file that was found is named even when the
    // viewer cannot draw it.
    std::string where = check.resolved.empty() ? "resolves to no file" : "resolves to " + quoted(check.resolved);
    say(report, "  texture " + std::to_string(material) + " " + where + ", " +
                    (check.usable ? "usable" : "not usable: " + check.failure));
}

// "PNG 64 x 32", or "animated texture of 3 frames, frame 0 PNG 64 x 32".
std::string pictureOf(const TextureCheck& check)
{
    // Called only for a usable check, as it describes the decoded image without asking whether
    // there is one.
    std::string size = std::string(imageFormatName(check.image.format)) + " " + std::to_string(check.image.width) +
                       " x " + std::to_string(check.image.height);
    if (check.animation.frameCount == 0)
        return size;
    return "animated texture of " + counted(check.animation.frameCount, "frame", "frames") + ", frame 0 " + size;
}

// The frames as the .ini names them, with their delays in seconds, then the
// scrolling it asks for, if any.
void addAnimation(Report* report, const AnimatedTexture& animation)
{
    std::vector<std::vector<std::string>> rows = {{"frame", "file", "delay"}};
    for (uint32_t f = 0; f < animation.frameCount; f++)
        rows.push_back({std::to_string(f), quoted(animation.frames[f].file), number(animation.frames[f].delay)});
    // Indented by 4 instead of the usual 3, to sit under the texture line, which itself starts
    // after 2 blanks.
    addTable(report, rows, {true, false, true}, 4);
    std::string motion;
    // Adds one setting, with a comma only when another stands before it: with the y velocity not
    // given, the line reads "TexVelocityX 0.5, TexOffsetX 1". A setting given as 0 is still shown,
    // since presence decides and not the value.
    auto add = [&motion](bool present, const char* key, float value) {
        if (present)
            motion += (motion.empty() ? "" : ", ") + std::string(key) + " " + number(value);
    };
    add(animation.hasVelocityX, "TexVelocityX", animation.velocityX);
    add(animation.hasVelocityY, "TexVelocityY", animation.velocityY);
    add(animation.hasOffsetX, "TexOffsetX", animation.offsetX);
    if (!motion.empty())
        say(report, "    " + motion);
}

// Where the name led and how, when not as written; what the picture is when
// it is usable, the reason when not; an animated texture's frames.
void addTexture(Report* report, uint32_t material, const TextureCheck& check)
{
    std::string found = foundPhrase(check);
    // Three cases, tested in this order: no file at all; an empty phrase, meaning the name led
    // there as written; otherwise the phrase says how the file was found, followed by its path.
    std::string where = check.resolved.empty() ? "resolves to no file"
                        : found.empty()        ? "resolves to " + quoted(check.resolved)
                                               : found + ": " + quoted(check.resolved);
    std::string verdict = check.usable ? pictureOf(check) + ", usable" : "not usable: " + check.failure;
    say(report, "  texture " + std::to_string(material) + " " + where + ", " + verdict);
    // Does not depend on the verdict: an animated texture that is not usable still lists its
    // frames, which helps to see which file is at fault.
    if (check.animation.frameCount > 0)
        addAnimation(report, check.animation);
}

// Two rounds over the materials: first the table, whose widths need every row, then a line or more
// per texture. checks is read by material index in both, so it needs an entry for each material.
void addMaterials(Report* report, const Model* model, const std::vector<TextureCheck>& checks, TextureRule rule)
{
    say(report, "Materials: " + std::to_string(model->materialCount));
    std::vector<std::vector<std::string>> rows = {{"#", "name", "diffuse", "emissive", "texture"}};
    for (uint32_t m = 0; m < model->materialCount; m++) {
        const Material& material = model->materials[m];
        rows.push_back({std::to_string(m), quoted(materialName(material)), triple(material.diffuse),
                        triple(material.emissive), quoted(checks[m].name)});
    }
    if (model->materialCount)
        addTable(report, rows, {true, false, false, false, false});
    for (uint32_t m = 0; m < model->materialCount; m++) {
        // The viewer's rule gets the short line, without the picture's format and size or an
        // animation's frames.
        if (rule == TEXTURES_AS_VIEWER)
            addViewerTexture(report, m, checks[m]);
        else
            addTexture(report, m, checks[m]);
    }
}

void addTotalsAndBounds(Report* report, const Model* model, const ModelStats& stats)
{
    say(report, "Totals: " + counted(model->meshCount, "mesh", "meshes") + ", " +
                    counted(stats.vertices, "vertex", "vertices") + ", " +
                    counted(stats.triangles, "triangle", "triangles") + ", " +
                    counted(model->materialCount, "material", "materials"));
    // Without vertices the box, centre and radius mean nothing, so the section ends here.
    if (!stats.hasBounds) {
        say(report, "Bounds: none (no vertices)");
        return;
    }
    say(report, "Bounds:");
    // The labels are padded by hand to 9 characters so that the numbers line up; a new label needs
    // the same width.
    say(report, "  minimum  " + triple(stats.minimum));
    say(report, "  maximum  " + triple(stats.maximum));
    say(report, "  centre   " + triple(stats.centre));
    say(report, "  radius   " + number(stats.radius));
}

// Sets the order of the sections and the blank lines between them; each section writes straight
// into the report, so the order of calls is the order of the output.
void addText(Report* report, const std::string& file, const ModelSource& source, const Model* model,
             const ModelStats& stats, const std::vector<TextureCheck>& checks, TextureRule rule)
{
    say(report, file);
    say(report, "");
    if (source.assembled)
        addParts(report, source);
    addMeshes(report, model);
    say(report, "");
    addMaterials(report, model, checks, rule);
    say(report, "");
    addTotalsAndBounds(report, model, stats);
}

} // namespace

Report runInfo(const InfoOptions& options)
{
    // Starts as a failure, which is what the early return below hands back when no model could be
    // read; the report is passed to readOneModel for that reason.
    Report report = {1, {}};
    // The one asViewer flag decides both the texture rule and the way the model is read, so the
    // two cannot disagree.
    TextureRule rule = textureRule(options.asViewer);
    std::vector<TextureCheck> checks;
    ModelSource source;
    Model* model = readOneModel(options.file, &checks, &report, rule, modelReading(options.asViewer), &source);
    if (!model)
        return report;
    ModelStats stats = modelStats(model);
    // The JSON goes in as a single report entry, line breaks included.
    if (options.json)
        say(&report, dumped(infoJson(options.file, source, model, stats, checks, options.asViewer), JSON_INDENTED));
    else
        addText(&report, options.file, source, model, stats, checks, rule);
    // Sent to standard error in both forms, so that standard output with --json holds only the
    // document and can be piped to a parser.
    addTextureLines(&report, STANDARD_ERROR, options.file, model, checks, options.strict);
    // Unusable textures alone do not fail the command: with two of them the status is 1 under
    // --strict and 0 without it.
    report.status = options.strict && unusableCount(checks) > 0 ? 1 : 0;
    // Comes last because the description, the texture lines and the strict count all still read
    // the model or its checks.
    releaseOneModel(model, &checks);
    return report;
}

} // namespace msa
