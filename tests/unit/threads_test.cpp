// Work dealt out to threads: each part done once, on threads that take no
// signal, and the same screens whatever the number of threads.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include "host.h"
#include "palette_stages.h"
#include "quantize.h"

namespace pix {
namespace {

constexpr std::array<std::size_t, 4> kThreadCounts = {1, 2, 3, host::kMostThreads};

struct Tally {
    std::vector<std::atomic<int>> done;
    std::atomic<int> outOfRange{0};
};

void CountPart(void* context, std::size_t part, std::size_t thread) {
    auto& tally = *static_cast<Tally*>(context);
    if (part < tally.done.size()) tally.done[part].fetch_add(1);
    if (part >= tally.done.size() || thread >= host::WorkThreads()) tally.outOfRange.fetch_add(1);
}

TEST(RunParts, DoesEveryPartOnceOnAThreadOfTheCount) {
    // The most threads first, so that the fewer counts after it find more
    // workers started than they may use. 65535 parts are the most that
    // threads share out; more are done on the caller's thread.
    for (const std::size_t threads : {host::kMostThreads, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        host::UseWorkThreads(threads);
        for (const std::size_t parts : {0, 1, 2, 3, 17, 1000, 65535, 65536}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(parts) + " parts");
            Tally tally{std::vector<std::atomic<int>>(parts)};
            host::RunParts(parts, CountPart, &tally);
            EXPECT_EQ(std::count_if(tally.done.begin(), tally.done.end(), [](const auto& n) { return n.load() != 1; }), 0);
            EXPECT_EQ(tally.outOfRange.load(), 0);
        }
    }
}

struct Masks {
    std::atomic<int> onWorkers{0};
    std::atomic<int> takingSignals{0};
};

void LookAtMask(void* context, std::size_t, std::size_t thread) {
    auto& masks = *static_cast<Masks*>(context);
    if (thread != 0) {
        masks.onWorkers.fetch_add(1);
        sigset_t blocked;
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1})
            if (sigismember(&blocked, signal) != 1) masks.takingSignals.fetch_add(1);
    }
    // Long enough that the caller's thread can't take every part first.
    std::atomic<int> spin{0};
    while (spin.fetch_add(1, std::memory_order_relaxed) < 20000) {
    }
}

// A signal meant for the run goes to the thread whose handlers end it
// (and remove a half-written output): the workers block every one, and
// the caller's thread takes them as before.
TEST(RunParts, WorkersTakeNoSignal) {
    host::UseWorkThreads(host::kMostThreads);
    Masks masks;
    for (int piece = 0; piece < 1000 && masks.onWorkers.load() == 0; ++piece) host::RunParts(64, LookAtMask, &masks);
    ASSERT_GT(masks.onWorkers.load(), 0) << "no part ran on a worker";
    EXPECT_EQ(masks.takingSignals.load(), 0);
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    EXPECT_EQ(sigismember(&blocked, SIGINT), 0);
    EXPECT_EQ(sigismember(&blocked, SIGTERM), 0);
}

// A part of some microseconds, long enough that a piece of many is still
// under way when the caller goes on.
void CountSlowPart(void* context, std::size_t part, std::size_t thread) {
    std::atomic<int> spin{0};
    while (spin.fetch_add(1, std::memory_order_relaxed) < 5000) {
    }
    CountPart(context, part, thread);
}

// A piece in the background is done whole, once, before the next piece
// begins, the caller taking what the workers haven't; where no worker
// runs, it isn't posted at all.
TEST(StartInBackground, EndsBeforeTheNextPiece) {
    host::UseWorkThreads(host::kMostThreads);
    host::StartWorkThreads();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Tally background{std::vector<std::atomic<int>>(256)}, next{std::vector<std::atomic<int>>(64)};
        ASSERT_TRUE(host::StartInBackground(background.done.size(), CountSlowPart, &background));
        host::RunParts(next.done.size(), CountPart, &next);
        for (const Tally* tally : {&background, &next}) {
            EXPECT_EQ(std::count_if(tally->done.begin(), tally->done.end(), [](const auto& n) { return n.load() != 1; }), 0);
            EXPECT_EQ(tally->outOfRange.load(), 0);
        }
    }
    host::UseWorkThreads(1);
    Tally unposted{std::vector<std::atomic<int>>(4)};
    EXPECT_FALSE(host::StartInBackground(unposted.done.size(), CountPart, &unposted));
    host::UseWorkThreads(host::kMostThreads);
    host::RunParts(2, CountPart, &unposted);
    EXPECT_EQ(unposted.done[2].load() + unposted.done[3].load(), 0);
}

