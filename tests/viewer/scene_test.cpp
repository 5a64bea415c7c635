// The scene set-up, the projection and the frame, in a real Mesa context,
// with the bundled model loaded from assets/ as the viewer loads it.
#include "gl_context.h"
#include "scratch_dir.h"
#include "stdout_capture.h"
#include "test_files.h"
#include "viewer.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <cmath>
#include <unistd.h>
#include <vector>

using namespace msa;

namespace {

// A window, shown once, with the bundled model loaded by initScene.
void ensureScene()
{
    // Set at the very end, so a set-up that failed halfway is tried again by the next test.
    static bool ready = false;
    if (ready)
        return;
    ASSERT_TRUE(ensureShownGlWindow()) << "the window was never shown";
    // The model is looked up relative to the working directory, so the change has to come before
    // initScene. The process stays in assets/ afterwards, and a relative path in a later test
    // starts from there.
    ASSERT_EQ(chdir(VIEWER_SOURCE_DIR "/assets"), 0);
    initScene();
    ready = true;
}

class Scene : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureScene();
        // A failed ASSERT inside ensureScene returns from that function alone. This check stops
        // the test when no model was loaded.
        ASSERT_NE(loadedModel, nullptr);
        viewState = INITIAL_VIEW;
        // Puts the viewport and both matrices back, whatever the previous test left behind.
        reshape(250, 250);
    }
};

// Sixteen values in OpenGL's order, column after column. The array reference makes the compiler
// refuse any other length. The tolerance grows with the expected value, so large elements such as
// a term of 250 are not held to an absolute 0.00001.
void expectMatrix(GLenum which, const double (&expected)[16], const char* what)
{
    float m[16];
    glGetFloatv(which, m);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-5 * (1.0 + std::fabs(expected[i])))
            << what << ", element " << i;
}

const double IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(Scene, FixedStateAfterInitScene)
{
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLint value = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_BACK);
    glGetIntegerv(GL_FRONT_FACE, &value);
    EXPECT_EQ(value, GL_CCW);
    glGetIntegerv(GL_SHADE_MODEL, &value);
    EXPECT_EQ(value, GL_SMOOTH);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    glGetIntegerv(GL_COLOR_MATERIAL_FACE, &value);
    EXPECT_EQ(value, GL_FRONT);
    glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &value);
    EXPECT_EQ(value, GL_AMBIENT_AND_DIFFUSE);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    // OpenGL answers this query with two values, one for front and one for back faces, so a single
    // integer would be overrun.
    GLint modes[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
    EXPECT_EQ(modes[1], GL_FILL);

    float v[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, v);
    // Colour components here run from 0 to 1, so a sum of zero means that each of them is zero.
    // The same shortcut is used for the ambient and specular checks below.
    EXPECT_EQ(v[0] + v[1] + v[2] + v[3], 0.0f);
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, v);
    EXPECT_FLOAT_EQ(v[0], 0.45f);
    EXPECT_FLOAT_EQ(v[1], 0.4f);
    EXPECT_FLOAT_EQ(v[2], 0.4f);
    EXPECT_FLOAT_EQ(v[3], 1.0f);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, v);
    EXPECT_FLOAT_EQ(v[0], 0.7f);
    EXPECT_FLOAT_EQ(v[1], 0.6f);
    EXPECT_FLOAT_EQ(v[2], 0.6f);
    EXPECT_FLOAT_EQ(v[3], 1.0f);
    // Nothing beyond the list: no specular highlight, the default ambient.
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, v);
    EXPECT_EQ(v[0] + v[1] + v[2], 0.0f);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, v);
    EXPECT_EQ(v[0] + v[1] + v[2], 0.0f);
    EXPECT_EQ(takeGlError(), GL_NO_ERROR);
}

struct ProjectionCase {
    int32_t width, height;
    double aspect;
};

