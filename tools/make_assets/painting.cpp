#include "painting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

const double PI = 3.14159265358979323846;

Image makeImage(int width, int height)
{
    return {width, height, std::vector<Colour>(size_t(width) * size_t(height), {0, 0, 0, 1})};
}

Colour& pixel(Image& image, int x, int y)
{
    return image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
}

Colour rgb(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

Colour mix(Colour a, Colour b, double k)
{
    return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k,
            a.a + (b.a - a.a) * k};
}

Colour shade(Colour c, double k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

uint32_t hash(uint32_t a, uint32_t b, uint32_t seed)
{
    uint32_t h = a * 0x8da6b343u ^ b * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

double random01(uint32_t a, uint32_t b, uint32_t seed)
{
    return (hash(a, b, seed) & 0xFFFFFF) / double(0x1000000);
}

// Smooth value noise with a period of `cells` in x.
double valueNoise(double x, double y, int cells, uint32_t seed)
{
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    double fx = x - x0, fy = y - y0;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    auto corner = [&](int cx, int cy) {
        return random01(uint32_t(((cx % cells) + cells) % cells), uint32_t(cy), seed);
    };
    double top = corner(x0, y0) + (corner(x0 + 1, y0) - corner(x0, y0)) * fx;
    double bottom = corner(x0, y0 + 1) + (corner(x0 + 1, y0 + 1) - corner(x0, y0 + 1)) * fx;
    return top + (bottom - top) * fy;
}

double grime(double u, double v, uint32_t seed)
{
    return 0.6 * valueNoise(u * 8, v * 8, 8, seed) + 0.4 * valueNoise(u * 32, v * 32, 32, seed + 1);
}

void fillRect(Image& image, int x0, int y0, int x1, int y1, Colour c)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (x >= 0 && y >= 0 && x < image.width && y < image.height)
                pixel(image, x, y) = c;
}

// Plating: rows of panels with staggered seams, each panel a little lighter
// or darker than the next, dark seams and a rivet at each panel corner.
void paintPlating(Image& image, Colour base, int panelWidth, int panelHeight, uint32_t seed)
{
    for (int y = 0; y < image.height; ++y) {
        int row = y / panelHeight;
        int offset = int(random01(uint32_t(row), 7, seed) * panelWidth);
        for (int x = 0; x < image.width; ++x) {
            int column = (x + offset) / panelWidth;
            double k = 0.9 + 0.16 * random01(uint32_t(column), uint32_t(row), seed);
            double u = double(x) / image.width, v = double(y) / image.height;
            k *= 0.9 + 0.16 * grime(u, v, seed + 11);
            Colour c = shade(base, k);
            int px = (x + offset) % panelWidth, py = y % panelHeight;
            if (px == 0 || py == 0)
                c = shade(base, 0.55);
            else if ((px == 2 || px == panelWidth - 2) && (py == 2 || py == panelHeight - 2))
                c = shade(base, 0.7);
            pixel(image, x, y) = c;
        }
    }
}

} // namespace

Image paintHull()
{
    // u (x) runs from the dorsal line (0) down the flank to the keel (255);
    // v (y) from the stern (0) to the bow (511).
    Image image = makeImage(256, 512);
    paintPlating(image, rgb(122, 146, 190), 32, 24, 1);
    const Colour lit = rgb(255, 228, 160), dark = rgb(40, 48, 66), red = rgb(196, 44, 40);
    const Colour white = rgb(236, 236, 230), orange = rgb(232, 132, 36);
    // Ventral heat tiles: darker and in a fine grid.
    for (int y = 0; y < image.height; ++y)
        for (int x = 196; x < 256; ++x) {
            double k = 0.75 + 0.2 * random01(uint32_t(x / 8), uint32_t(y / 8), 5);
            Colour c = shade(rgb(70, 76, 92), k);
            if (x % 8 == 0 || y % 8 == 0)
                c = rgb(38, 40, 50);
            pixel(image, x, y) = c;
        }
    // Two decks of windows along the flank, a few of them dark.
    for (int deck = 0; deck < 2; ++deck) {
        int x0 = deck == 0 ? 96 : 122;
        for (int y = 70; y < 420; y += 11) {
            Colour c = random01(uint32_t(y), uint32_t(deck), 9) < 0.18 ? dark : lit;
            fillRect(image, x0, y, x0 + 6, y + 5, c);
        }
    }
    // A red band with white pinstripes behind the bow, and one at the stern.
    for (int band : {392, 44}) {
        fillRect(image, 0, band, 196, band + 12, red);
        fillRect(image, 0, band - 3, 196, band - 1, white);
        fillRect(image, 0, band + 13, 196, band + 15, white);
    }
    // A white spine stripe along the dorsal line.
    fillRect(image, 0, 60, 6, 470, white);
    // Orange chevrons on the flank ahead of the band.
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 14; ++y) {
            int yy = 430 + i * 16 + y;
            int shift = std::abs(y - 7);
            fillRect(image, 70 + shift, yy, 92 + shift, yy + 1, orange);
        }
    // Docking-bay hatch outline on the flank, aft.
    for (int y = 150; y < 200; ++y)
        for (int x = 140; x < 176; ++x)
            if (y == 150 || y == 199 || x == 140 || x == 175)
                pixel(image, x, y) = rgb(230, 190, 60);
            else if ((x + y) % 9 < 2)
                pixel(image, x, y) = shade(pixel(image, x, y), 0.8);
    return image;
}

