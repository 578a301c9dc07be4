// Each entry's count of pixels and the sums of their samples.
#include <algorithm>
#include <array>

#include "host.h"
#include "palette_stages.h"

namespace pix::picture {
namespace {

// For 8-bit samples the sums are whole numbers, the same in any order:
// each thread sums runs of pixels into its own (count, red, green, blue),
// kept here, off the stack, which is small on the page.
std::array<std::array<std::array<std::uint32_t, 4>, kEntries>, host::kMostThreads> sumsOfThread;

struct WholeSumming {
    std::span<const std::uint8_t, kScreenSamples> srgb;
    ScreenPixels pixels;
    std::size_t parts;
};

void SumPart(void* context, std::size_t part, std::size_t thread) {
    auto& summing = *static_cast<WholeSumming*>(context);
    auto& sums = sumsOfThread[thread];
    const auto [first, end] = host::PartOf(kPixelBytes, part, summing.parts);
    for (std::size_t i = first; i < end; ++i) {
        std::array<std::uint32_t, 4>& s = sums[summing.pixels[i]];
        s[0] += 1;
        for (std::size_t c = 0; c < 3; ++c) s[c + 1] += summing.srgb[3 * i + c];
    }
}

}  // namespace

EntrySums SumByEntry(std::span<const float, kScreenSamples> srgb, ScreenPixels pixels) {
    // On one thread: sums of floats in another order would differ.
    EntrySums sums;
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        sums.weight[pixels[i]] += 1;
        for (std::size_t c = 0; c < 3; ++c) sums.sum[pixels[i]][c] += static_cast<double>(srgb[3 * i + c]);
    }
    return sums;
}

EntrySums SumByEntry(std::span<const std::uint8_t, kScreenSamples> srgb, ScreenPixels pixels) {
    const std::size_t threads = host::WorkThreads();
    std::fill_n(sumsOfThread.begin(), threads, std::array<std::array<std::uint32_t, 4>, kEntries>{});
    WholeSumming summing{srgb, pixels, host::WorkParts()};
    host::RunParts(summing.parts, SumPart, &summing);
    EntrySums sums;
    for (std::size_t t = 0; t < threads; ++t)
        for (std::size_t e = 0; e < kEntries; ++e) {
            sums.weight[e] += sumsOfThread[t][e][0];
            for (std::size_t c = 0; c < 3; ++c) sums.sum[e][c] += sumsOfThread[t][e][c + 1];
        }
    return sums;
}

}  // namespace pix::picture
