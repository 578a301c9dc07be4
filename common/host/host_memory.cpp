// The host layer's memory, the same on every host.
#include <cstdlib>

#include "host.h"

namespace pix::host {

void* Allocate(std::size_t size) { return std::malloc(size); }

void* AllocateZeroed(std::size_t size) { return std::calloc(1, size); }

void* AllocateForLibrary(std::size_t size) { return std::malloc(size); }

void Release(void* block) { std::free(block); }

}  // namespace pix::host
