// The subcommands, once their options are parsed. Each reads, works
// and returns a report: the lines it has to say, each for standard output
// or standard error, in order, and the process status (0 success, 1 an
// input refused or, with strict, a texture not usable by the rule in force).
// Only main prints.
#pragma once

#include "json_text.h"
#include "model_file.h"
#include "textures.h"

#include <msa/model.h>

#include <cstdint>
#include <string>
#include <vector>

namespace msa {

enum Stream { STANDARD_OUTPUT, STANDARD_ERROR };

struct ReportLine {
    Stream stream;
    std::string text; // without its newline
};

struct Report {
    int status;
    std::vector<ReportLine> lines;
};

struct CheckOptions {
    std::vector<std::string> files;
    bool json;
    bool strict;
    bool asViewer; // the viewer's reading and texture rule rather than msa's own
};
Report runCheck(const CheckOptions& options);

struct InfoOptions {
    std::string file;
    bool json;
    bool strict;
    bool asViewer; // the viewer's reading and texture rule rather than msa's own
};
Report runInfo(const InfoOptions& options);

struct ConvertOptions {
    std::string input;
    std::string output;
    bool force;
    bool strict;
    bool fileNormals; // the file's own normals rather than the viewer's
};
Report runConvert(const ConvertOptions& options);
// runConvert's part for glTF, GLB, OBJ and .ms3d inputs (convert_import.cpp).
Report convertImported(const ConvertOptions& options);

struct RenderOptions {
    std::string input;
    std::string output;
    std::string format; // "png", or "" when OUT's extension says it
    int32_t width, height;
    float zoom, yaw, pitch;
    bool hasZoom, hasYaw, hasPitch; // given, rather than the viewer's start view
    bool noTextures;
    bool fit;
    bool force;
    bool strict;
    bool asViewer;         // the viewer's texture rule, so the viewer's very frame
    float frame;           // --frame: the bones posed at this frame
    bool hasFrame;
    int32_t framesFrom, framesTo, framesStep; // --frames A:B:STEP, OUT holding one %d
    bool hasFrames;
    bool fileNormals;      // the file's own normals rather than the viewer's
    uint8_t background[3]; // R, G, B: the viewer's black unless --background
    bool transparent;      // --background transparent: RGBA, alpha 0 where the model is not
};
Report runRender(const RenderOptions& options);

struct StageOptions {
    std::string input;
    std::string folder; // made when absent; else an empty real folder
};
// The viewer's copy of a model: FOLDER/enterprise.txt and its textures as
// TGA files beside it.
Report runStage(const StageOptions& options);

// ---- shared by the subcommands (report.cpp) ----

void say(Report* report, std::string text);  // standard output
void warn(Report* report, std::string text); // standard error

// "1 mesh", "2 meshes", "0 meshes".
std::string counted(uint64_t count, const char* one, const char* many);

// A name for people: in quotes, with quotes, backslashes and control bytes
// escaped (\", \\, \xNN), so that every byte shows and a name can end
// nowhere but at its closing quote.
std::string quoted(const std::string& text);

// "material N \"NAME\"", or "material N" for a material without a name: which
// of several alike lines is which.
std::string materialLabel(const Model* model, uint32_t material);

TextureRule textureRule(bool asViewer);
// The games' reading, or under --as-viewer the viewer's.
ModelReading modelReading(bool asViewer);

// A subcommand's one model (or .model file), read as reading says, with its
// textures judged by rule in *checks and *source saying where it came from;
// or null with the refusal on standard error. The reading's warnings go to
// standard error first.
Model* readOneModel(const std::string& path, std::vector<TextureCheck>* checks, Report* report, TextureRule rule,
                    ModelReading reading, ModelSource* source, ModelNormals normals = NORMALS_GENERATED);
// readOneModel as the games read it, the record's bones kept in *skin
// (skin.h) when it has any.
struct ConvertSkin;
Model* readOneModelWithBones(const std::string& path, std::vector<TextureCheck>* checks, Report* report,
                             ModelSource* source, ConvertSkin* skin, ModelNormals normals = NORMALS_GENERATED);
// What readOneModel made, released: the decoded textures, then the model.
void releaseOneModel(Model* model, std::vector<TextureCheck>* checks);

// "FILE: warning: material N \"NAME\": MESSAGE - TEXTURE" ("error" when
// strict), where MESSAGE - TEXTURE is the texture's line (viewerLine): the
// viewer's own, or the image library's message in the same form.
std::string textureLine(const std::string& file, const Model* model, uint32_t material, const std::string& line,
                        bool strict);

// "found with slashes" or "found by letter case": how a texture was found
// when not as written; "" when as written or not found.
std::string foundPhrase(const TextureCheck& check);

// What check's and info's JSON add for each texture: format, width,
// height, found_by, viewer_usable (null where not known).
void addTextureFacts(FloatJson* entry, const TextureCheck& check);

// The line for each texture that is not usable.
void addTextureLines(Report* report, Stream stream, const std::string& file, const Model* model,
                     const std::vector<TextureCheck>& checks, bool strict);

} // namespace msa
