// The games' reading on small fixtures: every field in its place, the same
// data from every layout the games accept, the odd files they load (each
// with its warning), pieces on their own, and the refused files, each with
// its one line. Every fixture gives the same result from a file as from its
// bytes in memory.
#include "milkshape_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace msa;

namespace {

// The expected values restate canonicalLines, so a change to a line there needs the same change
// here, and a line added or removed there also shifts the line numbers in oddFiles and
// refusedFiles. Floats are compared exactly, with no tolerance: the text 0.6 must become the very
// float that the literal 0.6f is.
TEST(MilkshapeRead, EveryFieldLandsInItsPlace)
{
    ReadFile file(canonicalText());
    ASSERT_NE(file.get(), nullptr) << file.reading.message;
    EXPECT_EQ(file.reading.status, MODEL_OK);
    EXPECT_EQ(file.reading.message, "");
    EXPECT_EQ(file->frameCount, 40);
    EXPECT_EQ(file->currentFrame, 2);
    EXPECT_EQ(file->warningCount, 0u) << milkshapeWarnings(file.get());

    ASSERT_EQ(file->meshCount, 2u);
    const MilkshapeMesh& wing = file->meshes[0];
    EXPECT_STREQ(wing.name, "Left Wing");
    EXPECT_EQ(wing.flags, 3);
    EXPECT_EQ(wing.materialIndex, 0);
    ASSERT_EQ(wing.vertexCount, 3u);
    const MilkshapeVertex& second = wing.vertices[1];
    EXPECT_EQ(second.flags, 2);
    EXPECT_EQ(second.position[0], 1.5f);
    EXPECT_EQ(second.position[1], 0.0f);
    EXPECT_EQ(second.position[2], 0.25f);
    EXPECT_EQ(second.texCoord[0], 1.0f);
    EXPECT_EQ(second.texCoord[1], 0.5f);
    EXPECT_EQ(second.boneIndex, -1);
    EXPECT_EQ(wing.vertices[2].position[2], -0.25f);
    ASSERT_EQ(wing.normalCount, 2u);
    // The normals lie in one flat array, three floats to a normal, so a count of 2 means six
    // floats. Comparing the bytes checks the order of the values and the packing at once.
    const float normals[6] = {0.0f, 0.0f, 1.0f, 0.0f, 0.6f, 0.8f};
    EXPECT_EQ(std::memcmp(wing.normals, normals, sizeof normals), 0);
    ASSERT_EQ(wing.triangleCount, 1u);
    const MilkshapeTriangle& triangle = wing.triangles[0];
    EXPECT_EQ(triangle.flags, 8);
    EXPECT_EQ(triangle.vertexIndices[0], 0);
    EXPECT_EQ(triangle.vertexIndices[2], 2);
    EXPECT_EQ(triangle.normalIndices[0], 0);
    EXPECT_EQ(triangle.normalIndices[1], 1);
    EXPECT_EQ(triangle.normalIndices[2], 1);
    EXPECT_EQ(triangle.smoothingGroup, 4);
    const MilkshapeMesh& flare = file->meshes[1];
    EXPECT_STREQ(flare.name, "flare");
    EXPECT_EQ(flare.materialIndex, -1);
    // The counts are unsigned, so a sum of 0 means that each of the three is 0: a mesh with
    // nothing in it is kept as a mesh, not dropped.
    EXPECT_EQ(flare.vertexCount + flare.normalCount + flare.triangleCount, 0u);

    ASSERT_EQ(file->materialCount, 1u);
    const MilkshapeMaterial& hull = file->materials[0];
    EXPECT_STREQ(hull.name, "hull");
    const float ambient[4] = {0.2f, 0.21f, 0.22f, 1.0f};
    const float diffuse[4] = {0.8f, 0.81f, 0.82f, 0.9f};
    const float specular[4] = {0.1f, 0.11f, 0.12f, 0.8f};
    const float emissive[4] = {0.3f, 0.31f, 0.32f, 0.7f};
    EXPECT_EQ(std::memcmp(hull.ambient, ambient, sizeof ambient), 0);
    EXPECT_EQ(std::memcmp(hull.diffuse, diffuse, sizeof diffuse), 0);
    EXPECT_EQ(std::memcmp(hull.specular, specular, sizeof specular), 0);
    EXPECT_EQ(std::memcmp(hull.emissive, emissive, sizeof emissive), 0);
    EXPECT_EQ(hull.shininess, 12.5f);
    EXPECT_EQ(hull.transparency, 0.75f);
    EXPECT_STREQ(hull.colourMap, ".\\black.bmp");
    EXPECT_STREQ(hull.alphaMap, "alpha map.tga");

    ASSERT_EQ(file->boneCount, 1u);
    const MilkshapeBone& root = file->bones[0];
    EXPECT_STREQ(root.name, "root");
    EXPECT_STREQ(root.parentName, "");
    EXPECT_EQ(root.flags, 8);
    const float pose[6] = {1.0f, 2.0f, 3.0f, 0.1f, 0.2f, 0.3f};
    EXPECT_EQ(std::memcmp(root.position, pose, sizeof root.position), 0);
    EXPECT_EQ(std::memcmp(root.rotation, pose + 3, sizeof root.rotation), 0);
    ASSERT_EQ(root.positionKeyCount, 2u);
    EXPECT_EQ(root.positionKeys[1].frame, 30.0f);
    EXPECT_EQ(root.positionKeys[1].value[2], 3.0f);
    ASSERT_EQ(root.rotationKeyCount, 1u);
    EXPECT_EQ(root.rotationKeys[0].value[0], 0.5f);
    EXPECT_EQ(root.rotationKeys[0].value[2], 0.125f);

    // A comment section with a count of 0 still gets its entry in the record, and the entries
    // stand in the order of the file. Other tests rely on this when they take comments[3] for the
    // model comment.
    ASSERT_EQ(file->commentsCount, 4u);
    const MilkshapeCommentKind kinds[4] = {MILKSHAPE_GROUP_COMMENTS, MILKSHAPE_MATERIAL_COMMENTS,
                                           MILKSHAPE_BONE_COMMENTS, MILKSHAPE_MODEL_COMMENT};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(file->comments[k].kind, kinds[k]);
        EXPECT_EQ(file->comments[k].count, 0);
        EXPECT_EQ(file->comments[k].lineCount, 0u);
    }
}

