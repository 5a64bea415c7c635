// msa as a program: its options and misuse, check's lines and status, info's
// facts, and textures found relative to the model's folder, by msa's rule
// and by the viewer's (--as-viewer), whose lines are those of msa 1.0.0.
// Expected counts come from the reader itself, run in this process.
#include "model.h"
#include "msa_run.h"
#include "test_files.h"
#include "shared_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace msa;

using nlohmann::json;

namespace {

// Runs the msa program with chosen arguments and compares its exit status, both output streams and
// the files it leaves with exact expected text. The statuses keep failures apart: 0 is success, 1
// a refused model, output or (under --strict) texture, and 2 a misused command line. A typical
// test makes a folder with freshDir, writes small models and textures into it and runs msa there,
// so that messages show short relative names. Many tests run twice through ruled(), with and
// without --as-viewer, because the two reading rules differ in what they accept and in their
// wording.
const std::string BUNDLED = VIEWER_SOURCE_DIR "/assets/enterprise.txt";

// The sums over all meshes are 64-bit, so adding up 32-bit counts cannot wrap; the mesh and
// material counts are copied from single 32-bit fields.
struct Counts {
    uint32_t meshes, materials;
    uint64_t vertices, triangles;
};

// Reads the file in this process with the viewer's reader and adds up its meshes, so expected
// lines need no counts written by hand. A failed read is recorded with EXPECT and gives all zeros,
// since GoogleTest's ASSERT macros cannot be used in a function that returns a value.
Counts countsOf(const std::string& path)
{
    char message[4096] = "";
    Model* model = readModel(path.c_str(), message, sizeof message);
    EXPECT_NE(model, nullptr) << message;
    // Zeroed here because the loop adds to vertices and triangles.
    Counts counts = {};
    if (!model)
        return counts;
    counts.meshes = model->meshCount;
    counts.materials = model->materialCount;
    for (uint32_t m = 0; m < model->meshCount; m++) {
        counts.vertices += model->meshes[m].vertexCount;
        counts.triangles += model->meshes[m].triangleCount;
    }
    // Quiet release: freeModel prints a line per mesh.
    testing::internal::CaptureStdout();
    freeModel(model);
    // Ends the capture and drops the text. GoogleTest allows one capture of standard output at a
    // time, so each one must be closed before another starts.
    testing::internal::GetCapturedStdout();
    return counts;
}

// Writes the plural of every noun, so it fits files such as BUNDLED whose counts are not one.
// Tests on one-triangle models spell out "1 mesh, 1 triangle" themselves.
std::string okLine(const std::string& path, const Counts& c)
{
    return path + ": ok (" + std::to_string(c.meshes) + " meshes, " + std::to_string(c.triangles) +
           " triangles, " + std::to_string(c.materials) + " materials)\n";
}

// args with --as-viewer after the subcommand when asViewer.
std::vector<std::string> ruled(std::vector<std::string> args, bool asViewer)
{
    // The subcommand must already be at the front: {"check", "m.txt"} becomes {"check",
    // "--as-viewer", "m.txt"}. An empty list has no place at begin() + 1. The list is a copy, so
    // the caller's stays as it was.
    if (asViewer)
        args.insert(args.begin() + 1, "--as-viewer");
    return args;
}

// The line check gives a model it refuses under --strict.
std::string refusedLine(const std::string& file, int textures, bool asViewer)
{
    // The line comes back without a newline, because the same text is also the "error" field of
    // check's JSON. ("two.txt", 2, true) gives "two.txt: refused: 2 textures the viewer cannot
    // use", and a count of 1 takes the singular.
    std::string count = std::to_string(textures) + " ";
    if (asViewer)
        return file + ": refused: " + count + (textures == 1 ? "texture" : "textures") + " the viewer cannot use";
    return file + ": refused: " + count + (textures == 1 ? "unusable texture" : "unusable textures");
}

// Parsing with exceptions turned off gives a discarded value for bad text instead of throwing, so
// the failure can show the text that msa printed.
json parsed(const std::string& text)
{
    json doc = json::parse(text, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << text;
    return doc;
}

// Each misuse names the mistake itself, not what CLI11 happened to notice
// first, under the command it concerns, then that command's usage line.
TEST(MsaOptions, MisuseNamesTheMistakeThenTheUsageLine)
{
    struct Case {
        // The words after the program's name; an empty list is msa run bare.
        std::vector<std::string> args;
        std::string error; // the first line
        std::string usage; // the start of the second, CLI11's usage line
    };
    // Just the beginning of each usage line is kept, since the comparison below stops at the end
    // of these strings.
    const std::string top = "Usage: msa [OPTIONS] SUBCOMMAND";
    const std::string check = "Usage: msa check [OPTIONS] FILE...", info = "Usage: msa info [OPTIONS] FILE";
    const std::string convert = "Usage: msa convert [OPTIONS] IN OUT", render = "Usage: msa render [OPTIONS] IN OUT";
    const std::string size = "msa render: --size takes W or WxH, each from 1 to 16384, not ";
    const std::string background =
        "msa render: --background takes a colour (#rrggbb, rrggbb or #rgb) or transparent, not ";
    // Several rows fix which mistake wins. An unknown option is named before a missing FILE, as in
    // "check --bogus". After "--" a word is a plain argument, so more.txt is unexpected rather
    // than an option. "-5" is taken as the value of --size, not as an option. Of a repeated option
    // the last value counts, so "16" then "0" is refused for the 0. A colour of three digits needs
    // its #, so "abc" is refused while the message offers #rgb.
    const Case cases[] = {
        {{}, "msa: a subcommand is required: check, info, convert, render or stage", top},
        {{"bogus"}, "msa: unknown subcommand 'bogus'", top},
        {{"frob", "check", BUNDLED}, "msa: unknown subcommand 'frob'", top},
        {{"--bogus"}, "msa: unknown option '--bogus'", top},
        {{"--bogus", "check", BUNDLED}, "msa: unknown option '--bogus'", top},
        {{"check"}, "msa check: FILE is required", check},
        {{"check", "--bogus"}, "msa check: unknown option '--bogus'", check},
        {{"check", "--nope", BUNDLED}, "msa check: unknown option '--nope'", check},
        {{"check", "-x", BUNDLED}, "msa check: unknown option '-x'", check},
        {{"check", "--size", "20", BUNDLED}, "msa check: unknown option '--size'", check},
        {{"check", BUNDLED, "--bogus"}, "msa check: unknown option '--bogus'", check},
        {{"info"}, "msa info: FILE is required", info},
        {{"info", "--json"}, "msa info: FILE is required", info},
        {{"info", BUNDLED, BUNDLED}, "msa info: unexpected argument '" + BUNDLED + "'", info},
        {{"info", "--force", BUNDLED}, "msa info: unknown option '--force'", info},
        {{"info", BUNDLED, "--", "more.txt"}, "msa info: unexpected argument 'more.txt'", info},
        {{"info", "--", BUNDLED, "more.txt"}, "msa info: unexpected argument 'more.txt'", info},
        {{"convert", BUNDLED}, "msa convert: OUT is required", convert},
        {{"convert", BUNDLED, "out.glb", "extra"}, "msa convert: unexpected argument 'extra'", convert},
        {{"convert", BUNDLED, "out.xyz"}, "msa convert: OUT must end in .obj, .gltf, .glb or .txt, not 'out.xyz'", convert},
        {{"convert", BUNDLED, "out"}, "msa convert: OUT must end in .obj, .gltf, .glb or .txt, not 'out'", convert},
        {{"convert", "--fit", BUNDLED, "out.glb"}, "msa convert: unknown option '--fit'", convert},
        {{"convert", "--file-normals", BUNDLED, "out.txt"},
         "msa convert: --file-normals is for .obj, .gltf and .glb outputs: a .txt keeps the file's normals as written",
         convert},
        {{"check", "--file-normals", BUNDLED}, "msa check: unknown option '--file-normals'", check},
        {{"info", BUNDLED, "--file-normals"}, "msa info: unknown option '--file-normals'", info},
        {{"render", "--as-viewer", BUNDLED, "out.png", "--file-normals"},
         "msa render: --file-normals cannot go with --as-viewer: the viewer draws only the normals it generates", render},
        {{"render", BUNDLED}, "msa render: OUT is required", render},
        {{"render", BUNDLED, "out.png", "more.png"}, "msa render: unexpected argument 'more.png'", render},
        {{"render", BUNDLED, "out.png", "--size", "0"}, size + "'0'", render},
        {{"render", BUNDLED, "out.png", "--size", "12x"}, size + "'12x'", render},
        {{"render", BUNDLED, "out.png", "--size", "x12"}, size + "'x12'", render},
        {{"render", BUNDLED, "out.png", "--size", "12x12x12"}, size + "'12x12x12'", render},
        {{"render", BUNDLED, "out.png", "--size", "-5"}, size + "'-5'", render},
        {{"render", BUNDLED, "out.png", "--size", "100000"}, size + "'100000'", render},
        {{"render", BUNDLED, "out.png", "--size", "ten"}, size + "'ten'", render},
        {{"render", BUNDLED, "out.png", "--size"}, "msa render: --size needs a value", render},
        {{"render", BUNDLED, "out.png", "--size", "16", "--size", "0"}, size + "'0'", render},
        {{"render", BUNDLED, "out.png", "--yaw", "left"}, "msa render: --yaw takes a number, not 'left'", render},
        {{"render", BUNDLED, "out.png", "--pitch", "nan"}, "msa render: --pitch takes a number, not 'nan'", render},
        {{"render", BUNDLED, "out.png", "--zoom", "1e99"}, "msa render: --zoom takes a number, not '1e99'", render},
        {{"render", BUNDLED, "out.png", "--zoom"}, "msa render: --zoom needs a value", render},
        {{"render", "--json", BUNDLED, "out.png"}, "msa render: unknown option '--json'", render},
        {{"render", BUNDLED, "out.png", "--background"}, "msa render: --background needs a value", render},
        {{"render", BUNDLED, "out.png", "--background", "red"}, background + "'red'", render},
        {{"render", BUNDLED, "out.png", "--background", ""}, background + "''", render},
        {{"render", BUNDLED, "out.png", "--background", "#"}, background + "'#'", render},
        {{"render", BUNDLED, "out.png", "--background", "#12345"}, background + "'#12345'", render},
        {{"render", BUNDLED, "out.png", "--background", "#1234567"}, background + "'#1234567'", render},
        {{"render", BUNDLED, "out.png", "--background", "12345g"}, background + "'12345g'", render},
        {{"render", BUNDLED, "out.png", "--background", "abc"}, background + "'abc'", render},
        {{"render", BUNDLED, "out.png", "--background", "##abc"}, background + "'##abc'", render},
        {{"render", BUNDLED, "out.png", "--background", "Transparent"}, background + "'Transparent'", render},
        {{"render", BUNDLED, "out.png", "--background", "#fff", "--background", "none"}, background + "'none'",
         render},
    };
    // One folder serves every case, because a misused command must write nothing: it has to be
    // still empty after each run.
    std::string dir = freshDir("misuse");
    for (const Case& c : cases) {
        // The arguments joined by spaces, to tell in a failure which row of the table it was.
        std::string shown;
        for (const std::string& arg : c.args)
            shown += " " + arg;
        MsaRun run = runMsa(c.args, dir);
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        // The error line, then the usage line, ending the output.
        size_t second = run.err.find('\n') + 1;
        // second is the start of the second line. With no newline at all, find gives npos and
        // adding 1 wraps to 0, so the first line compares as empty and the check fails rather than
        // reading out of range.
        EXPECT_EQ(run.err.substr(0, second), c.error + "\n") << shown;
        EXPECT_EQ(run.err.compare(second, c.usage.size(), c.usage), 0) << shown << ": " << run.err;
        // The next newline must be the very last byte, which makes the output exactly two lines.
        EXPECT_EQ(run.err.find('\n', second), run.err.size() - 1) << shown << ": " << run.err;
        EXPECT_EQ(folderEntries(dir), std::vector<std::string>{}) << shown;
    }
}

// The limit is 16384 on either side, in either form: accepted, the model
// is read (and here refused, which costs status 1, not 2, and no picture).
TEST(MsaOptions, SizesUpTo16384AreAccepted)
{
    // The accepted and refused lists sit on both sides of each limit: 1 and 16384 pass, 0 and
    // 16385 do not, as a single number and as either half of WxH.
    const char* const accepted[] = {"1", "16384", "1x16384", "16384x1", "16384x16384"};
    const char* const refused[] = {"0", "16385", "0x1", "1x0", "16385x1", "1x16385", "16385x16385"};
    std::string dir = freshDir("sizes");
    for (const char* size : accepted) {
        // The input does not exist, so the run gets past its options and then stops at the model.
        // Status 1 with the reader's line therefore shows that the size was taken.
        MsaRun run = runMsa({"render", "--size", size, "missing.txt", "out.png"}, dir);
        EXPECT_EQ(run.status, 1) << size << ": " << run.err;
        EXPECT_EQ(run.err, "File Not Found : missing.txt\n") << size;
        // Given twice, the last counts.
        MsaRun twice = runMsa({"render", "--size", "0", "--size", size, "missing.txt", "out.png"}, dir);
        // A lone 0 costs status 2, so status 1 here shows that the first value is not judged once
        // a later one replaces it.
        EXPECT_EQ(twice.status, 1) << size << ": " << twice.err;
    }
    // The same missing input as above, yet now status 2: the size is judged before the model is
    // looked for.
    for (const char* size : refused) {
        MsaRun run = runMsa({"render", "--size", size, "missing.txt", "out.png"}, dir);
        EXPECT_EQ(run.status, 2) << size;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
                  std::string("msa render: --size takes W or WxH, each from 1 to 16384, not '") + size + "'");
    }
    // Neither loop may leave a picture, since each run in them fails.
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{});
    // And drawn: a picture as wide as the limit (the width and height fields
    // of its PNG header).
    MsaRun wide = runMsa({"render", "--size", "16384x1", BUNDLED, "wide.png"}, dir);
    EXPECT_EQ(wide.status, 0) << wide.err;
    EXPECT_EQ(wide.out, "wide.png: 16384 x 1\n");
    // A PNG opens with 8 signature bytes, then a 4-byte length and 4-byte chunk type, so the width
    // starts at byte 16 and the height at 20, both with the high byte first. 00 00 40 00 is 16384
    // and 00 00 00 01 is 1. The explicit length 8 keeps the zero bytes, at which the string would
    // otherwise end.
    EXPECT_EQ(readFile(dir + "/wide.png").substr(16, 8), std::string("\0\0\x40\0\0\0\0\x01", 8));
}

