// Pictures of a model as the viewer shows it, drawn offscreen with the
// viewer's own scene, light, materials, projection and frame, into memory.
// No window and no X server: Mesa's surfaceless EGL platform. The caller
// decodes the textures and owns the picture.
#pragma once

#include <msa/image.h>
#include <msa/model.h>

#include <cstdint>
#include <string>

// What the picture shows where the model is not.
struct RenderBackground {
    uint8_t red, green, blue; // unused when transparent
    bool transparent;         // alpha 0 there, and 255 wherever the model is drawn
};

struct RenderView {
    int32_t width, height;  // the picture, in pixels
    float zoom, yaw, pitch; // as the viewer's view state
    bool texturing;         // false: as the viewer's key 1 (GL_TEXTURE_2D disabled)
    bool fit;               // centre the model's bounding sphere and fill the picture with it (zoom unused)
    RenderBackground background;
};

// 250 x 250, the viewer's start view, textured, not fitted, on the
// viewer's black.
RenderView defaultRenderView();

// A picture drawn: rows top first, no padding; 3 bytes a pixel (R, G, B),
// or 4 (R, G, B, A) on a transparent background.
struct RenderedPicture {
    int32_t width, height;
    int32_t channels; // 3 or 4
    uint8_t* pixels;  // released by freePicture
};

// Draws the viewer's first frame of model offscreen into *picture.
// textures holds model->materialCount entries (or is null): each material's
// image (3 or 4 channels, row 0 uploaded first, at v = 0), or null, which
// draws the viewer's checkerboard. Each is uploaded as the viewer uploads a
// TGA it decoded, so a TGA decoded as the viewer decodes it gives the
// viewer's very frame; any size is taken, scaled to a power of two as the
// viewer's upload scales. The images stay the caller's. False with *error
// set, and *picture empty, on failure. Prints nothing.
bool renderModel(const msa::Model* model, const msa::Image* const* textures, const RenderView& view,
                 RenderedPicture* picture, std::string* error);
void freePicture(RenderedPicture* picture);
