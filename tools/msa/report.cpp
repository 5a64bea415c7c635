// What the subcommands share: their report, counts and names as people read
// them, the one model a subcommand reads, how its textures were found, and
// the lines for those it cannot use.
#include "commands.h"

#include "model_file.h"
#include "paths.h"

#include <cstdio>

namespace msa {

void say(Report* report, std::string text)
{
    report->lines.push_back({STANDARD_OUTPUT, std::move(text)});
}

void warn(Report* report, std::string text)
{
    report->lines.push_back({STANDARD_ERROR, std::move(text)});
}

// Only exactly 1 takes the singular, so a count of 0 with "mesh" and "meshes" gives "0 meshes".
std::string counted(uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Keeps a name on one line and its end unmistakable: a quote or backslash gets a backslash before
// it, and a control byte becomes \x with two hex digits, so a newline comes out as \x0a.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    // Unsigned, because bytes from 0x80 up would be negative in a signed char, pass the test below
    // 0x20 and be escaped; this way UTF-8 names come through unchanged.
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

// The index must be below the model's material count, as it is not checked here. A material
// without a name gives just "material 3".
std::string materialLabel(const Model* model, uint32_t material)
{
    std::string label = "material " + std::to_string(material);
    const char* name = materialName(model->materials[material]);
    return *name ? label + " " + quoted(name) : label;
}

TextureRule textureRule(bool asViewer)
{
    return asViewer ? TEXTURES_AS_VIEWER : TEXTURES_AS_GAMES;
}

ModelReading modelReading(bool asViewer)
{
    return asViewer ? READ_AS_VIEWER : READ_AS_GAMES;
}

// The reader's warnings enter the report before any failure message, whether or not a model comes
// back. On null, *checks is not touched and there is nothing to release; otherwise the caller ends
// with releaseOneModel. The source must not be null, since its texture folder is where the checks
// look.
Model* readOneModel(const std::string& path, std::vector<TextureCheck>* checks, Report* report, TextureRule rule,
                    ModelReading reading, ModelSource* source, ModelNormals normals)
{
    std::string message;
    std::vector<std::string> warnings;
    Model* model = readModelArgument(path, reading, &message, &warnings, source, normals);
    for (const std::string& warning : warnings)
        warn(report, warning);
    if (!model) {
        warn(report, message);
        return nullptr;
    }
    *checks = checkTextures(model, source->textureFolder, rule);
    return model;
}

void releaseOneModel(Model* model, std::vector<TextureCheck>* checks)
{
    releaseTextures(checks);
    releaseModel(model);
}

// The strict flag changes only the word, "error" or "warning"; refusing the model is left to the
// caller.
std::string textureLine(const std::string& file, const Model* model, uint32_t material, const std::string& line,
                        bool strict)
{
    return file + (strict ? ": error: " : ": warning: ") + materialLabel(model, material) + ": " + line;
}

// Empty also when the name worked as written, so the phrase appears only when the file was found
// some other way.
std::string foundPhrase(const TextureCheck& check)
{
    if (check.foundBy == FOUND_NONE || check.foundBy == FOUND_AS_WRITTEN)
        return "";
    return std::string("found ") + foundByName(check.foundBy);
}

// Unknown facts are written as null, so the same five keys are set for every texture.
void addTextureFacts(FloatJson* entry, const TextureCheck& check)
{
    using json = FloatJson;
    bool decoded = check.image.pixels != nullptr;
    (*entry)["format"] = check.format == IMAGE_UNKNOWN ? json(nullptr) : json(imageFormatName(check.format));
    (*entry)["width"] = decoded ? json(check.image.width) : json(nullptr);
    (*entry)["height"] = decoded ? json(check.image.height) : json(nullptr);
    (*entry)["found_by"] = check.foundBy == FOUND_NONE ? json(nullptr) : json(foundByName(check.foundBy));
    (*entry)["viewer_usable"] = check.viewerUsable;
}

void addTextureLines(Report* report, Stream stream, const std::string& file, const Model* model,
                     const std::vector<TextureCheck>& checks, bool strict)
{
    // The index into checks doubles as the material number, so checks must hold one entry per
    // material, in the model's order.
    for (uint32_t m = 0; m < checks.size(); m++)
        if (!checks[m].usable)
            report->lines.push_back({stream, textureLine(file, model, m, viewerLine(checks[m]), strict)});
}

} // namespace msa
