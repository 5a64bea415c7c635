// The commit of msa's outputs, called directly: with no check in front, a
// target can be what no run would let through, a folder that a file cannot
// be renamed over, and so a rename that fails after others have succeeded.
#include "msa_run.h"
#include "output_files.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace msa;

namespace {

ByteSpan spanOf(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string linkTarget(const std::string& path)
{
    char target[4096];
    ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, size_t(length)) : "";
}

// The third rename fails: the two files already in place are undone, the
// replaced one (a link) back as it was, the new one gone.
TEST(MsaOutputFiles, AFailedRenameRestoresEveryFileAlreadyReplaced)
{
    std::string dir = freshDir("output-files-rollback");
    writeFile(dir + "/target.txt", "linked");
    ASSERT_EQ(::symlink("target.txt", (dir + "/a.gltf").c_str()), 0);
    ASSERT_EQ(::mkdir((dir + "/c.bin").c_str(), 0755), 0);
    writeFile(dir + "/c.bin/inside", "kept");
    const std::string a = "new a", b = "new b", c = "new c";
    std::vector<OutputFile> files = {
        {dir + "/a.gltf", {spanOf(a)}}, {dir + "/b_0.png", {spanOf(b)}}, {dir + "/c.bin", {spanOf(c)}}};
    std::string error;
    EXPECT_FALSE(writeOutputs(files, &error));
    EXPECT_EQ(error, dir + "/c.bin: cannot be written: Not a directory");
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"a.gltf", "c.bin", "target.txt"}));
    EXPECT_EQ(linkTarget(dir + "/a.gltf"), "target.txt");
    EXPECT_EQ(readFile(dir + "/target.txt"), "linked");
    EXPECT_EQ(readFile(dir + "/c.bin/inside"), "kept");
}

// Replaced files are dropped once every new one is in place; a link is
// replaced itself, never the file it points to.
TEST(MsaOutputFiles, ReplacingLeavesOnlyTheNewFiles)
{
    std::string dir = freshDir("output-files-replace");
    writeFile(dir + "/a.gltf", "old a");
    writeFile(dir + "/target.txt", "linked");
    ASSERT_EQ(::symlink("target.txt", (dir + "/b.bin").c_str()), 0);
    const std::string a = "new a", b = "new b", c = "new c";
    std::vector<OutputFile> files = {
        {dir + "/a.gltf", {spanOf(a)}}, {dir + "/b.bin", {spanOf(b)}}, {dir + "/c_0.png", {spanOf(c), spanOf(a)}}};
    std::string error;
    ASSERT_TRUE(writeOutputs(files, &error)) << error;
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"a.gltf", "b.bin", "c_0.png", "target.txt"}));
    EXPECT_EQ(readFile(dir + "/a.gltf"), "new a");
    EXPECT_EQ(readFile(dir + "/b.bin"), "new b");
    EXPECT_EQ(linkTarget(dir + "/b.bin"), "");
    EXPECT_EQ(readFile(dir + "/c_0.png"), "new cnew a");
    EXPECT_EQ(readFile(dir + "/target.txt"), "linked");
}

} // namespace
