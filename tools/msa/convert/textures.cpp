#include "textures.h"

#include "paths.h"

#include <msa/tga.h>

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

// Past this an image file is not read: the largest image allowed, as an
// uncompressed 32-bit BMP, is 256 MiB. The viewer's rule has no such limit.
static const off_t MOST_IMAGE_FILE_BYTES = off_t(300) << 20;
static const char* const IMAGE_FILE_TOO_LARGE = "the file is larger than any image allowed";

// The whole file, if it is still a regular file when opened: the open does
// not wait, so a FIFO put in its place cannot stop the tool. With tooLarge,
// a file past MOST_IMAGE_FILE_BYTES is left unread and *tooLarge set.
static bool readRegularFile(const std::string& path, std::vector<uint8_t>* bytes, bool* tooLarge = nullptr)
{
    bytes->clear();
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (ok && tooLarge && status.st_size > MOST_IMAGE_FILE_BYTES) {
        *tooLarge = true;
        ok = false;
    }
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

static const char* notFound()
{
    return tgaStatusMessage(TGA_NOT_FOUND);
}

static TextureCheck emptyCheck(const char* name)
{
    TextureCheck check;
    check.name = name;
    check.foundBy = FOUND_NONE;
    check.usable = false;
    check.format = IMAGE_UNKNOWN;
    check.image = Image{};
    check.animation = AnimatedTexture{};
    check.viewerUsable = false;
    return check;
}

// The viewer's verdict on a file's bytes: a TGA it decodes (option value
// 1). *tga keeps the pixels when wanted.
static void judgeBytesAsViewer(const std::vector<uint8_t>& bytes, TextureCheck* check, Image* tga)
{
    TgaImage decoded;
    const char* failure = "";
    check->viewerUsable = loadTgaFromMemory(bytes.data(), bytes.size(), &decoded, 1, &failure);
    if (!check->viewerUsable)
        check->viewerFailure = failure;
    else if (tga)
        *tga = Image{IMAGE_TGA, decoded.width, decoded.height, decoded.channels, decoded.pixels};
    else
        freeTga(&decoded);
}

// The viewer's verdict on the file its rule finds, read here; *bytes (when
// not null) keeps what was read.
static void judgeAsViewer(const std::string& folder, TextureCheck* check, Image* tga,
                          std::vector<uint8_t>* bytes, std::string* resolved)
{
    *resolved = resolveTexture(folder, check->name.c_str());
    std::vector<uint8_t> read;
    if (resolved->empty() || !readRegularFile(*resolved, &read)) {
        check->viewerFailure = notFound();
        return;
    }
    judgeBytesAsViewer(read, check, tga);
    if (bytes)
        *bytes = std::move(read);
}

static void takeViewerVerdict(const std::string& folder, TextureCheck* check)
{
    judgeAsViewer(folder, check, &check->image, &check->bytes, &check->resolved);
    check->usable = check->viewerUsable;
    check->failure = check->viewerFailure;
    if (!check->resolved.empty()) {
        check->foundBy = isRegularFile(inFolder(folder, check->name)) ? FOUND_AS_WRITTEN : FOUND_WITH_SLASHES;
        check->format = imageFormatOf(check->bytes.data(), check->bytes.size());
    }
}

// An animated texture's frame 0, found from the .ini's folder: its bytes
// replace the .ini's in check->bytes.
static bool readFrameZero(TextureCheck* check)
{
    ImageFailure failure = {};
    if (!parseAnimatedTexture(check->bytes.data(), check->bytes.size(), &check->animation, &failure)) {
        check->failure = failure.message;
        return false;
    }
    char path[4096];
    FoundBy foundBy;
    const char* frame = check->animation.frames[0].file;
    bool tooLarge = false;
    if (!findTexture(folderOf(check->resolved).c_str(), frame, path, sizeof path, &foundBy) ||
        !readRegularFile(path, &check->bytes, &tooLarge)) {
        check->failure = tooLarge ? std::string("animated texture: frame 0: ") + IMAGE_FILE_TOO_LARGE
                                  : std::string("animated texture: frame 0 not found: ") + frame;
        check->bytes.clear();
        return false;
    }
    check->frameFile = path;
    return true;
}

// msa's own verdict, and the viewer's beside it: when both rules find the
// same file, as they mostly do, it is read once.
static void takeOwnVerdict(const std::string& folder, TextureCheck* check)
{
    char path[4096];
    bool found = findTexture(folder.c_str(), check->name.c_str(), path, sizeof path, &check->foundBy);
    bool tooLarge = false;
    if (found && !readRegularFile(path, &check->bytes, &tooLarge)) {
        if (!tooLarge)
            check->foundBy = FOUND_NONE;
        found = false;
    }
    std::string viewerPath = resolveTexture(folder, check->name.c_str());
    if (found && viewerPath == path) {
        judgeBytesAsViewer(check->bytes, check, nullptr);
    } else {
        std::string ignored;
        judgeAsViewer(folder, check, nullptr, nullptr, &ignored);
    }
    if (!found) {
        if (tooLarge)
            check->resolved = path;
        check->failure = tooLarge ? IMAGE_FILE_TOO_LARGE : notFound();
        return;
    }
    check->resolved = path;
    check->format = imageFormatOf(check->bytes.data(), check->bytes.size());
    if (check->format == IMAGE_ANIMATED && !readFrameZero(check))
        return;
    ImageFailure failure = {};
    check->usable = decodeImage(check->bytes.data(), check->bytes.size(), &check->image, &failure);
    if (!check->usable)
        check->failure = check->format == IMAGE_ANIMATED ? std::string("animated texture: frame 0: ") + failure.message
                                                         : std::string(failure.message);
}

std::vector<TextureCheck> checkTextures(const Model* model, const std::string& folder, TextureRule rule)
{
    std::vector<TextureCheck> checks;
    for (uint32_t m = 0; m < model->materialCount; m++) {
        TextureCheck check = emptyCheck(model->materials[m].textureName);
        if (rule == TEXTURES_AS_VIEWER)
            takeViewerVerdict(folder, &check);
        else
            takeOwnVerdict(folder, &check);
        checks.push_back(std::move(check));
    }
    return checks;
}

void releaseTextures(std::vector<TextureCheck>* checks)
{
    for (TextureCheck& check : *checks) {
        freeImage(&check.image);
        freeAnimatedTexture(&check.animation);
    }
    checks->clear();
}

std::vector<std::string> filesRead(const std::vector<std::string>& modelFiles, const std::vector<TextureCheck>& checks)
{
    std::vector<std::string> files = modelFiles;
    for (const TextureCheck& check : checks) {
        if (!check.resolved.empty())
            files.push_back(check.resolved);
        if (!check.frameFile.empty())
            files.push_back(check.frameFile);
    }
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

} // namespace msa