TEST_F(Scene, ReshapeSetsViewportAndPerspective)
{
    // A height of 0 counts as 1 in the aspect ratio, giving 250 / 1 = 250 instead of a division by
    // zero. The viewport still gets the 0 as it came.
    const ProjectionCase cases[] = {
        {250, 250, 1.0}, {500, 250, 2.0}, {250, 0, 250.0}, {100, 400, 0.25}, {1280, 1024, 1.25},
    };
    // The vertical field of view is 45 degrees, so f is the cotangent of half of it, about 2.414.
    // It scales y directly and x after division by the aspect ratio.
    const double f = 1.0 / std::tan(22.5 * M_PI / 180.0), near = 1.0, far = 2000.0;
    for (const ProjectionCase& c : cases) {
        // Leave other matrices current and loaded, as a caller might.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // A reshape that multiplied onto the old projection instead of loading identity first
        // would carry this shift into the result.
        glTranslatef(1, 2, 3);
        glMatrixMode(GL_MODELVIEW);
        glRotatef(30, 0, 1, 0);
        // With the texture matrix current, reshape passes only if it selects the projection and
        // the modelview itself.
        glMatrixMode(GL_TEXTURE);

        reshape(c.width, c.height);

        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.height);
        // Each group of four is a column, not a row. The -1 makes w the distance in front of the
        // eye, which produces the perspective division.
        const double expected[16] = {f / c.aspect, 0, 0, 0, 0, f, 0, 0,
                                     0, 0, (far + near) / (near - far), -1,
                                     0, 0, 2 * far * near / (near - far), 0};
        expectMatrix(GL_PROJECTION_MATRIX, expected, "projection");
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW) << c.width << "x" << c.height;
        expectMatrix(GL_MODELVIEW_MATRIX, IDENTITY, "modelview");
        EXPECT_EQ(takeGlError(), GL_NO_ERROR) << c.width << "x" << c.height;
    }
    // The texture matrix is the one that a faulty reshape would have altered, so it is reset to
    // keep later tests from drawing with shifted textures.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    reshape(250, 250);
}

struct Picture {
    std::vector<unsigned char> rgb; // bottom row first
    int count;                      // pixels that are not black
    double centreX, centreY;        // of those pixels, from the bottom left
    int left, right, bottom, top;   // their bounds; left > right when there are none
};

// What the back buffer holds now.
Picture readPicture()
{
    glFinish();
    // The bounds start inside out, at 250 and -1, so the first lit pixel sets all four and an
    // all-black picture keeps left > right.
    Picture p = {std::vector<unsigned char>(250 * 250 * 3), 0, 0, 0, 250, -1, 250, -1};
    glReadBuffer(GL_BACK);
    // A row is 250 * 3 = 750 bytes. With the default alignment of 4 OpenGL would pad rows to 752,
    // which would skew the picture and write past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 250, 250, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
    glReadBuffer(GL_BACK);
    for (int y = 0; y < 250; ++y)
        for (int x = 0; x < 250; ++x) {
            const unsigned char* c = &p.rgb[size_t(y * 250 + x) * 3];
            // Any colour at all counts as the model, which holds because the frame is cleared to
            // black.
            if (c[0] + c[1] + c[2] > 0) {
                ++p.count;
                p.centreX += x;
                p.centreY += y;
                p.left = std::min(p.left, x);
                p.right = std::max(p.right, x);
                p.bottom = std::min(p.bottom, y);
                p.top = std::max(p.top, y);
            }
        }
    // The sums become means here. An all-black picture keeps centres of 0 and avoids dividing by
    // zero.
    if (p.count) {
        p.centreX /= p.count;
        p.centreY /= p.count;
    }
    return p;
}

Picture drawFrame()
{
    display();
    return readPicture();
}

// Counts colour bytes, so one changed pixel can add up to three. Both pictures need the same size,
// as the loop runs over the first one's length.
size_t differingBytes(const Picture& a, const Picture& b)
{
    size_t differing = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        differing += a.rgb[i] != b.rgb[i];
    return differing;
}

