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
    return file + ": ok (" + std::to_string(model->meshCount) + " meshes, " + std::to_string(stats.triangles) +
           " triangles, " + std::to_string(model->materialCount) + " materials)";
}

Report runCheck(const CheckOptions& options)
{
    Report report = {0, {}};
    json files = json::array();
    for (const std::string& file : options.files) {
        std::string line;
        Model* model = readModelArgument(file, &line);
        if (!model) {
            report.status = 1;
            if (options.json)
                files.push_back({{"file", file}, {"ok", false}, {"error", line}});
            else
                say(&report, line);
            continue;
        }
        ModelStats stats = modelStats(model);
        std::vector<TextureCheck> checks = checkTextures(model, folderOf(file));
        bool failed = options.strict && unusableCount(checks) > 0;
        if (failed)
            report.status = 1;
        if (options.json) {
            files.push_back({{"file", file},
                             {"ok", !failed},
                             {"meshes", model->meshCount},
                             {"triangles", stats.triangles},
                             {"materials", model->materialCount},
                             {"warnings", textureWarningsJson(checks)}});
        } else {
            say(&report, okLine(file, model, stats));
            addTextureLines(&report, STANDARD_OUTPUT, file, checks, options.strict);
        }
        releaseTextures(&checks);
        releaseModel(model);
    }
    if (options.json)
        say(&report, dumped(json{{"ok", report.status == 0}, {"strict", options.strict}, {"files", files}},
                            JSON_INDENTED));
    return report;
}

} // namespace msa
