// The host's threads on POSIX systems: POSIX threads, each with every
// signal blocked, so that a signal meant for the run reaches the thread
// whose handlers end it.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include "host_threads.h"

namespace pix::host {
namespace {

constexpr std::size_t kStackSize = 256 * 1024;

void* Run(void* slot) {
    RunWorker(reinterpret_cast<std::size_t>(slot));
    return nullptr;
}

}  // namespace

std::size_t UsableCores() {
#if defined(__linux__)
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return static_cast<std::size_t>(CPU_COUNT(&cores));
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

bool StartThread(std::size_t slot) {
    // The new thread takes the mask of the thread that starts it.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackSize);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, Run, reinterpret_cast<void*>(slot)) == 0;
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

void YieldCore() { sched_yield(); }

void SleepWhile(const std::atomic<std::uint32_t>& word, std::uint32_t seen) { word.wait(seen); }

void WakeAll(std::atomic<std::uint32_t>& word) { word.notify_all(); }

}  // namespace pix::host
