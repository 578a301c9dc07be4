#include "nearest.h"

#include <algorithm>

namespace pix::picture {
namespace {

// How much nearer, in squared distance, an entry must be able to come for
// it to be kept.
constexpr double kMargin = 0.1;

// Each bit of an 8-bit level moved to every third place, so that three
// levels interleave into the path of a colour's cells.
constexpr std::array<std::uint32_t, 256> kEveryThirdBit = [] {
    std::array<std::uint32_t, 256> spread{};
    for (std::uint32_t v = 0; v < 256; ++v)
        for (std::uint32_t bit = 0; bit < 8; ++bit) spread[v] |= (v >> bit & 1) << (3 * bit);
    return spread;
}();

}  // namespace

void NearestEntry::Build(std::span<const std::uint8_t, kPaletteBytes> palette) {
    BuildUnready(palette);
    ReadyFor(0, kLastPath);
}

void NearestEntry::BuildUnready(std::span<const std::uint8_t, kPaletteBytes> palette) {
    std::vector<bool> taken(std::size_t{1} << 18);
    distinct_ = 0;
    for (std::size_t e = 0; e < kEntries; ++e) {
        shown[e] = ShownColour(palette, e);
        const std::uint32_t six = SixBitIndex(palette[3 * e] & 63, palette[3 * e + 1] & 63, palette[3 * e + 2] & 63);
        if (taken[six]) continue;
        taken[six] = true;
        const Colour at = ToMappingSpace(shown[e]);
        Slope& slope = slope_[distinct_];
        slope.square = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            mapped_[c][distinct_] = at[c];
            slope.form[c] = 0;
            for (std::size_t k = 0; k < 3; ++k) slope.form[c] += kMappingMatrix[c][k] * shown[e][k];
            slope.square += slope.form[c] * shown[e][c];
        }
        paletteNumber_[distinct_++] = static_cast<std::uint8_t>(e);
    }
    for (std::size_t level = 0; level < kCellLevels; ++level) {
        const float half = static_cast<float>(1u << (kTopShift - level)) / 2;
        halfDiagonal_[level] = 0;
        for (const float g : {-half, half})
            for (const float b : {-half, half})
                halfDiagonal_[level] =
                    std::max(halfDiagonal_[level], std::sqrt(SquaredDistance(ToMappingSpace({half, g, b}), {})));
    }
    topCells_.fill(Cell{});
    static_assert(kEightWideCells == std::size_t{1} << (3 * (8 - kEightWideShift)));
    ready_ = 0;
    if (eightWide_ == nullptr) {
        ownCells_.assign(kEightWideCells, Cell{});
        eightWide_ = ownCells_.data();
        ready_ = ~std::uint32_t{0};  // all zero, so ready for any palette
    }
    blocks_.clear();
    lists_.clear();
}

void NearestEntry::ReadyFor(std::uint32_t first, std::uint32_t last) {
    constexpr std::uint32_t kStretchPathShift = 3 * kEightWideShift + kStretchShift;
    static_assert((kLastPath >> kStretchPathShift) < 32);
    for (std::uint32_t stretch = first >> kStretchPathShift; stretch <= last >> kStretchPathShift; ++stretch) {
        if (ready_ >> stretch & 1) continue;
        std::fill_n(eightWide_ + (std::size_t{stretch} << kStretchShift), std::size_t{1} << kStretchShift, Cell{});
        ready_ |= 1u << stretch;
    }
}

void NearestEntry::KeepCellsIn(std::span<Cell, kEightWideCells> table) { eightWide_ = table.data(); }

std::uint8_t NearestEntry::Nearest(const Colour& colour) {
    std::array<std::uint32_t, 3> level;
    for (std::size_t c = 0; c < 3; ++c) level[c] = static_cast<std::uint32_t>(std::clamp(colour[c], 0.0f, 255.0f));
    return Nearest(colour, level);
}

