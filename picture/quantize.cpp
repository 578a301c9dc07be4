#include "quantize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "colour.h"

namespace pix::picture {
namespace {

constexpr int kLevels = 64;  // 6-bit values per channel
// Wu's boxes are cut at half that resolution, which leaves them as good a
// start for k-means at an eighth of the tables' size; its tables keep a
// zero plane in front.
constexpr int kBoxLevels = 32;
constexpr int kSide = kBoxLevels + 1;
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

float Distance(const Colour& a, const Colour& b) {
    const float r = a[0] - b[0], g = a[1] - b[1], bl = a[2] - b[2];
    return 0.6f * (r * r + g * g + bl * bl) + 0.4f * LightnessAndColour(r, g, bl);
}

Colour ShownColour(std::span<const std::uint8_t, kPaletteBytes> palette, std::size_t entry) {
    return {Displayed(palette[3 * entry]), Displayed(palette[3 * entry + 1]), Displayed(palette[3 * entry + 2])};
}

// ---- The nearest entry, as the game shows the entries -------------------

// The colour space cut into buckets, each with the entries that can be
// nearest to some colour in it (an entry whose least distance to the bucket
// exceeds another's greatest can't), in order of that least distance: a
// search looks at a few candidates and stops at the first that can't be
// nearer than the best found. The buckets come in three sizes, 8, 16 and
// 32 to an axis, the list of each drawn from that of the larger bucket it
// lies in, each made when a colour first needs it. Ties go to the lower
// number, so that every host finds the same entry.
class Searcher {
public:
    void Build(std::span<const std::uint8_t, kPaletteBytes> palette) {
        for (std::size_t e = 0; e < kEntries; ++e) shown[e] = ShownColour(palette, e);
        // A colour nearer to an entry than half the way to the entry's
        // nearest other has that entry as its one nearest.
        for (std::size_t a = 0; a < kEntries; ++a) {
            float gap = -1;
            for (std::size_t b = 0; b < kEntries; ++b) {
                const float d = Distance(shown[a], shown[b]);
                if (b != a && (gap < 0 || d < gap)) gap = d;
            }
            surely_[a] = gap / 4;  // (half the distance) squared
        }
        for (std::size_t level = 0; level < kLevelsOfBuckets; ++level) {
            const std::size_t per = kPerAxis[level];
            lists_[level].assign(per * per * per, List{});
        }
        candidates_.clear();
        everyEntry_.clear();
        for (std::size_t e = 0; e < kEntries; ++e) everyEntry_.push_back({0, static_cast<std::uint8_t>(e)});
    }

    // The same, for a colour that is likely to have `guess` as its nearest.
    std::uint8_t Nearest(const Colour& colour, std::uint8_t guess) {
        return Distance(colour, shown[guess]) < surely_[guess] ? guess : Nearest(colour);
    }

    std::uint8_t Nearest(const Colour& colour) {
        std::array<std::size_t, 3> at;  // in the smallest buckets
        for (std::size_t c = 0; c < 3; ++c)
            at[c] = std::min<std::size_t>(kFinest - 1, static_cast<std::size_t>(std::max(colour[c], 0.0f) * (kFinest / 256.0f)));
        const List list = ListFor(kLevelsOfBuckets - 1, at);
        std::uint8_t best = 0;
        float bestDistance = -1;
        for (std::uint32_t k = list.first; k < list.first + list.count; ++k) {
            const Candidate& candidate = candidates_[k];
            if (bestDistance >= 0 && candidate.least > bestDistance) break;
            const float d = Distance(colour, shown[candidate.entry]);
            if (bestDistance < 0 || d < bestDistance || (d == bestDistance && candidate.entry < best)) {
                best = candidate.entry;
                bestDistance = d;
            }
        }
        return best;
    }

    std::array<Colour, kEntries> shown;

private:
    static constexpr std::size_t kLevelsOfBuckets = 3;
    static constexpr std::array<std::size_t, kLevelsOfBuckets> kPerAxis = {8, 16, 32};
    static constexpr std::size_t kFinest = 32;
    // How far a smallest bucket's place along an axis shifts to a level's.
    static constexpr std::array<std::size_t, kLevelsOfBuckets> kShift = {2, 1, 0};
    struct Candidate {
        float least;
        std::uint8_t entry;
    };
    struct List {
        std::uint32_t first = 0, count = 0;
    };

