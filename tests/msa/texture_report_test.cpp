// What msa check and msa info say about textures: how each name was found
// (as written, with slashes, by letter case), what the file holds and its
// size, an animated texture's frames, broken images as warnings that let
// the model through, and the viewer's verdicts beside msa's own. The images
// are written by Pillow, in scratch folders of each test's own.
#include "msa_run.h"
#include "test_files.h"

#include <msa/tga.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// With exceptions turned off, malformed text gives a discarded value instead of throwing, so the
// failure message can print the output that did not parse. The expectation does not stop the
// caller, which goes on with whatever came back.
json parsed(const std::string& text)
{
    json doc = json::parse(text, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << text;
    return doc;
}

// mkdir creates one level and fails on a folder that already exists, so list a parent before its
// children and start from a fresh root. ASSERT_EQ needs a function returning void, and it leaves
// this helper alone: the calling test runs on after a failure here.
void makeFolders(const std::string& root, const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders)
        ASSERT_EQ(::mkdir((root + "/" + folder).c_str(), 0755), 0) << folder;
}

// Runs Python code with Pillow's Image imported, in dir: the images a real
// encoder writes. The script itself is kept out of dir.
void pillowWrites(const std::string& dir, const std::string& code)
{
    // The script gets a scratch folder of its own because the lookup tests depend on exactly which
    // entries lie beside the model.
    std::string script = freshDir("pillow-script") + "/make.py";
    writeFile(script, "from PIL import Image\n" + code);
    // VIEWER_PYTHON must be a string literal macro, since it is joined to its neighbours at
    // compile time. The cd makes the relative names passed to save() land in dir. The paths stand
    // in single quotes, so spaces are fine but a single quote inside one would end the quoting.
    std::string command = "cd '" + dir + "' && '" VIEWER_PYTHON "' '" + script + "'";
    // The status is 0 only when both the cd and the script succeed. An uncaught Python exception,
    // such as saving into a folder that was not made first, therefore fails here and prints the
    // code.
    ASSERT_EQ(std::system(command.c_str()), 0) << code;
}

// The viewer's message for a file's bytes, from its own reader with the
// options its model reader passes; "" when it draws them.
std::string viewerMessage(const std::string& bytes)
{
    // The image starts zeroed because it is freed on both paths, including the one where the
    // loader gave up before filling it in.
    msa::TgaImage image = {};
    const char* failure = "";
    bool ok = msa::loadTgaFromMemory(bytes.data(), bytes.size(), &image, 1, &failure);
    msa::freeTga(&image);
    // The message is turned into a string after the image is freed, so it must not point into the
    // image's own storage.
    return ok ? "" : failure;
}

// The path is relative to the root that runMsa is given, and it is repeated at the start of the
// lines msa prints, so the expected texts below are built from it.
const char* const MODEL = "models/ship/m.txt";
const std::string OK_LINE = std::string(MODEL) + ": ok (1 mesh, 1 triangle, 1 material)\n";
// This prefix and NOTE fit a model whose material 0 is named "paint", which is what the tests
// using oneTriangleModel expect. Tests with several materials build their own prefixes from the
// index and the name.
const std::string LABEL = std::string(MODEL) + ": warning: material 0 \"paint\": ";
const std::string NOTE = std::string(MODEL) + ": note: material 0 \"paint\": ";

// A folder of textures beside models/ship/m.txt, and msa run from the
// folder above models/: every path it prints starts models/ship/.
std::string shipFolder(const char* name)
{
    std::string root = freshDir(name);
    makeFolders(root, {"models", "models/ship"});
    return root;
}

