// Offscreen pictures against the viewer's own first frame: the reference is
// drawn by the viewer's display() in a GLUT window of this program (under
// Xvfb) and taken from the X server as a screenshot; the picture
// comes from render_model run with DISPLAY unset, so only EGL can give it.
#include "msa_run.h"
#include "program_run.h"
#include "test_files.h"
#include "gl_context.h"
#include "scratch_dir.h"
#include "shared_dir.h"
#include "viewer.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const RENDER_MODEL = RENDER_MODEL_PROGRAM;

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb; // bottom row first
};

void ensureWindow()
{
    static bool shown = false;
    if (shown)
        return;
    ASSERT_TRUE(ensureShownGlWindow()) << "the window was never shown";
    // GLUT places it at -1,-1, and the X server gives no picture of a
    // window that is partly off the screen.
    glutPositionWindow(0, 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((glutGet(GLUT_WINDOW_X) != 0 || glutGet(GLUT_WINDOW_Y) != 0) && std::chrono::steady_clock::now() < until) {
        glutMainLoopEvent();
        usleep(2000);
    }
    ASSERT_EQ(glutGet(GLUT_WINDOW_X), 0) << "the window did not move";
    shown = true;
}

int lowestBit(unsigned long mask)
{
    int bit = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++bit;
    }
    return bit;
}

// What the X server shows in the window now, bottom row first.
Picture windowScreenshot()
{
    Picture p;
    Display* display = glXGetCurrentDisplay();
    XSync(display, False);
    XImage* image = XGetImage(display, glXGetCurrentDrawable(), 0, 0, 250, 250, AllPlanes, ZPixmap);
    if (!image) {
        ADD_FAILURE() << "no screenshot of the window";
        return p;
    }
    const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
    for (unsigned long mask : masks)
        EXPECT_EQ(mask >> lowestBit(mask), 0xffu) << "the window is not 8 bits a channel";
    p.width = p.height = 250;
    p.rgb.resize(250 * 250 * 3);
    for (int y = 0; y < 250; ++y)
        for (int x = 0; x < 250; ++x) {
            unsigned long pixel = XGetPixel(image, x, 249 - y);
            for (int c = 0; c < 3; ++c)
                p.rgb[(size_t(y) * 250 + size_t(x)) * 3 + size_t(c)] =
                    static_cast<unsigned char>((pixel & masks[c]) >> lowestBit(masks[c]));
        }
    XDestroyImage(image);
    return p;
}

// The viewer's start-up in FOLDER (textures found from there, as the viewer
// finds them from its working directory), its reshape, any keys, then one
// display(); the shown frame as a screenshot of the window gives it.
Picture viewerFirstFrame(const std::string& folder, const char* file, const char* keys,
                         const ViewState& view, std::string* printed)
{
    Picture p;
    ensureWindow();
    char previous[4096];
    if (!getcwd(previous, sizeof previous) || chdir(folder.c_str()) != 0) {
        ADD_FAILURE() << "cannot enter " << folder;
        return p;
    }
    testing::internal::CaptureStdout();
    viewState = INITIAL_VIEW;
    setSceneState();
    loadedModel = loadModel(file);
    reshape(250, 250);
    for (const char* k = keys; *k; ++k)
        keyboard(static_cast<unsigned char>(*k), 0, 0);
    viewState.zoom = view.zoom;
    viewState.yaw = view.yaw;
    viewState.pitch = view.pitch;
    display();
    glFinish();
    p = windowScreenshot();
    for (const char* k = keys; *k; ++k) // key 1 again gives the texturing back
        keyboard(static_cast<unsigned char>(*k), 0, 0);
    freeModel(loadedModel);
    loadedModel = nullptr;
    *printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(chdir(previous), 0);
    return p;
}

// An 8-bit RGB PNG, turned bottom row first like glReadPixels.
Picture readPng(const std::string& path)
{
    Picture p;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return p;
    }
    EXPECT_EQ(image.format, PNG_FORMAT_RGB) << path << " is not plain RGB";
    image.format = PNG_FORMAT_RGB;
    p.width = int(image.width);
    p.height = int(image.height);
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    // A negative stride stores the bottom row first.
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), -p.width * 3, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
        p = Picture();
    }
    return p;
}