TEST(MsaOptions, HelpAndVersionGoToStandardOutput)
{
    MsaRun version = runMsa({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "msa " MSA_VERSION "\n");
    for (const char* command : {"check", "info", "convert", "render"}) {
        // No FILE is given, which would be misuse by itself; --help must win over that and end
        // with status 0.
        MsaRun help = runMsa({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_NE(help.out.find(command), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--strict"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
    }
    for (const char* command : {"check", "info"})
        EXPECT_NE(runMsa({command, "--help"}).out.find("--as-viewer"), std::string::npos) << command;
    MsaRun help = runMsa({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"check", "info", "convert", "render"})
        EXPECT_NE(help.out.find(command), std::string::npos) << help.out;
}

// The whole output is compared, so the test also shows that no warning or note follows the ok
// line: under both rules the bundled model's textures are usable.
TEST(MsaCheck, BundledModelIsOk)
{
    for (bool asViewer : {false, true}) {
        MsaRun run = runMsa(ruled({"check", BUNDLED}, asViewer));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, okLine(BUNDLED, countsOf(BUNDLED)));
        EXPECT_EQ(run.err, "");
    }
}

TEST(MsaCheck, EveryFileGetsItsLineAndTheStatusSaysIfAnyWasRefused)
{
    std::string dir = freshDir("check-many");
    writeFile(dir + "/broken.txt", "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes:\n");
    writeFile(dir + "/good.txt", oneTriangleModel("t.tga"));
    writeFile(dir + "/t.tga", redBottomBlueTopTga());
    ::mkfifo((dir + "/fifo.txt").c_str(), 0644);
    for (bool asViewer : {false, true}) {
        // One run mixes refused and good files to show that a refusal does not stop the later ones
        // and that lines keep the order of the arguments. A plain open of the fifo for reading
        // would wait for a writer that never comes, so it matters that this run ends at all.
        MsaRun run =
            runMsa(ruled({"check", "broken.txt", "good.txt", ".", "missing.txt", "fifo.txt", BUNDLED}, asViewer), dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, std::string(asViewer ? "broken.txt:6: the mesh count is missing\n"
                                                : "broken.txt:7: the file ends without a Meshes:, Materials: or Bones: section\n") +
                           "good.txt: ok (1 mesh, 1 triangle, 1 material)\n"
                           ".: is a folder, not a model file\n"
                           "File Not Found : missing.txt\n"
                           "fifo.txt: is not a regular file\n" +
                               okLine(BUNDLED, countsOf(BUNDLED)));
        // A refused file is part of check's result and goes to standard output, leaving standard
        // error empty even though the status is 1.
        EXPECT_EQ(run.err, "");

        // Naming a file twice is no mistake, and no refusal carries over from the run before.
        MsaRun good = runMsa(ruled({"check", "good.txt", "good.txt"}, asViewer), dir);
        EXPECT_EQ(good.status, 0);
    }
}

// A file that fails under --strict is refused on its own line, never called
// ok, in the text as in the JSON.
TEST(MsaCheck, UnusableTexturesWarnAndFailOnlyWhenStrict)
{
    for (bool asViewer : {false, true}) {
        SCOPED_TRACE(asViewer ? "--as-viewer" : "as the games");
        std::string dir = freshDir("check-strict");
        // The texture's folder does not exist either. The name has a backslash to show that
        // messages repeat it as the model spells it, not as the path that was tried.
        writeFile(dir + "/m.txt", oneTriangleModel("textures\\gone.tga"));
        MsaRun plain = runMsa(ruled({"check", "m.txt"}, asViewer), dir);
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(plain.out, "m.txt: ok (1 mesh, 1 triangle, 1 material)\n"
                             "m.txt: warning: material 0 \"paint\": File not found - textures\\gone.tga\n");
        MsaRun strict = runMsa(ruled({"check", "--strict", "m.txt"}, asViewer), dir);
        EXPECT_EQ(strict.status, 1);
        // The same finding is worded "error" instead of "warning", and the first line turns from
        // ok to refused, with the number of unusable textures in place of the model's counts.
        EXPECT_EQ(strict.out, refusedLine("m.txt", 1, asViewer) +
                                  "\nm.txt: error: material 0 \"paint\": File not found - textures\\gone.tga\n");
        EXPECT_EQ(strict.err, "");

        // Two of three unusable; the good file beside it is still ok.
        writeFile(dir + "/t.tga", redBottomBlueTopTga());
        writeFile(dir + "/good.txt", oneTriangleModel("t.tga"));
        // The third material has no name, so its line carries the number alone. It asks for t.png
        // while t.tga exists, which shows that another extension is not tried in its place.
        writeFile(dir + "/two.txt", oneTriangleModelWithMaterials({{"a", "gone.tga"}, {"b", "t.tga"}, {"", "t.png"}}));
        MsaRun two = runMsa(ruled({"check", "--strict", "two.txt", "good.txt"}, asViewer), dir);
        EXPECT_EQ(two.status, 1);
        // Materials are numbered by their place in the model, so the two failures are 0 and 2, not
        // 0 and 1.
        EXPECT_EQ(two.out, refusedLine("two.txt", 2, asViewer) +
                               "\ntwo.txt: error: material 0 \"a\": File not found - gone.tga\n"
                               "two.txt: error: material 2: File not found - t.png\n"
                               "good.txt: ok (1 mesh, 1 triangle, 1 material)\n");

        // Two different failures in one run, an unusable texture and a file that is not there,
        // must each get an entry in "files", in the order given.
        MsaRun jsonRun = runMsa(ruled({"check", "--json", "--strict", "m.txt", "none.txt"}, asViewer), dir);
        EXPECT_EQ(jsonRun.status, 1);
        json doc = parsed(jsonRun.out);
        EXPECT_EQ(doc["ok"], false);
        EXPECT_EQ(doc["as_viewer"], asViewer);
        ASSERT_EQ(doc["files"].size(), 2u);
        const json& first = doc["files"][0];
        EXPECT_EQ(first["file"], "m.txt");
        EXPECT_EQ(first["ok"], false);
        EXPECT_EQ(first["error"], refusedLine("m.txt", 1, asViewer));
        // The counts stay in the JSON of a file refused for its textures, because the model itself
        // was read.
        EXPECT_EQ(first["meshes"], 1);
        EXPECT_EQ(first["triangles"], 1);
        EXPECT_EQ(first["materials"], 1);
        ASSERT_EQ(first["warnings"].size(), 1u);
        EXPECT_EQ(first["warnings"][0]["material"], 0);
        EXPECT_EQ(first["warnings"][0]["texture"], "textures\\gone.tga");
        EXPECT_EQ(first["warnings"][0]["message"], "File not found");
        // "line" is the reason, " - " and the name joined, the same text that ends the warning in
        // the plain form.
        EXPECT_EQ(first["warnings"][0]["line"], "File not found - textures\\gone.tga");
        EXPECT_EQ(doc["files"][1]["ok"], false);
        EXPECT_EQ(doc["files"][1]["error"], "File Not Found : none.txt");

        // Without --strict the same file is ok, its warning kept.
        json lenient = parsed(runMsa(ruled({"check", "--json", "m.txt"}, asViewer), dir).out);
        EXPECT_EQ(lenient["ok"], true);
        EXPECT_EQ(lenient["files"][0]["ok"], true);
        // The key is left out altogether for an ok file, not set to null.
        EXPECT_FALSE(lenient["files"][0].contains("error"));
        EXPECT_EQ(lenient["files"][0]["warnings"].size(), 1u);
    }
}

TEST(MsaCheck, RealModelsAreOkWithAWarningPerMissingTexture)
{
    WITH_SHARED_DIR(models, "real-models");
    for (bool asViewer : {false, true}) {
        for (const char* name : {"arrow.txt", "bomb.txt", "flare.txt", "laser.txt", "soldier.txt", "tap-note.txt"}) {
            // The folder string is joined straight to the name, so it has to end in a separator.
            std::string path = models + name;
            MsaRun run = runMsa(ruled({"check", "--json", path}, asViewer));
            // Missing textures do not change the status here, since --strict is not given.
            EXPECT_EQ(run.status, 0) << name;
            json doc = parsed(run.out);
            Counts counts = countsOf(path);
            const json& file = doc["files"][0];
            EXPECT_EQ(file["meshes"], counts.meshes) << name;
            EXPECT_EQ(file["triangles"], counts.triangles) << name;
            EXPECT_EQ(file["materials"], counts.materials) << name;
            // None of the textures they name is beside them.
            EXPECT_EQ(file["warnings"].size(), counts.materials) << name;
            for (const json& warning : file["warnings"])
                EXPECT_EQ(warning["message"], "File not found") << name;
            // found_by tells by which spelling a texture was found, so it is null when there was
            // no file.
            for (const json& texture : file["textures"])
                EXPECT_TRUE(texture["found_by"].is_null()) << name;
        }
    }
}

// Each texture name in a model two folders down, msa run from elsewhere: by
// the viewer's rule (TGA files only, found as written or with slashes) and
// by msa's own.
TEST(MsaTextures, FoundRelativeToTheModelByEitherRule)
{
    // What one rule says of one texture name. An empty message means usable, and a texture can be
    // found yet unusable: grey.tga has a resolved path as well as a message.
    struct Verdict {
        const char* message;  // "" when usable
        const char* resolved; // relative to the model's folder; "" for none
        const char* foundBy;  // null for none
    };
    struct Case {
        const char* texture;
        Verdict viewer, games;
    };
    // The names cover three outcomes. Found and usable: for ".\\t.tga" the viewer's rule just
    // turns the slash and keeps "./t.tga", while msa's own shortens it to "t.tga". Not found: a
    // file in the working folder does not count, nor does a folder or a link to a device, since
    // neither is a regular file. Found but refused: the two rules word this differently, as for
    // image.png, which the viewer's rule rejects as a type and msa's own recognises as a PNG that
    // is cut short.
    const Case cases[] = {
        {"t.tga", {"", "t.tga", "as written"}, {"", "t.tga", "as written"}},
        {"textures\\t.tga", {"", "textures/t.tga", "with slashes"}, {"", "textures/t.tga", "with slashes"}},
        {".\\t.tga", {"", "./t.tga", "with slashes"}, {"", "t.tga", "with slashes"}},
        {"textures/t.tga", {"", "textures/t.tga", "as written"}, {"", "textures/t.tga", "as written"}},
        {"only-in-cwd.tga", {"File not found", "", nullptr}, {"File not found", "", nullptr}},
        {"folder.tga", {"File not found", "", nullptr}, {"File not found", "", nullptr}},
        {"null.tga", {"File not found", "", nullptr}, {"File not found", "", nullptr}},
        {"", {"File not found", "", nullptr}, {"File not found", "", nullptr}},
        {"grey.tga", {"Must be LUMINANCE or ALPHA greyscale", "grey.tga", "as written"},
         {"TGA: Must be LUMINANCE or ALPHA greyscale", "grey.tga", "as written"}},
        // Too short for a TGA header: no format's bytes.
        {"cut.tga", {"Truncated TGA header", "cut.tga", "as written"},
         {"not an image (PNG, JPEG, BMP, TGA or animated texture)", "cut.tga", "as written"}},
        {"image.png", {"Unsupported image type", "image.png", "as written"},
         {"PNG: cut short", "image.png", "as written"}},
    };
    std::string root = freshDir("textures");
    // Two levels below the folder msa runs in, so a lookup from the working folder and one from
    // the model's folder give different answers.
    std::string folder = root + "/models/ship";
    ::mkdir((root + "/models").c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    ::mkdir((folder + "/textures").c_str(), 0755);
    ::mkdir((folder + "/folder.tga").c_str(), 0755);
    // Fatal, because without the link null.tga would simply be missing and its case would pass for
    // the wrong reason.
    ASSERT_EQ(::symlink("/dev/null", (folder + "/null.tga").c_str()), 0);
    writeFile(folder + "/t.tga", redBottomBlueTopTga());
    writeFile(folder + "/textures/t.tga", redBottomBlueTopTga());
    // Put beside the program's working folder and not beside the model, so finding it would mean
    // the wrong folder was searched.
    writeFile(root + "/only-in-cwd.tga", redBottomBlueTopTga());
    // The explicit lengths here and below keep the zero bytes, at which a plain literal would end.
    // These 19 bytes are an 18-byte TGA header and one pixel, so nothing is cut off and the
    // refusal is for the kind of picture. The 5 bytes of cut.tga are too few for a header.
    writeFile(folder + "/grey.tga", std::string("\0\0\3\0\0\0\0\0\0\0\0\0\1\0\1\0\x08\0\x80", 19));
    writeFile(folder + "/cut.tga", std::string("\0\0\2\0\0", 5));
    // The 8-byte signature, then the first chunk's length, type and 13 data bytes make 29. The
    // file stops before that chunk's checksum, which is why msa's own rule calls it cut short.
    writeFile(folder + "/image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\2\0\0\0\2\x08\2\0\0\0", 29));
    const std::string label = "models/ship/m.txt: warning: material 0 \"paint\": ";
    for (const Case& c : cases) {
        for (bool asViewer : {true, false}) {
            SCOPED_TRACE(std::string(c.texture) + (asViewer ? " --as-viewer" : " as the games"));
            const Verdict& v = asViewer ? c.viewer : c.games;
            // The same model file is written anew for each name, so the textures around it stay
            // fixed and the name is all that changes.
            writeFile(folder + "/m.txt", oneTriangleModel(c.texture));
            // Run from root, so the path in the messages and in "resolved" begins with
            // models/ship, as the model was named on the command line.
            MsaRun run = runMsa(ruled({"info", "--json", "models/ship/m.txt"}, asViewer), root);
            EXPECT_EQ(run.status, 0);
            json doc = parsed(run.out);
            const json& material = doc["materials"][0];
            EXPECT_EQ(material["texture"], c.texture);
            // *v.message is the first character, which is 0 for an empty message.
            EXPECT_EQ(material["usable"], *v.message == 0);
            // The viewer's verdict is reported whichever rule the run uses, so this compares with
            // c.viewer and not with v.
            EXPECT_EQ(material["viewer_usable"], *c.viewer.message == 0);
            if (*v.message) {
                EXPECT_EQ(material["reason"], v.message);
                // info sends its warnings to standard error, keeping the JSON on standard output
                // parseable. check, below, puts the same line on standard output.
                EXPECT_EQ(run.err, label + v.message + " - " + c.texture + "\n");
            } else {
                EXPECT_TRUE(material["reason"].is_null());
                EXPECT_EQ(run.err, "");
            }
            if (*v.resolved)
                EXPECT_EQ(material["resolved"], std::string("models/ship/") + v.resolved);
            else
                EXPECT_TRUE(material["resolved"].is_null());
            // Null both for a name that was not found and for the table's nullptr; the conversion
            // is spelled out because a null char pointer cannot be turned into a JSON string.
            EXPECT_EQ(material["found_by"], v.foundBy ? json(v.foundBy) : json(nullptr));
            // Under msa's own rule "textures\\t.tga" adds a line ending in "found with slashes:
            // models/ship/textures/t.tga". A name found as written adds nothing, and under
            // --as-viewer no such note is printed.
            MsaRun check = runMsa(ruled({"check", "models/ship/m.txt"}, asViewer), root);
            // msa's own rule says how a name was found when not as written.
            std::string note = !asViewer && v.foundBy && std::string(v.foundBy) == "with slashes"
                                   ? "models/ship/m.txt: note: material 0 \"paint\": found with slashes: models/ship/" +
                                         std::string(v.resolved) + "\n"
                                   : "";
            std::string warning = *v.message ? label + v.message + " - " + c.texture + "\n" : "";
            // The order is fixed: the ok line, then the note, then the warning. Each of the last
            // two may be empty.
            EXPECT_EQ(check.out, "models/ship/m.txt: ok (1 mesh, 1 triangle, 1 material)\n" + note + warning);
        }
    }
}

// "1 mesh", never "1 meshes", wherever msa counts: check's line, info's
// totals, convert's summary and its meshes left out.
TEST(MsaCounts, OneIsSingularEverywhere)
{
    struct Case {
        const char* name;
        std::string model;
        std::string check;  // after "m.txt: ok "
        std::string totals; // info's line
        std::string convert; // convert's lines to out.glb
        // Has a default so that rows without notes can leave it out.
        std::string checkNotes = ""; // check's lines after its ok line
    };
    const std::string header = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\n";
    // Zero takes the plural, as in the first row. The lone vertex has a mesh but no triangle:
    // check and info count that mesh, while convert reports 0 meshes and names the one left out on
    // a line of its own. In the last row two materials share t.tga, which convert writes once, so
    // it counts 2 materials and 1 image.
    const Case cases[] = {
        {"nothing", header + "Meshes: 0\n\nMaterials: 0\n", "(0 meshes, 0 triangles, 0 materials)",
         "Totals: 0 meshes, 0 vertices, 0 triangles, 0 materials",
         "out.glb: 0 meshes, 0 triangles, 0 materials, 0 images\n", "m.txt: note: no meshes to draw\n"},
        {"lone vertex", header + "Meshes: 1\n\"dot\" 0 -1\n1\n0 1.0 2.0 3.0 0.0 0.0 -1\n0\n0\n\nMaterials: 0\n",
         "(1 mesh, 0 triangles, 0 materials)", "Totals: 1 mesh, 1 vertex, 0 triangles, 0 materials",
         "out.glb: 0 meshes, 0 triangles, 0 materials, 0 images\nout.glb: 1 mesh without triangles left out\n"},
        {"one of each", oneTriangleModel("t.tga"), "(1 mesh, 1 triangle, 1 material)",
         "Totals: 1 mesh, 3 vertices, 1 triangle, 1 material",
         "out.glb: 1 mesh, 1 triangle, 1 material, 1 image\n"},
        {"two materials, one image", oneTriangleModelWithMaterials({{"a", "t.tga"}, {"b", "t.tga"}}),
         "(1 mesh, 1 triangle, 2 materials)", "Totals: 1 mesh, 3 vertices, 1 triangle, 2 materials",
         "out.glb: 1 mesh, 1 triangle, 2 materials, 1 image\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row matters to convert, which refuses to replace an existing
        // out.glb unless --force is given.
        std::string dir = freshDir("counts");
        writeFile(dir + "/m.txt", c.model);
        writeFile(dir + "/t.tga", redBottomBlueTopTga());
        for (bool asViewer : {false, true}) {
            MsaRun check = runMsa(ruled({"check", "m.txt"}, asViewer), dir);
            EXPECT_EQ(check.status, 0);
            EXPECT_EQ(check.out, "m.txt: ok " + c.check + "\n" + c.checkNotes);
            MsaRun info = runMsa(ruled({"info", "m.txt"}, asViewer), dir);
            EXPECT_EQ(info.status, 0);
            // The newline on each side makes this a match of the whole line, so extra words before
            // or after the totals would fail.
            EXPECT_NE(info.out.find("\n" + c.totals + "\n"), std::string::npos) << info.out;
        }
        // Outside the inner loop, because a second convert to the same name would meet the file
        // the first one wrote.
        MsaRun convert = runMsa({"convert", "m.txt", "out.glb"}, dir);
        EXPECT_EQ(convert.status, 0) << convert.err;
        EXPECT_EQ(convert.out, c.convert);
    }
}

// Materials that share a texture the viewer cannot use each get a line of
// their own, which says which material it is (and its name, escaped, when
// it has one), around the viewer's own "MESSAGE - NAME".
TEST(MsaTextures, EachWarningNamesItsMaterial)
{
    std::string dir = freshDir("warnings-named");
    writeFile(dir + "/t.tga", redBottomBlueTopTga());
    // Three materials share a missing file and the one at index 2 is usable. The lines must
    // therefore be for 0, 1 and 3, one for each material rather than one for each file name.
    writeFile(dir + "/m.txt", oneTriangleModelWithMaterials({{"paint", "gone.tga"},
                                                             {"", "gone.tga"},
                                                             {"good", "t.tga"},
                                                             {"wing\\tip", "gone.tga"}}));
    // The last name is wing\tip in the model; in the quoted form its backslash is doubled, and
    // doubled again here for the C++ literal.
    const std::string lines[] = {"material 0 \"paint\": File not found - gone.tga",
                                 "material 1: File not found - gone.tga",
                                 "material 3 \"wing\\\\tip\": File not found - gone.tga"};
    // Builds the same three lines with "warning" or "error", the one word that --strict changes in
    // them.
    auto expected = [&](const char* kind) {
        std::string text;
        for (const std::string& line : lines)
            text += std::string("m.txt: ") + kind + ": " + line + "\n";
        return text;
    };
    for (bool asViewer : {false, true}) {
        MsaRun check = runMsa(ruled({"check", "m.txt"}, asViewer), dir);
        EXPECT_EQ(check.out, "m.txt: ok (1 mesh, 1 triangle, 4 materials)\n" + expected("warning"));
        MsaRun strict = runMsa(ruled({"check", "--strict", "m.txt"}, asViewer), dir);
        // The count is 3 although one file name is behind it: unusable textures are counted by
        // material.
        EXPECT_EQ(strict.out, refusedLine("m.txt", 3, asViewer) + "\n" + expected("error"));
        MsaRun info = runMsa(ruled({"info", "m.txt"}, asViewer), dir);
        // info, convert and render give these lines on standard error, unlike check, whose
        // findings are its result and go to standard output.
        EXPECT_EQ(info.err, expected("warning"));
    }
    MsaRun convert = runMsa({"convert", "m.txt", "out.gltf"}, dir);
    // Missing textures alone do not stop convert or render: both end with status 0 and a warning
    // for each material.
    EXPECT_EQ(convert.status, 0);
    EXPECT_EQ(convert.err, expected("warning"));
    MsaRun render = runMsa({"render", "--size", "8", "m.txt", "out.png"}, dir);
    EXPECT_EQ(render.status, 0);
    EXPECT_EQ(render.err, expected("warning"));
}

// --strict in each subcommand: a texture that is not usable fails it
// (status 1, its line as an error, nothing written), and a model whose
// textures are all usable passes as it would without.
TEST(MsaTextures, StrictFailsEverySubcommand)
{
    // Entries of one or two words are completed with the model's name below. Longer ones already
    // hold it, because an output must follow it.
    const std::vector<std::vector<std::string>> commands = {
        {"check"}, {"check", "--json"}, {"check", "--as-viewer"}, {"info"}, {"info", "--json"},
        {"info", "--as-viewer"}, {"convert", "m.txt", "out.glb"}, {"convert", "m.txt", "out.obj"},
        {"render", "--size", "8", "m.txt", "out.png"}};
    const std::string error = "m.txt: error: material 0 \"paint\": File not found - gone.tga\n";
    std::string dir = freshDir("strict");
    writeFile(dir + "/t.tga", redBottomBlueTopTga());
    // Each entry is copied, since the steps below add words to it.
    for (std::vector<std::string> args : commands) {
        // Done before args[1] is read, as {"check"} has no second word until the model's name is
        // added.
        if (args.size() < 3)
            args.push_back("m.txt");
        // The name for failures: {"check", "--json", "m.txt"} shows as "check --json", and a
        // convert shows as "convert" because its second word is a file.
        std::string shown = args[0] + (args[1].compare(0, 2, "--") == 0 ? " " + args[1] : "");
        // Worked out before --strict is inserted, which moves this word from place 1 to place 2.
        bool asViewer = args[1] == "--as-viewer";
        args.insert(args.begin() + 1, "--strict");

        writeFile(dir + "/m.txt", oneTriangleModel("gone.tga"));
        MsaRun failed = runMsa(args, dir);
        EXPECT_EQ(failed.status, 1) << shown;
        // The failure appears in one of three places: in the file's JSON entry, in check's text on
        // standard output, or on standard error for the other subcommands. args[2] is the option
        // after --strict.
        if (args[0] == "check" && args[2] == "--json") {
            EXPECT_EQ(parsed(failed.out)["files"][0]["ok"], false) << shown;
        } else if (args[0] == "check") {
            EXPECT_EQ(failed.out, refusedLine("m.txt", 1, asViewer) + "\n" + error) << shown;
        } else {
            EXPECT_EQ(failed.err, error) << shown;
        }
        // Just the two inputs may be left, so convert and render must not leave even a partial
        // output.
        EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"m.txt", "t.tga"})) << shown;

        // The texture named now exists, so the same command with --strict must succeed and print
        // no warning.
        writeFile(dir + "/m.txt", oneTriangleModel("t.tga"));
        MsaRun passed = runMsa(args, dir);
        EXPECT_EQ(passed.status, 0) << shown << ": " << passed.err;
        EXPECT_EQ(passed.err, "") << shown;
        // Clears whatever the successful run wrote, so the next command starts from the two inputs
        // and does not meet an existing output. Removing a name that is not there simply fails, so
        // one list serves all subcommands.
        for (const char* out : {"out.glb", "out.obj", "out.mtl", "out_0.png", "out.png"})
            std::remove((dir + "/" + out).c_str());
    }
}

TEST(MsaInfo, FactsOfTheBundledModel)
{
    char message[4096] = "";
    // Read by the library in this process to serve as the measure for what the program prints. It
    // is kept until both runs have been compared.
    Model* model = readModel(BUNDLED.c_str(), message, sizeof message);
    ASSERT_NE(model, nullptr) << message;
    for (bool asViewer : {false, true}) {
        SCOPED_TRACE(asViewer ? "--as-viewer" : "as the games");
        MsaRun run = runMsa(ruled({"info", "--json", BUNDLED}, asViewer));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        json doc = parsed(run.out);
        ASSERT_EQ(doc["meshes"].size(), model->meshCount);
        // Infinities turned inside out, so the first vertex replaces both ends whatever its
        // coordinates are.
        float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
        uint64_t vertices = 0, triangles = 0;
        for (uint32_t m = 0; m < model->meshCount; m++) {
            const Mesh& mesh = model->meshes[m];
            const json& row = doc["meshes"][m];
            EXPECT_EQ(row["vertices"], mesh.vertexCount);
            EXPECT_EQ(row["triangles"], mesh.triangleCount);
            // Passed on as stored, so a mesh without a material would show its negative index
            // here.
            EXPECT_EQ(row["material"], mesh.materialIndex);
            vertices += mesh.vertexCount;
            triangles += mesh.triangleCount;
            for (uint32_t v = 0; v < mesh.vertexCount; v++)
                for (int k = 0; k < 3; k++) {
                    low[k] = std::fmin(low[k], mesh.positions[3 * v + k]);
                    high[k] = std::fmax(high[k], mesh.positions[3 * v + k]);
                }
        }
        EXPECT_EQ(doc["totals"]["vertices"], vertices);
        EXPECT_EQ(doc["totals"]["triangles"], triangles);
        EXPECT_EQ(doc["totals"]["materials"], model->materialCount);
        const json& bounds = doc["bounds"];
        float centre[3];
        for (int k = 0; k < 3; k++) {
            // The JSON number is narrowed to float and must then be equal, so the printed digits
            // have to be enough to give back the same float.
            EXPECT_EQ(bounds["min"][k].get<float>(), low[k]);
            EXPECT_EQ(bounds["max"][k].get<float>(), high[k]);
            centre[k] = bounds["centre"][k].get<float>();
            // The midpoint may be rounded differently, so this one has a tolerance while the
            // minimum and maximum have none.
            EXPECT_NEAR(centre[k], (low[k] + high[k]) / 2, 1e-5);
        }
        // The radius reaches the farthest vertex and no farther.
        double farthest = 0;
        for (uint32_t m = 0; m < model->meshCount; m++)
            for (uint32_t v = 0; v < model->meshes[m].vertexCount; v++) {
                const float* p = model->meshes[m].positions + 3 * v;
                // Measured from the centre msa reported and not from one computed here, so the
                // rounding of the centre does not count against the radius.
                farthest = std::fmax(farthest, std::hypot(p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]));
            }
        EXPECT_NEAR(bounds["radius"].get<double>(), farthest, 1e-4);
        for (uint32_t m = 0; m < model->materialCount; m++) {
            const json& row = doc["materials"][m];
            const Material& material = model->materials[m];
            for (int k = 0; k < 3; k++) {
                EXPECT_EQ(row["diffuse"][k].get<float>(), material.diffuse[k]);
                EXPECT_EQ(row["emissive"][k].get<float>(), material.emissive[k]);
            }
            EXPECT_EQ(row["texture"], material.textureName);
            // The model's folder and the name are joined unchanged, which agrees with "as written"
            // below.
            EXPECT_EQ(row["resolved"], VIEWER_SOURCE_DIR "/assets/" + std::string(material.textureName));
            EXPECT_EQ(row["usable"], true);
            EXPECT_EQ(row["viewer_usable"], true);
            EXPECT_EQ(row["found_by"], "as written");
            EXPECT_EQ(row["format"], "TGA");
            // The TGA header's width and height.
            std::string tga = readFile(row["resolved"].get<std::string>());
            // A TGA header is 18 bytes long. This is fatal because the lines below read bytes 12
            // to 15.
            ASSERT_GE(tga.size(), 18u);
            // The low byte comes first: bytes 0x00 and 0x01 make 0 | 1 << 8 = 256. The cast to
            // uint8_t keeps a byte of 0x80 or more from turning negative where char is signed.
            EXPECT_EQ(row["width"], uint8_t(tga[12]) | uint8_t(tga[13]) << 8);
            EXPECT_EQ(row["height"], uint8_t(tga[14]) | uint8_t(tga[15]) << 8);
            // Present but null for a still picture.
            EXPECT_TRUE(row["animation"].is_null());
        }
    }
    testing::internal::CaptureStdout();
    freeModel(model);
    testing::internal::GetCapturedStdout();
}

