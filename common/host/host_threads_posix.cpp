// The host's threads on POSIX systems: POSIX threads, each with every
// signal blocked, so that a signal meant for the run reaches the thread
// whose handlers end it. On Linux each starts on a core other than its
// starter's.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "host_threads.h"

// The bounds of the program's zeroed static memory, as the linker marks them.
extern "C" char __bss_start[], _end[];

namespace pix::host {
namespace {

constexpr std::size_t kStackSize = 256 * 1024;

#if defined(__linux__)
// The cores the process may run on, as it started; null where the system
// doesn't say.
const cpu_set_t* Usable() {
    static cpu_set_t cores;
    static const bool known = sched_getaffinity(0, sizeof cores, &cores) == 0;
    return known ? &cores : nullptr;
}

// Linux may queue a new thread on its starter's core, even with other
// cores idle, and there it waits for the starter's time slice to end:
// milliseconds, since the starter goes on working. So a thread is started
// on the other cores, and once it runs it may run on any.
void StartElsewhere(pthread_attr_t& attributes) {
    const cpu_set_t* usable = Usable();
    const int own = sched_getcpu();
    if (usable == nullptr || own < 0) return;
    cpu_set_t others = *usable;
    CPU_CLR(own, &others);
    if (CPU_COUNT(&others) > 0) pthread_attr_setaffinity_np(&attributes, sizeof others, &others);
}

void RunAnywhere() {
    if (const cpu_set_t* usable = Usable(); usable != nullptr)
        pthread_setaffinity_np(pthread_self(), sizeof *usable, usable);
}
#else
void StartElsewhere(pthread_attr_t&) {}
void RunAnywhere() {}
#endif

// Pages faulted in ahead, where the system can without touching them
// and the heap is glibc's (a sanitizer's holds a block given back apart
// for a while).
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE) && !defined(PIX_SANITIZE)
#define PIX_FAULTS_IN_AHEAD
// The pages to fault in ahead of the caller's use, in parts: those of the
// heap's next blocks, then the program's zeroed static memory.
struct Pages {
    std::uintptr_t from = 0, to = 0;
    std::uintptr_t staticFrom = 0, staticTo = 0;
};
constexpr std::uintptr_t kPageSize = 4096;
constexpr std::size_t kFaultInParts = 2;
// Pages faulted in by one call: the system holds back a new thread's start
// and the heap's growth while a call runs.
constexpr std::size_t kPagesAtOnce = 16;

// The part's share of the pages [from, to), faulted in as a write would,
// without writing (the caller may be using them meanwhile), a few at a
// time until the caller waits for the workers.
void FaultInShare(std::uintptr_t from, std::uintptr_t to, std::size_t part) {
    const PartRange range = PartOf((to - from) / kPageSize, part, kFaultInParts);
    for (std::size_t page = range.first; page < range.end && !PostedAwaited(); page += kPagesAtOnce)
        madvise(reinterpret_cast<void*>(from + page * kPageSize), (std::min(range.end, page + kPagesAtOnce) - page) * kPageSize,
                MADV_POPULATE_WRITE);
}

void FaultInPart(void* context, std::size_t part, std::size_t thread) {
    // The caller, left with a part, would only fault in what it reaches
    // anyway, and sooner by reaching it.
    if (thread == 0) return;
    // Not while the workers start, which it would hold back; and no more
    // once the caller waits for the workers, since the caller faults in
    // any page it reaches first anyway.
    while (StartsUnderWay() && !PostedAwaited()) YieldCore();
    const auto& pages = *static_cast<const Pages*>(context);
    FaultInShare(pages.from, pages.to, part);
    FaultInShare(pages.staticFrom, pages.staticTo, part);
}
#endif

void* Run(void* slot) {
    RunAnywhere();
    RunWorker(reinterpret_cast<std::size_t>(slot));
    return nullptr;
}

}  // namespace

std::size_t UsableCores() {
#if defined(__linux__)
    if (const cpu_set_t* usable = Usable(); usable != nullptr) return static_cast<std::size_t>(CPU_COUNT(usable));
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

namespace {

bool Create(std::size_t slot, bool elsewhere) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackSize);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (elsewhere) StartElsewhere(attributes);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, Run, reinterpret_cast<void*>(slot)) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

}  // namespace

void PrepareMemory(std::size_t bytes) {
#if defined(PIX_FAULTS_IN_AHEAD)
    // Start() has glibc keep large blocks in the heap and the heap from
    // shrinking, so a block asked for and given back leaves its pages at
    // the heap's top, where the blocks that follow are carved.
    static Pages pages;
    if (pages.to != 0 || !WorkersRun()) return;
    void* block = std::malloc(bytes);
    if (block == nullptr) return;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    std::free(block);
    pages = {(start + kPageSize - 1) / kPageSize * kPageSize, (start + bytes) / kPageSize * kPageSize,
             (reinterpret_cast<std::uintptr_t>(__bss_start) + kPageSize - 1) / kPageSize * kPageSize,
             reinterpret_cast<std::uintptr_t>(_end) / kPageSize * kPageSize};
    StartInBackground(kFaultInParts, FaultInPart, &pages);
#else
    (void)bytes;
#endif
}

bool StartThread(std::size_t slot) {
    // The new thread takes the mask of the thread that starts it.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    // Where the cores it would start on are refused (a changed cpuset),
    // it starts as the system places it.
    const bool started = Create(slot, true) || Create(slot, false);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

void YieldCore() { sched_yield(); }

void SleepWhile(const std::atomic<std::uint32_t>& word, std::uint32_t seen) { word.wait(seen); }

void WakeAll(std::atomic<std::uint32_t>& word) { word.notify_all(); }

}  // namespace pix::host
