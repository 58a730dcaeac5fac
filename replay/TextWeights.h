// Character weights of the collations the replay compares texts by (see replay/TextWeights.cpp).
#pragma once

namespace velquor::replay {

// latin1_swedish_ci: letters of either case weigh alike, most accented letters as their base letter, and
// Å, Ä/Æ, Ö weigh as the characters after Z. A character latin1 does not hold weighs itself.
char32_t Latin1SwedishWeight(char32_t cp);
// utf8mb4_general_ci / utf8_general_ci: letters fold to one case and many accented letters to their base.
char32_t GeneralWeight(char32_t cp);

}  // namespace velquor::replay