TEST(MsaInfo, TextTablesAreAligned)
{
    for (bool asViewer : {false, true}) {
        MsaRun run = runMsa(ruled({"info", BUNDLED}, asViewer));
        EXPECT_EQ(run.status, 0);
        // The lines after "Meshes: N", up to the empty line.
        std::vector<std::string> lines;
        // The newline in front keeps the match to a line that begins with "Meshes: ".
        size_t at = run.out.find("\nMeshes: ");
        ASSERT_NE(at, std::string::npos) << run.out;
        // at is on the newline before the heading, so the search starts one further to find the
        // end of the heading itself, and 1 more gives the first line of the table.
        at = run.out.find('\n', at + 1) + 1;
        while (at < run.out.size() && run.out[at] != '\n') {
            size_t end = run.out.find('\n', at);
            ASSERT_NE(end, std::string::npos);
            lines.push_back(run.out.substr(at, end - at));
            at = end + 1;
        }
        // One line for each mesh and one for the column titles.
        EXPECT_EQ(lines.size(), countsOf(BUNDLED).meshes + 1);
        // Aligned columns show as lines of equal length, shorter names being padded. With no lines
        // the loop does not run, so lines[0] is not touched.
        for (const std::string& line : lines)
            EXPECT_EQ(line.size(), lines[0].size()) << line;
        EXPECT_NE(run.out.find("\nTotals: "), std::string::npos);
        EXPECT_NE(run.out.find("\nBounds:\n  minimum  "), std::string::npos);
    }
}

