/*
 * Holds the viewer's state and hands it to drawFrame each frame; initScene must come before the
 * first display.
 */
#include "viewer.h"

#include <GL/freeglut.h>

ViewState viewState = INITIAL_VIEW;
Model* loadedModel = nullptr;

const char* const WINDOW_TITLE = VIEWER_WINDOW_TITLE;
const char* const MODEL_FILE = "enterprise.txt";

void initScene()
{
    setSceneState();
    loadedModel = loadModel(MODEL_FILE);
}

void display()
{
    drawFrame(loadedModel, viewState);
    glutSwapBuffers();
}
