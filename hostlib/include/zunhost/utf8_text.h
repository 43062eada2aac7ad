// UTF-8 in file names and text: what is valid, and a safe form of what is not.
#pragma once

#include <cstddef>
#include <string>

namespace zunhost {

// True when a whole UTF-8 sequence (no overlong form, no surrogate, nothing past U+10FFFF)
// starts at s[i]; *length is its bytes.
bool isValidUtf8Sequence(const std::string& s, size_t i, size_t* length);

// A JSON string for a file name: the name itself when it is UTF-8; otherwise each byte that
// is not part of a UTF-8 sequence written as the four characters \xHH (*valid false).
std::string jsonSafeName(const std::string& name, bool* valid);

// Text from a file or a file name made safe to print on a terminal: every control character
// (C0, DEL and the C1 range U+0080-U+009F) and every byte that is not part of a UTF-8 sequence
// are written as the four characters \xHH, so that no byte of a file can move the cursor,
// recolour the screen or set a window's title. Printable UTF-8 stays as it is.
std::string terminalSafeText(const std::string& text);

}  // namespace zunhost
