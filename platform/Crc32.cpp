#include "platform/Crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELQUOR_CRC32_FOLDING 1
#endif

namespace velquor {

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

// tables[0] is the byte-at-a-time table; tables[k][b] is the register after byte b and k zero bytes, so that
// eight bytes are taken in one step of eight independent look-ups.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables t{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t c = b;
        for (int k = 0; k < 8; ++k) c = c & 1 ? kPolynomial ^ (c >> 1) : c >> 1;
        t[0][b] = c;
    }
    for (std::size_t k = 1; k < t.size(); ++k)
        for (std::uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}

constexpr Tables kTables = MakeTables();

std::uint32_t LoadLE32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The register (not inverted) after the bytes.
std::uint32_t TablesRegister(const unsigned char* p, std::size_t len, std::uint32_t c) {
    while (len >= 8) {
        const std::uint32_t lo = LoadLE32(p) ^ c, hi = LoadLE32(p + 4);
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
            kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
        p += 8;
        len -= 8;
    }
    while (len-- > 0) c = kTables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

#ifdef VELQUOR_CRC32_FOLDING

#define VELQUOR_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

VELQUOR_FOLDING_TARGET inline __m128i Load(const unsigned char* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// a times k (its low half by k's low constant, its high half by the high one) plus the next block
VELQUOR_FOLDING_TARGET inline __m128i Fold(__m128i a, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)), next);
}

// Folding with carry-less multiplication, in the bit-reflected domain: four 128-bit lanes take 64 bytes a step,
// are folded into one, then 16 bytes a step; the 128 bits left are reduced to 64 and, by Barrett reduction, to the
// 32-bit register. The constants are powers of x modulo the polynomial: x^(4*128+32) and x^(4*128-32) for the
// four-lane fold, x^(128+32) and x^(128-32) for the one-lane fold, x^64 for the last 64 bits, then the polynomial
// and its Barrett quotient (each bit-reflected and shifted left by one). len is at least 64 and a multiple of 16.
VELQUOR_FOLDING_TARGET std::uint32_t FoldingRegister(const unsigned char* p, std::size_t len,
                                                                         std::uint32_t c) {
    const __m128i fold4 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
    const __m128i fold1 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
    const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124LL);
    const __m128i barrett = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
    p += 64;
    len -= 64;
    while (len >= 64) {
        x1 = Fold(x1, fold4, Load(p));
        x2 = Fold(x2, fold4, Load(p + 16));
        x3 = Fold(x3, fold4, Load(p + 32));
        x4 = Fold(x4, fold4, Load(p + 48));
        p += 64;
        len -= 64;
    }
    x1 = Fold(x1, fold1, x2);
    x1 = Fold(x1, fold1, x3);
    x1 = Fold(x1, fold1, x4);
    while (len >= 16) {
        x1 = Fold(x1, fold1, Load(p));
        p += 16;
        len -= 16;
    }
    // 128 bits to 64
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, fold1, 0x10));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), fold64, 0x00));
    // 64 bits to 32: Barrett reduction
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, q), 1));
}

bool CanFold() {
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}

#endif

}  // namespace

std::uint32_t Crc32Tables(const void* data, std::size_t len, std::uint32_t crc) {
    return ~TablesRegister(static_cast<const unsigned char*>(data), len, ~crc);
}

std::uint32_t Crc32(const void* data, std::size_t len, std::uint32_t crc) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t c = ~crc;
#ifdef VELQUOR_CRC32_FOLDING
    if (len >= 64 && CanFold()) {
        const std::size_t folded = len & ~static_cast<std::size_t>(15);
        c = FoldingRegister(p, folded, c);
        p += folded;
        len -= folded;
    }
#endif
    return ~TablesRegister(p, len, c);
}

}  // namespace velquor
