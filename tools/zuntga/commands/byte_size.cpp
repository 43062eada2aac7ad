#include "tools/zuntga/commands/byte_size.h"

#include <cctype>

namespace zuntool {

bool parseByteSize(const std::string& text, uint64_t* bytes) {
    size_t i = 0;
    uint64_t whole = 0;
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        const uint64_t d = static_cast<uint64_t>(text[i] - '0');
        if (whole > (UINT64_MAX - d) / 10) return false;
        whole = whole * 10 + d;
        digits = true;
        ++i;
    }
    // The fraction as a numerator over a power of ten, at most 6 digits of it kept (so that it
    // times the largest unit stays within 64 bits).
    uint64_t fraction = 0, scale = 1;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            if (scale < 1000000) {
                fraction = fraction * 10 + static_cast<uint64_t>(text[i] - '0');
                scale *= 10;
            }
            digits = true;
            ++i;
        }
    }
    if (!digits) return false;
    unsigned shift = 0;
    if (i < text.size()) {
        switch (std::toupper(static_cast<unsigned char>(text[i]))) {
            case 'K': shift = 10; break;
            case 'M': shift = 20; break;
            case 'G': shift = 30; break;
            case 'T': shift = 40; break;
            case 'B': shift = 0; break;
            default: return false;
        }
        ++i;
        const std::string rest = text.substr(i);
        if (shift != 0 && !(rest.empty() || rest == "B" || rest == "b" || rest == "iB" || rest == "ib")) return false;
        if (shift == 0 && !rest.empty()) return false;
    }
    if (shift == 0 && fraction != 0) return false;  // no part of a byte
    if (shift != 0 && whole > (UINT64_MAX >> shift)) return false;
    const uint64_t unit = uint64_t{1} << shift;
    const uint64_t part = fraction * unit / scale;  // below one unit: fits, as scale > fraction
    const uint64_t total = (whole << shift) + part;
    if (total < (whole << shift) || total == 0) return false;
    *bytes = total;
    return true;
}

}  // namespace zuntool
