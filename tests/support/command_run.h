// A shell command run to its end, its standard output kept.
#pragma once

#include <string>

struct CommandRun {
    int status;         // exit status, or -1 when it did not exit by itself
    std::string output; // standard output (add 2>&1 to the command for errors)
};

CommandRun runCommand(const std::string& command);
