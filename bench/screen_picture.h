// What the benchmark's measuring programs share: a file's bytes, a
// 320 x 200 picture read by pixfit's own decoders, and a 6-bit value as
// the game shows it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "decode.h"

namespace pix::bench {

inline std::vector<std::uint8_t> ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The picture at `path`, which must be one of 320 x 200; false, said on
// standard error in `program`'s name, where it isn't.
inline bool ReadScreenSizedPicture(const char* program, const char* path, picture::Picture& picture) {
    if (decode::Decode(ReadAll(path), picture) == decode::Result::Decoded && picture.width == 320 &&
        picture.height == 200)
        return true;
    std::fprintf(stderr, "%s: %s is no 320 x 200 picture\n", program, path);
    return false;
}

inline double Shown(int sixBit) { return (sixBit & 63) * 255.0 / 63.0; }

}  // namespace pix::bench
