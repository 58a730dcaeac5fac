// The kind word of a logged statement, which the binary-log passes (app/binlog/BinlogTablePass.h), the server save and
// the replay read. The passes themselves are built by the engine's forwarders in app/binlog/BinlogPassAdapter.cpp.
#include "app/EnginePassPart.h"
#include "platform/Text.h"

namespace velquor {

std::string EnginePassPart::PassKindWord(const std::string& text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t b = 0;
    while (b < text.size() && space(text[b])) ++b;
    std::size_t e = b;
    while (e < text.size() && !space(text[e])) ++e;
    if (e >= text.size()) return {};
    return ToLowerAscii(text.substr(b, e - b));
}

}  // namespace velquor