// Each rule of the lookup, the first that finds a regular file winning; no
// other folder is searched. The viewer's own rule, beside it, knows only
// the first two, and draws only TGA files.
TEST(MsaTextureLookup, EachRuleIsNamedAndTheViewersVerdictKept)
{
    // One texture name with the result expected from each of the two lookups. The two halves are
    // independent: a name can be found by msa and missed by the viewer, as "VIEWER.TGA" is.
    struct Case {
        const char* texture;
        const char* foundBy;  // null: not found
        const char* resolved; // below models/ship/
        // This also decides whether msa should call the texture usable, because in this table
        // whatever msa finds it can also decode.
        const char* format;   // null: not read
        const char* viewerFoundBy;
        // The two lookups can spell the same file differently. For ".\t.png" msa reports "t.png",
        // while the viewer turns the backslash round and keeps the leading "./".
        const char* viewerResolved;
        bool viewerUsable;
    };
    const Case cases[] = {
        {"t.png", "as written", "t.png", "PNG", "as written", "t.png", false},
        {"./t.png", "as written", "./t.png", "PNG", "as written", "./t.png", false},
        {".\\t.png", "with slashes", "t.png", "PNG", "with slashes", "./t.png", false},
        {"textures\\s.png", "with slashes", "textures/s.png", "PNG", "with slashes", "textures/s.png", false},
        {"skins\\tap note.png", "by letter case", "Skins/Tap Note.PNG", "PNG", nullptr, nullptr, false},
        {"TEXTURES\\S.PNG", "by letter case", "textures/s.png", "PNG", nullptr, nullptr, false},
        // Two entries match ignoring case: the first in byte order.
        {"CASE.PNG", "by letter case", "Case.png", "PNG", nullptr, nullptr, false},
        // The exact name is there: no other spelling is looked at.
        {"both.png", "as written", "both.png", "PNG", "as written", "both.png", false},
        {"viewer.tga", "as written", "viewer.tga", "TGA", "as written", "viewer.tga", true},
        {"VIEWER.TGA", "by letter case", "viewer.tga", "TGA", nullptr, nullptr, false},
        {"gone.png", nullptr, nullptr, nullptr, nullptr, nullptr, false},
        {"only-above.png", nullptr, nullptr, nullptr, nullptr, nullptr, false},
        {"folder.png", nullptr, nullptr, nullptr, nullptr, nullptr, false},
        {"", nullptr, nullptr, nullptr, nullptr, nullptr, false},
    };
    std::string root = shipFolder("lookup");
    std::string ship = root + "/models/ship";
    // folder.png is a directory with an image's name. It proves that a matching name is not enough
    // and that the entry must be a regular file.
    makeFolders(ship, {"textures", "Skins", "folder.png"});
    // only-above.png goes two levels up, into the folder msa is run from, to prove that the
    // working folder is not searched. case.png is 3 x 1 while the other images are 4 x 2, so
    // choosing it for "CASE.PNG" would show in the size as well as in the path. Case.png comes
    // first because 'C' (0x43) sorts before 'c' (0x63). The pairs that differ by case need a file
    // system that keeps them apart.
    pillowWrites(ship, "for name in ['t.png', 'textures/s.png', 'Skins/Tap Note.PNG', 'Case.png', 'both.png',\n"
                       "             'BOTH.png', '../../only-above.png']:\n"
                       "    Image.new('RGB', (4, 2), (200, 30, 10)).save(name)\n"
                       "Image.new('RGB', (3, 1), (1, 2, 3)).save('case.png')\n");
    writeFile(ship + "/viewer.tga", redBottomBlueTopTga());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("texture \"") + c.texture + "\"");
        // The model is rewritten for each case while the images stay, so all the names are tried
        // against the same folder contents.
        writeFile(ship + "/m.txt", oneTriangleModel(c.texture));
        std::string resolved = c.resolved ? std::string("models/ship/") + c.resolved : "";
        std::string viewerResolved = c.viewerResolved ? std::string("models/ship/") + c.viewerResolved : "";
        bool usable = c.format != nullptr;
        // The expected reason comes from running the viewer's loader on the file, not from a
        // copied text. For "t.png" it is the loader's complaint about PNG bytes; for "skins\tap
        // note.png" it is "File not found", as the viewer does not try letter case. For viewer.tga
        // it is empty and goes unused.
        std::string viewerReason =
            c.viewerResolved ? viewerMessage(readFile(ship + "/" + c.viewerResolved)) : "File not found";

        // check: a note when not found as written, a warning when not usable.
        std::string note = c.foundBy && std::string(c.foundBy) != "as written"
                               ? NOTE + "found " + c.foundBy + ": " + resolved + "\n"
                               : "";
        // Without --strict an unusable texture leaves the status at 0. Notes and warnings are part
        // of check's report, so they are expected on standard output, after the ok line, with
        // nothing on standard error.
        MsaRun check = runMsa({"check", MODEL}, root);
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(check.out, OK_LINE + note + (usable ? "" : LABEL + "File not found - " + c.texture + "\n"));
        EXPECT_EQ(check.err, "");
        MsaRun viewer = runMsa({"check", "--as-viewer", MODEL}, root);
        EXPECT_EQ(viewer.status, 0);
        // No note is expected here even when the viewer found the file with slashes, as it does
        // for "textures\s.png"; the warning alone is printed.
        EXPECT_EQ(viewer.out, OK_LINE + (c.viewerUsable ? "" : LABEL + viewerReason + " - " + c.texture + "\n"));

        // info's text: the same facts on the texture's line.
        std::string where = !c.foundBy ? "resolves to no file"
                            : note.empty() ? "resolves to \"" + resolved + "\""
                                           : std::string("found ") + c.foundBy + ": \"" + resolved + "\"";
        // The TGA is 2 x 2 and the PNGs that should be chosen are 4 x 2. For a texture that is not
        // found this value is computed but left out of the verdict.
        std::string size = c.format && std::string(c.format) == "TGA" ? " 2 x 2" : " 4 x 2";
        std::string verdict = usable ? std::string(c.format) + size + ", usable" : "not usable: File not found";
        MsaRun text = runMsa({"info", MODEL}, root);
        EXPECT_EQ(text.status, 0);
        // The newlines at both ends pin the whole line, so extra words before or after the
        // expected text would fail the search.
        EXPECT_NE(text.out.find("\n  texture 0 " + where + ", " + verdict + "\n"), std::string::npos) << text.out;

        // The JSON, by each rule: the chosen rule's verdict, the viewer's beside it.
        for (bool asViewer : {false, true}) {
            SCOPED_TRACE(asViewer ? "--as-viewer" : "as the games");
            std::vector<std::string> args = {"info", "--json", MODEL};
            // The option is inserted after the command word, giving info --as-viewer --json and
            // then the model.
            if (asViewer)
                args.insert(args.begin() + 1, "--as-viewer");
            MsaRun run = runMsa(args, root);
            EXPECT_EQ(run.status, 0);
            json doc = parsed(run.out);
            EXPECT_EQ(doc["as_viewer"], asViewer);
            const json& material = doc["materials"][0];
            const char* foundBy = asViewer ? c.viewerFoundBy : c.foundBy;
            const std::string& path = asViewer ? viewerResolved : resolved;
            EXPECT_EQ(material["found_by"], foundBy ? json(foundBy) : json(nullptr));
            EXPECT_EQ(material["resolved"], path.empty() ? json(nullptr) : json(path));
            EXPECT_EQ(material["usable"], asViewer ? c.viewerUsable : usable);
            // This field stays the same under both rules, unlike "usable", which follows the rule
            // that was asked for.
            EXPECT_EQ(material["viewer_usable"], c.viewerUsable);
            EXPECT_TRUE(material["animation"].is_null());
            // Format and size are compared under msa's own rule alone. Under the viewer's rule the
            // reason is what matters, and it must be the loader's message or "File not found".
            if (!asViewer) {
                EXPECT_EQ(material["format"], c.format ? json(c.format) : json(nullptr));
                EXPECT_EQ(material["width"].is_null(), !usable);
                EXPECT_EQ(material["reason"], usable ? json(nullptr) : json("File not found"));
            } else {
                EXPECT_EQ(material["reason"], c.viewerUsable ? json(nullptr) : json(viewerReason));
            }
        }
    }
}

