#include "quantize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "colour.h"

namespace pix::picture {
namespace {

constexpr int kLevels = 64;  // 6-bit values per channel
// Wu's boxes are cut at half that resolution, which leaves them as good a
// start for k-means, from an eighth as many cells.
constexpr int kBoxLevels = 32;
constexpr std::size_t kEntries = kPaletteEntries;

using Colour = std::array<float, 3>;

// How far apart two colours are, on two measures. Both work on the colours
// as the game shows them, and both count an error in lightness for more
// than the same error in a single channel, since it shows more: the
// squared differences of lightness and of the two colour differences from
// it (blue and red less lightness).
float LightnessAndColour(float r, float g, float b) {
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    const float blue = b - y, red = r - y;
    return y * y + blue * blue + red * red;
}

// The palette's entries are placed by that measure alone; each pixel is
// then given its nearest entry by one that also counts the plain squared
// channel differences, 3 to its 2: a picture mapped so keeps more to the
// eye (CIEDE2000) for little of its plain error (PSNR).
float Placing(const Colour& a, const Colour& b) { return LightnessAndColour(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Each measure is a squared length of a linear map of the difference, so
// the searches carry every colour once into a space where it is the plain
// squared distance: lightness and the two colour differences for placing;
// for mapping, the Cholesky factor of the measure's matrix, worked out in
// double (a square root is exact to the last bit on every host).
float Apart(const Colour& a, const Colour& b) {
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

Colour IntoPlacing(const Colour& c) {
    const float y = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
    return {y, c[2] - y, c[0] - y};
}

// The mapping measure's matrix: 3 parts of the plain squared differences
// to 2 of placing's.
using Form = std::array<std::array<double, 3>, 3>;
constexpr Form kMappingForm = [] {
    constexpr Form kPlacing = {{{0.299, 0.587, 0.114}, {-0.299, -0.587, 0.886}, {0.701, -0.587, -0.114}}};
    Form m{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            double placing = 0;
            for (std::size_t k = 0; k < 3; ++k) placing += kPlacing[k][i] * kPlacing[k][j];
            m[i][j] = (i == j ? 0.6 : 0.0) + 0.4 * placing;
        }
    return m;
}();

struct Factor {
    float rr, rg, rb, gg, gb, bb;  // upper triangle, by row
};

const Factor& MappingFactor() {
    static const Factor factor = [] {
        const Form& m = kMappingForm;
        const double l00 = std::sqrt(m[0][0]), l10 = m[1][0] / l00, l20 = m[2][0] / l00;
        const double l11 = std::sqrt(m[1][1] - l10 * l10), l21 = (m[2][1] - l20 * l10) / l11;
        const double l22 = std::sqrt(m[2][2] - l20 * l20 - l21 * l21);
        return Factor{static_cast<float>(l00), static_cast<float>(l10), static_cast<float>(l20),
                      static_cast<float>(l11), static_cast<float>(l21), static_cast<float>(l22)};
    }();
    return factor;
}

Colour IntoMapping(const Colour& c) {
    const Factor& f = MappingFactor();
    return {f.rr * c[0] + f.rg * c[1] + f.rb * c[2], f.gg * c[1] + f.gb * c[2], f.bb * c[2]};
}

// A 6-bit colour's number among the 2^18.
std::uint32_t CellOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (std::uint32_t{r} << 12) | (std::uint32_t{g} << 6) | b;
}

Colour ShownColour(std::span<const std::uint8_t, kPaletteBytes> palette, std::size_t entry) {
    return {Displayed(palette[3 * entry]), Displayed(palette[3 * entry + 1]), Displayed(palette[3 * entry + 2])};
}

// ---- The nearest entry, as the game shows the entries -------------------

// The colour space is cut in cells, and each cell a colour falls in gets,
// when first needed, the entries that can be nearest to some colour in it:
// the entry nearest its centre, and each other entry that is nearer than
// that one somewhere in the cell. How much nearer one entry is than another
// is linear in the colour (the difference of two squared distances by the
// same form), so its greatest over the cell is at one of the corners,
// found from the signs of its slope; that is worked out in double, with a
// margin far above the rounding in the floats that the pixels are searched
// with. A cell with more than a few such entries is cut in eight, each
// half as wide, whose lists are drawn from its own; the smallest are one
// 8-bit level wide. Each cell of 8 levels a side keeps the word that
// governs it once found, so that most colours start there and not at the
// top. An entry whose colour a lower one has too is left out, since it is
// never the nearest; ties go to the lower number, so that every host finds
// the same entry.
class Searcher {
public:
    void Build(std::span<const std::uint8_t, kPaletteBytes> palette) {
        std::vector<bool> taken(std::size_t{1} << 18);
        distinct_ = 0;
        for (std::size_t e = 0; e < kEntries; ++e) {
            shown[e] = ShownColour(palette, e);
            const std::uint32_t six = CellOf(palette[3 * e] & 63, palette[3 * e + 1] & 63, palette[3 * e + 2] & 63);
            if (taken[six]) continue;
            taken[six] = true;
            const Colour at = IntoMapping(shown[e]);
            Slope& slope = slope_[distinct_];
            slope.square = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                entries_[c][distinct_] = at[c];
                slope.form[c] = 0;
                for (std::size_t k = 0; k < 3; ++k) slope.form[c] += kMappingForm[c][k] * shown[e][k];
                slope.square += slope.form[c] * shown[e][c];
            }
            number_[distinct_++] = static_cast<std::uint8_t>(e);
        }
        for (std::size_t level = 0; level < kCellLevels; ++level) {
            const float half = static_cast<float>(1u << (kTopShift - level)) / 2;
            reach_[level] = 0;
            for (const float g : {-half, half})
                for (const float b : {-half, half})
                    reach_[level] = std::max(reach_[level], std::sqrt(Apart(IntoMapping({half, g, b}), {})));
        }
        cells_.assign(kTopCells, 0);
        near8_.assign(std::size_t{1} << (3 * (8 - kNearShift)), 0);
        splits_.clear();
        lists_.clear();
    }

    std::uint8_t Nearest(const Colour& colour) {
        std::array<std::uint32_t, 3> at;
        for (std::size_t c = 0; c < 3; ++c) at[c] = static_cast<std::uint32_t>(std::clamp(colour[c], 0.0f, 255.0f));
        return Nearest(colour, at);
    }

    // The same, given the colour's 8-bit level along each axis.
    std::uint8_t Nearest(const Colour& colour, const std::array<std::uint32_t, 3>& at) {
        // The colour's cell at each level, all in one: the bits of its
        // levels interleaved, the most significant first, three to a level.
        const std::uint32_t path = kSpread[at[0]] << 2 | kSpread[at[1]] << 1 | kSpread[at[2]];
        // The word that governs the colour's cell of 8 levels a side, kept
        // once found: most colours skip the coarse levels so.
        constexpr std::size_t kNearLevel = kTopShift - kNearShift;
        std::uint32_t& governing = near8_[path >> (3 * kNearShift)];
        if (governing == 0) {
            const std::size_t top = path >> (3 * kTopShift);
            if (cells_[top] == 0) cells_[top] = MakeCell(at, 0, kEveryEntry);
            governing = Down(cells_[top], 0, kNearLevel, at, path);
        }
        const std::uint32_t word = Down(governing, kNearLevel, kCellLevels - 1, at, path);
        if ((word & kKind) == kOne) return number_[word & 255];
        const Colour mapped = IntoMapping(colour);
        const std::uint8_t* list = &lists_[word & ~kKind];
        // A short list is padded to kShortList with its first entry, and
        // looked through whole, without a branch to guess.
        const std::size_t count = std::max<std::size_t>(std::size_t{list[0]} + 1, kShortList);
        std::uint8_t best = list[1];
        float bestDistance = ApartFrom(mapped, best);
        for (std::size_t k = 2; k <= count; ++k) {
            const float d = ApartFrom(mapped, list[k]);
            const bool nearer = d < bestDistance;
            best = nearer ? list[k] : best;
            bestDistance = nearer ? d : bestDistance;
        }
        return number_[best];
    }

    std::array<Colour, kEntries> shown;

private:
    static constexpr std::uint32_t kNearShift = 3;

    // Down the cuts from `word`, the word of the colour's cell at `level`,
    // to its cell at `last` or the first above it that isn't cut: that
    // cell's word, each cell on the way made if it isn't yet.
    std::uint32_t Down(std::uint32_t word, std::size_t level, std::size_t last, const std::array<std::uint32_t, 3>& at,
                       std::uint32_t path) {
        for (; level < last && (word & kKind) == kSplit; ++level) {
            const std::uint32_t shift = 3 * (kTopShift - static_cast<std::uint32_t>(level) - 1);
            const std::size_t block = word & ~kKind;
            const std::size_t child = block + 1 + (path >> shift & 7);
            if (splits_[child] == 0) {
                const std::uint32_t made = MakeCell(at, level + 1, splits_[block]);  // which can move splits_
                splits_[child] = made;
            }
            word = splits_[child];
        }
        return word;
    }

    static constexpr std::size_t kCellLevels = 6;  // 32, 16, 8, 4, 2 and 1 levels wide
    static constexpr std::uint32_t kTopShift = 5;
    static constexpr std::size_t kTopCells = std::size_t{1} << (3 * (8 - kTopShift));
    static constexpr std::size_t kShortList = 6;  // entries, at most, in a cell that isn't cut
    // How much nearer, in squared distance, an entry must be able to come
    // for it to be kept.
    static constexpr double kMargin = 0.1;
    // A cell's word: 0 until it is made; then its kind and a number: the
    // one entry; where its list starts in lists_ (the count less one, then
    // the entries in rising order); or where its block starts in splits_
    // (where its own list starts, then its eight cells' words).
    static constexpr std::uint32_t kKind = 3u << 30, kOne = 1u << 30, kList = 2u << 30, kSplit = 3u << 30;
    static constexpr std::uint32_t kEveryEntry = ~std::uint32_t{0};
    // Each bit of a level moved to every third place.
    static constexpr std::array<std::uint32_t, 256> kSpread = [] {
        std::array<std::uint32_t, 256> spread{};
        for (std::uint32_t v = 0; v < 256; ++v)
            for (std::uint32_t bit = 0; bit < 8; ++bit) spread[v] |= (v >> bit & 1) << (3 * bit);
        return spread;
    }();
    // An entry's colour c through the form: M c, and c M c.
    struct Slope {
        std::array<double, 3> form;
        double square;
    };

    float ApartFrom(const Colour& at, std::uint8_t e) const {
        return Apart(at, {entries_[0][e], entries_[1][e], entries_[2][e]});
    }

    // Whether entry `e` is nearer than entry `a` to some colour of the box
    // [low, high]: d(x, a) - d(x, e) = 2 x M (e - a) + a M a - e M e.
    bool CanBeNearer(std::uint8_t e, std::uint8_t a, const std::array<double, 3>& low,
                     const std::array<double, 3>& high) const {
        double most = slope_[a].square - slope_[e].square;
        for (std::size_t c = 0; c < 3; ++c) {
            const double slope = 2 * (slope_[e].form[c] - slope_[a].form[c]);
            most += slope * (slope > 0 ? high[c] : low[c]);
        }
        return most > -kMargin;
    }

    // The word of the cell at `level` that holds the colour at `at`, from
    // the entries of the list that starts at `from` (or every entry).
    std::uint32_t MakeCell(const std::array<std::uint32_t, 3>& at, std::size_t level, std::uint32_t from) {
        const std::uint32_t shift = kTopShift - static_cast<std::uint32_t>(level);
        const auto side = static_cast<float>(1u << shift);
        Colour centre;
        std::array<double, 3> low, high;
        for (std::size_t c = 0; c < 3; ++c) {
            const auto first = static_cast<float>(at[c] >> shift << shift);
            centre[c] = first + side / 2;
            low[c] = first;
            high[c] = std::min(first + side, 255.0f);
        }
        const Colour mapped = IntoMapping(centre);

        std::array<std::uint8_t, kEntries> candidates;
        std::array<float, kEntries> d;
        std::size_t count = 0;
        if (from == kEveryEntry) {
            count = distinct_;
            for (std::size_t e = 0; e < kEntries; ++e) {
                candidates[e] = static_cast<std::uint8_t>(e);
                d[e] = Apart(mapped, {entries_[0][e], entries_[1][e], entries_[2][e]});
            }
        } else {
            count = std::size_t{lists_[from]} + 1;
            std::copy_n(&lists_[from + 1], count, candidates.begin());
            for (std::size_t k = 0; k < count; ++k) d[k] = ApartFrom(mapped, candidates[k]);
        }
        std::size_t nearest = 0;
        for (std::size_t k = 1; k < count; ++k)
            if (d[k] < d[nearest]) nearest = k;
        // Only an entry within the nearest one's distance of the centre
        // plus twice the cell's reach (half its diagonal) can be nearer
        // than it anywhere in the cell: a cheap first sieve.
        const float bound = std::sqrt(d[nearest]) + 2 * reach_[level];
        const float threshold = bound * bound * 1.0001f + 1e-3f;
        const std::uint8_t a = candidates[nearest];
        std::size_t near = 0;
        for (std::size_t k = 0; k < count; ++k) {
            candidates[near] = candidates[k];
            near += d[k] <= threshold ? 1 : 0;
        }
        std::size_t kept = 0;
        for (std::size_t k = 0; k < near; ++k) {
            const std::uint8_t e = candidates[k];
            candidates[kept] = e;
            kept += e == a || CanBeNearer(e, a, low, high) ? 1 : 0;
        }
        if (kept == 1) return kOne | candidates[0];

        const auto list = static_cast<std::uint32_t>(lists_.size());
        lists_.push_back(static_cast<std::uint8_t>(kept - 1));
        lists_.insert(lists_.end(), candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(kept));
        if (kept < kShortList) lists_.insert(lists_.end(), kShortList - kept, candidates[0]);
        if (kept <= kShortList || level + 1 == kCellLevels) return kList | list;
        const auto block = static_cast<std::uint32_t>(splits_.size());
        splits_.push_back(list);
        splits_.insert(splits_.end(), 8, 0);
        return kSplit | block;
    }

    // The distinct entries in the mapping space, and their numbers in the
    // palette; lists hold their places here.
    std::array<std::array<float, kEntries>, 3> entries_{};
    std::array<Slope, kEntries> slope_{};
    std::array<float, kCellLevels> reach_{};
    std::array<std::uint8_t, kEntries> number_{};
    std::size_t distinct_ = 0;
    std::vector<std::uint32_t> cells_, near8_, splits_;
    std::vector<std::uint8_t> lists_;
};

// ---- Wu's quantizer over cells of 5 bits a channel ------------------------

// The moments of the pixels in some cells: how many, and the sums of
// their channels and of their channels' squares.
struct Sums {
    double weight = 0, red = 0, green = 0, blue = 0, squares = 0;
};

Sums operator+(const Sums& a, const Sums& b) {
    return {a.weight + b.weight, a.red + b.red, a.green + b.green, a.blue + b.blue, a.squares + b.squares};
}
Sums operator-(const Sums& a, const Sums& b) {
    return {a.weight - b.weight, a.red - b.red, a.green - b.green, a.blue - b.blue, a.squares - b.squares};
}

double Spread(const Sums& s) { return (s.red * s.red + s.green * s.green + s.blue * s.blue) / s.weight; }

// The pixels of one cell, which k-means works on too: their mean stands
// for them at a quarter of a 6-bit step's distance at most. The pixels
// themselves are mapped one by one at the end.
struct Point {
    Colour colour;  // the mean of the cell's pixels
    Colour placed;  // the same, in the placing space
    Sums sums;
    std::array<std::uint8_t, 3> cell;  // 5 bits a channel
    std::uint8_t entry;
};

// A point for each cell that holds any pixel, in the order the cells are
// first met.
// NearestSixBit of each byte.
constexpr std::array<std::uint8_t, 256> kSixBitOfByte = [] {
    std::array<std::uint8_t, 256> six{};
    for (int v = 0; v < 256; ++v) six[static_cast<std::size_t>(v)] = NearestSixBit(static_cast<float>(v));
    return six;
}();

template <typename Sample>
void Accumulate(std::span<const Sample, kScreenSamples> srgb, std::vector<Point>& points) {
    constexpr std::size_t kCells = std::size_t{kBoxLevels} * kBoxLevels * kBoxLevels;
    std::vector<std::uint16_t> pointOf(kCells);  // one more than the number of the cell's point, if it has one
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const std::array<float, 3> c = {static_cast<float>(srgb[3 * i]), static_cast<float>(srgb[3 * i + 1]),
                                        static_cast<float>(srgb[3 * i + 2])};
        std::array<std::uint8_t, 3> cell;
        for (std::size_t k = 0; k < 3; ++k) {
            if constexpr (std::is_same_v<Sample, std::uint8_t>) {
                cell[k] = kSixBitOfByte[srgb[3 * i + k]] >> 1;
            } else {
                cell[k] = NearestSixBit(c[k]) >> 1;
            }
        }
        std::uint16_t& number = pointOf[(std::size_t{cell[0]} * kBoxLevels + cell[1]) * kBoxLevels + cell[2]];
        if (number == 0) {
            points.push_back({{}, {}, {}, cell, 0});
            number = static_cast<std::uint16_t>(points.size());
        }
        Sums& sums = points[number - 1u].sums;
        sums.weight += 1;
        sums.red += c[0];
        sums.green += c[1];
        sums.blue += c[2];
        sums.squares += double{c[0]} * c[0] + double{c[1]} * c[1] + double{c[2]} * c[2];
    }
    for (Point& p : points) {
        p.colour = {static_cast<float>(p.sums.red / p.sums.weight), static_cast<float>(p.sums.green / p.sums.weight),
                    static_cast<float>(p.sums.blue / p.sums.weight)};
        p.placed = IntoPlacing(p.colour);
    }
}

// The picture's 6-bit colours in the order they come, if it has no more
// than the palette's entries.
template <typename Sample>
bool FewColours(std::span<const Sample, kScreenSamples> srgb, std::vector<std::uint32_t>& colours) {
    std::vector<bool> seen(std::size_t{1} << 18);
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const std::array<float, 3> c = {static_cast<float>(srgb[3 * i]), static_cast<float>(srgb[3 * i + 1]),
                                        static_cast<float>(srgb[3 * i + 2])};
        const std::uint32_t colour = CellOf(NearestSixBit(c[0]), NearestSixBit(c[1]), NearestSixBit(c[2]));
        if (seen[colour]) continue;
        if (colours.size() == kEntries) return false;
        seen[colour] = true;
        colours.push_back(colour);
    }
    return true;
}

// A box of cells, [low, high) along each axis, and the points in it: those
// at [first, last) of the boxes' common order.
struct Box {
    std::array<int, 3> low{}, high{};
    std::uint32_t first = 0, last = 0;
    Sums sums;
};

double Variance(const Box& box) { return box.sums.weight > 0 ? box.sums.squares - Spread(box.sums) : 0; }

// Splits `box` where the two halves' spread is largest, summing its points
// by slab along each axis, all three in one pass over them; false when it
// is one cell thick along every axis, or holds one colour.
bool Split(Box& box, Box& other, std::vector<std::uint32_t>& order, const std::vector<Point>& points) {
    std::array<std::array<Sums, kBoxLevels>, 3> slabs{};
    for (std::uint32_t k = box.first; k < box.last; ++k) {
        const Point& p = points[order[k]];
        for (std::size_t axis = 0; axis < 3; ++axis) slabs[axis][p.cell[axis]] = slabs[axis][p.cell[axis]] + p.sums;
    }
    double best = 0;
    int bestAxis = -1, bestCut = 0;
    Sums bestBelow;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::array<Sums, kBoxLevels>& slab = slabs[axis];
        Sums below;
        for (int cut = box.low[axis] + 1; cut < box.high[axis]; ++cut) {
            below = below + slab[static_cast<std::size_t>(cut - 1)];
            const Sums above = box.sums - below;
            if (below.weight <= 0 || above.weight <= 0) continue;
            const double gain = Spread(below) + Spread(above);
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
    // that the order comes out the same on every host.
    std::uint32_t middle = box.first;
    for (std::uint32_t k = box.first; k < box.last; ++k)
        if (points[order[k]].cell[axis] < bestCut) std::swap(order[k], order[middle++]);
    other = box;
    box.high[axis] = other.low[axis] = bestCut;
    box.last = other.first = middle;
    other.sums = box.sums - bestBelow;
    box.sums = bestBelow;
    return true;
}

// Wu's boxes, each point given the entry of its box to start k-means from.
void WuBoxes(std::vector<Point>& points) {
    std::vector<std::uint32_t> order(points.size());
    std::vector<Box> boxes(1);
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        order[i] = i;
        boxes[0].sums = boxes[0].sums + points[i].sums;
    }
    boxes[0].high = {kBoxLevels, kBoxLevels, kBoxLevels};
    boxes[0].last = static_cast<std::uint32_t>(points.size());
    std::vector<double> variance = {Variance(boxes[0])};
    while (boxes.size() < kEntries) {
        const auto widest = static_cast<std::size_t>(std::max_element(variance.begin(), variance.end()) - variance.begin());
        if (variance[widest] <= 0) break;
        Box other;
        if (!Split(boxes[widest], other, order, points)) {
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

// ---- k-means on the occupied cells ---------------------------------------

// Gives each entry the 6-bit colour nearest its members' mean, the
// heaviest first; one whose colour is taken gets the free colour nearest
// to its mean, so that no two are the same. An entry without members takes
// the colour of the point that its entry serves worst.
void PlaceEntries(const std::vector<Point>& points, std::span<std::uint8_t, kPaletteBytes> palette,
                  const std::array<Colour, kEntries>& shown) {
    std::array<double, kEntries> weight{};
    std::array<std::array<double, 3>, kEntries> sum{};
    for (const Point& p : points) {
        weight[p.entry] += p.sums.weight;
        for (std::size_t c = 0; c < 3; ++c) sum[p.entry][c] += double{p.colour[c]} * p.sums.weight;
    }
    std::array<std::uint8_t, kEntries> byWeight;
    for (std::size_t e = 0; e < kEntries; ++e) byWeight[e] = static_cast<std::uint8_t>(e);
    std::sort(byWeight.begin(), byWeight.end(), [&](std::uint8_t a, std::uint8_t b) {
        return weight[a] != weight[b] ? weight[a] > weight[b] : a < b;
    });

    std::vector<bool> taken(std::size_t{1} << 18);
    std::vector<bool> served(points.size());
    for (const std::uint8_t e : byWeight) {
        Colour mean;
        if (weight[e] > 0) {
            for (std::size_t c = 0; c < 3; ++c) mean[c] = static_cast<float>(sum[e][c] / weight[e]);
        } else {
            // The point farthest from the entry that serves it.
            float worst = -1;
            std::size_t chosen = 0;
            for (std::size_t i = 0; i < points.size(); ++i) {
                const Colour& c = points[i].colour;
                if (served[i] || taken[CellOf(NearestSixBit(c[0]), NearestSixBit(c[1]), NearestSixBit(c[2]))]) continue;
                const float d = Placing(points[i].colour, shown[points[i].entry]) * static_cast<float>(points[i].sums.weight);
                if (d > worst) {
                    worst = d;
                    chosen = i;
                }
            }
            if (worst < 0) continue;  // every colour the picture has is an entry
            served[chosen] = true;
            mean = points[chosen].colour;
        }
        std::array<std::uint8_t, 3> six = {NearestSixBit(mean[0]), NearestSixBit(mean[1]), NearestSixBit(mean[2])};
        // The nearest free colour, within a growing cube around it.
        for (int radius = 1; taken[CellOf(six[0], six[1], six[2])] && radius < kLevels; ++radius) {
            float best = -1;
            std::array<std::uint8_t, 3> found = six;
            for (int dr = -radius; dr <= radius; ++dr)
                for (int dg = -radius; dg <= radius; ++dg)
                    for (int db = -radius; db <= radius; ++db) {
                        const int r = six[0] + dr, g = six[1] + dg, b = six[2] + db;
                        if (r < 0 || g < 0 || b < 0 || r >= kLevels || g >= kLevels || b >= kLevels) continue;
                        const auto candidate = std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(r),
                                                                           static_cast<std::uint8_t>(g),
                                                                           static_cast<std::uint8_t>(b)};
                        if (taken[CellOf(candidate[0], candidate[1], candidate[2])]) continue;
                        const float d = Placing(mean, {Displayed(candidate[0]), Displayed(candidate[1]),
                                                        Displayed(candidate[2])});
                        if (best < 0 || d < best) {
                            best = d;
                            found = candidate;
                        }
                    }
            if (best >= 0) six = found;
        }
        taken[CellOf(six[0], six[1], six[2])] = true;
        for (int c = 0; c < 3; ++c) palette[3 * e + static_cast<std::size_t>(c)] = six[static_cast<std::size_t>(c)];
    }
}

// The entries in the placing space, each channel's together so that a
// loop over them all becomes vector arithmetic.
struct Entries {
    std::array<std::array<float, kEntries>, 3> channel;

    Colour operator[](std::size_t e) const { return {channel[0][e], channel[1][e], channel[2][e]}; }
};

// Each entry's candidates: the entries that can be nearest to one of its
// points. An entry nearer to a point than the point's own lies within
// twice the point's distance of its own (the triangle inequality, in the
// placing space), so the entries within twice the distance of its
// farthest point are all that need a look, itself among them, in rising
// order. A little is allowed over the bound, for the rounding in the
// distances.
struct Candidates {
    std::vector<std::uint8_t> entries;
    std::array<std::uint32_t, kEntries + 1> start;  // each entry's, in `entries`
};

void FindCandidates(const std::vector<Point>& points, const Entries& entries, Candidates& candidates) {
    std::array<float, kEntries> farthest;
    farthest.fill(-1);
    for (const Point& p : points) farthest[p.entry] = std::max(farthest[p.entry], Apart(p.placed, entries[p.entry]));
    candidates.entries.clear();
    for (std::size_t e = 0; e < kEntries; ++e) {
        candidates.start[e] = static_cast<std::uint32_t>(candidates.entries.size());
        if (farthest[e] < 0) continue;
        const Colour at = entries[e];
        std::array<float, kEntries> d;
        for (std::size_t f = 0; f < kEntries; ++f) {
            const float x = at[0] - entries.channel[0][f], y = at[1] - entries.channel[1][f], z = at[2] - entries.channel[2][f];
            d[f] = x * x + y * y + z * z;
        }
        const float reach = 4 * farthest[e] * 1.001f + 1e-3f;
        std::array<std::uint8_t, kEntries> within;
        std::size_t count = 0;
        for (std::size_t f = 0; f < kEntries; ++f) {
            within[count] = static_cast<std::uint8_t>(f);
            count += d[f] <= reach ? 1 : 0;
        }
        candidates.entries.insert(candidates.entries.end(), within.begin(), within.begin() + static_cast<std::ptrdiff_t>(count));
    }
    candidates.start[kEntries] = static_cast<std::uint32_t>(candidates.entries.size());
}

// k-means from Wu's boxes: each round places the entries at their points'
// means, then gives each point its nearest entry (ties to the lower
// number). It ends when no point changes, or with the last round's
// placing: the palette, which no point's entry after it would change.
void Refine(std::vector<Point>& points, ScreenPalette palette) {
    constexpr int kRounds = 3;
    std::array<Colour, kEntries> before{};
    Candidates candidates;
    for (int round = 1;; ++round) {
        PlaceEntries(points, palette, before);
        if (round == kRounds) return;
        Entries entries;
        for (std::size_t e = 0; e < kEntries; ++e) {
            before[e] = ShownColour(palette, e);
            const Colour placed = IntoPlacing(before[e]);
            for (std::size_t c = 0; c < 3; ++c) entries.channel[c][e] = placed[c];
        }
        FindCandidates(points, entries, candidates);
        bool changed = false;
        for (Point& p : points) {
            std::uint8_t best = p.entry;
            float bestDistance = std::numeric_limits<float>::infinity();
            for (std::uint32_t k = candidates.start[p.entry]; k < candidates.start[p.entry + 1]; ++k) {
                const float d = Apart(p.placed, entries[candidates.entries[k]]);
                if (d < bestDistance) {
                    best = candidates.entries[k];
                    bestDistance = d;
                }
            }
            changed = changed || best != p.entry;
            p.entry = best;
        }
        if (!changed) return;
    }
}

template <typename Sample>
void ChooseFor(std::span<const Sample, kScreenSamples> srgb, ScreenPalette palette) {
    std::fill(palette.begin(), palette.end(), 0);
    std::vector<Point> points;
    points.reserve(4096);  // enough for most pictures (a photo of 320 x 200 has some 3000 cells)
    Accumulate(srgb, points);

    // No more 6-bit colours than entries: each is an entry, the rest black.
    // The cells hold fewer colours than the picture, so only when they are
    // few are the colours counted.
    std::vector<std::uint32_t> colours;
    if (points.size() <= kEntries && FewColours(srgb, colours)) {
        for (std::size_t i = 0; i < colours.size(); ++i) {
            palette[3 * i] = static_cast<std::uint8_t>(colours[i] >> 12);
            palette[3 * i + 1] = static_cast<std::uint8_t>((colours[i] >> 6) & 63);
            palette[3 * i + 2] = static_cast<std::uint8_t>(colours[i] & 63);
        }
        return;
    }

    WuBoxes(points);
    Refine(points, palette);
}

template <typename Sample>
void MapOnto(std::span<const Sample, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> palette,
             ScreenPixels pixels) {
    static Searcher searcher;
    searcher.Build(palette);
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const Colour colour = {static_cast<float>(srgb[3 * i]), static_cast<float>(srgb[3 * i + 1]),
                               static_cast<float>(srgb[3 * i + 2])};
        if constexpr (std::is_same_v<Sample, std::uint8_t>) {
            pixels[i] = searcher.Nearest(colour, {srgb[3 * i], srgb[3 * i + 1], srgb[3 * i + 2]});
        } else {
            pixels[i] = searcher.Nearest(colour);
        }
    }
}

}  // namespace

void ChoosePalette(std::span<const float, kScreenSamples> srgb, ScreenPalette palette) { ChooseFor(srgb, palette); }

void ChoosePalette(std::span<const std::uint8_t, kScreenSamples> srgb, ScreenPalette palette) { ChooseFor(srgb, palette); }

void MapToPalette(std::span<const float, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> palette,
                  ScreenPixels pixels) {
    MapOnto(srgb, palette, pixels);
}

void MapToPalette(std::span<const std::uint8_t, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> palette,
                  ScreenPixels pixels) {
    MapOnto(srgb, palette, pixels);
}

void DitherToPalette(std::span<const float, kScreenSamples> linear,
                     std::span<const std::uint8_t, kPaletteBytes> palette, ScreenPixels pixels) {
    static Searcher searcher;
    searcher.Build(palette);
    std::array<Colour, kEntries> shownLinear;
    for (std::size_t e = 0; e < kEntries; ++e)
        for (std::size_t c = 0; c < 3; ++c) shownLinear[e][c] = LinearFromSrgbValue(searcher.shown[e][c]);

    // The error carried into this row and the next, one pixel of margin on
    // each side.
    constexpr std::size_t kRow = kScreenWidth + 2;
    std::vector<Colour> here(kRow, Colour{}), below(kRow, Colour{});
    for (std::size_t y = 0; y < kScreenHeight; ++y) {
        const bool rightward = y % 2 == 0;
        for (std::size_t step = 0; step < kScreenWidth; ++step) {
            const std::size_t x = rightward ? step : kScreenWidth - 1 - step;
            const std::size_t i = y * kScreenWidth + x;
            const std::size_t at = x + 1;
            Colour wanted, asSrgb;
            for (std::size_t c = 0; c < 3; ++c) {
                wanted[c] = std::clamp(linear[3 * i + c] + here[at][c], 0.0f, 1.0f);
                asSrgb[c] = SrgbFromLinear(wanted[c]);
            }
            const std::uint8_t chosen = searcher.Nearest(asSrgb);
            pixels[i] = chosen;
            const std::size_t ahead = rightward ? at + 1 : at - 1, behind = rightward ? at - 1 : at + 1;
            for (std::size_t c = 0; c < 3; ++c) {
                const float error = wanted[c] - shownLinear[chosen][c];
                here[ahead][c] += error * (7.0f / 16.0f);
                below[behind][c] += error * (3.0f / 16.0f);
                below[at][c] += error * (5.0f / 16.0f);
                below[ahead][c] += error * (1.0f / 16.0f);
            }
        }
        std::swap(here, below);
        std::fill(below.begin(), below.end(), Colour{});
    }
}

}  // namespace pix::picture
