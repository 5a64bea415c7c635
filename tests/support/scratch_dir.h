// Scratch folders for files a test writes and throws away.
#pragma once

#include <string>

// A fresh, empty folder NAME-XXXXXX in the program's own folder (below),
// so under /tmp; "" (and a test failure) when none can be made.
std::string makeScratchDir(const char* name);

// Removes a folder makeScratchDir made, with everything in it; anything
// outside /tmp is left alone.
void removeScratchDir(const std::string& dir);

// This test program's own folder, made before main and removed when the
// program exits, so that two programs running at once (a test and its
// valgrind run, two builds, two ctest runs) never share a file. A death
// test's child, which is the same program started again, gets its parent's
// folder and finds the files the parent wrote there. "" (and a test
// failure) when none could be made.
std::string processScratchDir();