Image paintCanopy()
{
    // The dome: u from its top (0) to its underside (1), v stern to bow.
    Image image = makeImage(128, 128);
    paintPlating(image, rgb(150, 164, 196), 16, 14, 2);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            double v = y / 127.0, u = x / 127.0;
            // A wrap-around window band near the bow, framed by mullions.
            if (v > 0.64 && v < 0.84 && u < 0.62) {
                double sky = 0.5 + 0.5 * v;
                Colour glass = mix(rgb(20, 44, 92, 0.6), rgb(110, 170, 230, 0.6), sky - 0.5);
                if (x % 12 < 2 || y == 82 || y == 106)
                    glass = rgb(64, 70, 84);
                pixel(image, x, y) = glass;
            }
            // Rows of small lit ports further aft.
            if (v > 0.25 && v < 0.55 && u > 0.25 && u < 0.5 && x % 6 < 3 && y % 8 < 3)
                pixel(image, x, y) = rgb(255, 232, 170);
            // A sensor ring on the crown.
            double dx = x - 4.0, dy = y - 40.0;
            double d = std::sqrt(dx * dx + dy * dy);
            if (d < 10 && d > 7)
                pixel(image, x, y) = rgb(210, 60, 50);
        }
    return image;
}

Image paintEngine()
{
    // Pods and nozzles: u around (0 top, 1 bottom), v stern to bow. Flat
    // colours in horizontal runs, so the run-length encoding pays off.
    Image image = makeImage(256, 256);
    const Colour metal = rgb(150, 158, 172), rib = rgb(84, 90, 104), blue = rgb(60, 110, 210);
    const Colour yellow = rgb(236, 196, 40), black = rgb(28, 28, 30);
    for (int y = 0; y < 256; ++y) {
        int band = y / 16;
        Colour base = shade(metal, 0.9 + 0.12 * random01(uint32_t(band), 0, 3));
        for (int x = 0; x < 256; ++x) {
            Colour c = base;
            if (y % 16 < 2)
                c = rib;
            if (x >= 118 && x < 138)
                c = blue;
            // Cooling vents: dark slots on the flanks.
            if (y > 40 && y < 150 && x > 70 && x < 100 && y % 8 < 3)
                c = black;
            pixel(image, x, y) = c;
        }
    }
    // Hazard stripes behind the intake.
    for (int y = 220; y < 236; ++y)
        for (int x = 0; x < 256; ++x)
            pixel(image, x, y) = ((x + y) / 8) % 2 ? yellow : black;
    // Scorched rear.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 256; ++x)
            pixel(image, x, y) = shade(pixel(image, x, y), 0.55 + 0.45 * y / 40.0);
    return image;
}

Image paintGlow()
{
    // Exhaust and intake plates, mapped flat: a hot core fading to blue in
    // rings of flat colour, crossed by the dark vanes of a turbine.
    Image image = makeImage(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            double dx = (x + 0.5 - 32) / 32, dy = (y + 0.5 - 32) / 32;
            double d = std::sqrt(dx * dx + dy * dy);
            double step = std::floor(d * 16) / 16;
            Colour c = step < 0.25 ? rgb(255, 255, 255)
                                   : mix(rgb(150, 230, 255), rgb(20, 70, 200), (step - 0.25) / 0.75);
            double vane = std::atan2(dy, dx) / (2 * PI) * 12 + 0.25 * d * 12;
            if (d > 0.3 && d < 0.92 && vane - std::floor(vane) < 0.2)
                c = shade(c, 0.45);
            if (step >= 1.0)
                c = rgb(20, 40, 110);
            c.a = 1.0 - 0.5 * std::min(step, 1.0);
            pixel(image, x, y) = c;
        }
    return image;
}

Image paintWing()
{
    // u from the leading edge (0) over the surface to the trailing edge
    // (255), v from root to tip.
    Image image = makeImage(256, 256);
    paintPlating(image, rgb(132, 150, 186), 24, 32, 4);
    const Colour edge = rgb(70, 78, 96), orange = rgb(232, 132, 36);
    const Colour red = rgb(196, 44, 40), white = rgb(236, 236, 230);
    fillRect(image, 0, 0, 26, 256, edge);
    // Flap outlines near the trailing edge.
    for (int y = 20; y < 236; ++y)
        for (int x = 196; x < 256; ++x)
            if (x == 196 || y == 20 || y == 235 || y == 128)
                pixel(image, x, y) = rgb(48, 54, 68);
    // A swept orange flash across the middle of the span.
    for (int x = 26; x < 196; ++x) {
        int y0 = 110 + (x - 26) / 4;
        fillRect(image, x, y0, x + 1, y0 + 10, orange);
    }
    // Red and white tip bands.
    for (int i = 0; i < 4; ++i)
        fillRect(image, 0, 220 + i * 9, 256, 226 + i * 9, i % 2 ? white : red);
    return image;
}
