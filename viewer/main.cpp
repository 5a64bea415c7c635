#include "viewer.h"

#include <GL/freeglut.h>

int main()
{
    // freeglut needs glutInit before any window; it gets the program's name
    // alone, never the real command line.
    char programName[] = "viewer";
    char* toolkitArgs[] = {programName, nullptr};
    int toolkitArgCount = 1;
    glutInit(&toolkitArgCount, toolkitArgs);

    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutInitWindowSize(WINDOW_SIZE, WINDOW_SIZE);
    glutCreateWindow(WINDOW_TITLE);
    initScene();
    glutReshapeFunc(reshape);
    glutMouseFunc(mouse);
    glutMotionFunc(motion);
    glutKeyboardFunc(keyboard);
    glutDisplayFunc(display);
    glutIdleFunc(idle);
    glutMainLoop();
    return 0;
}