TEST_F(Scene, FirstFrameShowsTheModelInTheMiddle)
{
    Picture p = drawFrame();
    for (int corner : {0, 249}) {
        for (int row : {0, 249}) {
            const unsigned char* c = &p.rgb[size_t(row * 250 + corner) * 3];
            EXPECT_EQ(c[0] + c[1] + c[2], 0) << "corner " << corner << "," << row;
        }
    }
    // The limits are 3125 and 31250 of the 62500 pixels: wide enough for small drawing
    // differences, narrow enough to catch an empty or overfilled window.
    EXPECT_GT(p.count, 250 * 250 / 20) << "the model fills a good part of the window";
    EXPECT_LT(p.count, 250 * 250 / 2);
    EXPECT_NEAR(p.centreX, 125.0, 25.0);
    EXPECT_NEAR(p.centreY, 125.0, 25.0);
    EXPECT_EQ(takeGlError(), GL_NO_ERROR);
}

TEST_F(Scene, FrameLeavesTheModelviewIdentity)
{
    // All three values differ from the initial view, so any transform left behind would show in
    // the matrix.
    viewState.yaw = 33;
    viewState.pitch = -70;
    viewState.zoom = -40;
    drawFrame();
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    expectMatrix(GL_MODELVIEW_MATRIX, IDENTITY, "modelview after a frame");
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    // A depth of 1 means that every push in the frame was matched by a pop; a leak would overflow
    // the stack after some frames.
    EXPECT_EQ(depth, 1);
}

TEST_F(Scene, LightStaysWithTheViewer)
{
    // The position OpenGL keeps is in eye coordinates: the view transform of
    // the frame must not reach it.
    const float views[][3] = {{0, 0, -25.5f}, {90, 0, -25.5f}, {200, 45, -10}, {10, -120, -60}};
    for (const auto& v : views) {
        viewState.yaw = v[0];
        viewState.pitch = v[1];
        viewState.zoom = v[2];
        drawFrame();
        float position[4];
        // OpenGL transforms a light position by the modelview current when it is set. It reads
        // back as 20, 10, 0 only if the frame sets it while that matrix is still identity, before
        // the move and the turns.
        glGetLightfv(GL_LIGHT0, GL_POSITION, position);
        EXPECT_FLOAT_EQ(position[0], 20.0f);
        EXPECT_FLOAT_EQ(position[1], 10.0f);
        EXPECT_FLOAT_EQ(position[2], 0.0f);
        EXPECT_FLOAT_EQ(position[3], 1.0f);
    }
}

TEST_F(Scene, ViewStateMovesAndTurnsTheModel)
{
    Picture first = drawFrame();
    viewState.zoom = -12.0f;
    Picture nearer = drawFrame();
    // Going from 25.5 to 12 units away enlarges lengths about 2.1 times and areas about 4.5 times.
    // Asking for a factor of 2 leaves room for depth effects and parts outside the window. The
    // factor of 3 below stands against about 5.5 in the same way.
    EXPECT_GT(nearer.count, first.count * 2);
    viewState.zoom = -60.0f;
    Picture farther = drawFrame();
    EXPECT_LT(farther.count * 3, first.count);

    // Seen from above, the ship's plan is far taller on screen than its side.
    viewState.zoom = INITIAL_VIEW.zoom;
    auto height = [](const Picture& p) { return p.top - p.bottom + 1; };
    int side = height(first);
    viewState.pitch = 90.0f;
    EXPECT_GT(height(drawFrame()), side * 3 / 2);

    // Half a turn shows the other flank: a different picture.
    viewState.pitch = 0.0f;
    viewState.yaw = 180.0f;
    Picture turned = drawFrame();
    size_t differing = 0;
    for (size_t i = 0; i < turned.rgb.size(); ++i)
        differing += turned.rgb[i] != first.rgb[i];
    // At least 9375 of the 187500 colour bytes have to change.
    EXPECT_GT(differing, turned.rgb.size() / 20);
}


// The frame's transforms done by hand: pitch applied after yaw (the order
// the controls describe), or the other way round.
Picture drawTurned(const ViewState& view, bool pitchAfterYaw)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Set before the push and the translation, while the modelview is identity, so that the light
    // stays fixed to the eye as it does in display().
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, view.zoom);
    if (pitchAfterYaw) {
        // The rotation issued last acts on the vertices first. Pitch issued before yaw therefore
        // turns the model by yaw, then tips the result about the screen's horizontal axis.
        glRotatef(view.pitch, 1.0f, 0.0f, 0.0f);
        glRotatef(view.yaw, 0.0f, 1.0f, 0.0f);
    } else {
        glRotatef(view.yaw, 0.0f, 1.0f, 0.0f);
        glRotatef(view.pitch, 1.0f, 0.0f, 0.0f);
    }
    drawModel(loadedModel);
    glPopMatrix();
    return readPicture();
}

