// drawModel in a real Mesa context: five quads side by side, each drawn with
// one indexed call from its own arrays, its material's texture, colour and
// emission (or texture 0, white and no emission without a material), read
// back from the framebuffer; the matrix mode and stacks left as found.
#include "draw_recorder.h"
#include "gl_context.h"
#include "model.h"
#include "model_test_support.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// 250 divides evenly by 5, so each column is exactly 50 pixels wide and no edge falls inside a
// pixel.
const int WINDOW = 250;
const int COLUMNS = 5;

// A quad in clip space filling column k of the window, counter-clockwise.
std::string quadMesh(int column, int materialIndex)
{
    // Clip space runs from -1 to 1, so a column is 0.4 wide: column 1 goes from -0.6 to -0.2. With
    // the identity matrices of viewerLikeState these coordinates reach the screen unchanged.
    float left = -1.0f + 2.0f * column / COLUMNS;
    float right = -1.0f + 2.0f * (column + 1) / COLUMNS;
    char text[512];
    std::snprintf(text, sizeof text,
                  "\"quad %d\" 0 %d\n4\n"
                  "0 %f -1.0 0.0 0.0 0.0 -1\n"
                  "0 %f -1.0 0.0 1.0 0.0 -1\n"
                  "0 %f 1.0 0.0 1.0 1.0 -1\n"
                  "0 %f 1.0 0.0 0.0 1.0 -1\n"
                  "1\n0 0 1\n2\n0 0 1 2 0 0 0 1\n0 0 2 3 0 0 0 1\n",
                  column, materialIndex, static_cast<double>(left), static_cast<double>(right),
                  static_cast<double>(right), static_cast<double>(left));
    return text;
}

std::string material(const char* diffuse, const char* emissive, const std::string& texture)
{
    // Callers pass three numbers for a colour; the fourth, 1.0, is added here. The closing empty
    // quotes are the alpha map's line, needed so that the next material starts where the reader
    // expects it.
    return std::string("\"m\"\n0.2 0.2 0.2 1.0\n") + diffuse + " 1.0\n0 0 0 1\n" + emissive +
           " 1.0\n0.0\n1.0\n\"" + texture + "\"\n\"\"\n";
}

struct Rgb {
    int r, g, b;
};

Rgb pixelOfColumn(int column)
{
    unsigned char rgb[3] = {};
    // Reads the middle of the column: for column 2, x = 250 * 2 / 5 + 50 / 2 = 125, and y is 125
    // throughout. That is 25 pixels from the nearest edge.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(WINDOW * column / COLUMNS + WINDOW / COLUMNS / 2, WINDOW / 2, 1, 1, GL_RGB,
                 GL_UNSIGNED_BYTE, rgb);
    return Rgb{rgb[0], rgb[1], rgb[2]};
}

void expectPixel(int column, Rgb expected, const char* what)
{
    // A tolerance of 2 steps allows for rounding to 8 bits, as with half of 255, which is 127.5.
    Rgb got = pixelOfColumn(column);
    EXPECT_NEAR(got.r, expected.r, 2) << what << ", column " << column << " red";
    EXPECT_NEAR(got.g, expected.g, 2) << what << ", column " << column << " green";
    EXPECT_NEAR(got.b, expected.b, 2) << what << ", column " << column << " blue";
}

// The state the viewer sets before it loads and draws a model.
void viewerLikeState()
{
    glViewport(0, 0, WINDOW, WINDOW);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    // With culling on, a triangle drawn clockwise would vanish, so the pixel tests also cover the
    // order of the corners.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_TEXTURE_2D);
    // Makes the ambient and diffuse material follow the current colour. Emission is not part of it
    // and needs its own material call.
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_LIGHTING);
}

