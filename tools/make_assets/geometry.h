// Closed parts built from parametric surfaces (bodies of revolution, rings, plates, blades) and
// added to a caller's Mesh; a part that would face inward is refused with a line on stderr.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

const double PI = 3.14159265358979323846;

struct Vec3 {
    double x, y, z;
};

Vec3 operator+(Vec3 a, Vec3 b);
Vec3 operator-(Vec3 a, Vec3 b);
Vec3 operator*(Vec3 a, double s);
double dot(Vec3 a, Vec3 b);
Vec3 cross(Vec3 a, Vec3 b);
Vec3 unit(Vec3 a);

struct Vertex {
    Vec3 position;
    double u, v;
};

struct Triangle {
    uint32_t corner[3];
};

struct Mesh {
    std::string name;
    int32_t materialIndex;
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
};

// A body of revolution about an axis parallel to x through (0, y0, z0).
// profile(t) gives the axial position and the radius; the section is an
// ellipse of radii radius*sy (up) and radius*sz (sideways). Texture u runs
// from the top line (0) down either side to the bottom line (1), so both
// flanks carry the same paint and there is no seam; v is the profile's.
struct Lathe {
    double y0, z0, sy, sz;
    std::function<void(double t, double& x, double& r, double& v)> profile;
};

// A lofted blade (wing or fin): sections along a span direction, each an
// elliptic section of the given chord and thickness. The section centre line
// runs from root to tip; the tip is closed by a pole.
struct Blade {
    Vec3 rootLeading, tipLeading; // leading-edge points
    double rootChord, tipChord;   // measured toward -x
    double rootThick, tipThick;
    Vec3 thicknessAxis;           // unit, across the blade
    bool flip;
};

// Catmull-Rom through control values, t in [0, 1] over the whole list.
double spline(const std::vector<double>& keys, double t);

// The profile runs from the axis at the rear, out and forward, back to the
// axis at the front: that order faces the surface outward.
bool addLathe(Mesh& mesh, const Lathe& lathe, int around, int along, const char* what);

// A closed ring: the profile is a full loop in the (x, radius) plane.
bool addRing(Mesh& mesh, const Lathe& lathe, int around, int along, const char* what);

// A flat round plate facing -x (rear) or +x (front), mapped planar.
bool addDisk(Mesh& mesh, double x, double y0, double z0, double sy, double radius,
             double depth, bool facingFront, int around, const char* what);

bool addBlade(Mesh& mesh, const Blade& blade, int around, int along, const char* what);

// The same blade on the other side of the x-y plane, still facing outward.
Blade mirrored(Blade blade);
