// A fuzz target's finding: a property of what the code under test made
// that doesn't hold. It is said on standard error and ends the run by
// abort, which libFuzzer reports as a crash and keeps the input of.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace pix::fuzz {

inline void Check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

}  // namespace pix::fuzz
