// Writes the bundled model, "enterprise.txt", and its TGA textures into a
// folder: a twin-outrigger survey cruiser built from surfaces of revolution
// and lofted wings, with procedurally painted plating. The output depends on
// nothing but this file (and the C library's trigonometry), so the committed
// assets can be checked against it.
//
//   make_assets OUTPUT_DIR

#include "tga_encode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

const double PI = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// Geometry

struct Vec3 {
    double x, y, z;
};

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 unit(Vec3 a)
{
    double length = std::sqrt(dot(a, a));
    return length > 0.0 ? a * (1.0 / length) : a;
}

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

// One surface point of a parametric patch.
struct Sample {
    Vec3 position;
    double u, v;
};

// A patch over (s, t) in [0, 1]^2, nu x nv cells. Its front side is the one
// that dS/ds x dS/dt points to; `flip` turns it over. A pole row collapses to
// one vertex (the tip of a nose, the centre of a cap).
struct Patch {
    int nu, nv;
    bool wrapS;  // s = 1 is the same column as s = 0
    bool poleT0; // row t = 0 is a single point
    bool poleT1; // row t = 1 is a single point
    bool flip;
    std::function<Sample(double s, double t)> surface;
};

// Signed volume enclosed by the triangles, seen from their centroid: positive
// when a closed part faces outward.
double signedVolume(const Mesh& mesh, size_t firstVertex, size_t firstTriangle)
{
    Vec3 centre = {0, 0, 0};
    size_t count = mesh.vertices.size() - firstVertex;
    for (size_t i = firstVertex; i < mesh.vertices.size(); ++i)
        centre = centre + mesh.vertices[i].position;
    centre = centre * (1.0 / double(count));
    double volume = 0.0;
    for (size_t t = firstTriangle; t < mesh.triangles.size(); ++t) {
        const Triangle& tri = mesh.triangles[t];
        Vec3 a = mesh.vertices[tri.corner[0]].position - centre;
        Vec3 b = mesh.vertices[tri.corner[1]].position - centre;
        Vec3 c = mesh.vertices[tri.corner[2]].position - centre;
        volume += dot(a, cross(b, c)) / 6.0;
    }
    return volume;
}

// Every part is closed, so a part that encloses a negative volume has been
// wound the wrong way and would vanish under back-face culling.
bool facesOutward(const Mesh& mesh, size_t firstVertex, size_t firstTriangle, const char* what)
{
    double volume = signedVolume(mesh, firstVertex, firstTriangle);
    if (!(volume > 0.0)) {
        std::fprintf(stderr, "make_assets: %s in %s faces inward (volume %g)\n", what,
                     mesh.name.c_str(), volume);
        return false;
    }
    return true;
}

bool addPatch(Mesh& mesh, const Patch& patch, const char* what)
{
    size_t firstVertex = mesh.vertices.size();
    size_t firstTriangle = mesh.triangles.size();
    int columns = patch.wrapS ? patch.nu : patch.nu + 1;
    std::vector<uint32_t> rowStart(static_cast<size_t>(patch.nv) + 1);
    for (int j = 0; j <= patch.nv; ++j) {
        double t = double(j) / patch.nv;
        rowStart[size_t(j)] = uint32_t(mesh.vertices.size());
        bool pole = (j == 0 && patch.poleT0) || (j == patch.nv && patch.poleT1);
        for (int i = 0; i < (pole ? 1 : columns); ++i) {
            Sample sample = patch.surface(pole ? 0.5 : double(i) / patch.nu, t);
            mesh.vertices.push_back({sample.position, sample.u, sample.v});
        }
    }
    auto at = [&](int i, int j) -> uint32_t {
        bool pole = (j == 0 && patch.poleT0) || (j == patch.nv && patch.poleT1);
        if (pole)
            return rowStart[size_t(j)];
        if (patch.wrapS)
            i %= patch.nu;
        return rowStart[size_t(j)] + uint32_t(i);
    };
    auto emit = [&](uint32_t a, uint32_t b, uint32_t c) {
        if (patch.flip)
            mesh.triangles.push_back({{a, c, b}});
        else
            mesh.triangles.push_back({{a, b, c}});
    };
    for (int j = 0; j < patch.nv; ++j) {
        for (int i = 0; i < patch.nu; ++i) {
            uint32_t a = at(i, j), b = at(i + 1, j);
            uint32_t c = at(i, j + 1), d = at(i + 1, j + 1);
            if (!(j == 0 && patch.poleT0))
                emit(a, b, c);
            if (!(j + 1 == patch.nv && patch.poleT1))
                emit(b, d, c);
        }
    }
    return facesOutward(mesh, firstVertex, firstTriangle, what);
}

