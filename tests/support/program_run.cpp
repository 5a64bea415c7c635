/*
 * Runs child programs with their output sent to files. startProgram forks and execs, finishProgram
 * polls until the child ends or the deadline passes and then reads the files back, and runCommand
 * joins the two for a shell command. A pid from startProgram goes to finishProgram once, since
 * that call reaps it; stillRunning may be asked before then.
 */
#include "program_run.h"

#include "scratch_dir.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

pid_t startProgram(const std::vector<std::string>& argv, const std::string& dir,
                   const std::vector<std::string>& environment, const std::string& outputPath,
                   const std::string& errorsPath)
{
    // execve takes null-ended arrays of writable char pointers, so they point into these copies.
    // Both are complete before the fork, because growing a vector in the child could wait on a
    // heap lock another thread held.
    std::vector<std::string> arguments = argv;
    std::vector<char*> args;
    for (std::string& argument : arguments)
        args.push_back(&argument[0]);
    args.push_back(nullptr);
    std::vector<std::string> entries = environment;
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    std::fflush(nullptr);
    // Only async-signal-safe calls between fork and exec: Mesa has threads.
    pid_t child = fork();
    if (child == 0) {
        // Opened before chdir, so relative output paths start from the caller's folder, while a
        // relative argv[0] is looked up in dir.
        int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int none = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || none < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (child < 0)
        ADD_FAILURE() << "fork: " << std::strerror(errno);
    return child;
}

bool stillRunning(pid_t child)
{
    // WNOWAIT leaves an ended child for finishProgram to reap. With WNOHANG the call also succeeds
    // when nothing has ended, and then si_pid is 0.
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

ProgramRun finishProgram(pid_t child, std::chrono::steady_clock::time_point deadline,
                         const std::string& outputPath, const std::string& errorsPath,
                         const std::string& lateMessage)
{
    ProgramRun run = {-1, "", ""};
    int status = 0;
    pid_t done = 0;
    // waitpid comes before the clock, so a child that has already ended keeps its real status even
    // if the deadline is past.
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << lateMessage;
    } else if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A child ended by signal 11 gives 139, as a shell would report it.
        run.status = 128 + WTERMSIG(status);
    }
    run.output = readFile(outputPath);
    run.errors = readFile(errorsPath);
    return run;
}

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
        environment.push_back(*variable);
    return environment;
}

ProgramRun runCommand(const std::string& command)
{
    static int commands = 0;
    std::string base = processScratchDir() + "/command-" + std::to_string(getpid()) + "-" +
                       std::to_string(++commands);
    std::string outputPath = base + ".out", errorsPath = base + ".err";
    pid_t child = startProgram({"/bin/sh", "-c", command}, ".", currentEnvironment(), outputPath, errorsPath);
    if (child < 0)
        return {-1, "", ""};
    ProgramRun run = finishProgram(child, std::chrono::steady_clock::time_point::max(), outputPath, errorsPath,
                                   command + ": never finished");
    std::remove(outputPath.c_str());
    std::remove(errorsPath.c_str());
    return run;
}