struct Layout {
    const char* name;
    std::string text;
};

// Sections moved about, with comments and blank lines between them: the
// canonical file's comment sections stay last, in their order.
std::string sectionsReordered()
{
    const std::vector<std::string>& lines = canonicalLines();
    // Takes line numbers as canonicalLines shows them in its margin, from 1 and with both ends
    // included. The begin iterator needs first - 1, while last serves as it is because an end
    // iterator points one past: range(6, 20) gives the 15 lines from "Meshes: 2" to the last count
    // of the second mesh.
    auto range = [&](size_t first, size_t last) {
        return joinLines(std::vector<std::string>(lines.begin() + (first - 1), lines.begin() + last));
    };
    // "Frame: 2" follows the alpha map of the last material with no blank line between, so the
    // material count alone has to end that section. The two frame lines also stand apart and in
    // reverse order, and both must still be found.
    return "// bones first\n" + range(33, 41) + "\n\n// then materials\n" + range(22, 31) + "Frame: 2\n" +
           range(6, 20) + "// frames last\n\nFrames: 40\n" + range(42, 45);
}

// Lines of more than a read block: a comment, blanks after numbers, a
// comment line of its own between the sections.
std::string longLines()
{
    std::string text = canonicalWith(1, "//" + std::string(3000000, '/'));
    text = replaceAll(text, "1 -1.5 0 0.25 0 0.5 0\n", "1 -1.5 0 0.25 0 0.5 0" + std::string(600000, ' ') + "\n");
    // The replacement contains the very text that is searched for. This ends because replaceAll
    // goes on searching behind what it put in, not at its start.
    return replaceAll(text, "\nMaterials: 1\n", "\n//" + std::string(1 << 20, '#') + "\nMaterials: 1\n");
}

TEST(MilkshapeRead, LayoutsTheGamesAcceptGiveTheSameData)
{
    const std::string canonical = canonicalText();
    // The layouts without a final line end cut off exactly what ends the last line: one character
    // for LF, two for CR LF. "LastLineEndsInCr" then puts a lone CR behind the last number, which
    // must count as part of the line end and not as text after the number.
    const Layout layouts[] = {
        {"CrLf", withCrLf(canonical)},
        {"NoFinalNewline", canonical.substr(0, canonical.size() - 1)},
        {"CrLfNoFinalNewline", withCrLf(canonical).substr(0, withCrLf(canonical).size() - 2)},
        {"LastLineEndsInCr", canonical.substr(0, canonical.size() - 1) + "\r"},
        {"NumbersRespelled", numbersRespelled()},
        {"SectionsReordered", sectionsReordered()},
        {"CommentsAfterTheHeader",
         replaceAll(canonical, "Frame: 2\n\n", "Frame: 2\n// Converted by hand\n// twice\n\n\n")},
        {"BlanksAroundNumbers", replaceAll(canonical, "0 1.5 2 -0.25 1 1 0\n", "  0\t1.5  2 -0.25 1 1 0  \n")},
        {"LinesLongerThanAReadBlock", longLines()},
    };
    ReadFile expected(canonical);
    ASSERT_NE(expected.get(), nullptr) << expected.reading.message;
    for (const Layout& layout : layouts) {
        ReadFile file(layout.text);
        ASSERT_NE(file.get(), nullptr) << layout.name << ": " << file.reading.message;
        EXPECT_EQ(milkshapeDiffers(file.get(), expected.get()), "") << layout.name;
        // The warnings are checked apart from the data: these layouts are ordinary ones, so
        // reading the right values while complaining about the layout is a failure too.
        EXPECT_EQ(milkshapeWarnings(file.get()), "") << layout.name;
    }
}

