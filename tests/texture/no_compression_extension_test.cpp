// Runs in a context whose extension string lacks GL_ARB_texture_compression
// (Mesa's MESA_EXTENSION_OVERRIDE, set by ctest), although its entry points
// can still be looked up.
#include "gl_context.h"
#include "texture.h"
#include "tga_fixture.h"
#include "tga_internal.h"
#include "gl_support.h"

#include <gtest/gtest.h>

#include <GL/glext.h>
#include <GL/glx.h> // after gtest: X11 defines None

namespace {

TEST(NoCompressionExtension, TheFirstLoadClearsCompressionAvailable)
{
    ensureGlContext();
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ASSERT_FALSE(extensionListed(extensions, "GL_ARB_texture_compression"))
        << "run through ctest, which removes the extension from the context";
    // Why the address alone cannot decide:
    EXPECT_NE(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glCompressedTexImage2DARB")), nullptr);

    std::string dir = makeScratchDir("texture-test");
    std::string rgb = dir + "/rgb.tga";
    writeFile(rgb, tgaFile(2, 4, 4, 24, Bytes(48, 0x55)));

    EXPECT_TRUE(readCompressionAvailable());
    // The probe runs on every load, before the file is opened, whatever the options.
    EXPECT_EQ(stdoutOf([&] { createTexture((dir + "/missing.tga").c_str(), 1); }),
              "File not found - " + dir + "/missing.tga\n");
    EXPECT_FALSE(readCompressionAvailable());

    EXPECT_EQ(stdoutOf([&] { createTexture(rgb.c_str(), TEX_4BIT | TEX_COMPRESS); }), "");
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_COMPRESSED_ARB), GL_FALSE);
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB4);
    EXPECT_EQ(stdoutOf([&] { createTexture(rgb.c_str(), TEX_COMPRESS); }), "");
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_COMPRESSED_ARB), GL_FALSE);
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB);
    EXPECT_EQ(takeGlError(), unsigned{GL_NO_ERROR});
    removeScratchDir(dir);
}

} // namespace
