#include "render.h"

#include "egl_context.h"
#include "model.h"
#include "model_bounds.h"
#include "scene.h"

#include <GL/gl.h>
#include <msa/tga.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

RenderView defaultRenderView()
{
    return RenderView{250, 250, INITIAL_VIEW.zoom, INITIAL_VIEW.yaw, INITIAL_VIEW.pitch, true, false, {0, 0, 0, false}};
}

// ---- fitting ----

struct Fit {
    float centre[3];
    float distance;        // from the eye to the centre
    float projectionScale; // 1, or what keeps the sphere between the clipping planes
};

static const double NEAR_PLANE = 1.0;
static const double FAR_PLANE = 2000.0;
static const double HALF_FIELD_OF_VIEW = 22.5 * M_PI / 180.0;

// The centre of the bounding box, in double precision, and the largest
// distance of a vertex from it.
static void boundingSphere(const Model* model, double centre[3], double* radius)
{
    msa::ModelBox box = msa::modelBox(model);
    for (int a = 0; a < 3; ++a)
        centre[a] = box.minimum[a] <= box.maximum[a] ? (double{box.minimum[a]} + double{box.maximum[a]}) / 2 : 0.0;
    *radius = msa::farthestVertexDistance(model, centre);
}

// The sphere touches the nearer pair of picture edges. The projection keeps
// the viewer's near and far planes; when the sphere would cross one, eye
// space is shrunk or stretched before the projection instead, which leaves
// the picture and the lighting (done in eye space) as they are and moves
// only the depth range.
static Fit fitModel(const Model* model, int32_t width, int32_t height)
{
    double centre[3], radius = 0;
    boundingSphere(model, centre, &radius);
    double extent = std::fmax(std::fabs(centre[0]), std::fmax(std::fabs(centre[1]), std::fabs(centre[2])));
    // A model whose every vertex is at one point still gets a view.
    radius = std::fmax(radius, 1e-6 * std::fmax(1.0, extent));
    double aspect = double(width) / double(height);
    double halfAngle = std::fmin(HALF_FIELD_OF_VIEW, std::atan(std::tan(HALF_FIELD_OF_VIEW) * aspect));
    double distance = radius / std::sin(halfAngle);
    double scale = 1.0;
    const double margin = 1.01;
    if (distance - radius < NEAR_PLANE * margin)
        scale = NEAR_PLANE * margin / (distance - radius);
    else if (distance + radius > FAR_PLANE / margin)
        scale = FAR_PLANE / margin / (distance + radius);
    return Fit{{float(centre[0]), float(centre[1]), float(centre[2])}, float(distance), float(scale)};
}

// ---- drawing ----

// The reader's record of a TGA with these pixels, as far as the upload
// reads it. The upload only reads the pixels, never writes them.
static TgaImage asTgaRecord(const msa::Image& image)
{
    TgaImage record = {};
    record.imageType = 2;
    record.width = int16_t(image.width);
    record.height = int16_t(image.height);
    record.pixelDepth = uint8_t(8 * image.channels);
    record.bytesPerPixel = image.channels;
    record.imageSize = image.width * image.height * image.channels;
    record.channels = image.channels;
    record.pixels = image.pixels;
    return record;
}

// What loadModel does for each material, from the caller's decoded images;
// a material without one gets the checkerboard the viewer shows for a name
// that opens nothing.
static void createTextures(Material* materials, uint32_t count, const msa::Image* const* textures)
{
    for (uint32_t m = 0; m < count; ++m) {
        const msa::Image* image = textures ? textures[m] : nullptr;
        if (image && image->pixels) {
            TgaImage record = asTgaRecord(*image);
            materials[m].textureId = createMaterialTexture(&record);
        } else {
            materials[m].textureId = createMaterialTexture(nullptr);
        }
    }
}

static void deleteTextures(const Material* materials, uint32_t count)
{
    for (uint32_t m = 0; m < count; ++m)
        glDeleteTextures(1, &materials[m].textureId);
}

// After the viewer's start-up (the scene state, then the textures): the
// window's reshape, then the first frame; key 1 comes between, when asked for.
static void drawFirstFrame(const Model* model, const RenderView& view)
{
    ViewState state = INITIAL_VIEW;
    state.zoom = view.zoom;
    state.yaw = view.yaw;
    state.pitch = view.pitch;
    reshape(view.width, view.height);
    Fit fit = {};
    if (view.fit) {
        fit = fitModel(model, view.width, view.height);
        state.zoom = -fit.distance;
        if (fit.projectionScale != 1.0f) {
            glMatrixMode(GL_PROJECTION);
            glScalef(fit.projectionScale, fit.projectionScale, fit.projectionScale);
            glMatrixMode(GL_MODELVIEW);
        }
    }
    if (!view.texturing) {
        state.texturing = 0;
        applyTexturing(state.texturing);
    }
    if (view.fit)
        drawFrameAbout(model, state, fit.centre);
    else
        drawFrame(model, state);
}

