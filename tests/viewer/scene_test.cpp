// The scene set-up, the projection and the frame, in a real Mesa context,
// with the bundled model loaded from assets/ as the viewer loads it.
#include "gl_context.h"
#include "viewer.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unistd.h>
#include <vector>

namespace {

int displayCalls = 0;
void countDisplay() { ++displayCalls; }

// A window, shown once, with the bundled model loaded by initScene.
void ensureScene()
{
    static bool ready = false;
    if (ready)
        return;
    ensureGlContext();
    glutDisplayFunc(countDisplay);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (displayCalls == 0 && std::chrono::steady_clock::now() < until) {
        glutMainLoopEvent();
        usleep(2000);
    }
    ASSERT_GT(displayCalls, 0) << "the window was never shown";
    ASSERT_EQ(chdir(SOURCE_DIR "/assets"), 0);
    initScene();
    ready = true;
}

class Scene : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureScene();
        ASSERT_NE(loadedModel, nullptr);
        viewState = INITIAL_VIEW;
        reshape(250, 250);
    }
};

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
    GLint modes[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
    EXPECT_EQ(modes[1], GL_FILL);

    float v[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, v);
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
    const ProjectionCase cases[] = {
        {250, 250, 1.0}, {500, 250, 2.0}, {250, 0, 250.0}, {100, 400, 0.25}, {1280, 1024, 1.25},
    };
    const double f = 1.0 / std::tan(22.5 * M_PI / 180.0), near = 1.0, far = 2000.0;
    for (const ProjectionCase& c : cases) {
        // Leave other matrices current and loaded, as a caller might.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glTranslatef(1, 2, 3);
        glMatrixMode(GL_MODELVIEW);
        glRotatef(30, 0, 1, 0);
        glMatrixMode(GL_TEXTURE);

        reshape(c.width, c.height);

        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.height);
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
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    reshape(250, 250);
}

struct Picture {
    std::vector<unsigned char> rgb; // bottom row first
    int count;                      // pixels that are not black
    double centreX, centreY;        // of those pixels, from the bottom left
};

Picture drawFrame()
{
    display();
    glFinish();
    Picture p = {std::vector<unsigned char>(250 * 250 * 3), 0, 0, 0};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 250, 250, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
    glReadBuffer(GL_BACK);
    for (int y = 0; y < 250; ++y)
        for (int x = 0; x < 250; ++x) {
            const unsigned char* c = &p.rgb[size_t(y * 250 + x) * 3];
            if (c[0] + c[1] + c[2] > 0) {
                ++p.count;
                p.centreX += x;
                p.centreY += y;
            }
        }
    if (p.count) {
        p.centreX /= p.count;
        p.centreY /= p.count;
    }
    return p;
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
    EXPECT_GT(p.count, 250 * 250 / 20) << "the model fills a good part of the window";
    EXPECT_LT(p.count, 250 * 250 / 2);
    EXPECT_NEAR(p.centreX, 125.0, 25.0);
    EXPECT_NEAR(p.centreY, 125.0, 25.0);
    EXPECT_EQ(takeGlError(), GL_NO_ERROR);
}

TEST_F(Scene, FrameLeavesTheModelviewIdentity)
{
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
    EXPECT_GT(nearer.count, first.count * 2);
    viewState.zoom = -60.0f;
    Picture farther = drawFrame();
    EXPECT_LT(farther.count * 3, first.count);

    // Seen from above, the ship's plan is far taller on screen than its side.
    viewState.zoom = INITIAL_VIEW.zoom;
    auto height = [](const Picture& p) {
        int low = 250, high = -1;
        for (int y = 0; y < 250; ++y)
            for (int x = 0; x < 250; ++x) {
                const unsigned char* c = &p.rgb[size_t(y * 250 + x) * 3];
                if (c[0] + c[1] + c[2] > 0) {
                    low = std::min(low, y);
                    high = std::max(high, y);
                }
            }
        return high - low + 1;
    };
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
    EXPECT_GT(differing, turned.rgb.size() / 20);
}

} // namespace
