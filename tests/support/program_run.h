// Programs a test runs to their end: their exit status, standard output and
// standard error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ProgramRun {
    int status;         // exit status, 128 + N after signal N, -1 when it did not start or was killed
    std::string output; // standard output
    std::string errors; // standard error
};

// A shell command (sh -c) run to its end.
ProgramRun runCommand(const std::string& command);

// Starts argv[0] (a path) with argv, in dir, with environment ("NAME=value"
// entries), reading /dev/null and writing to outputPath and errorsPath. -1,
// and a test failure, when it cannot be started.
pid_t startProgram(const std::vector<std::string>& argv, const std::string& dir,
                   const std::vector<std::string>& environment, const std::string& outputPath,
                   const std::string& errorsPath);

// True while child has not ended (it is not reaped here).
bool stillRunning(pid_t child);

// Waits for child until deadline; one still running then is killed and the
// test fails with lateMessage. What it wrote is read back from the files.
ProgramRun finishProgram(pid_t child, std::chrono::steady_clock::time_point deadline,
                         const std::string& outputPath, const std::string& errorsPath,
                         const std::string& lateMessage);

// This process's environment, one "NAME=value" entry each.
std::vector<std::string> currentEnvironment();
