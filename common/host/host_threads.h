// What the host's threads need of each system (host_threads_posix.cpp,
// host_threads_windows.cpp); host_threads.cpp deals the parts out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host.h"

namespace pix::host {

// How many cores the process may run on.
std::size_t UsableCores();

// Starts a thread that calls RunWorker(slot), with no signal delivered to
// it; false where the system refuses one.
bool StartThread(std::size_t slot);
void RunWorker(std::size_t slot);

// Returns once no worker is still starting (or after a second): Wine
// prints an error of its own where a process ends while one of its
// threads is being made.
void AwaitThreadStarts();

// True where workers have been started to take parts.
bool WorkersRun();

// True while a worker is being started; true once the caller waits for
// the piece last posted, so that a part which needn't be done whole ends.
bool StartsUnderWay();
bool PostedAwaited();

// Gives the core to another thread that is ready to run.
void YieldCore();

// Sleeps while `word` holds `seen` (or less, now and then, for no reason);
// wakes every thread that sleeps on `word`.
void SleepWhile(const std::atomic<std::uint32_t>& word, std::uint32_t seen);
void WakeAll(std::atomic<std::uint32_t>& word);

}  // namespace pix::host
