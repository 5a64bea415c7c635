// The formats' common ground: which importer a file goes to, and where the
// images it brings end up.
#include "import_output.h"
#include "paths.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace msa {

void releaseImported(ImportedModel* model)
{
    releaseMilkshape(model->file);
    model->file = nullptr;
    model->images.clear();
    model->warnings.clear();
    model->filesRead.clear();
}

// The first bytes of a file, fewer when it is shorter or cannot be read.
static std::string head(const std::string& path, size_t size)
{
    std::string bytes(size, '\0');
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return "";
    bytes.resize(std::fread(&bytes[0], 1, size, f));
    std::fclose(f);
    return bytes;
}

// A model may have any name: a MilkShape 3D ASCII file called m.glb is
// still read as one. glTF is known by its bytes (GLB's magic, or JSON's
// opening brace or bracket under a glTF name); OBJ and .ms3d by their names, unless
// the file opens as MilkShape 3D ASCII does.
bool isImportedFormat(const std::string& path)
{
    std::string bytes = head(path, 64);
    if (bytes.compare(0, 4, "glTF") == 0)
        return true;
    std::string extension = lowercaseExtension(path);
    if (extension == ".gltf" || extension == ".glb") {
        size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        at = bytes.find_first_not_of(" \t\r\n", at);
        return at != std::string::npos && (bytes[at] == '{' || bytes[at] == '[');
    }
    if (extension == ".obj" || extension == ".ms3d")
        return bytes.compare(0, 21, "// MilkShape 3D ASCII") != 0;
    return false;
}

bool importModel(const std::string& path, ImportedModel* model, std::string* message)
{
    std::string extension = lowercaseExtension(path);
    if (head(path, 4) != "glTF" && extension == ".obj")
        return importObj(path, model, message);
    if (head(path, 4) != "glTF" && extension == ".ms3d")
        return importMs3d(path, model, message);
    return importGltf(path, model, message);
}

// The real folder of a path, "" when it cannot be found.
static std::string realFolder(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(folderOf(path).c_str(), resolved) ? std::string(resolved) : std::string();
}

// The name of source relative to the folder outFolder (real), "" when it
// does not lie inside it.
static std::string nameInside(const std::string& source, const std::string& outFolder)
{
    std::string folder = realFolder(source);
    if (folder.empty() || outFolder.empty())
        return "";
    if (folder == outFolder)
        return baseName(source);
    std::string prefix = outFolder == "/" ? outFolder : outFolder + "/";
    if (folder.compare(0, prefix.size(), prefix) != 0)
        return "";
    return folder.substr(prefix.size()) + "/" + baseName(source);
}

static bool readWhole(const std::string& path, std::vector<uint8_t>* bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        bytes->insert(bytes->end(), block, block + n);
    bool fine = !std::ferror(f);
    std::fclose(f);
    return fine;
}

static bool setColourMap(MilkshapeFile* file, uint32_t material, const std::string& name, std::string* error)
{
    if (material >= file->materialCount)
        return true;
    char* copy = static_cast<char*>(std::malloc(name.size() + 1));
    if (!copy) {
        *error = "out of memory";
        return false;
    }
    std::memcpy(copy, name.c_str(), name.size() + 1);
    std::free(file->materials[material].colourMap);
    file->materials[material].colourMap = copy;
    return true;
}

bool placeImages(ImportedModel* model, const std::string& output, std::vector<OutputFile>* files,
                 std::string* error)
{
    std::string outFolder = realFolder(output);
    std::string stem = baseName(withoutExtension(output));
    std::vector<size_t> written; // the images that go out, by index into model->images
    for (size_t i = 0; i < model->images.size(); i++) {
        ImportedImage& image = model->images[i];
        std::string name;
        if (!image.sourcePath.empty()) {
            name = nameInside(image.sourcePath, outFolder);
            if (name.empty() && !readWhole(image.sourcePath, &image.bytes)) {
                *error = image.sourcePath + ": cannot be read";
                return false;
            }
        }
        if (name.empty()) {
            // The same picture for several materials goes out once.
            for (size_t w : written) {
                const ImportedImage& other = model->images[w];
                if (other.bytes == image.bytes && other.extension == image.extension)
                    name = model->file->materials[other.material].colourMap;
            }
        }
        if (name.empty()) {
            name = stem + "-" + std::to_string(written.size()) + image.extension;
            written.push_back(i);
            files->push_back({inFolder(folderOf(output), name), {{image.bytes.data(), image.bytes.size()}}});
        }
        if (!setColourMap(model->file, image.material, name, error))
            return false;
    }
    return true;
}

} // namespace msa
