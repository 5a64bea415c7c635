// msa's conversion library on its own: the paths it names files by, the
// texture checks whose one read of each file must give what the viewer's
// reader gives from the file itself, and which PNG and JPEG files may go
// out as they are.
#include "output_plan.h"
#include "paths.h"
#include "shared_dir.h"
#include "texture_images.h"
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
        const msa::EncodedImage& png = images.images[size_t(images.materialImage[c])].encoded;
        EXPECT_EQ(png.mimeType, "image/png");
        EXPECT_EQ(decodedPng(png.bytes, tga.channels), reversedRows(tga));
        freeTga(&tga);
    }
    EXPECT_GT(usable, 0);
    EXPECT_LT(usable, int(checks.size()));
    msa::releaseTextures(&checks);
    EXPECT_TRUE(checks.empty());
}

// ---- PNG and JPEG files that go out as they are ----

// A chunk as a PNG file holds it; the checksum is not read by the scan.
std::string chunk(const char* type, const std::string& data)
{
    uint32_t length = uint32_t(data.size());
    std::string out = {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
    return out + type + data + std::string(4, '\0');
}

std::string words(std::initializer_list<uint32_t> values)
{
    std::string out;
    for (uint32_t v : values)
        out += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return out;
}

// A JPEG segment: its marker, its length (which counts itself) and data.
std::string segment(uint8_t marker, const std::string& data)
{
    size_t length = data.size() + 2;
    return std::string{'\xff', char(marker), char(length >> 8), char(length)} + data;
}

std::string pngOf(const std::string& chunks)
{
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", std::string(13, '\x01')) + chunks;
}

// The edges of the scan that Pillow cannot write (the tests of the
// outside tools hold the common cases, judged by the validator itself):
// the chunks after the image data do not count, sRGB makes cHRM and gAMA
// harmless wherever it stands before the data, and a layout the scan
// cannot follow is written again rather than trusted.
TEST(MsaImagesCarried, OnlyWhatTheValidatorWouldTakeGoesOutAsItIs)
{
    const std::string idat = chunk("IDAT", "data") + chunk("IEND", "");
    const std::string srgbWhite = words({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000});
    const std::string otherWhite = words({31270, 32900, 73470, 26530, 0, 100000, 1440, 2970});
    const std::string srgb = chunk("sRGB", std::string(1, '\0')), icc = chunk("iCCP", std::string("ICC\0\0zz", 7));
    const std::string square = words({2835, 2835}) + "\x01", tall = words({2835, 5670}) + "\x01";
    // JPEG: start of image, a frame's precision and its 2 x 2 size, the scan.
    const std::string soi = "\xff\xd8", frame = std::string("\x08\x00\x02\x00\x02", 5), sos = "\xff\xda";
    struct Case {
        const char* name;
        ImageFormat format;
        std::string bytes;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"PlainPng", IMAGE_PNG, pngOf(idat), ""},
        {"SquarePixels", IMAGE_PNG, pngOf(chunk("pHYs", square) + idat), ""},
        {"TallPixels", IMAGE_PNG, pngOf(chunk("pHYs", tall) + idat), "pixels that are not square (pHYs)"},
        {"PixelsOfWrongSize", IMAGE_PNG, pngOf(chunk("pHYs", square + "!") + idat), "pHYs: 10 bytes, not 9"},
        {"SrgbOfWrongSize", IMAGE_PNG, pngOf(chunk("sRGB", std::string(2, '\0')) + idat), "sRGB: 2 bytes, not 1"},
        {"GammaOfWrongSize", IMAGE_PNG, pngOf(chunk("gAMA", "ab") + idat), "gAMA: 2 bytes, not 4"},
        {"ChromaticitiesOfWrongSize", IMAGE_PNG, pngOf(chunk("cHRM", srgbWhite.substr(4)) + idat),
         "cHRM: 28 bytes, not 32"},
        {"IccProfile", IMAGE_PNG, pngOf(icc + idat), "an ICC profile (iCCP)"},
        {"IccProfileAfterSrgb", IMAGE_PNG, pngOf(srgb + icc + idat), "an ICC profile (iCCP)"},
        {"SrgbChromaticities", IMAGE_PNG, pngOf(chunk("cHRM", srgbWhite) + idat), ""},
        {"OtherChromaticities", IMAGE_PNG, pngOf(chunk("cHRM", otherWhite) + idat),
         "chromaticities other than sRGB's (cHRM)"},
        {"OtherChromaticitiesThenSrgb", IMAGE_PNG, pngOf(chunk("cHRM", otherWhite) + srgb + idat), ""},
        {"SrgbThenOtherGamma", IMAGE_PNG, pngOf(srgb + chunk("gAMA", words({55556})) + idat), ""},
        {"OtherGamma", IMAGE_PNG, pngOf(chunk("gAMA", words({55556})) + idat), "a gamma other than sRGB's (gAMA)"},
        {"LinearGamma", IMAGE_PNG, pngOf(chunk("gAMA", words({100000})) + idat), ""},
        {"AfterTheData", IMAGE_PNG, pngOf(chunk("IDAT", "d") + icc + chunk("IEND", "")), ""},
        {"NoImageData", IMAGE_PNG, pngOf(chunk("IEND", "")), "no image data"},
        {"ChunkPastTheEnd", IMAGE_PNG, pngOf(chunk("tEXt", "abc")).substr(0, 40), "a chunk cut short"},
        // An APP0 segment, then a baseline frame of one component.
        {"JpegGrey", IMAGE_JPEG,
         soi + segment(0xe0, "ab") + segment(0xc0, frame + "\x01" + std::string("\x01\x11\x00", 3)) + sos, ""},
        // A fill byte before a progressive frame of three components.
        {"JpegColour", IMAGE_JPEG, soi + "\xff" + segment(0xc2, frame + "\x03" + std::string(9, '\x01')) + sos, ""},
        {"JpegCmyk", IMAGE_JPEG, soi + segment(0xc0, frame + "\x04" + std::string(12, '\x01')) + sos,
         "4 colour components"},
        {"JpegScanBeforeFrame", IMAGE_JPEG, soi + segment(0xda, std::string(20, '\0')),
         "no frame header before the image data"},
        {"JpegFrameCutShort", IMAGE_JPEG, (soi + segment(0xc0, frame + "\x01" + std::string(3, '\x01'))).substr(0, 10),
         "a segment cut short"},
        {"Bmp", IMAGE_BMP, "BM", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reasonToEncodeAgain(c.format, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
                  c.reason);
    }
}

} // namespace
