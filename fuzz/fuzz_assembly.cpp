// .model files put together from their parts: each input is a .model text,
// then optionally a NUL byte and the bytes of one more part file. Both are
// written into a scratch folder made once for the run (removed at exit),
// beside fixed parts: a mesh piece, a materials piece one folder up, a
// bones piece spelt in other letter case, a piece the games' reading
// refuses, and a folder named like a file. readModelAssembly then reads the
// .model from there.
//
// Promises checked: a refused .model gives one line naming the .model,
// with nothing left allocated (the leak checker watches); a record that is
// put together has its tables and indices inside them, each part it names
// was found in the scratch folder, its files are listed once each, the
// bytes are a .model by isModelAssembly, and the writer takes the record
// and its text reads back with the same meshes and triangles.
//
// Inputs that could reach files outside the scratch folder (an absolute
// part name, or more climbs than the folder has levels) are passed over:
// the lookup follows them as msa does, to any file on the machine.
#include "fuzz_support.h"
#include "model_assembly.h"

#include <msa/milkshape.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <sys/stat.h>

using namespace msa;

static std::string scratch; // the run's folder, made by LLVMFuzzerInitialize
static std::string modelPath; // scratch/a/b/in.model
static std::string partPath;  // scratch/a/b/part.txt, the input's own part

static const char* const MESH_PIECE = "Meshes: 1\n\"box\" 0 0\n3\n0 0 0 0 0 0 -1\n0 1 0 0 1 0 -1\n"
                                      "0 0 1 0 0 1 -1\n1\n0 0 1\n1\n0 0 1 2 0 0 0 1\n";
static const char* const MATERIALS_PIECE = "Materials: 1\n\"skin\"\n0.2 0.2 0.2 1\n0.8 0.8 0.8 1\n"
                                           "0 0 0 1\n0 0 0 1\n0\n1\n\"tap.png\"\n\"\"\n";
static const char* const BONES_PIECE = "Frames: 12\nFrame: 3\nBones: 1\n\"root\"\n\"\"\n"
                                       "0 0 0 0 0 0 0\n1\n1 0 0 0\n1\n1 0 0 0\n";
static const char* const REFUSED_PIECE = "Meshes: 1\n\"cut\" 0 0\n5\n0 0 0\n";

static void writeFile(const std::string& path, const void* bytes, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || (size > 0 && std::fwrite(bytes, 1, size, file) != size) || std::fclose(file) != 0)
        fuzzFailure("cannot write %s", path.c_str());
}

static void makeFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0755) != 0)
        fuzzFailure("cannot make %s", path.c_str());
}

static void removeScratch()
{
    if (scratch.empty())
        return;
    const char* files[] = {"a/b/in.model", "a/b/part.txt", "a/b/mesh.txt", "a/materials.txt",
                           "a/b/Bones.TXT", "a/b/sub/refused.txt"};
    for (const char* file : files)
        std::remove((scratch + "/" + file).c_str());
    const char* folders[] = {"a/b/folder.txt", "a/b/sub", "a/b", "a", ""};
    for (const char* folder : folders)
        rmdir((scratch + "/" + folder).c_str());
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-assembly-XXXXXX";
    if (!mkdtemp(&pattern[0]))
        fuzzFailure("cannot make a scratch folder from %s", pattern.c_str());
    scratch = pattern;
    std::atexit(removeScratch);
    makeFolder(scratch + "/a");
    makeFolder(scratch + "/a/b");
    makeFolder(scratch + "/a/b/sub");
    makeFolder(scratch + "/a/b/folder.txt");
    writeFile(scratch + "/a/b/mesh.txt", MESH_PIECE, std::strlen(MESH_PIECE));
    writeFile(scratch + "/a/materials.txt", MATERIALS_PIECE, std::strlen(MATERIALS_PIECE));
    writeFile(scratch + "/a/b/Bones.TXT", BONES_PIECE, std::strlen(BONES_PIECE));
    writeFile(scratch + "/a/b/sub/refused.txt", REFUSED_PIECE, std::strlen(REFUSED_PIECE));
    modelPath = scratch + "/a/b/in.model";
    partPath = scratch + "/a/b/part.txt";
    return 0;
}