// Each kind of image msa decodes is usable, known by its bytes whatever its
// name says, and described by its format and size; the viewer draws only
// the TGA, and its own message for each of the others is kept.
TEST(MsaTextureFormats, EveryImageMsaDecodesIsUsableAndDescribed)
{
    struct Case {
        const char* file;
        const char* format;
        int width, height;
    };
    // The last row separates name from content: png-named.jpg holds PNG bytes and jpeg-named.tga
    // holds JPEG bytes. The second of these must fail in the viewer despite its ending, which
    // makes t.tga the one file that both sides accept.
    const Case cases[] = {
        {"rgb.png", "PNG", 5, 3},      {"rgba.png", "PNG", 2, 7},     {"palette.png", "PNG", 4, 4},
        {"grey.png", "PNG", 1, 1},     {"colour.jpg", "JPEG", 9, 4},  {"grey.jpg", "JPEG", 8, 8},
        {"progressive.jpg", "JPEG", 17, 3}, {"rgb.bmp", "BMP", 3, 2}, {"palette.bmp", "BMP", 6, 5},
        {"png-named.jpg", "PNG", 5, 3}, {"jpeg-named.tga", "JPEG", 9, 4}, {"t.tga", "TGA", 2, 2},
    };
    std::string root = shipFolder("formats");
    std::string ship = root + "/models/ship";
    // The two palette images repeat six numbers 128 times, which gives 768 values, or 256 colours
    // of three channels: a full palette. The format argument on the last two saves overrides the
    // choice Pillow would make from the file's ending.
    pillowWrites(ship, "Image.new('RGB', (5, 3), (10, 20, 30)).save('rgb.png')\n"
                       "Image.new('RGBA', (2, 7), (10, 20, 30, 40)).save('rgba.png')\n"
                       "p = Image.new('P', (4, 4), 1); p.putpalette([0, 0, 0, 255, 0, 0] * 128)\n"
                       "p.save('palette.png', transparency=0)\n"
                       "Image.new('L', (1, 1), 99).save('grey.png')\n"
                       "Image.new('RGB', (9, 4), (200, 100, 50)).save('colour.jpg', quality=90)\n"
                       "Image.new('L', (8, 8), 77).save('grey.jpg')\n"
                       "Image.new('RGB', (17, 3), (5, 99, 200)).save('progressive.jpg', progressive=True)\n"
                       "Image.new('RGB', (3, 2), (1, 2, 3)).save('rgb.bmp')\n"
                       "p = Image.new('P', (6, 5), 1); p.putpalette([9, 9, 9, 250, 0, 0] * 128)\n"
                       "p.save('palette.bmp')\n"
                       "Image.new('RGB', (5, 3), (10, 20, 30)).save('png-named.jpg', format='PNG')\n"
                       "Image.new('RGB', (9, 4), (200, 100, 50)).save('jpeg-named.tga', format='JPEG')\n");
    writeFile(ship + "/t.tga", redBottomBlueTopTga());
    // Each file name serves as both material name and texture path, and the order is kept, so
    // material m always belongs to cases[m].
    std::vector<std::pair<std::string, std::string>> materials;
    for (const Case& c : cases)
        materials.push_back({c.file, c.file});
    writeFile(ship + "/m.txt", oneTriangleModelWithMaterials(materials));

    MsaRun run = runMsa({"info", "--json", MODEL}, root);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    json games = parsed(run.out);
    MsaRun viewerRun = runMsa({"info", "--json", "--as-viewer", MODEL}, root);
    json viewer = parsed(viewerRun.out);
    MsaRun text = runMsa({"info", MODEL}, root);
    std::string viewerWarnings;
    // This has to stop the test, because the loop below indexes the materials by the table's size.
    ASSERT_EQ(games["materials"].size(), std::size(cases));
    for (size_t m = 0; m < std::size(cases); m++) {
        const Case& c = cases[m];
        SCOPED_TRACE(c.file);
        const json& material = games["materials"][m];
        EXPECT_EQ(material["usable"], true);
        EXPECT_EQ(material["format"], c.format);
        EXPECT_EQ(material["width"], c.width);
        EXPECT_EQ(material["height"], c.height);
        EXPECT_EQ(material["found_by"], "as written");
        std::string line = "  texture " + std::to_string(m) + " resolves to \"models/ship/" + c.file + "\", " +
                           c.format + " " + std::to_string(c.width) + " x " + std::to_string(c.height) + ", usable\n";
        EXPECT_NE(text.out.find(line), std::string::npos) << line << " in\n" << text.out;

        // An empty message means the viewer draws the file, so this one string predicts the flag,
        // the reason and whether a warning appears.
        std::string message = viewerMessage(readFile(ship + "/" + c.file));
        EXPECT_EQ(material["viewer_usable"], message.empty());
        EXPECT_EQ(viewer["materials"][m]["usable"], message.empty());
        EXPECT_EQ(viewer["materials"][m]["reason"], message.empty() ? json(nullptr) : json(message));
        if (!message.empty())
            viewerWarnings += std::string(MODEL) + ": warning: material " + std::to_string(m) + " \"" + c.file +
                              "\": " + message + " - " + c.file + "\n";
    }
    // With --json the warnings go to standard error, so standard output remains one parseable
    // document. Comparing the whole text also checks their order, which follows the materials.
    EXPECT_EQ(viewerRun.err, viewerWarnings);

    // check --strict passes by msa's rule and fails by the viewer's, which
    // draws only the TGA.
    MsaRun strict = runMsa({"check", "--strict", MODEL}, root);
    EXPECT_EQ(strict.status, 0) << strict.out;
    // The 12 here and the 11 below are written out: twelve rows, all but t.tga refused by the
    // viewer. A row added to the table changes both numbers.
    EXPECT_EQ(strict.out, std::string(MODEL) + ": ok (1 mesh, 1 triangle, 12 materials)\n");
    MsaRun strictViewer = runMsa({"check", "--strict", "--as-viewer", MODEL}, root);
    EXPECT_EQ(strictViewer.status, 1);
    // Just the first line is compared, as the lines about the single textures follow it.
    EXPECT_EQ(strictViewer.out.substr(0, strictViewer.out.find('\n')),
              std::string(MODEL) + ": refused: 11 textures the viewer cannot use");
    json checkDoc = parsed(runMsa({"check", "--json", MODEL}, root).out);
    const json& file = checkDoc["files"][0];
    EXPECT_EQ(checkDoc["as_viewer"], false);
    EXPECT_EQ(file["warnings"], json::array());
    ASSERT_EQ(file["textures"].size(), std::size(cases));
    for (size_t m = 0; m < std::size(cases); m++) {
        const json& texture = file["textures"][m];
        // The index is reported in the entry itself, and it must agree with the entry's position
        // in the list.
        EXPECT_EQ(texture["material"], m);
        EXPECT_EQ(texture["texture"], cases[m].file);
        EXPECT_EQ(texture["resolved"], std::string("models/ship/") + cases[m].file);
        EXPECT_EQ(texture["format"], cases[m].format);
        EXPECT_EQ(texture["width"], cases[m].width);
        EXPECT_EQ(texture["height"], cases[m].height);
        EXPECT_EQ(texture["usable"], true);
        EXPECT_EQ(texture["reason"], nullptr);
    }
}