size_t differingPixels(const Picture& a, const Picture& b)
{
    size_t differing = 0;
    for (size_t i = 0; i + 2 < std::min(a.rgb.size(), b.rgb.size()); i += 3)
        differing += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    return differing + (std::max(a.rgb.size(), b.rgb.size()) - std::min(a.rgb.size(), b.rgb.size())) / 3;
}

struct Lit {
    size_t count = 0;
    int left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
};

Lit litPixels(const Picture& p)
{
    Lit lit;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned char* c = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
            if (c[0] + c[1] + c[2] > 0) {
                ++lit.count;
                lit.left = std::min(lit.left, x);
                lit.right = std::max(lit.right, x);
                lit.bottom = std::min(lit.bottom, y);
                lit.top = std::max(lit.top, y);
            }
        }
    return lit;
}

struct Rendered {
    ProgramRun run;
    std::string errors; // standard error
    std::string png;
};

// render_model with no X server to fall back on.
Rendered render(const std::string& model, const std::string& options, const char* name)
{
    std::string dir = processScratchDir();
    Rendered r;
    r.png = dir + "/" + name + ".png";
    std::remove(r.png.c_str());
    r.run = runCommand("env -u DISPLAY '" + std::string(RENDER_MODEL) + "' " + options + " '" + model + "' '" +
                       r.png + "'");
    r.errors = r.run.errors;
    return r;
}

bool exists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// A ball of shared vertices about centre, every triangle wound
// counter-clockwise as seen from outside; with a material naming texture
// when texture is not null.
std::string ballModel(const double centre[3], double radius, const char* texture)
{
    const int slices = 48, stacks = 24;
    std::vector<double> v;
    for (int k = 0; k <= stacks; ++k)
        for (int s = 0; s < slices; ++s) {
            double theta = M_PI * k / stacks, phi = 2 * M_PI * s / slices;
            v.insert(v.end(), {centre[0] + radius * std::sin(theta) * std::cos(phi),
                               centre[1] + radius * std::cos(theta),
                               centre[2] + radius * std::sin(theta) * std::sin(phi)});
        }
    auto at = [&](int k, int s) { return k * slices + s % slices; };
    std::string triangles;
    int count = 0;
    char line[200];
    for (int k = 0; k < stacks; ++k)
        for (int s = 0; s < slices; ++s) {
            // Both halves of the quad have their face normal pointing outward.
            int quad[2][3] = {{at(k, s), at(k, s + 1), at(k + 1, s + 1)}, {at(k, s), at(k + 1, s + 1), at(k + 1, s)}};
            for (auto& t : quad) {
                std::snprintf(line, sizeof line, "0 %d %d %d 0 0 0 1\n", t[0], t[1], t[2]);
                triangles += line;
                ++count;
            }
        }
    std::string text = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 1\n";
    text += texture ? "\"ball\" 0 0\n" : "\"ball\" 0 -1\n";
    text += std::to_string(v.size() / 3) + "\n";
    for (size_t i = 0; i < v.size(); i += 3) {
        std::snprintf(line, sizeof line, "0 %.9g %.9g %.9g 0.25 0.5 -1\n", v[i], v[i + 1], v[i + 2]);
        text += line;
    }
    text += "0\n" + std::to_string(count) + "\n" + triangles + "\n";
    if (!texture)
        return text + "Materials: 0\n";
    return text + "Materials: 1\n\"skin\"\n0.2 0.2 0.2 1\n0.8 0.7 0.6 1\n0 0 0 1\n0 0 0 1\n0\n1\n\"" + texture +
           "\"\n\"\"\n";
}

// A ball in the view whose one texture is a TGA the viewer refuses: 8-bit
// greyscale, which the model's texture options do not take.
std::string brokenTextureFolder()
{
    std::string dir = processScratchDir() + "/broken-texture/";
    mkdir(dir.c_str(), 0755);
    const double centre[3] = {2, 1, 0};
    writeFile(dir + "ball.txt", ballModel(centre, 6, "skin.tga"));
    const unsigned char header[18] = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 8, 0};
    writeFile(dir + "skin.tga", std::string(reinterpret_cast<const char*>(header), sizeof header) +
                                    std::string(16, '\x80'));
    return dir;
}

