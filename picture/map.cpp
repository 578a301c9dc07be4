// Mapping a screen onto its palette: each pixel its nearest entry.
#include <algorithm>
#include <bit>
#include <limits>
#include <type_traits>
#include <vector>

#include "host.h"
#include "nearest.h"
#include "palette_stages.h"
#include "quantize.h"

namespace pix::picture {
namespace {

// The caller's thread's search, and each worker's (where a run has
// threads), each making its cells as its pixels need them.
NearestEntry nearest;
std::array<NearestEntry, host::kMostThreads - 1> workerSearches;
// Each worker's table of cells 8 levels wide, of which it faults in only
// the pages its runs' colours fall in.
constinit std::array<std::array<Cell, NearestEntry::kEightWideCells>, host::kMostThreads - 1> workerCells;

NearestEntry& SearchOf(std::size_t thread) {
    if (thread == 0) return nearest;
    workerSearches[thread - 1].KeepCellsIn(workerCells[thread - 1]);
    return workerSearches[thread - 1];
}

template <typename Sample>
Colour ColourAt(std::span<const Sample, kScreenSamples> srgb, std::size_t i) {
    return {static_cast<float>(srgb[3 * i]), static_cast<float>(srgb[3 * i + 1]), static_cast<float>(srgb[3 * i + 2])};
}

// Pixel i's nearest entry of the palette `search` was built for.
template <typename Sample>
std::uint8_t NearestAt(NearestEntry& search, std::span<const Sample, kScreenSamples> srgb, std::size_t i) {
    if constexpr (std::is_same_v<Sample, std::uint8_t>) {
        return search.Nearest(ColourAt(srgb, i), {srgb[3 * i], srgb[3 * i + 1], srgb[3 * i + 2]});
    } else {
        return search.Nearest(ColourAt(srgb, i));
    }
}

// On threads, the pixels are mapped in runs of one order, that of their
// colours' cells of 16 levels a side along a curve that keeps near cells
// near, so that few cells are made by more than one thread's search. A
// pixel's nearest entry is the same whichever search finds it.
constexpr std::size_t kOrderLevels = 16, kOrderKeys = kOrderLevels * kOrderLevels * kOrderLevels;
constexpr std::array<std::uint32_t, kOrderLevels> kEveryThirdBitOfFour = [] {
    std::array<std::uint32_t, kOrderLevels> spread{};
    for (std::uint32_t v = 0; v < kOrderLevels; ++v)
        for (std::uint32_t bit = 0; bit < 4; ++bit) spread[v] |= (v >> bit & 1) << (3 * bit);
    return spread;
}();
template <typename Sample>
std::uint32_t OrderKey(std::span<const Sample, kScreenSamples> srgb, std::size_t i) {
    std::array<std::uint32_t, 3> cell;
    for (std::size_t c = 0; c < 3; ++c) {
        if constexpr (std::is_same_v<Sample, std::uint8_t>) {
            cell[c] = srgb[3 * i + c] >> 4;
        } else {
            cell[c] = static_cast<std::uint32_t>(std::clamp(srgb[3 * i + c], 0.0f, 255.0f)) >> 4;
        }
    }
    return kEveryThirdBitOfFour[cell[0]] << 2 | kEveryThirdBitOfFour[cell[1]] << 1 | kEveryThirdBitOfFour[cell[2]];
}

// The pixels' numbers in that order (every number fits 16 bits).
std::array<std::uint16_t, kPixelBytes> order;

// A counting sort on threads: each band of pixels counted apart, then
// placed apart from its own starts, those of a key in band order. Bands
// of one key place their pixels side by side, so that more than a few
// bands would mostly wait on one another's lines of the order.
constexpr std::size_t kMostSortBands = 4;
template <typename Sample>
struct Sorting {
    std::span<const Sample, kScreenSamples> srgb;
    std::size_t bands;
    std::array<std::array<std::uint16_t, kOrderKeys>, kMostSortBands>& start;
};

template <typename Sample>
void CountBand(void* context, std::size_t band, std::size_t) {
    auto& sorting = *static_cast<Sorting<Sample>*>(context);
    std::array<std::uint16_t, kOrderKeys>& count = sorting.start[band];
    count.fill(0);
    const auto [first, end] = host::PartOf(kPixelBytes, band, sorting.bands);
    for (std::size_t i = first; i < end; ++i) ++count[OrderKey(sorting.srgb, i)];
}

template <typename Sample>
void PlaceBand(void* context, std::size_t band, std::size_t) {
    auto& sorting = *static_cast<Sorting<Sample>*>(context);
    std::array<std::uint16_t, kOrderKeys>& start = sorting.start[band];
    const auto [first, end] = host::PartOf(kPixelBytes, band, sorting.bands);
    for (std::size_t i = first; i < end; ++i) order[start[OrderKey(sorting.srgb, i)]++] = static_cast<std::uint16_t>(i);
}

// The bands' counts turned into their starts: those of a key in band
// order, after every smaller key's.
template <typename Sample>
void CountsToStarts(Sorting<Sample>& sorting) {
    std::uint16_t total = 0;
    for (std::size_t k = 0; k < kOrderKeys; ++k)
        for (std::size_t band = 0; band < sorting.bands; ++band) {
            const std::uint16_t count = sorting.start[band][k];
            sorting.start[band][k] = total;
            total = static_cast<std::uint16_t>(total + count);
        }
}

template <typename Sample>
void OrderByColour(std::span<const Sample, kScreenSamples> srgb, std::size_t bands) {
    std::array<std::array<std::uint16_t, kOrderKeys>, kMostSortBands> start;  // each band's counted afresh
    Sorting<Sample> sorting{srgb, bands, start};
    host::RunParts(bands, CountBand<Sample>, &sorting);
    CountsToStarts(sorting);
    host::RunParts(bands, PlaceBand<Sample>, &sorting);
}

// The order sorted in one band on one worker while the caller goes on,
// and the pixels it is sorted for until a mapping takes it.
std::array<std::array<std::uint16_t, kOrderKeys>, kMostSortBands> backgroundStart;
template <typename Sample>
Sorting<Sample> backgroundSorting{std::span<const Sample, kScreenSamples>(static_cast<const Sample*>(nullptr), kScreenSamples),
                                  1, backgroundStart};
const void* sortedFor = nullptr;

template <typename Sample>
void SortInOnePart(void* context, std::size_t, std::size_t thread) {
    CountBand<Sample>(context, 0, thread);
    CountsToStarts(*static_cast<Sorting<Sample>*>(context));
    PlaceBand<Sample>(context, 0, thread);
}

template <typename Sample>
struct Mapping {
    std::span<const Sample, kScreenSamples> srgb;
    std::span<const std::uint8_t, kPaletteBytes> palette;
    ScreenPixels pixels;
    std::size_t parts;
    std::array<bool, host::kMostThreads> built{};  // each thread's search, for this palette
};

// One run of the order, or on one thread all the pixels in theirs.
template <typename Sample>
void MapPart(void* context, std::size_t part, std::size_t thread) {
    auto& mapping = *static_cast<Mapping<Sample>*>(context);
    NearestEntry& search = SearchOf(thread);
    if (mapping.parts == 1) {
        search.Build(mapping.palette);
        for (std::size_t i = 0; i < kPixelBytes; ++i) mapping.pixels[i] = NearestAt(search, mapping.srgb, i);
        return;
    }
    if (!mapping.built[thread]) search.BuildUnready(mapping.palette);
    mapping.built[thread] = true;
    const auto [first, end] = host::PartOf(kPixelBytes, part, mapping.parts);
    // A pixel's key is the top 12 bits of its colour's path in the search.
    constexpr std::uint32_t kBelowKey = 12;
    search.ReadyFor(OrderKey(mapping.srgb, order[first]) << kBelowKey,
                    ((OrderKey(mapping.srgb, order[end - 1]) + 1) << kBelowKey) - 1);
    for (std::size_t k = first; k < end; ++k) mapping.pixels[order[k]] = NearestAt(search, mapping.srgb, order[k]);
}

// The order of these pixels sorted on a worker, if StartSorting sorts
// it there: the next piece on threads waits for it. False otherwise.
template <typename Sample>
bool SortedInBackground(std::span<const Sample, kScreenSamples> srgb) {
    if (sortedFor == nullptr || sortedFor != srgb.data()) return false;
    sortedFor = nullptr;
    return true;
}

template <typename Sample>
void MapOnto(std::span<const Sample, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> palette,
             ScreenPixels pixels) {
    const std::size_t threads = host::WorkThreads();
    Mapping<Sample> mapping{srgb, palette, pixels, host::WorkParts()};
    if (mapping.parts > 1 && !SortedInBackground(srgb)) OrderByColour(srgb, std::min(threads, kMostSortBands));
    host::RunParts(mapping.parts, MapPart<Sample>, &mapping);
}

template <typename Sample>
void StartSortingFor(std::span<const Sample, kScreenSamples> srgb) {
    if (host::WorkParts() == 1) return;
    backgroundSorting<Sample>.srgb = srgb;
    sortedFor = host::StartInBackground(1, SortInOnePart<Sample>, &backgroundSorting<Sample>) ? srgb.data() : nullptr;
}

// Each entry in the mapping space and its rivals, nearest to it first:
// for an entry that stayed, the entries that moved; for one that moved,
// each other entry that can be nearer to one of its pixels. Each rival is
// its squared distance from the entry, as its float's bits, above its
// number.
struct Moves {
    std::array<Colour, kEntries> at;
    std::vector<std::uint64_t> rivals;
    std::array<std::uint32_t, kEntries + 1> start;  // each entry's, in `rivals`
    std::array<std::uint64_t, kEntries> nearest;  // each entry's first rival, all ones for none
    // Each entry that moved, where more than kMostMoved did, whose pixels
    // are searched for anew: that costs less than so many long lists of
    // rivals.
    std::array<bool, kEntries> searched;
};

constexpr std::size_t kMostMoved = kEntries / 4;

// Each thread's squared distance of each moved entry from the farthest of
// its pixels that the thread met: their max is the same in any order.
// Kept here, off the stack, which is small on the page.
std::array<std::array<float, kEntries>, host::kMostThreads> farthestOfThread;

template <typename Sample>
struct Farthest {
    std::span<const Sample, kScreenSamples> srgb;
    ScreenPixels pixels;
    const std::array<bool, kEntries>& moved;
    const Moves& moves;
    std::size_t parts;
};

template <typename Sample>
void FarthestPart(void* context, std::size_t part, std::size_t thread) {
    auto& f = *static_cast<Farthest<Sample>*>(context);
    std::array<float, kEntries>& farthest = farthestOfThread[thread];
    const auto [first, end] = host::PartOf(kPixelBytes, part, f.parts);
    for (std::size_t i = first; i < end; ++i) {
        const std::uint8_t own = f.pixels[i];
        if (f.moved[own])
            farthest[own] = std::max(farthest[own], SquaredDistance(ToMappingSpace(ColourAt(f.srgb, i)), f.moves.at[own]));
    }
}

// The squared distance of each entry that moved from the farthest of its
// pixels.
template <typename Sample>
std::array<float, kEntries> FarthestOfMoved(std::span<const Sample, kScreenSamples> srgb, ScreenPixels pixels,
                                            const std::array<bool, kEntries>& moved, const Moves& moves) {
    const std::size_t threads = host::WorkThreads();
    std::fill_n(farthestOfThread.begin(), threads, std::array<float, kEntries>{});
    Farthest<Sample> f{srgb, pixels, moved, moves, host::WorkParts()};
    host::RunParts(f.parts, FarthestPart<Sample>, &f);
    std::array<float, kEntries> farthest = farthestOfThread[0];
    for (std::size_t t = 1; t < threads; ++t)
        for (std::size_t e = 0; e < kEntries; ++e) farthest[e] = std::max(farthest[e], farthestOfThread[t][e]);
    return farthest;
}

// Each entry's rivals are found apart from every other's: runs of the
// entries go to threads, each run's lists into its own, joined in order.
struct RivalFinding {
    const std::array<bool, kEntries>& moved;
    std::span<const std::uint8_t> movers;
    const std::array<float, kEntries>& farthest;
    Moves& moves;
    std::size_t parts;
    std::array<std::vector<std::uint64_t>, host::kMostParts> byPart{};
};

// Each entry's start is its part's, till the parts are joined.
void RivalsPart(void* context, std::size_t part, std::size_t) {
    auto& finding = *static_cast<RivalFinding*>(context);
    Moves& moves = finding.moves;
    std::vector<std::uint64_t>& rivals = finding.byPart[part];
    const auto [first, end] = host::PartOf(kEntries, part, finding.parts);
    for (std::size_t e = first; e < end; ++e) {
        moves.start[e] = static_cast<std::uint32_t>(rivals.size());
        if (moves.searched[e]) continue;
        const bool moved = finding.moved[e];
        const float limit = moved ? TriangleReach(finding.farthest[e]) : std::numeric_limits<float>::max();
        for (std::size_t k = 0; k < (moved ? kEntries : finding.movers.size()); ++k) {
            const std::size_t f = moved ? k : finding.movers[k];
            const float d = SquaredDistance(moves.at[e], moves.at[f]);
            if (f != e && d <= limit) rivals.push_back(std::uint64_t{std::bit_cast<std::uint32_t>(d)} << 8 | f);
        }
        std::sort(rivals.data() + moves.start[e], rivals.data() + rivals.size());
        moves.nearest[e] = moves.start[e] < rivals.size() ? rivals[moves.start[e]] : ~std::uint64_t{0};
    }
}

// False where no entry moved.
template <typename Sample>
bool FindMoves(std::span<const Sample, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> before,
               std::span<const std::uint8_t, kPaletteBytes> palette, ScreenPixels pixels, Moves& moves) {
    std::array<bool, kEntries> moved;
    std::array<std::uint8_t, kEntries> movers;
    std::size_t count = 0;
    for (std::size_t e = 0; e < kEntries; ++e) {
        moves.at[e] = ToMappingSpace(ShownColour(palette, e));
        moved[e] = !std::equal(&before[3 * e], &before[3 * e] + 3, &palette[3 * e]);
        if (moved[e]) movers[count++] = static_cast<std::uint8_t>(e);
    }
    if (count == 0) return false;
    const bool searchAnew = count > kMostMoved;
    for (std::size_t e = 0; e < kEntries; ++e) moves.searched[e] = moved[e] && searchAnew;
    std::array<float, kEntries> farthest{};
    if (!searchAnew) farthest = FarthestOfMoved(srgb, pixels, moved, moves);
    RivalFinding finding{moved, std::span(movers.data(), count), farthest, moves, host::WorkParts()};
    host::RunParts(finding.parts, RivalsPart, &finding);
    for (std::size_t part = 0; part < finding.parts; ++part) {
        const auto [first, end] = host::PartOf(kEntries, part, finding.parts);
        for (std::size_t e = first; e < end; ++e) moves.start[e] += static_cast<std::uint32_t>(moves.rivals.size());
        moves.rivals.insert(moves.rivals.end(), finding.byPart[part].begin(), finding.byPart[part].end());
    }
    moves.start[kEntries] = static_cast<std::uint32_t>(moves.rivals.size());
    return true;
}

template <typename Sample>
struct Remapping {
    std::span<const Sample, kScreenSamples> srgb;
    ScreenPixels pixels;
    const Moves& moves;
    std::size_t parts;
};

// A pixel's nearest entry is its entry or one nearer to it, or as near
// (the lower number then): for an entry that stayed, one that moved, since
// no entry that stayed came any nearer. Only one within the triangle
// inequality's reach of its entry can be. Where many entries moved, a
// pixel whose entry moved is searched for anew (on one thread, whose
// search makes the cells).
template <typename Sample>
void RemapPart(void* context, std::size_t part, std::size_t) {
    auto& remapping = *static_cast<Remapping<Sample>*>(context);
    const Moves& moves = remapping.moves;
    ScreenPixels pixels = remapping.pixels;
    const auto [first, end] = host::PartOf(kPixelBytes, part, remapping.parts);
    for (std::size_t i = first; i < end; ++i) {
        const std::uint8_t own = pixels[i];
        if (moves.searched[own]) {
            pixels[i] = NearestAt(nearest, remapping.srgb, i);
            continue;
        }
        const Colour mapped = ToMappingSpace(ColourAt(remapping.srgb, i));
        std::uint8_t best = own;
        float bestDistance = SquaredDistance(mapped, moves.at[own]);
        const std::uint64_t reach = std::uint64_t{std::bit_cast<std::uint32_t>(TriangleReach(bestDistance))} << 8 | 255;
        if (moves.nearest[own] > reach) continue;  // most pixels: their entry stays
        for (std::uint32_t k = moves.start[own]; k < moves.start[own + 1u] && moves.rivals[k] <= reach; ++k) {
            const auto f = static_cast<std::uint8_t>(moves.rivals[k] & 255);
            const float d = SquaredDistance(mapped, moves.at[f]);
            if (d < bestDistance || (d == bestDistance && f < best)) {
                best = f;
                bestDistance = d;
            }
        }
        pixels[i] = best;
    }
}

// Each pixel's result depends on no other's: runs of them go to threads.
template <typename Sample>
void RemapOnto(std::span<const Sample, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> before,
               std::span<const std::uint8_t, kPaletteBytes> palette, ScreenPixels pixels) {
    Moves moves;
    if (!FindMoves(srgb, before, palette, pixels, moves)) return;
    const bool anySearched = std::find(moves.searched.begin(), moves.searched.end(), true) != moves.searched.end();
    if (anySearched) nearest.Build(palette);
    Remapping<Sample> remapping{srgb, pixels, moves, anySearched ? 1 : host::WorkParts()};
    host::RunParts(remapping.parts, RemapPart<Sample>, &remapping);
}

}  // namespace

void StartSorting(std::span<const float, kScreenSamples> srgb) { StartSortingFor(srgb); }
void StartSorting(std::span<const std::uint8_t, kScreenSamples> srgb) { StartSortingFor(srgb); }

void MapToPalette(std::span<const float, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> palette,
                  ScreenPixels pixels) {
    MapOnto(srgb, palette, pixels);
}

void MapToPalette(std::span<const std::uint8_t, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> palette,
                  ScreenPixels pixels) {
    MapOnto(srgb, palette, pixels);
}

void RemapToPalette(std::span<const float, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> before,
                    std::span<const std::uint8_t, kPaletteBytes> palette, ScreenPixels pixels) {
    RemapOnto(srgb, before, palette, pixels);
}

void RemapToPalette(std::span<const std::uint8_t, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> before,
                    std::span<const std::uint8_t, kPaletteBytes> palette, ScreenPixels pixels) {
    RemapOnto(srgb, before, palette, pixels);
}

}  // namespace pix::picture
