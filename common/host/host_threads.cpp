// Work cut in parts, dealt out to threads on POSIX systems and Windows.
// The workers are started once, early, each starting the next, so that
// the caller waits for one start. Each part is taken by the first thread
// free, the caller's among them, so that a thread slow to wake costs no
// more than the parts it doesn't take. Between pieces of work a worker
// spins a while, since the next piece often follows within a fraction of
// a millisecond, and then sleeps until woken: a thread woken from sleep
// starts some 20 to 50 us later.
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "host.h"
#include "host_threads.h"

namespace pix::host {
namespace {

// The current piece of work in one word, so that a thread takes a part by
// one compare-and-swap that also finds the piece still current: the
// piece's number, its count of parts and the next part to take.
std::atomic<std::uint64_t> current{0};
constexpr unsigned kPartBits = 16;
constexpr std::uint64_t kPartMask = (std::uint64_t{1} << kPartBits) - 1;

// The current piece's function, which a thread reads only while it holds
// one of the piece's parts: the piece can't end, nor another begin, before
// that part does.
PartOfWork work = nullptr;
void* context = nullptr;
std::atomic<std::size_t> finished{0};

// The number of the current piece, which a sleeping worker waits on, and
// how many workers sleep, so that a piece wakes them only when one does.
std::atomic<std::uint32_t> pieceNumber{0};
std::atomic<int> sleeping{0};

// How many threads to use, the caller's among them (0 until decided), and
// how many to have started: the caller's, and the workers that one start
// begins, each starting the next up to `startingTo`.
std::atomic<std::size_t> threads{0};
std::atomic<std::size_t> running{1};
std::atomic<std::size_t> startingTo{1};

// The next slot to start: whoever moves it on starts that slot's worker,
// so that a worker and a later StartWorkThreads never both start one.
std::atomic<std::size_t> nextSlot{1};

bool ClaimSlot(std::size_t slot) { return nextSlot.compare_exchange_strong(slot, slot + 1); }

// Threads being started and not yet running, the start of the next
// included: each counts from before its start is asked for until it runs
// and has started the next, so that none is found 0 while a start is
// under way.
std::atomic<int> starting{0};

// Starts the worker in `slot` unless another has, counted in `running` if
// it starts.
void StartWorker(std::size_t slot) {
    if (!ClaimSlot(slot)) return;
    starting.fetch_add(1);
    if (StartThread(slot)) {
        running.fetch_add(1);
    } else {
        starting.fetch_sub(1);
    }
}

constexpr auto kSpinTime = std::chrono::microseconds(300);
// Longer than any start takes; a process never waits longer to end.
constexpr auto kLongestStart = std::chrono::seconds(1);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// On fewer cores than this the threads cost about what they save: their
// start and their faults, and a search's cells made by more than one.
constexpr std::size_t kFewestCores = 8;

std::size_t DecideThreads() {
    const char* asked = std::getenv("PIX_THREADS");
    if (asked != nullptr && *asked != '\0') return std::clamp<std::size_t>(std::strtoul(asked, nullptr, 10), 1, kMostThreads);
    const std::size_t cores = UsableCores();
    return cores < kFewestCores ? 1 : std::min(cores, kMostThreads);
}

// Does parts of the piece numbered `number` until none is left to take.
void TakeParts(std::uint32_t number, std::size_t thread) {
    std::uint64_t state = current.load(std::memory_order_acquire);
    while (state >> 32 == number && (state & kPartMask) < (state >> kPartBits & kPartMask)) {
        if (!current.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel)) continue;
        work(context, static_cast<std::size_t>(state & kPartMask), thread);
        finished.fetch_add(1, std::memory_order_release);
        state = current.load(std::memory_order_acquire);
    }
}

// Whether the current piece is one in the background, which no piece
// follows soon.
std::atomic<bool> inBackground{false};

// The number of the next piece after `seen`: spun for a while, unless
// `spinning` is false, then slept.
std::uint32_t AwaitPiece(std::uint32_t seen, bool spinning) {
    const auto until = std::chrono::steady_clock::now() + (spinning ? kSpinTime : std::chrono::microseconds(0));
    do {
        for (int spin = 0; spin < 64; ++spin) {
            const std::uint32_t number = pieceNumber.load(std::memory_order_acquire);
            if (number != seen) return number;
            Pause();
        }
    } while (std::chrono::steady_clock::now() < until);
    sleeping.fetch_add(1);
    SleepWhile(pieceNumber, seen);
    sleeping.fetch_sub(1);
    return pieceNumber.load(std::memory_order_acquire);
}

}  // namespace

