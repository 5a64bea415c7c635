// Pictures of a model as the viewer shows it, drawn offscreen with the
// viewer's own scene, light, materials, projection and frame, and written as
// PNG. No window and no X server: Mesa's surfaceless EGL platform.
#pragma once

#include <msa/model.h>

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

// Draws the viewer's first frame of model offscreen and writes it as an RGB
// PNG to pngPath. texturePaths holds model->materialCount entries (or is
// null): the resolved path of each material's texture, or null when it has
// none; an image the viewer cannot use gets the viewer's checkerboard, as a
// missing one does. False with *error set on failure, and then no file is
// left at pngPath. Prints nothing on stdout.
bool renderModelPng(const Model* model, const char* const* texturePaths, const RenderView& view,
                    const char* pngPath, std::string* error);
