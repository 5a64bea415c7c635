// The real files nobody here wrote (real-models/, real-textures/): found in
// $VIEWER_SHARED_DIR, else in the folder the build was configured with
// (../shared beside the source by default). A clone alone has none, so the
// cases that need them skip, unless $VIEWER_REQUIRE_SHARED is set, as in CI,
// where a missing folder fails them.
#pragma once

#include <gtest/gtest.h>

#include <string>

// "FOLDER/subfolder/" when that folder exists, "" when it does not.
std::string sharedDir(const char* subfolder);

// The line a skipped (or, when required, failed) case gives.
std::string sharedDirMissing(const char* subfolder);

bool sharedDirRequired();

// Declares `std::string var` holding sharedDir(subfolder), or ends the test
// here: skipped, or failed when the files are required. Only in a test body
// (or a function returning void).
#define WITH_SHARED_DIR(var, subfolder)                                                                          \
    const std::string var = sharedDir(subfolder);                                                                \
    if (var.empty()) {                                                                                           \
        if (sharedDirRequired())                                                                                 \
            FAIL() << sharedDirMissing(subfolder);                                                               \
        GTEST_SKIP() << sharedDirMissing(subfolder);                                                             \
    }
