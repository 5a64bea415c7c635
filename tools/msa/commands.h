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

// The readers' records under the names the tool's code uses.
using msa::Material;
using msa::Mesh;
using msa::Model;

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

enum OutputFormat { FORMAT_OBJ, FORMAT_GLTF, FORMAT_GLB, FORMAT_UNKNOWN };
OutputFormat formatOf(const std::string& path);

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

// Shared by the subcommands: a model argument read, or refused with one
// line (a folder or device is refused before the reader would open it);
// the textures the viewer cannot use, counted and printed as the viewer's
// lines ("FILE: warning: MESSAGE - NAME", "error" when strict).
Model* readArgument(const std::string& path, std::string* line);
// readArgument for a subcommand of one model: the refusal printed on
// standard error, or the model with its textures judged in *checks.
Model* readOneModel(const std::string& path, std::vector<TextureCheck>* checks);
int warningCount(const std::vector<TextureCheck>& checks);
void printTextureLines(std::FILE* stream, const std::string& file, const std::vector<TextureCheck>& checks,
                       bool strict);

// "msa VERSION", for files the tool writes.
std::string generatorName();