// Builds a fresh model of five quads for each test. The context has to exist before the state is
// set and the model loaded, because both use OpenGL.
class DrawTest : public testing::Test {
protected:
    void SetUp() override
    {
        ensureGlContext();
        viewerLikeState();
        std::string orange = fixturePath("orange.tga");
        std::string green = fixturePath("green.tga");
        // The textures are made with ImageMagick and have one colour each, (255, 128, 64) and (32,
        // 255, 128), so a pixel's value does not depend on where the texture is sampled.
        ASSERT_EQ(std::system(("/usr/bin/convert -size 8x8 xc:#ff8040 -compress None " + orange).c_str()), 0);
        ASSERT_EQ(std::system(("/usr/bin/convert -size 8x8 xc:#20ff80 -compress None " + green).c_str()), 0);
        // The material indexes are 0, 1, -1, 7 and 0 with only two materials: two valid ones, one
        // for none, one out of range, then the first again to show that the state is set anew
        // after untextured meshes.
        std::string text = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 5\n" +
                           quadMesh(0, 0) + quadMesh(1, 1) + quadMesh(2, -1) + quadMesh(3, 7) +
                           quadMesh(4, 0) + "\nMaterials: 2\n" +
                           material("1.0 0.5 1.0", "0.5 0.25 1.0", orange) +
                           material("0.5 1.0 1.0", "1.0 0.0 0.5", green);
        std::string path = fixturePath("quads.txt");
        writeFile(path, text);
        std::string printed, message;
        model = loadAccepted(path, &printed, &message);
        ASSERT_NE(model, nullptr) << message;
        // Reads the error state after loading, so an error found later belongs to the drawing.
        ASSERT_EQ(takeGlError(), static_cast<unsigned>(GL_NO_ERROR));
    }

    void TearDown() override
    {
        // Captured to keep the lines freeModel prints out of the test output.
        stdoutOf([&] { freeModel(model); });
    }

    void drawFrame()
    {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // Emptied right before drawing, so the list holds the calls of this frame alone.
        clearDrawCalls();
        drawModel(model);
        glFinish();
    }

    Model* model = nullptr;
};

TEST_F(DrawTest, EachMeshIsOneIndexedCallFromItsArraysWithItsMaterial)
{
    GLint depthBefore = 0;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depthBefore);
    drawFrame();
    EXPECT_EQ(otherDrawCalls(), 0);
    // Has to stop the test on failure, since the loop below indexes the list up to 4.
    ASSERT_EQ(drawCalls().size(), 5u) << "one call per mesh";
    const GLuint orange = model->materials[0].textureId;
    const GLuint green = model->materials[1].textureId;
    struct Expected {
        GLuint texture;
        float colour[3];
        float emission[3];
    };
    const Expected expected[5] = {
        {orange, {1.0f, 0.5f, 1.0f}, {0.5f, 0.25f, 1.0f}},
        {green, {0.5f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.5f}},
        {0, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}, // material -1
        {0, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}, // material 7 of 2
        {orange, {1.0f, 0.5f, 1.0f}, {0.5f, 0.25f, 1.0f}},
    };
    for (uint32_t i = 0; i < 5; i++) {
        const DrawCall& call = drawCalls()[i];
        const Mesh& mesh = model->meshes[i];
        const Expected& e = expected[i];
        EXPECT_EQ(call.mode, static_cast<GLenum>(GL_TRIANGLES)) << "mesh " << i;
        // Two triangles of three corners each.
        EXPECT_EQ(call.count, 6) << "mesh " << i;
        EXPECT_EQ(call.type, static_cast<GLenum>(GL_UNSIGNED_INT)) << "mesh " << i;
        // Compares addresses, not contents: the call must read straight from the mesh's own
        // arrays.
        EXPECT_EQ(call.indices, mesh.indices) << "mesh " << i;
        EXPECT_EQ(call.vertexPointer, mesh.positions) << "mesh " << i;
        EXPECT_EQ(call.normalPointer, mesh.vertexNormals) << "mesh " << i;
        EXPECT_EQ(call.texCoordPointer, mesh.texCoords) << "mesh " << i;
        EXPECT_EQ(static_cast<GLuint>(call.texture), e.texture) << "mesh " << i;
        // One level deeper than before the frame, so the attributes are saved once and the pushes
        // do not pile up from mesh to mesh.
        EXPECT_EQ(call.attribStackDepth, depthBefore + 1) << "mesh " << i << ": drawn inside its push";
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(call.colour[k], e.colour[k]) << "mesh " << i << " colour " << k;
            EXPECT_FLOAT_EQ(call.emission[k], e.emission[k]) << "mesh " << i << " emission " << k;
        }
        EXPECT_FLOAT_EQ(call.colour[3], 1.0f) << "mesh " << i;
        EXPECT_FLOAT_EQ(call.emission[3], 1.0f) << "mesh " << i << ": emission alpha";
    }
    EXPECT_EQ(takeGlError(), static_cast<unsigned>(GL_NO_ERROR));
}

