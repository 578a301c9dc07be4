// A slow quantizer to measure pixfit's palettes against: what a palette
// of 256 of the game's 6-bit colours can reach on a picture, by plain
// squared error (the error PSNR counts) with time no object.
//   reference PICTURE.png SCREEN.256
//   reference --from START.256 PICTURE.png SCREEN.256
// k-means over the picture's exact colours, each weighted by its count:
// several starts, each seeded by k-means++, each run for tens of Lloyd
// rounds with every entry snapped to the 6-bit colour nearest its
// members' mean (as the game shows it) at each round, no two the same;
// the start that ends with the least error is kept, and each pixel given
// its nearest entry. The random choices come from a fixed seed, so that a
// picture gives the same screen every run.
// With --from, a local search from the palette of START (pixfit's screen
// of the picture): Lloyd rounds as above from its entries, then moves of
// the least useful entry (the one whose loss costs least, its colours
// taken by the next nearest) to the colour served worst, each followed by
// Lloyd rounds and kept while it lowers the error: how far pixfit's own
// palette is from the nearest better one.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string_view>
#include <vector>

#include "screen.h"
#include "screen_picture.h"

namespace {

constexpr int kStarts = 6;
constexpr int kRounds = 40;
constexpr std::size_t kEntries = 256;

using Rgb = std::array<double, 3>;

struct Colour {
    Rgb value;
    double weight;
};

int SixBit(double value) { return std::clamp(static_cast<int>(value * 63.0 / 255.0 + 0.5), 0, 63); }

double Distance(const Rgb& a, const Rgb& b) {
    double sum = 0;
    for (int c = 0; c < 3; ++c) sum += (a[c] - b[c]) * (a[c] - b[c]);
    return sum;
}

using SixBitColour = std::array<int, 3>;

Rgb ShownOf(const SixBitColour& six) {
    using pix::bench::Shown;
    return {Shown(six[0]), Shown(six[1]), Shown(six[2])};
}

// The free 6-bit colour nearest to `mean`: its own if free, else the
// nearest in a growing cube around it.
SixBitColour NearestFree(const Rgb& mean, const std::vector<bool>& taken) {
    const SixBitColour centre = {SixBit(mean[0]), SixBit(mean[1]), SixBit(mean[2])};
    const auto index = [](const SixBitColour& s) { return (s[0] << 12) | (s[1] << 6) | s[2]; };
    if (!taken[index(centre)]) return centre;
    for (int radius = 1; radius < 64; ++radius) {
        double best = std::numeric_limits<double>::infinity();
        SixBitColour found = centre;
        for (int dr = -radius; dr <= radius; ++dr)
            for (int dg = -radius; dg <= radius; ++dg)
                for (int db = -radius; db <= radius; ++db) {
                    const SixBitColour s = {centre[0] + dr, centre[1] + dg, centre[2] + db};
                    if (s[0] < 0 || s[1] < 0 || s[2] < 0 || s[0] > 63 || s[1] > 63 || s[2] > 63 || taken[index(s)]) continue;
                    const double d = Distance(mean, ShownOf(s));
                    if (d < best) {
                        best = d;
                        found = s;
                    }
                }
        if (best < std::numeric_limits<double>::infinity()) return found;
    }
    return centre;
}

struct Result {
    std::vector<SixBitColour> entries;
    double error = std::numeric_limits<double>::infinity();
};

std::size_t NearestEntry(const Rgb& colour, const std::vector<Rgb>& shown) {
    std::size_t best = 0;
    double bestDistance = Distance(colour, shown[0]);
    for (std::size_t e = 1; e < shown.size(); ++e) {
        const double d = Distance(colour, shown[e]);
        if (d < bestDistance) {
            bestDistance = d;
            best = e;
        }
    }
    return best;
}

// k-means++: each next seed a colour drawn with probability in proportion
// to its weight times its squared distance from the nearest seed so far.
std::vector<Rgb> Seeds(const std::vector<Colour>& colours, std::mt19937_64& random) {
    std::vector<Rgb> seeds;
    std::vector<double> nearest(colours.size(), std::numeric_limits<double>::infinity());
    std::vector<double> weights(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) weights[i] = colours[i].weight;
    while (seeds.size() < kEntries) {
        std::discrete_distribution<std::size_t> draw(weights.begin(), weights.end());
        const Rgb seed = colours[draw(random)].value;
        seeds.push_back(seed);
        double total = 0;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            nearest[i] = std::min(nearest[i], Distance(colours[i].value, seed));
            weights[i] = colours[i].weight * nearest[i];
            total += weights[i];
        }
        if (total <= 0) break;  // every colour is a seed
    }
    return seeds;
}

