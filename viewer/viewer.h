// The viewer's scene and callbacks: one window showing loadedModel under the
// view in viewState, turned and moved by the mouse and switched by keys.
// Everything here runs on the GLUT main-loop thread; the viewer owns
// loadedModel from initScene until Escape hands it to freeModel.
#pragma once

#include "scene.h"

#include <cstdint>

extern ViewState viewState;
extern Model* loadedModel;

enum : int32_t { WINDOW_SIZE = 250 };
extern const char* const WINDOW_TITLE;
extern const char* const MODEL_FILE;

// Sets the scene's fixed state, then loads the model.
void initScene();
// The frame of loadedModel under viewState, then the buffer swap.
void display();

void mouse(int32_t button, int32_t state, int32_t x, int32_t y);
void motion(int32_t x, int32_t y);
void keyboard(unsigned char key, int32_t x, int32_t y);
void idle();

// Brings an angle in degrees into [0, 360) by whole turns.
float wrapDegrees(float degrees);
