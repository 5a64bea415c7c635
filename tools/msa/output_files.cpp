#include "output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

static std::string folderPart(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

static std::string namePart(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with its folder made absolute and free of links, "" when the
// folder does not exist.
static std::string canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!realpath(folderPart(path).c_str(), resolved))
        return "";
    return std::string(resolved) + "/" + namePart(path);
}

bool outputAllowed(const std::string& path, const std::vector<std::string>& inputs, bool force,
                   std::string* error)
{
    struct stat out;
    bool exists = stat(path.c_str(), &out) == 0;
    std::string outPath = canonical(path);
    for (const std::string& input : inputs) {
        struct stat in;
        bool sameFile = exists && stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
        if (sameFile || path == input || (!outPath.empty() && outPath == canonical(input))) {
            *error = path + ": would be written over the input " + input;
            return false;
        }
    }
    if (exists && S_ISDIR(out.st_mode)) {
        *error = path + ": is a folder";
        return false;
    }
    struct stat link;
    if (!force && (exists || lstat(path.c_str(), &link) == 0)) {
        *error = path + ": exists (--force replaces it)";
        return false;
    }
    return true;
}

bool makeTemporaryBeside(const std::string& path, std::string* temporary, std::string* error)
{
    std::string pattern = folderPart(path) + "/." + namePart(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = path + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; an output gets the usual mode.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    *temporary = name.data();
    return true;
}

bool moveIntoPlace(const std::string& temporary, const std::string& path, std::string* error)
{
    if (rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    *error = path + ": cannot be written: " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
}

static bool writeSpan(int fd, ByteSpan span)
{
    size_t done = 0;
    while (done < span.size) {
        ssize_t wrote = write(fd, span.data + done, span.size - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

namespace {

// Disk space taken ahead of a streamed file's writes, so that they need not
// each find room (a third of the time of writing a large file on ext4).
const off_t RESERVE_STEP = off_t{16} << 20;

// A streamed file's descriptor, how far it is written and reserved, and the
// error of its first failed write, kept before the writer's own work can
// change errno.
struct FileTarget {
    int fd;
    off_t written;
    off_t reserved;
    int error;
};

// Space for the bytes up to end, without changing the file's size. Only an
// aid: a file system that cannot reserve is written all the same.
void reserveTo(FileTarget* file, off_t end)
{
    while (file->reserved >= 0 && file->reserved < end) {
        off_t step = std::max(RESERVE_STEP, end - file->reserved);
        if (fallocate(file->fd, FALLOC_FL_KEEP_SIZE, file->reserved, step) != 0)
            file->reserved = -1;
        else
            file->reserved += step;
    }
}

bool putToFile(void* target, const uint8_t* data, size_t size)
{
    FileTarget* file = static_cast<FileTarget*>(target);
    reserveTo(file, file->written + static_cast<off_t>(size));
    if (writeSpan(file->fd, {data, size})) {
        file->written += static_cast<off_t>(size);
        return true;
    }
    file->error = errno ? errno : EIO;
    return false;
}

// What was reserved past the end goes back; the file's bytes are whole
// whether or not it does.
void giveBackReserve(FileTarget* file)
{
    if (file->reserved > file->written && ftruncate(file->fd, file->written) != 0)
        file->reserved = -1;
}

} // namespace

static bool writeAll(const std::string& temporary, const OutputFile& file, std::string* error)
{
    // The temporary file is new and empty. No O_TRUNC: ext4 takes a
    // truncation to nothing for a file being replaced and, at close, starts
    // writing all of it out to disk, which costs a large output many
    // milliseconds.
    FileTarget target = {open(temporary.c_str(), O_WRONLY | O_CLOEXEC), 0, 0, 0};
    bool ok = target.fd >= 0;
    if (!ok)
        target.error = errno;
    ByteSink sink = {putToFile, &target};
    for (size_t i = 0; ok && i < file.spans.size(); i++)
        ok = putToFile(&target, file.spans[i].data, file.spans[i].size);
    if (ok && file.stream)
        ok = file.stream(file.source, &sink);
    int saved = target.error;
    if (ok)
        giveBackReserve(&target);
    if (target.fd >= 0 && close(target.fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok)
        *error = file.path + ": cannot be written: " + std::strerror(saved ? saved : EIO);
    return ok;
}

bool writeOutputs(const std::vector<OutputFile>& files, std::string* error)
{
    std::vector<std::string> temporaries;
    bool ok = true;
    for (const OutputFile& file : files) {
        std::string temporary;
        ok = makeTemporaryBeside(file.path, &temporary, error);
        if (!ok)
            break;
        temporaries.push_back(temporary);
        ok = writeAll(temporary, file, error);
        if (!ok)
            break;
    }
    for (size_t i = 0; ok && i < files.size(); i++) {
        ok = rename(temporaries[i].c_str(), files[i].path.c_str()) == 0;
        if (!ok) {
            *error = files[i].path + ": cannot be written: " + std::strerror(errno);
            // What was already renamed is part of a conversion that failed.
            for (size_t j = 0; j < i; j++)
                unlink(files[j].path.c_str());
        } else {
            temporaries[i].clear();
        }
    }
    for (const std::string& temporary : temporaries)
        if (!temporary.empty())
            unlink(temporary.c_str());
    return ok;
}
