// A texture file, whatever it holds: an image, or an animated texture whose
// frame 0 is the picture.
#include "image_decoders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace msa {

namespace {

// Past this a file is refused unread: the largest image allowed, as an
// uncompressed 32-bit BMP, is 256 MiB.
constexpr off_t MOST_FILE_BYTES = off_t(300) << 20;

// From this size on, an uncompressed BMP is decoded as it is read.
constexpr size_t LARGE_BMP_BYTES = size_t(1) << 20;

struct FileBytes {
    uint8_t* data;
    size_t size;
};

// A regular file opened, with its size. The open does not wait, so a FIFO
// put in the file's place cannot stop the caller.
bool openRegularFile(const char* path, int* fd, size_t* size, ImageFailure* failure)
{
    *fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (*fd < 0 || fstat(*fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (*fd >= 0)
            close(*fd);
        return imageFailed(failure, IMAGE_NOT_FOUND, nullptr, "File not found");
    }
    if (status.st_size > MOST_FILE_BYTES) {
        close(*fd);
        return imageFailed(failure, IMAGE_TOO_LARGE, nullptr, "the file is larger than any image allowed");
    }
    *size = size_t(status.st_size);
    return true;
}

// The whole of the open file.
bool readAll(int fd, size_t size, FileBytes* bytes, ImageFailure* failure)
{
    *bytes = FileBytes{};
    bytes->data = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!bytes->data)
        return imageFailed(failure, IMAGE_OUT_OF_MEMORY, nullptr, "out of memory");
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, bytes->data + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    bytes->size = got;
    if (got < size) {
        std::free(bytes->data);
        *bytes = FileBytes{};
        return imageFailed(failure, IMAGE_READ_FAILED, nullptr, "the file cannot be read");
    }
    return true;
}

// A large uncompressed BMP, most of it pixel rows to be converted once, is
// decoded as its rows are read: holding the whole file first costs as much
// again. *handled false for any other file.
bool decodeLargeBmp(int fd, size_t size, Image* image, ImageFailure* failure, bool* handled)
{
    *handled = false;
    if (size < LARGE_BMP_BYTES)
        return false;
    uint8_t head[4096];
    ssize_t n = pread(fd, head, sizeof head, 0);
    if (n <= 0 || imageFormatOf(head, size_t(n)) != IMAGE_BMP)
        return false;
    return decodeBmpFromFile(fd, head, size_t(n), size, image, failure, handled);
}

// The file's bytes, unless it was a large BMP and is decoded already.
bool readOrDecode(const char* path, FileBytes* bytes, Image* image, ImageFailure* failure, bool* decoded)
{
    *bytes = FileBytes{};
    int fd = -1;
    size_t size = 0;
    if (!openRegularFile(path, &fd, &size, failure))
        return false;
    bool ok = decodeLargeBmp(fd, size, image, failure, decoded);
    if (!*decoded)
        ok = readAll(fd, size, bytes, failure);
    close(fd);
    return ok;
}

std::string folderOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(path, size_t(slash - path) + (slash == path ? 1 : 0)) : std::string();
}

bool decodeFile(const char* path, Image* image, ImageFailure* failure)
{
    FileBytes bytes;
    bool decoded = false;
    bool ok = readOrDecode(path, &bytes, image, failure, &decoded);
    if (!ok || decoded)
        return ok;
    ok = decodeImage(bytes.data, bytes.size, image, failure);
    std::free(bytes.data);
    return ok;
}

bool loadFrameZero(const char* iniPath, const AnimatedTexture& animation, Image* image, char* frameFile,
                   size_t frameFileSize, ImageFailure* failure)
{
    // A path cut to fit here is longer than any path open takes.
    char framePath[PATH_MAX + 1];
    FoundBy foundBy = FOUND_NONE;
    if (!findTexture(folderOf(iniPath).c_str(), animation.frames[0].file, framePath, sizeof framePath, &foundBy)) {
        std::string text = std::string("frame 0 not found: ") + animation.frames[0].file;
        return imageFailed(failure, IMAGE_NOT_FOUND, "animated texture", text.c_str());
    }
    if (frameFile && frameFileSize) {
        std::strncpy(frameFile, framePath, frameFileSize - 1);
        frameFile[frameFileSize - 1] = '\0';
    }
    if (decodeFile(framePath, image, failure))
        return true;
    if (failure) {
        std::string text = std::string("frame 0: ") + failure->message;
        imageFailed(failure, failure->status, "animated texture", text.c_str());
    }
    return false;
}

} // namespace

bool loadTextureImage(const char* path, Image* image, AnimatedTexture* animation, char* frameFile,
                      size_t frameFileSize, ImageFailure* failure)
{
    *image = Image{};
    if (animation)
        *animation = AnimatedTexture{};
    if (frameFile && frameFileSize)
        frameFile[0] = '\0';
    FileBytes bytes;
    bool decoded = false;
    bool read = readOrDecode(path, &bytes, image, failure, &decoded);
    if (!read || decoded)
        return read;
    if (imageFormatOf(bytes.data, bytes.size) != IMAGE_ANIMATED) {
        bool ok = decodeImage(bytes.data, bytes.size, image, failure);
        std::free(bytes.data);
        return ok;
    }
    AnimatedTexture parsed;
    bool ok = parseAnimatedTexture(bytes.data, bytes.size, &parsed, failure);
    std::free(bytes.data);
    if (!ok)
        return false;
    ok = loadFrameZero(path, parsed, image, frameFile, frameFileSize, failure);
    if (ok && animation)
        *animation = parsed;
    else
        freeAnimatedTexture(&parsed);
    return ok;
}

} // namespace msa