void RunWorker(std::size_t slot) {
    if (slot + 1 < startingTo.load()) StartWorker(slot + 1);
    starting.fetch_sub(1);
    bool spinning = true;
    for (std::uint32_t seen = 0;;) {
        seen = AwaitPiece(seen, spinning);
        // A worker beyond the count a test set since takes no part.
        if (slot < threads) TakeParts(seen, slot);
        // After a piece in the background a worker sleeps at once rather
        // than spin beside the caller, whose own work it would slow.
        spinning = !inBackground.load(std::memory_order_relaxed);
    }
}

std::size_t WorkThreads() {
    if (threads.load() == 0) threads.store(DecideThreads());
    return threads.load();
}

void UseWorkThreads(std::size_t count) { threads.store(std::clamp<std::size_t>(count, 1, kMostThreads)); }

void StartWorkThreads() {
    const std::size_t first = startingTo.load();
    // Not while the workers of an earlier start are still starting, nor
    // after one of them failed to.
    if (WorkThreads() <= first || running.load() != first) return;
    startingTo.store(WorkThreads());
    StartWorker(first);
}

void AwaitThreadStarts() {
    const auto until = std::chrono::steady_clock::now() + kLongestStart;
    while (starting.load() > 0 && std::chrono::steady_clock::now() < until) YieldCore();
}

namespace {

// The piece posted last and its count of parts, until its end has been
// waited for: a piece in the background is waited for by the next.
std::uint32_t postedNumber = 0;
std::size_t postedParts = 0;
// Whether the caller waits for the posted piece: a part that may end
// early (faulting pages in ahead) then does.
std::atomic<bool> postedAwaited{false};

// Makes the work the current piece, whose parts the workers then take.
void Post(std::size_t parts, PartOfWork partOfWork, void* partContext, bool background) {
    inBackground.store(background, std::memory_order_relaxed);
    work = partOfWork;
    context = partContext;
    finished.store(0, std::memory_order_relaxed);
    postedNumber = pieceNumber.load(std::memory_order_relaxed) + 1;
    postedParts = parts;
    postedAwaited.store(false, std::memory_order_relaxed);
    current.store(std::uint64_t{postedNumber} << 32 | std::uint64_t{parts} << kPartBits, std::memory_order_release);
    pieceNumber.store(postedNumber, std::memory_order_seq_cst);
    if (sleeping.load(std::memory_order_seq_cst) > 0) WakeAll(pieceNumber);
}

// Takes what is left of the posted piece and waits for the rest to end.
void AwaitPosted() {
    if (postedParts == 0) return;
    postedAwaited.store(true, std::memory_order_relaxed);
    TakeParts(postedNumber, 0);
    while (finished.load(std::memory_order_acquire) < postedParts) Pause();
    postedParts = 0;
}

}  // namespace

bool StartsUnderWay() { return starting.load() > 0; }

bool PostedAwaited() { return postedAwaited.load(std::memory_order_relaxed); }

bool WorkersRun() { return WorkThreads() > 1 && running.load() > 1; }

void RunParts(std::size_t parts, PartOfWork partOfWork, void* partContext) {
    StartWorkThreads();
    if (!WorkersRun() || parts <= 1 || parts > kPartMask) {
        for (std::size_t part = 0; part < parts; ++part) partOfWork(partContext, part, 0);
        return;
    }
    AwaitPosted();
    Post(parts, partOfWork, partContext, false);
    AwaitPosted();
}

bool StartInBackground(std::size_t parts, PartOfWork partOfWork, void* partContext) {
    if (!WorkersRun() || parts == 0 || parts > kPartMask) return false;
    AwaitPosted();
    Post(parts, partOfWork, partContext, true);
    return true;
}

}  // namespace pix::host
