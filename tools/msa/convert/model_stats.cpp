/*
 * Adds up the vertex and triangle counts of the meshes, then derives the centre from the bounding
 * box and the radius from the vertex farthest from that centre.
 */
#include "model_stats.h"

#include "model_bounds.h"

namespace msa {

ModelStats modelStats(const Model* model)
{
    ModelStats stats = {};
    for (uint32_t m = 0; m < model->meshCount; m++) {
        stats.vertices += model->meshes[m].vertexCount;
        stats.triangles += model->meshes[m].triangleCount;
    }
    msa::ModelBox box = msa::modelBox(model);
    stats.hasBounds = box.hasVertices;
    if (!stats.hasBounds)
        return stats;
    double centre[3];
    for (int k = 0; k < 3; k++) {
        stats.minimum[k] = box.minimum[k];
        stats.maximum[k] = box.maximum[k];
        // Halving before adding keeps two large bounds from overflowing to infinity.
        stats.centre[k] = stats.minimum[k] * 0.5f + stats.maximum[k] * 0.5f;
        centre[k] = stats.centre[k];
    }
    stats.radius = static_cast<float>(msa::farthestVertexDistance(model, centre));
    return stats;
}

} // namespace msa
