// The textures of the ship, painted procedurally into images of colours in [0, 1]. Row 0 is the
// bottom row (texture v = 0), as TGA stores it by default and OpenGL reads it.
#pragma once

#include <vector>

struct Colour {
    double r, g, b, a;
};

struct Image {
    int width, height;
    std::vector<Colour> pixels;
};

Image paintHull();
Image paintCanopy();
Image paintEngine();
Image paintGlow();
Image paintWing();
