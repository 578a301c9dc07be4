#include "fit.h"

#include <algorithm>
#include <array>
#include <vector>

#include "colour.h"

namespace pix::picture {
namespace {

// The screen as the monitor shows it, in square units: 4 wide, 3 high.
constexpr std::uint64_t kShownWidth = 4, kShownHeight = 3;
constexpr auto kWidth = static_cast<std::uint32_t>(kScreenWidth), kHeight = static_cast<std::uint32_t>(kScreenHeight);

bool IsScreenMultiple(std::uint32_t width, std::uint32_t height) {
    return width % kScreenWidth == 0 && height % kScreenHeight == 0 &&
           width / kScreenWidth == height / kScreenHeight && width > 0;
}

// `length` output pixels from the source stretch [start, start + span) of
// an axis `size` pixels long.
AxisFilter BuildAxis(double start, double span, std::uint32_t size, std::uint32_t length) {
    AxisFilter axis;
    axis.taps.resize(length);
    const double scale = span / length;
    for (std::uint32_t i = 0; i < length; ++i) {
        Taps& taps = axis.taps[i];
        taps.weightsAt = static_cast<std::uint32_t>(axis.weights.size());
        if (scale >= 1.0) {
            // The area the output pixel covers, each source pixel weighted
            // by how much of it lies inside.
            const double from = start + i * scale, to = from + scale;
            const auto first = static_cast<std::uint32_t>(from);
            auto last = static_cast<std::uint32_t>(to);
            if (static_cast<double>(last) == to) --last;
            last = std::min(last, size - 1);
            taps.first = first;
            for (std::uint32_t j = first; j <= last; ++j) {
                const double covered = std::min<double>(to, j + 1.0) - std::max<double>(from, j);
                axis.weights.push_back(static_cast<float>(covered / scale));
            }
        } else {
            // Between the two source pixels whose centres straddle its own.
            const double centre = start + (i + 0.5) * scale - 0.5;
            const double clamped = std::clamp(centre, 0.0, static_cast<double>(size - 1));
            const auto low = static_cast<std::uint32_t>(clamped);
            const double t = clamped - low;
            taps.first = low;
            axis.weights.push_back(static_cast<float>(1.0 - t));
            if (low + 1 < size) axis.weights.push_back(static_cast<float>(t));
        }
        taps.count = static_cast<std::uint32_t>(axis.weights.size()) - taps.weightsAt;
    }
    return axis;
}

}  // namespace

Placement PlacePicture(std::uint32_t width, std::uint32_t height, Fit fit) {
    Placement p;
    p.sourceWidth = width;
    p.sourceHeight = height;
    p.width = kWidth;
    p.height = kHeight;
    if (fit == Fit::Stretch || IsScreenMultiple(width, height)) return p;

    // Compared as the monitor shows them: is the picture wider than 4:3?
    const std::uint64_t w = width, h = height;
    const bool wider = w * kShownHeight > h * kShownWidth;
    if (fit == Fit::Cover) {
        if (wider) {
            p.sourceWidth = static_cast<double>(h) * kShownWidth / kShownHeight;
            p.sourceX = (width - p.sourceWidth) / 2;
        } else {
            p.sourceHeight = static_cast<double>(w) * kShownHeight / kShownWidth;
            p.sourceY = (height - p.sourceHeight) / 2;
        }
        return p;
    }
    // Contain: the whole picture, its longer side across the screen.
    if (wider) {
        p.height = static_cast<std::uint32_t>((kScreenHeight * kShownWidth * h + kShownHeight * w / 2) / (kShownHeight * w));
        p.height = std::clamp<std::uint32_t>(p.height, 1, kHeight);
        p.y = (kHeight - p.height) / 2;
    } else {
        p.width = static_cast<std::uint32_t>((kScreenWidth * kShownHeight * w + kShownWidth * h / 2) / (kShownWidth * h));
        p.width = std::clamp<std::uint32_t>(p.width, 1, kWidth);
        p.x = (kWidth - p.width) / 2;
    }
    return p;
}

bool IsScreenSized(const Picture& picture) { return picture.width == kWidth && picture.height == kHeight; }

void Resample(const Picture& picture, const Placement& placement, std::span<float, kScreenSamples> screen) {
    Resample(picture, placement, screen, LinearFromSrgb());
}

void StartResampling(RowResampling& r, std::uint32_t width, std::uint32_t height, const Placement& placement,
                     std::span<float, kScreenSamples> screen, std::span<const float, 256> linear) {
    std::fill(screen.begin(), screen.end(), 0.0f);
    r.across = BuildAxis(placement.sourceX, placement.sourceWidth, width, placement.width);
    r.down = BuildAxis(placement.sourceY, placement.sourceHeight, height, placement.height);
    r.placement = placement;
    r.linear = linear.data();
    r.screen = screen.data();
    r.firstRow = r.down.taps.front().first;
    r.lastRow = r.down.taps.back().first + r.down.taps.back().count - 1;
    r.firstReached = 0;
}

// Each source row across, then into each screen row whose taps hold it.
// The rows a screen row takes rise with the screen row, so each adds its
// source rows in the order of its taps.
void ResampleRow(RowResampling& r, std::uint32_t row, const std::uint8_t* source) {
    if (row < r.firstRow || row > r.lastRow) return;
    const Placement& placement = r.placement;
    const AxisFilter &across = r.across, &down = r.down;
    const float* linear = r.linear;
    std::array<float, kScreenWidth * 3> acrossRow;
    for (std::uint32_t x = 0; x < placement.width; ++x) {
        const Taps& taps = across.taps[x];
        float red = 0, green = 0, blue = 0;
        for (std::uint32_t k = 0; k < taps.count; ++k) {
            const float w = across.weights[taps.weightsAt + k];
            const std::uint8_t* pixel = source + std::size_t{taps.first + k} * 3;
            red += w * linear[pixel[0]];
            green += w * linear[pixel[1]];
            blue += w * linear[pixel[2]];
        }
        acrossRow[3 * x] = red;
        acrossRow[3 * x + 1] = green;
        acrossRow[3 * x + 2] = blue;
    }
    while (down.taps[r.firstReached].first + down.taps[r.firstReached].count <= row) ++r.firstReached;
    for (std::uint32_t y = r.firstReached; y < placement.height && down.taps[y].first <= row; ++y) {
        const Taps& taps = down.taps[y];
        if (row - taps.first >= taps.count) continue;
        const float w = down.weights[taps.weightsAt + (row - taps.first)];
        float* out = r.screen + (std::size_t{placement.y + y} * kScreenWidth + placement.x) * 3;
        for (std::uint32_t i = 0; i < placement.width * 3; ++i) out[i] += w * acrossRow[i];
    }
}

void Resample(const Picture& picture, const Placement& placement, std::span<float, kScreenSamples> screen,
              std::span<const float, 256> linear) {
    // A large picture needs no more memory than a row.
    RowResampling resampling;
    StartResampling(resampling, picture.width, picture.height, placement, screen, linear);
    for (std::uint32_t row = resampling.firstRow; row <= resampling.lastRow; ++row)
        ResampleRow(resampling, row, picture.rgb + std::size_t{row} * picture.width * 3);
}

}  // namespace pix::picture
