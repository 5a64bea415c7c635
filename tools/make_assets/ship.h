// The bundled ship: a twin-outrigger survey cruiser. Its materials are a fixed table; its meshes
// are built into a caller's list, placed for the first view, or refused with a line on stderr.
#pragma once

#include "geometry.h"

#include <cstdint>
#include <vector>

enum : int32_t { MAT_HULL, MAT_CANOPY, MAT_ENGINE, MAT_GLOW, MAT_WING, MATERIAL_COUNT };

struct MaterialRecipe {
    const char* name;
    double diffuse[3];
    double emissive[3];
    const char* texture;
};

extern const MaterialRecipe MATERIALS[MATERIAL_COUNT];

bool buildShip(std::vector<Mesh>& meshes);