// Each texture's line in info's text: by the viewer's rule where the name
// led and the verdict, as msa 1.0.0 wrote it; by msa's own, what the
// picture is as well.
TEST(MsaInfo, TextureLinesOfTheBundledModel)
{
    char message[4096] = "";
    Model* model = readModel(BUNDLED.c_str(), message, sizeof message);
    ASSERT_NE(model, nullptr) << message;
    // Both runs are made once and then searched for every material's line.
    MsaRun viewer = runMsa({"info", "--as-viewer", BUNDLED});
    MsaRun games = runMsa({"info", BUNDLED});
    for (uint32_t m = 0; m < model->materialCount; m++) {
        std::string path = VIEWER_SOURCE_DIR "/assets/" + std::string(model->materials[m].textureName);
        std::string tga = readFile(path);
        ASSERT_GE(tga.size(), 18u);
        // Width and height are put together from the TGA header's low and high bytes, so the
        // expected size comes from the picture file and not from msa.
        std::string size = std::to_string(uint8_t(tga[12]) | uint8_t(tga[13]) << 8) + " x " +
                           std::to_string(uint8_t(tga[14]) | uint8_t(tga[15]) << 8);
        // The start that both forms share. The viewer's rule ends it with "usable", and msa's own
        // puts the format and size in between, as in "TGA W x H, usable".
        std::string line = "\n  texture " + std::to_string(m) + " resolves to \"" + path + "\", ";
        EXPECT_NE(viewer.out.find(line + "usable\n"), std::string::npos) << line << " in\n" << viewer.out;
        EXPECT_NE(games.out.find(line + "TGA " + size + ", usable\n"), std::string::npos) << games.out;
    }
    testing::internal::CaptureStdout();
    freeModel(model);
    testing::internal::GetCapturedStdout();
}

