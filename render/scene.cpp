/*
 * Sets the fixed OpenGL lighting, culling and texturing state, then draws a model from a view the
 * caller passes in. setSceneState and reshape come before the first frame, because each frame
 * builds on reshape's identity modelview. Both draw functions share one routine and differ only in
 * the centre they hand it.
 */
#include "scene.h"

#include <GL/gl.h>
#include <GL/glu.h>

// The eye looks down -z, so a negative zoom puts the model in front of it; the final 1 matches
// setSceneState, which enables texturing.
const ViewState INITIAL_VIEW = {-25.5f, 0.0f, 0.0f, MOUSE_NONE, 0, 0, 1};

const float ambientLight[4] = {0.45f, 0.4f, 0.4f, 1.0f};
const float lightDiffuse[4] = {0.7f, 0.6f, 0.6f, 1.0f};
// w = 1: a point light, given in eye coordinates by the frame.
const float lightPosition[4] = {20.0f, 10.0f, 0.0f, 1.0f};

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
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

void applyTexturing(int32_t texturing)
{
    if (texturing)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
}

void reshape(int32_t width, int32_t height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A height of 0 would divide by zero, so the height counts as 1.
    double aspect = height == 0 ? double(width) : double(width) / double(height);
    gluPerspective(45.0, aspect, 1.0, 2000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// The light is placed while the modelview is still reshape's identity, so it
// stays put in eye coordinates while the model turns.
static void frame(const Model* model, const ViewState& view, const float* centre)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glPushMatrix();
    // OpenGL applies the last transform first: a vertex at centre moves to the origin, stays there
    // through yaw and pitch, and lands at (0, 0, zoom).
    glTranslatef(0.0f, 0.0f, view.zoom);
    glRotatef(view.pitch, 1.0f, 0.0f, 0.0f);
    glRotatef(view.yaw, 0.0f, 1.0f, 0.0f);
    if (centre)
        glTranslatef(-centre[0], -centre[1], -centre[2]);
    drawModel(model);
    // Restores the identity, so the next frame's light is not turned with this view.
    glPopMatrix();
}

void drawFrame(const Model* model, const ViewState& view)
{
    frame(model, view, nullptr);
}

void drawFrameAbout(const Model* model, const ViewState& view, const float centre[3])
{
    frame(model, view, centre);
}
