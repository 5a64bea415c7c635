/*
 * Finds the folder of real files and settles how a program that lacks it ends. The lookups share
 * one root, so the path tested and the path named in the message agree.
 */
#include "shared_dir.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// A program whose every case skipped ends with status 77, which ctest shows
// as skipped (the tests' SKIP_RETURN_CODE) instead of passed.
class AllSkippedStatus : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest& unit) override
    {
        // No passed and three skipped cases give 77; a single passed or failed case leaves the
        // usual status.
        if (unit.Passed() && unit.successful_test_count() == 0 && unit.skipped_test_count() > 0) {
            std::fflush(stdout);
            std::exit(77);
        }
    }
};

// Initialising this constant registers the listener before main; googletest's list then owns and
// deletes it.
const bool allSkippedStatusListens =
    (testing::UnitTest::GetInstance()->listeners().Append(new AllSkippedStatus), true);

std::string sharedRoot()
{
    const char* fromEnvironment = std::getenv("VIEWER_SHARED_DIR");
    if (fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    return VIEWER_SHARED_DIR_DEFAULT;
}

std::string lookedFor(const char* subfolder)
{
    return sharedRoot() + "/" + subfolder;
}

} // namespace

std::string sharedDir(const char* subfolder)
{
    std::string dir = lookedFor(subfolder);
    struct stat info;
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "";
    return dir + "/";
}

std::string sharedDirMissing(const char* subfolder)
{
    return "no real files: " + lookedFor(subfolder) +
           " is missing (set VIEWER_SHARED_DIR to the folder holding " + subfolder + "/)";
}

bool sharedDirRequired()
{
    const char* required = std::getenv("VIEWER_REQUIRE_SHARED");
    // Unset, empty and "0" mean not required; any other value, even "no", means required.
    return required && *required && std::string(required) != "0";
}
