// Texture names found as the games find them, in a folder made for the
// purpose: the name as written, then with backslashes as slashes and a
// leading "./" dropped, then each part of the path matched ignoring ASCII
// letter case (several matches: the first in byte order); only regular
// files count, and no other folder is searched.
#include "image_checks.h"
#include "scratch_dir.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

using namespace msa;

// The folder's entries: a trailing slash makes a folder, "->" a symbolic
// link.
const char* const kEntries[] = {
    "plain.png",
    "textures/",
    "textures/Tap Note.png",
    "textures/sub/",
    "textures/sub/deep.png",
    "Mixed/",
    "Mixed/Case/",
    "Mixed/Case/File.PNG",
    "twins/",
    "twins/a.png",
    "twins/A.png",
    "twins/A.PNG",
    "dirs/",
    "dirs/Tex/",
    "dirs/Tex/only-in-upper.png",
    "dirs/tex/",
    "dirs/tex/x.png",
    "folders/",
    "folders/tex.png/",
    "folders/FOLDER.png/",
    "folders/Folder.png",
    "caf\xc3\xa9.png",
    "models/",
    "up.png",
    "link.png->plain.png",
    "folderlink->textures",
};

void makeEntries(const std::string& root)
{
    for (const char* entry : kEntries) {
        std::string name = entry;
        size_t arrow = name.find("->");
        if (arrow != std::string::npos) {
            std::string link = root + "/" + name.substr(0, arrow);
            ASSERT_EQ(::symlink(name.substr(arrow + 2).c_str(), link.c_str()), 0) << link;
        } else if (name.back() == '/') {
            ASSERT_EQ(::mkdir((root + "/" + name).c_str(), 0755), 0) << name;
        } else {
            writeFile(root + "/" + name, name);
        }
    }
}

struct Lookup {
    const char* folder; // below the scratch folder; "" for the scratch folder itself
    const char* name;
    FoundBy foundBy;
    const char* found; // the file found, below the scratch folder; nullptr: nothing
};

const Lookup kLookups[] = {
    // As written.
    {"", "plain.png", FOUND_AS_WRITTEN, "plain.png"},
    {"", "textures/Tap Note.png", FOUND_AS_WRITTEN, "textures/Tap Note.png"},
    {"", "textures/sub/deep.png", FOUND_AS_WRITTEN, "textures/sub/deep.png"},
    {"textures", "sub/deep.png", FOUND_AS_WRITTEN, "textures/sub/deep.png"},
    {"models", "../up.png", FOUND_AS_WRITTEN, "models/../up.png"},
    // An exact name wins over the other twins.
    {"twins", "a.png", FOUND_AS_WRITTEN, "twins/a.png"},
    {"", "link.png", FOUND_AS_WRITTEN, "link.png"},
    {"", "folderlink/Tap Note.png", FOUND_AS_WRITTEN, "folderlink/Tap Note.png"},
    // With slashes, a leading "./" dropped.
    {"", "textures\\Tap Note.png", FOUND_WITH_SLASHES, "textures/Tap Note.png"},
    {"", "textures\\sub\\deep.png", FOUND_WITH_SLASHES, "textures/sub/deep.png"},
    {"", ".\\plain.png", FOUND_WITH_SLASHES, "plain.png"},
    {"", ".\\textures\\Tap Note.png", FOUND_WITH_SLASHES, "textures/Tap Note.png"},
    {"", "./textures\\sub/deep.png", FOUND_WITH_SLASHES, "textures/sub/deep.png"},
    {"models", "..\\up.png", FOUND_WITH_SLASHES, "models/../up.png"},
    // Letter case, part by part.
    {"", "PLAIN.PNG", FOUND_BY_LETTER_CASE, "plain.png"},
    {"", "textures/tap note.png", FOUND_BY_LETTER_CASE, "textures/Tap Note.png"},
    {"", "TEXTURES\\TAP NOTE.PNG", FOUND_BY_LETTER_CASE, "textures/Tap Note.png"},
    {"", ".\\Textures\\Sub\\Deep.png", FOUND_BY_LETTER_CASE, "textures/sub/deep.png"},
    {"", "mixed/case/file.png", FOUND_BY_LETTER_CASE, "Mixed/Case/File.PNG"},
    {"Mixed", "CASE\\file.png", FOUND_BY_LETTER_CASE, "Mixed/Case/File.PNG"},
    {"", "Link.PNG", FOUND_BY_LETTER_CASE, "link.png"},
    // Several matches: the first in byte order; a part spelt exactly is
    // taken before its twins.
    {"twins", "a.Png", FOUND_BY_LETTER_CASE, "twins/A.PNG"},
    {"", "TWINS/a.Png", FOUND_BY_LETTER_CASE, "twins/A.PNG"},
    {"", "TWINS/a.png", FOUND_BY_LETTER_CASE, "twins/a.png"},
    // The first folder in byte order is the one looked in, even when only
    // its twin holds the file.
    {"", "DIRS/TEX/x.png", FOUND_NONE, nullptr},
    {"", "dirs/TEX/only-in-upper.png", FOUND_BY_LETTER_CASE, "dirs/Tex/only-in-upper.png"},
    // Folders never count, however their names match; a file further on does.
    {"folders", "tex.png", FOUND_NONE, nullptr},
    {"folders", "TEX.PNG", FOUND_NONE, nullptr},
    {"folders", "folder.PNG", FOUND_BY_LETTER_CASE, "folders/Folder.png"},
    {"", "textures", FOUND_NONE, nullptr},
    {"", "textures/", FOUND_NONE, nullptr},
    {"", "", FOUND_NONE, nullptr},
    // ASCII letters only.
    {"", "CAF\xc3\xa9.PNG", FOUND_BY_LETTER_CASE, "caf\xc3\xa9.png"},
    {"", "CAF\xc3\x89.png", FOUND_NONE, nullptr},
    // No other folder is searched: not the parent, not a subfolder.
    {"", "missing.png", FOUND_NONE, nullptr},
    {"", "deep.png", FOUND_NONE, nullptr},
    {"textures", "plain.png", FOUND_NONE, nullptr},
    {"", "plain.png/", FOUND_NONE, nullptr},
};

