// Character weights of the collations the replay compares texts by (see replay/TextWeights.cpp).
#pragma once
#include <cstdint>

namespace velquor::replay {

// latin1_swedish_ci: letters of either case weigh alike, most accented letters as their base letter, and
// Å, Ä/Æ, Ö weigh as the characters after Z. A character latin1 does not hold weighs itself.
char32_t Latin1SwedishWeight(char32_t cp);
// utf8mb4_general_ci / utf8_general_ci: letters fold to one case and many accented letters to their base.
char32_t GeneralWeight(char32_t cp);
// latin1_general_ci, latin1_german1_ci and latin1_bin: the weight of the latin1 byte that holds the character
// (latin1_bin: the byte itself); a character latin1 does not hold weighs 0x100 and more, itself.
char32_t Latin1GeneralWeight(char32_t cp);
char32_t Latin1German1Weight(char32_t cp);
char32_t Latin1ByteWeight(char32_t cp);

// The Unicode Collation Algorithm collations, where a character weighs as none, one or several weights.
enum class UcaVersion : std::uint8_t { Unicode400, Unicode520 };  // utf8mb4_unicode_ci, utf8mb4_unicode_520_ci

// The weights of one character. `w` points at them (into the table, or into `own` for the weights a character
// gets from its code point); `n` is their count, 0 for a character the collation ignores.
struct UcaWeights {
    const std::uint32_t* w = nullptr;
    std::uint32_t n = 0;
    std::uint32_t own[2] = {0, 0};
    UcaWeights() = default;
    UcaWeights(const UcaWeights&) = delete;  // `w` may point into `own`
    UcaWeights& operator=(const UcaWeights&) = delete;
};
void UcaCharWeights(UcaVersion v, char32_t cp, UcaWeights& out);
// The weight of a blank, which the shorter text is filled up with under PAD SPACE.
std::uint32_t UcaSpaceWeight(UcaVersion v);
// One number per character such that LIKE finds two characters alike exactly when their numbers are equal: the
// server's LIKE compares character by character, alike when their weights are, and compares code points where
// the table holds no weights (characters weighed by their code point, and all beyond the plane under 4.0.0).
std::uint32_t UcaCharClass(UcaVersion v, char32_t cp);

}  // namespace velquor::replay
