#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/Crc32.h"

using namespace velquor;

namespace {

// zlib's CRC, the reference: the server computes the binary log's checksums with it.
std::uint32_t ZlibCrc(const unsigned char* p, std::size_t n, std::uint32_t crc = 0) {
    return static_cast<std::uint32_t>(::crc32(crc, p, static_cast<uInt>(n)));
}

}  // namespace

// Both forms against zlib: every length up to a few folding blocks and some large ones, at every alignment of
// the start, whole and split in two at points that fall inside a folding step, across one and at its edges.
TEST(Crc32, EqualsZlibAtEveryLengthAlignmentAndSplit) {
    std::mt19937 rng(38);
    std::vector<unsigned char> bytes(1 << 20);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
    EXPECT_EQ(Crc32(nullptr, 0, 0x12345678u), 0x12345678u);

    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (std::size_t n : {1023u, 4096u, 8191u, 65536u + 13u, 1000003u}) lengths.push_back(n);
    for (std::size_t n : lengths)
        for (std::size_t align = 0; align < 16; ++align) {
            if (align + n > bytes.size()) continue;
            const unsigned char* p = bytes.data() + align;
            const std::uint32_t want = ZlibCrc(p, n);
            ASSERT_EQ(Crc32(p, n), want) << "length " << n << " at " << align;
            ASSERT_EQ(Crc32Tables(p, n), want) << "length " << n << " at " << align;
            for (std::size_t cut : {std::size_t{1}, std::size_t{15}, std::size_t{64}, std::size_t{65}, n / 2, n - 1}) {
                if (cut == 0 || cut >= n) continue;
                ASSERT_EQ(Crc32(p + cut, n - cut, Crc32(p, cut)), want) << "length " << n << " cut at " << cut;
            }
        }
    // Going on from any register, not only from zero
    for (int k = 0; k < 200; ++k) {
        const std::uint32_t seed = static_cast<std::uint32_t>(rng());
        const std::size_t n = rng() % 5000;
        ASSERT_EQ(Crc32(bytes.data() + k, n, seed), ZlibCrc(bytes.data() + k, n, seed)) << n;
    }
}
