// The cells of a row of c values, which the record output stage takes from a record's values.
#include "app/EnginePassPart.h"

namespace velquor {

std::vector<std::string> EnginePassPart::PassCells(const std::vector<std::string>& from, std::size_t at,
                                                   std::size_t c) {
    std::vector<std::string> row;
    row.reserve(c);
    for (std::size_t i = 0; i < c; ++i) row.push_back(at + i < from.size() ? from[at + i] : std::string());
    return row;
}

}  // namespace velquor
