#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

std::string makeScratchDir(const char* name)
{
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        return "";
    }
    return pattern;
}

void removeScratchDir(const std::string& dir)
{
    if (dir.rfind("/tmp/", 0) != 0 || dir.size() <= 5)
        return;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
