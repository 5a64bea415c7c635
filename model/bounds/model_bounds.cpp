/*
 * Measures a model by walking the packed x, y, z positions of every mesh, once for the box along
 * each axis and once for the reach from a given centre. The two functions are independent, and
 * neither changes the model.
 */
#include "model_bounds.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace msa {

ModelBox modelBox(const Model* model)
{
    const float none = std::numeric_limits<float>::quiet_NaN();
    // Starting inside out lets the first number on an axis set both ends.
    ModelBox box = {false, {HUGE_VALF, HUGE_VALF, HUGE_VALF}, {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF}};
    bool numbered[3] = {false, false, false};
    for (uint32_t m = 0; m < model->meshCount; ++m) {
        const Mesh& mesh = model->meshes[m];
        box.hasVertices = box.hasVertices || mesh.vertexCount > 0;
        for (size_t v = 0; v < mesh.vertexCount; ++v) {
            const float* p = mesh.positions + 3 * v;
            for (int a = 0; a < 3; ++a) {
                if (std::isnan(p[a]))
                    continue;
                numbered[a] = true;
                if (p[a] < box.minimum[a])
                    box.minimum[a] = p[a];
                if (p[a] > box.maximum[a])
                    box.maximum[a] = p[a];
            }
        }
    }
    // Without this an axis with no numbers would keep its inside-out infinities.
    for (int a = 0; a < 3; ++a)
        if (!numbered[a])
            box.minimum[a] = box.maximum[a] = none;
    return box;
}

// Compares squared distances and takes one root at the end: (3, 4, 0) from the origin gives 25,
// then 5. fmax passes over a NaN, so a vertex with a NaN coordinate does not count.
double farthestVertexDistance(const Model* model, const double centre[3])
{
    double largest = 0;
    for (uint32_t m = 0; m < model->meshCount; ++m) {
        const Mesh& mesh = model->meshes[m];
        for (size_t v = 0; v < mesh.vertexCount; ++v) {
            const float* p = mesh.positions + 3 * v;
            double dx = double{p[0]} - centre[0], dy = double{p[1]} - centre[1], dz = double{p[2]} - centre[2];
            largest = std::fmax(largest, dx * dx + dy * dy + dz * dz);
        }
    }
    return std::sqrt(largest);
}

} // namespace msa