// Random numbers in many spellings, one blank apart (the quick form) or
// not: every value is what sscanf's "%d" or "%f" makes of its token.
TEST(MilkshapeRead, NumbersReadAsScanfReadsThem)
{
    // The seed is fixed and mt19937 gives the same sequence everywhere, so a failure comes back on
    // the next run. The draws keep their order because the tokens are made inside braced lists,
    // which are evaluated from left to right; in plain function arguments the order would be open.
    std::mt19937 random(404);
    auto pick = [&](std::vector<std::string> forms) { return forms[random() % forms.size()]; };
    // All the spellings are built before one is picked, so each call takes four random numbers
    // whichever form wins: the value, the two for the "+" and "00" forms, and the choice itself.
    // Adding a form that draws a number changes all the tokens that come after it.
    auto anInt = [&]() {
        int32_t value = static_cast<int32_t>(random());
        return pick({std::to_string(value % 1000), std::to_string(value), "+" + std::to_string(random() % 100),
                     "00" + std::to_string(random() % 1000), "-0", "12345678901", "-99999999999"});
    };
    // A random 32-bit integer divided by 65536 lies between -32768 and 32768 and mostly has a
    // fraction, which gives the formats digits to print. The text stands twice among the nine
    // choices, so that formatted values come up more often than any one fixed spelling.
    auto aFloat = [&]() {
        float value = static_cast<float>(static_cast<int32_t>(random())) / 65536.0f;
        char text[64];
        // The index below is drawn with % 7, so that number has to follow the length of this list.
        const char* const formats[] = {"%f", "%.9g", "%e", "%.3f", "%.0f", "%.12f", "%a"};
        std::snprintf(text, sizeof text, formats[random() % 7], static_cast<double>(value));
        return pick({text, text, ".5", "5.", "-0.0", "1e5", "+2.5E-3", "1e40", "0.000000000000000000001"});
    };
    // One gap in eight is a blank, a tab and a blank. A vertex line has six gaps, so about 45
    // lines in 100 (7/8 to the sixth power) keep to single blanks throughout, and both ways of
    // reading a line get plenty of cases.
    auto blank = [&]() { return random() % 8 == 0 ? std::string(" \t ") : std::string(" "); };
    const int vertices = 3000;
    // The tokens are kept as they were spelled, because the expected values are made from them
    // after the reading.
    std::vector<std::vector<std::string>> vertexTokens, triangleTokens;
    std::string text = "Meshes: 1\n\"n\" 0 0\n" + std::to_string(vertices) + "\n";
    for (int i = 0; i < vertices; i++) {
        std::vector<std::string> tokens = {anInt(), aFloat(), aFloat(), aFloat(), aFloat(), aFloat(), anInt()};
        vertexTokens.push_back(tokens);
        for (size_t k = 0; k < tokens.size(); k++)
            text += (k ? blank() : "") + tokens[k];
        text += "\n";
    }
    // One normal, and then as many triangles as there are vertices: triangle t can use t as its
    // last corner and stay within the mesh.
    text += "1\n0 0 1\n" + std::to_string(vertices) + "\n";
    for (int t = 0; t < vertices; t++) {
        // Only the flags and the smoothing group may be any integer. Corners and normal indices
        // are checked against the mesh, and one outside it would refuse the whole file, so they
        // are 0, 1, t and 0; the first corner still varies in its spelling.
        std::vector<std::string> tokens = {anInt(), pick({"0", "00", "+0", "-0"}), "1", std::to_string(t),
                                           "0", "0", "0", anInt()};
        triangleTokens.push_back(tokens);
        for (size_t k = 0; k < tokens.size(); k++)
            text += (k ? blank() : "") + tokens[k];
        text += "\n";
    }
    ReadFile file(text);
    ASSERT_NE(file.get(), nullptr) << file.reading.message;
    // EXPECT and not ASSERT, because ASSERT returns from the function without a value and cannot
    // stand in a lambda that returns one.
    auto scannedInt = [](const std::string& token) {
        int value = 0;
        EXPECT_EQ(std::sscanf(token.c_str(), "%d", &value), 1) << token;
        return value;
    };
    // Gives the bits of the float, not its value: compared as numbers, -0.0 equals 0.0 and a lost
    // sign would go unseen.
    auto scannedFloat = [](const std::string& token) {
        float value = 0;
        EXPECT_EQ(std::sscanf(token.c_str(), "%f", &value), 1) << token;
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    };
    auto bitsOf = [](float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    };
    const MilkshapeMesh& mesh = file->meshes[0];
    for (int i = 0; i < vertices; i++) {
        const std::vector<std::string>& tokens = vertexTokens[i];
        const MilkshapeVertex& vertex = mesh.vertices[i];
        // The five floats in the order of the line, so that values[k] belongs to token 1 + k;
        // token 0 is the flags and token 6 the bone.
        const float values[5] = {vertex.position[0], vertex.position[1], vertex.position[2], vertex.texCoord[0],
                                 vertex.texCoord[1]};
        // ASSERT stops at the first wrong number; with 3000 lines a single mistake in the reading
        // could otherwise give thousands of failures.
        ASSERT_EQ(vertex.flags, scannedInt(tokens[0])) << "vertex " << i << ": " << tokens[0];
        for (int k = 0; k < 5; k++)
            ASSERT_EQ(bitsOf(values[k]), scannedFloat(tokens[1 + k])) << "vertex " << i << ": " << tokens[1 + k];
        ASSERT_EQ(vertex.boneIndex, scannedInt(tokens[6])) << "vertex " << i << ": " << tokens[6];
    }
    for (int t = 0; t < vertices; t++) {
        const MilkshapeTriangle& triangle = mesh.triangles[t];
        ASSERT_EQ(triangle.flags, scannedInt(triangleTokens[t][0])) << "triangle " << t;
        ASSERT_EQ(triangle.vertexIndices[0], 0) << "triangle " << t;
        // The last corner is the index of the triangle itself, so a triangle skipped, doubled or
        // moved shows here even when its other numbers agree.
        ASSERT_EQ(triangle.vertexIndices[2], t) << "triangle " << t;
        ASSERT_EQ(triangle.smoothingGroup, scannedInt(triangleTokens[t][7])) << "triangle " << t;
    }
}

