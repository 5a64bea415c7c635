// Small routines every OpenGL and EGL user here needs the same way: reading
// an extension string, and keeping Mesa's driver loaded. No GL call.
#pragma once

// True when name is one whole blank-separated word of extensions (an OpenGL
// or EGL extension string); a prefix such as GL_ARB_texture_compression_rgtc
// is not a listing of GL_ARB_texture_compression.
bool extensionListed(const char* extensions, const char* name);

// Keeps the Mesa driver libraries loaded now in the process loaded until it
// exits. Mesa unloads its driver when the last display or context goes, and
// the driver's own allocations then show in a leak report under no
// library's name, where no suppression can match them.
void pinLoadedMesaDriver();