// An [AnimatedTexture] .ini: its frames found relative to its own folder,
// frame 0 the picture; info lists every frame with its delay, and the
// velocity and offset the file gives. One whose frame 0 is missing or
// broken, or that cannot be read, warns with the reason.
TEST(MsaTextureFormats, AnimatedTexturesListTheirFrames)
{
    std::string root = shipFolder("animated");
    std::string ship = root + "/models/ship";
    makeFolders(ship, {"textures", "textures/frames"});
    // Frame 1 lies in a folder below the .ini, and the picture for one.ini is saved in lower case
    // although the .ini asks for ONE0.PNG. Frame names therefore have to go through the slash and
    // letter case rules as well.
    pillowWrites(ship, "Image.new('RGBA', (4, 2), (1, 2, 3, 4)).save('textures/Glow0.png')\n"
                       "Image.new('RGBA', (4, 2), (5, 6, 7, 8)).save('textures/frames/glow1.png')\n"
                       "Image.new('RGB', (3, 3), (9, 9, 9)).save('one0.png')\n");
    // This file has CR LF line ends while the other .ini files keep plain newlines, so both kinds
    // are read. Its frame names are relative to textures/, not to the model's folder.
    writeFile(ship + "/textures/glow.ini", withCrLf("[AnimatedTexture]\nFrame0000=Glow0.png\nDelay0000=0.0625\n"
                                                    "Frame0001=frames\\glow1.png\nDelay0001=0.5\n"
                                                    "TexVelocityX=0.25\nTexVelocityY=-1.5\nTexOffsetX=0.5\n"));
    writeFile(ship + "/one.ini", "[AnimatedTexture]\nFrame0000=ONE0.PNG\nDelay0000=1\n");
    writeFile(ship + "/missing.ini", "[AnimatedTexture]\nFrame0000=gone.png\nDelay0000=0.5\n");
    writeFile(ship + "/broken.ini", "[AnimatedTexture]\nFrame0000=cut.png\nDelay0000=0.5\n");
    // Forty bytes keep the 8-byte PNG signature and the 25-byte IHDR chunk, then stop 7 bytes into
    // the next chunk. The file is still recognised as a PNG, but it has no pixels to decode.
    writeFile(ship + "/cut.png", readFile(ship + "/one0.png").substr(0, 40));
    // The frame named here exists and is sound, so the delay is the one reason this file can be
    // refused.
    writeFile(ship + "/slow.ini", "[AnimatedTexture]\nFrame0000=one0.png\nDelay0000=soon\n");
    writeFile(ship + "/m.txt", oneTriangleModelWithMaterials({{"glow", "textures\\glow.ini"},
                                                             {"one", "one.ini"},
                                                             {"missing", "missing.ini"},
                                                             {"broken", "broken.ini"},
                                                             {"slow", "slow.ini"}}));

    MsaRun text = runMsa({"info", MODEL}, root);
    EXPECT_EQ(text.status, 0);
    const std::string reasons[] = {"animated texture: frame 0 not found: gone.png",
                                   "animated texture: frame 0: PNG: cut short",
                                   "animated texture: Delay0000 is not a number"};
    const char* const names[] = {"missing", "broken", "slow"};
    std::string warnings;
    // The three failing materials follow two good ones, so i + 2 gives the material's index:
    // "missing" is 2 and "slow" is 4.
    for (int i = 0; i < 3; i++)
        warnings += std::string(MODEL) + ": warning: material " + std::to_string(i + 2) + " \"" + names[i] +
                    "\": " + reasons[i] + " - " + names[i] + ".ini\n";
    EXPECT_EQ(text.err, warnings);
    // The text is searched for as one block, so nothing may stand between the textures. File names
    // are printed quoted with backslashes doubled, which widens the column for glow.ini. slow.ini
    // has no table because its frames were never read, and the blank line at the end closes the
    // section.
    const std::string expected =
        "  texture 0 found with slashes: \"models/ship/textures/glow.ini\", animated texture of 2 frames, "
        "frame 0 PNG 4 x 2, usable\n"
        "    frame  file                  delay\n"
        "        0  \"Glow0.png\"          0.0625\n"
        "        1  \"frames\\\\glow1.png\"     0.5\n"
        "    TexVelocityX 0.25, TexVelocityY -1.5, TexOffsetX 0.5\n"
        "  texture 1 resolves to \"models/ship/one.ini\", animated texture of 1 frame, frame 0 PNG 3 x 3, usable\n"
        "    frame  file        delay\n"
        "        0  \"ONE0.PNG\"      1\n"
        // Read, but its frame 0 is not there: the frames are still listed.
        "  texture 2 resolves to \"models/ship/missing.ini\", not usable: " + reasons[0] + "\n"
        "    frame  file        delay\n"
        "        0  \"gone.png\"    0.5\n"
        "  texture 3 resolves to \"models/ship/broken.ini\", not usable: " + reasons[1] + "\n"
        "    frame  file       delay\n"
        "        0  \"cut.png\"    0.5\n"
        "  texture 4 resolves to \"models/ship/slow.ini\", not usable: " + reasons[2] + "\n"
        "\n";
    EXPECT_NE(text.out.find(expected), std::string::npos) << text.out;
    EXPECT_EQ(runMsa({"check", MODEL}, root).out,
              std::string(MODEL) + ": ok (1 mesh, 1 triangle, 5 materials)\n" + std::string(MODEL) +
                  ": note: material 0 \"glow\": found with slashes: models/ship/textures/glow.ini\n" + warnings);

    json doc = parsed(runMsa({"info", "--json", MODEL}, root).out);
    const json& glow = doc["materials"][0];
    EXPECT_EQ(glow["usable"], true);
    EXPECT_EQ(glow["format"], "animated texture");
    // An animated texture takes its size from frame 0, here the 4 x 2 of Glow0.png.
    EXPECT_EQ(glow["width"], 4);
    EXPECT_EQ(glow["height"], 2);
    EXPECT_EQ(glow["found_by"], "with slashes");
    // Inside the raw string the two backslashes are JSON's escape for one, so the frame's name is
    // compared just as the .ini spells it. The path that was really opened appears separately in
    // frame_resolved.
    EXPECT_EQ(glow["animation"], json::parse(R"({"frames": [{"file": "Glow0.png", "delay": 0.0625},
                                                            {"file": "frames\\glow1.png", "delay": 0.5}],
                                                 "frame_resolved": "models/ship/textures/Glow0.png",
                                                 "frame_format": "PNG",
                                                 "velocity_x": 0.25, "velocity_y": -1.5, "offset_x": 0.5})"));
    const json& one = doc["materials"][1];
    EXPECT_EQ(one["usable"], true);
    // The resolved path has the spelling found on disk, one0.png, while the frame list below keeps
    // the ONE0.PNG of the .ini.
    EXPECT_EQ(one["animation"]["frame_resolved"], "models/ship/one0.png");
    EXPECT_EQ(one["animation"]["frames"], json::parse(R"([{"file": "ONE0.PNG", "delay": 1}])"));
    for (const char* key : {"velocity_x", "velocity_y", "offset_x"})
        EXPECT_TRUE(one["animation"][key].is_null()) << key;

    const json& missing = doc["materials"][2];
    // The .ini itself was read, so its format is known although the texture is unusable. The
    // frame's path and format are null because no file was found for it.
    EXPECT_EQ(missing["format"], "animated texture");
    EXPECT_EQ(missing["reason"], reasons[0]);
    EXPECT_TRUE(missing["animation"]["frame_resolved"].is_null());
    EXPECT_TRUE(missing["animation"]["frame_format"].is_null());
    // This frame was found but could not be decoded, so its path is still reported. The next line
    // is the third kind of failure: the .ini was refused, so there is no animation to describe at
    // all.
    EXPECT_EQ(doc["materials"][3]["animation"]["frame_resolved"], "models/ship/cut.png");
    EXPECT_TRUE(doc["materials"][4]["animation"].is_null());

    // The viewer draws no .ini.
    json viewer = parsed(runMsa({"info", "--json", "--as-viewer", MODEL}, root).out);
    // The viewer's verdict is checked from both sides, as the chosen rule and as the field beside
    // msa's own, for good and bad .ini files alike.
    for (int m = 0; m < 5; m++) {
        EXPECT_EQ(viewer["materials"][m]["usable"], false);
        EXPECT_EQ(doc["materials"][m]["viewer_usable"], false);
    }
}