    // The list of the bucket at `level` that holds the smallest bucket `at`.
    List ListFor(std::size_t level, const std::array<std::size_t, 3>& at) {
        const std::size_t per = kPerAxis[level], shift = kShift[level];
        const std::size_t bucket = ((at[0] >> shift) * per + (at[1] >> shift)) * per + (at[2] >> shift);
        if (lists_[level][bucket].count == 0) {
            const List from = level == 0 ? List{0, 0} : ListFor(level - 1, at);
            const std::span<const Candidate> entries =
                level == 0 ? std::span<const Candidate>(everyEntry_) : std::span<const Candidate>(candidates_.data() + from.first, from.count);
            const float side = 256.0f / static_cast<float>(per);
            lists_[level][bucket] = MakeList(Corner(bucket, per, side), side, entries);
        }
        return lists_[level][bucket];
    }

    static Colour Corner(std::size_t bucket, std::size_t perAxis, float side) {
        return {side * static_cast<float>(bucket / (perAxis * perAxis)), side * static_cast<float>(bucket / perAxis % perAxis),
                side * static_cast<float>(bucket % perAxis)};
    }

    // The list of a bucket, from the entries of `from`: every entry that
    // can be nearest to a colour in the bucket is among them.
    // No colour in the bucket lies farther from its nearest entry than the
    // entry nearest the bucket's centre lies from the centre, plus half the
    // bucket's diagonal. Distance weighs the channels unevenly, so a span
    // of squared channel differences d lies between kLeast * d and
    // kMost * d by it (the least and greatest eigenvalues of its form).
    List MakeList(const Colour& low, float side, std::span<const Candidate> from) {
        constexpr float kLeast = 0.71f, kMost = 1.15f;
        const Colour centre = {low[0] + side / 2, low[1] + side / 2, low[2] + side / 2};
        std::array<Candidate, kEntries> found;
        float nearestToCentre = -1;
        for (std::size_t k = 0; k < from.size(); ++k) {
            const std::uint8_t e = from[k].entry;
            float in = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                const float v = shown[e][c], lowest = low[c], highest = low[c] + side;
                const float nearSide = v < lowest ? lowest - v : v > highest ? v - highest : 0;
                in += nearSide * nearSide;
            }
            found[k] = {kLeast * in, e};
            const float fromCentre = Distance(shown[e], centre);
            if (nearestToCentre < 0 || fromCentre < nearestToCentre) nearestToCentre = fromCentre;
        }
        const float reach = std::sqrt(nearestToCentre) + std::sqrt(kMost) * side * 0.8660254f;  // half of side * sqrt(3)
        const float threshold = reach * reach;
        const auto first = static_cast<std::uint32_t>(candidates_.size());
        for (std::size_t k = 0; k < from.size(); ++k)
            if (found[k].least <= threshold) candidates_.push_back(found[k]);
        std::sort(candidates_.begin() + static_cast<std::ptrdiff_t>(first), candidates_.end(),
                  [](const Candidate& a, const Candidate& b) {
                      return a.least != b.least ? a.least < b.least : a.entry < b.entry;
                  });
        return {first, static_cast<std::uint32_t>(candidates_.size()) - first};
    }

    std::array<float, kEntries> surely_{};
    std::array<std::vector<List>, kLevelsOfBuckets> lists_;
    std::vector<Candidate> candidates_;
    std::vector<Candidate> everyEntry_;
};

// ---- Wu's quantizer over cells of 5 bits a channel ------------------------

// Cumulative moments of the colours in the cells up to each corner.
struct Moments {
    std::vector<double> weight, red, green, blue, squares;