// Catmull-Rom through control values, t in [0, 1] over the whole list.
double spline(const std::vector<double>& keys, double t)
{
    int last = int(keys.size()) - 1;
    double f = t * last;
    int k = int(std::floor(f));
    if (k >= last)
        k = last - 1;
    double s = f - k;
    auto key = [&](int i) { return keys[size_t(i < 0 ? 0 : (i > last ? last : i))]; };
    double p0 = key(k - 1), p1 = key(k), p2 = key(k + 1), p3 = key(k + 2);
    return 0.5 * ((2 * p1) + (-p0 + p2) * s + (2 * p0 - 5 * p1 + 4 * p2 - p3) * s * s +
                  (-p0 + 3 * p1 - 3 * p2 + p3) * s * s * s);
}

// A body of revolution about an axis parallel to x through (0, y0, z0).
// profile(t) gives the axial position and the radius; the section is an
// ellipse of radii radius*sy (up) and radius*sz (sideways). Texture u runs
// from the top line (0) down either side to the bottom line (1), so both
// flanks carry the same paint and there is no seam; v is the profile's.
struct Lathe {
    double y0, z0, sy, sz;
    std::function<void(double t, double& x, double& r, double& v)> profile;
};

Sample latheSample(const Lathe& lathe, double s, double t)
{
    double x, r, v;
    lathe.profile(t, x, r, v);
    double angle = 2.0 * PI * s; // 0 on top, a quarter turn toward +z
    Vec3 p = {x, lathe.y0 + lathe.sy * r * std::cos(angle),
              lathe.z0 + lathe.sz * r * std::sin(angle)};
    return {p, 1.0 - std::fabs(1.0 - 2.0 * s), v};
}

// Disks carry a planar mapping instead: the centre of the texture at the
// axis, its rim at radius rimRadius.
Sample diskSample(const Lathe& lathe, double rimRadius, double s, double t)
{
    Sample sample = latheSample(lathe, s, t);
    double x, r, v;
    lathe.profile(t, x, r, v);
    double angle = 2.0 * PI * s;
    double k = 0.5 * r / rimRadius;
    sample.u = 0.5 + k * std::cos(angle);
    sample.v = 0.5 + k * std::sin(angle);
    return sample;
}

// The profile runs from the axis at the rear, out and forward, back to the
// axis at the front: that order faces the surface outward.
bool addLathe(Mesh& mesh, const Lathe& lathe, int around, int along, const char* what)
{
    Patch patch = {around, along, true, true, true, false,
                   [&](double s, double t) { return latheSample(lathe, s, t); }};
    return addPatch(mesh, patch, what);
}

// A closed ring: the profile is a full loop in the (x, radius) plane.
bool addRing(Mesh& mesh, const Lathe& lathe, int around, int along, const char* what)
{
    // The loop's last row would duplicate its first: close it by wrapping t.
    size_t firstVertex = mesh.vertices.size();
    size_t firstTriangle = mesh.triangles.size();
    int rows = along;
    std::vector<uint32_t> start(static_cast<size_t>(rows));
    for (int j = 0; j < rows; ++j) {
        start[size_t(j)] = uint32_t(mesh.vertices.size());
        for (int i = 0; i < around; ++i) {
            Sample sample = latheSample(lathe, double(i) / around, double(j) / rows);
            mesh.vertices.push_back({sample.position, sample.u, sample.v});
        }
    }
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < around; ++i) {
            uint32_t a = start[size_t(j)] + uint32_t(i);
            uint32_t b = start[size_t(j)] + uint32_t((i + 1) % around);
            uint32_t c = start[size_t((j + 1) % rows)] + uint32_t(i);
            uint32_t d = start[size_t((j + 1) % rows)] + uint32_t((i + 1) % around);
            mesh.triangles.push_back({{a, b, c}});
            mesh.triangles.push_back({{b, d, c}});
        }
    }
    return facesOutward(mesh, firstVertex, firstTriangle, what);
}

