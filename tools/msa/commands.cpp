#include "commands.h"

#include "json_text.h"
#include "model_file.h"
#include "model_stats.h"
#include "output_files.h"
#include "output_plan.h"
#include "paths.h"
#include "textures.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace msa {

using json = FloatJson;

namespace {

// A name for people: control bytes, quotes and backslashes escaped, in quotes.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string number(float value)
{
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string triple(const float* values)
{
    return number(values[0]) + " " + number(values[1]) + " " + number(values[2]);
}

json textureWarningsJson(const std::vector<TextureCheck>& checks)
{
    json list = json::array();
    for (size_t m = 0; m < checks.size(); m++)
        if (!checks[m].usable)
            list.push_back({{"material", m},
                            {"texture", checks[m].name},
                            {"message", checks[m].failure},
                            {"line", viewerLine(checks[m])}});
    return list;
}

} // namespace

Model* readOneModel(const std::string& path, std::vector<TextureCheck>* checks)
{
    std::string line;
    Model* model = readModelArgument(path, &line);
    if (!model) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return nullptr;
    }
    *checks = checkTextures(model, folderOf(path));
    return model;
}

int warningCount(const std::vector<TextureCheck>& checks)
{
    return static_cast<int>(std::count_if(checks.begin(), checks.end(), [](const TextureCheck& c) { return !c.usable; }));
}

// The texture lines of one model, on stream.
void printTextureLines(std::FILE* stream, const std::string& file, const std::vector<TextureCheck>& checks,
                       bool strict)
{
    for (const TextureCheck& check : checks)
        if (!check.usable)
            std::fprintf(stream, "%s: %s: %s\n", file.c_str(), strict ? "error" : "warning",
                         viewerLine(check).c_str());
}

// ---- check ----

int runCheck(const CheckOptions& options)
{
    int status = 0;
    json files = json::array();
    for (const std::string& file : options.files) {
        std::string line;
        Model* model = readModelArgument(file, &line);
        if (!model) {
            status = 1;
            if (options.json)
                files.push_back({{"file", file}, {"ok", false}, {"error", line}});
            else
                std::printf("%s\n", line.c_str());
            continue;
        }
        ModelStats stats = modelStats(model);
        std::vector<TextureCheck> checks = checkTextures(model, folderOf(file));
        bool failed = options.strict && warningCount(checks) > 0;
        if (failed)
            status = 1;
        if (options.json) {
            files.push_back({{"file", file},
                             {"ok", !failed},
                             {"meshes", model->meshCount},
                             {"triangles", stats.triangles},
                             {"materials", model->materialCount},
                             {"warnings", textureWarningsJson(checks)}});
        } else {
            std::printf("%s: ok (%u meshes, %llu triangles, %u materials)\n", file.c_str(), model->meshCount,
                        static_cast<unsigned long long>(stats.triangles), model->materialCount);
            printTextureLines(stdout, file, checks, options.strict);
        }
        releaseModel(model);
    }
    if (options.json)
        std::printf("%s\n", dumped(json{{"ok", status == 0}, {"strict", options.strict}, {"files", files}}, JSON_INDENTED).c_str());
    return status;
}

// ---- info ----

namespace {

json infoJson(const std::string& file, const Model* model, const ModelStats& stats,
              const std::vector<TextureCheck>& checks)
{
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
        materials.push_back({{"index", m},
                             {"name", materialName(material)},
                             {"diffuse", floats<json>(material.diffuse, 3)},
                             {"emissive", floats<json>(material.emissive, 3)},
                             {"texture", check.name},
                             {"resolved", check.resolved.empty() ? json(nullptr) : json(check.resolved)},
                             {"usable", check.usable},
                             {"reason", check.usable ? json(nullptr) : json(check.failure)}});
    }
    json bounds = nullptr;
    if (stats.hasBounds)
        bounds = {{"min", floats<json>(stats.minimum, 3)},
                  {"max", floats<json>(stats.maximum, 3)},
                  {"centre", floats<json>(stats.centre, 3)},
                  {"radius", stats.radius}};
    return {{"file", file},
            {"meshes", meshes},
            {"materials", materials},
            {"totals",
             {{"meshes", model->meshCount},
              {"vertices", stats.vertices},
              {"triangles", stats.triangles},
              {"materials", model->materialCount}}},
            {"bounds", bounds}};
}

// Rows of cells printed in columns: the first column to the left, the
// numbers to the right, two blanks between.
void printTable(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& rightAligned)
{
    std::vector<size_t> widths(rightAligned.size(), 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); c++)
            widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        std::string line = " ";
        for (size_t c = 0; c < row.size(); c++) {
            std::string pad(widths[c] - row[c].size(), ' ');
            line += "  ";
            line += rightAligned[c] ? pad + row[c] : row[c] + (c + 1 < row.size() ? pad : "");
        }
        std::printf("%s\n", line.c_str());
    }
}

