// How close a 256-colour result is to the picture it was made from, as the
// game shows it: each result's colours cut to 6 bits (an 8-bit value v
// becomes v >> 2, as pixmake cuts it), shown at full scale (a 6-bit v as
// v * 255 / 63), against the reference's 8-bit sRGB pixels.
//   quality REFERENCE.png RESULT [UNDITHERED]
// RESULT is a .256 screen file, or a picture of the same size (a PNG or
// BMP from another quantizer). Prints "psnr DB ciede2000 MEAN distinct N
// blurred DB": PSNR over the three channels, the mean CIEDE2000
// difference, how many distinct 6-bit colours the result shows, and the
// PSNR of both blurred alike (a Gaussian of sigma 1 pixel, in linear
// light): how near a dithered result comes as the eye mixes its dots.
// Given the same quantizer's result without dithering, it also prints
// "specks N": the pixels where the reference is one colour over 3 x 3 and
// the result lies more than one 6-bit level from the undithered one in a
// channel.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "decode.h"
#include "screen.h"
#include "screen_picture.h"

namespace {

using pix::bench::ReadAll;
using pix::bench::ReadScreenSizedPicture;
using pix::bench::Shown;
using Rgb = std::array<double, 3>;

bool Decode(const std::vector<std::uint8_t>& file, pix::picture::Picture& picture) {
    return pix::decode::Decode(file, picture) == pix::decode::Result::Decoded;
}

double Linear(double srgb) {
    const double v = srgb / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double Srgb(double linear) {
    const double v = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return 255.0 * v;
}

// The pixels blurred by a Gaussian of sigma 1, in linear light, and back
// in sRGB; the edges repeat their last pixel.
std::vector<Rgb> Blurred(const std::vector<Rgb>& srgb) {
    constexpr int kRadius = 3;
    std::array<double, 2 * kRadius + 1> weights;
    double total = 0;
    for (int k = -kRadius; k <= kRadius; ++k) total += weights[k + kRadius] = std::exp(-0.5 * k * k);
    for (double& w : weights) w /= total;
    constexpr int kWidth = 320, kHeight = 200;
    std::vector<Rgb> linear(srgb.size()), across(srgb.size()), out(srgb.size());
    for (std::size_t i = 0; i < srgb.size(); ++i)
        for (int c = 0; c < 3; ++c) linear[i][c] = Linear(srgb[i][c]);
    const auto at = [](int v, int size) { return static_cast<std::size_t>(std::clamp(v, 0, size - 1)); };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int k = -kRadius; k <= kRadius; ++k)
                for (int c = 0; c < 3; ++c)
                    across[y * kWidth + x][c] += weights[k + kRadius] * linear[y * kWidth + at(x + k, kWidth)][c];
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int k = -kRadius; k <= kRadius; ++k)
                for (int c = 0; c < 3; ++c)
                    out[y * kWidth + x][c] += weights[k + kRadius] * across[at(y + k, kHeight) * kWidth + x][c];
    for (Rgb& pixel : out)
        for (double& v : pixel) v = Srgb(v);
    return out;
}

double Psnr(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 3; ++c) squares += (a[i][c] - b[i][c]) * (a[i][c] - b[i][c]);
    return 10 * std::log10(255.0 * 255.0 * 3.0 * static_cast<double>(a.size()) / squares);
}

