// Pictures of a model as the viewer shows it, drawn offscreen with the
// viewer's own scene, light, materials, projection and frame, into memory.
// No window and no X server: Mesa's surfaceless EGL platform. The caller
// decodes the textures and owns the picture.
#pragma once

#include <msa/model.h>
#include <msa/tga.h>

#include <cstdint>
#include <string>

struct RenderView {
    int32_t width, height;  // the picture, in pixels
    float zoom, yaw, pitch; // as the viewer's view state
    bool texturing;         // false: as the viewer's key 1 (GL_TEXTURE_2D disabled)
    bool fit;               // centre the model's bounding sphere and fill the picture with it (zoom unused)
};

// 250 x 250, the viewer's start view, textured, not fitted.
RenderView defaultRenderView();

// A picture drawn: rows top first, 3 bytes a pixel (R, G, B), no padding.
struct RenderedPicture {
    int32_t width, height;
    uint8_t* rgb; // released by freePicture
};

// Draws the viewer's first frame of model offscreen into *picture.
// textures holds model->materialCount entries (or is null): each material's
// image, decoded from its TGA file as the viewer decodes it (option value
// 1), or null, which draws the viewer's checkerboard. The images stay the
// caller's. False with *error set, and *picture empty, on failure. Prints
// nothing.
bool renderModel(const msa::Model* model, const msa::TgaImage* const* textures, const RenderView& view,
                 RenderedPicture* picture, std::string* error);
void freePicture(RenderedPicture* picture);