// A broken image costs its material a warning, with the image library's
// own message, and the model goes through: status 0, every other texture
// still usable; with --strict, status 1.
TEST(MsaTextureFormats, BrokenImagesWarnAndTheModelGoesThrough)
{
    struct Case {
        const char* file;
        const char* message;
        const char* format; // as its first bytes say; null when they say none
    };
    // The rows stop at different stages: some fail in the pixel data, wide.png is one pixel over
    // the limit of 16384, and the last three are given no format. The messages are compared in
    // full, so a change of wording in the image library shows up here.
    const Case cases[] = {
        {"cut.png", "PNG: cut short", "PNG"},
        {"checksum.png", "PNG: IDAT: CRC error", "PNG"},
        {"deflate.png", "PNG: IDAT: invalid stored block lengths", "PNG"},
        {"cut.jpg", "JPEG: cut short", "JPEG"},
        {"cut.bmp", "BMP: cut short in its pixels", "BMP"},
        {"wide.png", "PNG: 16385 x 1 is too large (at most 16384 a side and 67108864 pixels)", "PNG"},
        {"text.png", "not an image (PNG, JPEG, BMP, TGA or animated texture)", nullptr},
        {"empty.png", "not an image (PNG, JPEG, BMP, TGA or animated texture)", nullptr},
        {"huge.png", "the file is larger than any image allowed", nullptr}, // left unread
    };
    std::string root = shipFolder("broken");
    std::string ship = root + "/models/ship";
    // Noise hardly compresses, so the files are long enough for the cuts and flipped bits below to
    // land in pixel data. The fixed seed gives the same 3072 bytes, 32 x 32 x 3, on each run.
    pillowWrites(ship, "Image.new('RGB', (64, 64), (10, 20, 30)).save('good.png')\n"
                       "import random; random.seed(1)\n"
                       "noise = Image.frombytes('RGB', (32, 32), bytes(random.randrange(256) for _ in range(3072)))\n"
                       "noise.save('whole.png'); noise.save('whole.jpg', quality=95); noise.save('whole.bmp')\n"
                       "Image.new('L', (16385, 1), 0).save('wide.png')\n");
    // Cut in the middle of the pixel data.
    for (const char* kind : {"png", "jpg", "bmp"}) {
        std::string whole = readFile(ship + "/whole." + kind);
        writeFile(ship + "/cut." + kind, whole.substr(0, whole.size() / 2));
    }
    // One bit of the first IDAT chunk's checksum flipped; one of its
    // compressed data, the checksum kept.
    std::string png = readFile(ship + "/whole.png");
    size_t idat = png.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // A PNG chunk has its data length in the four bytes before its type, highest byte first. Bytes
    // 00 00 0C 2B, for example, give 12 * 256 + 43 = 3115. The casts to uint8_t keep bytes above
    // 127 from turning negative and spoiling the sum.
    size_t length = uint8_t(png[idat - 4]) << 24 | uint8_t(png[idat - 3]) << 16 | uint8_t(png[idat - 2]) << 8 |
                    uint8_t(png[idat - 1]);
    std::string spoiled = png;
    // The data begins 4 bytes after the start of the type and runs for length bytes, so this is
    // the first byte of the checksum. The compressed data stays intact, which leaves the CRC as
    // the only thing wrong.
    spoiled[idat + 4 + length] = static_cast<char>(spoiled[idat + 4 + length] ^ 0x01);
    writeFile(ship + "/checksum.png", spoiled);
    // Starting again from the whole file keeps the two faults apart.
    spoiled = png;
    // The data starts at idat + 4 with a two-byte zlib header. Noise is kept as a stored block, so
    // its header byte is at idat + 6, its length at 7 and 8, and the length's complement at 9 and
    // 10. Flipping a bit here makes the two disagree, which is the error the table expects.
    spoiled[idat + 10] = static_cast<char>(spoiled[idat + 10] ^ 0x10);
    writeFile(ship + "/deflate.png", spoiled);
    writeFile(ship + "/text.png", "not a picture\n");
    writeFile(ship + "/empty.png", "");
    // 400 MiB of nothing, sparse, so the scratch folder stays small.
    writeFile(ship + "/huge.png", "\x89PNG\r\n\x1a\n");
    // The file is grown to 400 * 1048576 = 419430400 bytes; the cast makes the shift happen in a
    // wide type. It opens with a PNG signature, yet its expected format is null, which shows that
    // the size is judged before any bytes are looked at.
    std::filesystem::resize_file(ship + "/huge.png", uintmax_t(400) << 20);
    // The good image comes first, so cases[i] is material i + 1 in all that follows. It shows that
    // the broken ones do not affect their neighbour.
    std::vector<std::pair<std::string, std::string>> materials = {{"good", "good.png"}};
    for (const Case& c : cases)
        materials.push_back({c.file, c.file});
    writeFile(ship + "/m.txt", oneTriangleModelWithMaterials(materials));

    std::string warnings;
    for (size_t i = 0; i < std::size(cases); i++)
        warnings += std::string(MODEL) + ": warning: material " + std::to_string(i + 1) + " \"" + cases[i].file +
                    "\": " + cases[i].message + " - " + cases[i].file + "\n";
    // Ten is the good image plus the nine rows, and must be changed by hand when a row is added.
    // The count in the strict test below follows the table by itself.
    const std::string ok = std::string(MODEL) + ": ok (1 mesh, 1 triangle, 10 materials)\n";
    MsaRun check = runMsa({"check", MODEL}, root);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, ok + warnings);
    MsaRun info = runMsa({"info", MODEL}, root);
    EXPECT_EQ(info.status, 0);
    // info sends the very lines that check prints in its report to standard error, keeping its own
    // description apart from them.
    EXPECT_EQ(info.err, warnings);
    EXPECT_NE(info.out.find("\n  texture 0 resolves to \"models/ship/good.png\", PNG 64 x 64, usable\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("\n  texture 1 resolves to \"models/ship/cut.png\", not usable: PNG: cut short\n"),
              std::string::npos)
        << info.out;

    json doc = parsed(runMsa({"info", "--json", MODEL}, root).out);
    EXPECT_EQ(doc["materials"][0]["usable"], true);
    for (size_t i = 0; i < std::size(cases); i++) {
        const json& material = doc["materials"][i + 1];
        SCOPED_TRACE(cases[i].file);
        EXPECT_EQ(material["usable"], false);
        EXPECT_EQ(material["reason"], cases[i].message);
        // The format is still given for an image that was recognised but not decoded. The size is
        // null even for wide.png, whose message quotes its width and height.
        EXPECT_EQ(material["format"], cases[i].format ? json(cases[i].format) : json(nullptr));
        EXPECT_TRUE(material["width"].is_null());
        EXPECT_TRUE(material["height"].is_null());
        EXPECT_EQ(material["found_by"], "as written");
    }

    MsaRun strict = runMsa({"check", "--strict", MODEL}, root);
    EXPECT_EQ(strict.status, 1);
    // Under --strict the same lines are expected in the same order, with the word "warning"
    // replaced by "error".
    std::string errors = warnings;
    // The pattern is 11 characters long and its replacement 9. The search resumes at the place
    // just changed, which no longer matches, so the loop moves on to the next line and ends when
    // none is left.
    for (size_t at = 0; (at = errors.find(": warning: ", at)) != std::string::npos;)
        errors.replace(at, 11, ": error: ");
    // The refusal takes the place of the ok line, and the errors follow it on standard output.
    EXPECT_EQ(strict.out, std::string(MODEL) + ": refused: " + std::to_string(std::size(cases)) + " unusable textures\n" + errors);
    // info follows the same rule for its status, but its errors stay on standard error, where its
    // warnings went.
    MsaRun strictInfo = runMsa({"info", "--strict", MODEL}, root);
    EXPECT_EQ(strictInfo.status, 1);
    EXPECT_EQ(strictInfo.err, errors);
}

} // namespace
