// The generator against its committed output, and its failures.
#include "program_run.h"
#include "scratch_dir.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// VIEWER_SOURCE_DIR is joined to the path by literal concatenation, so it has to be a macro that
// expands to a quoted string.
const std::string ASSETS = VIEWER_SOURCE_DIR "/assets";

// Standard output and error together.
ProgramRun runGenerator(const std::string& arguments)
{
    // Just the program path is quoted here. The arguments are pasted in as they stand, so a caller
    // quotes a path itself and "a b" counts as two arguments.
    return runCommand(std::string("'") + MAKE_ASSETS + "' " + arguments + " 2>&1");
}

std::set<std::string> filesIn(const std::string& dir)
{
    std::set<std::string> names;
    // A folder that cannot be opened gives an empty set, the same as an empty folder. Names with a
    // leading dot are skipped, which also drops "." and "..".
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d))
            if (entry->d_name[0] != '.')
                names.insert(entry->d_name);
        closedir(d);
    }
    return names;
}

TEST(MakeAssets, CommittedAssetsAreWhatTheGeneratorMakes)
{
    std::string dir = makeScratchDir("make_assets");
    ASSERT_FALSE(dir.empty());
    ProgramRun run = runGenerator("'" + dir + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");

    // Comparing the two sets catches a stale extra file in assets/ as well as a missing one. The
    // enterprise.txt check below keeps two empty sets from passing.
    std::set<std::string> made = filesIn(dir);
    EXPECT_EQ(filesIn(ASSETS), made) << "assets/ holds exactly the generator's files";
    EXPECT_TRUE(made.count("enterprise.txt"));
    for (const std::string& name : made) {
        std::string fresh = readFile(dir + "/" + name);
        EXPECT_FALSE(fresh.empty()) << name;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole files, as
        // EXPECT_EQ would.
        EXPECT_TRUE(fresh == readFile(ASSETS + "/" + name))
            << name << " differs from the committed copy: run make_assets on assets/";
    }
    removeScratchDir(dir);
}

TEST(MakeAssets, SameOutputEveryRun)
{
    std::string first = makeScratchDir("make_assets"), second = makeScratchDir("make_assets");
    ASSERT_EQ(runGenerator("'" + first + "'").status, 0);
    ASSERT_EQ(runGenerator("'" + second + "'").status, 0);
    for (const std::string& name : filesIn(first))
        EXPECT_TRUE(readFile(first + "/" + name) == readFile(second + "/" + name)) << name;
    removeScratchDir(first);
    removeScratchDir(second);
}

struct FailureCase {
    const char* arguments;
    int status;
    const char* output;
};

TEST(MakeAssets, Failures)
{
    // Status 2 stands for a wrong number of arguments, status 1 for output that cannot be written.
    const FailureCase cases[] = {
        {"", 2, "usage: make_assets OUTPUT_DIR\n"},
        {"a b", 2, "usage: make_assets OUTPUT_DIR\n"},
        {"/nonexistent/folder", 1, "make_assets: cannot write /nonexistent/folder/enterprise.txt\n"},
    };
    for (const FailureCase& c : cases) {
        ProgramRun run = runGenerator(c.arguments);
        EXPECT_EQ(run.status, c.status) << "'" << c.arguments << "'";
        EXPECT_EQ(run.output, c.output) << "'" << c.arguments << "'";
    }
}

} // namespace
