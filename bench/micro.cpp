// The in-memory steps of a conversion, beside a plain memcpy of the same
// number of bytes.
#include <array>
#include <cstdint>
#include <cstring>

#include <benchmark/benchmark.h>

#include "convert.h"
#include "palette.h"
#include "screen.h"

namespace pix {
namespace {

// The benchmarks share these buffers. Having static storage, they start zero-filled, and no file
// is read into them, so a benchmark works on whatever the ones run before it left there.
std::array<std::uint8_t, kPixelBytes> pixels;
std::array<std::uint8_t, kPixelBytes> copy;
std::array<std::uint8_t, kPaletteBytes> palette;
std::array<std::uint8_t, kColourTableBytes> table;
std::array<std::uint8_t, kPixelAreaOffset> headerArea;

void Memcpy64000(benchmark::State& state) {
    for (auto _ : state) {
        std::uint8_t* from = pixels.data();
        std::uint8_t* to = copy.data();
        // Hiding both pointers from the optimizer, and clobbering memory after the copy, keeps the
        // memcpy from being dropped as a store that nobody reads.
        benchmark::DoNotOptimize(from);
        benchmark::DoNotOptimize(to);
        std::memcpy(to, from, kPixelBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixelBytes));
}
BENCHMARK(Memcpy64000);

void FlipRows64000(benchmark::State& state) {
    for (auto _ : state) {
        FlipRows(pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixelBytes));
}
BENCHMARK(FlipRows64000);

void Memcpy1024(benchmark::State& state) {
    for (auto _ : state) {
        std::uint8_t* from = table.data();
        std::uint8_t* to = copy.data();
        benchmark::DoNotOptimize(from);
        benchmark::DoNotOptimize(to);
        // The destination is the 64000-byte copy buffer, of which only the first 1024 bytes are
        // used. The time is a baseline for the two palette conversions below.
        std::memcpy(to, from, kColourTableBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Memcpy1024);

void ScreenToBitmap(benchmark::State& state) {
    for (auto _ : state) {
        ScreenToBitmapPalette(palette, table);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ScreenToBitmap);

void BitmapToScreen(benchmark::State& state) {
    for (auto _ : state) {
        BitmapToScreenPalette(table, kPaletteEntries, palette);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BitmapToScreen);

// All that pixdump does in memory between reading and writing: the flip,
// the colour table and the headers.
void PixdumpInMemory(benchmark::State& state) {
    for (auto _ : state) {
        // The qualifier is needed: unqualified, the name would find the benchmark function above,
        // whose unnamed namespace hides the one in pix.
        pix::ScreenToBitmap(pixels, palette, headerArea);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PixdumpInMemory);

}  // namespace
}  // namespace pix

BENCHMARK_MAIN();
