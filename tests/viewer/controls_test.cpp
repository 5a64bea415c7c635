// The view controls driven directly: button and drag tables, the spin, the
// key table and Escape. Redisplay requests are observed through a real GLUT
// window whose display callback counts its calls.
#include "gl_context.h"
#include "scratch_dir.h"
#include "test_files.h"
#include "viewer.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// A global, because the toolkit's display callback takes no arguments through which a counter
// could be passed.
int displayCalls = 0;
void countDisplay() { ++displayCalls; }

// Runs one round of the toolkit's event loop (events, then any redisplay).
void pumpOnce() { glutMainLoopEvent(); }

// Runs the event loop until done() holds or the time is up, and returns what done() said last. The
// parameter is a plain function pointer, so a lambda passed here cannot capture anything.
bool pumpUntil(bool (*done)(), double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        glutMainLoopEvent();
        if (done())
            return true;
        // A short sleep keeps the wait from using a whole processor while the window system
        // answers.
        usleep(2000);
    }
    // The condition is asked once more, so a wait of zero seconds still gets a true answer.
    return done();
}

class Controls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureGlContext();
        // Static, so the wait for the first expose happens once per process and not before every
        // test of the fixture.
        static bool shown = false;
        glutDisplayFunc(countDisplay);
        if (!shown) {
            // The first expose draws once; after it only requests draw.
            displayCalls = 0;
            // A fatal failure in SetUp makes the test framework skip the test body, so no test
            // counts frames in a window that was never drawn.
            ASSERT_TRUE(pumpUntil([] { return displayCalls > 0; }, 30.0));
            shown = true;
        }
        // Requests and window events left over from the previous test are used up here; otherwise
        // they would be counted as frames of the next one.
        for (int i = 0; i < 5; ++i)
            pumpOnce();
        viewState = INITIAL_VIEW;
        // The texture switch lives both in viewState.texturing and in OpenGL. Both are put back
        // together, since INITIAL_VIEW says 1 and the '1' key is tested on the pair.
        glEnable(GL_TEXTURE_2D);
        displayCalls = 0;
    }

    // Redisplays the toolkit performs for whatever was requested so far.
    int redisplays()
    {
        // The count restarts at zero and one loop round runs, so the result covers the requests
        // made since the last round. Several requests before that round merge into one frame.
        displayCalls = 0;
        pumpOnce();
        return displayCalls;
    }
};

// Floats are compared exactly on purpose: the callers check that nothing was touched. A field
// added to ViewState has to be added here too, or those tests overlook it.
bool sameView(const ViewState& a, const ViewState& b)
{
    return a.zoom == b.zoom && a.yaw == b.yaw && a.pitch == b.pitch &&
           a.mouseMode == b.mouseMode && a.lastX == b.lastX && a.lastY == b.lastY &&
           a.texturing == b.texturing;
}

TEST_F(Controls, InitialViewState)
{
    EXPECT_FLOAT_EQ(INITIAL_VIEW.zoom, -25.5f);
    EXPECT_EQ(INITIAL_VIEW.yaw, 0.0f);
    EXPECT_EQ(INITIAL_VIEW.pitch, 0.0f);
    EXPECT_EQ(INITIAL_VIEW.mouseMode, MOUSE_NONE);
    EXPECT_EQ(INITIAL_VIEW.lastX, 0);
    EXPECT_EQ(INITIAL_VIEW.lastY, 0);
    EXPECT_EQ(INITIAL_VIEW.texturing, 1);
    EXPECT_EQ(MOUSE_NONE, 0);
    EXPECT_EQ(MOUSE_ROTATE, 1);
    EXPECT_EQ(MOUSE_ZOOM, 2);
}

// One call of mouse() at position 100, 50. An expected 100 or 50 means the position was stored; 7
// or 8 means it was left alone.
struct ButtonCase {
    const char* what;
    int32_t startMode;
    int32_t button, state;
    int32_t mode, lastX, lastY; // expected; lastX/lastY start at 7 and 8
};

