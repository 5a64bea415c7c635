// msa: checks, describes, converts and pictures MilkShape 3D ASCII models
// without a window, and stages them for the viewer. Options are parsed by
// CLI11, which also writes the help and the usage lines; misuse costs a
// line naming the mistake and the usage line on standard error, and
// status 2.
#include "commands.h"
#include "output_plan.h"
#include "paths.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace msa {

namespace {

// "msa" or "msa check": the command as its messages name it.
std::string commandName(const CLI::App* command)
{
    std::string name = command->get_name();
    if (command->get_parent())
        name = command->get_parent()->get_name() + " " + name;
    return name;
}

// The error, then CLI11's usage line of the subcommand it concerns (or of
// msa itself).
int misuse(const CLI::Formatter& formatter, const CLI::App* command, const std::string& what)
{
    std::string name = commandName(command);
    std::fprintf(stderr, "%s: %s\n%s", name.c_str(), what.c_str(), formatter.make_usage(command, name).c_str());
    return 2;
}

struct Mistake {
    const CLI::App* command;
    std::string what;
};

// Where text first stands among the arguments; argc when nowhere.
int positionOf(int argc, char** argv, const std::string& text)
{
    for (int i = 1; i < argc; i++)
        if (text == argv[i])
            return i;
    return argc;
}

// The argument CLI11 could not place that comes first, named as what it is:
// an unknown option, an unknown subcommand, or an argument too many for the
// subcommand it follows. CLI11 may have stopped on something else first (a
// FILE missing behind an unknown option), which would send the user after
// the wrong fault.
bool unplaced(const CLI::App& app, const CLI::App* command, int argc, char** argv, Mistake* mistake)
{
    int subcommandAt = command == &app ? argc : positionOf(argc, argv, command->get_name());
    int first = argc;
    for (const CLI::App* owner : {command, &app}) {
        for (const std::string& arg : owner->remaining()) {
            int at = positionOf(argc, argv, arg);
            if (arg == "--" || at >= first)
                continue;
            // Past the subcommand's name it is the subcommand's, wherever CLI11 left it.
            const CLI::App* whose = at > subcommandAt ? command : owner;
            std::string kind = arg.size() > 1 && arg[0] == '-' ? "unknown option"
                               : whose->get_parent()        ? "unexpected argument"
                                                            : "unknown subcommand";
            *mistake = {whose, kind + " '" + arg + "'"};
            first = at;
        }
        if (command == &app)
            break;
    }
    return first < argc;
}

// What the user got wrong, in their terms where CLI11's own are about its
// workings ("--zoom: 1 required FLOAT missing").
Mistake mistakeOf(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv)
{
    std::vector<CLI::App*> parsed = app.get_subcommands();
    const CLI::App* command = parsed.empty() ? &app : parsed.front();
    Mistake mistake = {command, error.what()};
    if (unplaced(app, command, argc, argv, &mistake))
        return mistake;
    if (command == &app)
        return {&app, "a subcommand is required: check, info, convert, render or stage"};
    const std::string missing = " missing";
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) && mistake.what.size() > missing.size() &&
        mistake.what.compare(mistake.what.size() - missing.size(), missing.size(), missing) == 0) {
        std::string option = mistake.what.substr(0, mistake.what.find(':'));
        if (command->get_option_no_throw(option))
            mistake.what = option + " needs a value";
    }
    return mistake;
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

// A finite number, the whole text of it: a view of NaN degrees draws nothing.
bool parseNumber(const std::string& text, float* value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    *value = std::strtof(text.c_str(), &end);
    return *end == 0 && std::isfinite(*value);
}

// One hex digit's value, or -1.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "transparent", or a colour as #rrggbb, rrggbb (no quoting needed in a
// shell) or #rgb, digits in either letter case.
bool parseBackground(const std::string& text, RenderOptions* render)
{
    render->transparent = text == "transparent";
    if (render->transparent)
        return true;
    std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    bool shortForm = digits.size() == 3 && text[0] == '#';
    if (digits.size() != 6 && !shortForm)
        return false;
    for (char c : digits)
        if (hexDigit(c) < 0)
            return false;
    for (size_t c = 0; c < 3; c++) {
        int high = hexDigit(digits[shortForm ? c : 2 * c]), low = shortForm ? high : hexDigit(digits[2 * c + 1]);
        render->background[c] = uint8_t(16 * high + low);
    }
    return true;
}

