// The palette's entry nearest to a colour, as the game shows the entries,
// found fast for every pixel of a screen.
//
// The colour space is cut in cells, and each cell a colour falls in gets,
// when first needed, the entries that can be nearest to some colour in it:
// the entry nearest its centre, and each other entry that is nearer than
// that one somewhere in the cell. How much nearer one entry is than another
// is linear in the colour (the difference of two squared distances by the
// same matrix), so its greatest over the cell is at one of the corners,
// found from the signs of its slope; that is worked out in double, with a
// margin far above the rounding in the floats that the pixels are searched
// with. A cell with more than a few such entries is cut in eight, each
// half as wide, whose lists are drawn from its own; the smallest are one
// 8-bit level wide. Each cell of 8 levels a side keeps, once found, the
// finest cell above it that is made, so that most colours start there and
// not at the top. An entry whose colour a lower one has too is left out,
// since it is never the nearest; ties go to the lower number, so that
// every host finds the same entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "measure.h"

namespace pix::picture {

// What a cell of the colour space holds, in one 32-bit word: nothing yet
// (it isn't made), the one entry nearest anywhere in it, a list of
// entries (where it starts in the lists), or a cut in eight (where its
// block of cells starts).
class Cell {
public:
    enum class Kind : std::uint32_t { Unmade = 0, One = 1, List = 2, Split = 3 };

    constexpr Cell() = default;
    constexpr Cell(Kind kind, std::uint32_t at) : bits_(static_cast<std::uint32_t>(kind) << kKindShift | at) {}

    constexpr Kind kind() const { return static_cast<Kind>(bits_ >> kKindShift); }
    // The entry of a One cell; where a List's list or a Split's block starts.
    constexpr std::uint32_t at() const { return bits_ & kAtMask; }
    constexpr bool IsMade() const { return bits_ != 0; }

private:
    static constexpr std::uint32_t kKindShift = 30, kAtMask = (1u << kKindShift) - 1;
    std::uint32_t bits_ = 0;
};

class NearestEntry {
public:
    static constexpr std::size_t kEightWideCells = std::size_t{1} << 15;  // cells of 8 levels a side

    // Builds the search for `palette`, ready for every colour.
    void Build(std::span<const std::uint8_t, kPaletteBytes> palette);
    // The same, ready for none: ReadyFor readies it for the colours it will
    // be asked about. A search asked about part of the colour space (a
    // thread's runs) so zeroes, and faults in, only that part of its table.
    void BuildUnready(std::span<const std::uint8_t, kPaletteBytes> palette);
    // Readies the search for the colours whose paths (their levels' bits
    // interleaved, as Nearest makes them) lie in [first, last].
    void ReadyFor(std::uint32_t first, std::uint32_t last);
    // Has the search keep its table of cells of 8 levels a side in `table`,
    // in place of the heap: static memory, of which only the pages readied
    // are ever faulted in. (A table from the heap is zeroed whole, in pages
    // an earlier buffer left; a thread's heap is new memory.)
    void KeepCellsIn(std::span<Cell, kEightWideCells> table);

    std::uint8_t Nearest(const Colour& colour);
    // The same, given the colour's 8-bit level along each axis.
    std::uint8_t Nearest(const Colour& colour, const std::array<std::uint32_t, 3>& level);

    // Each entry as the game shows it.
    std::array<Colour, kEntries> shown{};

private:
    static constexpr std::size_t kCellLevels = 6;  // 32, 16, 8, 4, 2 and 1 levels wide
    static constexpr std::uint32_t kTopShift = 5;
    static constexpr std::uint32_t kEightWideShift = 3;
    static constexpr std::size_t kTopCells = std::size_t{1} << (3 * (8 - kTopShift));
    static constexpr std::uint32_t kStretchShift = 10;  // a stretch of the table is 4 KiB, a page
    static constexpr std::uint32_t kLastPath = (1u << 24) - 1;
    static constexpr std::size_t kShortList = 6;  // entries, at most, in a cell that isn't cut
    static constexpr std::uint32_t kEveryEntry = ~std::uint32_t{0};

    // An entry's colour c through the mapping matrix M: M c, and c M c.
    struct Slope {
        std::array<double, 3> form;
        double square;
    };

    Cell Descend(Cell cell, std::size_t level, std::size_t last, const std::array<std::uint32_t, 3>& at,
                 std::uint32_t path);
    Cell MakeCell(const std::array<std::uint32_t, 3>& at, std::size_t level, std::uint32_t from);
    bool CanBeNearer(std::uint8_t e, std::uint8_t a, const std::array<double, 3>& low,
                     const std::array<double, 3>& high) const;
    float DistanceTo(const Colour& mapped, std::uint8_t e) const {
        return SquaredDistance(mapped, {mapped_[0][e], mapped_[1][e], mapped_[2][e]});
    }

    // The distinct entries in the mapping space, and their numbers in the
    // palette; lists hold their places here.
    std::array<std::array<float, kEntries>, 3> mapped_{};
    std::array<Slope, kEntries> slope_{};
    std::array<float, kCellLevels> halfDiagonal_{};  // of a cell at each level, in the mapping space
    std::array<std::uint8_t, kEntries> paletteNumber_{};
    std::size_t distinct_ = 0;
    std::array<Cell, kTopCells> topCells_{};
    // For each cell of 8 levels a side, the finest made cell that holds it,
    // and which stretches of the table hold this palette's cells (or none).
    Cell* eightWide_ = nullptr;
    std::uint32_t ready_ = 0;
    std::vector<Cell> ownCells_;
    // Each cut cell's block: where its own list starts, then its eight
    // cells.
    std::vector<Cell> blocks_;
    // Each list: the count less one, then the entries in rising order,
    // padded to kShortList.
    std::vector<std::uint8_t> lists_;
};

}  // namespace pix::picture
