// OBJ into the MilkShape record: the index forms, polygons, groups and
// materials on small files; the MTL's values and colour maps, and the files
// the reading refuses to touch; a table of hostile files, each one line;
// and every real model through `msa convert` to .obj and back.
#include "milkshape_reading.h"
#include "model_file.h"
#include "model_import.h"
#include "msa_run.h"
#include "paths.h"
#include "shared_dir.h"
#include "test_files.h"
#include "textures.h"
#include "writers.h"

#include <msa/image.h>
#include <msa/milkshape.h>
#include <msa/model.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace msa;

namespace {

// Holds the result of one reading and owns its record: the destructor hands model.file to
// releaseMilkshape whatever the outcome, so a test can leave early through an ASSERT without
// releasing anything itself. After a refused reading the pointer it hands over is null.
struct Imported {
    ImportedModel model;
    std::string message;
    bool ok = false;
    Imported() = default;
    // Two copies would hold the same model.file and release it twice. The helpers therefore fill
    // an Imported through a pointer and never return one.
    Imported(const Imported&) = delete;
    ~Imported() { releaseMilkshape(model.file); }
};

// Writes the files (name -> bytes) into a fresh folder and reads its OBJ.
void importFiles(const std::string& dirName, const std::map<std::string, std::string>& files, Imported* out,
                 const std::string& objName = "model.obj")
{
    // The folder is new for each call, so files from an earlier case with the same folder name
    // cannot satisfy a lookup in this one.
    std::string dir = freshDir(dirName);
    for (const auto& [name, bytes] : files) {
        // A name may carry folders of its own, and they have to exist before the file is opened.
        // For a plain name the parent is dir itself.
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
        writeFile(dir + "/" + name, bytes);
    }
    out->ok = importObj(dir + "/" + objName, &out->model, &out->message);
}

// Goes through the triangle's vertex index to the position, because the import numbers its own
// vertices and a test can only name corners by where they lie. The pointer leads into the mesh, so
// it lives no longer than the record.
const float* positionOf(const MilkshapeMesh& mesh, const MilkshapeTriangle& t, int corner)
{
    return mesh.vertices[t.vertexIndices[corner]].position;
}

// Ends each warning with a line end, so the result is "" only when there are no warnings at all,
// which is how the tests check for a clean reading.
std::string allWarnings(const ImportedModel& model)
{
    std::string text;
    for (const std::string& w : model.warnings)
        text += w + "\n";
    return text;
}

// Compares the bits and not the values: 0.0 and -0.0 count as different, and a NaN equals a NaN of
// the same bits. The round trip needs both, as == would pass the first and fail the second.
bool sameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const char* FOUR_CORNERS = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";

// Four faces that should share vertices in pairs. A vertex is told apart by its position and
// texture coordinate, while normals are indexed separately by each corner, so faces with different
// normals can still share vertices.
TEST(ObjImport, EveryIndexFormGivesItsVerticesAndNormals)
{
    Imported in;
    importFiles("index-forms",
                {{"model.obj", std::string(FOUR_CORNERS) +
                                   "vt 0 0\nvt 1 0.25\nvn 0 0 1\nvn 0 0 -1\n"
                                   "f 1 2 3\n"                  // positions alone
                                   "f 1/1 2/2 4/1\n"            // with texture coordinates
                                   "f 1//1 2//2 3//1\n"         // with normals: the first face's vertices
                                   "f -4/-2/-2 -3/-1/-1 -1/-2/-2\n"}}, // counted back: the second face's
                &in);
    ASSERT_TRUE(in.ok) << in.message;
    const MilkshapeFile* f = in.model.file;
    ASSERT_EQ(f->meshCount, 1u);
    const MilkshapeMesh& m = f->meshes[0];
    EXPECT_STREQ(m.name, "default");
    EXPECT_EQ(m.materialIndex, -1);
    ASSERT_EQ(m.triangleCount, 4u);
    // (v1), (v2), (v3), (v1, vt1), (v2, vt2), (v4, vt1).
    EXPECT_EQ(m.vertexCount, 6u);
    // The first two faces' own normals, vn 1 and vn 2.
    ASSERT_EQ(m.normalCount, 4u);
    // Face 3 has no texture coordinates and so reuses face 1's vertices despite its own normals.
    // Face 4 counts back from the newest entry: with 4 positions and 2 of each other kind,
    // -4/-2/-2 is 1/1/1, -3/-1/-1 is 2/2/2 and -1/-2/-2 is 4/1/1, which gives face 2's vertices
    // and face 3's normals.
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(m.triangles[2].vertexIndices[c], m.triangles[0].vertexIndices[c]);
        EXPECT_EQ(m.triangles[3].vertexIndices[c], m.triangles[1].vertexIndices[c]);
        EXPECT_EQ(m.triangles[3].normalIndices[c], m.triangles[2].normalIndices[c]);
    }
    // Normals lie in one flat array, three floats each, so a normal's index is multiplied by 3.
    // Face 1 names no normal and gets one from its winding: (0,0), (1,0), (0,1) runs
    // counterclockwise, which points to +z.
    const float* faceNormal = m.normals + 3 * m.triangles[0].normalIndices[0];
    EXPECT_EQ(faceNormal[2], 1.0f);
    // The second corner of face 3 is 2//2, so its normal is vn 2, whose z is -1.
    EXPECT_EQ(m.normals[3 * m.triangles[2].normalIndices[1] + 2], -1.0f);
    // The second corner of face 2 is 2/2: position (1, 0, 0) with vt (1, 0.25).
    const MilkshapeVertex& textured = m.vertices[m.triangles[1].vertexIndices[1]];
    EXPECT_EQ(textured.position[0], 1.0f);
    EXPECT_EQ(textured.texCoord[0], 1.0f);
    EXPECT_EQ(textured.texCoord[1], 0.75f); // 1 - v: no image counts from the top
    for (uint32_t v = 0; v < m.vertexCount; v++)
        EXPECT_EQ(m.vertices[v].boneIndex, -1);
    EXPECT_EQ(f->frameCount, 30);
    EXPECT_EQ(f->currentFrame, 1);
    // The record is also written out as MilkShape text and read again; an empty string means that
    // reading found no difference.
    EXPECT_EQ(viewerReadingDiffers(f, milkshapeText(f)), "");
}