// render's view options as given; the viewer's start view for those not given.
struct ViewText {
    std::string size = "250";
    std::string yaw, pitch, zoom;
    std::string background = "#000000";
};

// A view option of render, read as text (takeView judges it). Given twice,
// the last counts, as a later option overrides an earlier one in a
// script's or an alias's command line.
void addViewOption(CLI::App* command, const char* name, std::string* text, const char* help, const char* type)
{
    command->add_option(name, *text, help)->type_name(type)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// One of --yaw, --pitch, --zoom into *value, if it was given.
bool takeNumber(const CLI::Option* option, const std::string& text, float* value, bool* given, std::string* wrong)
{
    *given = option->count() > 0;
    if (!*given || parseNumber(text, value))
        return true;
    *wrong = option->get_name() + " takes a number, not '" + text + "'";
    return false;
}

// The picture's size and view from render's options; false with *wrong
// saying which is wrong.
bool takeView(const CLI::App* command, const ViewText& text, RenderOptions* render, std::string* wrong)
{
    if (!parseSize(text.size, &render->width, &render->height)) {
        *wrong = "--size takes W or WxH, each from 1 to 16384, not '" + text.size + "'";
        return false;
    }
    if (!takeNumber(command->get_option("--yaw"), text.yaw, &render->yaw, &render->hasYaw, wrong) ||
        !takeNumber(command->get_option("--pitch"), text.pitch, &render->pitch, &render->hasPitch, wrong) ||
        !takeNumber(command->get_option("--zoom"), text.zoom, &render->zoom, &render->hasZoom, wrong))
        return false;
    if (!parseBackground(text.background, render)) {
        *wrong = "--background takes a colour (#rrggbb, rrggbb or #rgb) or transparent, not '" + text.background + "'";
        return false;
    }
    return true;
}

const char* const FILE_NORMALS_HELP =
    "The file's own normals, as the games assign them, rather than those the viewer generates";

const char* const AS_VIEWER_HELP =
    "As the viewer would: a texture is usable only as a TGA it draws, found as written or with slashes";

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
    CLI::App* checkCommand = app.add_subcommand(
        "check", "Check model files: a line for each, then its texture notes and warnings, all on standard output");
    checkCommand->add_option("FILE", check.files, "Model files")->required();
    checkCommand->add_flag("--json", check.json, "One JSON document with the same facts");
    checkCommand->add_flag("--strict", check.strict, "Unusable textures are failures");
    checkCommand->add_flag("--as-viewer", check.asViewer, AS_VIEWER_HELP);

    InfoOptions info = {};
    CLI::App* infoCommand = app.add_subcommand(
        "info", "Describe a model: meshes, materials, totals, bounds; texture warnings on standard error");
    infoCommand->add_option("FILE", info.file, "Model file")->required();
    infoCommand->add_flag("--json", info.json, "JSON instead of the aligned text");
    infoCommand->add_flag("--strict", info.strict, "Unusable textures are failures");
    infoCommand->add_flag("--as-viewer", info.asViewer, AS_VIEWER_HELP);

    ConvertOptions convert = {};
    CLI::App* convertCommand =
        app.add_subcommand("convert", "Convert a model to OBJ (.obj + .mtl), glTF (.gltf + .bin), .glb, or "
                                      "MilkShape 3D ASCII in the canonical layout (.txt); warnings on standard error");
    convertCommand->add_option("IN", convert.input, "Model file")->required();
    convertCommand->add_option("OUT", convert.output, "Output file; its extension chooses the format")->required();
    convertCommand->add_flag("--force", convert.force, "Replace existing output files");
    convertCommand->add_flag("--strict", convert.strict, "Textures the viewer cannot use are failures");
    convertCommand->add_flag("--file-normals", convert.fileNormals, FILE_NORMALS_HELP);

    RenderOptions render = {};
    ViewText view;
    CLI::App* renderCommand = app.add_subcommand(
        "render", "Draw the viewer's first frame of a model to a PNG; texture warnings on standard error");
    renderCommand->add_option("IN", render.input, "Model file")->required();
    renderCommand->add_option("OUT", render.output, "PNG file, ending in .png unless --format is given")->required();
    renderCommand->add_option("--format", render.format, "png: OUT is a PNG whatever its name (the only format)")
        ->check(CLI::IsMember({"png"}));
    addViewOption(renderCommand, "--size", &view.size, "Picture size W or WxH, each from 1 to 16384 (default 250x250)",
                  "SIZE");
    addViewOption(renderCommand, "--yaw", &view.yaw, "Turn about the vertical axis (default 0)", "DEGREES");
    addViewOption(renderCommand, "--pitch", &view.pitch, "Tilt (default 0)", "DEGREES");
    addViewOption(renderCommand, "--zoom", &view.zoom, "Distance along the view axis (default -25.5)", "UNITS");
    addViewOption(renderCommand, "--background", &view.background,
                  "#rrggbb, rrggbb, #rgb, or transparent: an RGBA picture (default black, as the viewer)",
                  "COLOUR");
    renderCommand->add_flag("--no-textures", render.noTextures, "Draw without textures, as the viewer's key 1");
    renderCommand->add_flag("--fit", render.fit, "Centre the model and zoom so that it fills the picture");
    renderCommand->add_flag("--as-viewer", render.asViewer,
                            "Textures as the viewer finds and reads them (TGA only): the viewer's very frame");
    renderCommand->add_flag("--force", render.force, "Replace an existing picture");
    renderCommand->add_flag("--strict", render.strict, "Textures that cannot be drawn are failures");
    renderCommand->add_flag("--file-normals", render.fileNormals, FILE_NORMALS_HELP);

    StageOptions stage = {};
    CLI::App* stageCommand = app.add_subcommand(
        "stage", "Write the viewer's copy of a model into FOLDER: enterprise.txt in the canonical layout and each "
                 "texture the games draw as a TGA beside it; warnings on standard error");
    stageCommand->add_option("MODEL", stage.input, "Model file (or .model file, or piece)")->required();
    stageCommand->add_option("FOLDER", stage.folder, "An empty folder, or one to make; never a link")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        Mistake mistake = mistakeOf(app, e, argc, argv);
        return misuse(*formatter, mistake.command, mistake.what);
    }

    if (*checkCommand)
        return printed(runCheck(check));
    if (*infoCommand)
        return printed(runInfo(info));
    if (*stageCommand)
        return printed(runStage(stage));
    if (*convertCommand) {
        if (formatOf(convert.output) == FORMAT_UNKNOWN)
            return misuse(*formatter, convertCommand,
                          "OUT must end in .obj, .gltf, .glb or .txt, not '" + convert.output + "'");
        if (convert.fileNormals && formatOf(convert.output) == FORMAT_MILKSHAPE)
            return misuse(*formatter, convertCommand,
                          "--file-normals is for .obj, .gltf and .glb outputs: a .txt keeps the file's normals as "
                          "written");
        return printed(runConvert(convert));
    }
    if (render.fileNormals && render.asViewer)
        return misuse(*formatter, renderCommand,
                      "--file-normals cannot go with --as-viewer: the viewer draws only the normals it generates");
    std::string wrong;
    if (!takeView(renderCommand, view, &render, &wrong))
        return misuse(*formatter, renderCommand, wrong);
    if (render.format.empty() && lowercaseExtension(render.output) != ".png")
        return misuse(*formatter, renderCommand,
                      "OUT must end in .png (in any letter case), or --format png be given, not '" + render.output + "'");
    return printed(runRender(render));
}

} // namespace msa

int main(int argc, char** argv)
{
    return msa::run(argc, argv);
}