// Names in info's text are quoted with every byte visible: a quote, a
// backslash and control bytes escaped, other bytes as they are; the JSON
// holds them unescaped. Each line of the text is one line.
TEST(MsaInfo, TextFormEscapesNames)
{
    std::string dir = freshDir("info-names");
    // The literal is split after \x01 because a hex escape takes every hex digit that follows:
    // "\x01d" would be the single byte 0x1d. The bytes c3 a9 are one character in UTF-8 and must
    // come through unescaped.
    std::string model = oneTriangleModel("textures\\gone\x01.tga", "back\\slash\ttab", "a\"b\\c\x01" "d\x7f\xc3\xa9");
    writeFile(dir + "/m.txt", model);
    for (bool asViewer : {false, true}) {
        MsaRun run = runMsa(ruled({"info", "m.txt"}, asViewer), dir);
        EXPECT_EQ(run.status, 0);
        // The games' reading ends a material's name at its second quote.
        std::string material = asViewer ? "\"a\\\"b\\\\c\\x01d\\x7f\xc3\xa9\"" : "\"a\"";
        // The spaces or newline around each name are part of the match, so a name with something
        // extra inside its quotes or beside them is not found.
        for (std::string shown : {std::string("  \"back\\\\slash\\x09tab\"  "), "  " + material + "  ",
                                  std::string("  \"textures\\\\gone\\x01.tga\"\n")})
            EXPECT_NE(run.out.find(shown), std::string::npos) << shown << " in\n" << run.out;
        // Checks each control byte from 1 to 31 except the newline, which ends lines. One left raw
        // in a name would break or disturb its line.
        for (char control = 1; control < 0x20; control++) {
            if (control != '\n') {
                EXPECT_EQ(run.out.find(control), std::string::npos) << int(control) << " in\n" << run.out;
            }
        }
        EXPECT_EQ(run.out.find('\x7f'), std::string::npos);
        // The material's name is escaped in the warning, but the texture's name is given as it
        // stands, with its raw byte 1, since that part is the viewer's own wording.
        EXPECT_EQ(run.err, std::string(asViewer ? "" : "m.txt:18: warning: text after the name of material 0, passed over\n") +
                               "m.txt: warning: material 0 " + material + ": File not found - textures\\gone\x01.tga\n");

        json doc = parsed(runMsa(ruled({"info", "--json", "m.txt"}, asViewer), dir).out);
        EXPECT_EQ(doc["meshes"][0]["name"], "back\\slash\ttab");
        EXPECT_EQ(doc["materials"][0]["name"], asViewer ? "a\"b\\c\x01" "d\x7f\xc3\xa9" : "a");
        // Both rules give the same texture name, backslash and control byte included; they part
        // ways just on the material's name.
        EXPECT_EQ(doc["materials"][0]["texture"], "textures\\gone\x01.tga");
    }
}

