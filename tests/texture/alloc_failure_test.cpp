// Every heap allocation of one texture load failed in turn, for a TGA of
// each accepted kind: each failure gives "Out of memory - FILE" and the
// checkerboard and leaves nothing held; the load that fails nothing gives
// the image. The heap is the test's own (tests/support/failing_heap.h).
#include "failing_heap.h"
#include "gl_context.h"
#include "tga_fixture.h"
#include "texture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct Attempt {
    std::string printed;
    long allocations;
    long held;
    GLint width, height;
    bool checkerboard;
};

Attempt loadFailing(const std::string& path, long failAt)
{
    Attempt attempt = {"", 0, 0, 0, 0, false};
    GLuint name = 0;
    attempt.printed = stdoutOf([&] {
        armFailingHeap(failAt);
        name = createTexture(path.c_str(), 1);
        attempt.held = blocksStillHeld();
        attempt.allocations = disarmFailingHeap();
    });
    attempt.width = levelParameter(0, GL_TEXTURE_WIDTH);
    attempt.height = levelParameter(0, GL_TEXTURE_HEIGHT);
    attempt.checkerboard = attempt.width == 128 && attempt.height == 128 &&
                           levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT) == GL_LUMINANCE4 &&
                           readLevel(0, GL_LUMINANCE, 1) == expectedChecker();
    glDeleteTextures(1, &name);
    return attempt;
}

struct Kind {
    const char* file;
    int width, height;
};

TEST(AllocationFailure, EachFailureOfEachKindIsReported)
{
    ensureGlContext();
    const Kind kinds[] = {
        {"hull.tga", 256, 512},   // raw, 24 bits
        {"canopy.tga", 128, 128}, // raw, 32 bits
        {"engine.tga", 256, 256}, // run-length, 24 bits
        {"glow.tga", 64, 64},     // run-length, 32 bits
    };
    for (const Kind& kind : kinds) {
        const std::string path = std::string(VIEWER_SOURCE_DIR) + "/assets/" + kind.file;
        Attempt clean = loadFailing(path, 0);
        ASSERT_EQ(clean.printed, "") << kind.file;
        ASSERT_EQ(clean.width, kind.width) << kind.file;
        ASSERT_EQ(clean.height, kind.height) << kind.file;
        ASSERT_GE(clean.allocations, 1) << kind.file << ": the pixels come from the heap";
        EXPECT_EQ(clean.held, 0) << kind.file;

        long failAt = 1;
        for (; failAt <= clean.allocations + 1; failAt++) {
            Attempt attempt = loadFailing(path, failAt);
            if (attempt.printed.empty()) {
                EXPECT_EQ(attempt.width, kind.width) << kind.file << ", allocation " << failAt;
                break;
            }
            EXPECT_EQ(attempt.printed, "Out of memory - " + path + "\n") << kind.file << ", allocation " << failAt;
            EXPECT_TRUE(attempt.checkerboard) << kind.file << ", allocation " << failAt;
            EXPECT_EQ(attempt.held, 0) << kind.file << ", allocation " << failAt;
        }
        EXPECT_EQ(failAt, clean.allocations + 1) << kind.file << ": every allocation of the load is needed";
        std::printf("%s: %ld allocations failed in turn\n", kind.file, failAt - 1);
    }
    EXPECT_EQ(takeGlError(), static_cast<unsigned>(GL_NO_ERROR));
}

} // namespace
