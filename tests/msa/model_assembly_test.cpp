// .model files put together from their pieces: how one is recognised, how
// its parts are found (parent folders, backslashes, letter case, one file
// for several parts), the one line that refuses it, each allocation failed,
// and every real .model. The heap of this test fails on request
// (tests/support/failing_heap.h).
#include "failing_heap.h"
#include "model_assembly.h"
#include "model_file.h"
#include "scratch_dir.h"
#include "shared_dir.h"
#include "test_files.h"

#include <msa/milkshape.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace msa;

namespace {

// One mesh, one triangle. The mesh line gives name, flags and material index. Each vertex ends in
// bone index -1, so it hangs on no bone and the piece can be read without a bones part beside it.
const char MESH_PIECE[] = "Meshes: 1\n"
                          "\"tri\" 0 0\n"
                          "3\n"
                          "0 0.0 0.0 0.0 0.0 0.0 -1\n"
                          "0 1.0 0.0 0.0 1.0 0.0 -1\n"
                          "0 0.0 1.0 0.0 0.0 1.0 -1\n"
                          "1\n"
                          "0.0 0.0 1.0\n"
                          "1\n"
                          "0 0 1 2 0 0 0 1\n";

// Two materials, so that a test sees their order as well as their number. The first has a texture
// name with a single backslash in the file (doubled here only for C++), and the second has empty
// texture names.
const char MATERIAL_PIECE[] = "Materials: 2\n"
                              "\"skin\"\n"
                              "0.2 0.2 0.2 1.0\n0.8 0.8 0.8 1.0\n0.0 0.0 0.0 1.0\n0.0 0.0 0.0 1.0\n"
                              "0.0\n1.0\n"
                              "\"tex\\skin.tga\"\n"
                              "\"\"\n"
                              "\"glow\"\n"
                              "0.2 0.2 0.2 1.0\n0.8 0.8 0.8 1.0\n0.0 0.0 0.0 1.0\n0.0 0.0 0.0 1.0\n"
                              "0.0\n1.0\n"
                              "\"\"\n"
                              "\"\"\n";

// 40 frames, current frame 2 and bone flags 8 are chosen to be told apart from defaults: a record
// with no bones part comes out with 30 frames and current frame 1, so 40 and 2 can only have come
// from this piece.
const char BONE_PIECE[] = "Frames: 40\n"
                          "Frame: 2\n"
                          "Bones: 1\n"
                          "\"root\"\n"
                          "\"\"\n"
                          "8 0.0 0.0 0.0 0.0 0.0 0.0\n"
                          "1\n"
                          "1.0 0.0 0.0 0.0\n"
                          "1\n"
                          "1.0 0.0 0.0 0.0\n";

// A mesh file and a bones file in one.
const std::string MESH_AND_BONES = std::string(MESH_PIECE) + "\n" + BONE_PIECE;

// Gives each test a scratch folder of its own, made before the body runs and removed after it. A
// fatal failure in SetUp keeps the body from running, so no test writes below an empty path.
class ModelAssembly : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeScratchDir("model-assembly");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { removeScratchDir(dir); }

    // Takes a name relative to the scratch folder, with forward slashes. Missing parent folders
    // are made first, since opening a file for writing does not create them; folders that exist
    // already are no error.
    void put(const std::string& name, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
        writeFile(dir + "/" + name, bytes);
    }

    // PartsAreFoundByTheTextureRules replaces this folder for each case, so paths must be built
    // from it when they are needed and not kept across cases.
    std::string dir;
};