// A flat round plate facing -x (rear) or +x (front), mapped planar.
bool addDisk(Mesh& mesh, double x, double y0, double z0, double sy, double radius,
             double depth, bool facingFront, int around, const char* what)
{
    // A thin lens rather than one sheet, so the part is closed like the rest.
    double back = facingFront ? x - depth : x + depth;
    double rear = facingFront ? back : x;
    double front = facingFront ? x : back;
    Lathe lathe = {y0, z0, sy, 1.0, [=](double t, double& px, double& r, double& v) {
                       v = 0.0;
                       if (t < 0.5) {
                           px = rear;
                           r = radius * (t / 0.5);
                       } else {
                           px = front;
                           r = radius * ((1.0 - t) / 0.5);
                       }
                   }};
    Patch patch = {around, 4, true, true, true, false,
                   [=](double s, double t) { return diskSample(lathe, radius, s, t); }};
    return addPatch(mesh, patch, what);
}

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

bool addBlade(Mesh& mesh, const Blade& blade, int around, int along, const char* what)
{
    const int capRows = 2;
    Patch patch = {around, along + 2 * capRows, true, true, true, blade.flip,
                   [&](double s, double t) {
                       // Rows: a rounded cap at each end, the span between.
                       double total = along + 2 * capRows;
                       double row = t * total;
                       double span, squeeze;
                       if (row < capRows) {
                           span = 0.0;
                           squeeze = std::sin(0.5 * PI * row / capRows);
                       } else if (row > total - capRows) {
                           span = 1.0;
                           squeeze = std::sin(0.5 * PI * (total - row) / capRows);
                       } else {
                           span = (row - capRows) / along;
                           squeeze = 1.0;
                       }
                       Vec3 leading = blade.rootLeading +
                                      (blade.tipLeading - blade.rootLeading) * span;
                       double chord = blade.rootChord + (blade.tipChord - blade.rootChord) * span;
                       double thick = blade.rootThick + (blade.tipThick - blade.rootThick) * span;
                       double angle = 2.0 * PI * s;
                       // 0 at the leading edge, pi at the trailing edge.
                       double along01 = 0.5 + 0.5 * std::cos(angle);
                       double across = 0.5 * thick * std::sin(angle) * (0.55 + 0.45 * std::cos(angle));
                       double mid = 0.5 * chord;
                       Vec3 p = leading;
                       p.x -= mid - (along01 - 0.5) * chord * squeeze;
                       p = p + blade.thicknessAxis * (across * squeeze);
                       return Sample{p, 1.0 - std::fabs(1.0 - 2.0 * s), span};
                   }};
    return addPatch(mesh, patch, what);
}

Blade mirrored(Blade blade)
{
    blade.rootLeading.z = -blade.rootLeading.z;
    blade.tipLeading.z = -blade.tipLeading.z;
    blade.thicknessAxis.z = -blade.thicknessAxis.z;
    blade.flip = !blade.flip;
    return blade;
}

// ---------------------------------------------------------------------------
// The ship. x points forward, y up, z to starboard. The whole ship is then
// scaled and turned by HEADING_DEGREES about y, so that the first view, which
// looks along -z, meets it from ahead and to starboard rather than square
// from the side.

enum : int32_t { MAT_HULL, MAT_CANOPY, MAT_ENGINE, MAT_GLOW, MAT_WING, MATERIAL_COUNT };

const double HEADING_DEGREES = 32.0;
const double SCALE = 1.06; // fills the first view without reaching 9 units
const double HULL_REAR = -6.0, HULL_FRONT = 8.0, HULL_SY = 0.7, BOW_CAP = 0.55;
const double POD_Z = 3.9, POD_Y = -1.0;
const double POD_REAR = -6.0, POD_FRONT = 2.0;

