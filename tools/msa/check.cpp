// msa check: each file read, one line for it and one for each texture the
// viewer cannot use; or one JSON document with the same facts.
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

static std::string okLine(const std::string& file, const Model* model, const ModelStats& stats)
{
    return file + ": ok (" + counted(model->meshCount, "mesh", "meshes") + ", " +
           counted(stats.triangles, "triangle", "triangles") + ", " +
           counted(model->materialCount, "material", "materials") + ")";
}

// Under --strict a model whose textures the viewer cannot all use is refused
// like any other, on a line of its own; the lines after it say which.
static std::string strictRefusal(const std::string& file, int unusable)
{
    return file + ": refused: " + counted(unusable, "texture", "textures") + " the viewer cannot use";
}

Report runCheck(const CheckOptions& options)
{
    Report report = {0, {}};
    json files = json::array();
    for (const std::string& file : options.files) {
        std::string refusal;
        Model* model = readModelArgument(file, &refusal);
        if (!model) {
            report.status = 1;
            if (options.json)
                files.push_back({{"file", file}, {"ok", false}, {"error", refusal}});
            else
                say(&report, refusal);
            continue;
        }
        ModelStats stats = modelStats(model);
        std::vector<TextureCheck> checks = checkTextures(model, folderOf(file), TEXTURES_AS_GAMES);
        int unusable = unusableCount(checks);
        bool failed = options.strict && unusable > 0;
        if (failed)
            report.status = 1;
        std::string line = failed ? strictRefusal(file, unusable) : okLine(file, model, stats);
        if (options.json) {
            json entry = {{"file", file},
                          {"ok", !failed},
                          {"meshes", model->meshCount},
                          {"triangles", stats.triangles},
                          {"materials", model->materialCount},
                          {"warnings", textureWarningsJson(checks)}};
            if (failed)
                entry["error"] = line;
            files.push_back(entry);
        } else {
            say(&report, line);
            addTextureLines(&report, STANDARD_OUTPUT, file, model, checks, options.strict);
        }
        releaseOneModel(model, &checks);
    }
    if (options.json)
        say(&report, dumped(json{{"ok", report.status == 0}, {"strict", options.strict}, {"files", files}},
                            JSON_INDENTED));
    return report;
}

} // namespace msa
