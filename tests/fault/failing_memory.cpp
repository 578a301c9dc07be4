// Stands in for the host layer's memory in the test builds of the programs
// (linked ahead of the shared library, whose own memory file it keeps
// out): the request whose number PIX_FAIL_ALLOCATION gives, 1 for the
// first, can't be had. Without the variable every request succeeds.
#include <cstdlib>

#include "host.h"

namespace pix::host {
namespace {

bool ThisRequestFails() {
    static const long failing = [] {
        const char* setting = std::getenv("PIX_FAIL_ALLOCATION");
        return setting == nullptr ? 0L : std::strtol(setting, nullptr, 10);
    }();
    static long requests = 0;
    return ++requests == failing;
}

}  // namespace

void* Allocate(std::size_t size) { return ThisRequestFails() ? nullptr : std::malloc(size); }

void* AllocateZeroed(std::size_t size) { return ThisRequestFails() ? nullptr : std::calloc(1, size); }

void Release(void* block) { std::free(block); }

}  // namespace pix::host
