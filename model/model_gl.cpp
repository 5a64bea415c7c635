// The model on screen: loading with the echo and one texture per material,
// drawing from the client-side arrays, and the announcing release.
#include "model.h"

#include "model_internal.h"
#include "texture.h"

#include <GL/gl.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

static_assert(std::is_same<GLuint, decltype(Material::textureId)>::value,
              "a Material holds an OpenGL texture name");

// Room for "FILE:LINE: what is wrong" with a file name of any usual length.
enum : size_t { MESSAGE_SIZE = 8192 };

// Option 1 sets no option bit: greyscale images are refused.
static const int32_t MATERIAL_TEXTURE_OPTIONS = 1;

static void setMaterialTextureParameters()
{
    setTextureParameters(GL_LINEAR, GL_LINEAR, GL_MODULATE);
}

unsigned int createMaterialTexture(const TgaImage* image)
{
    GLuint id = createTextureFromImage(image, MATERIAL_TEXTURE_OPTIONS);
    setMaterialTextureParameters();
    return id;
}

// One texture per material, in material order; each material's texture
// messages follow an empty line of their own.
static void createMaterialTextures(Model* model)
{
    for (uint32_t m = 0; m < model->materialCount; m++) {
        Material* material = &model->materials[m];
        std::fputs("\n", stdout);
        material->textureId = createTexture(material->textureName, MATERIAL_TEXTURE_OPTIONS);
        setMaterialTextureParameters();
    }
}

Model* loadModel(const char* fileName)
{
    char message[MESSAGE_SIZE];
    char* label = nullptr;
    Model* model = msa::readModelWithLabel(fileName, message, sizeof message, &label);
    if (!model) {
        std::printf("%s\n", message);
        std::exit(1);
    }
    size_t labelLength = std::strlen(label);
    int shown = labelLength > INT_MAX ? INT_MAX : static_cast<int>(labelLength);
    std::printf("%.*s %i\n", shown, label, static_cast<int>(model->materialCount));
    std::free(label);
    createMaterialTextures(model);
    return model;
}

void drawModel(const Model* model)
{
    // glDrawElements takes a signed count; only a mesh of more than 715
    // million triangles needs more than one call.
    const uint64_t mostIndicesPerCall = (INT_MAX / 3) * 3;
    static const GLfloat white[3] = {1.0f, 1.0f, 1.0f};
    if (!model || !model->meshes)
        return;
    for (uint32_t i = 0; i < model->meshCount; i++) {
        const Mesh* mesh = &model->meshes[i];
        const Material* material = nullptr;
        if (mesh->materialIndex >= 0 &&
            static_cast<uint32_t>(mesh->materialIndex) < model->materialCount)
            material = &model->materials[mesh->materialIndex];
        GLfloat emission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (material) {
            emission[0] = material->emissive[0];
            emission[1] = material->emissive[1];
            emission[2] = material->emissive[2];
        }
        glPushAttrib(GL_CURRENT_BIT);
        glBindTexture(GL_TEXTURE_2D, material ? material->textureId : 0);
        glColor3fv(material ? material->diffuse : white);
        glMaterialfv(GL_FRONT, GL_EMISSION, emission);
        glVertexPointer(3, GL_FLOAT, 0, mesh->positions);
        glNormalPointer(GL_FLOAT, 0, mesh->vertexNormals);
        glTexCoordPointer(2, GL_FLOAT, 0, mesh->texCoords);
        const int32_t* corners = mesh->indices;
        uint64_t left = 3 * static_cast<uint64_t>(mesh->triangleCount);
        do {
            uint64_t count = left < mostIndicesPerCall ? left : mostIndicesPerCall;
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT, corners);
            corners += count;
            left -= count;
        } while (left > 0);
        glPopAttrib();
    }
}

void freeModel(Model* model)
{
    msa::releaseModelTables(model, true);
}