// A coordinate or colour written as -0 is shown as 0, in the text and the
// JSON; its bounds and centre come out -0 in float arithmetic.
TEST(MsaInfo, NegativeZeroIsShownAsZero)
{
    std::string dir = freshDir("info-zero");
    // Zeros with a minus sign are placed in the coordinates, the second colour line (diffuse) and
    // the fourth (emissive). The triangle spans 0 to 1 in x and 0 to 2 in y, so the centre is 0.5
    // 1 0.
    std::string model = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 1\n\"hull\" 0 0\n3\n"
                        "0 -0.0 -0.0 -0.0 0.0 0.0 -1\n0 1.0 -0.0 -0.0 1.0 0.0 -1\n0 -0.0 2.0 -0.0 0.0 1.0 -1\n"
                        "1\n0.0 0.0 1.0\n1\n0 0 1 2 0 0 0 1\n\nMaterials: 1\n\"paint\"\n"
                        "0.2 0.2 0.2 1.0\n-0.0 0.5 0.25 1.0\n0.0 0.0 0.0 1.0\n0.5 -0.0 -0.0 1.0\n0.0\n1.0\n\"\"\n\"\"\n";
    writeFile(dir + "/m.txt", model);
    MsaRun text = runMsa({"info", "m.txt"}, dir);
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("\nBounds:\n  minimum  0 0 0\n  maximum  1 2 0\n  centre   0.5 1 0\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  0 0.5 0.25  0.5 0 0  "), std::string::npos) << text.out;
    // A search for the characters "-0" anywhere in the text, so the model must hold no value such
    // as -0.5, which would match as well.
    EXPECT_EQ(text.out.find("-0"), std::string::npos) << text.out;

    MsaRun run = runMsa({"info", "--json", "m.txt"}, dir);
    // The raw text is searched because the comparisons below cannot tell the signs apart: as
    // numbers, -0.0 and 0 are equal in JSON values too.
    EXPECT_EQ(run.out.find("-0"), std::string::npos) << run.out;
    json doc = parsed(run.out);
    EXPECT_EQ(doc["bounds"]["min"], json::parse("[0, 0, 0]"));
    EXPECT_EQ(doc["bounds"]["centre"], json::parse("[0.5, 1, 0]"));
    EXPECT_EQ(doc["materials"][0]["diffuse"], json::parse("[0, 0.5, 0.25]"));
}