    Moments() : weight(kSide * kSide * kSide), red(weight.size()), green(weight.size()), blue(weight.size()),
                squares(weight.size()) {}
};

std::size_t At(int r, int g, int b) { return static_cast<std::size_t>((r * kSide + g) * kSide + b); }

// A box of cells (r0, r1] x (g0, g1] x (b0, b1] in the tables' corners.
struct Box {
    std::array<int, 3> low{}, high{};
};

double Volume(const Box& box, const std::vector<double>& m) {
    const auto [r0, g0, b0] = box.low;
    const auto [r1, g1, b1] = box.high;
    return m[At(r1, g1, b1)] - m[At(r1, g1, b0)] - m[At(r1, g0, b1)] + m[At(r1, g0, b0)] - m[At(r0, g1, b1)] +
           m[At(r0, g1, b0)] + m[At(r0, g0, b1)] - m[At(r0, g0, b0)];
}

struct Sums {
    double weight = 0, red = 0, green = 0, blue = 0;
};

Sums SumsOf(const Box& box, const Moments& m) {
    return {Volume(box, m.weight), Volume(box, m.red), Volume(box, m.green), Volume(box, m.blue)};
}

double Spread(const Sums& s) { return (s.red * s.red + s.green * s.green + s.blue * s.blue) / s.weight; }

double Variance(const Box& box, const Moments& m) {
    const Sums s = SumsOf(box, m);
    return s.weight > 0 ? Volume(box, m.squares) - Spread(s) : 0;
}

struct Point {
    Colour colour;  // the mean of the cell's pixels
    float weight;
    std::uint32_t cell;  // its cell among Wu's
    std::uint8_t entry;
};

std::uint32_t CellOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (std::uint32_t{r} << 12) | (std::uint32_t{g} << 6) | b;
}

// The pixels gathered in the cells of Wu's boxes (5 bits a channel): a
// point for each cell that holds any, in the order of the cells, and Wu's
// moments. k-means works on these points too, whose means stand for their
// pixels at a quarter of a 6-bit step's distance at most; the pixels
// themselves are mapped one by one at the end. Also the picture's 6-bit
// colours, while there are no more than entries.
void Accumulate(std::span<const float, kScreenSamples> srgb, Moments& m, std::vector<Point>& points,
                std::vector<std::uint32_t>& sixBitColours) {
    constexpr std::size_t kCells = kBoxLevels * kBoxLevels * kBoxLevels;
    std::vector<std::array<double, 5>> sums(kCells);  // weight, red, green, blue, squares
    std::vector<bool> seen(std::size_t{1} << 18);
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const float* c = &srgb[3 * i];
        const std::uint32_t cell = CellOf(NearestSixBit(c[0]), NearestSixBit(c[1]), NearestSixBit(c[2]));
        if (!seen[cell]) {
            seen[cell] = true;
            if (sixBitColours.size() <= kEntries) sixBitColours.push_back(cell);
        }
        std::array<double, 5>& sum = sums[((cell >> 13) * kBoxLevels + ((cell >> 7) & 31)) * kBoxLevels + ((cell >> 1) & 31)];
        sum[0] += 1;
        sum[1] += c[0];
        sum[2] += c[1];
        sum[3] += c[2];
        sum[4] += double{c[0]} * c[0] + double{c[1]} * c[1] + double{c[2]} * c[2];
    }
    for (std::size_t cell = 0; cell < kCells; ++cell) {
        const std::array<double, 5>& sum = sums[cell];
        if (sum[0] == 0) continue;
        const int r = static_cast<int>(cell / (kBoxLevels * kBoxLevels)), g = static_cast<int>(cell / kBoxLevels % kBoxLevels),
                  b = static_cast<int>(cell % kBoxLevels);
        const std::size_t at = At(r + 1, g + 1, b + 1);
        m.weight[at] = sum[0];
        m.red[at] = sum[1];
        m.green[at] = sum[2];
        m.blue[at] = sum[3];
        m.squares[at] = sum[4];
        points.push_back({{static_cast<float>(sum[1] / sum[0]), static_cast<float>(sum[2] / sum[0]),
                           static_cast<float>(sum[3] / sum[0])},
                          static_cast<float>(sum[0]), static_cast<std::uint32_t>(cell), 0});
    }
    for (std::vector<double>* table : {&m.weight, &m.red, &m.green, &m.blue, &m.squares}) {
        std::vector<double>& t = *table;
        for (int r = 1; r < kSide; ++r)
            for (int g = 1; g < kSide; ++g)
                for (int b = 1; b < kSide; ++b)
                    t[At(r, g, b)] += t[At(r - 1, g, b)] + t[At(r, g - 1, b)] + t[At(r, g, b - 1)] -
                                      t[At(r - 1, g - 1, b)] - t[At(r - 1, g, b - 1)] - t[At(r, g - 1, b - 1)] +
                                      t[At(r - 1, g - 1, b - 1)];
    }
}

