// The msa program run as a user runs it: arguments, a working folder, and
// its status, standard output and standard error kept apart.
#pragma once

#include "test_files.h"

#include <string>
#include <utility>
#include <vector>

struct MsaRun {
    int status; // exit status, 128 + N after signal N, -1 when it was killed or did not start
    std::string out;
    std::string err;
};

MsaRun runMsa(const std::vector<std::string>& args, const std::string& dir = "");

// msa run by wrapper: a program (a path) and its first arguments, which end
// by running what follows them, msa's path and args (a shell that sets a
// limit first, say).
MsaRun runMsaThrough(const std::vector<std::string>& wrapper, const std::vector<std::string>& args,
                     const std::string& dir = "");

// The path of the msa under test.
std::string msaProgram();

// True when path names anything, a dangling link included.
bool fileExists(const std::string& path);

// The names in a folder, sorted.
std::vector<std::string> folderEntries(const std::string& dir);

// A fresh folder NAME in this test program's scratch folder.
std::string freshDir(const std::string& name);

// A small model in the reader's format: one triangle mesh named meshName
// using material 0, whose texture is textureName (written between quotes).
std::string oneTriangleModel(const std::string& textureName, const std::string& meshName = "hull",
                             const std::string& materialName = "paint");

// The same triangle mesh with a material for each {name, texture name}.
std::string oneTriangleModelWithMaterials(const std::vector<std::pair<std::string, std::string>>& materials);

// A 2 × 2 raw 24-bit TGA whose bottom row (first in the file) is red and
// whose top row is blue.
std::string redBottomBlueTopTga();
