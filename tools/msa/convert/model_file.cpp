/*
 * Opens a model for the rest of the tool, either as a MilkshapeFile or as a Model of per-mesh
 * arrays. readMilkshapeArgument refuses folders and devices, tells a .model from a single file by
 * its first bytes, and gathers the warnings. readModelArgument either passes that record through
 * modelOfMilkshape or calls the viewer's readModel, a path without .model handling, warnings or a
 * choice of normals. A Model left half built by a failure goes to releaseModel as it stands, so
 * its counts and pointers are kept in step while it is filled.
 */
#include "model_file.h"

#include "model_assembly.h"
#include "paths.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace msa {

// A path that stat cannot look up is not refused here; the error is left to the reader that tries
// to open it. stat follows links, so a link to a regular file passes.
static bool refusedAsFile(const std::string& path, std::string* message)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return false;
    *message = path + (S_ISDIR(status.st_mode) ? ": is a folder, not a model file" : ": is not a regular file");
    return true;
}

// The library's "FILE:LINE: what" as "FILE:LINE: warning: what".
// "FILE:LINE: warning: ...", FILE being the file the warning is in: the
// model, or for a .model the part whose line it is.
static std::string warningLine(const std::string& path, const MilkshapeWarning& warning)
{
    std::string text = warning.text ? warning.text : "";
    std::string at = ":" + std::to_string(warning.line) + ": ";
    size_t found = text.find(at);
    if (found != std::string::npos) {
        size_t rest = found + at.size();
        return text.substr(0, rest) + "warning: " + text.substr(rest);
    }
    return path + at.substr(1) + "warning: " + text;
}

static void collectWarnings(const std::string& path, const MilkshapeFile* file, std::vector<std::string>* warnings)
{
    if (!warnings)
        return;
    for (uint32_t w = 0; w < file->warningCount; w++)
        warnings->push_back(warningLine(path, file->warnings[w]));
    if (file->moreWarnings > 0)
        warnings->push_back(path + ": warning: " + std::to_string(file->moreWarnings) + " more warnings not shown");
}

// Whether the file begins as a .model does; its first 64 KiB decide.
static bool isAssemblyFile(const std::string& path)
{
    FILE* stream = std::fopen(path.c_str(), "rb");
    // Not reported here: the caller goes on to readMilkshape, which gives the error for the file.
    if (!stream)
        return false;
    std::vector<uint8_t> head(65536);
    size_t size = std::fread(head.data(), 1, head.size(), stream);
    std::fclose(stream);
    return isModelAssembly(head.data(), size);
}

MilkshapeFile* readMilkshapeArgument(const std::string& path, std::string* message, std::vector<std::string>* warnings,
                                     ModelSource* source)
{
    if (refusedAsFile(path, message))
        return nullptr;
    // Set before anything is read, so the path is listed even when reading fails; the parts join
    // it only after a successful assembly.
    if (source)
        *source = {folderOf(path), {path}, false, "", "", ""};
    MilkshapeFile* file = nullptr;
    if (isAssemblyFile(path)) {
        AssemblyParts parts;
        file = readModelAssembly(path, &parts, message);
        if (file && source) {
            source->textureFolder = parts.materialsFolder;
            source->assembled = true;
            source->meshesFile = parts.meshes;
            source->materialsFile = parts.materials;
            source->bonesFile = parts.bones;
            for (const std::string& part : assemblyFiles(parts))
                source->files.push_back(part);
        }
    } else {
        char line[8192] = "";
        file = readMilkshape(path.c_str(), line, sizeof line, nullptr);
        if (!file)
            *message = line;
    }
    if (file)
        collectWarnings(path, file, warnings);
    return file;
}

// count items of size bytes, null for none (as the viewer's reading keeps
// them); false for no memory.
static bool allocate(void** items, size_t count, size_t size)
{
    *items = count == 0 ? nullptr : std::malloc(count * size);
    // malloc may return null for zero bytes, so null is taken as failure only when something was
    // asked for.
    return count == 0 || *items;
}

// A null text is copied as "", so a null result can only mean no memory, which is how fillMesh and
// fillMaterial read it.
static char* copied(const char* text)
{
    const char* from = text ? text : "";
    size_t size = std::strlen(from) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, from, size);
    return copy;
}

// The file's normals over the viewer's, where the file has a usable one;
// *unusable counts the vertices that keep the viewer's. False for no memory.
static bool takeFileNormals(const MilkshapeFile* file, uint32_t m, Mesh* mesh, uint64_t* unusable)
{
    size_t vertices = mesh->vertexCount;
    // The extra byte keeps the request above zero for a mesh without vertices, so null means no
    // memory there too.
    float* stored = static_cast<float*>(std::malloc(3 * vertices * sizeof(float) + 1));
    uint32_t without = 0;
    bool made = stored && milkshapeFileNormals(file, m, stored, &without);
    for (size_t v = 0; made && v < vertices; v++) {
        const float* n = &stored[3 * v];
        // Three zeros stand for a normal that cannot be used; the viewer's one already in the mesh
        // is then left as it is.
        if (n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f)
            std::memcpy(&mesh->vertexNormals[3 * v], n, 3 * sizeof(float));
    }
    std::free(stored);
    *unusable += without;
    return made;
}

