// The memory that the C++ library asks for on the programs' behalf (a
// std::vector's elements, a std::string's text): from the host like every
// other block, and when it can't be had, the fatal report with code 203,
// never an exception that ends the process with an abort.
#include <cstddef>
#include <new>

#include "frame.h"
#include "host.h"

namespace {

// The place the fatal report names for memory the library asked for.
constexpr pix::frame::Location kLibraryMemory{0x0000, 0x0001};

void* Obtained(std::size_t size) {
    void* block = pix::host::AllocateForLibrary(size == 0 ? 1 : size);
    if (block == nullptr) pix::frame::FatalReport(pix::frame::kOutOfMemory, kLibraryMemory);
    return block;
}

}  // namespace

void* operator new(std::size_t size) { return Obtained(size); }
void* operator new[](std::size_t size) { return Obtained(size); }
// Those that answer a failure with nullptr, from the same memory, so that
// every operator delete below meets its own kind of block.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return pix::host::AllocateForLibrary(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return pix::host::AllocateForLibrary(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept { pix::host::Release(block); }
void operator delete[](void* block) noexcept { pix::host::Release(block); }
void operator delete(void* block, std::size_t) noexcept { pix::host::Release(block); }
void operator delete[](void* block, std::size_t) noexcept { pix::host::Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { pix::host::Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { pix::host::Release(block); }
