// UTF-8 in file names and text: what is valid, and a safe form of what is not.
#pragma once

#include <cstddef>
#include <string>

namespace zuntool {

// True when a whole UTF-8 sequence (no overlong form, no surrogate, nothing past U+10FFFF)
// starts at s[i]; *length is its bytes.
bool isValidUtf8Sequence(const std::string& s, size_t i, size_t* length);

// A JSON string for a file name: the name itself when it is UTF-8; otherwise each byte that
// is not part of a UTF-8 sequence written as the four characters \xHH (*valid false).
std::string jsonSafeName(const std::string& name, bool* valid);

}  // namespace zuntool
