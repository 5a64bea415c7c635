// Stands in for the OBJ and .ms3d readers until they come; removed then.
#include "model_import.h"

namespace msa {

bool importObj(const std::string& path, ImportedModel*, std::string* message)
{
    *message = path + ": not supported yet";
    return false;
}

bool importMs3d(const std::string& path, ImportedModel*, std::string* message)
{
    *message = path + ": not supported yet";
    return false;
}

} // namespace msa
