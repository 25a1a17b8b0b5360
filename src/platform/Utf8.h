#pragma once
#include <cstddef>

namespace plakon {

// The length of a UTF-8 sequence from its lead byte; 1 for a byte that leads nothing, so a
// broken sequence is stepped over one byte at a time.
inline size_t Utf8SequenceLength(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

}  // namespace plakon
