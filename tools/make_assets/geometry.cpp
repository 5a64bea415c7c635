#include "geometry.h"

#include <cmath>
#include <cstdio>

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

namespace {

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

} // namespace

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

bool addLathe(Mesh& mesh, const Lathe& lathe, int around, int along, const char* what)
{
    Patch patch = {around, along, true, true, true, false,
                   [&](double s, double t) { return latheSample(lathe, s, t); }};
    return addPatch(mesh, patch, what);
}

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