// Zeroed static memory that nothing touches.
std::array<unsigned char, std::size_t{1} << 20> untouchedStatic;

// How many of the pages of [block, block + bytes), those wholly inside,
// are in memory, once all are or after a bound far past what faulting
// them in takes.
std::size_t ResidentPages(const void* block, std::size_t bytes, std::size_t& pages) {
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + pageSize - 1) / pageSize * pageSize;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) / pageSize * pageSize;
    pages = (end - first) / pageSize;
    std::vector<unsigned char> resident(pages);
    std::size_t count = 0;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         count < pages && std::chrono::steady_clock::now() < until;) {
        if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0) return 0;
        count = static_cast<std::size_t>(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }));
    }
    return count;
}

// The memory a run asks for next, and the program's zeroed static memory,
// are faulted in by the workers while the caller goes on: every page of
// the block that follows, and of a static table, is in memory before the
// caller touches one. Once a process, so once here.
TEST(PrepareMemory, FaultsInTheNextBlocksPages) {
#if defined(PIX_SANITIZE)
    GTEST_SKIP() << "the sanitizer's heap gives no block back at once, so none is faulted in ahead";
#endif
    host::Start();  // the heap kept as a run keeps it
    host::UseWorkThreads(host::kMostThreads);
    host::StartWorkThreads();
    constexpr std::size_t kBytes = std::size_t{1} << 20;
    host::PrepareMemory(kBytes);
    auto* block = static_cast<unsigned char*>(std::malloc(kBytes));
    ASSERT_NE(block, nullptr);
    std::size_t pages = 0, staticPages = 0;
    const std::size_t resident = ResidentPages(block, kBytes, pages);
    const std::size_t staticResident = ResidentPages(untouchedStatic.data(), untouchedStatic.size(), staticPages);
    EXPECT_EQ(resident, pages);
    EXPECT_EQ(staticResident, staticPages);
    EXPECT_GT(staticPages, 200u);
    std::free(block);
}

// A picture of some ten thousand 6-bit colours, as a photo has: waves of
// each channel and a little noise.
std::vector<std::uint8_t> Waves() {
    std::vector<std::uint8_t> rgb(kScreenSamples);
    std::uint32_t seed = 2024;
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const double x = static_cast<double>(i % 320), y = static_cast<double>(i / 320);
        const std::array<double, 3> wave = {std::sin(x / 23) + std::cos(y / 17), std::sin((x + y) / 31) * std::cos(x / 41),
                                            std::cos(y / 13 - x / 29)};
        for (std::size_t c = 0; c < 3; ++c) {
            seed = seed * 1664525 + 1013904223;
            const double level = 127.5 + 60 * wave[c] + static_cast<double>(seed >> 28);
            rgb[3 * i + c] = static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
        }
    }
    return rgb;
}

TEST(RunParts, ScreensAreTheSameOnAnyNumberOfThreads) {
    const std::vector<std::uint8_t> rgb = Waves();
    const std::span<const std::uint8_t, kScreenSamples> bytes(rgb.data(), kScreenSamples);
    std::vector<float> floats(rgb.begin(), rgb.end());
    for (float& f : floats) f += 0.25f;
    const std::span<const float, kScreenSamples> samples(floats.data(), kScreenSamples);

    std::array<std::uint8_t, kPaletteBytes> palette{}, firstPalette{};
    std::array<std::uint8_t, kPixelBytes> pixels{}, firstPixels{}, mapped{}, firstMapped{};
    for (const std::size_t threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        host::UseWorkThreads(threads);
        // Nothing left of the run before.
        pixels.fill(static_cast<std::uint8_t>(threads));
        mapped.fill(static_cast<std::uint8_t>(threads));
        picture::ChoosePalette(bytes, palette, pixels);
        picture::MapToPalette(samples, palette, mapped);
        if (threads == 1) {
            firstPalette = palette;
            firstPixels = pixels;
            firstMapped = mapped;
            // Not a picture that keeps its colours, nor one of a single
            // entry.
            std::array<bool, 256> used{};
            for (const std::uint8_t e : pixels) used[e] = true;
            ASSERT_EQ(std::count(used.begin(), used.end(), true), 256);
            continue;
        }
        EXPECT_EQ(palette, firstPalette);
        EXPECT_EQ(pixels, firstPixels);
        EXPECT_EQ(mapped, firstMapped);
    }
}