TEST_F(Controls, ButtonTable)
{
    const int32_t L = GLUT_LEFT_BUTTON, M = GLUT_MIDDLE_BUTTON, R = GLUT_RIGHT_BUTTON;
    const int32_t D = GLUT_DOWN, U = GLUT_UP;
    const ButtonCase cases[] = {
        {"left down starts a turn", MOUSE_NONE, L, D, MOUSE_ROTATE, 100, 50},
        {"left down takes over a zoom", MOUSE_ZOOM, L, D, MOUSE_ROTATE, 100, 50},
        {"left up ends a turn", MOUSE_ROTATE, L, U, MOUSE_NONE, 7, 8},
        {"left up ends a zoom too", MOUSE_ZOOM, L, U, MOUSE_NONE, 7, 8},
        {"right down starts a zoom, y only", MOUSE_NONE, R, D, MOUSE_ZOOM, 7, 50},
        {"right down takes over a turn", MOUSE_ROTATE, R, D, MOUSE_ZOOM, 7, 50},
        {"right up ends a zoom", MOUSE_ZOOM, R, U, MOUSE_NONE, 7, 8},
        {"right up ends a turn too", MOUSE_ROTATE, R, U, MOUSE_NONE, 7, 8},
        {"middle down is ignored", MOUSE_NONE, M, D, MOUSE_NONE, 7, 8},
        {"middle down keeps a turn", MOUSE_ROTATE, M, D, MOUSE_ROTATE, 7, 8},
        {"middle up keeps a zoom", MOUSE_ZOOM, M, U, MOUSE_ZOOM, 7, 8},
        {"wheel button 3 is ignored", MOUSE_ROTATE, 3, D, MOUSE_ROTATE, 7, 8},
        {"wheel button 4 up is ignored", MOUSE_ZOOM, 4, U, MOUSE_ZOOM, 7, 8},
        {"negative button is ignored", MOUSE_NONE, -1, D, MOUSE_NONE, 7, 8},
        {"unknown state is ignored", MOUSE_ROTATE, L, 2, MOUSE_ROTATE, 7, 8},
        {"negative state is ignored", MOUSE_ZOOM, R, -1, MOUSE_ZOOM, 7, 8},
    };
    for (const ButtonCase& c : cases) {
        // Every row starts from a fresh view, so no row depends on the one before it.
        viewState = INITIAL_VIEW;
        viewState.mouseMode = c.startMode;
        viewState.lastX = 7;
        viewState.lastY = 8;
        mouse(c.button, c.state, 100, 50);
        EXPECT_EQ(viewState.mouseMode, c.mode) << c.what;
        EXPECT_EQ(viewState.lastX, c.lastX) << c.what;
        EXPECT_EQ(viewState.lastY, c.lastY) << c.what;
        EXPECT_EQ(viewState.yaw, 0.0f) << c.what;
        EXPECT_EQ(viewState.pitch, 0.0f) << c.what;
        EXPECT_EQ(viewState.zoom, INITIAL_VIEW.zoom) << c.what;
    }
    // One check covers the whole table, because a request from any row would still be pending
    // here.
    EXPECT_EQ(redisplays(), 0) << "a button never asks for a frame";
}

TEST_F(Controls, LeftDragTurns)
{
    mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 100, 50);
    EXPECT_EQ(redisplays(), 0);
    // Each axis adds the pointer's move since the last position, one degree per pixel: 110 - 100
    // turns yaw by 10 and 45 - 50 turns pitch by -5. The new position is then stored for the next
    // move.
    motion(110, 45);
    EXPECT_EQ(viewState.yaw, 10.0f);
    EXPECT_EQ(viewState.pitch, -5.0f);
    EXPECT_EQ(viewState.lastX, 110);
    EXPECT_EQ(viewState.lastY, 45);
    EXPECT_EQ(viewState.zoom, INITIAL_VIEW.zoom);
    EXPECT_EQ(redisplays(), 1);
    // The differences telescope: a drag in steps ends where one step would.
    motion(130, 80);
    // Over the whole drag yaw moves by 90 - 100 = -10 and pitch by 140 - 50 = 90, whatever lies
    // between.
    motion(90, 140);
    EXPECT_EQ(viewState.yaw, 350.0f); // -10, one whole turn added
    EXPECT_EQ(viewState.pitch, 90.0f);
}

