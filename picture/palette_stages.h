// The stages that choose a palette, and what passes between them: the
// picture's colours gathered into points, Wu's boxes over the points, and
// k-means from those boxes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "measure.h"

namespace pix::picture {

// The moments of some pixels: how many, and the sums of their channels
// and of their channels' squares.
struct Sums {
    double weight = 0, red = 0, green = 0, blue = 0, squares = 0;
};

inline Sums operator+(const Sums& a, const Sums& b) {
    return {a.weight + b.weight, a.red + b.red, a.green + b.green, a.blue + b.blue, a.squares + b.squares};
}
inline Sums operator-(const Sums& a, const Sums& b) {
    return {a.weight - b.weight, a.red - b.red, a.green - b.green, a.blue - b.blue, a.squares - b.squares};
}

// The same moments of pixels of whole samples (8-bit), kept exactly: over
// all 64000 pixels the channels' sums stay below 2^24 and the squares'
// below 2^34, so that each turns into the very double that adding the
// samples as doubles gives, in any order.
struct WholeSums {
    std::uint32_t weight = 0, red = 0, green = 0, blue = 0;
    std::uint64_t squares = 0;
};

inline WholeSums operator+(const WholeSums& a, const WholeSums& b) {
    return {a.weight + b.weight, a.red + b.red, a.green + b.green, a.blue + b.blue, a.squares + b.squares};
}
inline WholeSums operator-(const WholeSums& a, const WholeSums& b) {
    return {a.weight - b.weight, a.red - b.red, a.green - b.green, a.blue - b.blue, a.squares - b.squares};
}

inline Sums ToSums(const Sums& s) { return s; }
inline Sums ToSums(const WholeSums& s) {
    return {static_cast<double>(s.weight), static_cast<double>(s.red), static_cast<double>(s.green),
            static_cast<double>(s.blue), static_cast<double>(s.squares)};
}

// The pixels of one 6-bit colour (those nearest to it as the game shows
// it), which Wu's boxes and k-means work on: their mean stands for them,
// weighted by their count. The pixels themselves are mapped one by one at
// the end. Their moments, which only Wu's boxes need, are kept apart, each
// point's at its own number.
struct Point {
    Colour colour;  // the mean of the pixels
    Colour placed;  // the same, in the placing space
    std::uint32_t weight;  // how many pixels
    std::array<std::uint8_t, 3> six;  // the 6-bit colour
    std::uint8_t entry;
};

// The 6-bit colour nearest to `colour` (sRGB, 0 to 255) that isn't
// `taken` (indexed by SixBitIndex): its own if free, else the nearest by
// the placing measure within the smallest cube around its own that holds a
// free one.
std::array<std::uint8_t, 3> NearestFreeColour(const Colour& colour, const std::vector<bool>& taken);

// Sorts the pixels into the order that the mapping on threads takes them
// in, on a worker while the caller goes on, where workers run: the next
// MapToPalette of these very pixels then maps in that order, which the
// first piece of work on threads after this waits for. It must follow.
void StartSorting(std::span<const float, kScreenSamples> srgb);
void StartSorting(std::span<const std::uint8_t, kScreenSamples> srgb);

// Wu's boxes, each point given the entry of its box to start k-means from;
// `sums` are the points' moments.
void WuBoxes(std::vector<Point>& points, std::span<const Sums> sums);
void WuBoxes(std::vector<Point>& points, std::span<const WholeSums> sums);

// Each point the entry nearest to it in the placing space, ties to the
// lower number; true if any point's entry changed.
bool GiveNearestEntries(std::vector<Point>& points, std::span<const std::uint8_t, kPaletteBytes> palette);
// The same, of points each at its nearest entry of `before`: quicker where
// few entries moved, since a point whose entry stayed can change only to
// one that moved.
bool GiveNearestEntries(std::vector<Point>& points, std::span<const std::uint8_t, kPaletteBytes> before,
                        std::span<const std::uint8_t, kPaletteBytes> palette);

// k-means from the points' entries, leaving the palette.
void Refine(std::vector<Point>& points, ScreenPalette palette);

// Each entry's count of pixels and the sums of their samples, for the
// Lloyd rounds over the pixels.
struct EntrySums {
    std::array<double, kEntries> weight{};
    std::array<std::array<double, 3>, kEntries> sum{};
};
EntrySums SumByEntry(std::span<const float, kScreenSamples> srgb, ScreenPixels pixels);
EntrySums SumByEntry(std::span<const std::uint8_t, kScreenSamples> srgb, ScreenPixels pixels);

// Gives each entry that no pixel is mapped to a colour that some pixels
// are nearer to than to their own entry, those pixels with it: true if it
// gave any. `colours` are the pixels in sRGB, `pointOf` each one's point.
// Each pixel's entry is then as near as any, but the pixels may yet be
// mapped anew, to the same effect but for ties.
bool FillUnusedEntries(const std::vector<Point>& points, const std::vector<std::uint16_t>& pointOf,
                       const std::vector<Colour>& colours, ScreenPalette palette, ScreenPixels pixels);

}  // namespace pix::picture
