#include "model_file.h"

#include <sys/stat.h>

namespace msa {

static bool refusedAsFile(const std::string& path, std::string* message)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return false;
    *message = path + (S_ISDIR(status.st_mode) ? ": is a folder, not a model file" : ": is not a regular file");
    return true;
}

Model* readModelArgument(const std::string& path, std::string* message)
{
    if (refusedAsFile(path, message))
        return nullptr;
    char line[8192] = "";
    Model* model = readModel(path.c_str(), line, sizeof line);
    if (!model)
        *message = line;
    return model;
}

const char* meshName(const Mesh& mesh)
{
    return mesh.name ? mesh.name : "";
}

const char* materialName(const Material& material)
{
    return material.name ? material.name : "";
}

} // namespace msa
