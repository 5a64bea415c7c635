// The four subcommands, once their options are parsed. Each returns the
// process status: 0 success, 1 an input refused (or, with strict, a texture
// the viewer cannot use).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// "msa VERSION", for files the tool writes.
std::string generatorName();
