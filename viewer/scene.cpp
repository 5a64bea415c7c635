/*
 * Keeps the viewer's state and draws it with fixed-function OpenGL. initScene sets the lasting GL
 * state and loads the model, reshape sets the projection, and display then draws each frame from
 * viewState and loadedModel.
 */
#include "viewer.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

const ViewState INITIAL_VIEW = {-25.5f, 0.0f, 0.0f, MOUSE_NONE, 0, 0, 1};
ViewState viewState = INITIAL_VIEW;
Model* loadedModel = nullptr;

const float ambientLight[4] = {0.45f, 0.4f, 0.4f, 1.0f};
const float lightDiffuse[4] = {0.7f, 0.6f, 0.6f, 1.0f};
// w = 1: a point light, given in eye coordinates by display.
const float lightPosition[4] = {20.0f, 10.0f, 0.0f, 1.0f};

const char* const WINDOW_TITLE = VIEWER_WINDOW_TITLE;
const char* const MODEL_FILE = "enterprise.txt";

void setSceneState()
{
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambientLight);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    // The current colour now drives the front faces' ambient and diffuse material, which lighting
    // would otherwise take from glMaterial.
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_TEXTURE_2D);
    // A draw call reads every array enabled here, so all three need valid pointers by then.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

// Needs a current GL context, so main calls it after creating the window.
void initScene()
{
    setSceneState();
    loadedModel = loadModel(MODEL_FILE);
}

// Relies on reshape having left GL_MODELVIEW current with the identity, so
// the light is placed in eye coordinates and stays put while the model turns.
void display()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glPushMatrix();
    // Vertices meet these in reverse: yaw about the model's own y axis, pitch about the screen's
    // horizontal, then the shift, where a more negative zoom is farther away.
    glTranslatef(0.0f, 0.0f, viewState.zoom);
    glRotatef(viewState.pitch, 1.0f, 0.0f, 0.0f);
    glRotatef(viewState.yaw, 0.0f, 1.0f, 0.0f);
    drawModel(loadedModel);
    glPopMatrix();
    glutSwapBuffers();
}

void reshape(int32_t width, int32_t height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A window of zero height would otherwise divide by zero; 500 by 250 gives 2.
    double aspect = height == 0 ? double(width) : double(width) / double(height);
    gluPerspective(45.0, aspect, 1.0, 2000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
