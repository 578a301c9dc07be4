// Xiaolin Wu's quantizer over the picture's 6-bit colours: each cut the
// one that leaves its two halves the least squared error about their
// means.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "palette_stages.h"

namespace pix::picture {
namespace {

// The squares' sum that the mean of some pixels alone accounts for:
// weight times the mean's squared length. A box's squared error about its
// mean is its squares less this, so that a cut whose halves have the most
// of it leaves the least error.
double SquaresOfMean(const Sums& s) { return (s.red * s.red + s.green * s.green + s.blue * s.blue) / s.weight; }

// A point's place in the boxes' common order: its number in the low 32
// bits and its 6-bit colour above them, a byte a channel, so that a pass
// over a box reads nothing else.
using Placed = std::uint64_t;

Placed PlaceOf(std::uint32_t number, const std::array<std::uint8_t, 3>& six) {
    return number | (Placed{six[0]} << 32) | (Placed{six[1]} << 40) | (Placed{six[2]} << 48);
}
std::uint32_t NumberOf(Placed place) { return static_cast<std::uint32_t>(place); }
int LevelOf(Placed place, std::size_t axis) { return static_cast<int>((place >> (32 + 8 * axis)) & 0xff); }

// A box of 6-bit colours, [low, high) along each axis, and the points in it: those
// at [first, last) of the boxes' common order.
template <typename Moments>
struct Box {
    std::array<int, 3> low{}, high{};
    std::uint32_t first = 0, last = 0;
    Moments sums;
    // Whole sums only: where the box's slabs lie in the common store, the
    // slab of level v along an axis at slabAt[axis] + v.
    std::array<std::ptrdiff_t, 3> slabAt{};
};

template <typename Moments>
double Variance(const Box<Moments>& box) {
    const Sums s = ToSums(box.sums);
    return s.weight > 0 ? s.squares - SquaresOfMean(s) : 0;
}

template <typename Moments>
struct Cut {
    int axis = -1, at = 0;
    Moments below;  // the sums of the half below it
};

// The cut of `box` whose two halves' squares of mean add up to the most,
// from its slabs along each axis (from its low level on); no axis when it
// is one level thick along every axis, or holds one colour.
template <typename Moments>
Cut<Moments> BestCut(const Box<Moments>& box, const std::array<std::span<const Moments>, 3>& slabs) {
    double best = 0;
    Cut<Moments> cut;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        Moments below;
        for (int at = box.low[axis] + 1; at < box.high[axis]; ++at) {
            below = below + slabs[axis][static_cast<std::size_t>(at - 1 - box.low[axis])];
            const Moments above = box.sums - below;
            if (below.weight == 0 || above.weight == 0) continue;
            const double gain = SquaresOfMean(ToSums(below)) + SquaresOfMean(ToSums(above));
            if (gain > best) {
                best = gain;
                cut = {static_cast<int>(axis), at, below};
            }
        }
    }
    return cut;
}

// Puts the points of `box` below `cut` at its front, returning where they
// end, by a partition of its own, so that the order comes out the same on
// every host: each point below is swapped with the first above, without a
// branch to mispredict.
template <typename Moments>
std::uint32_t Partition(const Box<Moments>& box, const Cut<Moments>& cut, std::vector<Placed>& order) {
    const auto axis = static_cast<std::size_t>(cut.axis);
    std::uint32_t middle = box.first;
    for (std::uint32_t k = box.first, last = box.last; k < last; ++k) {
        const Placed at = order[k], first = order[middle];
        const std::uint32_t below = LevelOf(at, axis) < cut.at ? 1 : 0;
        const Placed mask = 0u - Placed{below};
        order[k] = (first & mask) | (at & ~mask);
        order[middle] = (at & mask) | (first & ~mask);
        middle += below;
    }
    return middle;
}

// Cuts `box` at `middle` of the order, leaving it the half below and
// `other` the half above.
template <typename Moments>
void Halve(Box<Moments>& box, Box<Moments>& other, const Cut<Moments>& cut, std::uint32_t middle) {
    const auto axis = static_cast<std::size_t>(cut.axis);
    other = box;
    box.high[axis] = other.low[axis] = cut.at;
    box.last = other.first = middle;
    other.sums = box.sums - cut.below;
    box.sums = cut.below;
}

// Splits `box` by its best cut, summing its points by slab along each axis,
// all three in one pass over them: double sums must be added in the same
// order every time. False when it has no cut.
bool Split(Box<Sums>& box, Box<Sums>& other, std::vector<Placed>& order, std::span<const Sums> sums) {
    std::array<std::array<Sums, kLevels>, 3> slabs{};
    for (std::uint32_t k = box.first; k < box.last; ++k) {
        const Sums& point = sums[NumberOf(order[k])];
        for (std::size_t axis = 0; axis < 3; ++axis) {
            Sums& slab = slabs[axis][static_cast<std::size_t>(LevelOf(order[k], axis))];
            slab = slab + point;
        }
    }
    std::array<std::span<const Sums>, 3> from;
    for (std::size_t axis = 0; axis < 3; ++axis) from[axis] = std::span<const Sums>(slabs[axis]).subspan(static_cast<std::size_t>(box.low[axis]));
    const Cut<Sums> cut = BestCut(box, from);
    if (cut.axis < 0) return false;
    Halve(box, other, cut, Partition(box, cut, order));
    return true;
}

// New slabs in `store` for `box` along `axis`, zero.
void NewSlabs(Box<WholeSums>& box, std::size_t axis, std::vector<WholeSums>& store) {
    box.slabAt[axis] = static_cast<std::ptrdiff_t>(store.size()) - box.low[axis];
    store.resize(store.size() + static_cast<std::size_t>(box.high[axis] - box.low[axis]));
}

std::span<WholeSums> SlabsOf(const Box<WholeSums>& box, std::size_t axis, std::vector<WholeSums>& store) {
    return std::span<WholeSums>(store).subspan(static_cast<std::size_t>(box.slabAt[axis] + box.low[axis]),
                                               static_cast<std::size_t>(box.high[axis] - box.low[axis]));
}

// Adds the points of `box` into its slabs along the axes `along` marks.
void SumSlabs(const Box<WholeSums>& box, std::array<bool, 3> along, const std::vector<Placed>& order,
              std::span<const WholeSums> sums, std::vector<WholeSums>& store) {
    for (std::uint32_t k = box.first; k < box.last; ++k) {
        const WholeSums& point = sums[NumberOf(order[k])];
        for (std::size_t axis = 0; axis < 3; ++axis) {
            if (!along[axis]) continue;
            WholeSums& slab = store[static_cast<std::size_t>(box.slabAt[axis] + LevelOf(order[k], axis))];
            slab = slab + point;
        }
    }
}

// The same as Partition where the order within a half changes nothing:
// the points above the cut by way of `spare`, each point written to both
// and kept by one, so that no load waits on the store before it.
std::uint32_t PartitionThrough(const Box<WholeSums>& box, const Cut<WholeSums>& cut, std::vector<Placed>& order,
                               std::vector<Placed>& spare) {
    const auto axis = static_cast<std::size_t>(cut.axis);
    std::uint32_t middle = box.first, above = 0;
    for (std::uint32_t k = box.first; k < box.last; ++k) {
        const Placed at = order[k];
        const std::uint32_t below = LevelOf(at, axis) < cut.at ? 1 : 0;
        order[middle] = at;
        spare[above] = at;
        middle += below;
        above += 1 - below;
    }
    std::copy_n(spare.begin(), above, order.begin() + static_cast<std::ptrdiff_t>(middle));
    return middle;
}

// Splits `box` by its best cut, from the slabs it keeps in `store`. Whole
// sums come out the same in any order, so that the half of fewer points is
// summed anew and the other's slabs are the box's less those: along the
// cut's axis each half has the box's own. False when it has no cut.
bool Split(Box<WholeSums>& box, Box<WholeSums>& other, std::vector<Placed>& order, std::vector<Placed>& spare,
           std::span<const WholeSums> sums, std::vector<WholeSums>& store) {
    std::array<std::span<const WholeSums>, 3> from;
    for (std::size_t axis = 0; axis < 3; ++axis) from[axis] = SlabsOf(box, axis, store);
    const Cut<WholeSums> cut = BestCut(box, from);
    if (cut.axis < 0) return false;
    Halve(box, other, cut, PartitionThrough(box, cut, order, spare));
    Box<WholeSums>& fewer = box.last - box.first <= other.last - other.first ? box : other;
    const Box<WholeSums>& more = &fewer == &box ? other : box;
    std::array<bool, 3> along{true, true, true};
    along[static_cast<std::size_t>(cut.axis)] = false;
    for (std::size_t axis = 0; axis < 3; ++axis)
        if (along[axis]) NewSlabs(fewer, axis, store);
    SumSlabs(fewer, along, order, sums, store);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (!along[axis]) continue;
        const std::span<WholeSums> rest = SlabsOf(more, axis, store), taken = SlabsOf(fewer, axis, store);
        for (std::size_t v = 0; v < rest.size(); ++v) rest[v] = rest[v] - taken[v];
    }
    return true;
}

