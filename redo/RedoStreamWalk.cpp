// The walk over the stream of record bytes from the cursor's place: taking the place over, the steps forward and
// back over the blocks in their order, and the place handed back.
#include "redo/RedoStreamWalk.h"

#include <algorithm>

namespace velquor {

namespace {

bool Adjacent(const RedoBlockPlace& first, const RedoBlockPlace& second) {
    return second.file == first.file && second.index == first.index + 1;
}

}  // namespace

bool RedoStreamWalk::Begin(RedoLogCursor& cursor) {
    if (m_nDepth++ == 0) {
        m_pCursor = &cursor;
        m_bCut = false;
        TakeOver();
    }
    return m_bPlaced;
}

void RedoStreamWalk::End() {
    if (m_nDepth > 0 && --m_nDepth == 0) HandBack();
}

void RedoStreamWalk::TakeOver() {
    m_bPlaced = false;
    m_bEnd = false;
    if (!m_pCursor) return;
    // The bytes held are of the last take-over: a block layer read again since (another folder, files that
    // changed) may stand where the one before stood.
    m_window.Use(m_pCursor->RedoBlocksOfLog());
    const RedoLogBlocks* blocks = m_window.Blocks();
    if (!blocks) return;
    const std::int64_t k = m_pCursor->RedoBlockOrder();
    if (k < 0) return;
    const RedoBlockPlace& b = blocks->Block(static_cast<std::size_t>(k));
    const std::uint64_t first = b.FileOffset() + RedoLogBlocks::kBlockHeaderSize;
    const std::uint64_t tell = m_pCursor->File().Tell();
    // In the block's header, or past its trailer: no byte of the stream.
    if (tell < first || tell > b.FileOffset() + RedoLogBlocks::kBlockSize - RedoLogBlocks::kBlockTrailerSize) return;
    m_nBlock = static_cast<std::size_t>(k);
    // Past the bytes written of a block written in part: at their end.
    m_ullPos = b.payloadStart + std::min<std::uint64_t>(tell - first, b.PayloadSize());
    m_bEnd = m_pCursor->AtStreamEnd();
    m_nSteps = m_pCursor->BlockSteps();
    m_nIndex = m_pCursor->BlockIndex();
    m_bPlaced = true;
}

void RedoStreamWalk::HandBack() {
    if (!m_bPlaced || !m_pCursor || !m_window.Blocks()) return;
    m_pCursor->PlaceInBlock(m_window.Blocks()->Block(m_nBlock), m_ullPos - BlockStart(), m_nSteps, m_nIndex, m_bEnd);
}

bool RedoStreamWalk::EnterBlock(std::size_t k) {
    const RedoLogBlocks* blocks = m_window.Blocks();
    if (!blocks || k >= blocks->BlockCount()) return false;
    const RedoBlockPlace& b = blocks->Block(k);
    m_nBlock = k;
    m_ullPos = b.payloadStart;
    m_nSteps = static_cast<int>(b.index);
    m_nIndex = static_cast<int>(b.index) + 1;
    m_bEnd = false;
    m_bPlaced = true;
    return true;
}

bool RedoStreamWalk::PlaceHere(RedoPlace& place) const {
    if (!m_bPlaced) return false;
    const RedoBlockPlace& b = m_window.Blocks()->Block(m_nBlock);
    place.file = b.file;
    place.offset = b.FileOffset() + RedoLogBlocks::kBlockHeaderSize + (m_ullPos - b.payloadStart);
    return true;
}

std::uint64_t RedoStreamWalk::BlockStart() const { return m_window.Blocks()->Block(m_nBlock).payloadStart; }

std::uint64_t RedoStreamWalk::BlockEnd() const {
    const RedoBlockPlace& b = m_window.Blocks()->Block(m_nBlock);
    return b.payloadStart + b.PayloadSize();
}

bool RedoStreamWalk::Refuse() {
    if (AtEnd() || m_ullPos >= m_window.Size()) m_bCut = true;
    return false;
}

// The block of the next LSN; a step to one that does not follow in the same file sets the counts to its place,
// as the cursor's step onto a block of the ring does.
void RedoStreamWalk::NextBlock() {
    if (!m_bPlaced || m_bEnd) return;
    const RedoLogBlocks& blocks = *m_window.Blocks();
    if (m_nBlock + 1 >= blocks.BlockCount()) {
        m_bEnd = true;  // past the newest block written
        return;
    }
    const RedoBlockPlace& here = blocks.Block(m_nBlock);
    const RedoBlockPlace& next = blocks.Block(m_nBlock + 1);
    if (!Adjacent(here, next)) {
        m_nSteps = static_cast<int>(next.index);
        m_nIndex = static_cast<int>(next.index) + 1;
    }
    ++m_nBlock;
    m_ullPos = next.payloadStart;
}

void RedoStreamWalk::StepIfUsedUp(bool counted) {
    if (!m_bPlaced || BytesLeft()) return;
    if (counted) {
        ++m_nSteps;
        ++m_nIndex;
    }
    NextBlock();
}

bool RedoStreamWalk::Byte(std::uint8_t& b) {
    if (!BytesLeft()) return Refuse();
    const std::string_view at = m_window.At(m_ullPos, 1);
    if (at.empty()) return Refuse();
    b = static_cast<std::uint8_t>(at[0]);
    ++m_ullPos;
    return true;
}

bool RedoStreamWalk::ByteAfterStep(bool counted, std::uint8_t& b) {
    StepIfUsedUp(counted);
    return Byte(b);
}

bool RedoStreamWalk::Bytes(std::size_t n, bool counted, std::string* out) {
    if (out) out->clear();
    std::size_t remaining = n;
    while (remaining > 0) {
        if (AtEnd()) return Refuse();
        const auto here = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, BlockEnd() - m_ullPos));
        if (here > 0) {
            const std::string_view bytes = m_window.At(m_ullPos, here);
            if (bytes.size() < here) return Refuse();
            if (out) out->append(bytes);
            m_ullPos += here;
            remaining -= here;
        }
        if (remaining == 0) break;
        if (counted) {
            ++m_nSteps;
            ++m_nIndex;
        }
        NextBlock();
    }
    return true;
}

bool RedoStreamWalk::BytesInBlock(std::size_t n) {
    if (!m_bPlaced || m_bEnd || BlockEnd() - m_ullPos < n) {
        // Cut when the stream ends in this block.
        if (m_bPlaced && m_nBlock + 1 >= m_window.Blocks()->BlockCount()) m_bCut = true;
        return false;
    }
    m_ullPos += n;
    return true;
}

bool RedoStreamWalk::Unread(std::size_t n, bool counted) {
    if (!m_bPlaced) return false;
    if (n > 0) m_bEnd = false;  // back inside the newest block
    const RedoLogBlocks& blocks = *m_window.Blocks();
    std::size_t remaining = n;
    while (remaining > 0) {
        const auto here = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, m_ullPos - BlockStart()));
        m_ullPos -= here;
        remaining -= here;
        if (remaining == 0) break;
        if (m_nBlock == 0) return false;  // the oldest block: nothing before it, the walk stays
        if (counted) {
            --m_nSteps;
            --m_nIndex;
        }
        const RedoBlockPlace& prev = blocks.Block(m_nBlock - 1);
        if (!Adjacent(prev, blocks.Block(m_nBlock))) {
            m_nSteps = static_cast<int>(prev.index);
            m_nIndex = static_cast<int>(prev.index) + 1;
        }
        --m_nBlock;
        m_ullPos = BlockEnd();
    }
    return true;
}

}  // namespace velquor
