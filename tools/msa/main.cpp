// msa: checks, describes, converts and pictures MilkShape 3D ASCII models
// without a window. Options are parsed by CLI11, which also writes the help
// and the usage lines; misuse costs the error and a usage line on standard
// error, and status 2.
#include "commands.h"
#include "output_plan.h"
#include "paths.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace msa {

namespace {

// The error, then CLI11's usage line of the subcommand it concerns (or of
// msa itself).
int misuse(const CLI::Formatter& formatter, const CLI::App* command, const std::string& what)
{
    std::string name = command->get_name();
    if (command->get_parent())
        name = command->get_parent()->get_name() + " " + name;
    std::fprintf(stderr, "msa: %s\n%s", what.c_str(), formatter.make_usage(command, name).c_str());
    return 2;
}

// "W" or "WxH", each from 1 to 16384.
bool parseSize(const std::string& text, int32_t* width, int32_t* height)
{
    size_t x = text.find('x');
    std::string w = text.substr(0, x), h = x == std::string::npos ? w : text.substr(x + 1);
    auto whole = [](const std::string& digits, int32_t* value) {
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        *value = std::stoi(digits);
        return *value >= 1 && *value <= 16384;
    };
    return whole(w, width) && whole(h, height);
}

// The report's lines, each on its stream, in order; its status.
int printed(const Report& report)
{
    for (const ReportLine& line : report.lines) {
        std::FILE* stream = line.stream == STANDARD_OUTPUT ? stdout : stderr;
        std::fputs(line.text.c_str(), stream);
        std::fputc('\n', stream);
    }
    return report.status;
}

} // namespace

static int run(int argc, char** argv)
{
    CLI::App app{"Checks, describes, converts and pictures MilkShape 3D ASCII models.", "msa"};
    // One formatter for the help and the usage lines; subcommands take it on.
    auto formatter = std::make_shared<CLI::Formatter>();
    app.formatter(formatter);
    app.set_version_flag("--version", generatorName());
    app.require_subcommand(1);

    CheckOptions check = {};
    CLI::App* checkCommand = app.add_subcommand("check", "Check model files: one line each, then texture warnings");
    checkCommand->add_option("FILE", check.files, "Model files")->required();
    checkCommand->add_flag("--json", check.json, "One JSON document with the same facts");
    checkCommand->add_flag("--strict", check.strict, "Textures the viewer cannot use are failures");

    InfoOptions info = {};
    CLI::App* infoCommand = app.add_subcommand("info", "Describe a model: meshes, materials, totals, bounds");
    infoCommand->add_option("FILE", info.file, "Model file")->required();
    infoCommand->add_flag("--json", info.json, "JSON instead of the aligned text");
    infoCommand->add_flag("--strict", info.strict, "Textures the viewer cannot use are failures");

    ConvertOptions convert = {};
    CLI::App* convertCommand =
        app.add_subcommand("convert", "Convert a model to OBJ (.obj + .mtl), glTF (.gltf + .bin) or .glb");
    convertCommand->add_option("IN", convert.input, "Model file")->required();
    convertCommand->add_option("OUT", convert.output, "Output file; its extension chooses the format")->required();
    convertCommand->add_flag("--force", convert.force, "Replace existing output files");
    convertCommand->add_flag("--strict", convert.strict, "Textures the viewer cannot use are failures");

    RenderOptions render = {};
    std::string size = "250";
    CLI::App* renderCommand = app.add_subcommand("render", "Draw the viewer's first frame of a model to a PNG");
    renderCommand->add_option("IN", render.input, "Model file")->required();
    renderCommand->add_option("OUT", render.output, "PNG file, ending in .png unless --format is given")->required();
    renderCommand->add_option("--format", render.format, "png: OUT is a PNG whatever its name (the only format)")
        ->check(CLI::IsMember({"png"}));
    renderCommand->add_option("--size", size, "Picture size W or WxH (default 250x250)");
    CLI::Option* yaw = renderCommand->add_option("--yaw", render.yaw, "Turn about the vertical axis, degrees (default 0)");
    CLI::Option* pitch = renderCommand->add_option("--pitch", render.pitch, "Tilt, degrees (default 0)");
    CLI::Option* zoom = renderCommand->add_option("--zoom", render.zoom, "Distance along the view axis (default -25.5)");
    renderCommand->add_flag("--no-textures", render.noTextures, "Draw without textures, as the viewer's key 1");
    renderCommand->add_flag("--fit", render.fit, "Centre the model and zoom so that it fills the picture");
    renderCommand->add_flag("--force", render.force, "Replace an existing picture");
    renderCommand->add_flag("--strict", render.strict, "Textures the viewer cannot use are failures");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::vector<CLI::App*> parsed = app.get_subcommands();
        return misuse(*formatter, parsed.empty() ? &app : parsed.front(), e.what());
    }

    if (*checkCommand)
        return printed(runCheck(check));
    if (*infoCommand)
        return printed(runInfo(info));
    if (*convertCommand) {
        if (formatOf(convert.output) == FORMAT_UNKNOWN)
            return misuse(*formatter, convertCommand, "OUT must end in .obj, .gltf or .glb: " + convert.output);
        return printed(runConvert(convert));
    }
    render.hasYaw = yaw->count() > 0;
    render.hasPitch = pitch->count() > 0;
    render.hasZoom = zoom->count() > 0;
    if (!parseSize(size, &render.width, &render.height))
        return misuse(*formatter, renderCommand, "--size takes W or WxH, from 1 to 16384: " + size);
    if (render.format.empty() && lowercaseExtension(render.output) != ".png")
        return misuse(*formatter, renderCommand,
                      "OUT must end in .png (in any letter case), or --format png be given: " + render.output);
    return printed(runRender(render));
}

} // namespace msa

int main(int argc, char** argv)
{
    return msa::run(argc, argv);
}