// A file that reads with complaints: the exact text of its warnings, and a check of what the
// record holds where the file is odd.
struct OddFile {
    const char* name;
    std::string text;
    std::string warnings; // every warning's line, in order
    std::function<void(const MilkshapeFile*)> check;
};

std::string latin1BoneName()
{
    // The literal is split because a hex escape takes in all the hex digits that follow: without
    // the break the f of "fte" would become part of \xfc. The byte 0xFC is a letter in Latin-1 but
    // cannot stand in UTF-8, which is what the warning is about.
    return canonicalWith(34, "\"H\xfc" "fte\"");
}

std::vector<OddFile> oddFiles()
{
    return {
        {"TextureNameWithoutClosingQuote",
         canonicalWith(30, "\"textures\\Tap Note parts (mipmaps).ini"),
         "m.txt:30: the colour map of material 0 lacks its closing quote\n",
         [](const MilkshapeFile* f) {
             EXPECT_STREQ(f->materials[0].colourMap, "textures\\Tap Note parts (mipmaps).ini");
             EXPECT_STREQ(f->materials[0].alphaMap, "alpha map.tga");
         }},
        {"TextureNameWithoutClosingQuoteCrLf",
         withCrLf(canonicalWith(30, "\"textures\\Tap Note parts (mipmaps).ini")),
         "m.txt:30: the colour map of material 0 lacks its closing quote\n",
         [](const MilkshapeFile* f) {
             // The CR belongs to the line end, so it must not become the last character of a name
             // that no quote closes.
             EXPECT_STREQ(f->materials[0].colourMap, "textures\\Tap Note parts (mipmaps).ini");
         }},
        {"OneMeshCountedTwoPresent", canonicalWith(6, "Meshes: 1"),
         "m.txt:17: a mesh beyond the 1 that the mesh count gives (line 6): read as the count says; "
         "lines 17 to 20 passed over as the games do\n",
         [](const MilkshapeFile* f) {
             ASSERT_EQ(f->meshCount, 1u);
             EXPECT_STREQ(f->meshes[0].name, "Left Wing");
             EXPECT_EQ(f->meshes[0].triangleCount, 1u);
             EXPECT_EQ(f->materialCount, 1u);
             EXPECT_EQ(f->boneCount, 1u);
         }},
        {"MaterialMinusOne", canonicalWith(7, "\"Left Wing\" 3 -1"), "",
         [](const MilkshapeFile* f) { EXPECT_EQ(f->meshes[0].materialIndex, -1); }},
        {"MaterialPastTheTable", canonicalWith(7, "\"Left Wing\" 3 5"),
         "m.txt:7: mesh 0 names material 5, outside the file's 1 materials\n",
         [](const MilkshapeFile* f) { EXPECT_EQ(f->meshes[0].materialIndex, 5); }},
        {"Latin1BoneName", latin1BoneName(), "m.txt:34: the name of bone 0 is not UTF-8\n",
         [](const MilkshapeFile* f) { EXPECT_STREQ(f->bones[0].name, "H\xfc" "fte"); }},
        {"ExponentNumbers", canonicalWith(13, "0 4e-05 1E+0"), "",
         [](const MilkshapeFile* f) {
             EXPECT_EQ(f->meshes[0].normals[1], 4e-05f);
             EXPECT_EQ(f->meshes[0].normals[2], 1.0f);
         }},
        {"KeysPastFrames", canonicalWith(39, "120 1 2 3"),
         "m.txt:39: the keys of bone 0 run to frame 120, past the 40 frames of line 3; the games play "
         "to the last key\n",
         [](const MilkshapeFile* f) {
             // The frame count stays as the file gives it; the key at frame 120 neither raises it
             // nor is cut down to 40.
             EXPECT_EQ(f->frameCount, 40);
             EXPECT_EQ(f->bones[0].positionKeys[1].frame, 120.0f);
         }},
        {"RotationKeyPastFramesGivenLater",
         replaceAll(canonicalWith(41, "45 0.5 0.25 0.125"), "Frames: 40\n", "") + "Frames: 40\n",
         "m.txt:40: the keys of bone 0 run to frame 45, past the 40 frames of line 45; the games play "
         "to the last key\n",
         [](const MilkshapeFile* f) { EXPECT_EQ(f->bones[0].rotationKeys[0].frame, 45.0f); }},
        {"TextAfterTheNumbers", canonicalWith(9, "1 -1.5 0 0.25 0 0.5 0 weights"),
         "m.txt:9: text after vertex 0 of mesh 0, passed over\n",
         [](const MilkshapeFile* f) { EXPECT_EQ(f->meshes[0].vertices[0].boneIndex, 0); }},
        {"LineInNoSection", canonicalWith(21, "\nstray words"),
         "m.txt:22: a line in no section, passed over as the games do\n",
         [](const MilkshapeFile* f) { EXPECT_EQ(f->materialCount, 1u); }},
        {"LongMeshName", canonicalWith(7, "\"" + std::string(40, 'w') + "\" 3 0"),
         "m.txt:7: the name of mesh 0 is longer than the 31 characters the games read\n",
         [](const MilkshapeFile* f) { EXPECT_EQ(std::string(f->meshes[0].name), std::string(40, 'w')); }},
        {"NumbersNotFinite", canonicalWith(9, "1 nan -inf infinity 0 0.5 0"),
         "m.txt:9: vertex 0 of mesh 0 holds a number that is not finite (nan or inf)\n",
         [](const MilkshapeFile* f) {
             const float* p = f->meshes[0].vertices[0].position;
             // A NaN is not equal even to itself, so only isnan can check it, while the infinities
             // can be compared directly.
             EXPECT_TRUE(std::isnan(p[0]));
             EXPECT_EQ(p[1], -INFINITY);
             EXPECT_EQ(p[2], INFINITY);
         }},
        {"NumbersOutOfFloatRange", canonicalWith(28, "1e39"),
         "m.txt:28: the shininess of material 0 holds a number that is not finite (nan or inf)\n",
         [](const MilkshapeFile* f) { EXPECT_EQ(f->materials[0].shininess, INFINITY); }},
        {"TinyNumberBecomesZero", canonicalWith(29, "1e-50"), "",
         [](const MilkshapeFile* f) { EXPECT_EQ(f->materials[0].transparency, 0.0f); }},
        {"CommentKept", canonicalWith(45, "ModelComment: 1\nmade for the tests\n\n"), "",
         [](const MilkshapeFile* f) {
             const MilkshapeComments& model = f->comments[3];
             EXPECT_EQ(model.count, 1);
             // Two empty lines follow the comment, one in the text and one from the line that
             // canonicalWith ends, and neither is counted.
             ASSERT_EQ(model.lineCount, 1u);
             EXPECT_STREQ(model.lines[0], "made for the tests");
         }},
        // Kept up to a NUL byte, without CRs at the end, blank ones at the
        // section's end dropped: what a line end after them gives back.
        {"CommentLinesCutAtNulAndCr",
         canonicalWith(45, std::string("ModelComment: 2\nline one\r\r\n\r\r\nline\0 two\n\0\0\"\"", 44)), "",
         [](const MilkshapeFile* f) {
             const MilkshapeComments& model = f->comments[3];
             // Four lines follow the header. The first loses its two CRs, the second is nothing
             // but CRs and stays as an empty line since text comes after it, the third ends at its
             // NUL. The fourth starts with a NUL, so it is empty and, being last, is dropped. That
             // leaves three lines, although the header says 2.
             ASSERT_EQ(model.lineCount, 3u);
             EXPECT_STREQ(model.lines[0], "line one");
             EXPECT_STREQ(model.lines[1], "");
             EXPECT_STREQ(model.lines[2], "line");
         }},
        {"SecondFramesLine", canonicalWith(5, "Frames: 50"),
         "m.txt:5: a second Frames: line (the first is on line 3); this one counts\n",
         [](const MilkshapeFile* f) { EXPECT_EQ(f->frameCount, 50); }},
        {"NulInName", canonicalWith(23, std::string("\"hu\0ll\"", 7)),
         "m.txt:23: the name of material 0 holds a NUL byte; it is kept up to it\n",
         [](const MilkshapeFile* f) { EXPECT_STREQ(f->materials[0].name, "hu"); }},
    };
}

