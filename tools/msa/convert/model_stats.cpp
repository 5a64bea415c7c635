#include "model_stats.h"

#include <algorithm>
#include <cmath>

namespace msa {

ModelStats modelStats(const Model* model)
{
    ModelStats stats = {};
    for (uint32_t m = 0; m < model->meshCount; m++) {
        const Mesh& mesh = model->meshes[m];
        stats.vertices += mesh.vertexCount;
        stats.triangles += mesh.triangleCount;
        for (uint32_t v = 0; v < mesh.vertexCount; v++) {
            const float* p = mesh.positions + 3 * size_t{v};
            for (int k = 0; k < 3; k++) {
                if (!stats.hasBounds) {
                    stats.minimum[k] = stats.maximum[k] = p[k];
                    continue;
                }
                stats.minimum[k] = std::min(stats.minimum[k], p[k]);
                stats.maximum[k] = std::max(stats.maximum[k], p[k]);
            }
            stats.hasBounds = true;
        }
    }
    if (!stats.hasBounds)
        return stats;
    for (int k = 0; k < 3; k++)
        stats.centre[k] = stats.minimum[k] * 0.5f + stats.maximum[k] * 0.5f;
    double farthest = 0;
    for (uint32_t m = 0; m < model->meshCount; m++) {
        const Mesh& mesh = model->meshes[m];
        for (uint32_t v = 0; v < mesh.vertexCount; v++) {
            const float* p = mesh.positions + 3 * size_t{v};
            double dx = double{p[0]} - stats.centre[0], dy = double{p[1]} - stats.centre[1],
                   dz = double{p[2]} - stats.centre[2];
            farthest = std::max(farthest, dx * dx + dy * dy + dz * dz);
        }
    }
    stats.radius = static_cast<float>(std::sqrt(farthest));
    return stats;
}

} // namespace msa
