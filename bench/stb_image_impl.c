/* stb_image compiled here with the project's own compiler flags, so that
   both TGA readers are measured as built alike. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb_image.h>
