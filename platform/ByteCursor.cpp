/*
 * Decodes a packed integer, leaving the position and the output untouched on failure.
 */
#include "platform/ByteCursor.h"

namespace velquor {

bool ByteCursor::Packed(std::uint64_t& v) {
    if (!Has(1)) return false;
    std::uint8_t b = data[pos];
    int n = 0;
    if (b < 251) {
        v = b;
        ++pos;
        return true;
    }
    if (b == 252) n = 2;
    else if (b == 253) n = 3;
    else if (b == 254) n = 8;
    else return false;
    if (!Has(1 + static_cast<std::size_t>(n))) return false;
    v = 0;
    // Index 1 is the lowest byte, after the lead byte: 252, 0x34, 0x12 gives 0x1234.
    for (int i = n; i >= 1; --i) v = (v << 8) | data[pos + static_cast<std::size_t>(i)];
    pos += 1 + static_cast<std::size_t>(n);
    return true;
}

}  // namespace velquor
