// The copy the library's memory streams make for each read: the module's reads are mostly of
// one to four bytes (packet headers and repeat pixels), for which a call into the C library
// costs more than the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zunhost {

inline void copyStreamBytes(uint8_t* to, const uint8_t* from, size_t n) {
    if (n <= 4) {
        if (n == 0) return;
        to[0] = from[0];
        if (n > 1) {
            to[1] = from[1];
            if (n > 2) {
                to[2] = from[2];
                if (n > 3) to[3] = from[3];
            }
        }
        return;
    }
    std::memcpy(to, from, n);
}

}  // namespace zunhost
