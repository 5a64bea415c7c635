// The viewer's scene without a window: its fixed OpenGL state, projection,
// view and frame. Nothing here touches GLUT, so a program drawing into any
// current OpenGL context (an offscreen one among them) gets the viewer's
// very picture.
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

extern const float ambientLight[4];
extern const float lightDiffuse[4];
extern const float lightPosition[4];

// The fixed OpenGL state of the scene, texturing on.
void setSceneState();
// Switches GL_TEXTURE_2D as view.texturing says (1: on).
void applyTexturing(int32_t texturing);
// Viewport and perspective for a window of that size; leaves GL_MODELVIEW
// current with the identity.
void reshape(int32_t width, int32_t height);

// One frame of model seen from view, into the current draw buffer, without
// presenting it. Relies on reshape's modelview.
void drawFrame(const Model* model, const ViewState& view);
// The same frame with the model moved by -centre before it is turned, so
// that it turns about centre.
void drawFrameAbout(const Model* model, const ViewState& view, const float centre[3]);