// The rule checked: skip a byte-order mark, blank lines and lines starting with //, ; or #, then
// the first line left, trimmed of spaces, must be [Model] in any letter case. Anything else there
// decides against it, even when a [Model] line follows, as in the case that starts with Meshes=.
// Spaces inside the brackets are not forgiven.
TEST(ModelAssemblyBytes, RecognisedByItsFirstLineThatSaysSomething)
{
    struct Case {
        std::string bytes;
        bool isModel;
    };
    const Case cases[] = {
        {"[Model]\nMeshes=m.txt\n", true},
        {"[model]", true},
        {"[MODEL]\r\nMeshes=m.txt\r\n", true},
        {"\xef\xbb\xbf[Model]\n", true},
        {"\n  \r\n// made by hand\n; note\n# note\n  [Model]  \n", true},
        {"Meshes=m.txt\n[Model]\n", false},
        {"[Model2]\n", false},
        {"[ Model ]\n", false},
        {"// MilkShape 3D ASCII\n\nFrames: 30\n", false},
        {"Meshes: 1\n", false},
        {"", false},
        {"\xef\xbb\xbf", false},
        {"\n\n// only comments\n", false},
        {"x[Model]\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The length goes along with the bytes, so an empty file is simply size 0, and a lone
        // byte-order mark is three bytes with no line after them.
        EXPECT_EQ(isModelAssembly(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.isModel);
    }
}

// Copies the names into strings, so the result stays good after the record is released. The record
// must not be null.
std::vector<std::string> meshNames(const MilkshapeFile* file)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < file->meshCount; i++)
        names.push_back(file->meshes[i].name);
    return names;
}

std::vector<std::string> materialNames(const MilkshapeFile* file)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < file->materialCount; i++)
        names.push_back(file->materials[i].name);
    return names;
}

