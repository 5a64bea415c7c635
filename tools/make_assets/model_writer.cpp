/*
 * Streams the model as text in one pass, each list preceded by its count, so the order of the
 * print calls is the file format. Each mesh goes out as vertices, normals, then triangles; normals
 * are not stored in the mesh but derived from its triangles while writing. Write errors are not
 * checked per call but gathered once at the end.
 */
#include "model_writer.h"

#include <cmath>
#include <cstdio>

namespace {

// Six decimals, and never "-0.000000".
std::string number(double value)
{
    // Half of the last printed digit: -0.0000004 would print as "-0.000000" and becomes 0, while
    // -0.0000006 still prints as "-0.000001".
    if (std::fabs(value) < 5e-7)
        value = 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// Returns one normal per vertex, in vertex order. Face normals are made unit length before
// summing, so a large triangle weighs no more than a small one. A vertex used by no triangle keeps
// a zero normal, which unit() passes through.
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
    // The second index triple selects normals; it repeats the first because normals run parallel
    // to vertices.
    for (const Triangle& t : mesh.triangles)
        std::fprintf(out, "0 %u %u %u %u %u %u 1\n", t.corner[0], t.corner[1], t.corner[2],
                     t.corner[0], t.corner[1], t.corner[2]);
}

void writeMaterial(FILE* out, const MaterialRecipe& m)
{
    const double* d = m.diffuse;
    const double* e = m.emissive;
    std::fprintf(out, "\"%s\"\n", m.name);
    // The ambient colour is 30% of the diffuse one: 0.5 gives 0.150000.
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

} // namespace

bool writeModel(const std::string& path, const std::vector<Mesh>& meshes,
                const MaterialRecipe* materials, size_t materialCount)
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
    std::fprintf(out, "\nMaterials: %zu\n", materialCount);
    for (size_t i = 0; i < materialCount; ++i)
        writeMaterial(out, materials[i]);
    std::fprintf(out, "\nBones: 0\nGroupComments: 0\nMaterialComments: 0\n"
                      "BoneComments: 0\nModelComment: 0\n");
    // The error flag must be read before fclose ends the stream. Closing flushes buffered text and
    // can itself fail, and it stands left of && so that it runs even after an earlier error.
    bool ok = std::ferror(out) == 0;
    ok = std::fclose(out) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "make_assets: cannot write %s\n", path.c_str());
    return ok;
}
