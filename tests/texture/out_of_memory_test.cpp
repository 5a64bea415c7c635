// A pixel buffer the heap cannot give: the load fails through the usual
// path. Runs in a child process whose data limit leaves no room for it.
#include "gl_context.h"
#include "texture.h"
#include "tga_fixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// Under AddressSanitizer a failed allocation must come back as null, as it
// does from the plain heap, instead of ending the process.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

unsigned long long currentDataBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmData:") {
            unsigned long long kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

// Child side: prints what createTexture printed, then the state of the
// texture, on stderr for the parent to match, and exits.
[[noreturn]] void loadUnderDataLimit(const std::string& dir, const std::string& path)
{
    ensureGlContext();
    unsigned long long limit = currentDataBytes() + (64ull << 20);
    rlimit data = {limit, limit};
    if (limit == 64ull << 20 || setrlimit(RLIMIT_DATA, &data) != 0) {
        std::fprintf(stderr, "cannot limit the data segment\n");
        std::_Exit(2);
    }
    std::string out = stdoutOf([&] { createTexture(path.c_str(), 1); });
    GLint format = levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT);
    GLint width = levelParameter(0, GL_TEXTURE_WIDTH);
    bool checker = readLevel(0, GL_LUMINANCE, 1) == expectedChecker();
    removeScratchDir(dir);
    std::fprintf(stderr, "%sformat %#x width %d checker %d\n", out.c_str(), format, width, checker);
    std::_Exit(0);
}

TEST(OutOfMemory, ReportedWithTheCheckerboard)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = makeScratchDir("texture-test");
    // 16384 x 16384 x 4 bytes: a 1 GiB buffer, with no pixel data behind it.
    std::string path = dir + "/huge.tga";
    writeFile(path, tgaFile(2, 16384, 16384, 32, {}));
    // The child runs this test anew, in a scratch folder of its own.
    EXPECT_EXIT(loadUnderDataLimit(dir, path), testing::ExitedWithCode(0),
                "^Out of memory - /tmp/viewer-test-[^/]+/texture-test-[^/]+/huge\\.tga\n"
                "format 0x803f width 128 checker 1\n$");
    removeScratchDir(dir);
}

} // namespace