TEST_F(Controls, RightDragMovesNearerAndFarther)
{
    // A marker value: a zoom that stored x would replace 33 with 100 or 130.
    viewState.lastX = 33;
    mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 100, 50);
    motion(130, 80);
    // -25.5 + (80 - 50) = 4.5, so a drag can carry the zoom past zero.
    EXPECT_EQ(viewState.zoom, 4.5f);
    EXPECT_EQ(viewState.lastY, 80);
    EXPECT_EQ(viewState.lastX, 33) << "x plays no part in a zoom";
    EXPECT_EQ(viewState.yaw, 0.0f);
    EXPECT_EQ(viewState.pitch, 0.0f);
    EXPECT_EQ(redisplays(), 1);
    motion(0, -2000);
    // The move is -2000 - 80 = -2080, and 4.5 - 2080 = -2075.5.
    EXPECT_EQ(viewState.zoom, -2075.5f) << "zoom is not clamped";
}

TEST_F(Controls, DragDifferencesWrapAsThirtyTwoBitIntegers)
{
    // Pointer positions from opposite ends of the range: each difference is
    // a 32-bit one, so it wraps instead of overflowing.
    const int32_t low = INT32_MIN, high = INT32_MAX;
    mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, low, high);
    // high - low is 2^32 - 1, which wraps to -1, and low - high wraps to 1. Differences taken in
    // floating point or 64 bits would give turns of billions of degrees.
    motion(high, low);
    EXPECT_EQ(viewState.yaw, 359.0f); // -1, one whole turn added
    EXPECT_EQ(viewState.pitch, 1.0f);
    // The right button takes over while the left is still held and stores low as the new lastY, so
    // the next difference is again high - low = -1.
    mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, low);
    motion(0, high);
    EXPECT_EQ(viewState.zoom, INITIAL_VIEW.zoom - 1.0f);
    EXPECT_EQ(viewState.lastY, high);
}

TEST_F(Controls, MotionWithoutDragChangesNothing)
{
    // Values other than zero, so that a motion() that stored the position outside a drag would
    // show in the comparison.
    viewState.lastX = 5;
    viewState.lastY = 6;
    ViewState before = viewState;
    motion(200, 300);
    EXPECT_TRUE(sameView(viewState, before));
    EXPECT_EQ(redisplays(), 0);

    // Middle-button drags are no drags.
    mouse(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 10, 10);
    motion(50, 60);
    EXPECT_TRUE(sameView(viewState, before));
    EXPECT_EQ(redisplays(), 0);
}

TEST_F(Controls, ReleasingEitherButtonEndsTheDrag)
{
    mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 10, 10);
    mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 10, 10);
    // The drag is a zoom by now, since the right button went down last. Releasing the left one
    // still ends it.
    mouse(GLUT_LEFT_BUTTON, GLUT_UP, 10, 10);
    EXPECT_EQ(viewState.mouseMode, MOUSE_NONE);
    ViewState before = viewState;
    motion(40, 90);
    EXPECT_TRUE(sameView(viewState, before));
}

TEST_F(Controls, PitchIsNotClamped)
{
    mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0);
    motion(0, 400);
    EXPECT_EQ(viewState.pitch, 400.0f);
    // The move is counted from the last position, not from the start of the drag: 400 + (-500 -
    // 400) = -500. Pitch is not wrapped into one turn as yaw is.
    motion(0, -500);
    EXPECT_EQ(viewState.pitch, -500.0f);
}

struct YawCase {
    float start;
    int32_t dx;
    float expected;
};

TEST_F(Controls, DraggedYawStaysWithinOneTurn)
{
    // Some rows need several turns: 359 + 1000 = 1359, less three turns, is 279, and 10.5 - 7210 =
    // -7199.5, plus twenty turns, is 0.5. The values are all exact in a float, which is why exact
    // comparison works.
    const YawCase cases[] = {
        {350.0f, 20, 10.0f},   {5.0f, -20, 345.0f},    {0.0f, -1, 359.0f},
        {359.0f, 1, 0.0f},     {359.0f, 1000, 279.0f}, {10.5f, -7210, 0.5f},
        {180.25f, 0, 180.25f}, {0.0f, 360, 0.0f},
    };
    for (const YawCase& c : cases) {
        viewState = INITIAL_VIEW;
        viewState.yaw = c.start;
        mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 1000, 0);
        motion(1000 + c.dx, 0);
        EXPECT_EQ(viewState.yaw, c.expected) << c.start << " + " << c.dx;
    }
}

