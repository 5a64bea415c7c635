// The extent of a model, over every vertex of every mesh, for describing it
// and for framing it in a picture. No OpenGL.
#pragma once

#include <msa/model.h>

namespace msa {

struct ModelBox {
    bool hasVertices;
    // A coordinate that is not a number takes no part; an axis that has no
    // number at all is not a number at both ends.
    float minimum[3];
    float maximum[3];
};

ModelBox modelBox(const Model* model);

// The largest distance from centre to a vertex, in double precision; 0 for
// a model without vertices.
double farthestVertexDistance(const Model* model, const double centre[3]);

} // namespace msa
