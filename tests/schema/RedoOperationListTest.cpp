// The per-operation facts of a table, kept as one small entry per operation: every value read back is the one
// appended, whatever its size, and the columns stay together when the operations are reordered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "schema/TableInfo.h"

namespace velquor {
namespace {

struct Facts {
    std::string file;
    std::uint64_t offset, state1, state2, state3, state4;
    std::uint8_t compressed;
};

void Append(TableInfo& t, const Facts& f) {
    t.m_arrRecLogFile.push_back(f.file);
    t.m_arrRecOffset.push_back(f.offset);
    t.m_arrRecState1.push_back(f.state1);
    t.m_arrRecState2.push_back(f.state2);
    t.m_arrRecState3.push_back(f.state3);
    t.m_arrRecState4.push_back(f.state4);
    t.m_arrRecCompressedLen.push_back(f.compressed);
}

void ExpectFacts(const TableInfo& t, std::size_t i, const Facts& f) {
    EXPECT_EQ(t.m_arrRecLogFile[i], f.file) << i;
    EXPECT_EQ(t.m_arrRecOffset[i], f.offset) << i;
    EXPECT_EQ(t.m_arrRecState1[i], f.state1) << i;
    EXPECT_EQ(t.m_arrRecState2[i], f.state2) << i;
    EXPECT_EQ(t.m_arrRecState3[i], f.state3) << i;
    EXPECT_EQ(t.m_arrRecState4[i], f.state4) << i;
    EXPECT_EQ(t.m_arrRecCompressedLen[i], f.compressed) << i;
}

// The block states are a few hundred as the scan files them; the others must come back whole too.
const std::vector<Facts> kCases = {
    {"0", 2060, 2071, 2073, 490, 12, 2},
    {"1", 83886080, 83886101, 83886103, 0, 502, 4},
    {"0", 5000, 0, 0, static_cast<std::uint64_t>(-1), static_cast<std::uint64_t>(-6), 1},  // negative states
    {"1", 9000, 9001, 9002, 32767, static_cast<std::uint64_t>(-32768), 5},                  // the 16-bit ends
    {"0", 7000, 7001, 7002, 32768, 1, 3},                                                   // one past them
    {"", 1ull << 40, ~0ull, 1ull << 63, 1ull << 40, 65536, 255},                            // any 64-bit value
    {"ib", 12345, 1, 2, 3, 0xFFFFFFFFull, 0},
};

TEST(RedoOperationList, EveryFactComesBackAsAppended) {
    TableInfo t;
    for (const Facts& f : kCases) Append(t, f);
    ASSERT_EQ(t.m_arrRecOffset.size(), kCases.size());
    ASSERT_TRUE(t.m_redoOperations.Even());
    for (std::size_t i = 0; i < kCases.size(); ++i) ExpectFacts(t, i, kCases[i]);
    EXPECT_EQ(t.m_arrRecLogFile.front(), "0");
    EXPECT_EQ(t.m_arrRecState4.back(), 0xFFFFFFFFull);
}

TEST(RedoOperationList, ReorderMovesEveryColumnTogether) {
    std::vector<std::size_t> reversed(kCases.size());
    std::iota(reversed.rbegin(), reversed.rend(), 0);
    std::vector<std::size_t> rotated(kCases.size());
    std::iota(rotated.begin(), rotated.end(), 0);
    std::rotate(rotated.begin(), rotated.begin() + 2, rotated.end());
    std::vector<std::size_t> swappedPairs(kCases.size());
    std::iota(swappedPairs.begin(), swappedPairs.end(), 0);
    for (std::size_t k = 0; k + 1 < swappedPairs.size(); k += 2) std::swap(swappedPairs[k], swappedPairs[k + 1]);
    for (const std::vector<std::size_t>& order : std::vector<std::vector<std::size_t>>{
             {5, 2, 0, 6, 4},  // a subset out of order
             {0, 2, 4, 5, 6},  // a subset in order, as the misread ones are dropped
             {1},
             {},
             reversed, rotated, swappedPairs,  // every operation once: a sort's order
         }) {
        SCOPED_TRACE(::testing::PrintToString(order));
        TableInfo t;
        for (const Facts& f : kCases) Append(t, f);
        t.m_redoOperations.Reorder(order);
        ASSERT_EQ(t.m_arrRecState3.size(), order.size());
        EXPECT_TRUE(t.m_redoOperations.Even());
        for (std::size_t k = 0; k < order.size(); ++k) ExpectFacts(t, k, kCases[order[k]]);
        // A fact appended after the reorder belongs to a new operation.
        Append(t, kCases[1]);
        ExpectFacts(t, order.size(), kCases[1]);
    }
}

TEST(RedoOperationList, ColumnsGrowApartAsVectorsDo) {
    TableInfo t;
    t.m_arrRecCompressedLen.push_back(2);  // the delete path appends this one first
    EXPECT_EQ(t.m_arrRecCompressedLen.size(), 1u);
    EXPECT_TRUE(t.m_arrRecOffset.empty());
    EXPECT_FALSE(t.m_redoOperations.Even());
    t.m_arrRecOffset.push_back(4096);
    EXPECT_EQ(t.m_arrRecOffset[0], 4096u);
    EXPECT_EQ(t.m_arrRecCompressedLen[0], 2u);
    t.m_arrRecOffset.assign(3, 7);
    EXPECT_EQ(t.m_arrRecOffset.size(), 3u);
    EXPECT_EQ(t.m_arrRecCompressedLen.size(), 1u);
    EXPECT_EQ(t.m_arrRecOffset[2], 7u);
    t.m_arrRecOffset.clear();
    t.m_arrRecCompressedLen.clear();
    EXPECT_EQ(t.m_redoOperations.Entries(), 0u);
}

}  // namespace
}  // namespace velquor
