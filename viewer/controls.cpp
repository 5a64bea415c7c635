#include "viewer.h"

#include <GL/freeglut.h>
#include <cmath>
#include <cstdlib>

enum : int32_t { KEY_ESCAPE = 27 };

// Whole turns only, so the picture never jumps; without this the 0.1 degree
// step is lost in single precision after about 18 million frames.
float wrapDegrees(float degrees)
{
    float wrapped = std::fmod(degrees, 360.0f);
    if (wrapped < 0.0f)
        wrapped += 360.0f;
    if (wrapped >= 360.0f) // a tiny negative angle rounds up to 360
        wrapped -= 360.0f;
    return wrapped;
}

// The pointer's travel since the last record, wrapping like any 32-bit
// difference rather than overflowing at the ends of the range.
static float travel(int32_t to, int32_t from)
{
    return float(int32_t(uint32_t(to) - uint32_t(from)));
}

void mouse(int32_t button, int32_t state, int32_t x, int32_t y)
{
    if (state == GLUT_UP) {
        if (button == GLUT_LEFT_BUTTON || button == GLUT_RIGHT_BUTTON)
            viewState.mouseMode = MOUSE_NONE;
        return;
    }
    if (state != GLUT_DOWN)
        return;
    if (button == GLUT_LEFT_BUTTON) {
        viewState.mouseMode = MOUSE_ROTATE;
        viewState.lastX = x;
        viewState.lastY = y;
    } else if (button == GLUT_RIGHT_BUTTON) {
        viewState.mouseMode = MOUSE_ZOOM;
        viewState.lastY = y;
    }
}

void motion(int32_t x, int32_t y)
{
    if (viewState.mouseMode == MOUSE_ROTATE) {
        viewState.yaw = wrapDegrees(viewState.yaw + travel(x, viewState.lastX));
        viewState.pitch += travel(y, viewState.lastY);
        viewState.lastX = x;
        viewState.lastY = y;
        glutPostRedisplay();
    }
    if (viewState.mouseMode == MOUSE_ZOOM) {
        viewState.zoom += travel(y, viewState.lastY);
        viewState.lastY = y;
        glutPostRedisplay();
    }
}

static void toggleTexturing()
{
    viewState.texturing = viewState.texturing ? 0 : 1;
    applyTexturing(viewState.texturing);
}

void keyboard(unsigned char key, int32_t, int32_t)
{
    switch (key) {
    case KEY_ESCAPE:
        freeModel(loadedModel);
        std::exit(0);
    case '1':
        toggleTexturing();
        break;
    case 'f':
        glutFullScreen();
        break;
    case 'w':
        glutReshapeWindow(WINDOW_SIZE, WINDOW_SIZE);
        break;
    default:
        break;
    }
}

void idle()
{
    viewState.yaw = wrapDegrees(float(double(viewState.yaw) + 0.1));
    glutPostRedisplay();
}
