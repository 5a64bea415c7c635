// A real OpenGL context for the tests, the benchmark and the fuzz targets:
// a GLUT window on the X server of DISPLAY (scripts/with-xvfb provides
// a private one).
#pragma once

// Creates the window and makes its context current, once per process.
// Aborts the test program with a clear message when no X server answers.
void ensureGlContext();

// ensureGlContext, then runs GLUT's events until the window has been
// mapped and drawn once (its display callback becomes a counter); false
// when that does not happen within 30 seconds.
bool ensureShownGlWindow();

// Drains OpenGL's error flags and returns the first one (GL_NO_ERROR if none).
unsigned takeGlError();