struct FrameCase {
    const char* name;
    const char* folder; // "assets" (the source tree's), "real" (the shared real models) or "broken"
    const char* file;
    const char* keys;    // pressed in the viewer before its frame
    const char* options; // the same view for render_model
    const char* printed; // part of what the viewer prints as it loads the model
    ViewState view;
    bool asGames; // drawn by msa's own texture rule rather than with --as-viewer
};

const ViewState START = INITIAL_VIEW;
const ViewState TURNED = {-40.0f, 200.0f, 30.0f, MOUSE_NONE, 0, 0, 1};

// --as-viewer draws the viewer's very frame. The bundled model's textures
// are TGA files named as they are, which msa's own rule draws alike.
const FrameCase FRAME_CASES[] = {
    {"bundled", "assets", "enterprise.txt", "", "", "Materials: 5\n\n\n\n\n\nfreed", START, false},
    {"bundled_as_games", "assets", "enterprise.txt", "", "", "Materials: 5", START, true},
    {"bundled_untextured", "assets", "enterprise.txt", "1", "--no-textures", "Materials: 5", START, false},
    {"bundled_turned", "assets", "enterprise.txt", "", "--zoom -40 --yaw 200 --pitch 30", "Materials: 5", TURNED,
     false},
    {"soldier", "real", "soldier.txt", "", "", "File not found - .\\male1_soldier.bmp", START, false},
    {"tap_note", "real", "tap-note.txt", "", "", "File not found - textures\\Tap Note parts", START, false},
    {"arrow", "real", "arrow.txt", "", "", "File not found - textures/Tap Note ani texture.ini", START, false},
    {"laser", "real", "laser.txt", "", "", "File not found - .\\red128.bmp", START, false},
    {"broken_texture", "broken", "ball.txt", "", "", "Must be LUMINANCE or ALPHA greyscale - skin.tga", START, false},
};

class ViewerFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ViewerFrame, EqualsTheViewersFirstFrame)
{
    const FrameCase& c = GetParam();
    std::string folder = std::string(VIEWER_SOURCE_DIR) + "/assets/";
    if (std::string(c.folder) == "real") {
        WITH_SHARED_DIR(models, "real-models");
        folder = models;
    }
    if (std::string(c.folder) == "broken")
        folder = brokenTextureFolder();
    std::string printed;
    Picture viewer = viewerFirstFrame(folder, c.file, c.keys, c.view, &printed);
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    ASSERT_EQ(viewer.rgb.size(), size_t(250 * 250 * 3));
    Lit shown = litPixels(viewer);
    ASSERT_GT(shown.count, 250u) << "the viewer's frame shows too little to compare";

