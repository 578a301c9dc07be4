// k-means over the picture's points from Wu's boxes, in the placing
// space, its entries kept on distinct 6-bit colours.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "host.h"
#include "palette_stages.h"

namespace pix::picture {
namespace {

// How badly each point is served, for the entries without members: its
// colour's 6-bit number, and its distance from the entry that serves it
// weighted by its pixels.
struct Service {
    std::vector<std::uint32_t> six;
    std::vector<float> lack;
};

void MeasureService(const std::vector<Point>& points, const std::array<Colour, kEntries>& shown, Service& service) {
    for (const Point& p : points) {
        const Colour& c = p.colour;
        service.six.push_back(SixBitIndex(NearestSixBit(c[0]), NearestSixBit(c[1]), NearestSixBit(c[2])));
        service.lack.push_back(PlacingDistance(c, shown[p.entry]) * static_cast<float>(p.weight));
    }
}

// Gives each entry the 6-bit colour nearest its members' mean, the
// heaviest first; one whose colour is taken gets the free colour nearest
// to its mean, so that no two are the same. An entry without members takes
// the colour of the point that its entry serves worst.
void PlaceEntries(const std::vector<Point>& points, std::span<std::uint8_t, kPaletteBytes> palette,
                  const std::array<Colour, kEntries>& shown) {
    std::array<double, kEntries> weight{};
    std::array<std::array<double, 3>, kEntries> sum{};
    for (const Point& p : points) {
        weight[p.entry] += p.weight;
        for (std::size_t c = 0; c < 3; ++c) sum[p.entry][c] += double{p.colour[c]} * p.weight;
    }
    std::array<std::uint8_t, kEntries> byWeight;
    for (std::size_t e = 0; e < kEntries; ++e) byWeight[e] = static_cast<std::uint8_t>(e);
    std::sort(byWeight.begin(), byWeight.end(), [&](std::uint8_t a, std::uint8_t b) {
        return weight[a] != weight[b] ? weight[a] > weight[b] : a < b;
    });

    std::vector<bool> taken(std::size_t{1} << 18);
    std::vector<bool> served(points.size());
    Service service;  // measured when first needed
    for (const std::uint8_t e : byWeight) {
        Colour mean;
        if (weight[e] > 0) {
            for (std::size_t c = 0; c < 3; ++c) mean[c] = static_cast<float>(sum[e][c] / weight[e]);
        } else {
            // The point farthest from the entry that serves it.
            if (service.six.empty()) MeasureService(points, shown, service);
            float worst = -1;
            std::size_t chosen = 0;
            for (std::size_t i = 0; i < points.size(); ++i) {
                if (served[i] || taken[service.six[i]]) continue;
                if (service.lack[i] > worst) {
                    worst = service.lack[i];
                    chosen = i;
                }
            }
            if (worst < 0) continue;  // every colour the picture has is an entry
            served[chosen] = true;
            mean = points[chosen].colour;
        }
        const std::array<std::uint8_t, 3> six = NearestFreeColour(mean, taken);
        taken[SixBitIndex(six[0], six[1], six[2])] = true;
        for (int c = 0; c < 3; ++c) palette[3 * e + static_cast<std::size_t>(c)] = six[static_cast<std::size_t>(c)];
    }
}

// The entries in the placing space, each channel's together so that a
// loop over them all becomes vector arithmetic.
struct Entries {
    std::array<std::array<float, kEntries>, 3> channel;