// sRGB to CIELAB (D65).
Rgb Lab(const Rgb& srgb) {
    Rgb linear;
    for (int c = 0; c < 3; ++c) linear[c] = Linear(srgb[c]);
    const double x = (0.4124564 * linear[0] + 0.3575761 * linear[1] + 0.1804375 * linear[2]) / 0.95047;
    const double y = 0.2126729 * linear[0] + 0.7151522 * linear[1] + 0.0721750 * linear[2];
    const double z = (0.0193339 * linear[0] + 0.1191920 * linear[1] + 0.9503041 * linear[2]) / 1.08883;
    const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// Sharma, Wu and Dalal's formulation of CIEDE2000.
double Ciede2000(const Rgb& a, const Rgb& b) {
    constexpr double kPi = 3.14159265358979323846;
    const auto deg = [&](double r) { return r * 180 / kPi; };
    const auto rad = [&](double d) { return d * kPi / 180; };
    const double c1 = std::hypot(a[1], a[2]), c2 = std::hypot(b[1], b[2]);
    const double cMean = (c1 + c2) / 2, g = 0.5 * (1 - std::sqrt(std::pow(cMean, 7) / (std::pow(cMean, 7) + std::pow(25.0, 7))));
    const double a1 = (1 + g) * a[1], a2 = (1 + g) * b[1];
    const double cp1 = std::hypot(a1, a[2]), cp2 = std::hypot(a2, b[2]);
    const auto hue = [&](double x, double y) { return x == 0 && y == 0 ? 0.0 : std::fmod(deg(std::atan2(y, x)) + 360, 360); };
    const double h1 = hue(a1, a[2]), h2 = hue(a2, b[2]);
    const double dL = b[0] - a[0], dC = cp2 - cp1;
    double dh = 0;
    if (cp1 * cp2 != 0) dh = std::abs(h2 - h1) <= 180 ? h2 - h1 : h2 - h1 > 180 ? h2 - h1 - 360 : h2 - h1 + 360;
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(rad(dh / 2));
    const double lMean = (a[0] + b[0]) / 2, cpMean = (cp1 + cp2) / 2;
    double hMean = h1 + h2;
    if (cp1 * cp2 != 0) hMean = std::abs(h1 - h2) <= 180 ? (h1 + h2) / 2 : h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    const double t = 1 - 0.17 * std::cos(rad(hMean - 30)) + 0.24 * std::cos(rad(2 * hMean)) +
                     0.32 * std::cos(rad(3 * hMean + 6)) - 0.20 * std::cos(rad(4 * hMean - 63));
    const double dTheta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
    const double rc = 2 * std::sqrt(std::pow(cpMean, 7) / (std::pow(cpMean, 7) + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * std::pow(lMean - 50, 2) / std::sqrt(20 + std::pow(lMean - 50, 2));
    const double sc = 1 + 0.045 * cpMean, sh = 1 + 0.015 * cpMean * t;
    const double rt = -std::sin(rad(2 * dTheta)) * rc;
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) + rt * (dC / sc) * (dH / sh));
}


// A result's pixels as the game shows them, its colours cut to 6 bits.
bool ReadResult(const char* path, std::vector<Rgb>& shown) {
    const std::vector<std::uint8_t> result = ReadAll(path);
    shown.assign(pix::kPixelBytes, Rgb{});
    pix::picture::Picture picture;
    if (Decode(result, picture)) {
        if (picture.width != 320 || picture.height != 200) {
            std::fprintf(stderr, "quality: %s is not 320 x 200\n", path);
            return false;
        }
        for (std::size_t i = 0; i < pix::kPixelBytes; ++i)
            for (int c = 0; c < 3; ++c) shown[i][c] = Shown(picture.rgb[3 * i + c] >> 2);
    } else if (result.size() == pix::kScreenFileBytes) {
        for (std::size_t i = 0; i < pix::kPixelBytes; ++i)
            for (int c = 0; c < 3; ++c) shown[i][c] = Shown(result[pix::kPixelBytes + 3 * result[i] + c]);
    } else {
        std::fprintf(stderr, "quality: %s is neither a picture nor a screen file\n", path);
        return false;
    }
    return true;
}

// The pixels where the reference is one colour over 3 x 3 and `dithered`
// lies more than one 6-bit level from `plain` in a channel.
std::size_t Specks(const pix::picture::Picture& reference, const std::vector<Rgb>& dithered, const std::vector<Rgb>& plain) {
    std::size_t specks = 0;
    for (std::size_t y = 1; y + 1 < 200; ++y)
        for (std::size_t x = 1; x + 1 < 320; ++x) {
            const std::uint8_t* own = reference.rgb + 3 * (y * 320 + x);
            bool flat = true;
            for (std::size_t dy = 0; dy < 3; ++dy)
                for (std::size_t dx = 0; dx < 3; ++dx)
                    flat = flat && std::equal(own, own + 3, reference.rgb + 3 * ((y + dy - 1) * 320 + x + dx - 1));
            const std::size_t i = y * 320 + x;
            bool off = false;
            for (int c = 0; c < 3; ++c) off = off || std::abs(dithered[i][c] - plain[i][c]) > 255.0 / 63 * 1.5;
            specks += flat && off ? 1 : 0;
        }
    return specks;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: quality REFERENCE.png RESULT [UNDITHERED]\n", stderr);
        return 2;
    }
    pix::picture::Picture reference;
    if (!ReadScreenSizedPicture("quality", argv[1], reference)) return 2;
    std::vector<Rgb> shown, plain;
    if (!ReadResult(argv[2], shown) || (argc == 4 && !ReadResult(argv[3], plain))) return 2;
    std::vector<Rgb> original(pix::kPixelBytes);
    for (std::size_t i = 0; i < pix::kPixelBytes; ++i)
        for (int c = 0; c < 3; ++c) original[i][c] = reference.rgb[3 * i + c];
    double difference = 0;
    std::set<std::array<int, 3>> distinct;
    for (std::size_t i = 0; i < pix::kPixelBytes; ++i) {
        difference += Ciede2000(Lab(original[i]), Lab(shown[i]));
        distinct.insert({static_cast<int>(std::lround(shown[i][0] * 63 / 255)), static_cast<int>(std::lround(shown[i][1] * 63 / 255)),
                         static_cast<int>(std::lround(shown[i][2] * 63 / 255))});
    }
    std::printf("psnr %.3f ciede2000 %.4f distinct %zu blurred %.3f", Psnr(original, shown), difference / pix::kPixelBytes,
                distinct.size(), Psnr(Blurred(original), Blurred(shown)));
    if (argc == 4) std::printf(" specks %zu", Specks(reference, shown, plain));
    std::printf("\n");
    return 0;
}