// The order sorted in the background serves the mapping of the pixels it
// was sorted for, and only those: another picture's mapping sorts its own.
TEST(StartSorting, ServesOnlyThePixelsItWasSortedFor) {
    const std::vector<std::uint8_t> waves = Waves();
    std::vector<std::uint8_t> inverted = Waves();
    for (std::uint8_t& v : inverted) v = static_cast<std::uint8_t>(255 - v);
    const std::span<const std::uint8_t, kScreenSamples> a(waves.data(), kScreenSamples), b(inverted.data(), kScreenSamples);
    host::UseWorkThreads(1);
    std::array<std::uint8_t, kPaletteBytes> palette{};
    std::array<std::uint8_t, kPixelBytes> chosen{}, expectedA{}, expectedB{};
    // A palette over both pictures' colours: its first half chosen for
    // one, its second for the other.
    picture::ChoosePalette(a, palette, chosen);
    std::array<std::uint8_t, kPaletteBytes> second{};
    picture::ChoosePalette(b, second, chosen);
    std::copy(second.begin(), second.begin() + kPaletteBytes / 2, palette.begin() + kPaletteBytes / 2);
    picture::MapToPalette(a, palette, expectedA);
    picture::MapToPalette(b, palette, expectedB);

    host::UseWorkThreads(host::kMostThreads);
    host::StartWorkThreads();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::array<std::uint8_t, kPixelBytes> mapped{};
        picture::StartSorting(a);
        picture::MapToPalette(b, palette, mapped);
        EXPECT_EQ(mapped, expectedB);
        picture::StartSorting(a);
        picture::MapToPalette(a, palette, mapped);
        EXPECT_EQ(mapped, expectedA);
    }
}

// `first`, mapped onto `before`, remapped onto `after` on each count of
// threads, as MapToPalette maps the pixels onto `after`.
template <typename Sample>
void ExpectRemappedOnAnyNumberOfThreads(std::span<const Sample, kScreenSamples> srgb,
                                        std::span<const std::uint8_t, kPaletteBytes> before,
                                        std::span<const std::uint8_t, kPaletteBytes> after,
                                        const std::array<std::uint8_t, kPixelBytes>& first,
                                        const std::array<std::uint8_t, kPixelBytes>& mapped) {
    for (const std::size_t threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        host::UseWorkThreads(threads);
        std::array<std::uint8_t, kPixelBytes> remapped = first;
        picture::RemapToPalette(srgb, before, after, remapped);
        EXPECT_EQ(remapped, mapped);
    }
}

// Runs of pixels remapped on threads: every pixel's entry moved, so that
// a pixel left out at a run's end, or done twice from a changed entry,
// shows.
TEST(RemapToPalette, RemapsEveryPixelOnAnyNumberOfThreads) {
    const std::vector<std::uint8_t> rgb = Waves();
    const std::span<const std::uint8_t, kScreenSamples> bytes(rgb.data(), kScreenSamples);
    const std::vector<float> floats(rgb.begin(), rgb.end());
    const std::span<const float, kScreenSamples> samples(floats.data(), kScreenSamples);
    // 64 entries on a grid over the waves' colours (the rest black, which
    // none is nearest to), each moved onto the next one's colour: as many
    // as move without a search anew.
    std::array<std::uint8_t, kPaletteBytes> before{}, after{};
    for (std::size_t e = 0; e < 64; ++e)
        for (std::size_t c = 0; c < 3; ++c) before[3 * e + c] = static_cast<std::uint8_t>(14 + 10 * (e >> (2 * c) & 3));
    after = before;
    for (std::size_t e = 0; e < 64; ++e) std::copy_n(&before[3 * ((e + 1) % 64)], 3, &after[3 * e]);

    host::UseWorkThreads(1);
    std::array<std::uint8_t, kPixelBytes> first{}, mapped{};
    picture::MapToPalette(bytes, before, first);
    picture::MapToPalette(bytes, after, mapped);
    ASSERT_EQ(std::count_if(first.begin(), first.end(), [](std::uint8_t e) { return e >= 64; }), 0);
    ASSERT_GT(std::count(first.begin(), first.end(), std::uint8_t{0}), 0);
    ExpectRemappedOnAnyNumberOfThreads(bytes, before, after, first, mapped);
    ExpectRemappedOnAnyNumberOfThreads(samples, before, after, first, mapped);
}