// An absolute name after "=" (spaces and tabs skipped), or more ".." than
// the two levels between the .model and the scratch folder.
static bool leavesScratch(const uint8_t* data, size_t size)
{
    int climbs = 0;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '.' && i + 1 < size && data[i + 1] == '.') {
            climbs++;
            i++;
        } else if (data[i] == '=') {
            size_t j = i + 1;
            while (j < size && (data[j] == ' ' || data[j] == '\t'))
                j++;
            if (j < size && (data[j] == '/' || data[j] == '\\'))
                return true;
        }
    }
    return climbs > 2;
}

static void checkError(const std::string& error)
{
    if (error.compare(0, modelPath.size(), modelPath) != 0 || error.size() <= modelPath.size() ||
        error[modelPath.size()] != ':')
        fuzzFailure("a refusal that does not name the .model first: \"%s\"", error.c_str());
    if (error.find('\n') != std::string::npos)
        fuzzFailure("a refusal of more than one line: \"%s\"", error.c_str());
}

static void checkPart(const std::string& found, const char* what)
{
    if (!found.empty() && found.compare(0, scratch.size() + 1, scratch + "/") != 0)
        fuzzFailure("the %s part found outside the scratch folder: %s", what, found.c_str());
}

static void checkRecord(const MilkshapeFile* file)
{
    if ((file->meshCount && !file->meshes) || (file->materialCount && !file->materials) ||
        (file->boneCount && !file->bones) || (file->warningCount && !file->warnings))
        fuzzFailure("a count without its table");
    for (uint32_t i = 0; i < file->meshCount; i++) {
        const MilkshapeMesh& mesh = file->meshes[i];
        for (uint32_t t = 0; t < mesh.triangleCount; t++)
            for (int k = 0; k < 3; k++) {
                int32_t corner = mesh.triangles[t].vertexIndices[k];
                int32_t normal = mesh.triangles[t].normalIndices[k];
                if (corner < 0 || uint32_t(corner) >= mesh.vertexCount || normal < 0 ||
                    uint32_t(normal) >= mesh.normalCount)
                    fuzzFailure("mesh %u, triangle %u: an index outside its table", i, t);
            }
    }
}

static uint64_t trianglesOf(const MilkshapeFile* file)
{
    uint64_t triangles = 0;
    for (uint32_t i = 0; i < file->meshCount; i++)
        triangles += file->meshes[i].triangleCount;
    return triangles;
}

// The writer takes the record, and its text reads back alike.
static void checkWritten(const MilkshapeFile* file)
{
    MilkshapeText text = {};
    char message[512] = "";
    if (!writeMilkshapeToText(file, &text, message, sizeof message))
        fuzzFailure("the writer refused a record put together: %s", message);
    MilkshapeFile* again =
        readMilkshapeFromMemory(text.bytes, text.size, "written.txt", message, sizeof message, nullptr);
    if (!again)
        fuzzFailure("the written text does not read: %s", message);
    if (again->meshCount != file->meshCount || trianglesOf(again) != trianglesOf(file) ||
        again->materialCount != file->materialCount || again->boneCount != file->boneCount)
        fuzzFailure("the written text reads back as another record");
    releaseMilkshape(again);
    releaseMilkshapeText(&text);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (leavesScratch(data, size))
        return 0;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, '\0', size));
    size_t modelSize = nul ? static_cast<size_t>(nul - data) : size;
    writeFile(modelPath, data, modelSize);
    if (nul)
        writeFile(partPath, nul + 1, size - modelSize - 1);
    else
        std::remove(partPath.c_str());

    AssemblyParts parts;
    std::string error;
    MilkshapeFile* file = readModelAssembly(modelPath, &parts, &error);
    checkPart(parts.meshes, "Meshes");
    checkPart(parts.materials, "Materials");
    checkPart(parts.bones, "Bones");
    if (!file) {
        checkError(error);
        return 0;
    }
    if (!error.empty())
        fuzzFailure("an error beside a record: \"%s\"", error.c_str());
    if (!isModelAssembly(data, modelSize))
        fuzzFailure("put together from bytes that are not a .model file");
    std::vector<std::string> files = assemblyFiles(parts);
    for (size_t i = 0; i < files.size(); i++)
        for (size_t j = i + 1; j < files.size(); j++)
            if (files[i] == files[j])
                fuzzFailure("%s listed twice", files[i].c_str());
    checkRecord(file);
    checkWritten(file);
    releaseMilkshape(file);
    return 0;
}