// A polygon of n corners gives n - 2 triangles, each made of the first corner and two neighbouring
// later ones. The order of the corners is kept, and with it the side the face shows.
TEST(ObjImport, PolygonsBecomeFansFromTheFirstCorner)
{
    struct Case {
        const char* face;
        std::vector<std::vector<int>> triangles; // corners as 0-based OBJ positions
    };
    // For "f 1 2 4 3" the 0-based corners are 0, 1, 3, 2, and the fan from 0 is (0, 1, 3) and (0,
    // 3, 2). The last case names v 5 at both ends: its final triangle uses position 4 twice and
    // has no area, yet it is kept, so the count stays n - 2.
    const Case cases[] = {
        {"f 1 2 4 3", {{0, 1, 3}, {0, 3, 2}}},
        {"f 1 2 4 3 5", {{0, 1, 3}, {0, 3, 2}, {0, 2, 4}}},
        {"f 5 1 2 4 3 5", {{4, 0, 1}, {4, 1, 3}, {4, 3, 2}, {4, 2, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        Imported in;
        importFiles("polygons", {{"model.obj", std::string(FOUR_CORNERS) + "v 0.5 2 0\n" + c.face + "\n"}}, &in);
        ASSERT_TRUE(in.ok) << in.message;
        const MilkshapeMesh& m = in.model.file->meshes[0];
        ASSERT_EQ(m.triangleCount, c.triangles.size());
        // The same five positions as in the text, by their 0-based OBJ number. Comparing positions
        // leaves the import free to number its vertices as it likes.
        const float corners[5][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5f, 2}};
        for (size_t t = 0; t < c.triangles.size(); t++)
            for (int k = 0; k < 3; k++) {
                const float* p = positionOf(m, m.triangles[t], k);
                EXPECT_EQ(p[0], corners[c.triangles[t][k]][0]) << "triangle " << t << " corner " << k;
                EXPECT_EQ(p[1], corners[c.triangles[t][k]][1]) << "triangle " << t << " corner " << k;
            }
    }
}

// A mesh stands for one pair of group and material, in the order the pairs are first used by a
// face. Coming back to a pair adds to its mesh and does not start another.
TEST(ObjImport, GroupsAndMaterialsMakeTheMeshes)
{
    Imported in;
    importFiles("groups",
                {{"model.obj", std::string("mtllib m.mtl\n") + FOUR_CORNERS +
                                   "f 1 2 3\n"                          // before any group
                                   "o hull\nusemtl red\nf 1 2 3\nf 2 4 3\n"
                                   "usemtl blue\nf 1 2 4\n"             // the same group, another material
                                   "g wing tip\nf 1 2 3\n"              // the name runs to the line's end
                                   "o hull\nusemtl red\nf 1 3 4\n"     // back to a group and material seen
                                   "o bare\nf 1 2 3\n"},               // a new object starts with none
                 {"m.mtl", "newmtl blue\nKd 0 0 1\nnewmtl red\nKd 1 0 0\n"}},
                &in);
    ASSERT_TRUE(in.ok) << in.message;
    const MilkshapeFile* f = in.model.file;
    struct Expected {
        const char* name;
        int32_t material;
        uint32_t triangles;
    };
    // The group hull is drawn with two materials, so its meshes get the material's name as a
    // suffix, while the others keep the bare group name. hull_red has 3 triangles: two from the
    // first visit and one from the second. A g statement keeps the current material, so wing tip
    // is still blue (0); an o statement drops it, so bare has -1.
    const Expected meshes[] = {{"default", -1, 1}, {"hull_red", 1, 3}, {"hull_blue", 0, 1}, {"wing tip", 0, 1}, {"bare", -1, 1}};
    ASSERT_EQ(f->meshCount, 5u);
    for (uint32_t m = 0; m < 5; m++) {
        EXPECT_STREQ(f->meshes[m].name, meshes[m].name);
        EXPECT_EQ(f->meshes[m].materialIndex, meshes[m].material) << meshes[m].name;
        EXPECT_EQ(f->meshes[m].triangleCount, meshes[m].triangles) << meshes[m].name;
    }
    // Materials keep the order of the MTL, not the order of use: blue is 0 although the faces use
    // red first. The indices expected above rest on this.
    ASSERT_EQ(f->materialCount, 2u);
    EXPECT_STREQ(f->materials[0].name, "blue");
    EXPECT_EQ(f->materials[1].diffuse[0], 1.0f);
    EXPECT_EQ(viewerReadingDiffers(f, milkshapeText(f)), "");
}

// One model written many ways gives one record.
TEST(ObjImport, TheTextsLayoutDoesNotMatter)
{
    // The variants below cut this text at fixed offsets: 4 is past "o a\n", 18 is past the first v
    // line (14 characters more) and 34 is past the next two (8 each). A change to the first four
    // lines moves these offsets.
    const std::string plain = "o a\nv 0.1 0.2 0.3\nv 1 0 0\nv 0 1 0\nvt 0.5 0.5\nvn 0 0 1\n"
                              "f 1/1/1 2/1/1 3/1/1\n";
    const std::string variants[] = {
        withCrLf(plain),
        plain.substr(0, plain.size() - 1),                      // no last line end
        "# made by hand\n\n" + plain + "# the end",             // comments and blank lines
        "o a # the only object\n" + plain.substr(4),            // a comment after a statement
        "o a\n  v\t0.1  0.2 0.3\nv +1 0 0\nv 0 1e0 0\n" + plain.substr(34), // blanks, tabs, forms of a number
        "o a\nv 0.1 \\\n0.2 0.3\n" + plain.substr(18),           // a line continued
        "o a\r\nv 0.1 \\\r\n0.2 0.3\r\n" + plain.substr(18),     // continued, CR LF
        "o a\nv 0.1 0.2 0.3 1.0\n" + plain.substr(18),          // a w the format has no place for
        "s 1\n" + plain,                                         // smoothing group 1, as by default
        "\xef\xbb\xbf" + plain,                                  // a byte order mark
    };
    Imported reference;
    importFiles("layout", {{"model.obj", plain}}, &reference);
    ASSERT_TRUE(reference.ok) << reference.message;
    // All variants are compared with this one record, so one value of it is checked on its own;
    // otherwise a reading that lost the same number everywhere would still pass.
    ASSERT_EQ(reference.model.file->meshes[0].vertices[0].position[2], 0.3f);
    for (const std::string& text : variants) {
        SCOPED_TRACE(text);
        Imported in;
        importFiles("layout", {{"model.obj", text}}, &in);
        ASSERT_TRUE(in.ok) << in.message;
        EXPECT_EQ(milkshapeDiffers(reference.model.file, in.model.file), "");
        // These forms are ordinary OBJ, so being understood is not enough: none of them may draw a
        // warning either.
        EXPECT_EQ(allWarnings(in.model), "");
    }
}

// Things left out are counted and reported once for each kind, without a line number. An unknown
// statement is reported by the line where it first appears: the two curv lines are 10 and 11, and
// only 10 is named.
TEST(ObjImport, WhatTheFormatCannotDrawIsLeftOutWithAWarning)
{
    Imported in;
    importFiles("left-out",
                {{"model.obj", std::string(FOUR_CORNERS) + "l 1 2\nl 2 3 4\np 1\nf 1 2\nf 1 2 3\n"
                                                            "curv 0 1 1 2\ncurv 0 1 3 4\n"}},
                &in);
    ASSERT_TRUE(in.ok) << in.message;
    EXPECT_EQ(in.model.file->meshes[0].triangleCount, 1u);
    // The first file read is the OBJ itself, under the path that the warnings begin with.
    std::string path = in.model.filesRead[0];
    EXPECT_EQ(allWarnings(in.model),
              path + ": warning: 2 line statements (l) left out: the format draws triangles\n" + path +
                  ": warning: 1 point statements (p) left out: the format draws triangles\n" + path +
                  ": warning: 1 faces of fewer than three corners left out\n" + path +
                  ":10: warning: 'curv' statements are not read\n");
}

// One material sets nearly everything, one sets nothing, and one uses Tr and a Kd that is not made
// of numbers. The third is used by no face and is still in the record.
TEST(ObjImport, MaterialValuesComeFromTheMtl)
{
    Imported in;
    importFiles("mtl-values",
                {{"model.obj", std::string("mtllib m.mtl\n") + FOUR_CORNERS + "usemtl all\nf 1 2 3\n"
                                                                              "usemtl none\nf 2 4 3\n"},
                 {"m.mtl", "newmtl all\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7\nKe 1.5 0 -1\nNs 96\nd 0.25\n"
                           "illum 2\nNi 1.5\n"
                           "newmtl none\n"
                           "newmtl tr\nTr 0.75\nKd spectral file.rfl\n"}},
                &in);
    ASSERT_TRUE(in.ok) << in.message;
    const MilkshapeFile* f = in.model.file;
    ASSERT_EQ(f->materialCount, 3u);
    const MilkshapeMaterial& all = f->materials[0];
    // Ks gives a single number, which serves for all three channels. The fourth value is 1
    // throughout, because opacity has a field of its own.
    const float ambient[4] = {0.1f, 0.2f, 0.3f, 1}, diffuse[4] = {0.4f, 0.5f, 0.6f, 1},
                specular[4] = {0.7f, 0.7f, 0.7f, 1}, emissive[4] = {1.5f, 0, -1, 1};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(all.ambient[k], ambient[k]);
        EXPECT_EQ(all.diffuse[k], diffuse[k]);
        EXPECT_EQ(all.specular[k], specular[k]);
        EXPECT_EQ(all.emissive[k], emissive[k]); // as written: the writer of the MTL chose them
    }
    EXPECT_EQ(all.shininess, 96.0f);
    EXPECT_EQ(all.transparency, 0.25f);
    // The modeller's defaults where the MTL says nothing.
    const MilkshapeMaterial& none = f->materials[1];
    EXPECT_EQ(none.ambient[0], 0.2f);
    EXPECT_EQ(none.diffuse[0], 0.8f);
    EXPECT_EQ(none.specular[0], 0.0f);
    EXPECT_EQ(none.emissive[0], 0.0f);
    EXPECT_EQ(none.transparency, 1.0f);
    EXPECT_STREQ(none.colourMap, "");
    EXPECT_STREQ(none.alphaMap, "");
    // Tr counts the other way from d: Tr 0.75 is stored as 1 - 0.75 = 0.25, the same as the first
    // material's d 0.25.
    EXPECT_EQ(f->materials[2].transparency, 0.25f);
    // The line number is the MTL's own: this Kd is its thirteenth line. An unreadable value costs
    // only a warning, and the model is still read.
    EXPECT_NE(allWarnings(in.model).find("m.mtl:13: warning: 'Kd' not read: numbers expected"), std::string::npos)
        << allWarnings(in.model);
    EXPECT_EQ(in.model.filesRead.size(), 2u);
}

// Each map_Kd as the MTL names it: the file it is (inside IN's folder), the
// way its v counts, or a warning and no colour map.
TEST(ObjImport, ColourMapsAreFilesInsideTheModelsFolder)
{
    // The length is given by hand: 8 bytes of PNG signature and 14 of filler. There is no picture
    // behind the signature, so the cases that expect an image also show that the import accepts
    // one without decoding it.
    const std::string png("\x89PNG\r\n\x1a\n-rest-of-a-png", 22);
    const std::string jpeg("\xff\xd8\xff\xe0-rest", 9);
    struct Case {
        const char* map;        // the map_Kd line's rest
        const char* image;      // the file it should come to, relative to the folder; "" for none
        const char* extension;  // its kind
        float v;                // the record's v of an OBJ v of 0.25
        const char* warning;    // part of the one warning, when there is one
    };
    // Covered in turn: options with their arguments before the name, subfolders, backslashes as
    // separators, a kind given in capitals, paths out of the folder (directly, through a
    // subfolder, absolute in both styles, by a link), and files that are absent or no image. Where
    // no image is accepted, v is still turned into 1 - v, 0.25 giving 0.75.
    const Case cases[] = {
        {"t.png", "t.png", ".png", 0.75f, nullptr},
        {"-s 1 1 1 -o 0.5 0.5 -clamp on -mm 0 1 t.png", "t.png", ".png", 0.75f, nullptr},
        {"sub/t.jpg", "sub/t.jpg", ".jpg", 0.75f, nullptr},
        {".\\sub\\t.jpg", "sub/t.jpg", ".jpg", 0.75f, nullptr},
        {"t.TGA", "t.TGA", ".tga", 0.25f, nullptr}, // v = 0 at a TGA's first row, its bottom
        {"../outside.png", "", "", 0.75f, "climbs out of the folder"},
        {"sub/../../outside.png", "", "", 0.75f, "climbs out of the folder"},
        {"/etc/passwd", "", "", 0.75f, "an absolute path"},
        {"C:\\textures\\t.png", "", "", 0.75f, "an absolute path"},
        {"link.png", "", "", 0.75f, "a link that leads out of the folder"},
        {"missing.png", "", "", 0.75f, "File Not Found"},
        {"notes.txt", "", "", 0.75f, "not a PNG, JPEG, BMP or TGA image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        std::string root = freshDir("maps");
        // A real PNG lies just outside the model's folder, so the climbing paths and the link lead
        // to a file that exists. They must be refused for where they lead and not because nothing
        // is there.
        writeFile(root + "/outside.png", png);
        Imported in;
        std::map<std::string, std::string> files = {
            {"in/model.obj", std::string("mtllib m.mtl\n") + FOUR_CORNERS + "vt 0 0.25\nusemtl m\nf 1/1 2/1 3/1\n"},
            {"in/m.mtl", std::string("newmtl m\nmap_Kd ") + c.map + "\n"},
            {"in/t.png", png},
            {"in/t.TGA", std::string(18, '\0')},
            {"in/sub/t.jpg", jpeg},
            {"in/notes.txt", "not a picture"},
        };
        // importFiles would read the OBJ as soon as the files are written, but here the link has
        // to be in place first, so the files are written by hand.
        for (const auto& [name, bytes] : files) {
            std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
            writeFile(root + "/" + name, bytes);
        }
        std::filesystem::create_symlink(root + "/outside.png", root + "/in/link.png");
        in.ok = importObj(root + "/in/model.obj", &in.model, &in.message);
        ASSERT_TRUE(in.ok) << in.message;
        const MilkshapeFile* f = in.model.file;
        EXPECT_STREQ(f->materials[0].colourMap, ""); // named when it is placed beside OUT
        EXPECT_EQ(f->meshes[0].vertices[0].texCoord[1], c.v);
        if (*c.image) {
            ASSERT_EQ(in.model.images.size(), 1u);
            EXPECT_EQ(in.model.images[0].material, 0u);
            // The import may spell the path differently from the case, as with .\sub\t.jpg, so
            // both sides are brought to one form before they are compared.
            EXPECT_EQ(std::filesystem::weakly_canonical(in.model.images[0].sourcePath),
                      std::filesystem::weakly_canonical(root + "/in/" + c.image));
            EXPECT_EQ(in.model.images[0].extension, c.extension);
            // The image is known by its path alone; its contents are not kept in the model.
            EXPECT_TRUE(in.model.images[0].bytes.empty());
            // The picture counts as a file the model was read from, and it comes last, after the
            // OBJ and the MTL.
            EXPECT_EQ(in.model.filesRead.back(), in.model.images[0].sourcePath);
            EXPECT_EQ(allWarnings(in.model), "");
        } else {
            EXPECT_TRUE(in.model.images.empty());
            ASSERT_EQ(in.model.warnings.size(), 1u);
            EXPECT_NE(in.model.warnings[0].find(std::string("m.mtl:2: warning: colour map '") + c.map + "' left out: "),
                      std::string::npos)
                << in.model.warnings[0];
            EXPECT_NE(in.model.warnings[0].find(c.warning), std::string::npos) << in.model.warnings[0];
            // Only the OBJ and the MTL: a map that is left out does not count as read, not even
            // notes.txt, which does exist in the folder.
            EXPECT_EQ(in.model.filesRead.size(), 2u);
        }
    }
}

// Both files exist and hold the same bytes, so only the name can show which of them was kept. The
// material must end up with one image, not two.
TEST(ObjImport, ASecondColourMapTakesThePlaceOfTheFirst)
{
    const std::string png("\x89PNG\r\n\x1a\n-rest-of-a-png", 22);
    Imported in;
    importFiles("second-map",
                {{"model.obj", std::string("mtllib m.mtl\n") + FOUR_CORNERS + "usemtl m\nf 1 2 3\n"},
                 {"m.mtl", "newmtl m\nmap_Kd a.png\nmap_Kd b.png\n"},
                 {"a.png", png},
                 {"b.png", png}},
                &in);
    ASSERT_TRUE(in.ok) << in.message;
    ASSERT_EQ(in.model.images.size(), 1u);
    EXPECT_EQ(std::filesystem::path(in.model.images[0].sourcePath).filename(), "b.png");
}

// Names from the file with control bytes in them: each warning still one line.
TEST(ObjImport, WarningsAreOneLineEach)
{
    Imported in;
    importFiles("one-line",
                {{"model.obj", std::string("mtllib m.mtl\n") + FOUR_CORNERS +
                                   "usemtl a\rb\nf 1 2 3\ncu\x01rv 1\nmtllib x\ry.mtl\n"},
                 {"m.mtl", "Kd 1 1 1\nnewmtl m\nmap_Kd t\r\x02.png\nnewmtl m\n"}},
                &in);
    ASSERT_TRUE(in.ok) << in.message;
    EXPECT_EQ(in.model.warnings.size(), 7u) << allWarnings(in.model); // a CR is a blank: x and y.mtl
    for (const std::string& w : in.model.warnings) {
        SCOPED_TRACE(w);
        // The cast matters where char is signed: a byte from 0x80 up would be negative there,
        // compare below the blank and fail although it is no control byte.
        for (char c : w)
            ASSERT_TRUE(static_cast<unsigned char>(c) >= ' ' && c != 0x7f);
    }
}

// A library that cannot be used does not stop the reading. The material that a face asks for is
// still made, under its name and with default colours, so the mesh keeps a material.
TEST(ObjImport, MaterialLibrariesOutsideTheFolderAreNotRead)
{
    struct Case {
        const char* mtllib;
        const char* warning;
    };
    const Case cases[] = {
        {"../m.mtl", "material library '../m.mtl' not read: a path that climbs out of the folder"},
        {"/tmp/m.mtl", "material library '/tmp/m.mtl' not read: an absolute path"},
        {"absent.mtl", "material library 'absent.mtl' not read: File Not Found"},
        {"sub", "material library 'sub' not read: not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mtllib);
        std::string root = freshDir("libraries");
        // This library would give red if it were followed through ../m.mtl, so the default 0.8
        // checked below shows that it was not read.
        writeFile(root + "/m.mtl", "newmtl red\nKd 1 0 0\n");
        std::filesystem::create_directories(root + "/in/sub");
        writeFile(root + "/in/model.obj", std::string("mtllib ") + c.mtllib + "\n" + FOUR_CORNERS +
                                              "usemtl red\nf 1 2 3\n");
        Imported in;
        in.ok = importObj(root + "/in/model.obj", &in.model, &in.message);
        ASSERT_TRUE(in.ok) << in.message;
        EXPECT_EQ(in.model.filesRead.size(), 1u);
        ASSERT_EQ(in.model.file->materialCount, 1u);
        EXPECT_EQ(in.model.file->materials[0].diffuse[0], 0.8f); // the default, not the red outside
        ASSERT_EQ(in.model.warnings.size(), 2u);
        EXPECT_EQ(in.model.warnings[0], root + "/in/model.obj:1: warning: " + c.warning);
        EXPECT_EQ(in.model.warnings[1], root + "/in/model.obj:6: warning: material 'red' is in no material "
                                               "library; it gets the default colours");
    }
}

TEST(ObjImport, HostileFilesGiveOneLine)
{
    struct Case {
        std::string text;
        std::string message; // after "PATH:"
    };
    const std::string corners = FOUR_CORNERS;
    // Indices are checked against what has been read up to that line, so a face before its corners
    // sees 0 positions. A corner's parts are taken from left to right: 1/1/1/1 fails at vt 1 when
    // there is no vt, and only with a vt and a vn present does the remainder "1/1" fail as a vn
    // index. Quoted text is cut after 40 characters, and a NUL is shown as '?'.
    const Case cases[] = {
        {corners + "f 0 1 2\n", "5: v 0 is not among the 4 so far"},
        {corners + "f 1 2 5\n", "5: v 5 is not among the 4 so far"},
        {corners + "f 1 2 -5\n", "5: v -5 is not among the 4 so far"},
        {"f 1 2 3\n" + corners, "1: v 1 is not among the 0 so far"},
        {corners + "f 1/1 2/1 3/1\n", "5: vt 1 is not among the 0 so far"},
        {corners + "f 1//2 2//1 3//1\n", "5: vn 2 is not among the 0 so far"},
        {corners + "f 1 2 99999999999999999999\n", "5: a v index that is no number: '99999999999999999999'"},
        {corners + "f 1 2 3x\n", "5: a v index that is no number: '3x'"},
        {corners + "f 1 2 3/a\n", "5: a vt index that is no number: 'a'"},
        {"v 1 2\n", "1: 'v' needs 3 numbers, not 2"},
        {"vn 1 2\n", "1: 'vn' needs 3 numbers, not 2"},
        {"vt\n", "1: 'vt' needs 1 numbers, not 0"},
        {corners + "f //1 //1 //1\n", "5: a v index that is no number: ''"},
        {corners + "f 1/1/1/1 2 3\n", "5: vt 1 is not among the 0 so far"},
        {corners + "vt 0 0\nvn 0 0 1\nf 1/1/1/1 2 3\n", "7: a vn index that is no number: '1/1'"},
        {corners + "f 1 2 -99999999999999999999\n", "5: a v index that is no number: '-99999999999999999999'"},
        {"v 1 2 three\n", "1: 'three' is not a number"},
        {"v 1 2 0x10\n", "1: '0x10' is not a number"},
        {"v 1 2 1e99999\n", "1: '1e99999' is not a number"},
        {std::string("v 1 2 \0\n", 8), "1: '?' is not a number"},
        {"v 1 2 " + std::string(50, '7') + "x\n", "1: '" + std::string(40, '7') + "...' is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Imported in;
        importFiles("hostile", {{"model.obj", c.text}}, &in);
        EXPECT_FALSE(in.ok);
        EXPECT_EQ(in.model.file, nullptr);
        EXPECT_TRUE(in.model.warnings.empty() && in.model.images.empty() && in.model.filesRead.empty());
        // Asked for only to learn the folder under which freshDir makes its folders. The OBJ read
        // above lies in the sibling named hostile, so this relies on both names having the same
        // parent.
        std::string path = freshDir("hostile-path") ;
        std::filesystem::path file = std::filesystem::path(path).parent_path() / "hostile" / "model.obj";
        EXPECT_EQ(in.message, file.string() + ":" + c.message);
        EXPECT_EQ(in.message.find('\n'), std::string::npos);
    }
    // Not a file at all.
    std::string dir = freshDir("hostile-folder");
    // With no line to blame, the message is the path and the reason alone.
    for (const std::string& path : {dir, dir + "/absent.obj"}) {
        Imported in;
        in.ok = importObj(path, &in.model, &in.message);
        EXPECT_FALSE(in.ok);
        EXPECT_EQ(in.message, path + (path == dir ? ": not a file" : ": File Not Found"));
    }
}

// Bytes of a small OBJ and its MTL changed at random (the same every run):
// each reading gives a record the writer takes and the viewer reads, or
// one line.
TEST(ObjImport, ChangedFilesGiveARecordOrOneLine)
{
    const std::string obj = std::string("mtllib m.mtl\no a\n") + FOUR_CORNERS +
                            "vt 0 0\nvt 1 1\nvn 0 0 1\nusemtl m\nf 1/1/1 2/2/1 3/1/1 4/2/1\ng b\nf -1//1 -2//1 -3//1\n"
                            "l 1 2\ns off\nf 1 2 3\n";
    const std::string mtl = "newmtl m\nKd 1 0.5 0\nKe 0 0 1\nd 0.5\nmap_Kd -s 1 1 t.png\n";
    // Characters that mean something to the two formats: separators, digits, signs, the comment
    // mark, the line continuation and letters of the statements. Random bytes would mostly break a
    // word and seldom reach the index and number reading.
    const char alphabet[] = "/ -0123456789\n\\#vfnto+.e\r\t";
    std::string dir = freshDir("changed");
    writeFile(dir + "/t.png", std::string("\x89PNG\r\n\x1a\n", 8));
    uint32_t seed = 12345;
    // A linear congruential generator: seed is captured by reference and moves on with each call.
    // The low 8 bits are dropped because with a modulus of 2^32 they repeat after short cycles,
    // which would show in the % below.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    size_t read = 0, refused = 0;
    for (int round = 0; round < 3000; round++) {
        std::string o = obj, m = mtl;
        // Every fourth round changes the MTL and the other three change the OBJ.
        std::string* target = round % 4 == 3 ? &m : &o;
        // One to three characters are overwritten in place, so the length stays the same. The - 1
        // keeps the string's closing NUL out of the choice.
        for (int change = 1 + int(next() % 3); change > 0; change--)
            (*target)[next() % target->size()] = alphabet[next() % (sizeof alphabet - 1)];
        writeFile(dir + "/model.obj", o);
        writeFile(dir + "/m.mtl", m);
        SCOPED_TRACE(o + "----\n" + m);
        Imported in;
        in.ok = importObj(dir + "/model.obj", &in.model, &in.message);
        if (in.ok) {
            ASSERT_EQ(viewerReadingDiffers(in.model.file, milkshapeText(in.model.file)), "");
            for (const std::string& w : in.model.warnings)
                ASSERT_EQ(w.find('\n'), std::string::npos);
            read++;
        } else {
            ASSERT_EQ(in.model.file, nullptr);
            // 11 is the length of "/model.obj:", so the message has to start with the whole path
            // and a colon.
            ASSERT_EQ(in.message.compare(0, dir.size() + 11, dir + "/model.obj:"), 0) << in.message;
            ASSERT_EQ(in.message.find('\n'), std::string::npos);
            refused++;
        }
    }
    // Neither outcome may crowd out the other: if nearly every round were refused, or nearly none,
    // the checks of one branch would hardly run.
    EXPECT_GT(read, 500u);
    EXPECT_GT(refused, 500u);
}

// ---- every real model to .obj and back ----

// The MilkShape text files of a collection, each distinct content once, as
// msa reads them.
std::vector<std::string> realModels(const std::string& root)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            paths.push_back(entry.path().string());
    // The directory walk has no set order. Sorting makes each run take the models in the same
    // order and, of several files with the same content, keep the same path.
    std::sort(paths.begin(), paths.end());
    std::set<std::string> seen;
    std::vector<std::string> models;
    for (const std::string& path : paths) {
        std::string bytes = readFile(path);
        bool section = false;
        for (const char* label : {"Meshes:", "Materials:"})
            for (size_t at = bytes.find(label); !section && at != std::string::npos; at = bytes.find(label, at + 1))
                section = at == 0 || bytes[at - 1] == '\n';
        // A path with .model anywhere in it, folders included, is left out. The insert comes last,
        // so the content of a file that is not taken is never marked as seen.
        if (section && path.find(".model") == std::string::npos && seen.insert(bytes).second)
            models.push_back(path);
    }
    return models;
}

// What a colour should be after passing through the MTL: 1.5 comes back as 1 and -1 as 0. The
// comparison is written so that a NaN fails it and also gives 0.
float unitRange(float value)
{
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

// What 1 - v costs twice over: each subtraction rounds to half a unit in
// the last place of its result.
double vBound(float v)
{
    // A float has 24 significant bits, so rounding costs at most 2^-24 of the result: |1 - v| for
    // the first subtraction and |v| for the second. For v in [0, 1] the sum is 1 and the bound
    // about 6e-8; for v = 3 it is 5 times that. It is never zero, so checkMeshes can divide by it.
    return std::ldexp(std::fabs(double(v)) + std::fabs(1.0 - double(v)), -24);
}

// Totals over all round trips of one test. models is also the name of the next output folder, so
// roundTrip raises it only when it has finished with the current one.
struct RoundTrip {
    size_t models = 0, meshes = 0, triangles = 0, images = 0, mirrored = 0;
    double worstV = 0.0, worstOverBound = 0.0, worstInUnit = 0.0; // the last for v in [0, 1]
};

// The picture an image file shows, row 0 at v = 0 as the games draw it.
bool decoded(const std::string& path, Image* image)
{
    AnimatedTexture animation = {};
    char frame[512];
    ImageFailure failure = {};
    // The loader wants room for an animation and a frame's name, neither of which is used here. On
    // success the caller has to free the image.
    return loadTextureImage(path.c_str(), image, &animation, frame, sizeof frame, &failure);
}

// Compares the pictures that came back with those the model was drawn with, pixel by pixel.
// imageForTexture decides which materials should have one, the same call by which roundTrip builds
// its ConvertImages.
void checkImages(const Model* original, const std::vector<TextureCheck>& checks, const ImportedModel& back,
                 RoundTrip* counts)
{
    std::map<uint32_t, const ImportedImage*> imageOf;
    for (const ImportedImage& image : back.images)
        imageOf[image.material] = &image;
    for (uint32_t m = 0; m < original->materialCount; m++) {
        SCOPED_TRACE("material " + std::to_string(m));
        TextureImage out;
        std::string why;
        bool expected = imageForTexture(checks[m], &out, &why);
        // The bool becomes 0 or 1, so this catches an image that was lost as well as one that
        // should not be there.
        ASSERT_EQ(imageOf.count(m), size_t{expected});
        if (!expected)
            continue;
        Image picture = {};
        ASSERT_TRUE(decoded(imageOf[m]->sourcePath, &picture)) << imageOf[m]->sourcePath;
        const Image& was = checks[m].image;
        ASSERT_EQ(picture.width, was.width);
        ASSERT_EQ(picture.height, was.height);
        ASSERT_EQ(picture.channels, was.channels);
        size_t row = size_t(was.width) * size_t(was.channels);
        bool same = true;
        for (int32_t y = 0; y < was.height && same; y++) {
            // When the rows were reversed for the PNG, row y has to match the original's row
            // counted from the other end: in a picture 2 rows high, 0 matches 1 and 1 matches 0.
            int32_t from = out.rowsReversed ? was.height - 1 - y : y;
            same = std::memcmp(picture.pixels + row * y, was.pixels + row * from, row) == 0;
        }
        EXPECT_TRUE(same) << "the pixels differ";
        freeImage(&picture);
        counts->images++;
    }
}

// Walks the original's meshes and the returned ones side by side. Meshes that are not drawn are
// absent from the OBJ, so b moves on only for those that are drawn, and at the end it has to have
// used up all that came back.
void checkMeshes(const Model* original, const MilkshapeFile* back, const ConvertImages& images, RoundTrip* counts)
{
    uint32_t b = 0;
    for (uint32_t m = 0; m < original->meshCount; m++) {
        const Mesh& was = original->meshes[m];
        if (!meshIsDrawn(was))
            continue;
        SCOPED_TRACE("mesh " + std::to_string(m));
        ASSERT_LT(b, back->meshCount);
        const MilkshapeMesh& now = back->meshes[b++];
        // An index outside the original's materials cannot be named in the OBJ, and the mesh is
        // expected back with no material, -1.
        bool material = was.materialIndex >= 0 && uint32_t(was.materialIndex) < original->materialCount;
        EXPECT_EQ(now.materialIndex, material ? was.materialIndex : -1);
        ASSERT_EQ(now.triangleCount, was.triangleCount);
        // msa's OBJ names a mesh as the model does, but for blanks and
        // control bytes and a suffix that keeps names apart.
        std::string name = meshName(was);
        bool plainName = !name.empty();
        for (char c : name)
            plainName = plainName && static_cast<unsigned char>(c) > ' ' && c != 0x7f;
        bool unique = true;
        for (uint32_t o = 0; o < original->meshCount; o++)
            unique = unique && (o == m || name != meshName(original->meshes[o]));
        // The name is compared only where it had no reason to change: not empty, free of blanks
        // and control bytes, and shared with no other mesh, including those that are not drawn.
        if (plainName && unique) {
            EXPECT_EQ(name, now.name);
        }
        // For such a mesh the OBJ holds v as it was, and the import then turns it into 1 - v. For
        // the others the writer and the import each turn it once, which gives v again but for
        // rounding.
        bool mirrored = vFromBottom(original, images, was);
        counts->mirrored += mirrored;
        for (uint32_t t = 0; t < was.triangleCount; t++)
            for (int k = 0; k < 3; k++) {
                // The import numbers its vertices anew, so the two meshes are compared corner by
                // corner, each through its own index.
                int32_t i = was.indices[3 * t + k];
                const MilkshapeVertex& v = now.vertices[now.triangles[t].vertexIndices[k]];
                for (int c = 0; c < 3; c++)
                    ASSERT_TRUE(sameFloat(v.position[c], was.positions[3 * i + c]))
                        << "triangle " << t << " corner " << k;
                ASSERT_TRUE(sameFloat(v.texCoord[0], was.texCoords[2 * i]));
                // For a mirrored mesh 0.25 is expected back as 0.75; otherwise it is 0.25 itself,
                // within vBound.
                float expectedV = mirrored ? 1.0f - was.texCoords[2 * i + 1] : was.texCoords[2 * i + 1];
                double off = std::fabs(double(v.texCoord[1]) - double(expectedV));
                // For an infinite or NaN v the difference says nothing, so such values are left
                // out of the check and of the worst cases.
                if (std::isfinite(expectedV)) {
                    ASSERT_LE(off, vBound(expectedV)) << "v " << expectedV << " came back " << v.texCoord[1];
                    counts->worstV = std::max(counts->worstV, off);
                    counts->worstOverBound = std::max(counts->worstOverBound, off / vBound(expectedV));
                    if (expectedV >= 0.0f && expectedV <= 1.0f)
                        counts->worstInUnit = std::max(counts->worstInUnit, off);
                }
                // The normals the OBJ carried: the viewer's, unit or the replacement.
                const float* n = now.normals + 3 * now.triangles[t].normalIndices[k];
                const float* vn = was.vertexNormals + 3 * i;
                float length = vn[0] * vn[0] + vn[1] * vn[1] + vn[2] * vn[2];
                // A normal with no usable length, be it zero, NaN or too large to square in a
                // float, is expected back as REPLACEMENT_NORMAL; any other is expected unchanged
                // to the bit.
                const float* expected = std::isfinite(length) && length > 0.0f ? vn : REPLACEMENT_NORMAL;
                for (int c = 0; c < 3; c++)
                    ASSERT_TRUE(sameFloat(n[c], expected[c])) << "the normal of triangle " << t;
            }
        counts->triangles += was.triangleCount;
        counts->meshes++;
    }
    EXPECT_EQ(b, back->meshCount);
}

// Converts one model with the msa program, reads the original again within the test, imports the
// OBJ and compares the two. The original goes through the same reading as the games' view of it,
// so what is compared is what would be drawn.
void roundTrip(const std::string& path, const std::string& dir, RoundTrip* counts)
{
    std::string out = dir + "/" + std::to_string(counts->models) + "/model.obj";
    std::filesystem::create_directories(dir + "/" + std::to_string(counts->models));
    MsaRun run = runMsa({"convert", path, out});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string message;
    ModelSource source;
    Model* original = readModelArgument(path, READ_AS_GAMES, &message, nullptr, &source);
    ASSERT_NE(original, nullptr) << message;
    std::vector<TextureCheck> checks = checkTextures(original, source.textureFolder, TEXTURES_AS_GAMES);
    ConvertImages images;
    for (const TextureCheck& check : checks) {
        TextureImage image;
        std::string why;
        bool has = imageForTexture(check, &image, &why);
        // One entry for each material, in order: its place in images.images, or -1 for a material
        // without a picture. vFromBottom gets this table to tell which meshes count v from the
        // bottom.
        images.materialImage.push_back(has ? int32_t(images.images.size()) : -1);
        if (has)
            images.images.push_back(image);
    }
    Imported back;
    back.ok = importObj(out, &back.model, &back.message);
    // An EXPECT and a branch, not an ASSERT, which would leave the function here and skip the
    // releases at its end. A fatal failure in checkMeshes or checkImages leaves only that helper.
    EXPECT_TRUE(back.ok) << back.message;
    if (back.ok) {
        EXPECT_EQ(allWarnings(back.model), "");
        const MilkshapeFile* f = back.model.file;
        ASSERT_EQ(f->materialCount, original->materialCount);
        for (uint32_t m = 0; m < f->materialCount; m++)
            for (int k = 0; k < 3; k++) {
                EXPECT_TRUE(sameFloat(f->materials[m].diffuse[k], unitRange(original->materials[m].diffuse[k])));
                EXPECT_TRUE(sameFloat(f->materials[m].emissive[k], unitRange(original->materials[m].emissive[k])));
            }
        checkMeshes(original, f, images, counts);
        checkImages(original, checks, back.model, counts);
        // The viewer reads the record as written, normals and all, and
        // msa check takes it.
        std::string text = milkshapeText(f);
        EXPECT_EQ(viewerReadingDiffers(f, text), "");
        writeFile(folderOf(out) + "/back.txt", text);
        MsaRun check = runMsa({"check", folderOf(out) + "/back.txt"});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
    // Comes after checkImages, which still reads the original pixels held in checks.
    releaseTextures(&checks);
    releaseModel(original);
    counts->models++;
}

// The collection has no TGA: a model of one, whose picture msa writes as a
// PNG with its rows reversed and whose v it writes as it is, comes back
// with the rows as the PNG shows them and 1 - v.
TEST(ObjImport, ATgaTexturedModelComesBackAsThePngShowsIt)
{
    std::string dir = freshDir("tga-round-trip");
    writeFile(dir + "/t.tga", redBottomBlueTopTga());
    writeFile(dir + "/model.txt",
              "Frames: 30\nFrame: 1\nMeshes: 1\n\"hull\" 0 0\n3\n"
              "0 0.0 0.0 0.0 0.1 0.25 -1\n0 1.0 0.0 0.0 0.9 0.75 -1\n0 0.0 1.0 0.0 0.5 0.75 -1\n"
              "1\n0.0 0.0 1.0\n1\n0 0 1 2 0 0 0 1\n\nMaterials: 1\n\"paint\"\n"
              "0.2 0.2 0.2 1.0\n0.8 0.6 0.4 1.0\n0.0 0.0 0.0 1.0\n0.1 0.2 0.3 1.0\n0.0\n1.0\n\"t.tga\"\n\"\"\n");
    RoundTrip counts;
    roundTrip(dir + "/model.txt", dir + "/out", &counts);
    EXPECT_EQ(counts.models, 1u);
    EXPECT_EQ(counts.meshes, 1u);
    // Shows that the TGA's way of counting v was really met; with 0 here the test would pass
    // without having tried it.
    EXPECT_EQ(counts.mirrored, 1u);
    EXPECT_EQ(counts.images, 1u);
}

TEST(ObjImport, EveryRealModelComesBackFromItsObj)
{
    WITH_SHARED_DIR(world, "real-world");
    WITH_SHARED_DIR(models, "real-models");
    std::string dir = freshDir("round-trip");
    RoundTrip counts;
    for (const std::string& root : {models, world})
        for (const std::string& path : realModels(root)) {
            SCOPED_TRACE(path);
            std::string message;
            // Tried first so that a file msa refuses is passed over. In roundTrip the same refusal
            // would count as a failure.
            Model* readable = readModelArgument(path, READ_AS_GAMES, &message);
            if (!readable)
                continue; // msa refuses it, and so has no OBJ to make
            releaseModel(readable);
            roundTrip(path, dir, &counts);
            // roundTrip has already counted this model, so its folder is the one numbered one
            // less. Removing it keeps the images of the whole collection from piling up on the
            // disk.
            std::filesystem::remove_all(dir + "/" + std::to_string(counts.models - 1));
        }
    std::printf("%zu models, %zu meshes, %zu triangles, %zu images, %zu meshes counting v from the bottom; "
                "v off by at most %.3g (%.3g of the bound), %.3g for v in [0, 1]\n",
                counts.models, counts.meshes, counts.triangles, counts.images, counts.mirrored, counts.worstV,
                counts.worstOverBound, counts.worstInUnit);
    // Lower limits, so that the test cannot pass on an almost empty collection or when most models
    // are refused above.
    EXPECT_GT(counts.models, 200u);
    EXPECT_GT(counts.images, 100u);
}

} // namespace
