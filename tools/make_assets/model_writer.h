// Writes meshes and materials as a MilkShape 3D ASCII file, with smooth normals and six-decimal
// numbers; false, with a line on stderr, when the file cannot be written.
#pragma once

#include "geometry.h"
#include "ship.h"

#include <cstddef>
#include <string>
#include <vector>

bool writeModel(const std::string& path, const std::vector<Mesh>& meshes,
                const MaterialRecipe* materials, size_t materialCount);