static bool fillMesh(const MilkshapeFile* file, uint32_t m, Mesh* mesh, ModelNormals normals, uint64_t* unusable)
{
    const MilkshapeMesh& from = file->meshes[m];
    mesh->vertexCount = from.vertexCount;
    mesh->triangleCount = from.triangleCount;
    mesh->materialIndex = from.materialIndex;
    mesh->name = copied(from.name);
    size_t vertices = from.vertexCount, triangles = from.triangleCount;
    void *positions, *texCoords, *vertexNormals, *indices, *faceNormals;
    bool made = allocate(&positions, 3 * vertices, sizeof(float));
    // allocate stands left of && so that it runs even after an earlier failure; the other way
    // round, the remaining pointers would be handed to the mesh uninitialised. For 4 vertices and
    // 2 triangles the five arrays hold 12, 8, 12, 6 and 6 values.
    made = allocate(&texCoords, 2 * vertices, sizeof(float)) && made;
    made = allocate(&vertexNormals, 3 * vertices, sizeof(float)) && made;
    made = allocate(&indices, 3 * triangles, sizeof(int32_t)) && made;
    made = allocate(&faceNormals, 3 * triangles, sizeof(float)) && made;
    // Handed over before the check, so that releaseModel in modelOfMilkshape can reach the blocks
    // that were made.
    mesh->positions = static_cast<float*>(positions);
    mesh->texCoords = static_cast<float*>(texCoords);
    mesh->vertexNormals = static_cast<float*>(vertexNormals);
    mesh->indices = static_cast<int32_t*>(indices);
    mesh->faceNormals = static_cast<float*>(faceNormals);
    if (!made || !mesh->name)
        return false;
    for (size_t v = 0; v < vertices; v++) {
        std::memcpy(&mesh->positions[3 * v], from.vertices[v].position, 3 * sizeof(float));
        std::memcpy(&mesh->texCoords[2 * v], from.vertices[v].texCoord, 2 * sizeof(float));
    }
    for (size_t t = 0; t < triangles; t++)
        std::memcpy(&mesh->indices[3 * t], from.triangles[t].vertexIndices, 3 * sizeof(int32_t));
    // The viewer's normals have to come first, since takeFileNormals writes over only the vertices
    // that have a usable one.
    return milkshapeViewerNormals(file, m, mesh->faceNormals, mesh->vertexNormals) &&
           (normals == NORMALS_GENERATED || takeFileNormals(file, m, mesh, unusable));
}

static bool fillMaterial(const MilkshapeMaterial& from, Material* material)
{
    std::memcpy(material->diffuse, from.diffuse, 3 * sizeof(float));
    std::memcpy(material->emissive, from.emissive, 3 * sizeof(float));
    material->name = copied(from.name);
    material->textureName = copied(from.colourMap);
    return material->name && material->textureName;
}

Model* modelOfMilkshape(const MilkshapeFile* file, const std::string& path, std::string* message,
                        ModelNormals normals, std::vector<std::string>* warnings)
{
    // Summed over all meshes, so the model gets one warning line instead of one per mesh.
    uint64_t unusable = 0;
    Model* model = static_cast<Model*>(std::calloc(1, sizeof(Model)));
    bool made = model != nullptr;
    if (made && file->meshCount > 0) {
        // Zeroed, so that meshes not yet reached when something fails hold null pointers.
        model->meshes = static_cast<Mesh*>(std::calloc(file->meshCount, sizeof(Mesh)));
        // The count follows the array: after a failed calloc it is 0, so no loop walks a null
        // table.
        model->meshCount = model->meshes ? file->meshCount : 0;
        made = model->meshes != nullptr;
    }
    if (made && file->materialCount > 0) {
        model->materials = static_cast<Material*>(std::calloc(file->materialCount, sizeof(Material)));
        model->materialCount = model->materials ? file->materialCount : 0;
        made = model->materials != nullptr;
    }
    for (uint32_t m = 0; made && m < model->meshCount; m++)
        made = fillMesh(file, m, &model->meshes[m], normals, &unusable);
    for (uint32_t m = 0; made && m < model->materialCount; m++)
        made = fillMaterial(file->materials[m], &model->materials[m]);
    if (made && unusable > 0 && warnings)
        warnings->push_back(path + ": warning: " + std::to_string(unusable) +
                            (unusable == 1 ? " vertex whose stored normal is zero or not finite takes"
                                           : " vertices whose stored normals are zero or not finite take") +
                            " the viewer's generated normal");
    if (made)
        return model;
    releaseModel(model);
    *message = path + ": not enough memory for the model's tables";
    return nullptr;
}

Model* readModelArgument(const std::string& path, ModelReading reading, std::string* message,
                         std::vector<std::string>* warnings, ModelSource* source, ModelNormals normals)
{
    if (reading == READ_AS_GAMES) {
        MilkshapeFile* file = readMilkshapeArgument(path, message, warnings, source);
        Model* model = file ? modelOfMilkshape(file, path, message, normals, warnings) : nullptr;
        // The Model holds its own copies of the arrays and names, so the record can go once the
        // conversion is done, whether or not it worked.
        releaseMilkshape(file);
        return model;
    }
    if (refusedAsFile(path, message))
        return nullptr;
    if (source)
        *source = {folderOf(path), {path}, false, "", "", ""};
    char line[8192] = "";
    Model* model = readModel(path.c_str(), line, sizeof line);
    if (!model)
        *message = line;
    return model;
}

const char* meshName(const Mesh& mesh)
{
    // A name the mesh does hold still belongs to it, so the pointer must not be used after the
    // model is released.
    return mesh.name ? mesh.name : "";
}

const char* materialName(const Material& material)
{
    return material.name ? material.name : "";
}

} // namespace msa
