// What the subcommands share: their report, the one model a subcommand
// reads, and the viewer's lines for the textures it cannot use.
#include "commands.h"

#include "model_file.h"
#include "paths.h"

namespace msa {

void say(Report* report, std::string text)
{
    report->lines.push_back({STANDARD_OUTPUT, std::move(text)});
}

void warn(Report* report, std::string text)
{
    report->lines.push_back({STANDARD_ERROR, std::move(text)});
}

Model* readOneModel(const std::string& path, std::vector<TextureCheck>* checks, Report* report)
{
    std::string message;
    Model* model = readModelArgument(path, &message);
    if (!model) {
        warn(report, message);
        return nullptr;
    }
    *checks = checkTextures(model, folderOf(path));
    return model;
}

void addTextureLines(Report* report, Stream stream, const std::string& file, const std::vector<TextureCheck>& checks,
                     bool strict)
{
    for (const TextureCheck& check : checks)
        if (!check.usable)
            report->lines.push_back({stream, file + (strict ? ": error: " : ": warning: ") + viewerLine(check)});
}

} // namespace msa
