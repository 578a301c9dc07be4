// The one place stb_image's code is compiled.
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image_config.h"