double hullRadius(double k)
{
    static const std::vector<double> keys = {1.12, 1.30, 1.46, 1.56, 1.62, 1.62, 1.56,
                                             1.44, 1.26, 1.04, 0.80, 0.52, 0.22};
    return spline(keys, k);
}

// The hull's radius at an axial position along its body.
double hullRadiusAt(double x)
{
    return hullRadius((x - HULL_REAR) / (HULL_FRONT - BOW_CAP - HULL_REAR));
}

void hullProfile(double t, double& x, double& r, double& v)
{
    // Rear plate (t < 0.04) and rounded bow tip (t > 0.96) meet the axis.
    const double plate = 0.04, tip = 0.96;
    if (t < plate) {
        x = HULL_REAR;
        r = hullRadius(0.0) * (t / plate);
        v = 0.0;
    } else if (t > tip) {
        double k = (t - tip) / (1.0 - tip);
        x = HULL_FRONT - BOW_CAP + BOW_CAP * std::sin(0.5 * PI * k);
        r = hullRadius(1.0) * std::cos(0.5 * PI * k);
        v = 1.0;
    } else {
        double k = (t - plate) / (tip - plate);
        x = HULL_REAR + k * (HULL_FRONT - BOW_CAP - HULL_REAR);
        r = hullRadius(k);
        v = k;
    }
}

bool buildHull(Mesh& mesh)
{
    Lathe hull = {0.0, 0.0, HULL_SY, 1.0, hullProfile};
    return addLathe(mesh, hull, 36, 26, "the hull");
}

bool buildBridge(Mesh& mesh)
{
    // A long dome on the upper bow, its lower half inside the hull.
    Lathe dome = {0.82, 0.0, 0.6, 0.8, [](double t, double& x, double& r, double& v) {
                      double a = PI * t;
                      x = 3.0 - 2.4 * std::cos(a);
                      r = std::pow(std::sin(a), 0.8) * (1.0 - 0.25 * t);
                      v = t;
                  }};
    if (!addLathe(mesh, dome, 24, 12, "the bridge dome"))
        return false;
    // A sensor blister under the bow.
    Lathe blister = {-0.74, 0.0, 0.45, 0.6, [](double t, double& x, double& r, double& v) {
                         double a = PI * t;
                         x = 5.3 - 0.9 * std::cos(a);
                         r = std::sin(a);
                         v = 0.55 + 0.3 * t;
                     }};
    return addLathe(mesh, blister, 12, 6, "the sensor blister");
}

bool buildCollars(Mesh& mesh)
{
    // Two rings around the hull, one around each pod's intake.
    struct Collar {
        double x, y0, z0, major, minor, sy;
        int around;
    };
    const Collar collars[] = {
        {4.8, 0.0, 0.0, hullRadiusAt(4.8) + 0.02, 0.16, HULL_SY, 24},
        {-4.2, 0.0, 0.0, hullRadiusAt(-4.2) + 0.02, 0.2, HULL_SY, 24},
        {POD_FRONT - 0.5, POD_Y, POD_Z, 0.72, 0.13, 1.0, 14},
        {POD_FRONT - 0.5, POD_Y, -POD_Z, 0.72, 0.13, 1.0, 14},
    };
    for (const Collar& c : collars) {
        Lathe ring = {c.y0, c.z0, c.sy, 1.0, [c](double t, double& x, double& r, double& v) {
                          double a = 2.0 * PI * t;
                          x = c.x + c.minor * std::cos(a);
                          r = c.major - c.minor * std::sin(a);
                          v = 1.0 - std::fabs(1.0 - 2.0 * t);
                      }};
        if (!addRing(mesh, ring, c.around, 5, "a collar"))
            return false;
    }
    return true;
}

