// The host library's TGA entry points over bytes held in memory, as a host with a file in
// memory calls them.
#pragma once

#include <cstdint>
#include <vector>

#include "zunhost/tga_codec.h"

namespace hosttest {

// A decode with the memory limit of a default run, unless `options` sets one.
zunhost::DecodedTga decodeBytes(const std::vector<uint8_t>& file, zunhost::DecodeOptions options = {});
zunhost::TgaFacts inspectBytes(const std::vector<uint8_t>& file);
// The TGA file the module writes of `image`.
std::vector<uint8_t> encodeBytes(const zunhost::HostImage& image, const zunhost::EncodeOptions& options);

}  // namespace hosttest
