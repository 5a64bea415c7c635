// msa check: each file read, one line for it, a note when the viewer would
// refuse it as it is or it has no meshes, then for each texture a line
// saying how it was found when not as written and one when it is not
// usable; or one JSON document with the same facts. The reading's warnings
// go to standard error.
#include "commands.h"

#include "json_text.h"
#include "model_file.h"
#include "model_stats.h"
#include "paths.h"
#include "textures.h"

namespace msa {

using json = FloatJson;

static json textureWarningsJson(const std::vector<TextureCheck>& checks)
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

static json texturesJson(const std::vector<TextureCheck>& checks)
{
    json list = json::array();
    for (size_t m = 0; m < checks.size(); m++) {
        const TextureCheck& check = checks[m];
        json entry = {{"material", m},
                      {"texture", check.name},
                      {"resolved", check.resolved.empty() ? json(nullptr) : json(check.resolved)},
                      {"usable", check.usable},
                      {"reason", check.usable ? json(nullptr) : json(check.failure)}};
        addTextureFacts(&entry, check);
        list.push_back(entry);
    }
    return list;
}

static std::string okLine(const std::string& file, const Model* model, const ModelStats& stats)
{
    return file + ": ok (" + counted(model->meshCount, "mesh", "meshes") + ", " +
           counted(stats.triangles, "triangle", "triangles") + ", " +
           counted(model->materialCount, "material", "materials") + ")";
}

// Under --strict a model with unusable textures is refused like any other,
// on a line of its own; the lines after it say which.
static std::string strictRefusal(const std::string& file, int unusable, TextureRule rule)
{
    if (rule == TEXTURES_AS_VIEWER)
        return file + ": refused: " + counted(unusable, "texture", "textures") + " the viewer cannot use";
    return file + ": refused: " + counted(unusable, "unusable texture", "unusable textures");
}

// Material by material: how its texture was found, when not as written, and
// why it is not usable. The viewer's rule has nothing to add to its verdict:
// its one retry, with slashes, is how the viewer itself reads a name.
static void addTextureReport(Report* report, const std::string& file, const Model* model,
                             const std::vector<TextureCheck>& checks, TextureRule rule, bool strict)
{
    for (uint32_t m = 0; m < checks.size(); m++) {
        const TextureCheck& check = checks[m];
        std::string found = foundPhrase(check);
        if (rule == TEXTURES_AS_GAMES && !found.empty())
            say(report, file + ": note: " + materialLabel(model, m) + ": " + found + ": " + check.resolved);
        if (!check.usable)
            say(report, textureLine(file, model, m, viewerLine(check), strict));
    }
}

// The viewer's own reading of a file the games' reading read: "" when it
// reads it too, else its refusal.
static std::string viewerRefusal(const std::string& file)
{
    char message[8192] = "";
    Model* model = readModel(file.c_str(), message, sizeof message);
    if (model) {
        releaseModel(model);
        return "";
    }
    return message[0] ? message : file + ": the viewer cannot read it";
}

static void addReadingNotes(Report* report, const std::string& file, const Model* model, const std::string& refusal)
{
    if (!refusal.empty())
        say(report, file + ": note: the viewer refuses it as it is: " + refusal);
    if (model->meshCount == 0)
        say(report, file + ": note: no meshes to draw");
}

static json lines(const std::vector<std::string>& texts)
{
    json list = json::array();
    for (const std::string& text : texts)
        list.push_back(text);
    return list;
}

Report runCheck(const CheckOptions& options)
{
    Report report = {0, {}};
    TextureRule rule = textureRule(options.asViewer);
    json files = json::array();
    for (const std::string& file : options.files) {
        std::string refusal;
        std::vector<std::string> warnings;
        ModelSource source;
        Model* model = readModelArgument(file, modelReading(options.asViewer), &refusal, &warnings, &source);
        for (const std::string& warning : warnings)
            warn(&report, warning);
        if (!model) {
            report.status = 1;
            if (options.json)
                files.push_back({{"file", file}, {"ok", false}, {"error", refusal}, {"reading_warnings", lines(warnings)}});
            else
                say(&report, refusal);
            continue;
        }
        std::string viewerRefused = options.asViewer ? "" : viewerRefusal(file);
        ModelStats stats = modelStats(model);
        std::vector<TextureCheck> checks = checkTextures(model, source.textureFolder, rule);
        int unusable = unusableCount(checks);
        bool failed = options.strict && unusable > 0;
        if (failed)
            report.status = 1;
        std::string line = failed ? strictRefusal(file, unusable, rule) : okLine(file, model, stats);
        if (options.json) {
            json entry = {{"file", file},
                          {"ok", !failed},
                          {"meshes", model->meshCount},
                          {"triangles", stats.triangles},
                          {"materials", model->materialCount},
                          {"viewer_reads", viewerRefused.empty()},
                          {"viewer_refusal", viewerRefused.empty() ? json(nullptr) : json(viewerRefused)},
                          {"reading_warnings", lines(warnings)},
                          {"warnings", textureWarningsJson(checks)},
                          {"textures", texturesJson(checks)}};
            if (failed)
                entry["error"] = line;
            files.push_back(entry);
        } else {
            say(&report, line);
            addReadingNotes(&report, file, model, viewerRefused);
            addTextureReport(&report, file, model, checks, rule, options.strict);
        }
        releaseOneModel(model, &checks);
    }
    if (options.json)
        say(&report, dumped(json{{"ok", report.status == 0},
                                 {"strict", options.strict},
                                 {"as_viewer", options.asViewer},
                                 {"files", files}},
                            JSON_INDENTED));
    return report;
}

} // namespace msa
