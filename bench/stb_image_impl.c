/* stb_image compiled here with the project's own compiler flags, so that
   it and the readers it is compared with are measured as built alike. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#include <stb_image.h>
