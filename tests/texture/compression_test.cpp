// compressionAvailable in a context that offers ARB texture compression: it
// starts true, and once cleared no later probe sets it back.
#include "gl_context.h"
#include "texture.h"
#include "tga_fixture.h"
#include "tga_internal.h"
#include "gl_support.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

namespace {

// What OpenGL reports for level 0 after a load. For a compressed level the driver may pick the
// internal format, so the test compares that field only when the level is uncompressed.
struct Upload {
    GLint internalFormat;
    GLint compressed;
};

Upload uploadWith(const std::string& path, int32_t options)
{
    EXPECT_EQ(stdoutOf([&] { createTexture(path.c_str(), options); }), "");
    return {levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), levelParameter(0, GL_TEXTURE_COMPRESSED_ARB)};
}

TEST(CompressionAvailable, StaysFalseOnceCleared)
{
    ensureGlContext();
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ASSERT_TRUE(extensionListed(extensions, "GL_ARB_texture_compression"));

    std::string dir = makeScratchDir("texture-test");
    std::string rgb = dir + "/rgb.tga";
    std::string grey = dir + "/grey.tga";
    // Pixel data for 4 x 4 images: 4 * 4 * 3 = 48 bytes at 24 bits, 16 bytes at 8 bits.
    writeFile(rgb, tgaFile(2, 4, 4, 24, Bytes(48, 0x55)));
    writeFile(grey, tgaFile(3, 4, 4, 8, Bytes(16, 0x55)));

    EXPECT_TRUE(readCompressionAvailable());
    probeCompression();
    EXPECT_TRUE(readCompressionAvailable());
    // Shows that these same files and options do compress while the flag is true; without this the
    // GL_FALSE results below would prove little.
    EXPECT_EQ(uploadWith(rgb, TEX_4BIT | TEX_COMPRESS).compressed, GL_TRUE);
    EXPECT_EQ(uploadWith(grey, TEX_LUMINANCE | TEX_COMPRESS).compressed, GL_TRUE);
    EXPECT_TRUE(readCompressionAvailable());

    // Has to follow the checks that need compression, since a probe does not bring the flag back.
    clearCompressionAvailable();
    probeCompression(); // finds both entry points, and changes nothing
    EXPECT_FALSE(readCompressionAvailable());

    // TEX_COMPRESS is still asked for, so each load must fall back to the uncompressed format its
    // other options select.
    Upload fourBit = uploadWith(rgb, TEX_4BIT | TEX_COMPRESS);
    EXPECT_EQ(fourBit.compressed, GL_FALSE);
    EXPECT_EQ(fourBit.internalFormat, GL_RGB4);
    Upload plain = uploadWith(rgb, TEX_COMPRESS);
    EXPECT_EQ(plain.compressed, GL_FALSE);
    EXPECT_EQ(plain.internalFormat, GL_RGB);
    Upload luminance = uploadWith(grey, TEX_LUMINANCE | TEX_COMPRESS | TEX_NO_MIPMAPS);
    EXPECT_EQ(luminance.compressed, GL_FALSE);
    EXPECT_EQ(luminance.internalFormat, GL_LUMINANCE);
    EXPECT_FALSE(readCompressionAvailable());
    EXPECT_EQ(takeGlError(), unsigned{GL_NO_ERROR});
    removeScratchDir(dir);
}

} // namespace
