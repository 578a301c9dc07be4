// Xiaolin Wu's quantizer over the picture's 6-bit colours: each cut the
// one that leaves its two halves the least squared error about their
// means.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "palette_stages.h"

namespace pix::picture {
namespace {

// The squares' sum that the mean of some pixels alone accounts for:
// weight times the mean's squared length. A box's squared error about its
// mean is its squares less this, so that a cut whose halves have the most
// of it leaves the least error.
double SquaresOfMean(const Sums& s) { return (s.red * s.red + s.green * s.green + s.blue * s.blue) / s.weight; }

// A box of 6-bit colours, [low, high) along each axis, and the points in it: those
// at [first, last) of the boxes' common order.
template <typename Moments>
struct Box {
    std::array<int, 3> low{}, high{};
    std::uint32_t first = 0, last = 0;
    Moments sums;
};

template <typename Moments>
double Variance(const Box<Moments>& box) {
    const Sums s = ToSums(box.sums);
    return s.weight > 0 ? s.squares - SquaresOfMean(s) : 0;
}

// Splits `box` where its two halves' squares of mean add up to the most,
// summing its points by slab along each axis, all three in one pass over
// them; false when it is one level thick along every axis, or holds one
// colour.
template <typename Moments>
bool Split(Box<Moments>& box, Box<Moments>& other, std::vector<std::uint32_t>& order, const std::vector<Point>& points,
           std::span<const Moments> sums) {
    std::array<std::array<Moments, kLevels>, 3> slabs{};
    for (std::uint32_t k = box.first; k < box.last; ++k) {
        const std::uint32_t i = order[k];
        const std::array<std::uint8_t, 3>& six = points[i].six;
        for (std::size_t axis = 0; axis < 3; ++axis) slabs[axis][six[axis]] = slabs[axis][six[axis]] + sums[i];
    }
    double best = 0;
    int bestAxis = -1, bestCut = 0;
    Moments bestBelow;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::array<Moments, kLevels>& slab = slabs[axis];
        Moments below;
        for (int cut = box.low[axis] + 1; cut < box.high[axis]; ++cut) {
            below = below + slab[static_cast<std::size_t>(cut - 1)];
            const Moments above = box.sums - below;
            if (below.weight == 0 || above.weight == 0) continue;
            const double gain = SquaresOfMean(ToSums(below)) + SquaresOfMean(ToSums(above));
            if (gain > best) {
                best = gain;
                bestAxis = static_cast<int>(axis);
                bestCut = cut;
                bestBelow = below;
            }
        }
    }
    if (bestAxis < 0) return false;
    const auto axis = static_cast<std::size_t>(bestAxis);
    // The points below the cut to the front, by a partition of its own, so
    // that the order comes out the same on every host; each point below is
    // swapped with the first above, without a branch to mispredict.
    std::uint32_t middle = box.first;
    for (std::uint32_t k = box.first, last = box.last; k < last; ++k) {
        const std::uint32_t at = order[k], first = order[middle];
        const std::uint32_t below = points[at].six[axis] < bestCut ? 1 : 0, mask = 0u - below;
        order[k] = (first & mask) | (at & ~mask);
        order[middle] = (at & mask) | (first & ~mask);
        middle += below;
    }
    other = box;
    box.high[axis] = other.low[axis] = bestCut;
    box.last = other.first = middle;
    other.sums = box.sums - bestBelow;
    box.sums = bestBelow;
    return true;
}

template <typename Moments>
void Boxes(std::vector<Point>& points, std::span<const Moments> sums) {
    std::vector<std::uint32_t> order(points.size());
    std::vector<Box<Moments>> boxes(1);
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        order[i] = i;
        boxes[0].sums = boxes[0].sums + sums[i];
    }
    boxes[0].high = {kLevels, kLevels, kLevels};
    boxes[0].last = static_cast<std::uint32_t>(points.size());
    std::vector<double> variance = {Variance(boxes[0])};
    while (boxes.size() < kEntries) {
        const auto widest = static_cast<std::size_t>(std::max_element(variance.begin(), variance.end()) - variance.begin());
        if (variance[widest] <= 0) break;
        Box<Moments> other;
        if (!Split(boxes[widest], other, order, points, sums)) {
            variance[widest] = 0;
            continue;
        }
        variance[widest] = Variance(boxes[widest]);
        boxes.push_back(other);
        variance.push_back(Variance(other));
    }
    for (std::size_t e = 0; e < boxes.size(); ++e)
        for (std::uint32_t k = boxes[e].first; k < boxes[e].last; ++k) points[order[k]].entry = static_cast<std::uint8_t>(e);
}

}  // namespace

void WuBoxes(std::vector<Point>& points, std::span<const Sums> sums) { Boxes(points, sums); }
void WuBoxes(std::vector<Point>& points, std::span<const WholeSums> sums) { Boxes(points, sums); }

}  // namespace pix::picture