    Rendered r = render(folder + c.file, std::string(c.asGames ? "" : "--as-viewer ") + c.options, c.name);
    ASSERT_EQ(r.run.status, 0) << r.errors;
    EXPECT_EQ(r.run.output, "") << "nothing on standard output";
    EXPECT_EQ(r.errors, "");
    Picture picture = readPng(r.png);
    ASSERT_EQ(picture.width, 250);
    ASSERT_EQ(picture.height, 250);
    size_t differing = differingPixels(viewer, picture);
    std::printf("%s: %zu of %d pixels differ (%zu lit)\n", c.name, differing, 250 * 250, shown.count);
    EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Models, ViewerFrame, ::testing::ValuesIn(FRAME_CASES),
                         [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

struct FitCase {
    const char* name;
    double centre[3];
    double radius;
    int width, height;
    const char* view; // more options
};

// The ball's silhouette must fill the picture's shorter side, centred,
// whatever its size and place: a tiny ball would cross the near plane and a
// huge one the far plane at the distance that fills the picture.
TEST(Fit, BallFillsThePicture)
{
    const FitCase cases[] = {
        {"far_off", {500, -300, 800}, 5, 250, 250, ""},
        {"tiny", {0.01, 0, 0}, 0.001, 250, 250, ""},
        {"huge", {-20, 40, 10}, 3000, 250, 250, ""},
        {"turned", {10, 10, 10}, 5, 250, 250, "--yaw 90 --pitch 30 --zoom -5"},
        {"wide", {1, 2, 3}, 8, 400, 200, "--pitch -60"},
        {"tall", {1, 2, 3}, 8, 160, 320, "--yaw 45"},
    };
    std::string dir = processScratchDir() + "/fit/";
    mkdir(dir.c_str(), 0755);
    for (const FitCase& c : cases) {
        std::string model = dir + c.name + ".txt";
        writeFile(model, ballModel(c.centre, c.radius, nullptr));
        std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        Rendered r = render(model, "--fit --size " + size + " " + c.view, c.name);
        ASSERT_EQ(r.run.status, 0) << c.name << ": " << r.errors;
        Picture p = readPng(r.png);
        ASSERT_EQ(p.width, c.width) << c.name;
        ASSERT_EQ(p.height, c.height) << c.name;
        Lit lit = litPixels(p);
        int side = std::min(c.width, c.height);
        double across = lit.right - lit.left + 1, up = lit.top - lit.bottom + 1;
        EXPECT_GE(across, 0.97 * side) << c.name;
        EXPECT_LE(across, side) << c.name;
        EXPECT_GE(up, 0.97 * side) << c.name;
        EXPECT_LE(up, side) << c.name;
        EXPECT_NEAR((lit.left + lit.right) / 2.0, (c.width - 1) / 2.0, 2.0) << c.name;
        EXPECT_NEAR((lit.bottom + lit.top) / 2.0, (c.height - 1) / 2.0, 2.0) << c.name;
        // A full disc, not a ring or a cut-off cap.
        EXPECT_GT(double(lit.count), 0.95 * M_PI / 4 * side * side) << c.name;
    }
}

// Every vertex at one point: nothing to draw, yet a picture, not a failure.
TEST(Fit, ModelAtOnePointGivesAnEmptyPicture)
{
    std::string model = processScratchDir() + "/point.txt";
    const double centre[3] = {7, -2, 5};
    writeFile(model, ballModel(centre, 0, nullptr));
    Rendered r = render(model, "--fit", "point");
    ASSERT_EQ(r.run.status, 0) << r.errors;
    Picture p = readPng(r.png);
    ASSERT_EQ(p.width, 250);
    EXPECT_EQ(litPixels(p).count, 0u);
}

// The real models the start view misses (one surrounds the camera) all come
// into the picture, none of them cut by its edges.
TEST(Fit, RealModelsComeIntoThePicture)
{
    WITH_SHARED_DIR(models, "real-models");
    for (const char* name : {"bomb", "soldier", "tap-note", "arrow", "laser"}) {
        Rendered r = render(models + name + ".txt", "--fit", name);
        ASSERT_EQ(r.run.status, 0) << name << ": " << r.errors;
        Picture p = readPng(r.png);
        ASSERT_EQ(p.width, 250);
        Lit lit = litPixels(p);
        EXPECT_GT(lit.count, 250u * 250u / 50) << name;
        // The bounding sphere touches the edges; the model, inside it,
        // reaches at most to them.
        for (int y : {0, 249})
            for (int x : {0, 249}) {
                const unsigned char* c = &p.rgb[(size_t(y) * 250 + size_t(x)) * 3];
                EXPECT_EQ(c[0] + c[1] + c[2], 0) << name << " corner " << x << "," << y;
            }
    }
}

TEST(RenderRefusals, LeaveNoPicture)
{
    std::string dir = processScratchDir() + "/refusals/";
    mkdir(dir.c_str(), 0755);
    writeFile(dir + "cut.txt", "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 1\n\"m\" 0 -1\n3\n0 1 2\n");
    struct Refusal {
        const char* name;
        std::string model;
        const char* options;
        const char* expected; // in standard error
    };
    const Refusal refusals[] = {
        {"corrupt", dir + "cut.txt", "", "cut.txt:8:"},
        {"missing", dir + "none.txt", "", "File Not Found"},
        {"too_wide", std::string(VIEWER_SOURCE_DIR) + "/assets/enterprise.txt", "--size 60000x2", "picture size 60000x2"},
    };
    for (const Refusal& r : refusals) {
        Rendered run = render(r.model, r.options, r.name);
        EXPECT_EQ(run.run.status, 1) << r.name << ": " << run.errors;
        EXPECT_EQ(run.run.output, "") << r.name;
        EXPECT_NE(run.errors.find(r.expected), std::string::npos) << r.name << ": " << run.errors;
        EXPECT_FALSE(exists(run.png)) << r.name << " left a file";
    }
}

// ---- msa render itself: msa's own textures and the background ----

// A picture as msa wrote it: RGB, or RGBA when the PNG has alpha; top row
// first.
struct Written {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> pixels;
    const unsigned char* at(int x, int y) const
    {
        return &pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels)];
    }
};

