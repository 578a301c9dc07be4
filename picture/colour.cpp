#include "colour.h"

namespace pix::picture {
namespace {

// The q-th root of a in (0, 1] by Newton's method from above (from
// `start`, which must lie above it), until a step changes nothing: the same
// operations, so the same result, everywhere.
constexpr double Root(double a, int q, double start = 1.0) {
    double r = start;
    for (int step = 0; step < 200; ++step) {
        double power = 1.0;
        for (int i = 0; i < q - 1; ++i) power *= r;
        const double next = (static_cast<double>(q - 1) * r + a / power) / static_cast<double>(q);
        if (next >= r) break;  // from above, it only falls until it is there
        r = next;
    }
    return r;
}

constexpr double Power(double base, int exponent) {
    double result = 1.0;
    for (int i = 0; i < exponent; ++i) result *= base;
    return result;
}

// The sRGB curve: linear near black, a power of 2.4 above.
constexpr double ToLinear(double srgb) {
    return srgb <= 0.04045 ? srgb / 12.92 : Power(Root((srgb + 0.055) / 1.055, 5), 12);  // x^(12/5)
}
// `start` as for Root: the table is built in rising order, each root from
// a little above the one before, which takes a few steps instead of many.
constexpr double ToSrgb(double linear, double& start) {
    if (linear <= 0.0031308) return linear * 12.92;
    const double root = Root(linear, 12, start);  // x^(5/12)
    start = root * 1.01 < 1.0 ? root * 1.01 : 1.0;
    return 1.055 * Power(root, 5) - 0.055;
}

// Linear to sRGB through a table, interpolated: 4096 steps keep the error
// far below a hundredth of an 8-bit level.
constexpr int kSteps = 4096;

struct Tables {
    std::array<float, 256> linear;
    std::array<float, kSteps + 1> srgb;
};

// Built by the compiler, whose arithmetic on doubles is the same IEEE
// arithmetic as at run time.
constexpr Tables kTables = [] {
    Tables built{};
    for (int v = 0; v < 256; ++v) built.linear[static_cast<std::size_t>(v)] = static_cast<float>(ToLinear(v / 255.0));
    double start = 1.0;
    for (int i = 0; i <= kSteps; ++i)
        built.srgb[static_cast<std::size_t>(i)] = static_cast<float>(255.0 * ToSrgb(static_cast<double>(i) / kSteps, start));
    return built;
}();

}  // namespace

const std::array<float, 256>& LinearFromSrgb() { return kTables.linear; }

float LinearFromSrgbValue(float srgb) { return static_cast<float>(ToLinear(static_cast<double>(srgb) / 255.0)); }

void ToSrgb(std::span<const float, kScreenSamples> linear, std::span<float, kScreenSamples> srgb) {
    for (std::size_t i = 0; i < kScreenSamples; ++i) srgb[i] = SrgbFromLinear(linear[i]);
}

float SrgbFromLinear(float linear) {
    if (!(linear > 0.0f)) return 0.0f;
    if (linear >= 1.0f) return 255.0f;
    const float at = linear * static_cast<float>(kSteps);
    const int step = static_cast<int>(at);
    const float within = at - static_cast<float>(step);
    const auto& srgb = kTables.srgb;
    const float low = srgb[static_cast<std::size_t>(step)];
    const float high = srgb[static_cast<std::size_t>(step + 1)];
    const float value = low + (high - low) * within;
    // At the curve's own 8-bit points the way back is exact: a byte taken
    // to linear light comes back as itself, so that a whole multiple of a
    // 320 x 200 picture, resampled, gives the very screen that picture's
    // own bytes give.
    const auto nearest = static_cast<std::size_t>(value + 0.5f);
    return kTables.linear[nearest] == linear ? static_cast<float>(nearest) : value;
}

}  // namespace pix::picture
