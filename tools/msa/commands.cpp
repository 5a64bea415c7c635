/*
 * Carries out the check, info and convert commands, each returning 0 or 1 as its status. A path is
 * screened, read into a model, and its textures are checked into a list that is matched with the
 * model's materials by index. Check and info then report, either as text or as one JSON document.
 * Convert collects the usable images, plans every output file, asks whether each may be written,
 * and only then writes. The plan refers to the model and images rather than owning them, so the
 * model is released last.
 */
#include "commands.h"

#include "convert.h"
#include "model_stats.h"
#include "output_files.h"
#include "readers.h"
#include "textures.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>

// Numbers held as float are written in the shortest form that reads back as
// the same float (0.8, not 0.800000011920929); keys keep the order written.
using json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

std::string generatorName()
{
    return std::string("msa ") + MSA_VERSION;
}

namespace {

// The library's default handler throws on invalid UTF-8, and a path or name can hold arbitrary
// bytes.
std::string dumped(const json& doc)
{
    // Bytes that are not UTF-8 become U+FFFD; the rest is escaped as JSON
    // requires.
    return doc.dump(2, ' ', false, json::error_handler_t::replace);
}

// A name for people: control bytes, quotes and backslashes escaped, in quotes.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    // Read as unsigned, bytes from 0x80 up compare above 0x20 and pass through unchanged, so UTF-8
    // names stay readable. A tab becomes \x09.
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

// Without a precision argument, to_chars gives the shortest text that reads back as the same
// float. It writes no terminating zero, so the string is built from the end pointer it returns; 32
// bytes is ample for a float.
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

json floats(const float* values, int count)
{
    // An explicit array, because a default json value is null and would print as null when nothing
    // is added.
    json array = json::array();
    for (int k = 0; k < count; k++)
        array.push_back(values[k]);
    return array;
}

// Usable textures are skipped, but the material number is still the position in checks: with
// materials 0 and 2 unusable, the list has two entries numbered 0 and 2.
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

// A model file argument: a folder or device is refused before the reader
// would open it (a FIFO would wait for ever).
static bool refusedAsFile(const std::string& path, std::string* line)
{
    struct stat status;
    // When stat itself fails, as for a missing path, the answer is false and the reader is left to
    // report the failure. Since stat follows links, a link to a regular file is accepted. The line
    // is set only when the path is refused.
    if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return false;
    *line = path + (S_ISDIR(status.st_mode) ? ": is a folder, not a model file" : ": is not a regular file");
    return true;
}

// Prints nothing itself: on null the caller decides where the line goes, to stdout or JSON for
// check and to stderr for info and convert.
Model* readArgument(const std::string& path, std::string* line)
{
    if (refusedAsFile(path, line))
        return nullptr;
    return readModelFile(path.c_str(), line);
}

// On failure the reason has already been printed and checks is left untouched, so callers just
// return 1. On success the caller must release the model. Texture names are looked up starting
// from the folder of the model file.
Model* readOneModel(const std::string& path, std::vector<TextureCheck>* checks)
{
    std::string line;
    Model* model = readArgument(path, &line);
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
    // One bad file sets this to 1 but does not stop the loop, so each remaining file still gets
    // its report.
    int status = 0;
    json files = json::array();
    for (const std::string& file : options.files) {
        std::string line;
        Model* model = readArgument(file, &line);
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
        // Unusable textures count as failure only under strict; otherwise they are reported and
        // the status is left alone.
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
        // The stats, checks and JSON entry are finished with by now, so models are held one at a
        // time however many files are given.
        releaseModelQuietly(model);
    }
    // The document can be printed only after the loop, because its overall ok depends on every
    // file.
    if (options.json)
        std::printf("%s\n", dumped({{"ok", status == 0}, {"strict", options.strict}, {"files", files}}).c_str());
    return status;
}

// ---- info ----

namespace {

// Needs a check for every material, in the same order, as checks is indexed by material number.
// What does not exist is written as null rather than left out: the resolved path of a texture that
// was not found, the reason for a usable one, and the bounds of a model without vertices.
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
                             {"diffuse", floats(material.diffuse, 3)},
                             {"emissive", floats(material.emissive, 3)},
                             {"texture", check.name},
                             {"resolved", check.resolved.empty() ? json(nullptr) : json(check.resolved)},
                             {"usable", check.usable},
                             {"reason", check.usable ? json(nullptr) : json(check.failure)}});
    }
    json bounds = nullptr;
    if (stats.hasBounds)
        bounds = {{"min", floats(stats.minimum, 3)},
                  {"max", floats(stats.maximum, 3)},
                  {"centre", floats(stats.centre, 3)},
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
    // Each column is as wide as its longest cell, the heading included. No row may have more cells
    // than rightAligned, which sets both the number of widths and the side each column is padded
    // on.
    std::vector<size_t> widths(rightAligned.size(), 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); c++)
            widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        // This blank and the two before each cell indent the table by three. A left-aligned last
        // cell gets no padding, so lines do not end in blanks.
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
    // The rows already hold the heading, so the table is skipped for an empty list rather than
    // printed as a heading alone.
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
        // The joined reason is a temporary string, which lives until the printf call is done, so
        // its c_str() is valid here.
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
        std::printf("%s\n", dumped(infoJson(options.file, model, stats, checks)).c_str());
    else
        printInfo(options.file, model, stats, checks);
    // These go to stderr so that stdout holds just the table or the JSON document. Strict changes
    // the word used and the returned status, but the information is printed either way.
    printTextureLines(stderr, options.file, checks, options.strict);
    releaseModelQuietly(model);
    return options.strict && warningCount(checks) > 0 ? 1 : 0;
}