    Colour operator[](std::size_t e) const { return {channel[0][e], channel[1][e], channel[2][e]}; }
};

// Each entry's candidates: the entries that can be nearer than it to one
// of its points. An entry nearer to a point than the point's own lies
// within twice the point's distance of its own (the triangle inequality,
// in the placing space), so a point need look only at the entries within
// that reach, and none at all need a look beyond the reach of the entry's
// farthest point.
//
// They are kept in blocks of four, each channel's together, so that a
// point compares itself with a whole block as vector arithmetic, and asks
// only after each block whether any after it is within its reach; the
// last block is filled up with the entry itself, which changes no
// comparison. The blocks hold them roughly nearest first, by the ring
// around the entry each lies in: a sort would cost more than the
// comparisons it saves, and a point's nearest is the same in any order.
constexpr std::size_t kBlock = 4;
constexpr std::size_t kRings = 32;

struct CandidateBlock {
    std::array<std::array<float, kBlock>, 3> channel;
    std::array<std::int32_t, kBlock> number;
    float least;  // the least squared distance from the entry of those in it and the blocks after it
};

struct Candidates {
    std::vector<CandidateBlock> blocks;
    std::array<std::uint32_t, kEntries + 1> start;  // each entry's first, in `blocks`
};

// The entries in order of lightness (the placing space's first channel,
// 0 to 255), and where those of each whole level of it start: those
// within a distance of an entry lie within as many levels of its own.
struct ByLightness {
    Entries entries;
    std::array<std::uint8_t, kEntries> number;
    std::array<std::uint8_t, kEntries> moved;
    std::array<std::uint16_t, kEntries + 1> start;
};

void SortByLightness(const Entries& entries, const std::array<bool, kEntries>& moved, ByLightness& sorted) {
    std::array<std::uint8_t, kEntries> level;
    sorted.start.fill(0);
    for (std::size_t e = 0; e < kEntries; ++e) {
        level[e] = static_cast<std::uint8_t>(std::clamp(entries.channel[0][e], 0.0f, 255.0f));
        ++sorted.start[level[e] + 1u];
    }
    for (std::size_t l = 0; l < kEntries; ++l) sorted.start[l + 1] += sorted.start[l];
    std::array<std::uint16_t, kEntries> next;
    std::copy(sorted.start.begin(), sorted.start.end() - 1, next.begin());
    for (std::size_t e = 0; e < kEntries; ++e) {
        const std::size_t k = next[level[e]]++;
        for (std::size_t c = 0; c < 3; ++c) sorted.entries.channel[c][k] = entries.channel[c][e];
        sorted.number[k] = static_cast<std::uint8_t>(e);
        sorted.moved[k] = moved[e];
    }
}

// Entry `e`'s candidates `near`, places in `sorted`, at squared distances
// `d` (by place) within `reach` of it.
void AddBlocks(std::size_t e, std::span<const std::uint8_t> near, const std::array<float, kEntries>& d, float reach,
               const Entries& entries, const ByLightness& sorted, Candidates& candidates) {
    std::array<std::uint8_t, kEntries> ring, order;
    std::array<std::uint16_t, kRings + 1> first{};
    for (std::size_t k = 0; k < near.size(); ++k) {
        // A quarter of an octave of the squared distance a ring, from the
        // reach in: the float's bits, whose exponent is their top.
        const std::uint32_t in = (std::bit_cast<std::uint32_t>(reach) - std::bit_cast<std::uint32_t>(d[near[k]])) >> 21;
        ring[k] = static_cast<std::uint8_t>(kRings - 1 - std::min<std::uint32_t>(in, kRings - 1));
        ++first[ring[k] + 1u];
    }
    for (std::size_t r = 0; r < kRings; ++r) first[r + 1] += first[r];
    for (std::size_t k = 0; k < near.size(); ++k) order[first[ring[k]]++] = near[k];

    const std::size_t firstBlock = candidates.blocks.size();
    for (std::size_t k = 0; k < near.size(); k += kBlock) {
        CandidateBlock& block = candidates.blocks.emplace_back();
        block.least = std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < kBlock; ++i) {
            const bool filled = k + i < near.size();
            const std::size_t place = filled ? order[k + i] : 0;
            const std::size_t f = filled ? sorted.number[place] : e;
            for (std::size_t c = 0; c < 3; ++c) block.channel[c][i] = entries.channel[c][f];
            block.number[i] = static_cast<std::int32_t>(f);
            if (filled) block.least = std::min(block.least, d[place]);  // for now, of those in it alone
        }
    }
    for (std::size_t b = candidates.blocks.size(); b > firstBlock + 1; --b)
        candidates.blocks[b - 2].least = std::min(candidates.blocks[b - 2].least, candidates.blocks[b - 1].least);
}

// Each entry's candidates, of an entry that stayed only those that moved:
// its points were nearest to it before.
void FindCandidates(const std::vector<Point>& points, const Entries& entries, const std::array<bool, kEntries>& moved,
                    Candidates& candidates) {
    std::array<float, kEntries> farthest;
    farthest.fill(-1);
    for (const Point& p : points) farthest[p.entry] = std::max(farthest[p.entry], SquaredDistance(p.placed, entries[p.entry]));
    ByLightness sorted;
    SortByLightness(entries, moved, sorted);
    candidates.blocks.clear();
    for (std::size_t e = 0; e < kEntries; ++e) {
        candidates.start[e] = static_cast<std::uint32_t>(candidates.blocks.size());
        if (farthest[e] < 0) continue;
        // Those of the levels of lightness within reach, their distances
        // all at once as vector arithmetic, and those within reach kept
        // without a branch. (A little over, for the rounding.)
        const Colour at = entries[e];
        const float reach = TriangleReach(farthest[e]);
        const float levels = std::sqrt(reach) * 1.001f + 1;
        const std::size_t low = sorted.start[static_cast<std::size_t>(std::clamp(at[0] - levels, 0.0f, 255.0f))],
                          high = sorted.start[static_cast<std::size_t>(std::clamp(at[0] + levels, 0.0f, 255.0f)) + 1];
        std::array<float, kEntries> d;
        for (std::size_t k = low; k < high; ++k) {
            const float x = at[0] - sorted.entries.channel[0][k], y = at[1] - sorted.entries.channel[1][k],
                        z = at[2] - sorted.entries.channel[2][k];
            d[k] = x * x + y * y + z * z;
        }
        std::array<std::uint8_t, kEntries> near;
        std::size_t count = 0;
        const std::size_t movedItself = moved[e];
        for (std::size_t k = low; k < high; ++k) {
            near[count] = static_cast<std::uint8_t>(k);
            count += static_cast<std::size_t>(d[k] <= reach) & static_cast<std::size_t>(sorted.number[k] != e) &
                     (movedItself | sorted.moved[k]);
        }
        AddBlocks(e, std::span(near.data(), count), d, reach, entries, sorted, candidates);
    }
    candidates.start[kEntries] = static_cast<std::uint32_t>(candidates.blocks.size());
}

// The nearer of two entries to a point, of two as near the lower number:
// put as integers, which the compiler makes vector arithmetic across lanes.
void KeepNearer(float& nearest, std::int32_t& number, float d, std::int32_t f) {
    const std::int32_t nearer = d < nearest, asNear = d == nearest, lower = f < number;
    const std::int32_t taken = nearer | (asNear & lower);
    number = taken ? f : number;
    nearest = taken ? d : nearest;
}

// The entry nearest to the point, ties to the lower number: the nearest
// in each lane of the blocks, then the nearest of those.
std::uint8_t NearestCandidate(const Point& p, const Entries& entries, const Candidates& candidates) {
    const std::uint32_t first = candidates.start[p.entry], end = candidates.start[p.entry + 1];
    if (first == end) return p.entry;
    const float own = SquaredDistance(p.placed, entries[p.entry]);
    const float reach = TriangleReach(own);
    std::array<float, kBlock> nearest;
    std::array<std::int32_t, kBlock> number;
    nearest.fill(own);
    number.fill(p.entry);
    for (std::uint32_t b = first; b < end; ++b) {
        const CandidateBlock& block = candidates.blocks[b];
#pragma GCC unroll 1  // else unrolled before it can be made vector arithmetic
        for (std::size_t i = 0; i < kBlock; ++i) {
            const float x = p.placed[0] - block.channel[0][i], y = p.placed[1] - block.channel[1][i],
                        z = p.placed[2] - block.channel[2][i];
            KeepNearer(nearest[i], number[i], x * x + y * y + z * z, block.number[i]);
        }
        if (b + 1 < end && candidates.blocks[b + 1].least > reach) break;
    }
    for (std::size_t width = kBlock / 2; width > 0; width /= 2)
        for (std::size_t i = 0; i < width; ++i) KeepNearer(nearest[i], number[i], nearest[i + width], number[i + width]);
    return static_cast<std::uint8_t>(number[0]);
}

// The points cut in runs, each given its nearest entries on one thread:
// a point's nearest entry doesn't depend on the others'.
constexpr std::size_t kFewestPointsInAPart = 512;

struct Assignment {
    std::vector<Point>& points;
    const Entries& entries;
    const Candidates& candidates;
    std::size_t parts;
    std::array<bool, host::kMostParts> changed{};
};

void GiveNearestInPart(void* context, std::size_t part, std::size_t) {
    const auto& work = *static_cast<Assignment*>(context);
    const Entries& entries = work.entries;
    const Candidates& candidates = work.candidates;
    const auto [first, end] = host::PartOf(work.points.size(), part, work.parts);
    const std::span<Point> run(work.points.data() + first, work.points.data() + end);
    bool changed = false;
    for (Point& p : run) {
        const std::uint8_t best = NearestCandidate(p, entries, candidates);
        changed = changed || best != p.entry;
        p.entry = best;
    }
    static_cast<Assignment*>(context)->changed[part] = changed;
}

bool GiveNearest(std::vector<Point>& points, const std::array<bool, kEntries>& moved,
                 std::span<const std::uint8_t, kPaletteBytes> palette) {
    Entries entries;
    for (std::size_t e = 0; e < kEntries; ++e) {
        const Colour placed = ToPlacingSpace(ShownColour(palette, e));
        for (std::size_t c = 0; c < 3; ++c) entries.channel[c][e] = placed[c];
    }
    Candidates candidates;
    FindCandidates(points, entries, moved, candidates);
    Assignment work{points, entries, candidates,
                    std::min(host::WorkParts(), points.size() / kFewestPointsInAPart + 1)};
    host::RunParts(work.parts, GiveNearestInPart, &work);
    return std::find(work.changed.begin(), work.changed.end(), true) != work.changed.end();
}

}  // namespace