void printInfo(const std::string& file, const Model* model, const ModelStats& stats,
               const std::vector<TextureCheck>& checks)
{
    std::printf("%s\n\nMeshes: %u\n", file.c_str(), model->meshCount);
    std::vector<std::vector<std::string>> rows = {{"#", "name", "vertices", "triangles", "material"}};
    for (uint32_t m = 0; m < model->meshCount; m++) {
        const Mesh& mesh = model->meshes[m];
        rows.push_back({std::to_string(m), quoted(meshName(mesh)), std::to_string(mesh.vertexCount),
                        std::to_string(mesh.triangleCount), std::to_string(mesh.materialIndex)});
    }
    if (model->meshCount)
        printTable(rows, {true, false, true, true, true});
    std::printf("\nMaterials: %u\n", model->materialCount);
    rows = {{"#", "name", "diffuse", "emissive", "texture"}};
    for (uint32_t m = 0; m < model->materialCount; m++) {
        const Material& material = model->materials[m];
        rows.push_back({std::to_string(m), quoted(materialName(material)), triple(material.diffuse),
                        triple(material.emissive), quoted(checks[m].name)});
    }
    if (model->materialCount)
        printTable(rows, {true, false, false, false, false});
    for (uint32_t m = 0; m < model->materialCount; m++) {
        const TextureCheck& check = checks[m];
        std::string where = check.resolved.empty() ? "resolves to no file" : "resolves to " + quoted(check.resolved);
        std::printf("  texture %u %s, %s\n", m, where.c_str(),
                    check.usable ? "usable" : ("not usable: " + check.failure).c_str());
    }
    std::printf("\nTotals: %u meshes, %llu vertices, %llu triangles, %u materials\n", model->meshCount,
                static_cast<unsigned long long>(stats.vertices), static_cast<unsigned long long>(stats.triangles),
                model->materialCount);
    if (!stats.hasBounds) {
        std::printf("Bounds: none (no vertices)\n");
        return;
    }
    std::printf("Bounds:\n  minimum  %s\n  maximum  %s\n  centre   %s\n  radius   %s\n", triple(stats.minimum).c_str(),
                triple(stats.maximum).c_str(), triple(stats.centre).c_str(), number(stats.radius).c_str());
}

} // namespace

int runInfo(const InfoOptions& options)
{
    std::vector<TextureCheck> checks;
    Model* model = readOneModel(options.file, &checks);
    if (!model)
        return 1;
    ModelStats stats = modelStats(model);
    if (options.json)
        std::printf("%s\n", dumped(infoJson(options.file, model, stats, checks), JSON_INDENTED).c_str());
    else
        printInfo(options.file, model, stats, checks);
    printTextureLines(stderr, options.file, checks, options.strict);
    releaseModel(model);
    return options.strict && warningCount(checks) > 0 ? 1 : 0;
}

// ---- convert ----

int runConvert(const ConvertOptions& options)
{
    std::vector<TextureCheck> checks;
    Model* model = readOneModel(options.input, &checks);
    if (!model)
        return 1;
    std::vector<std::string> warnings;
    ConvertImages images = collectImages(checks, &warnings);
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "%s: %s: %s\n", options.input.c_str(), options.strict ? "error" : "warning",
                     warning.c_str());
    if (options.strict && !warnings.empty()) {
        releaseModel(model);
        return 1;
    }
    ConvertPlan plan;
    std::string error;
    bool ok = planOutputs(model, images, options.output, &plan, &error);
    const std::vector<OutputFile>& files = plan.files;
    std::vector<std::string> inputs = convertInputs(options.input, checks);
    for (const OutputFile& file : files)
        ok = ok && outputAllowed(file.path, inputs, options.force, &error);
    ok = ok && writeOutputs(files, &error);
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        releaseModel(model);
        return 1;
    }
    uint32_t drawn = 0;
    uint64_t triangles = 0;
    for (uint32_t m = 0; m < model->meshCount; m++)
        if (meshIsDrawn(model->meshes[m])) {
            drawn++;
            triangles += model->meshes[m].triangleCount;
        }
    std::printf("%s: %u meshes, %llu triangles, %u materials, %zu images\n", options.output.c_str(), drawn,
                static_cast<unsigned long long>(triangles), model->materialCount, images.images.size());
    for (size_t i = 1; i < files.size(); i++)
        std::printf("%s: written beside it\n", files[i].path.c_str());
    if (drawn < model->meshCount)
        std::printf("%s: %u meshes without triangles left out\n", options.output.c_str(), model->meshCount - drawn);
    releaseModel(model);
    return 0;
}

} // namespace msa
