// Writes the bundled model, "enterprise.txt", and its TGA textures into a
// folder: a twin-outrigger survey cruiser built from surfaces of revolution
// and lofted wings, with procedurally painted plating. The output depends on
// nothing but these sources (and the C library's trigonometry), so the
// committed assets can be checked against it.
//
//   make_assets OUTPUT_DIR

#include "model_writer.h"
#include "painting.h"
#include "ship.h"
#include "tga_writer.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_assets OUTPUT_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::vector<Mesh> meshes;
    if (!buildShip(meshes))
        return 1;
    if (!writeModel(dir + "/enterprise.txt", meshes, MATERIALS, MATERIAL_COUNT))
        return 1;
    for (const TextureRecipe& t : TEXTURES)
        if (!writeTga(dir + "/" + t.file, t.paint(), t.bitsPerPixel, t.runLength))
            return 1;
    return 0;
}
