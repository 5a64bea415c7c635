#include "msa_run.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

bool fileExists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> folderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string freshDir(const std::string& name)
{
    std::filesystem::path dir = std::filesystem::path(processScratchDir()) / name;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir);
    return dir.string();
}

MsaRun runMsa(const std::vector<std::string>& args, const std::string& dir)
{
    std::string base = processScratchDir() + "/msa-run";
    std::string outPath = base + ".out", errPath = base + ".err";
    std::vector<char*> argv;
    std::string program = MSA_PROGRAM;
    argv.push_back(&program[0]);
    std::vector<std::string> copies = args;
    for (std::string& arg : copies)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int none = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || none < 0 || (!dir.empty() && chdir(dir.c_str()) != 0))
            _exit(126);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(MSA_PROGRAM, argv.data());
        _exit(127);
    }
    MsaRun run = {-1, "", ""};
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

std::string oneTriangleModel(const std::string& textureName, const std::string& meshName,
                             const std::string& materialName)
{
    return "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 1\n"
           "\"" + meshName + "\" 0 0\n3\n"
           "0 0.0 0.0 0.0 0.0 0.0 -1\n0 1.0 0.0 0.0 1.0 0.0 -1\n0 0.0 1.0 0.0 0.0 0.25 -1\n"
           "1\n0.0 0.0 1.0\n1\n0 0 1 2 0 0 0 1\n\n"
           "Materials: 1\n\"" + materialName + "\"\n"
           "0.2 0.2 0.2 1.0\n0.8 0.6 0.4 1.0\n0.0 0.0 0.0 1.0\n0.1 0.2 0.3 1.0\n0.0\n1.0\n"
           "\"" + textureName + "\"\n\"\"\n\nBones: 0\n";
}

std::string redBottomBlueTopTga()
{
    std::string header("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\x18\0", 18);
    std::string red("\0\0\xff", 3), blue("\xff\0\0", 3); // B, G, R
    return header + red + red + blue + blue;
}
