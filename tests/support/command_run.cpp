/*
 * Runs the command through popen and reads its output to the end before pclose collects the exit
 * status; a failed popen gives -1.
 */
#include "command_run.h"

#include <cstdio>
#include <sys/wait.h>

CommandRun runCommand(const std::string& command)
{
    CommandRun run = {-1, ""};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, got);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