// A moved entry's farthest pixel found in runs on threads: the one pixel
// that only a rival within reach of it can take sits at a run's first or
// last pixel, for each count of runs up to 16.
TEST(RemapToPalette, FindsAMovedEntrysFarthestPixelInAnyRun) {
    // Entry 0 moves away from the far pixel, onto entry 1's side of it;
    // the rest are black, nearest to none.
    std::array<std::uint8_t, kPaletteBytes> before{}, after{};
    for (std::size_t c = 0; c < 3; ++c) before[c] = before[3 + c] = 32;
    before[5] = 50;
    after = before;
    after[2] = 26;
    std::vector<std::size_t> ends;
    for (std::size_t parts = 1; parts <= 16; ++parts)
        for (std::size_t part = 0; part < parts; ++part)
            ends.insert(ends.end(), {kPixelBytes * part / parts, kPixelBytes * (part + 1) / parts - 1});
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());

    std::array<std::uint8_t, kPixelBytes> first{}, mapped{};
    for (const std::size_t far : ends) {
        SCOPED_TRACE("the far pixel " + std::to_string(far));
        // Grey as entry 0 shows it (6-bit 32), the far pixel as bluer as 6-bit 40.
        std::vector<std::uint8_t> rgb(kScreenSamples, 130);
        rgb[3 * far + 2] = 162;
        const std::span<const std::uint8_t, kScreenSamples> bytes(rgb.data(), kScreenSamples);
        host::UseWorkThreads(1);
        picture::MapToPalette(bytes, before, first);
        picture::MapToPalette(bytes, after, mapped);
        ASSERT_EQ(std::count(first.begin(), first.end(), std::uint8_t{0}), std::ptrdiff_t{kPixelBytes});
        ASSERT_EQ(mapped[far], 1);
        ExpectRemappedOnAnyNumberOfThreads(bytes, before, after, first, mapped);
    }
}

// Each entry's sums over runs of pixels on threads: those of every pixel,
// exactly.
TEST(SumByEntry, SumsEveryPixelOnAnyNumberOfThreads) {
    const std::vector<std::uint8_t> rgb = Waves();
    const std::span<const std::uint8_t, kScreenSamples> bytes(rgb.data(), kScreenSamples);
    std::array<std::uint8_t, kPixelBytes> pixels;
    for (std::size_t i = 0; i < kPixelBytes; ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
    picture::EntrySums expected;
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        expected.weight[pixels[i]] += 1;
        for (std::size_t c = 0; c < 3; ++c) expected.sum[pixels[i]][c] += rgb[3 * i + c];
    }
    for (const std::size_t threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        host::UseWorkThreads(threads);
        const picture::EntrySums sums = picture::SumByEntry(bytes, pixels);
        EXPECT_EQ(sums.weight, expected.weight);
        EXPECT_EQ(sums.sum, expected.sum);
    }
}

// Points in runs on threads: whether any point's entry changed is found
// in whichever run the point is.
TEST(GiveNearestEntries, FindsAChangeInAnyRunOfPoints) {
    host::UseWorkThreads(host::kMostThreads);
    std::array<std::uint8_t, kPaletteBytes> palette;
    for (std::size_t e = 0; e < picture::kEntries; ++e)
        for (std::size_t c = 0; c < 3; ++c) palette[3 * e + c] = static_cast<std::uint8_t>((e >> (2 * c) & 3) * 16 + (e >> 6) * 4 + c);
    // Each point on an entry's own colour, many to an entry.
    std::vector<picture::Point> points(64 * picture::kEntries);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::size_t e = i % picture::kEntries;
        points[i].colour = picture::ShownColour(palette, e);
        points[i].placed = picture::ToPlacingSpace(points[i].colour);
        points[i].entry = static_cast<std::uint8_t>(e);
    }
    EXPECT_FALSE(picture::GiveNearestEntries(points, palette));
    for (const std::size_t moved : {std::size_t{0}, points.size() / 2, points.size() - 1}) {
        SCOPED_TRACE("point " + std::to_string(moved) + " of " + std::to_string(points.size()));
        const std::uint8_t own = points[moved].entry;
        points[moved].entry = static_cast<std::uint8_t>(own ^ 1);
        EXPECT_TRUE(picture::GiveNearestEntries(points, palette));
        EXPECT_EQ(points[moved].entry, own);
    }
}

}  // namespace
}  // namespace pix
