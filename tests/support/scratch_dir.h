// Scratch folders for files a test writes and throws away.
#pragma once

#include <string>

// A fresh, empty folder /tmp/NAME-XXXXXX; "" (and a test failure) when none
// can be made.
std::string makeScratchDir(const char* name);

// Removes a folder makeScratchDir made, with everything in it; anything
// outside /tmp is left alone.
void removeScratchDir(const std::string& dir);
