// A forward window over the log's stream of record bytes, for the readers that parse records in memory with the
// bounded reader. The bytes are read from the blocks in their order (block ends and the other log files are
// crossed as the block layer orders them) and kept for the next look at the same part of the stream; a look
// past the bytes held reads a further window from there. Past the end of the stream nothing is read: a look
// there is shorter than asked, and the reader that needed the bytes reports it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "redo/RedoLogBlocks.h"

namespace velquor {

class RedoStreamWindow {
public:
    static constexpr std::size_t kChunk = 64 * 1024;  // bytes read at once when a look goes past the window

    // Uses `blocks` (may be null: every look is then empty), forgetting the bytes held.
    void Use(const RedoLogBlocks* blocks) {
        m_pBlocks = blocks;
        m_ullBase = 0;
        m_strBytes.clear();
    }
    const RedoLogBlocks* Blocks() const { return m_pBlocks; }
    std::uint64_t Size() const { return m_pBlocks ? m_pBlocks->Size() : 0; }

    // The bytes of the stream from pos: n of them, or those up to the stream's end when it ends before.
    std::string_view At(std::uint64_t pos, std::size_t n) {
        if (!m_pBlocks || pos >= m_pBlocks->Size()) return {};
        const std::uint64_t avail = m_pBlocks->Size() - pos;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, avail));
        if (pos < m_ullBase || pos + want > m_ullBase + m_strBytes.size()) {
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(want, kChunk), avail));
            m_strBytes.clear();
            m_ullBase = pos;
            if (!m_pBlocks->Read(pos, take, m_strBytes)) {
                m_strBytes.clear();
                return {};
            }
        }
        return std::string_view(m_strBytes).substr(static_cast<std::size_t>(pos - m_ullBase), want);
    }

private:
    const RedoLogBlocks* m_pBlocks = nullptr;
    std::uint64_t m_ullBase = 0;
    std::string m_strBytes;
};

}  // namespace velquor