Written readWritten(const std::string& path)
{
    Written p;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return p;
    }
    p.channels = (image.format & PNG_FORMAT_FLAG_ALPHA) ? 4 : 3;
    image.format = p.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    p.width = int(image.width);
    p.height = int(image.height);
    p.pixels.resize(size_t(p.width) * size_t(p.height) * size_t(p.channels));
    if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
        p = Written();
    }
    return p;
}

std::string rgbText(const unsigned char* c, int channels)
{
    std::string text = std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
    return channels == 4 ? text + "," + std::to_string(c[3]) : text;
}

// msa render in dir, the picture read back; a failed run fails the test.
Written msaPicture(const std::string& dir, std::vector<std::string> args, const std::string& out)
{
    args.insert(args.begin(), {"render", "--force"});
    args.push_back(out);
    MsaRun run = runMsa(args, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    if (run.status != 0)
        return Written();
    return readWritten(dir + "/" + out);
}

// A square from (-1, -1) to (1, 1) facing the eye, with v = 0 along its top
// edge and u = 0 along its left; its material glows white, so that the
// lighting saturates and a pixel shows the texel itself.
std::string squareModel(const std::string& texture)
{
    return "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 1\n\"square\" 0 0\n4\n"
           "0 -1 1 0 0 0 -1\n0 1 1 0 1 0 -1\n0 1 -1 0 1 1 -1\n0 -1 -1 0 0 1 -1\n"
           "1\n0 0 1\n2\n0 3 2 1 0 0 0 1\n0 3 1 0 0 0 0 1\n\n"
           "Materials: 1\n\"glow\"\n0.2 0.2 0.2 1\n1 1 1 1\n0 0 0 1\n1 1 1 1\n0\n1\n\"" +
           texture + "\"\n\"\"\n";
}

// Pictures whose top half is red and bottom half blue, written by Pillow,
// each format with the rows in its usual order (TGA: bottom row first).
const char* const BAND_IMAGES = R"(import sys
from PIL import Image
folder = sys.argv[1]
def bands(size, mode="RGB", top=(255, 0, 0), bottom=(0, 0, 255)):
    image = Image.new(mode, size, bottom)
    image.paste(top, (0, 0, size[0], size[1] // 2))
    return image
bands((16, 16)).save(folder + "/band.png")
bands((16, 16)).save(folder + "/band.jpg", quality=95, subsampling=0)
bands((16, 16)).save(folder + "/band.bmp")
bands((16, 16)).save(folder + "/band.tga")
bands((6, 10)).save(folder + "/band-npot.png")
bands((5000, 3000)).save(folder + "/band-large.png")
bands((16384, 64)).save(folder + "/band-widest.png")
bands((16, 16), "RGBA", (255, 0, 0, 0), (0, 0, 255, 255)).save(folder + "/band-clear.png")
bands((16, 16)).convert("P", palette=Image.Palette.ADAPTIVE, colors=2).save(folder + "/band-palette.png")
)";

// A folder of the square with each band image; "" when Pillow fails.
std::string bandFolder()
{
    static std::string dir;
    if (!dir.empty())
        return dir;
    std::string made = freshDir("bands");
    writeFile(made + "/bands.py", BAND_IMAGES);
    ProgramRun run = runCommand("'" VIEWER_PYTHON "' '" + made + "/bands.py' '" + made + "'");
    EXPECT_EQ(run.status, 0) << run.errors;
    if (run.status != 0)
        return "";
    for (const char* image : {"band.png", "band.jpg", "band.bmp", "band.tga", "band-npot.png", "band-large.png",
                              "band-widest.png", "band-clear.png", "band-palette.png"})
        writeFile(made + "/" + image + ".txt", squareModel(image));
    dir = made;
    return dir;
}

enum Shade { RED, BLUE, CHECKER };

bool shows(const unsigned char* c, Shade shade, int tolerance)
{
    auto near = [&](int value, int wanted) { return std::abs(value - wanted) <= tolerance; };
    if (shade == CHECKER)
        return c[0] == c[1] && c[1] == c[2];
    return near(c[0], shade == RED ? 255 : 0) && near(c[1], 0) && near(c[2], shade == BLUE ? 255 : 0);
}

// The square's top and bottom, where it samples v = 0.15 and v = 0.85:
// msa's own rule draws PNG, JPEG and BMP with v = 0 at the picture's top
// row, as the games do, at any size (scaled to a power of two by the
// upload); a TGA keeps the viewer's rule, its first row in the file at
// v = 0, and so does --as-viewer, which draws the checkerboard for the rest.
TEST(MsaRender, TexturesComeTheRightWayUp)
{
    struct Case {
        const char* image;
        const char* option;
        Shade top, bottom;
        int tolerance;
    };
    const Case cases[] = {
        {"band.png", "", RED, BLUE, 0},
        {"band-palette.png", "", RED, BLUE, 0},
        {"band.jpg", "", RED, BLUE, 12},
        {"band.bmp", "", RED, BLUE, 0},
        {"band-npot.png", "", RED, BLUE, 0},
        {"band-large.png", "", RED, BLUE, 0},
        {"band-widest.png", "", RED, BLUE, 0},
        {"band.tga", "", BLUE, RED, 0},
        {"band.tga", "--as-viewer", BLUE, RED, 0},
        {"band.png", "--as-viewer", CHECKER, CHECKER, 0},
        {"band.bmp", "--as-viewer", CHECKER, CHECKER, 0},
    };
    std::string dir = bandFolder();
    ASSERT_NE(dir, "");
    for (const Case& c : cases) {
        std::string name = std::string(c.image) + (*c.option ? " " : "") + c.option;
        std::vector<std::string> args = {"--fit", "--size", "100", std::string(c.image) + ".txt"};
        if (*c.option)
            args.insert(args.begin(), c.option);
        Written p = msaPicture(dir, args, "out.png");
        ASSERT_EQ(p.width, 100) << name;
        ASSERT_EQ(p.channels, 3) << name;
        // The square spans about the middle 70 pixels of the 100.
        const unsigned char* top = p.at(50, 25);
        const unsigned char* bottom = p.at(50, 75);
        EXPECT_TRUE(shows(top, c.top, c.tolerance)) << name << ": top " << rgbText(top, 3);
        EXPECT_TRUE(shows(bottom, c.bottom, c.tolerance)) << name << ": bottom " << rgbText(bottom, 3);
        EXPECT_EQ(p.at(1, 1)[0] + p.at(1, 1)[1] + p.at(1, 1)[2], 0) << name << ": the background is black";
    }
}

// Where the model is not, alpha 0; wherever it is drawn, alpha 255 and the
// colour of the picture on black, even where its texels are transparent
// (the top half of the band here).
TEST(MsaRender, TransparentBackground)
{
    std::string dir = bandFolder();
    ASSERT_NE(dir, "");
    for (const char* model : {"band-clear.png.txt", "band.tga.txt"}) {
        Written clear =
            msaPicture(dir, {"--fit", "--size", "100", "--background", "transparent", model}, "clear.png");
        Written black = msaPicture(dir, {"--fit", "--size", "100", model}, "black.png");
        ASSERT_EQ(clear.channels, 4) << model;
        ASSERT_EQ(black.channels, 3) << model;
        ASSERT_EQ(clear.width, 100);
        size_t opaque = 0, mismatched = 0, partial = 0, lit = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const unsigned char *c = clear.at(x, y), *b = black.at(x, y);
                partial += c[3] != 0 && c[3] != 255;
                opaque += c[3] == 255;
                lit += b[0] + b[1] + b[2] > 0;
                bool same = c[3] == 255 ? c[0] == b[0] && c[1] == b[1] && c[2] == b[2]
                                        : c[0] + c[1] + c[2] == 0 && b[0] + b[1] + b[2] == 0;
                mismatched += !same;
            }
        EXPECT_EQ(partial, 0u) << model << ": pixels neither transparent nor opaque";
        EXPECT_EQ(mismatched, 0u) << model;
        // Every texel of the square shows red or blue, never black.
        EXPECT_EQ(opaque, lit) << model;
        EXPECT_GT(opaque, 3000u) << model;
        EXPECT_EQ(clear.at(0, 0)[3], 0) << model;
        EXPECT_EQ(rgbText(clear.at(50, 25), 4), std::string(model) == "band.tga.txt" ? "0,0,255,255" : "255,0,0,255");
    }
}

// Each colour form fills what the model leaves; the model itself is drawn
// as on black.
TEST(MsaRender, BackgroundColour)
{
    struct Case {
        const char* given;
        const char* shown;
    };
    const Case cases[] = {
        {"#336699", "51,102,153"}, {"336699", "51,102,153"}, {"#369", "51,102,153"},
        {"#AbCdEf", "171,205,239"}, {"#000000", "0,0,0"},    {"#fFf", "255,255,255"},
    };
    std::string dir = bandFolder();
    ASSERT_NE(dir, "");
    Written black = msaPicture(dir, {"--fit", "--size", "100", "band.png.txt"}, "black.png");
    ASSERT_EQ(black.channels, 3);
    for (const Case& c : cases) {
        Written p = msaPicture(dir, {"--fit", "--size", "100", "--background", c.given, "band.png.txt"}, "colour.png");
        ASSERT_EQ(p.channels, 3) << c.given;
        EXPECT_EQ(rgbText(p.at(0, 0), 3), c.shown) << c.given;
        EXPECT_EQ(rgbText(p.at(99, 99), 3), c.shown) << c.given;
        for (int y : {25, 50, 75})
            EXPECT_EQ(rgbText(p.at(50, y), 3), rgbText(black.at(50, y), 3)) << c.given << " at 50," << y;
    }
}

// Real models with their real textures: msa's own rule finds and draws
// them, where the viewer's rule leaves its checkerboard and key 1 none.
TEST(MsaRender, RealWorldTexturesAreDrawn)
{
    WITH_SHARED_DIR(world, "real-world");
    const char* const models[] = {
        "itgmania/NoteSkins/dance/metal/_down tap note model.txt",                         // a PNG note-skin
        "scorched3d/scorched/data/globalmods/none/data/accessories/pwrcrate/pwrcrate.txt", // BMP, as .\\name
        "itgmania/NoteSkins/dance/cel/model.txt",                                          // an animated texture
    };
    std::string dir = freshDir("real-world");
    for (const char* model : models) {
        std::string path = world + model;
        MsaRun run = runMsa({"render", "--fit", "--size", "200", path, "own.png"}, dir);
        ASSERT_EQ(run.status, 0) << model << ": " << run.err;
        EXPECT_EQ(run.err, "") << model << ": every texture drawn";
        Written own = readWritten(dir + "/own.png");
        ASSERT_EQ(own.width, 200) << model;
        size_t lit = 0;
        for (size_t i = 0; i < own.pixels.size(); i += 3)
            lit += own.pixels[i] + own.pixels[i + 1] + own.pixels[i + 2] > 0;
        EXPECT_GT(lit, 200u * 200u / 50) << model;
        for (const char* other : {"--as-viewer", "--no-textures"}) {
            Written p = msaPicture(dir, {"--fit", "--size", "200", other, path}, "other.png");
            ASSERT_EQ(p.pixels.size(), own.pixels.size()) << model << " " << other;
            size_t differing = 0;
            for (size_t i = 0; i < own.pixels.size(); i += 3)
                differing += std::memcmp(&own.pixels[i], &p.pixels[i], 3) != 0;
            std::printf("%s: %zu of %zu lit pixels differ from %s\n", model, differing, lit, other);
            EXPECT_GT(differing, lit / 4) << model << " " << other;
        }
        std::remove((dir + "/own.png").c_str());
    }
}

} // namespace