TEST_F(DrawTest, UnlitPixelsAreTextureTimesDiffuse)
{
    drawFrame();
    // Channel by channel: 255 * 1, 128 * 0.5 and 64 * 1 give (255, 64, 64). For column 1, 32 *
    // 0.5, 255 * 1 and 128 * 1 give (16, 255, 128). Lighting is off, so emission plays no part.
    expectPixel(0, {255, 64, 64}, "orange texture, diffuse (1, 0.5, 1)");
    expectPixel(1, {16, 255, 128}, "green texture, diffuse (0.5, 1, 1)");
    expectPixel(2, {255, 255, 255}, "no material");
    expectPixel(3, {255, 255, 255}, "material out of range");
    expectPixel(4, {255, 64, 64}, "orange again after texture 0");
}

TEST_F(DrawTest, LitPixelsWithoutLightsAreTextureTimesEmission)
{
    // No light is enabled and the global ambient is black, so emission is the only term left in
    // the lighting sum.
    const GLfloat noAmbient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, noAmbient);
    glEnable(GL_LIGHTING);
    drawFrame();
    glDisable(GL_LIGHTING);
    // 255 * 0.5 is 127.5, near 128; 128 * 0.25 is 32 and 64 * 1 is 64.
    expectPixel(0, {128, 32, 64}, "orange texture, emission (0.5, 0.25, 1)");
    expectPixel(1, {32, 0, 64}, "green texture, emission (1, 0, 0.5)");
    expectPixel(2, {0, 0, 0}, "no material: no emission");
    expectPixel(3, {0, 0, 0}, "material out of range: no emission");
    expectPixel(4, {128, 32, 64}, "orange again");
}

TEST_F(DrawTest, MatrixModeStacksAndCurrentColourAreLeftAsFound)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Moves the matrix away from the identity, so that a drawModel that loaded the identity and
    // left it there would be noticed.
    glTranslatef(0.25f, 0.0f, 0.0f);
    // A mode other than the usual modelview, so that ending in modelview does not pass as
    // restoring it.
    glMatrixMode(GL_TEXTURE);
    // Differs from both materials' diffuse colours and from white, so a colour left behind by a
    // mesh shows up.
    glColor4f(0.25f, 0.5f, 0.75f, 0.5f);
    GLint modeBefore = 0, modelviewDepth = 0, projectionDepth = 0, textureDepth = 0, attribDepth = 0;
    GLfloat modelview[16], colour[4];
    glGetIntegerv(GL_MATRIX_MODE, &modeBefore);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelviewDepth);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepth);
    glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &textureDepth);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attribDepth);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetFloatv(GL_CURRENT_COLOR, colour);

    drawFrame();

    GLint value = 0;
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, modeBefore);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &value);
    EXPECT_EQ(value, modelviewDepth);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &value);
    EXPECT_EQ(value, projectionDepth);
    glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &value);
    EXPECT_EQ(value, textureDepth);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &value);
    EXPECT_EQ(value, attribDepth);
    // Sized for the matrix and used again below for the colour, which fills only the first four
    // elements.
    GLfloat after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(after[k], modelview[k]) << "modelview element " << k;
    glGetFloatv(GL_CURRENT_COLOR, after);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(after[k], colour[k]) << "current colour " << k;
    EXPECT_EQ(takeGlError(), static_cast<unsigned>(GL_NO_ERROR));
    // Takes back this test's own push. The mode is still GL_TEXTURE here, so it has to be switched
    // before the pop.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

} // namespace