TEST(MsaInfo, RefusedModelGivesTheReadersLine)
{
    std::string dir = freshDir("info-refused");
    writeFile(dir + "/m.txt", "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: -1\n");
    for (const char* form : {"--json", "--strict"}) {
        MsaRun run = runMsa({"info", form, "m.txt"}, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "m.txt:6: the mesh count is negative (-1)\n");
    }
}

// render writes as convert does: never over its input or an existing file
// unless asked, and a failure leaves no file.
TEST(MsaRender, WritesThePictureSafely)
{
    std::string dir = freshDir("render-safe");
    writeFile(dir + "/m.txt", oneTriangleModel("t.tga"));
    writeFile(dir + "/t.tga", redBottomBlueTopTga());
    // The sides differ, so a picture with width and height exchanged would fail the check of its
    // header.
    MsaRun first = runMsa({"render", "--size", "20x10", "m.txt", "out.png"}, dir);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "out.png: 20 x 10\n");
    std::string png = readFile(dir + "/out.png");
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The width and height fields of the PNG header.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x14\0\0\0\x0a", 8));

    // No --size is given and none is needed: the existing file stops the run, and its bytes must
    // be what the first run wrote.
    MsaRun again = runMsa({"render", "m.txt", "out.png"}, dir);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "out.png: exists (--force replaces it)\n");
    EXPECT_EQ(readFile(dir + "/out.png"), png);
    // A different size from the first picture, so different bytes prove that the file was really
    // replaced.
    MsaRun forced = runMsa({"render", "--force", "--size", "30", "m.txt", "out.png"}, dir);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(readFile(dir + "/out.png"), png);

    std::string model = readFile(dir + "/m.txt");
    // The output ends in .txt, so --format is what asks for a PNG. With that settled, the run gets
    // as far as the check against the input, which --force does not lift.
    MsaRun self = runMsa({"render", "--force", "--format", "png", "m.txt", "m.txt"}, dir);
    EXPECT_EQ(self.status, 1);
    EXPECT_EQ(self.err, "m.txt: would be written over the input m.txt\n");
    EXPECT_EQ(readFile(dir + "/m.txt"), model);
    // The folder does not exist and must not be made; the listing below would show it.
    MsaRun nowhere = runMsa({"render", "m.txt", "nowhere/out.png"}, dir);
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"m.txt", "out.png", "t.tga"}));
}

} // namespace

// The viewer's own message for bytes it refuses, from its reader: what
// check's note quotes and what --as-viewer refuses with.
std::string viewerRefusal(const std::string& path)
{
    char message[8192] = "";
    Model* model = readModel(path.c_str(), message, sizeof message);
    // The callers rely on a refusal, so a model that reads is recorded as a failure with its path.
    // Releasing it afterwards keeps that case from leaking.
    EXPECT_EQ(model, nullptr) << path << " is read by the viewer";
    releaseModel(model);
    return message;
}

// check reads as the games do: a file the viewer refuses as it is reads,
// with a note quoting the viewer's refusal; a piece without meshes reads
// and says so; the games' warnings go to standard error as FILE:LINE:
// warning: lines. --as-viewer refuses what the viewer refuses.
TEST(MsaCheck, ReadsAsTheGamesAndNotesWhatTheViewerRefuses)
{
    const std::string header = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\n";
    std::string model = oneTriangleModel("t.tga");
    // The model without its opening lines. This holds as long as oneTriangleModel starts with
    // exactly this header, since the cut goes by length alone.
    std::string afterHeader = model.substr(header.size());
    struct Case {
        const char* name;
        std::string bytes;
        std::string counts;   // check's ok line's counts
        bool noMeshes;        // the note that there is nothing to draw
        std::string warnings; // the games' warnings on standard error
    };
    const Case cases[] = {
        {"comment after the header", header + "// made by hand\n" + afterHeader,
         "(1 mesh, 1 triangle, 1 material)", false, ""},
        {"materials piece", afterHeader.substr(afterHeader.find("Materials:")), "(0 meshes, 0 triangles, 1 material)",
         true, ""},
        {"comment after the header, CRLF, no final newline",
         withCrLf(header + "// made by hand\n" + afterHeader.substr(0, afterHeader.size() - 1)),
         "(1 mesh, 1 triangle, 1 material)", false, ""},
        {"mesh count short of the meshes", header + "Meshes: 0\n" + afterHeader.substr(afterHeader.find('\n') + 1),
         "(0 meshes, 0 triangles, 1 material)", true, "m.txt:7: warning: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = freshDir("check-games");
        writeFile(dir + "/m.txt", c.bytes);
        writeFile(dir + "/t.tga", redBottomBlueTopTga());
        // Read here under its full path, while the program below is given plain m.txt. The path is
        // therefore cut out of the message: its length is that of dir plus 6 for "/m.txt", and
        // "m.txt" is put in front of what follows.
        std::string refusal = viewerRefusal(dir + "/m.txt");
        // The reader names the file as it was given.
        refusal = "m.txt" + refusal.substr(refusal.find(dir + "/m.txt") + dir.size() + 6);
        MsaRun run = runMsa({"check", "m.txt"}, dir);
        EXPECT_EQ(run.status, 0) << run.err;
        // The note about the viewer comes before the one about meshes, and both follow an ok line:
        // notes do not change the status.
        EXPECT_EQ(run.out, "m.txt: ok " + c.counts + "\nm.txt: note: the viewer refuses it as it is: " + refusal +
                               "\n" + (c.noMeshes ? "m.txt: note: no meshes to draw\n" : ""));
        EXPECT_EQ(run.err.substr(0, c.warnings.size()), c.warnings) << run.err;
        // An empty prefix matches any text, so this is the check that the rows without a warning
        // print nothing at all on standard error.
        EXPECT_EQ(run.err.empty(), c.warnings.empty()) << run.err;
        json doc = parsed(runMsa({"check", "--json", "m.txt"}, dir).out);
        EXPECT_EQ(doc["ok"], true);
        EXPECT_EQ(doc["files"][0]["viewer_reads"], false);
        EXPECT_EQ(doc["files"][0]["viewer_refusal"], refusal);
        // The warning that the text form sends to standard error is listed here in the JSON, one
        // entry for the row that has it.
        EXPECT_EQ(doc["files"][0]["reading_warnings"].size(), c.warnings.empty() ? 0u : 1u);
        MsaRun viewer = runMsa({"check", "--as-viewer", "m.txt"}, dir);
        EXPECT_EQ(viewer.status, 1);
        // The refusal that was a note above is now the whole output, and the status is 1.
        EXPECT_EQ(viewer.out, refusal + "\n");
    }
    // A file the viewer reads: no note, and viewer_reads in the JSON.
    std::string dir = freshDir("check-games-canonical");
    writeFile(dir + "/m.txt", model);
    writeFile(dir + "/t.tga", redBottomBlueTopTga());
    // The whole output is the ok line, so a note about the viewer here would fail.
    EXPECT_EQ(runMsa({"check", "m.txt"}, dir).out, "m.txt: ok (1 mesh, 1 triangle, 1 material)\n");
    json doc = parsed(runMsa({"check", "--json", "m.txt"}, dir).out);
    EXPECT_EQ(doc["files"][0]["viewer_reads"], true);
    // The key is there for a readable file too, with null for no refusal.
    EXPECT_TRUE(doc["files"][0]["viewer_refusal"].is_null());
}

// convert to .txt: the canonical layout, which the viewer reads with the
// same triangles; never over its input, nor over a file without --force.
TEST(MsaConvert, TxtIsTheCanonicalLayoutWrittenSafely)
{
    const std::string header = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\n";
    std::string model = oneTriangleModel("textures\\t.tga");
    std::string dir = freshDir("convert-txt");
    // A piece with a comment line: the games read it, the viewer does not.
    writeFile(dir + "/piece.txt", "// a piece\r\n" + withCrLf(model.substr(header.size())));
    MsaRun run = runMsa({"convert", "piece.txt", "out.txt"}, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "out.txt: 1 mesh, 1 triangle, 1 material, 0 bones\n");
    // The texture is missing and is not needed: nothing but the output is added to the folder.
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"out.txt", "piece.txt"}));
    char message[8192] = "";
    // Uses the viewer's reader on the output, which is the point of the layout: that reader needs
    // the header the input lacked.
    Model* written = readModel((dir + "/out.txt").c_str(), message, sizeof message);
    ASSERT_NE(written, nullptr) << message;
    EXPECT_EQ(written->meshes[0].triangleCount, 1u);
    EXPECT_EQ(std::vector<int32_t>(written->meshes[0].indices, written->meshes[0].indices + 3),
              (std::vector<int32_t>{0, 1, 2}));
    // Three floats for each vertex, so 6 + 1 is the y of the third one.
    EXPECT_EQ(written->meshes[0].positions[6 + 1], 1.0f);
    // The backslash stays: the name is copied as the model has it and not turned into a path.
    EXPECT_STREQ(written->materials[0].textureName, "textures\\t.tga");
    releaseModel(written);

    // Kept to compare with twice over: the refused run must leave these bytes, and the forced one
    // must produce them again, as the same input gives the same output.
    std::string before = readFile(dir + "/out.txt");
    MsaRun again = runMsa({"convert", "piece.txt", "out.txt"}, dir);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("out.txt"), std::string::npos) << again.err;
    EXPECT_EQ(runMsa({"convert", "--force", "piece.txt", "out.txt"}, dir).status, 0);
    EXPECT_EQ(readFile(dir + "/out.txt"), before);
    std::string input = readFile(dir + "/piece.txt");
    // The second spelling names the same file by another path, so comparing the two arguments as
    // text would miss it. --force is given and must not help.
    for (const char* over : {"piece.txt", "./piece.txt"}) {
        MsaRun self = runMsa({"convert", "--force", "piece.txt", over}, dir);
        EXPECT_EQ(self.status, 1) << over;
        EXPECT_EQ(readFile(dir + "/piece.txt"), input) << over;
    }
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"out.txt", "piece.txt"}));
}

