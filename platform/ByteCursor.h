// A bounded cursor over bytes in memory: every read checks that its bytes lie inside the buffer and fails
// (returns false, moving nothing) when they do not, so a short or damaged file can never be read past its end.
// Numbers are little-endian, as the server's own files write them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velquor {

// Little-endian and big-endian readers on raw bytes (the caller has checked the length).
inline std::uint64_t LoadLE(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline std::uint64_t LoadBE(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}
// The same over text bytes: all of `s` (at most 8 bytes), or n bytes of it from `at`.
inline std::uint64_t LoadBE(std::string_view s) {
    return LoadBE(reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<int>(s.size()));
}
inline std::uint64_t LoadBE(std::string_view s, std::size_t at, int n) {
    return LoadBE(reinterpret_cast<const std::uint8_t*>(s.data() + at), n);
}

struct ByteCursor {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;

    static ByteCursor Over(std::string_view bytes) {
        return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0};
    }

    std::size_t Left() const { return pos <= size ? size - pos : 0; }
    bool Has(std::size_t n) const { return Left() >= n; }
    bool Skip(std::size_t n) {
        if (!Has(n)) return false;
        pos += n;
        return true;
    }
    // Moves to an offset from the start; false beyond the end.
    bool Seek(std::uint64_t offset) {
        if (offset > size) return false;
        pos = static_cast<std::size_t>(offset);
        return true;
    }
    // An unsigned number of n (1 to 8) bytes.
    bool Uint(int n, std::uint64_t& v) {
        if (n < 1 || n > 8 || !Has(static_cast<std::size_t>(n))) return false;
        v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | data[pos + static_cast<std::size_t>(i)];
        pos += static_cast<std::size_t>(n);
        return true;
    }
    template <typename T>
    bool Uint(int n, T& v) {
        std::uint64_t u;
        if (sizeof(T) < static_cast<std::size_t>(n) || !Uint(n, u)) return false;
        v = static_cast<T>(u);
        return true;
    }
    bool Bytes(std::size_t n, std::string& out) {
        if (!Has(n)) return false;
        out.assign(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return true;
    }
    bool View(std::size_t n, std::string_view& out) {
        if (!Has(n)) return false;
        out = std::string_view(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return true;
    }
    // The packed integer of the rows events: < 251 one byte; 252 two, 253 three, 254 eight bytes follow.
    // 251 (SQL NULL) and 255 are not lengths; false for them and for a value that does not fit.
    bool Packed(std::uint64_t& v);
};

}  // namespace velquor
