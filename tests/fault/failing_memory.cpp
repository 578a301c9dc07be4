// Stands in for the host layer's memory in the test builds of the programs
// (linked ahead of the shared library, whose own memory file it keeps
// out): the request whose number PIX_FAIL_ALLOCATION gives, 1 for the
// first, can't be had; so with PIX_FAIL_LIBRARY_ALLOCATION for the C++
// library's requests (operator new), counted apart, and with
// PIX_FAIL_MALLOC for every malloc and calloc of the process, the
// decoders' and their libraries' own among them (a build linked with
// --wrap=malloc,--wrap=calloc). Without the variables every request
// succeeds. The counts are atomic: worker threads ask for memory too.
#include <atomic>
#include <cstdlib>

#include "host.h"

namespace pix::host {
namespace {

long Setting(const char* name) {
    const char* setting = std::getenv(name);
    return setting == nullptr ? 0L : std::strtol(setting, nullptr, 10);
}

bool ThisRequestFails() {
    static const long failing = Setting("PIX_FAIL_ALLOCATION");
    static std::atomic<long> requests = 0;
    return ++requests == failing;
}

bool ThisLibraryRequestFails() {
    static const long failing = Setting("PIX_FAIL_LIBRARY_ALLOCATION");
    static std::atomic<long> requests = 0;
    return ++requests == failing;
}

}  // namespace

void* Allocate(std::size_t size) { return ThisRequestFails() ? nullptr : std::malloc(size); }

void* AllocateZeroed(std::size_t size) { return ThisRequestFails() ? nullptr : std::calloc(1, size); }

void* AllocateForLibrary(std::size_t size) { return ThisLibraryRequestFails() ? nullptr : std::malloc(size); }

void Release(void* block) { std::free(block); }

}  // namespace pix::host

#if defined(PIX_WRAP_MALLOC)
extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);

namespace {
bool ThisMallocFails() {
    // getenv allocates nothing; read once, at the first request.
    static const long failing = [] {
        const char* setting = std::getenv("PIX_FAIL_MALLOC");
        return setting == nullptr ? 0L : std::strtol(setting, nullptr, 10);
    }();
    static std::atomic<long> requests = 0;
    return ++requests == failing;
}
}  // namespace

void* __wrap_malloc(std::size_t size) { return ThisMallocFails() ? nullptr : __real_malloc(size); }
void* __wrap_calloc(std::size_t count, std::size_t size) {
    return ThisMallocFails() ? nullptr : __real_calloc(count, size);
}
}
#endif