std::uint8_t NearestEntry::Nearest(const Colour& colour, const std::array<std::uint32_t, 3>& level) {
    // The colour's cell at each level, all in one: the bits of its levels
    // interleaved, the most significant first, three to a level.
    const std::uint32_t path = kEveryThirdBit[level[0]] << 2 | kEveryThirdBit[level[1]] << 1 | kEveryThirdBit[level[2]];
    // Most colours skip the coarse levels by starting at the cell kept for
    // their cell of 8 levels a side.
    constexpr std::size_t kEightWideLevel = kTopShift - kEightWideShift;
    Cell& eightWide = eightWide_[path >> (3 * kEightWideShift)];
    if (!eightWide.IsMade()) {
        const std::size_t top = path >> (3 * kTopShift);
        if (!topCells_[top].IsMade()) topCells_[top] = MakeCell(level, 0, kEveryEntry);
        eightWide = Descend(topCells_[top], 0, kEightWideLevel, level, path);
    }
    const Cell cell = Descend(eightWide, kEightWideLevel, kCellLevels - 1, level, path);
    if (cell.kind() == Cell::Kind::One) return paletteNumber_[cell.at()];
    const Colour mapped = ToMappingSpace(colour);
    const std::uint8_t* list = &lists_[cell.at()];
    // A short list is padded to kShortList with its first entry, and looked
    // through whole, in pairs, without a branch to guess.
    static_assert(kShortList == 6);
    struct Best {
        float distance;
        std::uint8_t entry;
    };
    // The nearer of two, the first on a tie.
    const auto nearer = [](Best a, Best b) { return b.distance < a.distance ? b : a; };
    const auto at = [&](std::size_t k) { return Best{DistanceTo(mapped, list[k]), list[k]}; };
    Best best = nearer(nearer(nearer(at(1), at(2)), nearer(at(3), at(4))), nearer(at(5), at(6)));
    for (std::size_t k = kShortList + 1; k <= std::size_t{list[0]} + 1; ++k) best = nearer(best, at(k));
    return paletteNumber_[best.entry];
}

// Down the cuts from `cell`, the colour's cell at `level`, to its cell at
// `last` or the first above it that isn't cut, each cell on the way made
// if it isn't yet.
Cell NearestEntry::Descend(Cell cell, std::size_t level, std::size_t last, const std::array<std::uint32_t, 3>& at,
                           std::uint32_t path) {
    for (; level < last && cell.kind() == Cell::Kind::Split; ++level) {
        const std::uint32_t shift = 3 * (kTopShift - static_cast<std::uint32_t>(level) - 1);
        const std::size_t block = cell.at();
        const std::size_t child = block + 1 + (path >> shift & 7);
        if (!blocks_[child].IsMade()) {
            const Cell made = MakeCell(at, level + 1, blocks_[block].at());  // which can move blocks_
            blocks_[child] = made;
        }
        cell = blocks_[child];
    }
    return cell;
}

// Whether entry `e` is nearer than entry `a` to some colour of the box
// [low, high]: d(x, a) - d(x, e) = 2 x M (e - a) + a M a - e M e.
bool NearestEntry::CanBeNearer(std::uint8_t e, std::uint8_t a, const std::array<double, 3>& low,
                               const std::array<double, 3>& high) const {
    double most = slope_[a].square - slope_[e].square;
    for (std::size_t c = 0; c < 3; ++c) {
        const double slope = 2 * (slope_[e].form[c] - slope_[a].form[c]);
        most += std::max(slope * high[c], slope * low[c]);  // at the corner the slope rises to
    }
    return most > -kMargin;
}

// The cell at `level` that holds the colour at `at`, from the entries of
// the list that starts at `from` (or every entry).
Cell NearestEntry::MakeCell(const std::array<std::uint32_t, 3>& at, std::size_t level, std::uint32_t from) {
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
    const Colour mapped = ToMappingSpace(centre);

    std::array<std::uint8_t, kEntries> candidates;
    std::array<float, kEntries> d;
    std::size_t count = 0;
    if (from == kEveryEntry) {
        count = distinct_;
        for (std::size_t e = 0; e < kEntries; ++e) {
            candidates[e] = static_cast<std::uint8_t>(e);
            d[e] = DistanceTo(mapped, static_cast<std::uint8_t>(e));
        }
    } else {
        count = std::size_t{lists_[from]} + 1;
        std::copy_n(&lists_[from + 1], count, candidates.begin());
        for (std::size_t k = 0; k < count; ++k) d[k] = DistanceTo(mapped, candidates[k]);
    }
    std::size_t nearest = 0;
    float least = d[0];
    for (std::size_t k = 1; k < count; ++k) {
        nearest = d[k] < least ? k : nearest;
        least = std::min(least, d[k]);
    }
    // Only an entry within the nearest one's distance of the centre plus
    // twice the cell's half diagonal can be nearer than it anywhere in the
    // cell: a cheap first sieve.
    const float bound = std::sqrt(least) + 2 * halfDiagonal_[level];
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
        kept += CanBeNearer(e, a, low, high) ? 1 : 0;  // as `a` is, its difference 0
    }
    if (kept == 1) return Cell(Cell::Kind::One, candidates[0]);

    const auto list = static_cast<std::uint32_t>(lists_.size());
    lists_.push_back(static_cast<std::uint8_t>(kept - 1));
    lists_.insert(lists_.end(), candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(kept));
    if (kept < kShortList) lists_.insert(lists_.end(), kShortList - kept, candidates[0]);
    if (kept <= kShortList || level + 1 == kCellLevels) return Cell(Cell::Kind::List, list);
    const auto block = static_cast<std::uint32_t>(blocks_.size());
    blocks_.push_back(Cell(Cell::Kind::List, list));
    blocks_.insert(blocks_.end(), 8, Cell{});
    return Cell(Cell::Kind::Split, block);
}

}  // namespace pix::picture