TEST(MilkshapeRead, OddFilesTheGamesLoadReadWithTheirWarnings)
{
    for (const OddFile& odd : oddFiles()) {
        ReadFile file(odd.text);
        ASSERT_NE(file.get(), nullptr) << odd.name << ": " << file.reading.message;
        // readText fills the buffer with "untouched" beforehand, so an empty message proves that a
        // successful reading clears it.
        EXPECT_EQ(file.reading.message, "") << odd.name;
        EXPECT_EQ(milkshapeWarnings(file.get()), odd.warnings) << odd.name;
        // These files load in the games, so none of their warnings may be marked as refused; the
        // blank lines inside a section, in the next test, are the opposite case.
        for (uint32_t w = 0; w < file->warningCount; w++)
            EXPECT_EQ(file->warnings[w].refusedByGames, 0) << odd.name;
        // An ASSERT that fails inside the check leaves only that function, so the round trip below
        // still runs for this file.
        odd.check(file.get());
        expectRoundTrip(file.get(), odd.name);
    }
}

// The Scorched3D files have blank lines between and before materials: the
// games' loader stops there; this reading goes on and says so.
TEST(MilkshapeRead, BlankLinesInsideASectionAreMarkedAsRefusedByTheGames)
{
    std::string text = replaceAll(canonicalText(), "Materials: 1\n", "Materials: 1\n\n \r\n");
    ReadFile file(text);
    ASSERT_NE(file.get(), nullptr) << file.reading.message;
    EXPECT_EQ(milkshapeWarnings(file.get()),
              "m.txt:23: a blank line inside the Materials section, passed over; the games stop at it\n"
              "m.txt:24: a blank line inside the Materials section, passed over; the games stop at it\n");
    ASSERT_EQ(file->warningCount, 2u);
    EXPECT_EQ(file->warnings[0].line, 23u);
    EXPECT_EQ(file->warnings[0].refusedByGames, 1);
    ReadFile canonical(canonicalText());
    // No difference is expected although one file has two warnings and the other none: the
    // comparison is about the data.
    EXPECT_EQ(milkshapeDiffers(file.get(), canonical.get()), "");
}

