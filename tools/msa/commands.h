// The four subcommands, once their options are parsed. Each reads, works
// and returns a report: the lines it has to say, each for standard output
// or standard error, in order, and the process status (0 success, 1 an
// input refused or, with strict, a texture the viewer cannot use). Only
// main prints.
#pragma once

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
};
Report runCheck(const CheckOptions& options);

struct InfoOptions {
    std::string file;
    bool json;
    bool strict;
};
Report runInfo(const InfoOptions& options);

struct ConvertOptions {
    std::string input;
    std::string output;
    bool force;
    bool strict;
};
Report runConvert(const ConvertOptions& options);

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
};
Report runRender(const RenderOptions& options);

// ---- shared by the subcommands (report.cpp) ----

void say(Report* report, std::string text);  // standard output
void warn(Report* report, std::string text); // standard error

// A subcommand's one model with its textures judged in *checks, or null with
// the refusal on standard error.
Model* readOneModel(const std::string& path, std::vector<TextureCheck>* checks, Report* report);

// The viewer's line for each texture it cannot use, "FILE: warning: MESSAGE
// - NAME" ("error" when strict).
void addTextureLines(Report* report, Stream stream, const std::string& file, const std::vector<TextureCheck>& checks,
                     bool strict);

} // namespace msa
