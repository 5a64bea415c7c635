// tinygltf's code, built here rather than taken from Debian's shared
// library: without its image decoding and without its own file access
// (CMakeLists.txt sets both for every file that includes it), so that every
// byte it reads comes through gltf_import.cpp's callbacks.
#include <fstream> // its writer wants it even without file access
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
