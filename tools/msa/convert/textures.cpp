#include "textures.h"

#include "model_file.h"
#include "paths.h"
#include "png_encoder.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace msa {

static bool isRegularFile(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string resolveTexture(const std::string& folder, const char* name)
{
    std::string written = name;
    if (written.empty())
        return "";
    std::string path = inFolder(folder, written);
    if (isRegularFile(path))
        return path;
    if (written.find('\\') == std::string::npos)
        return "";
    std::string slashed = written;
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    path = inFolder(folder, slashed);
    return isRegularFile(path) ? path : "";
}

TextureCheck checkTexture(const std::string& folder, const char* name)
{
    TextureCheck check = {name, resolveTexture(folder, name), false, ""};
    // A name that resolves to nothing still goes to the reader, for its own
    // message.
    std::string path = check.resolved.empty() ? inFolder(folder, check.name) : check.resolved;
    DecodedTga tga = {};
    if (decodeTga(path.c_str(), &tga, &check.failure)) {
        freeDecodedTga(&tga);
        check.usable = !check.resolved.empty();
        if (!check.usable)
            check.failure = "File not found";
    }
    return check;
}

std::vector<TextureCheck> checkTextures(const Model* model, const std::string& folder)
{
    std::vector<TextureCheck> checks;
    for (uint32_t m = 0; m < model->materialCount; m++)
        checks.push_back(checkTexture(folder, model->materials[m].textureName));
    return checks;
}

int unusableCount(const std::vector<TextureCheck>& checks)
{
    int count = 0;
    for (const TextureCheck& check : checks)
        count += check.usable ? 0 : 1;
    return count;
}

std::string viewerLine(const TextureCheck& check)
{
    return check.failure + " - " + check.name;
}

static bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bytes->clear();
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes->insert(bytes->end(), block, block + got);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

static bool startsWith(const std::vector<uint8_t>& bytes, const char* magic, size_t length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

bool encodePngReversed(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels,
                       std::vector<uint8_t>* png)
{
    png->clear();
    if (channels != 3 && channels != 4)
        return false;
    return encodePng(PngPixels{width, height, channels, pixels, true}, png, nullptr);
}

bool imageForTexture(const TextureCheck& check, EncodedImage* image, std::string* why)
{
    if (check.resolved.empty()) {
        *why = viewerLine(check);
        return false;
    }
    if (check.usable) {
        DecodedTga tga = {};
        std::string failure;
        if (!decodeTga(check.resolved.c_str(), &tga, &failure)) {
            *why = failure + " - " + check.name;
            return false;
        }
        image->mimeType = "image/png";
        image->extension = ".png";
        bool encoded = encodePngReversed(tga.pixels, tga.width, tga.height, tga.channels, &image->bytes);
        freeDecodedTga(&tga);
        if (!encoded)
            *why = "cannot encode the image as PNG - " + check.name;
        return encoded;
    }
    std::vector<uint8_t> bytes;
    if (readWholeFile(check.resolved, &bytes)) {
        if (startsWith(bytes, "\x89PNG\r\n\x1a\n", 8)) {
            *image = {"image/png", ".png", std::move(bytes)};
            return true;
        }
        if (startsWith(bytes, "\xff\xd8\xff", 3)) {
            *image = {"image/jpeg", ".jpg", std::move(bytes)};
            return true;
        }
    }
    *why = viewerLine(check);
    return false;
}

} // namespace msa
