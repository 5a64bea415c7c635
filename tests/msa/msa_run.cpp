/*
 * Starts the msa program for the tests and builds the folders and small input files they use. A
 * run goes through runMsaThrough, which puts the command line together, starts the child with its
 * two outputs sent to files in the scratch folder, waits, and hands back what they hold; runMsa is
 * the same without a wrapper. The two output files have fixed names, so runs within one scratch
 * folder must follow one another.
 */
#include "msa_run.h"
#include "program_run.h"
#include "test_files.h"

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
    // lstat looks at the link itself; stat would follow it and fail when the target is gone.
    return lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> folderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    // With an error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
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
    // A failed removal is ignored, but create_directories has no error code and throws when the
    // folder cannot be made.
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::string msaProgram()
{
    return MSA_PROGRAM;
}

MsaRun runMsa(const std::vector<std::string>& args, const std::string& dir)
{
    return runMsaThrough({}, args, dir);
}

MsaRun runMsaThrough(const std::vector<std::string>& wrapper, const std::vector<std::string>& args,
                     const std::string& dir)
{
    std::string base = processScratchDir() + "/msa-run";
    std::vector<std::string> argv = wrapper;
    argv.push_back(MSA_PROGRAM);
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t child = startProgram(argv, dir.empty() ? "." : dir, currentEnvironment(), base + ".out", base + ".err");
    // The deadline keeps a hanging msa from holding up the whole test program.
    ProgramRun run = finishProgram(child, std::chrono::steady_clock::now() + std::chrono::seconds(120),
                                   base + ".out", base + ".err", "msa did not end within 120 s");
    return MsaRun{run.status, run.output, run.errors};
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

std::string oneTriangleModelWithMaterials(const std::vector<std::pair<std::string, std::string>>& materials)
{
    std::string text = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 1\n\"hull\" 0 0\n3\n"
                       "0 0.0 0.0 0.0 0.0 0.0 -1\n0 1.0 0.0 0.0 1.0 0.0 -1\n0 0.0 1.0 0.0 0.0 0.25 -1\n"
                       "1\n0.0 0.0 1.0\n1\n0 0 1 2 0 0 0 1\n\n"
                       "Materials: " + std::to_string(materials.size()) + "\n";
    for (const auto& [name, texture] : materials)
        text += "\"" + name + "\"\n0.2 0.2 0.2 1.0\n0.8 0.6 0.4 1.0\n0.0 0.0 0.0 1.0\n0.1 0.2 0.3 1.0\n0.0\n1.0\n"
                "\"" + texture + "\"\n\"\"\n";
    return text + "\nBones: 0\n";
}

std::string redBottomBlueTopTga()
{
    // The length is given because the text starts with a NUL: without it the string would be
    // empty. The colours below need theirs for the same reason.
    std::string header("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\x18\0", 18);
    std::string red("\0\0\xff", 3), blue("\xff\0\0", 3); // B, G, R
    return header + red + red + blue + blue;
}