TEST(MilkshapeRead, WarningsPastTheMostKeptAreCounted)
{
    // Each vertex line is complete and ends in a stray "x", so each of the 150 gives exactly one
    // warning and stops nothing.
    std::string text = "Meshes: 1\n\"many\" 0 0\n150\n";
    for (int i = 0; i < 150; i++)
        text += "0 0 0 0 0 0 -1 x\n";
    text += "0\n0\n";
    ReadFile file(text);
    ASSERT_NE(file.get(), nullptr) << file.reading.message;
    EXPECT_EQ(file->warningCount, uint32_t{MILKSHAPE_MOST_WARNINGS});
    // Kept and counted warnings together make 150, so none is lost without a trace.
    EXPECT_EQ(file->moreWarnings, 150u - MILKSHAPE_MOST_WARNINGS);
    EXPECT_STREQ(file->warnings[99].text, "m.txt:103: text after vertex 99 of mesh 0, passed over");
}

// A text with the number of meshes, materials and bones that it must give; a section that is
// absent counts as 0.
struct Piece {
    const char* name;
    std::string text;
    uint32_t meshes, materials, bones;
};

// Pieces that hold one section of the canonical file, with no header.
std::vector<Piece> pieces()
{
    const std::vector<std::string>& lines = canonicalLines();
    auto range = [&](size_t first, size_t last) {
        return joinLines(std::vector<std::string>(lines.begin() + (first - 1), lines.begin() + last));
    };
    std::string materials = range(22, 31);
    // The materials piece has its last newline cut off, so the file ends right behind the closing
    // quote of the alpha map. In both mesh pieces the meshes keep their material 0 with no
    // material to match, and the test expects no warning for that, unlike material 5 beside a
    // table of one.
    return {
        {"MaterialsAlone", materials.substr(0, materials.size() - 1), 0, 1, 0},
        {"BonesAlone", range(33, 41), 0, 0, 1},
        {"MeshesWithHeaderAndNoMaterials", range(1, 20), 2, 0, 0},
        {"MeshesWithMaterialsZero", range(6, 20) + "\nMaterials: 0\n", 2, 0, 0},
    };
}

TEST(MilkshapeRead, PiecesReadAlone)
{
    ReadFile whole(canonicalText());
    for (const Piece& piece : pieces()) {
        ReadFile file(piece.text);
        ASSERT_NE(file.get(), nullptr) << piece.name << ": " << file.reading.message;
        EXPECT_EQ(milkshapeWarnings(file.get()), "") << piece.name;
        // The counts are asserted because the checks below index the first mesh, material and bone
        // by them.
        ASSERT_EQ(file->meshCount, piece.meshes) << piece.name;
        ASSERT_EQ(file->materialCount, piece.materials) << piece.name;
        ASSERT_EQ(file->boneCount, piece.bones) << piece.name;
        bool headed = piece.text.compare(0, 2, "//") == 0;
        EXPECT_EQ(file->frameCount, headed ? 40 : 30) << piece.name;
        EXPECT_EQ(file->currentFrame, headed ? 2 : 1) << piece.name;
        if (piece.meshes) {
            EXPECT_EQ(std::memcmp(file->meshes[0].vertices, whole->meshes[0].vertices,
                                  3 * sizeof(MilkshapeVertex)),
                      0)
                << piece.name;
        }
        if (piece.materials) {
            EXPECT_STREQ(file->materials[0].alphaMap, "alpha map.tga") << piece.name;
        }
        if (piece.bones) {
            EXPECT_EQ(file->bones[0].rotationKeys[0].value[2], 0.125f) << piece.name;
        }
        expectRoundTrip(file.get(), piece.name);
    }
}

