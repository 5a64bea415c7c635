// The viewer's scene and callbacks: one window showing loadedModel under the
// view in viewState, turned and moved by the mouse and switched by keys.
// Everything here runs on the GLUT main-loop thread; the viewer owns
// loadedModel from initScene until Escape hands it to freeModel.
#pragma once

#include "model.h"

#include <cstdint>

enum : int32_t {
    MOUSE_NONE = 0,   // no drag
    MOUSE_ROTATE = 1, // left drag: yaw and pitch
    MOUSE_ZOOM = 2,   // right drag: distance
};

struct ViewState {
    float zoom;        // model units along the eye's z axis
    float yaw;         // degrees about the model's y axis, kept in [0, 360)
    float pitch;       // degrees about the eye's x axis
    int32_t mouseMode; // MOUSE_NONE, MOUSE_ROTATE or MOUSE_ZOOM
    int32_t lastX;     // pointer position the current drag last saw
    int32_t lastY;
    int32_t texturing; // 1 while GL_TEXTURE_2D is enabled
};

extern const ViewState INITIAL_VIEW;
extern ViewState viewState;
extern Model* loadedModel;

extern const float ambientLight[4];
extern const float lightDiffuse[4];
extern const float lightPosition[4];

enum : int32_t { WINDOW_SIZE = 250 };
extern const char* const WINDOW_TITLE;
extern const char* const MODEL_FILE;

// The fixed OpenGL state of the scene; initScene sets it, then loads the model.
void setSceneState();
void initScene();
void display();
void reshape(int32_t width, int32_t height);

void mouse(int32_t button, int32_t state, int32_t x, int32_t y);
void motion(int32_t x, int32_t y);
void keyboard(unsigned char key, int32_t x, int32_t y);
void idle();

// Brings an angle in degrees into [0, 360) by whole turns.
float wrapDegrees(float degrees);
