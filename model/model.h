// The model on screen: loadModel reads a MilkShape 3D ASCII file (the
// reading itself is <msa/model.h>, free of OpenGL), echoes its material-count
// line and makes one texture per material; drawModel draws it and freeModel
// releases it. loadModel and drawModel need a current OpenGL context.
#pragma once

#include <msa/model.h>

// The viewer's names for the reader's records.
using msa::Material;
using msa::Mesh;
using msa::Model;

namespace msa {
struct TgaImage;
}
using msa::TgaImage;

// Reads the file, echoes its material-count line, then makes each
// material's texture in order (an empty line before each, and the texture's
// own failure line, if any). A file that cannot be opened or is corrupt
// costs one line on standard output and ends the process with status 1,
// before any texture is made.
Model* loadModel(const char* fileName);

// The texture loadModel makes for one material, from the image decoded from
// the material's TGA file as the viewer decodes it (option value 1), with
// the same filters and blending; null gives the checkerboard. Prints
// nothing and leaves the texture bound; needs a current OpenGL context.
unsigned int createMaterialTexture(const TgaImage* image);

// One indexed draw per mesh from its arrays, with its material's texture,
// diffuse colour and emission; matrices are left alone. A mesh whose
// material index is -1 or out of range is drawn untextured, in white.
void drawModel(const Model* model);

// Releases every table and the record itself, writing "freed mesh N" for
// each mesh; texture objects stay.
void freeModel(Model* model);
