// msa's conversion library on its own: the paths it names files by, and the
// texture checks whose one read of each file must give what the viewer's
// reader gives from the file itself.
#include "output_plan.h"
#include "paths.h"
#include "shared_dir.h"
#include "textures.h"

#include <msa/tga.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace msa;

namespace {

TEST(MsaPaths, SplitAsTheOutputsAreNamed)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* base;
        const char* extension;
        const char* stem;
    };
    const Case cases[] = {
        {"ship.glb", ".", "ship.glb", ".glb", "ship"},
        {"out/ship.GLTF", "out", "ship.GLTF", ".gltf", "out/ship"},
        {"/ship.obj", "/", "ship.obj", ".obj", "/ship"},
        {"a.b/ship", "a.b", "ship", "", "a.b/ship"},
        {"a.b/ship.tar.obj", "a.b", "ship.tar.obj", ".obj", "a.b/ship.tar"},
        {"folder/", "folder", "", "", "folder/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(msa::folderOf(c.path), c.folder);
        EXPECT_EQ(msa::baseName(c.path), c.base);
        EXPECT_EQ(msa::lowercaseExtension(c.path), c.extension);
        EXPECT_EQ(msa::withoutExtension(c.path), c.stem);
    }
    EXPECT_EQ(msa::inFolder(".", "t.tga"), "t.tga");
    EXPECT_EQ(msa::inFolder("models/ship", "t.tga"), "models/ship/t.tga");
    EXPECT_EQ(msa::inFolder("models/ship", "/textures/t.tga"), "/textures/t.tga");
}

TEST(MsaPaths, UrisEscapeEveryByteButTheUnreserved)
{
    EXPECT_EQ(msa::uriOf("Ship-2_v.1~a.png"), "Ship-2_v.1~a.png");
    EXPECT_EQ(msa::uriOf("my ship_0.png"), "my%20ship_0.png");
    EXPECT_EQ(msa::uriOf("100%#?.bin"), "100%25%23%3F.bin");
    EXPECT_EQ(msa::uriOf("\xc3\xa9t\xc3\xa9.bin"), "%C3%A9t%C3%A9.bin");
}

// A model of materials alone, one per texture name.
struct Materials {
    std::vector<std::string> names;
    std::vector<Material> materials;
    Model model;
};

void nameTextures(Materials* m)
{
    m->materials.assign(m->names.size(), Material{});
    for (size_t i = 0; i < m->names.size(); i++)
        m->materials[i].textureName = &m->names[i][0];
    m->model = Model{0, static_cast<uint32_t>(m->materials.size()), nullptr, m->materials.data()};
}

// The PNG's rows, top first, as RGB or RGBA.
std::vector<uint8_t> decodedPng(const std::vector<uint8_t>& png, int32_t channels)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return {};
    image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    return pixels;
}

// The TGA's rows in reverse order: the file's last row first.
std::vector<uint8_t> reversedRows(const TgaImage& tga)
{
    size_t stride = size_t(tga.width) * size_t(tga.channels);
    std::vector<uint8_t> rows;
    for (size_t r = size_t(tga.height); r-- > 0;)
        rows.insert(rows.end(), tga.pixels + r * stride, tga.pixels + (r + 1) * stride);
    return rows;
}

// Every file of the public TGA suite, judged by the viewer's rule: the
// verdict, the message and the very pixels the reader gives from the file,
// and for a usable one a PNG of them.
TEST(MsaTextureChecks, GiveTheReadersOwnResultForEveryRealTexture)
{
    WITH_SHARED_DIR(folder, "real-textures");
    Materials m;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() != ".md")
            m.names.push_back(entry.path().string());
    nameTextures(&m);
    std::vector<msa::TextureCheck> checks = msa::checkTextures(&m.model, "/nowhere", msa::TEXTURES_AS_VIEWER);
    std::vector<msa::ImageWarning> warnings;
    msa::ConvertImages images = msa::collectImages(checks, &warnings);
    ASSERT_EQ(checks.size(), m.names.size());
    int usable = 0;
    for (size_t c = 0; c < checks.size(); c++) {
        const msa::TextureCheck& check = checks[c];
        SCOPED_TRACE(check.name);
        EXPECT_EQ(check.resolved, check.name);
        TgaImage tga = {};
        const char* failure = "";
        bool ok = loadTga(check.name.c_str(), &tga, 1, &failure);
        ASSERT_EQ(check.usable, ok);
        if (!ok) {
            EXPECT_EQ(check.failure, failure);
            EXPECT_EQ(check.image.pixels, nullptr);
            continue;
        }
        usable++;
        EXPECT_EQ(check.failure, "");
        ASSERT_EQ(check.image.width, tga.width);
        ASSERT_EQ(check.image.height, tga.height);
        ASSERT_EQ(check.image.channels, tga.channels);
        EXPECT_EQ(std::memcmp(check.image.pixels, tga.pixels, size_t(tga.imageSize)), 0);
        ASSERT_GE(images.materialImage[c], 0);
        const msa::EncodedImage& png = images.images[size_t(images.materialImage[c])];
        EXPECT_EQ(png.mimeType, "image/png");
        EXPECT_EQ(decodedPng(png.bytes, tga.channels), reversedRows(tga));
        freeTga(&tga);
    }
    EXPECT_GT(usable, 0);
    EXPECT_LT(usable, int(checks.size()));
    msa::releaseTextures(&checks);
    EXPECT_TRUE(checks.empty());
}

} // namespace
