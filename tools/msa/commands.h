// The four subcommands, once their options are parsed. Each returns the
// process status: 0 success, 1 an input refused (or, with strict, a texture
// the viewer cannot use).
#pragma once

#include "textures.h"

#include <msa/model.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace msa {

struct CheckOptions {
    std::vector<std::string> files;
    bool json;
    bool strict;
};
int runCheck(const CheckOptions& options);

struct InfoOptions {
    std::string file;
    bool json;
    bool strict;
};
int runInfo(const InfoOptions& options);

struct ConvertOptions {
    std::string input;
    std::string output;
    bool force;
    bool strict;
};
int runConvert(const ConvertOptions& options);

struct RenderOptions {
    std::string input;
    std::string output;
    int32_t width, height;
    float zoom, yaw, pitch;
    bool hasZoom, hasYaw, hasPitch; // given, rather than the viewer's start view
    bool noTextures;
    bool fit;
    bool force;
    bool strict;
};
int runRender(const RenderOptions& options);

// Shared by the subcommands: the textures the viewer cannot use, counted
// and printed as the viewer's lines ("FILE: warning: MESSAGE - NAME",
// "error" when strict).
// A subcommand's one model: the refusal printed on standard error, or the
// model with its textures judged in *checks.
Model* readOneModel(const std::string& path, std::vector<TextureCheck>* checks);
int warningCount(const std::vector<TextureCheck>& checks);
void printTextureLines(std::FILE* stream, const std::string& file, const std::vector<TextureCheck>& checks,
                       bool strict);

} // namespace msa