// ---- convert ----

OutputFormat formatOf(const std::string& path)
{
    // A dot followed by a slash belongs to a folder: in a.b/ship the last dot is in a.b, so the
    // name has no extension and the format is unknown.
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return FORMAT_UNKNOWN;
    std::string extension = path.substr(dot);
    // Case is ignored, so SHIP.GLB is a .glb. The cast to unsigned char is needed because tolower
    // is undefined for negative values other than EOF.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".obj")
        return FORMAT_OBJ;
    if (extension == ".gltf")
        return FORMAT_GLTF;
    if (extension == ".glb")
        return FORMAT_GLB;
    return FORMAT_UNKNOWN;
}

namespace {

std::string baseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file name as a relative URI.
std::string uriOf(const std::string& name)
{
    static const char* const HEX = "0123456789ABCDEF";
    std::string uri;
    // Unreserved characters are kept and other bytes become % and two hex digits, high half first:
    // a blank, 0x20, gives %20. An unsigned byte keeps both HEX indexes within 0 to 15.
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += HEX[c >> 4];
            uri += HEX[c & 15];
        }
    }
    return uri;
}

// OUT without its extension, its name's bytes other than letters, digits
// and -._~ as '_': the files beside OUT are named so, since a URI would
// have to %-escape the others (which Assimp and f3d do not decode) and a
// blank would split an mtllib line.
std::string companionStem(const std::string& output)
{
    std::string stem = output.substr(0, output.rfind('.'));
    size_t slash = stem.rfind('/');
    // Starts after the last slash so that the folder part stays as it is and the files land beside
    // OUT: out/my ship.glb gives out/my_ship.
    for (size_t k = slash == std::string::npos ? 0 : slash + 1; k < stem.size(); k++) {
        unsigned char c = static_cast<unsigned char>(stem[k]);
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_' && c != '~')
            stem[k] = '_';
    }
    return stem;
}

// One image per distinct texture file, however the materials spell its
// name (t.tga, .\t.tga, a link): the same device and inode; the others are
// left out with the viewer's line as a warning.
ConvertImages collectImages(const std::vector<TextureCheck>& checks, std::vector<std::string>* warnings)
{
    // materialImage gets one entry per material, in order: a position in images, or -1 when the
    // material has none. If materials 0 and 2 share a file and 1 has no usable one, the entries
    // are 0, -1, 0.
    ConvertImages images;
    std::map<std::pair<dev_t, ino_t>, int32_t> byFile;
    for (const TextureCheck& check : checks) {
        int32_t index = -1;
        struct stat status;
        // A texture that cannot be identified is still offered to imageForTexture, which supplies
        // the warning if it fails; it just cannot be shared.
        bool identified = !check.resolved.empty() && stat(check.resolved.c_str(), &status) == 0;
        std::pair<dev_t, ino_t> file = {};
        if (identified)
            file = {status.st_dev, status.st_ino};
        auto known = identified ? byFile.find(file) : byFile.end();
        if (known != byFile.end()) {
            index = known->second;
        } else {
            EncodedImage image;
            std::string why;
            if (imageForTexture(check, &image, &why)) {
                // Taken before the push, the size is the position the new image will have.
                index = static_cast<int32_t>(images.images.size());
                images.images.push_back(std::move(image));
                if (identified)
                    byFile[file] = index;
            } else {
                // Failures are not remembered in byFile, so each material naming a bad texture
                // adds its own warning. Under strict, runConvert stops on these.
                warnings->push_back(why);
            }
        }
        images.materialImage.push_back(index);
    }
    return images;
}