TEST_F(Scene, BothAnglesTurnInTheDocumentedOrder)
{
    struct View {
        float yaw, pitch;
    };
    // Neither angle is zero in any row, because with one of them zero both orders give the same
    // picture.
    const View views[] = {{90, 60}, {45, -90}, {200, 30}, {330, 135}};
    for (const View& v : views) {
        viewState.yaw = v.yaw;
        viewState.pitch = v.pitch;
        Picture frame = drawFrame();
        Picture documented = drawTurned(viewState, true);
        Picture swapped = drawTurned(viewState, false);
        ASSERT_GT(frame.count, 0) << "yaw " << v.yaw << ", pitch " << v.pitch;
        // Exact equality is asked for: the same transforms drawn by the same renderer in the same
        // process give the same bytes.
        EXPECT_EQ(differingBytes(frame, documented), 0u) << "yaw " << v.yaw << ", pitch " << v.pitch;
        // The ship is lopsided enough that the other order is another picture.
        EXPECT_GT(differingBytes(documented, swapped), documented.rgb.size() / 50)
            << "yaw " << v.yaw << ", pitch " << v.pitch;
    }
    EXPECT_EQ(takeGlError(), GL_NO_ERROR);
}

// A ball of shared vertices, every triangle wound counter-clockwise as seen
// from outside, in a model file of its own.
std::string ballModel(int slices, int stacks, float radius)
{
    // Coordinates, three per vertex: the top pole first, then the rings from top to bottom, then
    // the bottom pole. The index arithmetic below relies on this order.
    std::vector<float> v;
    auto add = [&](double x, double y, double z) {
        v.push_back(float(x));
        v.push_back(float(y));
        v.push_back(float(z));
    };
    add(0, radius, 0);
    for (int k = 1; k < stacks; ++k) {
        double theta = M_PI * k / stacks;
        for (int s = 0; s < slices; ++s) {
            double phi = 2 * M_PI * s / slices;
            add(radius * std::sin(theta) * std::cos(phi), radius * std::cos(theta),
                radius * std::sin(theta) * std::sin(phi));
        }
    }
    add(0, -radius, 0);
    // For 32 slices and 16 stacks there are 15 rings of 32, so the bottom pole is vertex 1 + 15 *
    // 32 = 481.
    const int bottom = 1 + (stacks - 1) * slices;
    // Rings count from 1 to stacks - 1. The remainder closes a ring: ring(1, 32) is vertex 1
    // again, so the seam shares its vertices instead of doubling them.
    auto ring = [&](int k, int s) { return 1 + (k - 1) * slices + s % slices; };
    std::vector<int> t;
    // Takes the corners in any order and stores them counter-clockwise as seen from outside. The
    // scene culls back faces, so a triangle wound the other way would leave a hole.
    auto triangle = [&](int a, int b, int c) {
        const float* p = &v[3 * a];
        const float* q = &v[3 * b];
        const float* r = &v[3 * c];
        double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        double w[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
        double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        // The cross product of two edges is the face's normal, and the sum of the corners points
        // from the ball's centre to the face. A positive product means the normal points outward;
        // otherwise b and c are swapped. Only the sign matters, so neither vector is normalized.
        double outward = n[0] * (p[0] + q[0] + r[0]) + n[1] * (p[1] + q[1] + r[1]) + n[2] * (p[2] + q[2] + r[2]);
        t.insert(t.end(), {a, outward > 0 ? b : c, outward > 0 ? c : b});
    };
    // Each slice has one triangle at either pole and two for each gap between rings. With 32
    // slices and 16 stacks that is 32 * (2 + 2 * 14) = 960 triangles.
    for (int s = 0; s < slices; ++s) {
        triangle(0, ring(1, s), ring(1, s + 1));
        for (int k = 1; k + 1 < stacks; ++k) {
            triangle(ring(k, s), ring(k, s + 1), ring(k + 1, s + 1));
            triangle(ring(k, s), ring(k + 1, s + 1), ring(k + 1, s));
        }
        triangle(bottom, ring(stacks - 1, s + 1), ring(stacks - 1, s));
    }
    std::string text = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 1\n\"ball\" 0 -1\n";
    char line[160];
    text += std::to_string(v.size() / 3) + "\n";
    for (size_t i = 0; i < v.size(); i += 3) {
        std::snprintf(line, sizeof line, "0 %f %f %f 0.0 0.0 -1\n", v[i], v[i + 1], v[i + 2]);
        text += line;
    }
    // The 0 is the number of normals: the file lists none, and the normal indices in the triangle
    // lines stay 0.
    text += "0\n" + std::to_string(t.size() / 3) + "\n";
    for (size_t i = 0; i < t.size(); i += 3) {
        std::snprintf(line, sizeof line, "0 %d %d %d 0 0 0 1\n", t[i], t[i + 1], t[i + 2]);
        text += line;
    }
    return text + "\nMaterials: 0\n";
}

// Mean of red + green + blue over the ball's pixels in a band of columns,
// given as fractions of the ball's width from its left edge.
double bandBrightness(const Picture& p, double from, double to)
{
    double sum = 0;
    long count = 0;
    for (int y = 0; y < 250; ++y)
        for (int x = 0; x < 250; ++x) {
            const unsigned char* c = &p.rgb[size_t(y * 250 + x) * 3];
            // Dividing by right - left + 1 keeps the last column below 1. For a ball from column
            // 50 to 149, column 149 lies at 0.99, so a band ending at 1.0 includes it.
            double at = double(x - p.left) / double(p.right - p.left + 1);
            // Black background is left out, as it would pull down the mean near the round edges.
            if (c[0] + c[1] + c[2] > 0 && at >= from && at < to) {
                sum += c[0] + c[1] + c[2];
                ++count;
            }
        }
    // A band without lit pixels counts as brightness 0.
    return count ? sum / count : 0.0;
}

TEST_F(Scene, LightFallsOnTheSideFacingIt)
{
    // The light stands to the right of the eye: that half of the ball takes
    // diffuse light, the far left edge only the ambient.
    std::string path = processScratchDir() + "/ball.txt";
    writeFile(path, ballModel(32, 16, 5.0f));
    char message[512] = "";
    Model* ball = nullptr;
    // Whatever the reader prints is captured, so it does not mix with the test's own output.
    stdoutOf([&] { ball = readModel(path.c_str(), message, sizeof message); });
    // Removed before the check, so a refused model leaves no file behind.
    std::remove(path.c_str());
    ASSERT_NE(ball, nullptr) << message;

    // The frame draws whatever loadedModel points to, so the ball is swapped in for two frames. No
    // assertion that could return stands before the ship and the light are restored; an early exit
    // would leave the ball in place for later tests.
    Model* ship = loadedModel;
    loadedModel = ball;
    Picture lit = drawFrame();
    glDisable(GL_LIGHT0);
    Picture ambientOnly = drawFrame();
    glEnable(GL_LIGHT0);
    loadedModel = ship;
    stdoutOf([&] { freeModel(ball); });

    ASSERT_GT(lit.count, 250 * 250 / 10);
    // The light at 20, 10, 0 lies to the right of, above and in front of the ball, which is
    // centred 25.5 units ahead. The right quarter is compared with the leftmost tenth, where the
    // surface faces away from the light. Brightness adds three channels, so it can reach 765 and a
    // gap of 100 is modest.
    double near = bandBrightness(lit, 0.75, 1.0);
    double far = bandBrightness(lit, 0.0, 0.1);
    double ambient = bandBrightness(ambientOnly, 0.75, 1.0);
    EXPECT_GT(near, far + 100) << "near " << near << ", far " << far;
    EXPECT_GT(near, ambient + 100) << "near " << near << ", ambient alone " << ambient;
    // Compares the unlit edge with the ball drawn with the light off, which is what the ambient
    // term gives alone.
    EXPECT_NEAR(far, ambient, 30) << "the far edge gets no diffuse light";
    EXPECT_EQ(takeGlError(), GL_NO_ERROR);
}

} // namespace