void podProfile(double t, double& x, double& r, double& v)
{
    // rear axis -> rear rim -> body -> intake lip -> recessed intake face
    static const std::vector<double> body = {0.50, 0.62, 0.70, 0.74, 0.75, 0.74, 0.70, 0.64};
    const double rear = 0.05, lip = 0.9;
    if (t < rear) {
        x = POD_REAR;
        r = 0.5 * t / rear;
        v = 0.0;
    } else if (t <= lip) {
        double k = (t - rear) / (lip - rear);
        x = POD_REAR + k * (POD_FRONT - POD_REAR);
        r = spline(body, k);
        v = k;
    } else {
        double k = (t - lip) / (1.0 - lip);
        x = POD_FRONT - 0.25 * k;
        r = 0.64 * (1.0 - k);
        v = 1.0;
    }
}

bool buildPods(Mesh& mesh)
{
    for (double side : {1.0, -1.0}) {
        Lathe pod = {POD_Y, side * POD_Z, 1.0, 1.0, podProfile};
        if (!addLathe(mesh, pod, 18, 14, "an outrigger pod"))
            return false;
    }
    return true;
}

// A nozzle bell behind a body: a recessed floor, the inner wall flaring back
// to the lip, the outer wall forward to where it meets the body.
struct Nozzle {
    double y0, z0, sy;
    double front, length;
    double throat, lipRadius;
    int around;
};

double nozzleFloor(const Nozzle& n) { return n.front - 0.25 * n.length; }

bool addNozzle(Mesh& mesh, const Nozzle& n, const char* what)
{
    Lathe bell = {n.y0, n.z0, n.sy, 1.0, [n](double t, double& x, double& r, double& v) {
                      const double floor = 0.15, inner = 0.5, rim = 0.58;
                      double rear = n.front - n.length;
                      double floorX = nozzleFloor(n);
                      if (t < floor) {
                          x = floorX;
                          r = n.throat * t / floor;
                          v = 0.1;
                      } else if (t < inner) {
                          double k = (t - floor) / (inner - floor);
                          x = floorX + (rear - floorX) * k;
                          r = n.throat + (n.lipRadius - 0.06 - n.throat) * k * k;
                          v = 0.1 + 0.2 * k;
                      } else if (t < rim) {
                          double k = (t - inner) / (rim - inner);
                          x = rear;
                          r = n.lipRadius - 0.06 + 0.06 * k;
                          v = 0.3;
                      } else {
                          double k = (t - rim) / (1.0 - rim);
                          x = rear + (n.front + 0.2 - rear) * k;
                          r = k < 0.9 ? n.lipRadius - 0.15 * k
                                      : (n.lipRadius - 0.135) * (1.0 - k) / 0.1;
                          v = 0.3 + 0.3 * k;
                      }
                  }};
    return addLathe(mesh, bell, n.around, 10, what);
}

const Nozzle MAIN_NOZZLE = {0.0, 0.0, HULL_SY, HULL_REAR + 0.1, 1.3, 0.62, 1.12, 24};
const Nozzle POD_NOZZLES[2] = {
    {POD_Y, POD_Z, 1.0, POD_REAR + 0.1, 0.9, 0.3, 0.55, 14},
    {POD_Y, -POD_Z, 1.0, POD_REAR + 0.1, 0.9, 0.3, 0.55, 14},
};

bool buildEngines(Mesh& mesh)
{
    if (!addNozzle(mesh, MAIN_NOZZLE, "the main nozzle"))
        return false;
    // A sensor probe ahead of the bow, starting inside it.
    Lathe probe = {0.0, 0.0, 1.0, 1.0, [](double t, double& x, double& r, double& v) {
                       x = HULL_FRONT - 0.4 + 0.85 * t;
                       r = t < 0.7 ? 0.07 : 0.07 * std::sqrt((1.0 - t) / 0.3);
                       r = t < 0.05 ? 0.07 * t / 0.05 : r;
                       v = 0.5 + 0.4 * t;
                   }};
    if (!addLathe(mesh, probe, 8, 8, "the probe"))
        return false;
    for (const Nozzle& n : POD_NOZZLES)
        if (!addNozzle(mesh, n, "a pod nozzle"))
            return false;
    return true;
}