// A view, not a copy: the string must outlive the span and must not change while the span is in
// use.
ByteSpan textSpan(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The files one conversion writes, OUT first, and the bytes they point into.
struct ConvertPlan {
    // The entries point into the members below, so a filled plan must stay where it is, neither
    // copied nor moved, until the files are written.
    std::vector<OutputFile> files;
    std::string text;      // the .gltf
    ObjSource obj;         // what the .obj is streamed from
    std::string companion; // the .mtl
    SpannedBytes bytes;    // the .glb, or the .gltf's buffer
};

// Fills the plan without writing anything. Images are numbered by their position in the list, so
// ship.gltf gets ship_0 and ship_1 with each image's own extension. For a .glb the images go to
// glbBytes and no companion files are planned, hence its early return.
bool planOutputs(const Model* model, const ConvertImages& images, const std::string& output, ConvertPlan* plan,
                 std::string* error)
{
    OutputFormat format = formatOf(output);
    std::string stem = companionStem(output);
    std::vector<std::string> imagePaths, imageNames;
    for (size_t i = 0; i < images.images.size(); i++) {
        imagePaths.push_back(stem + "_" + std::to_string(i) + images.images[i].extension);
        imageNames.push_back(baseName(imagePaths.back()));
    }
    plan->files = {{output, {}}};
    if (format == FORMAT_GLB) {
        // The one case that fails here; error is set and nothing has been written yet.
        if (!glbBytes(model, images, generatorName(), &plan->bytes)) {
            *error = output + ": the model is too large for a .glb file";
            return false;
        }
        plan->files[0].spans = plan->bytes.spans;
        return true;
    }
    if (format == FORMAT_GLTF) {
        std::vector<std::string> uris;
        for (const std::string& name : imageNames)
            uris.push_back(uriOf(name));
        std::string binPath = stem + ".bin";
        gltfText(model, images, uriOf(baseName(binPath)), uris, generatorName(), &plan->text, &plan->bytes);
        // The span is taken only after gltfText has filled the text, as a later change to the
        // string could leave it pointing at freed memory.
        plan->files[0].spans = {textSpan(plan->text)};
        // A model with nothing to draw has no buffer.
        if (plan->bytes.size)
            plan->files.push_back({binPath, plan->bytes.spans});
    } else {
        std::string mtlPath = stem + ".mtl";
        plan->obj = {model, &images, baseName(mtlPath), imageNames, generatorName()};
        // This output has a stream function and a source in place of spans. The source is the
        // plan's own obj, which in turn points to the model and the images, so all three must last
        // until writing ends.
        plan->files[0].stream = streamObj;
        plan->files[0].source = &plan->obj;
        plan->companion = mtlText(plan->obj);
        if (model->materialCount)
            plan->files.push_back({mtlPath, {textSpan(plan->companion)}});
    }
    // Reached for .gltf and .obj, whose images are separate files; the spans borrow the bytes held
    // in images.
    for (size_t i = 0; i < images.images.size(); i++)
        plan->files.push_back({imagePaths[i], {{images.images[i].bytes.data(), images.images[i].bytes.size()}}});
    return true;
}

} // namespace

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
    // Every warning has been printed by now, so strict shows all the problems at once and then
    // stops before any output is planned or written.
    if (options.strict && !warnings.empty()) {
        releaseModelQuietly(model);
        return 1;
    }
    ConvertPlan plan;
    std::string error;
    bool ok = planOutputs(model, images, options.output, &plan, &error);
    const std::vector<OutputFile>& files = plan.files;
    // The model and every texture found for it count as inputs, including textures that turned out
    // unusable, and are passed to the check on each output path.
    std::vector<std::string> inputs = {options.input};
    for (const TextureCheck& check : checks)
        if (!check.resolved.empty())
            inputs.push_back(check.resolved);
    // All paths are checked before the first is written, so a refusal leaves no partial set
    // behind. Once ok is false the later calls are skipped, which keeps the first error message
    // for printing.
    for (const OutputFile& file : files)
        ok = ok && outputAllowed(file.path, inputs, options.force, &error);
    ok = ok && writeOutputs(files, &error);
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        releaseModelQuietly(model);
        return 1;
    }
    // Counts just the meshes that meshIsDrawn accepts, so these totals can be lower than those
    // check and info report; the difference is told in a line of its own below.
    uint32_t drawn = 0;
    uint64_t triangles = 0;
    for (uint32_t m = 0; m < model->meshCount; m++)
        if (meshIsDrawn(model->meshes[m])) {
            drawn++;
            triangles += model->meshes[m].triangleCount;
        }
    std::printf("%s: %u meshes, %llu triangles, %u materials, %zu images\n", options.output.c_str(), drawn,
                static_cast<unsigned long long>(triangles), model->materialCount, images.images.size());
    // Starts at 1 because the first file is OUT itself, already named in the line above.
    for (size_t i = 1; i < files.size(); i++)
        std::printf("%s: written beside it\n", files[i].path.c_str());
    if (drawn < model->meshCount)
        std::printf("%s: %u meshes without triangles left out\n", options.output.c_str(), model->meshCount - drawn);
    releaseModelQuietly(model);
    return 0;
}
