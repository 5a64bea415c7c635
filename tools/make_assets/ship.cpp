#include "ship.h"

#include <cmath>
#include <cstdio>

const MaterialRecipe MATERIALS[MATERIAL_COUNT] = {
    {"hull", {0.88, 0.88, 0.88}, {0.0, 0.0, 0.0}, "hull.tga"},
    {"canopy", {0.9, 0.9, 0.9}, {0.05, 0.05, 0.05}, "canopy.tga"},
    {"engine", {0.85, 0.85, 0.85}, {0.0, 0.0, 0.0}, "engine.tga"},
    {"glow", {1.0, 1.0, 1.0}, {0.85, 0.85, 0.85}, "glow.tga"},
    {"wing", {0.88, 0.88, 0.88}, {0.0, 0.0, 0.0}, "wing.tga"},
};

namespace {

// The ship. x points forward, y up, z to starboard. The whole ship is then
// scaled and turned by HEADING_DEGREES about y, so that the first view, which
// looks along -z, meets it from ahead and to starboard rather than square
// from the side.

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

bool buildShip(std::vector<Mesh>& meshes)
{
    for (const MeshRecipe& recipe : MESHES) {
        Mesh mesh;
        mesh.name = recipe.name;
        mesh.materialIndex = recipe.material;
        if (!recipe.build(mesh))
            return false;
        meshes.push_back(mesh);
    }
    placeShip(meshes);
    // The first view sees 10.5 units either side of the origin.
    return withinReach(meshes, 9.0);
}