Result Lloyd(const std::vector<Colour>& colours, std::vector<Rgb> means) {
    Result result;
    std::vector<std::size_t> member(colours.size());
    std::vector<double> weights(means.size());
    for (int round = 0; round < kRounds; ++round) {
        // Snap the means to distinct 6-bit colours, the heaviest entry of
        // the round before first.
        std::vector<std::size_t> order(means.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
        std::vector<bool> taken(1 << 18);
        result.entries.assign(means.size(), {});
        std::vector<Rgb> shown(means.size());
        for (const std::size_t e : order) {
            result.entries[e] = NearestFree(means[e], taken);
            taken[(result.entries[e][0] << 12) | (result.entries[e][1] << 6) | result.entries[e][2]] = true;
            shown[e] = ShownOf(result.entries[e]);
        }
        std::vector<Rgb> sums(means.size(), Rgb{});
        std::fill(weights.begin(), weights.end(), 0.0);
        double error = 0;
        std::size_t worst = 0;
        double worstError = -1;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            member[i] = NearestEntry(colours[i].value, shown);
            const double d = Distance(colours[i].value, shown[member[i]]);
            error += d * colours[i].weight;
            if (d * colours[i].weight > worstError) {
                worstError = d * colours[i].weight;
                worst = i;
            }
            weights[member[i]] += colours[i].weight;
            for (int c = 0; c < 3; ++c) sums[member[i]][c] += colours[i].value[c] * colours[i].weight;
        }
        result.error = error;
        for (std::size_t e = 0; e < means.size(); ++e) {
            if (weights[e] > 0) {
                for (int c = 0; c < 3; ++c) means[e][c] = sums[e][c] / weights[e];
            } else {
                means[e] = colours[worst].value;  // an empty entry moves to the colour served worst
            }
        }
    }
    return result;
}

constexpr int kMoves = 32;

std::vector<Rgb> Means(const std::vector<SixBitColour>& entries) {
    std::vector<Rgb> means;
    for (const SixBitColour& e : entries) means.push_back(ShownOf(e));
    return means;
}

// Moves of the least useful entry to the colour served worst, from the
// Lloyd rounds' result on `entries`.
Result LocalSearch(const std::vector<Colour>& colours, const std::vector<SixBitColour>& entries) {
    Result best = Lloyd(colours, Means(entries));
    for (int move = 0; move < kMoves && best.entries.size() > 1; ++move) {
        std::vector<Rgb> shown = Means(best.entries);
        std::vector<double> cost(shown.size());
        std::size_t worst = 0;
        double worstError = -1;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            double first = std::numeric_limits<double>::infinity(), second = first;
            std::size_t nearest = 0;
            for (std::size_t e = 0; e < shown.size(); ++e) {
                const double d = Distance(colours[i].value, shown[e]);
                if (d < first) {
                    second = first;
                    first = d;
                    nearest = e;
                } else if (d < second) {
                    second = d;
                }
            }
            cost[nearest] += (second - first) * colours[i].weight;
            if (first * colours[i].weight > worstError) {
                worstError = first * colours[i].weight;
                worst = i;
            }
        }
        const auto least = static_cast<std::size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
        shown[least] = colours[worst].value;
        Result moved = Lloyd(colours, shown);
        if (moved.error >= best.error) break;
        best = moved;
    }
    return best;
}

// The distinct entries of a screen file's palette.
bool PaletteOf(const char* path, std::vector<SixBitColour>& entries) {
    const std::vector<std::uint8_t> screen = pix::bench::ReadAll(path);
    if (screen.size() != pix::kScreenFileBytes) return false;
    std::set<SixBitColour> seen;
    for (std::size_t e = 0; e < kEntries; ++e) {
        const std::uint8_t* p = &screen[pix::kPixelBytes + 3 * e];
        const SixBitColour six = {p[0] & 63, p[1] & 63, p[2] & 63};
        if (seen.insert(six).second) entries.push_back(six);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<SixBitColour> start;
    if (argc == 5 && std::string_view(argv[1]) == "--from") {
        if (!PaletteOf(argv[2], start)) {
            std::fprintf(stderr, "reference: %s is no screen file\n", argv[2]);
            return 2;
        }
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fputs("usage: reference [--from START.256] PICTURE.png SCREEN.256\n", stderr);
        return 2;
    }
    pix::picture::Picture picture;
    if (!pix::bench::ReadScreenSizedPicture("reference", argv[1], picture)) return 2;
    std::map<std::uint32_t, double> counts;
    for (std::size_t i = 0; i < pix::kPixelBytes; ++i) {
        const std::uint8_t* p = picture.rgb + 3 * i;
        counts[(std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]] += 1;
    }
    std::vector<Colour> colours;
    for (const auto& [rgb, count] : counts)
        colours.push_back({{double(rgb >> 16), double((rgb >> 8) & 255), double(rgb & 255)}, count});

    std::vector<std::uint8_t> screen(pix::kScreenFileBytes, 0);
    Result best;
    std::set<SixBitColour> own;
    for (const Colour& c : colours) own.insert({SixBit(c.value[0]), SixBit(c.value[1]), SixBit(c.value[2])});
    if (own.size() <= kEntries) {
        best.entries.assign(own.begin(), own.end());  // its own colours are the best palette
    } else if (!start.empty()) {
        best = LocalSearch(colours, start);
    } else {
        std::mt19937_64 random(2026);
        for (int start = 0; start < kStarts; ++start) {
            Result result = Lloyd(colours, Seeds(colours, random));
            if (result.error < best.error) best = result;
        }
    }
    std::vector<Rgb> shown;
    for (std::size_t e = 0; e < best.entries.size(); ++e) {
        shown.push_back(ShownOf(best.entries[e]));
        for (int c = 0; c < 3; ++c) screen[pix::kPixelBytes + 3 * e + c] = static_cast<std::uint8_t>(best.entries[e][c]);
    }
    for (std::size_t i = 0; i < pix::kPixelBytes; ++i) {
        const std::uint8_t* p = picture.rgb + 3 * i;
        screen[i] = static_cast<std::uint8_t>(NearestEntry({double(p[0]), double(p[1]), double(p[2])}, shown));
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr || std::fwrite(screen.data(), 1, screen.size(), out) != screen.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "reference: could not write %s\n", argv[2]);
        return 2;
    }
    return 0;
}
