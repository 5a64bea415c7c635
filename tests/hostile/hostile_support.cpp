/*
 * Gives each case an empty folder and runs the viewer program with that folder as its working
 * directory. Both run functions start a child and then pass it to finishViewer, which collects its
 * status and output; the Escape variant runs a helper command between those two steps. The output
 * paths are derived from the folder, so start and finish must be given the same dir. enterDir and
 * leaveDir act on the working directory of the whole test process.
 */
#include "hostile_support.h"

#include "program_run.h"
#include "scratch_dir.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

std::string caseDir(const std::string& group, const std::string& name)
{
    std::filesystem::path dir = std::filesystem::path(processScratchDir()) / group / name;
    std::error_code ignored;
    // A removal error is swallowed here, but create_directories below takes no error code and
    // throws if it fails.
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// The test's environment, except that a sanitizer build of the viewer skips
// its leak check: Mesa unloads its driver before the check runs, which
// leaves the driver's allocations nameless and beyond suppression. The
// reader's own failure paths are leak-checked in this process.
static std::vector<std::string> viewerEnvironment()
{
    std::vector<std::string> environment;
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    for (const std::string& entry : currentEnvironment()) {
        // An inherited entry is held back and extended, so "ASAN_OPTIONS=a=1" reaches the child
        // once, as "ASAN_OPTIONS=a=1:detect_leaks=0"; the later setting wins.
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
            asan = entry + ":detect_leaks=0";
        else
            environment.push_back(entry);
    }
    environment.push_back(asan);
    return environment;
}

// For "/s/tga/Foo" and ".out" this gives "/s/tga/Foo/../Foo.out", beside the folder, so the
// captured output is not among the case's files. A trailing slash in dir would leave the file name
// empty.
static std::string outputPath(const std::string& dir, const char* suffix)
{
    return dir + "/../" + std::filesystem::path(dir).filename().string() + suffix;
}

static pid_t startViewer(const std::string& dir)
{
    return startProgram({VIEWER_PROGRAM}, dir, viewerEnvironment(), outputPath(dir, ".out"),
                        outputPath(dir, ".err"));
}

static ProgramRun finishViewer(pid_t child, const std::string& dir,
                               std::chrono::steady_clock::time_point deadline, int timeoutSeconds)
{
    return finishProgram(child, deadline, outputPath(dir, ".out"), outputPath(dir, ".err"),
                         "the viewer in " + dir + " was still running after " +
                             std::to_string(timeoutSeconds) + " s and was killed");
}

static std::chrono::steady_clock::time_point secondsFromNow(int seconds)
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

ProgramRun runViewerIn(const std::string& dir, int timeoutSeconds)
{
    pid_t child = startViewer(dir);
    if (child < 0)
        return {-1, "", ""};
    return finishViewer(child, dir, secondsFromNow(timeoutSeconds), timeoutSeconds);
}

ProgramRun runViewerUntilEscape(const std::string& dir, int timeoutSeconds)
{
    pid_t child = startViewer(dir);
    if (child < 0)
        return {-1, "", ""};
    // Taken before the window search, so the search and the pause below use up the same time
    // limit.
    auto deadline = secondsFromNow(timeoutSeconds);
    std::string helper = VIEWER_WINDOW_HELPER;
    ProgramRun search = runCommand("'" + helper + "' wait " + std::to_string(child) + " " +
                                   std::to_string(timeoutSeconds) + " '" VIEWER_WINDOW_TITLE "'");
    // Keeps the first word only: "12 34" gives "12". Without a separator, npos makes substr keep
    // everything.
    std::string window = search.output.substr(0, search.output.find_first_of(" \n"));
    // When no window was found the key press is skipped, but the child must still be waited for
    // below.
    if (search.status == 0 && !window.empty()) {
        // A moment of frames first.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (runCommand("'" + helper + "' escape " + window).status != 0)
            ADD_FAILURE() << "xdotool could not press Escape";
    }
    return finishViewer(child, dir, deadline, timeoutSeconds);
}

bool enterDir(const std::string& dir, std::string* previous)
{
    char here[4096];
    // If either call fails the directory is unchanged and previous is not written, so the caller
    // must not call leaveDir.
    if (!getcwd(here, sizeof here) || chdir(dir.c_str()) != 0) {
        ADD_FAILURE() << "cannot enter " << dir << ": " << std::strerror(errno);
        return false;
    }
    *previous = here;
    return true;
}

void leaveDir(const std::string& previous)
{
    if (chdir(previous.c_str()) != 0)
        ADD_FAILURE() << "cannot return to " << previous;
}