TEST_F(Controls, TenSpinStepsFromZero)
{
    for (int i = 0; i < 10; ++i) {
        idle();
        EXPECT_EQ(redisplays(), 1) << "call " << i;
    }
    // This is the next float above 1. Each step is rounded to float as it is stored, and ten such
    // roundings add up to that one unit; the exact value pins how the steps are added.
    EXPECT_EQ(double(viewState.yaw), 1.0000001192092896);
    EXPECT_EQ(viewState.pitch, 0.0f);
    EXPECT_EQ(viewState.zoom, INITIAL_VIEW.zoom);
}

TEST_F(Controls, SpinWrapsByWholeTurns)
{
    // The 3600th step from 0 lands just past a turn.
    viewState.yaw = 359.9127502441406f;
    idle();
    EXPECT_EQ(double(viewState.yaw), 0.01275634765625);
    viewState.yaw = 359.95f;
    idle();
    // The sum is made in double and rounded to float before the turn is taken off. Floats near 360
    // lie 1/32768 apart, so subtracting first would keep more digits and give another value.
    EXPECT_EQ(viewState.yaw, float(double(359.95f) + 0.1) - 360.0f);
}

TEST_F(Controls, SpinNeverStalls)
{
    // Far past the 18 million steps after which an unwrapped angle stops:
    // every step still turns a tenth of a degree and stays within one turn.
    long badSteps = 0;
    for (long i = 0; i < 20000000; ++i) {
        float before = viewState.yaw;
        idle();
        // Written as a negated range so that a yaw that is not a number fails as well. FAIL leaves
        // the test at the first bad angle.
        if (!(viewState.yaw >= 0.0f && viewState.yaw < 360.0f))
            FAIL() << "yaw " << viewState.yaw << " after " << i << " steps";
        float step = viewState.yaw - before;
        // At the wrap the plain difference is close to -359.9; adding one turn gives back the
        // tenth of a degree.
        if (step < 0.0f)
            step += 360.0f;
        // The tolerance leaves room for rounding, as floats just below 360 are about 0.00003
        // apart. Bad steps are counted, because a report for each could run to millions of lines.
        if (std::fabs(step - 0.1f) > 1e-4f)
            ++badSteps;
    }
    EXPECT_EQ(badSteps, 0);
    EXPECT_EQ(viewState.pitch, 0.0f);
    EXPECT_EQ(viewState.zoom, INITIAL_VIEW.zoom);
    EXPECT_EQ(redisplays(), 1) << "the requests of a spin add up to one frame";
}

TEST_F(Controls, WrapDegreesEdges)
{
    EXPECT_EQ(wrapDegrees(0.0f), 0.0f);
    EXPECT_EQ(wrapDegrees(360.0f), 0.0f);
    EXPECT_EQ(wrapDegrees(720.0f), 0.0f);
    EXPECT_EQ(wrapDegrees(-360.0f), 0.0f);
    EXPECT_EQ(wrapDegrees(361.5f), 1.5f);
    EXPECT_EQ(wrapDegrees(-0.5f), 359.5f);
    // So small that adding a turn rounds to exactly 360.
    float tiny = wrapDegrees(-1e-6f);
    EXPECT_GE(tiny, 0.0f);
    EXPECT_LT(tiny, 360.0f);
    // The expected remainder is 280. Floats near 1e9 are 64 apart, so taking off 360 again and
    // again would drift, while fmod is exact.
    EXPECT_EQ(wrapDegrees(1e9f), std::fmod(1e9f, 360.0f));
}

TEST_F(Controls, TexturingKeyTwice)
{
    ASSERT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    keyboard('1', 0, 0);
    EXPECT_EQ(viewState.texturing, 0);
    // The flag and the OpenGL switch are checked side by side, since a key that changed just one
    // of them would leave the two out of step.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    keyboard('1', 0, 0);
    EXPECT_EQ(viewState.texturing, 1);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(redisplays(), 0) << "keys never ask for a frame";
    EXPECT_EQ(takeGlError(), GL_NO_ERROR);
}

TEST_F(Controls, OtherKeysDoNothing)
{
    // Values that differ from INITIAL_VIEW, so a key that reset the view would be noticed.
    viewState.yaw = 12.0f;
    viewState.lastX = 3;
    for (int key = 0; key < 256; ++key) {
        // Escape (27) would end the test process, and the other three have effects that tests of
        // their own cover.
        if (key == 27 || key == '1' || key == 'f' || key == 'w')
            continue;
        ViewState before = viewState;
        keyboard(static_cast<unsigned char>(key), 40, 40);
        EXPECT_TRUE(sameView(viewState, before)) << "key " << key;
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D)) << "key " << key;
    }
    // Checked once after the loop, to show that none of the keys resized the window.
    EXPECT_EQ(glutGet(GLUT_WINDOW_WIDTH), 250);
    EXPECT_EQ(glutGet(GLUT_WINDOW_HEIGHT), 250);
    EXPECT_EQ(redisplays(), 0);
}