// Splits `box` where the two halves' spread is largest; false when it is
// one cell thick along every axis, or holds one colour.
bool Split(Box& box, Box& other, const Moments& m) {
    const Sums whole = SumsOf(box, m);
    double best = 0;
    int bestAxis = -1, bestCut = 0;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        for (int cut = box.low[axis] + 1; cut < box.high[axis]; ++cut) {
            Box lower = box;
            lower.high[axis] = cut;
            const Sums below = SumsOf(lower, m);
            const Sums above = {whole.weight - below.weight, whole.red - below.red, whole.green - below.green,
                                whole.blue - below.blue};
            if (below.weight <= 0 || above.weight <= 0) continue;
            const double gain = Spread(below) + Spread(above);
            if (gain > best) {
                best = gain;
                bestAxis = static_cast<int>(axis);
                bestCut = cut;
            }
        }
    }
    if (bestAxis < 0) return false;
    other = box;
    box.high[static_cast<std::size_t>(bestAxis)] = bestCut;
    other.low[static_cast<std::size_t>(bestAxis)] = bestCut;
    return true;
}

std::vector<Box> WuBoxes(const Moments& m) {
    std::vector<Box> boxes(1);
    boxes[0].high = {kBoxLevels, kBoxLevels, kBoxLevels};
    std::vector<double> variance = {Variance(boxes[0], m)};
    while (boxes.size() < kEntries) {
        const auto widest = std::max_element(variance.begin(), variance.end()) - variance.begin();
        if (variance[static_cast<std::size_t>(widest)] <= 0) break;
        Box other;
        Box& box = boxes[static_cast<std::size_t>(widest)];
        if (!Split(box, other, m)) {
            variance[static_cast<std::size_t>(widest)] = 0;
            continue;
        }
        variance[static_cast<std::size_t>(widest)] = Variance(box, m);
        boxes.push_back(other);
        variance.push_back(Variance(other, m));
    }
    return boxes;
}

// ---- k-means on the occupied cells ---------------------------------------

