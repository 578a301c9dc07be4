// The programs read files, so each fuzz input goes through one: a scratch
// file made once per fuzzing process and removed at its end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace pix::fuzz {

inline std::string& InputPath() {
    static std::string path;
    return path;
}

inline void MakeInputFile(const char* kind) {
    std::string pattern = std::string("/tmp/pixfuzz-") + kind + "-XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) std::abort();
    close(descriptor);
    InputPath() = pattern;
    std::atexit([] { std::remove(InputPath().c_str()); });
}

// Writes the input into the scratch file and gives its path.
inline const char* WriteInputFile(const std::uint8_t* data, std::size_t size) {
    std::FILE* out = std::fopen(InputPath().c_str(), "wb");
    if (out == nullptr || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) std::abort();
    return InputPath().c_str();
}

}  // namespace pix::fuzz
