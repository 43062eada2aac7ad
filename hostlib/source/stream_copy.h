// The copy the library's memory streams make for each read: the module's reads are mostly of
// one to four bytes (packet headers and repeat pixels), for which a call into the C library
// costs more than the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zunhost {

// The reads copied byte by byte: at most this many bytes.
constexpr uint32_t kShortRead = 4;

inline void copyShortRead(uint8_t* to, const uint8_t* from, uint32_t n) {
    if (n == 0) return;
    to[0] = from[0];
    if (n > 1) {
        to[1] = from[1];
        if (n > 2) {
            to[2] = from[2];
            if (n > 3) to[3] = from[3];
        }
    }
}

// Any read from the cursor *at (which advances) up to `end`: what lies there, and *shortRead
// set when that is less than asked.
int32_t readLong(const uint8_t** at, const uint8_t* end, bool* shortRead, uint8_t* buffer, uint32_t count);

}  // namespace zunhost
