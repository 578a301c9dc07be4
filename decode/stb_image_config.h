// stb_image as pixfit builds it: the four formats it reads and no others
// (the less of a decoder there is, the less of it an input can reach), from
// memory only.
#pragma once

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>