std::array<std::uint8_t, 3> NearestFreeColour(const Colour& colour, const std::vector<bool>& taken) {
    std::array<std::uint8_t, 3> six = {NearestSixBit(colour[0]), NearestSixBit(colour[1]), NearestSixBit(colour[2])};
    // Within a growing cube around its own, the nearest by the placing
    // measure.
    for (int radius = 1; taken[SixBitIndex(six[0], six[1], six[2])] && radius < kLevels; ++radius) {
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
                    if (taken[SixBitIndex(candidate[0], candidate[1], candidate[2])]) continue;
                    const float d = PlacingDistance(colour, {Displayed(candidate[0]), Displayed(candidate[1]),
                                                    Displayed(candidate[2])});
                    if (best < 0 || d < best) {
                        best = d;
                        found = candidate;
                    }
                }
        if (best >= 0) six = found;
    }
    return six;
}

bool GiveNearestEntries(std::vector<Point>& points, std::span<const std::uint8_t, kPaletteBytes> palette) {
    std::array<bool, kEntries> moved;
    moved.fill(true);
    return GiveNearest(points, moved, palette);
}

bool GiveNearestEntries(std::vector<Point>& points, std::span<const std::uint8_t, kPaletteBytes> before,
                        std::span<const std::uint8_t, kPaletteBytes> palette) {
    std::array<bool, kEntries> moved;
    for (std::size_t e = 0; e < kEntries; ++e) moved[e] = !std::equal(&before[3 * e], &before[3 * e] + 3, &palette[3 * e]);
    return GiveNearest(points, moved, palette);
}

// k-means from Wu's boxes: each round places the entries at their points'
// means, then gives each point its nearest entry. It ends when no point
// changes, or with the last round's placing: the palette, which no
// point's entry after it would change.
void Refine(std::vector<Point>& points, ScreenPalette palette) {
    constexpr int kRounds = 3;
    std::array<Colour, kEntries> before{};
    std::array<std::uint8_t, kPaletteBytes> given;  // the palette whose nearest entries the points have
    for (int round = 1;; ++round) {
        PlaceEntries(points, palette, before);
        if (round == kRounds) return;
        for (std::size_t e = 0; e < kEntries; ++e) before[e] = ShownColour(palette, e);
        if (!(round == 1 ? GiveNearestEntries(points, palette) : GiveNearestEntries(points, given, palette))) return;
        std::copy(palette.begin(), palette.end(), given.begin());
    }
}

}  // namespace pix::picture
