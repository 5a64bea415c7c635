// msa: checks, describes, converts and pictures MilkShape 3D ASCII models
// without a window. Options are parsed by CLI11; misuse costs a usage line
// on standard error and status 2.
#include "commands.h"
#include "output_plan.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

namespace msa {

namespace {

struct Usage {
    const char* command;
    const char* line;
};

const Usage USAGES[] = {
    {"check", "usage: msa check [--json] [--strict] FILE..."},
    {"info", "usage: msa info [--json] [--strict] FILE"},
    {"convert", "usage: msa convert [--force] [--strict] IN OUT.obj|OUT.gltf|OUT.glb"},
    {"render", "usage: msa render [--size W[xH]] [--yaw A] [--pitch A] [--zoom Z] [--no-textures] [--fit] "
               "[--force] [--strict] IN OUT.png"},
};

// The error, then the usage line of the subcommand asked for (or of msa).
int misuse(const char* command, const std::string& what)
{
    const char* line = "usage: msa check|info|convert|render ... (msa --help, msa SUBCOMMAND --help)";
    for (const Usage& usage : USAGES)
        if (command && std::string(command) == usage.command)
            line = usage.line;
    std::fprintf(stderr, "msa: %s\n%s\n", what.c_str(), line);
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
    renderCommand->add_option("OUT", render.output, "PNG file")->required();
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
        return misuse(argc > 1 ? argv[1] : nullptr, e.what());
    }

    if (*checkCommand)
        return printed(runCheck(check));
    if (*infoCommand)
        return printed(runInfo(info));
    if (*convertCommand) {
        if (formatOf(convert.output) == FORMAT_UNKNOWN)
            return misuse("convert", "OUT must end in .obj, .gltf or .glb: " + convert.output);
        return printed(runConvert(convert));
    }
    render.hasYaw = yaw->count() > 0;
    render.hasPitch = pitch->count() > 0;
    render.hasZoom = zoom->count() > 0;
    if (!parseSize(size, &render.width, &render.height))
        return misuse("render", "--size takes W or WxH, from 1 to 16384: " + size);
    return printed(runRender(render));
}

} // namespace msa

int main(int argc, char** argv)
{
    return msa::run(argc, argv);
}
