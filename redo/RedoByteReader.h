// A bounded reader over redo record bytes in memory, as InnoDB writes them: big-endian fixed fields and its
// compressed numbers. Every read says whether its bytes were there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velquor {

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
    // mach_parse_compressed
    bool Compressed(std::uint64_t& v) {
        std::uint8_t b = 0;
        if (!Byte(b)) return false;
        --m_at;
        int n = b < 0x80 ? 1 : b < 0xC0 ? 2 : b < 0xE0 ? 3 : b < 0xF0 ? 4 : 5;
        std::uint64_t raw = 0;
        if (!Fixed(n, raw)) return false;
        static constexpr std::uint64_t kMask[] = {0, 0x7F, 0x3FFF, 0x1FFFFF, 0x0FFFFFFF, 0xFFFFFFFF};
        v = raw & kMask[n];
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

}  // namespace velquor
