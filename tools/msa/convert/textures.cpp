#include "textures.h"

#include "paths.h"
#include "png_encoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// The whole file, if it is still a regular file when opened: the open does
// not wait, so a FIFO put in its place cannot stop the tool.
static bool readRegularFile(const std::string& path, std::vector<uint8_t>* bytes)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (ok)
        bytes->reserve(static_cast<size_t>(status.st_size));
    uint8_t block[65536];
    while (ok) {
        ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        bytes->insert(bytes->end(), block, block + got);
    }
    close(fd);
    return ok;
}

static bool startsWith(const std::vector<uint8_t>& bytes, const char* magic, size_t length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

// A file the TGA reader refuses may still be an image a converter can copy.
static EncodedImage copyOf(std::vector<uint8_t>* bytes)
{
    if (startsWith(*bytes, "\x89PNG\r\n\x1a\n", 8))
        return {"image/png", ".png", std::move(*bytes)};
    if (startsWith(*bytes, "\xff\xd8\xff", 3))
        return {"image/jpeg", ".jpg", std::move(*bytes)};
    return {};
}

static TextureCheck checkTexture(const std::string& folder, const char* name)
{
    TextureCheck check = {name, resolveTexture(folder, name), false, "", {}, {}};
    std::vector<uint8_t> bytes;
    if (check.resolved.empty() || !readRegularFile(check.resolved, &bytes)) {
        check.failure = tgaStatusMessage(TGA_NOT_FOUND);
        return check;
    }
    const char* failure = "";
    check.usable = loadTgaFromMemory(bytes.data(), bytes.size(), &check.image, 1, &failure);
    if (!check.usable) {
        check.failure = failure;
        check.copy = copyOf(&bytes);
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

void releaseTextures(std::vector<TextureCheck>* checks)
{
    for (TextureCheck& check : *checks)
        freeTga(&check.image);
    checks->clear();
}

std::vector<std::string> filesRead(const std::string& model, const std::vector<TextureCheck>& checks)
{
    std::vector<std::string> files = {model};
    for (const TextureCheck& check : checks)
        if (!check.resolved.empty())
            files.push_back(check.resolved);
    return files;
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

// PNG bytes of rows in file order, written last row first.
static bool encodePngReversed(const TgaImage& tga, std::vector<uint8_t>* png)
{
    png->clear();
    if (tga.channels != 3 && tga.channels != 4)
        return false;
    return encodePng(PngPixels{tga.width, tga.height, tga.channels, tga.pixels, true}, png, nullptr);
}

bool imageForTexture(const TextureCheck& check, EncodedImage* image, std::string* why)
{
    if (check.usable) {
        image->mimeType = "image/png";
        image->extension = ".png";
        if (encodePngReversed(check.image, &image->bytes))
            return true;
        *why = "cannot encode the image as PNG - " + check.name;
        return false;
    }
    if (!check.copy.bytes.empty()) {
        *image = check.copy;
        return true;
    }
    *why = viewerLine(check);
    return false;
}

} // namespace msa
