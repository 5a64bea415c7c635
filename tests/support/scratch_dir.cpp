#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

std::string makeScratchDir(const char* name)
{
    // Inside the program's own folder, so that a test that fails before it
    // removes its folder leaves nothing behind when the program ends.
    std::string parent = processScratchDir();
    std::string pattern = (parent.empty() ? std::string("/tmp") : parent) + "/" + name + "-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        return "";
    }
    return pattern;
}

void removeScratchDir(const std::string& dir)
{
    if (dir.rfind("/tmp/", 0) != 0 || dir.size() <= 5)
        return;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

namespace {

// Handed to death-test children as "PID:FOLDER"; only a child of PID takes
// it, so a value inherited from anywhere else is ignored.
const char* const HANDED_DOWN = "VIEWER_TEST_SCRATCH";

struct ProcessScratch {
    std::string dir;
    pid_t owner; // the process that made dir and removes it; 0 for a child
};

ProcessScratch processScratch;

std::string parentsFolder()
{
    const char* value = std::getenv(HANDED_DOWN);
    if (!value)
        return "";
    std::string text = value;
    size_t colon = text.find(':');
    if (colon == std::string::npos || text.substr(0, colon) != std::to_string(getppid()))
        return "";
    return text.substr(colon + 1);
}

void removeOwnFolder()
{
    if (processScratch.owner == getpid())
        removeScratchDir(processScratch.dir);
}

// Runs before main, while the program has one thread: setenv is not safe
// once Mesa's threads may read the environment.
void makeProcessScratch()
{
    processScratch.dir = parentsFolder();
    if (!processScratch.dir.empty())
        return;
    std::string pattern = "/tmp/viewer-test-XXXXXX";
    if (!mkdtemp(&pattern[0]))
        return;
    processScratch.dir = pattern;
    processScratch.owner = getpid();
    std::string handed = std::to_string(getpid()) + ":" + pattern;
    setenv(HANDED_DOWN, handed.c_str(), 1);
    std::atexit(removeOwnFolder);
}

const bool made = (makeProcessScratch(), true);

} // namespace

std::string processScratchDir()
{
    (void)made;
    if (processScratch.dir.empty())
        ADD_FAILURE() << "no scratch folder could be made in /tmp";
    return processScratch.dir;
}