// A .model put together from pieces in other folders: found by the games'
// lookup, its textures relative to the materials file, and no part ever
// written over.
TEST(MsaModelFiles, PutTogetherFromTheirPieces)
{
    std::string model = oneTriangleModel("t.tga");
    // The position of the newline before "Materials:". One more is the start of that line, where
    // the text is split into a mesh piece and a materials piece.
    size_t materials = model.find("\nMaterials:");
    ASSERT_NE(materials, std::string::npos);
    std::string dir = freshDir("model-files");
    std::filesystem::create_directories(dir + "/skin/Parts");
    std::filesystem::create_directories(dir + "/skin/mats");
    // Ends with a count of 0, so the one material in the result has to come from the other piece.
    writeFile(dir + "/skin/Parts/mesh.txt", model.substr(0, materials + 1) + "Materials: 0\n");
    writeFile(dir + "/skin/mats/m.txt", model.substr(materials + 1));
    writeFile(dir + "/skin/mats/t.tga", redBottomBlueTopTga());
    // The mesh path differs from the real Parts/mesh.txt in both capitals and slashes, so finding
    // it takes a lookup that ignores case and accepts backslashes. The CRLF line ends must not
    // become part of the names.
    writeFile(dir + "/skin/note.model", "[Model]\r\nMeshes=parts\\MESH.txt\r\nMaterials=mats/m.txt\r\n");
    // The mesh part exists, so the missing bones file is the sole reason for the refusal below.
    writeFile(dir + "/skin/broken.model", "[Model]\nMeshes=parts/mesh.txt\nBones=../gone.txt\n");

    MsaRun check = runMsa({"check", "skin/note.model"}, dir);
    EXPECT_EQ(check.status, 0) << check.err;
    // rfind with position 0 can match at the start alone, so this is a test for a prefix and
    // leaves room for notes after the ok line.
    EXPECT_EQ(check.out.rfind("skin/note.model: ok (1 mesh, 1 triangle, 1 material)\n", 0), 0u) << check.out;
    // t.tga lies next to the materials piece and not next to note.model, so a texture looked for
    // in the .model's own folder would give a warning here.
    EXPECT_EQ(check.out.find("warning"), std::string::npos) << check.out;

    MsaRun refused = runMsa({"check", "skin/broken.model"}, dir);
    EXPECT_EQ(refused.status, 1);
    // The message gives the key and path as the .model spells them, since there is no found path
    // to show.
    EXPECT_EQ(refused.out, "skin/broken.model: Bones=../gone.txt: not found\n");

    // info names the file each part came from, as the lookup found it.
    MsaRun info = runMsa({"info", "skin/note.model"}, dir);
    EXPECT_EQ(info.status, 0) << info.err;
    // Parts/mesh.txt is the name on disk and not the parts\MESH.txt of the .model, so it shows
    // what the lookup really opened.
    EXPECT_NE(info.out.find("skin/note.model\n\nParts:\n"
                            "   meshes     \"skin/Parts/mesh.txt\"\n"
                            "   materials  \"skin/mats/m.txt\"\n"
                            "   bones      none\n\nMeshes: 1\n"),
              std::string::npos)
        << info.out;
    json parts = json::parse(runMsa({"info", "--json", "skin/note.model"}, dir).out, nullptr, false)["parts"];
    // A part the .model does not name is null in the JSON and "none" in the text.
    EXPECT_EQ(parts, json({{"meshes", "skin/Parts/mesh.txt"}, {"materials", "skin/mats/m.txt"}, {"bones", nullptr}}));
    json piece = json::parse(runMsa({"info", "--json", "skin/mats/m.txt"}, dir).out, nullptr, false);
    // A file that is not a .model still has the key, with null, while its text form has no such
    // heading at all.
    EXPECT_TRUE(piece.contains("parts") && piece["parts"].is_null()) << piece.dump();
    EXPECT_EQ(runMsa({"info", "skin/mats/m.txt"}, dir).out.find("Parts:"), std::string::npos);

    MsaRun convert = runMsa({"convert", "skin/note.model", "out.gltf"}, dir);
    EXPECT_EQ(convert.status, 0) << convert.err;
    json gltf = json::parse(readFile(dir + "/out.gltf"), nullptr, false);
    ASSERT_FALSE(gltf.is_discarded());
    // One image means the texture was found for convert as well, by the same rule as for check.
    EXPECT_EQ(gltf["images"].size(), 1u);

    // A part is an input just as the .model is, so --force must not let the output replace it,
    // although the part is not named on the command line.
    for (const char* part : {"skin/Parts/mesh.txt", "skin/mats/m.txt"}) {
        std::string before = readFile(dir + "/" + part);
        MsaRun over = runMsa({"convert", "--force", "skin/note.model", part}, dir);
        EXPECT_EQ(over.status, 1) << part;
        EXPECT_NE(over.err.find("would be written over the input"), std::string::npos) << over.err;
        EXPECT_EQ(readFile(dir + "/" + part), before) << part;
    }
    MsaRun render = runMsa({"render", "--size", "16", "skin/note.model", "pic.png"}, dir);
    EXPECT_EQ(render.status, 0) << render.err;
    // An empty standard error shows that render, too, found the texture beside the materials
    // piece.
    EXPECT_EQ(render.err, "");
}
