/*
 * Checks UTF-8 one sequence at a time and builds two kinds of escaped text on that check. Both
 * escapers walk the string by index, copy what is valid and write a bad byte as \x and two hex
 * digits, then try again at the next byte. jsonSafeName leaves control characters alone;
 * terminalSafeText escapes them too.
 */
#include "zunhost/utf8_text.h"

#include <cstdint>

namespace zunhost {

bool isValidUtf8Sequence(const std::string& s, size_t i, size_t* length) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: 110 is 2, 1110 is 3, 11110 is 4. A stray
    // continuation byte gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the string is invalid. length is written only on success.
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d >> 6) != 2) return false;
        // Six bits from each continuation byte: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9. C0 AF
        // gives 0x2F, which is overlong for two bytes.
        cp = (cp << 6) | (d & 0x3Fu);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    *length = n;
    return true;
}

std::string jsonSafeName(const std::string& name, bool* valid) {
    *valid = true;
    std::string out;
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < name.size();) {
        size_t n = 0;
        if (isValidUtf8Sequence(name, i, &n)) {
            out.append(name, i, n);
            i += n;
        } else {
            *valid = false;
            const unsigned char c = static_cast<unsigned char>(name[i]);
            out += "\\x";
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
            // One byte only, so a valid character right after a bad byte is still found.
            ++i;
        }
    }
    return out;
}

std::string terminalSafeText(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto escape = [&out](unsigned char c) {
        out += "\\x";
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = 0;
        if (!isValidUtf8Sequence(text, i, &n)) {
            escape(c);
            ++i;
        } else if (n == 1 && (c < 0x20 || c == 0x7F)) {
            // Newlines and tabs are escaped here too; a caller that wants line breaks must replace
            // them first.
            escape(c);
            ++i;
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080-U+009F: the C1 controls (CSI among them), as their two bytes.
            escape(c);
            escape(static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace zunhost
