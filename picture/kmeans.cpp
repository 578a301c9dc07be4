// k-means over the picture's points from Wu's boxes, in the placing
// space, its entries kept on distinct 6-bit colours.
#include <algorithm>
#include <bit>
#include <limits>
#include <span>
#include <vector>

#include "host.h"
#include "palette_stages.h"

namespace pix::picture {
namespace {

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
                if (served[i] || taken[SixBitIndex(NearestSixBit(c[0]), NearestSixBit(c[1]), NearestSixBit(c[2]))]) continue;
                const float d = PlacingDistance(points[i].colour, shown[points[i].entry]) * static_cast<float>(points[i].sums.weight);
                if (d > worst) {
                    worst = d;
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

// Each entry's candidates: the entries that can be nearest to one of its
// points, nearest to it first. An entry nearer to a point than the
// point's own lies within twice the point's distance of its own (the
// triangle inequality, in the placing space), so a point need look only
// at the entries within that reach, and none at all need a look beyond
// the reach of the entry's farthest point.
struct Candidates {
    // Each candidate's squared distance from the entry, as its float's
    // bits, above its number: in rising order, as they are sorted.
    std::vector<std::uint64_t> entries;
    std::array<std::uint32_t, kEntries + 1> start;  // each entry's, in `entries`
};

void FindCandidates(const std::vector<Point>& points, const Entries& entries, Candidates& candidates) {
    std::array<float, kEntries> farthest;
    farthest.fill(-1);
    for (const Point& p : points) farthest[p.entry] = std::max(farthest[p.entry], SquaredDistance(p.placed, entries[p.entry]));
    candidates.entries.clear();
    for (std::size_t e = 0; e < kEntries; ++e) {
        candidates.start[e] = static_cast<std::uint32_t>(candidates.entries.size());
        if (farthest[e] < 0) continue;
        // The distances all at once, as vector arithmetic; those within
        // reach kept without a branch.
        const Colour at = entries[e];
        std::array<float, kEntries> d;
        for (std::size_t f = 0; f < kEntries; ++f) {
            const float x = at[0] - entries.channel[0][f], y = at[1] - entries.channel[1][f], z = at[2] - entries.channel[2][f];
            d[f] = x * x + y * y + z * z;
        }
        const float reach = TriangleReach(farthest[e]);
        std::array<std::uint64_t, kEntries> near;
        std::size_t count = 0;
        for (std::size_t f = 0; f < kEntries; ++f) {
            near[count] = std::uint64_t{std::bit_cast<std::uint32_t>(d[f])} << 8 | f;
            count += d[f] <= reach ? 1 : 0;
        }
        std::sort(near.data(), near.data() + count);
        for (std::size_t k = 0; k < count; ++k) candidates.entries.push_back(near[k]);
    }
    candidates.start[kEntries] = static_cast<std::uint32_t>(candidates.entries.size());
}

// The entry nearest to the point, ties to the lower number.
std::uint8_t NearestCandidate(const Point& p, const Entries& entries, const Candidates& candidates) {
    std::uint8_t best = p.entry;
    float bestDistance = SquaredDistance(p.placed, entries[p.entry]);
    const std::uint64_t reach = std::uint64_t{std::bit_cast<std::uint32_t>(TriangleReach(bestDistance))} << 8 | 255;
    for (std::uint32_t k = candidates.start[p.entry]; k < candidates.start[p.entry + 1]; ++k) {
        const std::uint64_t candidate = candidates.entries[k];
        if (candidate > reach) break;
        const auto f = static_cast<std::uint8_t>(candidate & 255);
        const float d = SquaredDistance(p.placed, entries[f]);
        if (d < bestDistance || (d == bestDistance && f < best)) {
            best = f;
            bestDistance = d;
        }
    }
    return best;
}

// The points cut in runs, each given its nearest entries on one thread:
// a point's nearest entry doesn't depend on the others'.
constexpr std::size_t kPartsPerThread = 2, kFewestPointsInAPart = 512;

struct Assignment {
    std::vector<Point>& points;
    const Entries& entries;
    const Candidates& candidates;
    std::size_t parts;
    std::array<bool, kPartsPerThread * host::kMostThreads> changed{};
};

void GiveNearestInPart(void* context, std::size_t part, std::size_t) {
    const auto& work = *static_cast<Assignment*>(context);
    const Entries& entries = work.entries;
    const Candidates& candidates = work.candidates;
    const std::size_t count = work.points.size();
    const std::span<Point> run(work.points.data() + count * part / work.parts, work.points.data() + count * (part + 1) / work.parts);
    bool changed = false;
    for (Point& p : run) {
        const std::uint8_t best = NearestCandidate(p, entries, candidates);
        changed = changed || best != p.entry;
        p.entry = best;
    }
    static_cast<Assignment*>(context)->changed[part] = changed;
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
    Entries entries;
    for (std::size_t e = 0; e < kEntries; ++e) {
        const Colour placed = ToPlacingSpace(ShownColour(palette, e));
        for (std::size_t c = 0; c < 3; ++c) entries.channel[c][e] = placed[c];
    }
    Candidates candidates;
    FindCandidates(points, entries, candidates);
    Assignment work{points, entries, candidates,
                    std::min(kPartsPerThread * host::WorkThreads(), points.size() / kFewestPointsInAPart + 1)};
    host::RunParts(work.parts, GiveNearestInPart, &work);
    return std::find(work.changed.begin(), work.changed.end(), true) != work.changed.end();
}

// k-means from Wu's boxes: each round places the entries at their points'
// means, then gives each point its nearest entry. It ends when no point
// changes, or with the last round's placing: the palette, which no
// point's entry after it would change.
void Refine(std::vector<Point>& points, ScreenPalette palette) {
    constexpr int kRounds = 3;
    std::array<Colour, kEntries> before{};
    for (int round = 1;; ++round) {
        PlaceEntries(points, palette, before);
        if (round == kRounds) return;
        for (std::size_t e = 0; e < kEntries; ++e) before[e] = ShownColour(palette, e);
        if (!GiveNearestEntries(points, palette)) return;
    }
}

}  // namespace pix::picture
