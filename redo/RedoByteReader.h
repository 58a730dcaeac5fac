// A bounded reader over redo record bytes in memory, as InnoDB writes them: big-endian fixed fields and its
// compressed numbers. Every read says whether its bytes were there. Every reader of record bytes parses InnoDB's
// compressed numbers here (the forms below that take a string and an index forward to it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velquor {

// InnoDB's compressed numbers. The stored form is the number written as InnoDB writes it, read back as one
// big-endian value (table ids and undo numbers are compared in this form); the length is its count of bytes,
// told by the first byte.
inline std::uint8_t RedoCompressedLength(std::uint8_t firstByte) {
    return firstByte < 0x80 ? 1 : firstByte < 0xC0 ? 2 : firstByte < 0xE0 ? 3 : firstByte < 0xF0 ? 4 : 5;
}
inline std::uint64_t DecodeRedoCompressed(std::uint64_t stored, std::uint8_t length) {
    static constexpr std::uint64_t kMask[] = {0, 0xFF, 0x3FFF, 0x1FFFFF, 0x0FFFFFFF, 0xFFFFFFFF};
    return stored & kMask[length >= 1 && length <= 5 ? length : 5];
}
inline std::uint64_t EncodeRedoCompressed(std::uint64_t value, std::uint8_t* length = nullptr) {
    std::uint8_t len = 5;
    std::uint64_t stored = 0xF000000000ull + (value & 0xFFFFFFFFull);
    if (value < 0x80) len = 1, stored = value;
    else if (value < 0x4000) len = 2, stored = 0x8000 + value;
    else if (value < 0x200000) len = 3, stored = 0xC00000 + value;
    else if (value < 0x10000000) len = 4, stored = 0xE0000000ull + value;
    if (length) *length = len;
    return stored;
}

class RedoByteReader {
public:
    explicit RedoByteReader(std::string_view s, std::size_t at) : m_s(s), m_at(at) {}
    std::size_t At() const { return m_at; }
    std::string_view Data() const { return m_s; }
    bool Skip(std::size_t n) {
        if (m_s.size() - m_at < n) return false;
        m_at += n;
        return true;
    }
    bool Byte(std::uint8_t& b) {
        if (m_at >= m_s.size()) return false;
        b = static_cast<std::uint8_t>(m_s[m_at++]);
        return true;
    }
    bool Fixed(int n, std::uint64_t& v) {
        if (m_s.size() - m_at < static_cast<std::size_t>(n)) return false;
        v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<std::uint8_t>(m_s[m_at++]);
        return true;
    }
    // mach_parse_compressed; the stored form and its length too when asked
    bool Compressed(std::uint64_t& v, std::uint64_t* stored = nullptr, std::uint8_t* length = nullptr) {
        if (m_at >= m_s.size()) return false;
        const std::uint8_t n = RedoCompressedLength(static_cast<std::uint8_t>(m_s[m_at]));
        std::uint64_t raw = 0;
        if (!Fixed(n, raw)) return false;
        v = DecodeRedoCompressed(raw, n);
        if (stored) *stored = raw;
        if (length) *length = n;
        return true;
    }
    // mach_u64_parse_much_compressed
    bool MuchCompressed(std::uint64_t& v) {
        std::uint8_t b = 0;
        if (!Byte(b)) return false;
        if (b != 0xFF) {
            --m_at;
            return Compressed(v);
        }
        std::uint64_t high = 0, low = 0;
        if (!Compressed(high) || !Compressed(low)) return false;
        v = (high << 32) | low;
        return true;
    }
    // mach_u64_parse_compressed: a compressed high word and four low bytes
    bool U64Compressed() {
        std::uint64_t v = 0;
        return U64Compressed(v);
    }
    bool U64Compressed(std::uint64_t& v) {
        std::uint64_t high = 0, low = 0;
        if (!Compressed(high) || !Fixed(4, low)) return false;
        v = (high << 32) | low;
        return true;
    }

private:
    std::string_view m_s;
    std::size_t m_at;
};

// The same reads at index i of s, i moved past what was read; false (i unmoved) when s ends inside the number.
inline bool ParseRedoCompressed(std::string_view s, std::size_t& i, std::uint64_t& value) {
    RedoByteReader r(s, i);
    if (i > s.size() || !r.Compressed(value)) return false;
    i = r.At();
    return true;
}
inline bool ParseRedoMuchCompressed(std::string_view s, std::size_t& i, std::uint64_t& value) {
    RedoByteReader r(s, i);
    if (i > s.size() || !r.MuchCompressed(value)) return false;
    i = r.At();
    return true;
}
inline bool ParseRedoU64Compressed(std::string_view s, std::size_t& i, std::uint64_t& value) {
    RedoByteReader r(s, i);
    if (i > s.size() || !r.U64Compressed(value)) return false;
    i = r.At();
    return true;
}

}  // namespace velquor