template <typename Moments>
void Boxes(std::vector<Point>& points, std::span<const Moments> sums) {
    std::vector<Placed> order(points.size());
    std::vector<Box<Moments>> boxes(1);
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        order[i] = PlaceOf(i, points[i].six);
        boxes[0].sums = boxes[0].sums + sums[i];
    }
    boxes[0].high = {kLevels, kLevels, kLevels};
    boxes[0].last = static_cast<std::uint32_t>(points.size());
    // Whole sums only: each box's slabs, the first box's and then, at each
    // cut, those along two axes of one half.
    std::vector<WholeSums> store;
    std::vector<Placed> spare;
    if constexpr (std::is_same_v<Moments, WholeSums>) {
        store.reserve((3 + 2 * (kEntries - 1)) * std::size_t{kLevels});
        spare.resize(points.size());
        for (std::size_t axis = 0; axis < 3; ++axis) NewSlabs(boxes[0], axis, store);
        SumSlabs(boxes[0], {true, true, true}, order, sums, store);
    }
    std::vector<double> variance = {Variance(boxes[0])};
    while (boxes.size() < kEntries) {
        const auto widest = static_cast<std::size_t>(std::max_element(variance.begin(), variance.end()) - variance.begin());
        if (variance[widest] <= 0) break;
        Box<Moments> other;
        bool split;
        if constexpr (std::is_same_v<Moments, WholeSums>)
            split = Split(boxes[widest], other, order, spare, sums, store);
        else
            split = Split(boxes[widest], other, order, sums);
        if (!split) {
            variance[widest] = 0;
            continue;
        }
        variance[widest] = Variance(boxes[widest]);
        boxes.push_back(other);
        variance.push_back(Variance(other));
    }
    for (std::size_t e = 0; e < boxes.size(); ++e)
        for (std::uint32_t k = boxes[e].first; k < boxes[e].last; ++k) points[NumberOf(order[k])].entry = static_cast<std::uint8_t>(e);
}

}  // namespace

void WuBoxes(std::vector<Point>& points, std::span<const Sums> sums) { Boxes(points, sums); }
void WuBoxes(std::vector<Point>& points, std::span<const WholeSums> sums) { Boxes(points, sums); }

}  // namespace pix::picture