// A file that must not read, with the message expected for it.
struct Refused {
    const char* name;
    std::string text;
    std::string line; // after "m.txt:"
};

std::vector<Refused> refusedFiles()
{
    const std::vector<std::string>& lines = canonicalLines();
    // The first 30 lines, up to the colour map with its line end. Used whole and without that last
    // newline, it must give the same line number, 31.
    std::string upToTextureName = joinLines(std::vector<std::string>(lines.begin(), lines.begin() + 30));
    return {
        {"Empty", "", "1: the file ends without a Meshes:, Materials: or Bones: section"},
        {"HeaderAlone", joinLines(std::vector<std::string>(lines.begin(), lines.begin() + 5)),
         "6: the file ends without a Meshes:, Materials: or Bones: section"},
        {"LabelWithoutNumber", "Meshes:\n", "2: the file ends without a Meshes:, Materials: or Bones: section"},
        {"MeshNameUnquoted", canonicalWith(7, "Left Wing 3 0"), "7: the name of mesh 0 is not in double quotes"},
        {"MeshNameWithoutClosingQuote", canonicalWith(7, "\"Left Wing 3 0"),
         "7: the name of mesh 0 lacks its closing quote"},
        {"MeshHeaderShort", canonicalWith(7, "\"Left Wing\" 3"),
         "7: the header of mesh 0 needs 2 numbers after the name, has 1"},
        {"VertexWithoutBone", canonicalWith(9, "1 -1.5 0 0.25 0 0.5"),
         "9: vertex 0 of mesh 0 needs 7 numbers, has 6"},
        {"VertexBadNumber", canonicalWith(9, "1 -1.5 abc 0.25 0 0.5 0"),
         "9: vertex 0 of mesh 0 needs 7 numbers, has 2"},
        {"VertexCountMissing", canonicalWith(8, "many"), "8: the vertex count of mesh 0 is missing"},
        {"VertexCountNegative", canonicalWith(8, "-3"), "8: the vertex count of mesh 0 is negative (-3)"},
        {"VertexCountTooLarge", canonicalWith(8, "100000"),
         "8: the vertex count of mesh 0 (100000) is more than the rest of the file can hold"},
        {"OneVertexMore", canonicalWith(8, "4"), "12: vertex 3 of mesh 0 needs 7 numbers, has 1"},
        {"NormalShort", canonicalWith(14, "0 0.6"), "14: normal 1 of mesh 0 needs 3 numbers, has 2"},
        {"TriangleShort", canonicalWith(16, "8 0 1 2 0 1 1"), "16: triangle 0 of mesh 0 needs 8 numbers, has 7"},
        {"CornerOutside", canonicalWith(16, "8 0 1 3 0 1 1 4"),
         "16: triangle 0 of mesh 0: corner 3 is outside the mesh's 3 vertices"},
        {"CornerNegative", canonicalWith(16, "8 -1 1 2 0 1 1 4"),
         "16: triangle 0 of mesh 0: corner -1 is outside the mesh's 3 vertices"},
        // "%d" is decimal: 010 is ten, not eight.
        {"CornerWithLeadingZero", canonicalWith(16, "8 0 1 010 0 1 1 4"),
         "16: triangle 0 of mesh 0: corner 10 is outside the mesh's 3 vertices"},
        {"NormalIndexOutside", canonicalWith(16, "8 0 1 2 0 1 2 4"),
         "16: triangle 0 of mesh 0: normal 2 is outside the mesh's 2 normals"},
        {"MeshCountNegative", canonicalWith(6, "Meshes: -1"), "6: the mesh count is negative (-1)"},
        {"MeshCountTooLarge", canonicalWith(6, "Meshes: 1000"),
         "6: the mesh count (1000) is more than the rest of the file can hold"},
        {"OneMeshMore", canonicalWith(6, "Meshes: 3"), "22: the name of mesh 2 is not in double quotes"},
        {"OneMaterialMore", canonicalWith(22, "Materials: 2"), "33: the name of material 1 is not in double quotes"},
        {"MaterialNameUnquoted", canonicalWith(23, "hull"), "23: the name of material 0 is not in double quotes"},
        {"ColourShort", canonicalWith(25, "0.8 0.81 0.82"), "25: the diffuse colour of material 0 needs 4 numbers, has 3"},
        {"EndsBeforeAlphaMap", upToTextureName, "31: the file ends before the alpha map of material 0"},
        {"EndsInTextureLine", upToTextureName.substr(0, upToTextureName.size() - 1),
         "31: the file ends before the alpha map of material 0"},
        {"BoneLineShort", canonicalWith(36, "8 1 2 3 0.1 0.2"),
         "36: the flags, position and rotation of bone 0 need 7 numbers, has 6"},
        {"KeyCountMissing", canonicalWith(37, "two"), "37: the position key count of bone 0 is missing"},
        {"KeyShort", canonicalWith(39, "30 1 2"), "39: position key 1 of bone 0 needs 4 numbers, has 3"},
        {"KeyCountTooLarge", canonicalWith(40, "1000"),
         "40: the rotation key count of bone 0 (1000) is more than the rest of the file can hold"},
        {"SecondMaterialsSection", canonicalWith(42, "Materials: 0\nGroupComments: 0"),
         "42: a second Materials section; the first is on line 22"},
        {"CarriageReturnLineEnds", replaceAll(canonicalText(), "\n", "\r"),
         "2: the file ends without a Meshes:, Materials: or Bones: section"},
    };
}