// Each point starts in the entry of the box that holds its cell.
void LabelByBox(const std::vector<Box>& boxes, std::vector<Point>& points) {
    std::vector<std::uint8_t> label(kBoxLevels * kBoxLevels * kBoxLevels);
    for (std::size_t e = 0; e < boxes.size(); ++e) {
        const Box& box = boxes[e];
        for (int r = box.low[0]; r < box.high[0]; ++r)
            for (int g = box.low[1]; g < box.high[1]; ++g)
                for (int b = box.low[2]; b < box.high[2]; ++b)
                    label[static_cast<std::size_t>((r * kBoxLevels + g) * kBoxLevels + b)] = static_cast<std::uint8_t>(e);
    }
    for (Point& p : points) p.entry = label[p.cell];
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
                const float d = Placing(points[i].colour, shown[points[i].entry]) * points[i].weight;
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

std::array<Colour, kEntries> ShownColours(std::span<const std::uint8_t, kPaletteBytes> palette) {
    std::array<Colour, kEntries> shown;
    for (std::size_t e = 0; e < kEntries; ++e) shown[e] = ShownColour(palette, e);
    return shown;
}

// The nearest entry to a colour and the distances (squared) to it and to
// the second nearest, over all the entries: a loop the compiler turns into
// vector arithmetic. Ties go to the lower number.
struct Nearest2 {
    std::uint8_t entry;
    float first, second;
};

Nearest2 SearchAll(const Colour& colour, const std::array<std::array<float, kEntries>, 3>& entries) {
    std::array<float, kEntries> d;
    for (std::size_t e = 0; e < kEntries; ++e) {
        d[e] = LightnessAndColour(colour[0] - entries[0][e], colour[1] - entries[1][e], colour[2] - entries[2][e]);
    }
    Nearest2 found = {0, d[0], -1};
    for (std::size_t e = 1; e < kEntries; ++e) {
        if (d[e] < found.first) {
            found.second = found.first;
            found.first = d[e];
            found.entry = static_cast<std::uint8_t>(e);
        } else if (found.second < 0 || d[e] < found.second) {
            found.second = d[e];
        }
    }
    return found;
}

// k-means from Wu's boxes: each round places the entries at their points'
// means and gives each point its nearest entry, until none changes. A point
// whose entry can't have changed is passed over (Hamerly's bounds): one
// that lies nearer to its entry than half the way to the entry's nearest
// other, or nearer than the bound it keeps on its second nearest, which
// each round lowers by the farthest any entry moved.
void Refine(std::vector<Point>& points, ScreenPalette palette) {
    constexpr int kRounds = 4;
    std::vector<float> upper(points.size()), lower(points.size());
    std::array<Colour, kEntries> before{};
    for (int round = 0; round < kRounds; ++round) {
        PlaceEntries(points, palette, before);
        const std::array<Colour, kEntries> now = ShownColours(palette);
        std::array<std::array<float, kEntries>, 3> entries;
        std::array<float, kEntries> moved, halfGap;
        float farthest = 0;
        for (std::size_t e = 0; e < kEntries; ++e) {
            for (std::size_t c = 0; c < 3; ++c) entries[c][e] = now[e][c];
            moved[e] = std::sqrt(Placing(before[e], now[e]));
            farthest = std::max(farthest, moved[e]);
            float gap = -1;
            for (std::size_t f = 0; f < kEntries; ++f)
                if (f != e && (gap < 0 || Placing(now[e], now[f]) < gap)) gap = Placing(now[e], now[f]);
            halfGap[e] = std::sqrt(gap) / 2;
        }
        bool changed = false;
        for (std::size_t i = 0; i < points.size(); ++i) {
            Point& p = points[i];
            if (round > 0) {
                upper[i] += moved[p.entry];
                lower[i] -= farthest;
                const float bound = std::max(lower[i], halfGap[p.entry]);
                if (upper[i] <= bound) continue;
                upper[i] = std::sqrt(Placing(p.colour, now[p.entry]));
                if (upper[i] <= bound) continue;
            }
            const Nearest2 found = SearchAll(p.colour, entries);
            changed = changed || found.entry != p.entry;
            p.entry = found.entry;
            upper[i] = std::sqrt(found.first);
            lower[i] = std::sqrt(found.second);
        }
        before = now;
        if (!changed) break;
    }
}

}  // namespace

void ToSrgb(std::span<const float, kScreenSamples> linear, std::span<float, kScreenSamples> srgb) {
    for (std::size_t i = 0; i < kScreenSamples; ++i) srgb[i] = SrgbFromLinear(linear[i]);
}

void ChoosePalette(std::span<const float, kScreenSamples> srgb, ScreenPalette palette) {
    std::fill(palette.begin(), palette.end(), 0);
    Moments moments;
    std::vector<Point> points;
    std::vector<std::uint32_t> colours;
    Accumulate(srgb, moments, points, colours);

    // No more 6-bit colours than entries: each is an entry, the rest black.
    if (colours.size() <= kEntries) {
        for (std::size_t i = 0; i < colours.size(); ++i) {
            palette[3 * i] = static_cast<std::uint8_t>(colours[i] >> 12);
            palette[3 * i + 1] = static_cast<std::uint8_t>((colours[i] >> 6) & 63);
            palette[3 * i + 2] = static_cast<std::uint8_t>(colours[i] & 63);
        }
        return;
    }

    LabelByBox(WuBoxes(moments), points);
    Refine(points, palette);
}

void MapToPalette(std::span<const float, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> palette,
                  ScreenPixels pixels) {
    static Searcher searcher;
    searcher.Build(palette);
    // Each pixel's search starts from the entry of the one before it, which
    // often settles it at once.
    std::uint8_t guess = 0;
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        guess = searcher.Nearest({srgb[3 * i], srgb[3 * i + 1], srgb[3 * i + 2]}, guess);
        pixels[i] = guess;
    }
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
