// A host layer whose files are byte arrays in memory, as the web page's
// are, for the fuzz targets: an input costs no system call, so a target
// runs as fast as the code it tests.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pix::fuzz {

// Makes `name` the one file there is, holding `bytes` (not copied: they
// must outlive its use). As a stream its size is unknown, as a pipe's is,
// and every read takes it in pieces of sizes that `pieceSeed` chooses.
void PutFile(std::string_view name, std::span<const std::uint8_t> bytes, bool stream = false,
             std::uint32_t pieceSeed = 0);

}  // namespace pix::fuzz
