// Sizes in bytes as a user writes them: 4294967296, 512M, 1.5G, 64k (K, M, G, T: powers of
// 1024, with an optional B or iB after them).
#pragma once

#include <cstdint>
#include <string>

namespace zuntool {

// False (and *bytes unchanged) for anything else: a sign, no digits, an unknown suffix, zero,
// or a size past 2^64.
bool parseByteSize(const std::string& text, uint64_t* bytes);

}  // namespace zuntool
