// The weight tables scripts/make-text-weights.py reads from a server (replay/TextWeightTables.cpp), as
// replay/TextWeights.cpp reads them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velquor::replay::tables {

// How the code points of a run weigh: i is the code point's place in the run, value the run's number
enum : std::uint8_t {
    kLinear,      // one weight, value + i
    kSame,        // one weight, value
    kPairs,       // one weight, value + i / 2 (a capital and its small letter, pair after pair)
    kImplicit,    // two weights, value + (cp >> 15) and (cp & 0x7FFF) | 0x8000
    kIgnorable,   // no weight at all
    kExpansions,  // the pool from value on holds each character's weights: their count, then the weights
};

struct WeightRun {
    char32_t first;
    std::uint32_t count;
    std::uint8_t kind;
    std::uint16_t value;
};

struct WeightTableData {
    const WeightRun* runs;  // ascending, together every code point but the surrogates
    std::size_t runCount;
    const std::uint16_t* pool;
};

extern const WeightTableData kUnicode400;  // utf8mb4_unicode_ci, utf8_unicode_ci
extern const WeightTableData kUnicode520;  // utf8mb4_unicode_520_ci
extern const char32_t kLatin1Chars[256];   // the character each latin1 byte holds
extern const std::uint8_t kLatin1GeneralWeights[256];
extern const std::uint8_t kLatin1German1Weights[256];

}  // namespace velquor::replay::tables