TEST_F(ModelAssembly, PartsAreFoundByTheTextureRules)
{
    // Files as they lie in the scratch folder; the .model is skin/tap.model.
    struct Case {
        // Shown by SCOPED_TRACE when a check fails, to tell which case it was.
        const char* what;
        // Path below the scratch folder, then the bytes to write there.
        std::map<std::string, std::string> files;
        std::string model;
        const char* meshes; // expected finds, relative to the scratch folder
        const char* materials;
        const char* bones;
    };
    // Each case changes how the names are written while the record put together stays the same, so
    // one set of checks serves them all. In the last case Bones= stands twice and x.txt is never
    // written, so the later line must win; the Meshes=gone.txt under [Other] must not count, nor
    // the unknown key Scale.
    const Case cases[] = {
        {"beside the .model",
         {{"skin/m.txt", MESH_PIECE}, {"skin/mat.txt", MATERIAL_PIECE}, {"skin/b.txt", BONE_PIECE}},
         "[Model]\nMeshes=m.txt\nMaterials=mat.txt\nBones=b.txt\n",
         "skin/m.txt", "skin/mat.txt", "skin/b.txt"},
        {"in a parent's folder",
         {{"skin/m.txt", MESH_PIECE}, {"default/mat.txt", MATERIAL_PIECE}, {"default/b.txt", BONE_PIECE}},
         "[Model]\nMeshes=m.txt\nMaterials=../default/mat.txt\nBones=../default/b.txt",
         "skin/m.txt", "default/mat.txt", "default/b.txt"},
        {"backslashes",
         {{"skin/parts/m.txt", MESH_PIECE}, {"default/mat.txt", MATERIAL_PIECE}, {"skin/b.txt", BONE_PIECE}},
         "[Model]\nMeshes=parts\\m.txt\nMaterials=..\\default\\mat.txt\nBones=b.txt\n",
         "skin/parts/m.txt", "default/mat.txt", "skin/b.txt"},
        {"letter case, part by part",
         {{"skin/Parts/Down Tap.txt", MESH_PIECE}, {"Default/mat.TXT", MATERIAL_PIECE}, {"skin/b.txt", BONE_PIECE}},
         "[Model]\nMeshes=parts/down tap.txt\nMaterials=../DEFAULT/Mat.txt\nBones=B.txt\n",
         "skin/Parts/Down Tap.txt", "Default/mat.TXT", "skin/b.txt"},
        {"one file for meshes and bones",
         {{"skin/cybermesh.txt", MESH_AND_BONES}, {"skin/mat.txt", MATERIAL_PIECE}},
         "[Model]\nMeshes=cybermesh.txt\nMaterials=mat.txt\nBones=cybermesh.txt\n",
         "skin/cybermesh.txt", "skin/mat.txt", "skin/cybermesh.txt"},
        {"one file for meshes and bones, spelt two ways",
         {{"skin/cybermesh.txt", MESH_AND_BONES}, {"skin/mat.txt", MATERIAL_PIECE}},
         "[Model]\nMeshes=cybermesh.txt\nMaterials=mat.txt\nBones=..\\Skin\\CYBERMESH.txt\n",
         "skin/cybermesh.txt", "skin/mat.txt", "skin/cybermesh.txt"},
        {"CRLF, a byte-order mark, comments, keys in any case, spaces, other keys",
         {{"skin/m.txt", MESH_PIECE}, {"skin/mat.txt", MATERIAL_PIECE}, {"skin/b.txt", BONE_PIECE}},
         "\xef\xbb\xbf// skin\r\n[model]\r\n; parts\r\nmeshes = m.txt \r\nScale=2\r\nMATERIALS=mat.txt\r\n"
         "Bones=x.txt\r\nBones=b.txt\r\n[Other]\r\nMeshes=gone.txt\r\n",
         "skin/m.txt", "skin/mat.txt", "skin/b.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a clean folder. With files left over, ../DEFAULT/Mat.txt could match the
        // default/mat.txt of the case before as well as its own Default/mat.TXT on a file system
        // that tells letter case apart.
        removeScratchDir(dir);
        dir = makeScratchDir("model-assembly");
        for (const auto& file : c.files)
            put(file.first, file.second);
        put("skin/tap.model", c.model);

        AssemblyParts parts;
        std::string error;
        MilkshapeFile* file = readModelAssembly(dir + "/skin/tap.model", &parts, &error);
        ASSERT_NE(file, nullptr) << error;
        EXPECT_EQ(error, "");
        namespace fs = std::filesystem;
        // Compares the files themselves and not their paths, because a found path may be spelt
        // differently from the expected one, for example with a ".." still in it.
        EXPECT_TRUE(fs::equivalent(parts.meshes, dir + "/" + c.meshes)) << parts.meshes;
        EXPECT_TRUE(fs::equivalent(parts.materials, dir + "/" + c.materials)) << parts.materials;
        EXPECT_TRUE(fs::equivalent(parts.bones, dir + "/" + c.bones)) << parts.bones;
        EXPECT_TRUE(fs::equivalent(parts.materialsFolder, fs::path(dir + "/" + c.materials).parent_path()))
            << parts.materialsFolder;
        // A file that serves two parts is listed once: cybermesh.txt for meshes and bones plus
        // mat.txt makes 2, three separate files make 3. This must hold also when the two keys
        // spell the name differently. The std::string makes the comparison one of text, not of
        // pointers.
        EXPECT_EQ(assemblyFiles(parts).size(), std::string(c.meshes) == c.bones ? 2u : 3u);

        EXPECT_EQ(meshNames(file), std::vector<std::string>{"tri"});
        EXPECT_EQ(materialNames(file), (std::vector<std::string>{"skin", "glow"}));
        EXPECT_STREQ(file->materials[0].colourMap, "tex\\skin.tga"); // as written
        // Fatal, because the next lines read bones[0].
        ASSERT_EQ(file->boneCount, 1u);
        EXPECT_STREQ(file->bones[0].name, "root");
        EXPECT_EQ(file->bones[0].flags, 8);
        // The frame numbers must come from the Bones file; the separate mesh and material pieces
        // have none.
        EXPECT_EQ(file->frameCount, 40);
        EXPECT_EQ(file->currentFrame, 2);
        releaseMilkshape(file);
    }
}

// Covers both ways of leaving a part out: Materials= with nothing after it, and no Bones line at
// all. Neither is an error; the paths stay empty and the frame numbers fall back to 30 and 1.
TEST_F(ModelAssembly, APartLeftOutLeavesItsTableEmpty)
{
    put("m.txt", MESH_PIECE);
    put("only.model", "[Model]\nMeshes=m.txt\nMaterials=\n");
    AssemblyParts parts;
    std::string error;
    MilkshapeFile* file = readModelAssembly(dir + "/only.model", &parts, &error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(file->meshCount, 1u);
    EXPECT_EQ(file->materialCount, 0u);
    EXPECT_EQ(file->boneCount, 0u);
    EXPECT_EQ(file->frameCount, 30);
    EXPECT_EQ(file->currentFrame, 1);
    EXPECT_EQ(parts.materials, "");
    EXPECT_EQ(parts.bones, "");
    // With no materials file to take the folder from, it is the folder of the .model itself.
    EXPECT_EQ(parts.materialsFolder, dir);
    EXPECT_EQ(assemblyFiles(parts), std::vector<std::string>{parts.meshes});
    releaseMilkshape(file);
}

TEST_F(ModelAssembly, RefusedWithOneLineNamingThePart)
{
    put("skin/m.txt", MESH_PIECE);
    put("skin/mat.txt", MATERIAL_PIECE);
    // Promises three vertices but stops in the middle of the first, so the file is found and then
    // fails to be read.
    put("skin/cut.txt", "Meshes: 1\n\"tri\" 0 0\n3\n0 0.0 0.0\n");
    // Writing a file below it makes folder.txt a folder, so a Meshes= line can name something that
    // exists but is no file.
    put("skin/folder.txt/x", "");
    put("default/b.txt", BONE_PIECE);
    char cutMessage[512] = "";
    // Reads the broken file alone to get the reader's own message. The cases below append that
    // message as it is, so they do not depend on its wording, only on its starting with the file's
    // path.
    ASSERT_EQ(readMilkshape((dir + "/skin/cut.txt").c_str(), cutMessage, sizeof cutMessage, nullptr), nullptr);
    const std::string cut = cutMessage;
    ASSERT_EQ(cut.rfind(dir + "/skin/cut.txt:", 0), 0u) << cut;
    // Kept as an array so that sizeof knows the full length. A string built from the bare pointer
    // would end at the NUL, after "Bones=b", and the case would test something else.
    const char withNul[] = "[Model]\nMeshes=m.txt\nBones=b\0.txt\n";
    struct Case {
        std::string model;
        std::string error; // after the .model's path as given
        // Whether parts.meshes must be filled in although the call fails.
        bool meshesFound;
    };
    // Found and readable are kept apart: cut.txt fails to be read, yet its path is reported. A
    // name with a NUL byte is refused with parts.meshes still empty, although m.txt exists. For a
    // file without [Model], the line given is the first one that says something: two blank lines
    // and then [Mesh] give 3, and an empty file gives 1.
    const Case cases[] = {
        {"[Model]\nMeshes=m.txt\nMaterials=../default/x.txt\nBones=../default/b.txt\n",
         ": Materials=../default/x.txt: not found", true},
        {"[Model]\nMeshes=gone.txt\nMaterials=mat.txt\n", ": Meshes=gone.txt: not found", false},
        {"[Model]\nMeshes=folder.txt\n", ": Meshes=folder.txt: not found", false},
        {"[Model]\nMeshes=m.txt\nBones=../skin/../default/\n", ": Bones=../skin/../default/: not found", true},
        // The reading's own line goes on after the part's name.
        {"[Model]\nMeshes=cut.txt\nMaterials=mat.txt\n", ": Meshes=cut.txt: " + cut, true},
        {"[Model]\nMeshes=m.txt\nBones=mat.txt\nMaterials=cut.txt\n", ": Materials=cut.txt: " + cut, true},
        {"Meshes=m.txt\n", ":1: not a .model file (no [Model] line)", false},
        {"\n\n[Mesh]\nMeshes=m.txt\n", ":3: not a .model file (no [Model] line)", false},
        {"", ":1: not a .model file (no [Model] line)", false},
        {std::string(withNul, sizeof withNul - 1), ":3: a NUL byte in the Bones= name", false},
    };
    const std::string model = dir + "/skin/tap.model";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        put("skin/tap.model", c.model);
        // Made anew for each case, so a path found by an earlier case cannot pass for one found by
        // this one.
        AssemblyParts parts;
        std::string error;
        EXPECT_EQ(readModelAssembly(model, &parts, &error), nullptr);
        EXPECT_EQ(error, model + c.error);
        // So that a caller knows which files it must not write over.
        EXPECT_EQ(parts.meshes.empty(), !c.meshesFound) << parts.meshes;
    }

    std::string error;
    // The parts may be passed as null by a caller that does not want them. Only the start of the
    // line is checked, and the reason after it is left open.
    EXPECT_EQ(readModelAssembly(dir + "/none.model", nullptr, &error), nullptr);
    EXPECT_EQ(error.rfind(dir + "/none.model: the file cannot be read: ", 0), 0u) << error;
}

// The warnings of one file are kept once, though it serves two parts.
TEST_F(ModelAssembly, EachFilesWarningsOnce)
{
    // Says one mesh and holds two: read as the count says, with a warning.
    put("m.txt", std::string(MESH_PIECE) + "\"more\" 0 0\n0\n0\n0\n\n" + BONE_PIECE);
    put("mat.txt", MATERIAL_PIECE);
    put("a.model", "[Model]\nMeshes=m.txt\nMaterials=mat.txt\nBones=m.txt\n");
    char message[512] = "";
    MilkshapeFile* alone = readMilkshape((dir + "/m.txt").c_str(), message, sizeof message, nullptr);
    ASSERT_NE(alone, nullptr) << message;
    // Without a warning in the file the comparison below would prove nothing.
    ASSERT_GT(alone->warningCount, 0u);
    std::string error;
    MilkshapeFile* file = readModelAssembly(dir + "/a.model", nullptr, &error);
    ASSERT_NE(file, nullptr) << error;
    // m.txt is named by both Meshes and Bones, so keeping its warnings per part would double the
    // count. The equality also relies on mat.txt giving no warnings of its own.
    ASSERT_EQ(file->warningCount, alone->warningCount);
    for (uint32_t i = 0; i < file->warningCount; i++)
        EXPECT_STREQ(file->warnings[i].text, alone->warnings[i].text);
    EXPECT_EQ(file->meshCount, alone->meshCount);
    releaseMilkshape(alone);
    releaseMilkshape(file);
}

// Materials whose texture names lack their closing quote: a warning each.
std::string unclosedMaterials(int count)
{
    // The count in the header matches the materials written, so the missing quote is the only
    // thing out of order.
    std::string text = "Materials: " + std::to_string(count) + "\n";
    for (int i = 0; i < count; i++)
        text += "\"m" + std::to_string(i) + "\"\n0.2 0.2 0.2 1.0\n0.8 0.8 0.8 1.0\n0.0 0.0 0.0 1.0\n"
                "0.0 0.0 0.0 1.0\n0.0\n1.0\n\"t.tga\n\"\"\n";
    return text;
}

// The warnings of all the files together stay within the record's limit,
// and those beyond it are counted.
TEST_F(ModelAssembly, WarningsBeyondTheLimitAreCounted)
{
    put("m.txt", MESH_PIECE);
    put("a.txt", unclosedMaterials(70));
    put("b.txt", unclosedMaterials(45));
    // b.txt is named as the bones file but holds materials. Its 45 materials must not reach the
    // record, while its warnings must still be counted.
    put("w.model", "[Model]\nMeshes=m.txt\nMaterials=a.txt\nBones=b.txt\n");
    uint64_t total = 0;
    std::vector<std::string> first;
    // Meshes, materials, bones: the order in which the assembled record must keep the warnings,
    // since they are compared one by one with this list.
    for (const char* name : {"m.txt", "a.txt", "b.txt"}) {
        char message[512] = "";
        MilkshapeFile* piece = readMilkshape((dir + "/" + name).c_str(), message, sizeof message, nullptr);
        ASSERT_NE(piece, nullptr) << message;
        // A single file may itself pass the limit, so what its record only counted is added to
        // what it kept.
        total += piece->warningCount + piece->moreWarnings;
        for (uint32_t i = 0; i < piece->warningCount; i++)
            first.push_back(piece->warnings[i].text);
        releaseMilkshape(piece);
    }
    // Makes sure that 70 and 45 faulty materials really pass the limit; if the limit is raised,
    // this fails instead of the test silently checking less.
    ASSERT_GT(total, uint64_t(MILKSHAPE_MOST_WARNINGS));
    std::string error;
    MilkshapeFile* file = readModelAssembly(dir + "/w.model", nullptr, &error);
    ASSERT_NE(file, nullptr) << error;
    ASSERT_EQ(file->warningCount, uint32_t(MILKSHAPE_MOST_WARNINGS));
    // No warning may vanish: those kept and those only counted add up to the sum over the separate
    // files.
    EXPECT_EQ(file->warningCount + file->moreWarnings, total);
    for (uint32_t i = 0; i < file->warningCount; i++)
        EXPECT_EQ(file->warnings[i].text, first[i]);
    // Only the 70 materials of a.txt; 115 would mean that those of the bones file were joined on.
    EXPECT_EQ(file->materialCount, 70u);
    releaseMilkshape(file);
}

// Every allocation, failed in turn: one "not enough memory" line naming the
// .model, and nothing left held. The files have comments and warnings, so
// that their tables are moved onto the record too.
TEST_F(ModelAssembly, EachAllocationFailedInTurn)
{
    // The comments are spread over two files, a mesh comment here and a material comment in b.txt,
    // so a record with more than one shows that tables of different files were joined.
    put("m.txt", std::string(MESH_PIECE) + "GroupComments: 1\n0\nthe mesh\n");
    put("a.txt", unclosedMaterials(3));
    put("b.txt", std::string("MaterialComments: 1\n0\nnone\n") + BONE_PIECE);
    put("f.model", "[Model]\nMeshes=m.txt\nMaterials=a.txt\nBones=b.txt\n");
    const std::string model = dir + "/f.model";
    long allocations = 0;
    {
        std::string error;
        // Armed with 0, the heap fails nothing and only counts. The count is the number of steps
        // for the loop below.
        armFailingHeap(0);
        MilkshapeFile* file = readModelAssembly(model, nullptr, &error);
        ASSERT_NE(file, nullptr) << error;
        EXPECT_GT(file->commentsCount, 1u);
        EXPECT_GT(file->warningCount, 2u);
        releaseMilkshape(file);
        // Asked after the release and before disarming: a block still held here is a leak even
        // when nothing has failed.
        EXPECT_EQ(blocksStillHeld(), 0);
        allocations = disarmFailingHeap();
    }
    ASSERT_GT(allocations, 3);
    // Counts from 1 to the number of allocations in the clean run. The input does not change, so
    // each pass repeats that run up to the allocation that fails.
    for (long failAt = 1; failAt <= allocations; failAt++) {
        SCOPED_TRACE(failAt);
        std::string error;
        armFailingHeap(failAt);
        MilkshapeFile* file = readModelAssembly(model, nullptr, &error);
        // Released before the blocks are counted, so that a record returned by mistake is reported
        // by the null check below and not also as a leak. In the expected case the pointer is
        // null.
        releaseMilkshape(file);
        EXPECT_EQ(blocksStillHeld(), 0);
        disarmFailingHeap();
        // Each failure must end in a refusal. A record returned here would mean that a failed
        // allocation was passed over and something may be missing from it.
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(error.rfind(model + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(": not enough memory "), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// The Model of a record, with either normals, every allocation failed in
// turn: null with one line naming the model, nothing held.
TEST_F(ModelAssembly, ModelOfARecordFailsCleanly)
{
    put("m.txt", MESH_PIECE);
    const std::string path = dir + "/m.txt";
    char line[512] = "";
    // Read before the heap is armed, so only the allocations of modelOfMilkshape are counted and
    // failed. The one record is used for both normals and every failed run, and released at the
    // very end.
    MilkshapeFile* file = readMilkshape(path.c_str(), line, sizeof line, nullptr);
    ASSERT_NE(file, nullptr) << line;
    for (ModelNormals normals : {NORMALS_GENERATED, NORMALS_OF_FILE}) {
        SCOPED_TRACE(normals == NORMALS_OF_FILE ? "the file's normals" : "the viewer's normals");
        std::string error;
        armFailingHeap(0);
        Model* model = modelOfMilkshape(file, path, &error, normals);
        // Disarmed before the assertion, which may need memory for its own message.
        long allocations = disarmFailingHeap();
        ASSERT_NE(model, nullptr) << error;
        releaseModel(model);
        for (long failAt = 1; failAt <= allocations; failAt++) {
            SCOPED_TRACE(failAt);
            armFailingHeap(failAt);
            model = modelOfMilkshape(file, path, &error, normals);
            releaseModel(model);
            // The record is still held at this point, so only blocks taken since arming may count.
            EXPECT_EQ(blocksStillHeld(), 0);
            disarmFailingHeap();
            EXPECT_EQ(model, nullptr);
            // The string is reused from pass to pass, so the whole line is compared: text added to
            // the old message instead of replacing it would show.
            EXPECT_EQ(error, path + ": not enough memory for the model's tables");
        }
    }
    releaseMilkshape(file);
}

// Gathers the paths of regular files below root, at any depth, whose names end in .model in any
// letter case.
std::vector<std::string> realModelFiles(const std::string& root)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string name = entry.path().filename().string();
        // ".model" has 6 characters, so a name must be longer: "a.model" counts, a file called
        // just ".model" does not. The length check also keeps the substr start from wrapping below
        // zero.
        if (entry.is_regular_file() && name.size() > 6) {
            std::string tail = name.substr(name.size() - 6);
            for (char& c : tail)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (tail == ".model")
                files.push_back(entry.path().string());
        }
    }
    // The order of a directory walk is unspecified; sorting makes runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

// Every real .model: put together, or refused for a part the collection
// lacks; an assembled one has the meshes of its Meshes file and the
// materials of its Materials file.
TEST(ModelAssemblyRealWorld, EveryModelFile)
{
    WITH_SHARED_DIR(root, "real-world");
    const std::vector<std::string> models = realModelFiles(root);
    ASSERT_FALSE(models.empty());
    size_t assembled = 0, missingPart = 0, materialsBeforeMissing = 0;
    // In the same order as the counters in missingBy, which share the index.
    const char* const KEYS[3] = {"Meshes", "Materials", "Bones"};
    size_t missingBy[3] = {0, 0, 0};
    for (const std::string& path : models) {
        SCOPED_TRACE(path);
        std::string bytes = readFile(path);
        EXPECT_TRUE(isModelAssembly(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        AssemblyParts parts;
        std::string error;
        MilkshapeFile* file = readModelAssembly(path, &parts, &error);
        if (!file) {
            EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
            const char tail[] = ": not found";
            // sizeof tail counts the closing NUL too, 12 for 11 characters. The length test comes
            // first so that the subtraction after it cannot wrap on a short message.
            bool notFound = error.size() > sizeof tail &&
                            error.compare(error.size() - (sizeof tail - 1), sizeof tail - 1, tail) == 0;
            EXPECT_TRUE(notFound) << error;
            missingPart += notFound;
            // The key is looked for with ": " before it and "=" after it, as the error line writes
            // it, so a folder that happens to be called Meshes does not count.
            for (size_t kind = 0; kind < 3; kind++)
                missingBy[kind] += error.find(std::string(": ") + KEYS[kind] + "=") != std::string::npos;
            // The parts looked up before the missing one were found.
            EXPECT_FALSE(parts.meshes.empty() && error.find(": Meshes=") == std::string::npos) << error;
            materialsBeforeMissing += !parts.materials.empty();
            continue;
        }
        assembled++;
        char message[512] = "";
        // The part is read again on its own, by the path the assembly reported, which checks that
        // path along with the contents.
        MilkshapeFile* meshes = readMilkshape(parts.meshes.c_str(), message, sizeof message, nullptr);
        ASSERT_NE(meshes, nullptr) << message;
        EXPECT_EQ(meshNames(file), meshNames(meshes));
        // Bounded by both counts, because the name check above does not stop the test when the
        // lists differ in length.
        for (uint32_t i = 0; i < file->meshCount && i < meshes->meshCount; i++) {
            EXPECT_EQ(file->meshes[i].triangleCount, meshes->meshes[i].triangleCount);
            EXPECT_EQ(file->meshes[i].vertexCount, meshes->meshes[i].vertexCount);
        }
        releaseMilkshape(meshes);
        MilkshapeFile* materials = readMilkshape(parts.materials.c_str(), message, sizeof message, nullptr);
        ASSERT_NE(materials, nullptr) << message;
        EXPECT_EQ(materialNames(file), materialNames(materials));
        for (uint32_t i = 0; i < file->materialCount && i < materials->materialCount; i++)
            EXPECT_STREQ(file->materials[i].colourMap, materials->materials[i].colourMap);
        releaseMilkshape(materials);
        // Compared as text here, so the folder must be spelt just like the start of the materials
        // path.
        EXPECT_EQ(parts.materialsFolder, std::filesystem::path(parts.materials).parent_path().string());
        releaseMilkshape(file);
    }
    std::printf("real .model files: %zu, assembled %zu, refused for a missing part %zu "
                "(Meshes= %zu, Materials= %zu, Bones= %zu; materials found before it %zu)\n",
                models.size(), assembled, missingPart, missingBy[0], missingBy[1], missingBy[2],
                materialsBeforeMissing);
    // Every file must end up in one of the two counts; a refusal for some other reason than a
    // missing part breaks the sum.
    EXPECT_EQ(assembled + missingPart, models.size());
    // Fails if the error lines do not name one key each, for instance when a line names none of
    // the three.
    EXPECT_EQ(missingBy[0] + missingBy[1] + missingBy[2], missingPart);
    EXPECT_GT(assembled, 0u);
}

} // namespace