// These conditions are plain functions without arguments, so that pumpUntil can take them as
// pointers.
bool windowIs250() { return glutGet(GLUT_WINDOW_WIDTH) == 250 && glutGet(GLUT_WINDOW_HEIGHT) == 250; }
bool windowFillsScreen()
{
    return glutGet(GLUT_WINDOW_WIDTH) == glutGet(GLUT_SCREEN_WIDTH) &&
           glutGet(GLUT_WINDOW_HEIGHT) == glutGet(GLUT_SCREEN_HEIGHT);
}

TEST_F(Controls, FullScreenAndBack)
{
    ASSERT_TRUE(windowIs250());
    keyboard('f', 0, 0);
    // The window system resizes in its own time, so the size is polled while events are pumped
    // instead of being read right after the key.
    EXPECT_TRUE(pumpUntil(windowFillsScreen, 20.0));
    keyboard('w', 0, 0);
    EXPECT_TRUE(pumpUntil(windowIs250, 20.0));
    // "w" also restores a window that was merely resized.
    glutReshapeWindow(120, 90);
    ASSERT_TRUE(pumpUntil([] { return glutGet(GLUT_WINDOW_WIDTH) == 120; }, 20.0));
    keyboard('w', 0, 0);
    EXPECT_TRUE(pumpUntil(windowIs250, 20.0));
    // None of the window keys may touch the view.
    EXPECT_TRUE(sameView(viewState, INITIAL_VIEW));
}

// Three meshes and no materials: nothing here needs OpenGL.
const char* const THREE_MESHES =
    "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 3\n"
    "\"a\" 0 -1\n3\n0 0 0 0 0 0 -1\n0 1 0 0 1 0 -1\n0 0 1 0 0 1 -1\n0\n1\n0 0 1 2 0 0 0 1\n"
    "\"b\" 0 -1\n3\n0 0 0 0 0 0 -1\n0 1 0 0 1 0 -1\n0 0 1 0 0 1 -1\n0\n1\n0 0 1 2 0 0 0 1\n"
    "\"c\" 0 -1\n3\n0 0 0 0 0 0 -1\n0 1 0 0 1 0 -1\n0 0 1 0 0 1 -1\n0\n1\n0 0 1 2 0 0 0 1\n"
    "\nMaterials: 0\n\nBones: 0\n";

void escapeWithThreeMeshes(const std::string& path)
{
    // The death test sees standard error only.
    std::fflush(stdout);
    // Standard output is sent to standard error, where the death test looks. The flush before it
    // matters: text still buffered would otherwise come out later in the captured stream and spoil
    // the match.
    dup2(2, 1);
    loadedModel = loadModel(path.c_str()); // a refused fixture ends with status 1 and its line
    keyboard(27, 0, 0);
    // Status 4 differs from both the expected 0 and the 1 of a refused model, so the failure
    // report tells the cases apart.
    std::_Exit(4); // not reached when Escape ends the process
}

TEST(Escape, FreesEveryMeshAndExitsWithZero)
{
    // In this style the child process starts the test program afresh instead of carrying on from a
    // fork, which matters when a graphics library may have started threads. The child runs this
    // test from its top, so it also writes the fixture.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = processScratchDir() + "/three_meshes.txt";
    writeFile(path, THREE_MESHES);
    // A failure recorded inside a helper does not leave this test by itself, so it is asked for
    // before the child is started.
    ASSERT_FALSE(testing::Test::HasFailure());
    // The pattern is anchored at both ends, so the child's whole output has to match: the line
    // from loading, then the meshes in order 0, 1, 2, and nothing after them.
    EXPECT_EXIT(escapeWithThreeMeshes(path), ::testing::ExitedWithCode(0),
                "^Materials: 0\nfreed mesh 0\nfreed mesh 1\nfreed mesh 2\n$");
    std::remove(path.c_str());
}

} // namespace
