#include "hostile_support.h"

#include "command_run.h"
#include "scratch_dir.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

std::string caseDir(const std::string& group, const std::string& name)
{
    std::filesystem::path dir = std::filesystem::path(processScratchDir()) / group / name;
    std::error_code ignored;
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
    for (char** variable = environ; *variable; ++variable) {
        std::string entry = *variable;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
            asan = entry + ":detect_leaks=0";
        else
            environment.push_back(entry);
    }
    environment.push_back(asan);
    return environment;
}

static std::string outputPath(const std::string& dir, const char* suffix)
{
    return dir + "/../" + std::filesystem::path(dir).filename().string() + suffix;
}

static pid_t startViewer(const std::string& dir)
{
    std::string outPath = outputPath(dir, ".out");
    std::string errPath = outputPath(dir, ".err");
    std::vector<std::string> environment = viewerEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    char programName[] = "viewer";
    char* argv[] = {programName, nullptr};
    std::fflush(nullptr);
    // Only async-signal-safe calls between fork and exec: Mesa has threads.
    pid_t child = fork();
    if (child == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int none = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || none < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(VIEWER_PROGRAM, argv, envp.data());
        _exit(127);
    }
    if (child < 0)
        ADD_FAILURE() << "fork: " << std::strerror(errno);
    return child;
}

// Waits for the viewer to end, at most until deadline, and kills it then.
static ProgramRun finishViewer(pid_t child, const std::string& dir,
                               std::chrono::steady_clock::time_point deadline, int timeoutSeconds)
{
    ProgramRun run = {-1, "", ""};
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the viewer in " << dir << " was still running after " << timeoutSeconds
                      << " s and was killed";
    } else if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.status = 128 + WTERMSIG(status);
    }
    run.output = readFile(outputPath(dir, ".out"));
    run.errors = readFile(outputPath(dir, ".err"));
    return run;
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

static bool stillRunning(pid_t child)
{
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

ProgramRun runViewerUntilEscape(const std::string& dir, int timeoutSeconds)
{
    pid_t child = startViewer(dir);
    if (child < 0)
        return {-1, "", ""};
    auto deadline = secondsFromNow(timeoutSeconds);
    std::string window;
    while (window.empty() && std::chrono::steady_clock::now() < deadline && stillRunning(child)) {
        window = runCommand("xdotool search --name '^Milkshape Vertex-array loader$' 2>/dev/null").output;
        if (window.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    window = window.substr(0, window.find_first_of(" \n"));
    if (!window.empty()) {
        // A moment of frames first; then the pointer over the window gives
        // it the keyboard (there is no window manager).
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::string key = "xdotool mousemove --window " + window + " 125 20 key Escape 2>/dev/null";
        if (std::system(key.c_str()) != 0)
            ADD_FAILURE() << "xdotool could not press Escape";
    }
    return finishViewer(child, dir, deadline, timeoutSeconds);
}

bool enterDir(const std::string& dir, std::string* previous)
{
    char here[4096];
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