bool buildGlow(Mesh& mesh)
{
    // Exhaust plates just behind the nozzle floors, and the pods' intakes.
    const Nozzle& m = MAIN_NOZZLE;
    if (!addDisk(mesh, nozzleFloor(m) - 0.02, m.y0, m.z0, m.sy, m.throat + 0.05, 0.02, false,
                 m.around, "the main exhaust"))
        return false;
    for (const Nozzle& n : POD_NOZZLES) {
        if (!addDisk(mesh, nozzleFloor(n) - 0.02, n.y0, n.z0, 1.0, n.throat + 0.04, 0.02, false,
                     n.around, "a pod exhaust"))
            return false;
        if (!addDisk(mesh, POD_FRONT - 0.22, n.y0, n.z0, 1.0, 0.56, 0.02, true, n.around,
                     "an intake"))
            return false;
    }
    return true;
}

bool buildWings(Mesh& mesh)
{
    // Swept wings drooping from the hull down to the pods.
    Blade wing = {{-0.3, -0.35, 0.8}, {-2.0, POD_Y, POD_Z}, 5.4, 2.8, 0.34, 0.2,
                  {0.0, 1.0, 0.0}, false};
    // Small canards on the bow, tilted up.
    Blade canard = {{4.6, -0.15, 0.7}, {3.5, 0.2, 2.3}, 1.9, 0.8, 0.18, 0.08,
                    {0.0, 1.0, 0.0}, false};
    for (const Blade& blade : {wing, canard}) {
        if (!addBlade(mesh, blade, 10, 6, "a wing"))
            return false;
        if (!addBlade(mesh, mirrored(blade), 10, 6, "a wing"))
            return false;
    }
    return true;
}

bool buildFins(Mesh& mesh)
{
    // A swept dorsal fin over the stern, a short keel under it, and a canted
    // fin on each pod.
    Blade dorsal = {{-2.6, 0.7, 0.0}, {-4.8, 2.5, 0.0}, 3.3, 1.3, 0.3, 0.14,
                    {0.0, 0.0, 1.0}, true};
    Blade keel = {{-3.2, -0.7, 0.0}, {-4.2, -1.7, 0.0}, 2.4, 1.2, 0.26, 0.14,
                  {0.0, 0.0, 1.0}, false};
    Blade podFin = {{-3.4, POD_Y + 0.55, POD_Z}, {-4.9, POD_Y + 1.6, POD_Z + 0.4}, 2.4, 1.1,
                    0.2, 0.1, {0.0, 0.0, 1.0}, true};
    if (!addBlade(mesh, dorsal, 10, 6, "the dorsal fin"))
        return false;
    if (!addBlade(mesh, keel, 10, 4, "the keel"))
        return false;
    if (!addBlade(mesh, podFin, 10, 4, "a pod fin"))
        return false;
    return addBlade(mesh, mirrored(podFin), 10, 4, "a pod fin");
}

void placeShip(std::vector<Mesh>& meshes)
{
    double a = HEADING_DEGREES * PI / 180.0;
    double c = SCALE * std::cos(a), s = SCALE * std::sin(a);
    for (Mesh& mesh : meshes)
        for (Vertex& v : mesh.vertices) {
            Vec3 p = v.position;
            // The bow swings from +x toward +z, toward the first view.
            v.position = {p.x * c - p.z * s, p.y * SCALE, p.x * s + p.z * c};
        }
}

struct MaterialRecipe {
    const char* name;
    double diffuse[3];
    double emissive[3];
    const char* texture;
};

const MaterialRecipe MATERIALS[MATERIAL_COUNT] = {
    {"hull", {0.88, 0.88, 0.88}, {0.0, 0.0, 0.0}, "hull.tga"},
    {"canopy", {0.9, 0.9, 0.9}, {0.05, 0.05, 0.05}, "canopy.tga"},
    {"engine", {0.85, 0.85, 0.85}, {0.0, 0.0, 0.0}, "engine.tga"},
    {"glow", {1.0, 1.0, 1.0}, {0.85, 0.85, 0.85}, "glow.tga"},
    {"wing", {0.88, 0.88, 0.88}, {0.0, 0.0, 0.0}, "wing.tga"},
};

