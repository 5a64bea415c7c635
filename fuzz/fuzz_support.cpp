#include "fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

static std::string scratch;
static int startDir = -1;

static void removeScratchDir()
{
    if (scratch.empty())
        return;
    if (DIR* dir = opendir(scratch.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                unlink((scratch + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    rmdir(scratch.c_str());
}

void startFuzzTarget(const char* targetName)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + targetName + "-XXXXXX";
    startDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!mkdtemp(&pattern[0]) || startDir < 0) {
        std::perror(pattern.c_str());
        std::exit(2);
    }
    scratch = pattern;
    std::atexit(removeScratchDir);
}

std::string scratchPath(const char* name)
{
    return scratch + "/" + name;
}

void writeInput(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        fuzzFailure("cannot write the input to %s", path.c_str());
}

void enterScratchDir()
{
    if (chdir(scratch.c_str()) != 0)
        fuzzFailure("cannot enter %s", scratch.c_str());
}

void leaveScratchDir()
{
    if (fchdir(startDir) != 0)
        fuzzFailure("cannot return to the starting folder");
}

void fuzzFailure(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::fputs("fuzz target: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}