// glReadPixels gives the bottom row first.
static void turnRowsOver(uint8_t* pixels, int32_t width, int32_t height, int32_t channels)
{
    size_t stride = size_t(width) * size_t(channels);
    std::vector<uint8_t> row(stride);
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* upper = pixels + size_t(top) * stride;
        uint8_t* lower = pixels + size_t(bottom) * stride;
        std::memcpy(row.data(), upper, stride);
        std::memcpy(upper, lower, stride);
        std::memcpy(lower, row.data(), stride);
    }
}

// The viewer clears to black; another colour is set only when asked for,
// so that the viewer's own picture comes from the viewer's own calls.
static void clearTo(const RenderBackground& background)
{
    if (background.transparent || (background.red == 0 && background.green == 0 && background.blue == 0))
        return;
    glClearColor(background.red / 255.0f, background.green / 255.0f, background.blue / 255.0f, 0.0f);
}

// The model is wherever a fragment passed the depth test, so wherever the
// depth is nearer than the cleared 1: opaque there, transparent elsewhere,
// whatever alpha its material and texture give. Read in bands of rows, so
// that a large picture needs little more memory than itself.
static void alphaFromDepth(uint8_t* rgba, int32_t width, int32_t height)
{
    const int32_t band = 64;
    std::vector<float> depth(size_t(width) * size_t(std::min(band, height)));
    for (int32_t y = 0; y < height; y += band) {
        int32_t rows = std::min(band, height - y);
        glReadPixels(0, y, width, rows, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        uint8_t* alpha = rgba + size_t(y) * size_t(width) * 4 + 3;
        for (size_t i = 0; i < size_t(width) * size_t(rows); ++i)
            alpha[i * 4] = depth[i] < 1.0f ? 255 : 0;
    }
}

// Only running out of memory spoils the picture; other errors the viewer
// would meet too, and it carries on.
static bool drawAndRead(const Model* model, const msa::Image* const* textures, const RenderView& view,
                        uint8_t* pixels, std::string* error)
{
    Model textured = *model;
    std::vector<Material> materials(model->materials, model->materials + model->materialCount);
    textured.materials = materials.data();
    setSceneState();
    clearTo(view.background);
    createTextures(textured.materials, textured.materialCount, textures);
    drawFirstFrame(&textured, view);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (view.background.transparent) {
        glReadPixels(0, 0, view.width, view.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        alphaFromDepth(pixels, view.width, view.height);
    } else {
        glReadPixels(0, 0, view.width, view.height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    }
    bool outOfMemory = false;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        outOfMemory = outOfMemory || e == GL_OUT_OF_MEMORY;
    deleteTextures(textured.materials, textured.materialCount);
    if (outOfMemory)
        *error = "OpenGL ran out of memory while drawing";
    return !outOfMemory;
}

// What the upload takes: 3 or 4 channels, each side within the image
// library's limit (and so within the reader's record).
static bool texturesFit(const Model* model, const msa::Image* const* textures, std::string* error)
{
    for (uint32_t m = 0; textures && m < model->materialCount; ++m) {
        const msa::Image* image = textures[m];
        if (!image || !image->pixels)
            continue;
        if ((image->channels != 3 && image->channels != 4) || image->width < 1 || image->height < 1 ||
            image->width > msa::IMAGE_MAX_SIDE || image->height > msa::IMAGE_MAX_SIDE) {
            *error = "the texture of material " + std::to_string(m) + " is " + std::to_string(image->width) + "x" +
                     std::to_string(image->height) + " with " + std::to_string(image->channels) +
                     " channels, not RGB or RGBA of 1 to " + std::to_string(msa::IMAGE_MAX_SIDE) +
                     " pixels a side";
            return false;
        }
    }
    return true;
}

bool renderModel(const Model* model, const msa::Image* const* textures, const RenderView& view,
                 RenderedPicture* picture, std::string* error)
{
    std::string ignored;
    std::string* why = error ? error : &ignored;
    if (!model || !picture) {
        *why = "no model or no picture";
        return false;
    }
    *picture = RenderedPicture{0, 0, 0, nullptr};
    if (!texturesFit(model, textures, why))
        return false;
    OffscreenContext offscreen;
    if (!createOffscreenContext(view.width, view.height, &offscreen, why))
        return false;
    int32_t channels = view.background.transparent ? 4 : 3;
    auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(view.width) * size_t(view.height) * size_t(channels)));
    bool drawn = pixels && drawAndRead(model, textures, view, pixels, why);
    if (!pixels)
        *why = "not enough memory for a picture of " + std::to_string(view.width) + "x" +
               std::to_string(view.height);
    releaseOffscreenContext(&offscreen);
    if (!drawn) {
        std::free(pixels);
        return false;
    }
    turnRowsOver(pixels, view.width, view.height, channels);
    *picture = RenderedPicture{view.width, view.height, channels, pixels};
    return true;
}

void freePicture(RenderedPicture* picture)
{
    if (!picture)
        return;
    std::free(picture->pixels);
    *picture = RenderedPicture{0, 0, 0, nullptr};
}