struct MeshRecipe {
    const char* name;
    int32_t material;
    bool (*build)(Mesh&);
};

const MeshRecipe MESHES[] = {
    {"Hull", MAT_HULL, buildHull},       {"Bridge", MAT_CANOPY, buildBridge},
    {"Collars", MAT_ENGINE, buildCollars}, {"Pods", MAT_ENGINE, buildPods},
    {"Engines", MAT_ENGINE, buildEngines}, {"Glow", MAT_GLOW, buildGlow},
    {"Wings", MAT_WING, buildWings},     {"Fins", MAT_WING, buildFins},
};

// ---------------------------------------------------------------------------
// MilkShape 3D ASCII output

// Six decimals, and never "-0.000000".
std::string number(double value)
{
    if (std::fabs(value) < 5e-7)
        value = 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

std::vector<Vec3> smoothNormals(const Mesh& mesh)
{
    std::vector<Vec3> sum(mesh.vertices.size(), Vec3{0, 0, 0});
    for (const Triangle& t : mesh.triangles) {
        Vec3 a = mesh.vertices[t.corner[0]].position;
        Vec3 b = mesh.vertices[t.corner[1]].position;
        Vec3 c = mesh.vertices[t.corner[2]].position;
        Vec3 n = unit(cross(b - a, c - a));
        for (uint32_t corner : t.corner)
            sum[corner] = sum[corner] + n;
    }
    for (Vec3& n : sum)
        n = unit(n);
    return sum;
}

void writeMesh(FILE* out, const Mesh& mesh)
{
    std::fprintf(out, "\"%s\" 0 %d\n", mesh.name.c_str(), int(mesh.materialIndex));
    std::fprintf(out, "%zu\n", mesh.vertices.size());
    for (const Vertex& v : mesh.vertices)
        std::fprintf(out, "0 %s %s %s %s %s -1\n", number(v.position.x).c_str(),
                     number(v.position.y).c_str(), number(v.position.z).c_str(),
                     number(v.u).c_str(), number(v.v).c_str());
    std::vector<Vec3> normals = smoothNormals(mesh);
    std::fprintf(out, "%zu\n", normals.size());
    for (const Vec3& n : normals)
        std::fprintf(out, "%s %s %s\n", number(n.x).c_str(), number(n.y).c_str(),
                     number(n.z).c_str());
    std::fprintf(out, "%zu\n", mesh.triangles.size());
    for (const Triangle& t : mesh.triangles)
        std::fprintf(out, "0 %u %u %u %u %u %u 1\n", t.corner[0], t.corner[1], t.corner[2],
                     t.corner[0], t.corner[1], t.corner[2]);
}

void writeMaterial(FILE* out, const MaterialRecipe& m)
{
    const double* d = m.diffuse;
    const double* e = m.emissive;
    std::fprintf(out, "\"%s\"\n", m.name);
    std::fprintf(out, "%s %s %s 1.000000\n", number(d[0] * 0.3).c_str(),
                 number(d[1] * 0.3).c_str(), number(d[2] * 0.3).c_str());
    std::fprintf(out, "%s %s %s 1.000000\n", number(d[0]).c_str(), number(d[1]).c_str(),
                 number(d[2]).c_str());
    std::fprintf(out, "0.000000 0.000000 0.000000 1.000000\n");
    std::fprintf(out, "%s %s %s 1.000000\n", number(e[0]).c_str(), number(e[1]).c_str(),
                 number(e[2]).c_str());
    std::fprintf(out, "0.000000\n1.000000\n");
    std::fprintf(out, "\"%s\"\n\"\"\n", m.texture);
}

bool writeModel(const std::string& path, const std::vector<Mesh>& meshes)
{
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "make_assets: cannot write %s\n", path.c_str());
        return false;
    }
    std::fprintf(out, "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\n");
    std::fprintf(out, "Meshes: %zu\n", meshes.size());
    for (const Mesh& mesh : meshes)
        writeMesh(out, mesh);
    std::fprintf(out, "\nMaterials: %d\n", int(MATERIAL_COUNT));
    for (const MaterialRecipe& m : MATERIALS)
        writeMaterial(out, m);
    std::fprintf(out, "\nBones: 0\nGroupComments: 0\nMaterialComments: 0\n"
                      "BoneComments: 0\nModelComment: 0\n");
    bool ok = std::ferror(out) == 0;
    ok = std::fclose(out) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "make_assets: cannot write %s\n", path.c_str());
    return ok;
}