TEST(MilkshapeRead, RefusedFilesGiveOneLine)
{
    for (const Refused& refused : refusedFiles()) {
        Reading reading = readText(refused.text);
        EXPECT_EQ(reading.file, nullptr) << refused.name;
        EXPECT_EQ(reading.status, MODEL_CORRUPT) << refused.name;
        EXPECT_EQ(reading.message, std::string(FIXTURE_NAME) + ":" + refused.line) << refused.name;
        // The record is expected to be null here. The call matters when a file reads against
        // expectation, since EXPECT lets the loop go on and the record would leak.
        releaseMilkshape(reading.file);
    }
}

TEST(MilkshapeRead, MessageCutToItsBuffer)
{
    // Twelve bytes hold "a-long-name" and the terminating NUL; the full message would go on with
    // ".txt:1:". The fill of x leaves no zero in the buffer, so a message cut without its NUL
    // would not pass for the right text.
    char message[12];
    std::memset(message, 'x', sizeof message);
    // Starts as the opposite of what is expected, so the check fails if the reading leaves it
    // alone.
    ModelStatus status = MODEL_OK;
    MilkshapeFile* file = readMilkshapeFromMemory("", 0, "a-long-name.txt", message, sizeof message, &status);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(status, MODEL_CORRUPT);
    EXPECT_STREQ(message, "a-long-name");
    // The message buffer and the status are both optional: null for each, with a size of 0, must
    // still give a plain failure.
    EXPECT_EQ(readMilkshapeFromMemory("", 0, "m.txt", nullptr, 0, nullptr), nullptr);
}

// Every fixture of this file, written out, read by its name and from its
// bytes: the same status, message, data and warnings.
TEST(MilkshapeRead, FileAndBytesGiveTheSameResult)
{
    // The first of each pair becomes a file name, so the names of fixtures must not hold a slash.
    // The texts are std::strings throughout, which keeps the NUL bytes in some of them up to the
    // file.
    std::vector<std::pair<std::string, std::string>> all = {{"Canonical", canonicalText()},
                                                            {"Reordered", sectionsReordered()},
                                                            {"Latin1", latin1BoneName()},
                                                            {"LongLines", longLines()}};
    for (const OddFile& odd : oddFiles())
        all.push_back({odd.name, odd.text});
    for (const Piece& piece : pieces())
        all.push_back({piece.name, piece.text});
    for (const Refused& refused : refusedFiles())
        all.push_back({refused.name, refused.text});
    std::string dir = makeScratchDir("file-and-bytes");
    ASSERT_FALSE(dir.empty());
    for (const auto& fixture : all) {
        std::string path = dir + "/" + fixture.first + ".txt";
        writeFile(path, fixture.second);
        EXPECT_EQ(milkshapeReadingsDiffer(path), "") << fixture.first;
    }
    removeScratchDir(dir);
}

TEST(MilkshapeRead, FilesThatCannotBeRead)
{
    std::string dir = makeScratchDir("unreadable");
    ASSERT_FALSE(dir.empty());
    std::string folder = dir + "/folder.txt";
    // A folder with the name of a model file: its path exists, so it must not be reported as
    // missing, yet it has no bytes to read.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    struct Case {
        std::string path;
        ModelStatus status;
        std::string message;
    };
    // Three ways to get no data, told apart by status: nothing at the path, something there that
    // cannot be read, and a source that reads as empty. The last gives the same message as the
    // empty fixture in refusedFiles. Only the missing file has a message without a line number.
    const Case cases[] = {
        {dir + "/missing.txt", MODEL_NOT_FOUND, "File Not Found : " + dir + "/missing.txt"},
        {folder, MODEL_READ_ERROR, folder + ":1: the file cannot be read: Is a directory"},
        {"/dev/null", MODEL_CORRUPT, "/dev/null:1: the file ends without a Meshes:, Materials: or Bones: section"},
    };
    for (const Case& c : cases) {
        // Both the buffer and the status start with values that no case expects, so a reading that
        // fails without setting them is noticed.
        char message[4096] = "untouched";
        ModelStatus status = MODEL_OK;
        MilkshapeFile* file = readMilkshape(c.path.c_str(), message, sizeof message, &status);
        EXPECT_EQ(file, nullptr) << c.path;
        EXPECT_EQ(status, c.status) << c.path;
        EXPECT_EQ(std::string(message), c.message);
        releaseMilkshape(file);
    }
    removeScratchDir(dir);
}

} // namespace
