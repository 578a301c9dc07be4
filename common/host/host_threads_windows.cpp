// The host's threads on Windows: the system's own threads (the C++
// library of a mingw-w64 build with Win32 threads has no std::thread),
// sleeping on an address as a futex does. Console events come on a thread
// of their own, so a worker has no signals to keep out.
#include <bit>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "host_threads.h"

namespace pix::host {
namespace {

constexpr SIZE_T kStackSize = 256 * 1024;

DWORD WINAPI Run(void* slot) {
    RunWorker(reinterpret_cast<std::size_t>(slot));
    return 0;
}

}  // namespace

std::size_t UsableCores() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process)));
    return 1;
}

bool StartThread(std::size_t slot) {
    HANDLE thread = CreateThread(nullptr, kStackSize, Run, reinterpret_cast<void*>(slot),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return false;
    CloseHandle(thread);
    return true;
}

// Its heap gives each large block a mapping of its own, gone with the
// block: there are no pages to fault in ahead of the blocks to come.
void PrepareMemory(std::size_t) {}

void YieldCore() { SwitchToThread(); }

void SleepWhile(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    WaitOnAddress(const_cast<std::atomic<std::uint32_t>*>(&word), &seen, sizeof seen, INFINITE);
}

void WakeAll(std::atomic<std::uint32_t>& word) { WakeByAddressAll(&word); }

}  // namespace pix::host