// ---------------------------------------------------------------------------
// Textures. Row 0 is the bottom row (texture v = 0), as TGA stores it by
// default and OpenGL reads it.

struct Colour {
    double r, g, b, a;
};

struct Image {
    int width, height;
    std::vector<Colour> pixels;
};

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

// ---------------------------------------------------------------------------
// TGA output: type 2 (raw) or 10 (run-length), 24 or 32 bits, bottom-up rows.

uint8_t toByte(double value)
{
    double v = std::floor(value * 255.0 + 0.5);
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

void putPixel(std::vector<uint8_t>& out, const Colour& c, int bytesPerPixel)
{
    out.push_back(toByte(c.b));
    out.push_back(toByte(c.g));
    out.push_back(toByte(c.r));
    if (bytesPerPixel == 4)
        out.push_back(toByte(c.a));
}

bool writeTga(const std::string& path, const Image& image, int bitsPerPixel, bool runLength)
{
    int bytesPerPixel = bitsPerPixel / 8;
    std::vector<uint8_t> out = {
        0, 0, uint8_t(runLength ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0,
        uint8_t(image.width & 0xFF), uint8_t(image.width >> 8),
        uint8_t(image.height & 0xFF), uint8_t(image.height >> 8), uint8_t(bitsPerPixel),
        uint8_t(bytesPerPixel == 4 ? 8 : 0), // alpha bits; origin bottom left
    };
    for (int y = 0; y < image.height; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < image.width; ++x)
            putPixel(row, image.pixels[size_t(y) * size_t(image.width) + size_t(x)],
                     bytesPerPixel);
        if (runLength) {
            size_t start = out.size();
            out.resize(start + tgaRowPacketsBound(image.width, bytesPerPixel));
            out.resize(start + encodeTgaRow(row.data(), image.width, bytesPerPixel, &out[start]));
        } else {
            out.insert(out.end(), row.begin(), row.end());
        }
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file && std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if (file)
        ok = std::fclose(file) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "make_assets: cannot write %s\n", path.c_str());
    return ok;
}

struct TextureRecipe {
    const char* file;
    Image (*paint)();
    int bitsPerPixel;
    bool runLength;
};

const TextureRecipe TEXTURES[] = {
    {"hull.tga", paintHull, 24, false},    {"canopy.tga", paintCanopy, 32, false},
    {"engine.tga", paintEngine, 24, true}, {"glow.tga", paintGlow, 32, true},
    {"wing.tga", paintWing, 24, true},
};

bool withinReach(const std::vector<Mesh>& meshes, double reach)
{
    for (const Mesh& mesh : meshes)
        for (const Vertex& v : mesh.vertices)
            if (dot(v.position, v.position) > reach * reach) {
                std::fprintf(stderr, "make_assets: %s reaches beyond %g units\n",
                             mesh.name.c_str(), reach);
                return false;
            }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_assets OUTPUT_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::vector<Mesh> meshes;
    for (const MeshRecipe& recipe : MESHES) {
        Mesh mesh;
        mesh.name = recipe.name;
        mesh.materialIndex = recipe.material;
        if (!recipe.build(mesh))
            return 1;
        meshes.push_back(mesh);
    }
    placeShip(meshes);
    // The first view sees 10.5 units either side of the origin.
    if (!withinReach(meshes, 9.0))
        return 1;
    if (!writeModel(dir + "/enterprise.txt", meshes))
        return 1;
    for (const TextureRecipe& t : TEXTURES)
        if (!writeTga(dir + "/" + t.file, t.paint(), t.bitsPerPixel, t.runLength))
            return 1;
    return 0;
}