class FindTexture : public testing::Test {
protected:
    void SetUp() override
    {
        root = makeScratchDir("image-find");
        makeEntries(root);
    }
    void TearDown() override { removeScratchDir(root); }
    std::string in(const char* below) const { return *below ? root + "/" + below : root; }
    std::string root;
};

// Same device and inode: the very file, however the path is spelt.
bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first, second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

TEST_F(FindTexture, EachRuleInTurn)
{
    for (const Lookup& l : kLookups) {
        SCOPED_TRACE(testing::Message() << "folder \"" << l.folder << "\", name \"" << l.name << "\"");
        char path[4096];
        std::memset(path, 'x', sizeof path);
        FoundBy foundBy = FOUND_AS_WRITTEN;
        bool found = findTexture(in(l.folder).c_str(), l.name, path, sizeof path, &foundBy);
        EXPECT_EQ(found, l.found != nullptr);
        EXPECT_STREQ(foundByName(foundBy), foundByName(l.foundBy));
        if (l.found) {
            EXPECT_EQ(std::string(path), root + "/" + l.found);
            EXPECT_TRUE(sameFile(path, root + "/" + l.found));
        } else {
            EXPECT_STREQ(path, "");
        }
    }
}

// An absolute name is looked up where it says, whatever the folder.
TEST_F(FindTexture, AbsoluteNamesIgnoreTheFolder)
{
    const struct {
        std::string name;
        FoundBy foundBy;
        std::string found;
    } lookups[] = {
        {root + "/plain.png", FOUND_AS_WRITTEN, root + "/plain.png"},
        {root + "/textures\\Tap Note.png", FOUND_WITH_SLASHES, root + "/textures/Tap Note.png"},
        {root + "/TEXTURES/tap note.png", FOUND_BY_LETTER_CASE, root + "/textures/Tap Note.png"},
        {root + "/models/plain.png", FOUND_NONE, ""},
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.name);
        char path[4096] = "";
        FoundBy foundBy = FOUND_NONE;
        EXPECT_EQ(findTexture((root + "/models").c_str(), l.name.c_str(), path, sizeof path, &foundBy),
                  !l.found.empty());
        EXPECT_EQ(foundBy, l.foundBy);
        EXPECT_EQ(std::string(path), l.found);
    }
}

// The folder "" is the working folder.
TEST_F(FindTexture, EmptyFolderIsTheWorkingFolder)
{
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(root.c_str()), 0);
    char path[4096] = "";
    FoundBy foundBy = FOUND_NONE;
    bool found = findTexture("", "TEXTURES\\tap note.png", path, sizeof path, &foundBy);
    std::string withSlashes = path;
    bool direct = findTexture("", "plain.png", path, sizeof path, nullptr);
    std::string asWritten = path;
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(foundBy, FOUND_BY_LETTER_CASE);
    EXPECT_EQ(withSlashes, "textures/Tap Note.png");
    EXPECT_TRUE(direct);
    EXPECT_EQ(asWritten, "plain.png");
}

// A path longer than the room given is cut there, and still terminated.
TEST_F(FindTexture, PathCutToTheRoomGiven)
{
    char path[12];
    std::memset(path, 'x', sizeof path);
    FoundBy foundBy = FOUND_NONE;
    findTexture(root.c_str(), "textures/TAP NOTE.png", path, sizeof path, &foundBy);
    EXPECT_EQ(foundBy, FOUND_BY_LETTER_CASE);
    EXPECT_EQ(std::string(path), (root + "/textures/Tap Note.png").substr(0, sizeof path - 1));
}

} // namespace
