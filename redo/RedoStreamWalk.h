// A walk over the log's stream of record bytes from the redo cursor's place: the way every redo reader reads the
// log. The readers share the cursor's place: a walk takes it over (the block of the log it stands in, the byte in
// it and the counts of its steps), reads block by block in the order of the block layer (a step into the next
// block once the bytes of one are used up, counted or not, and back over bytes into the block before), and hands
// the place back to the cursor, counts included, for the readers that go on from there. The bytes are those of
// the stream only: a read past the end of the stream, or past the bytes of a block where no step comes before, is
// refused instead of being read as zeros or as the block's trailer and header, and a read the end of the stream
// cut is said to be so.
//
// Take-overs nest: the walk goes back to the cursor only when the outermost one ends.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "redo/RedoLogCursor.h"
#include "redo/RedoStreamWindow.h"

namespace velquor {

class RedoStreamWalk {
public:
    // Takes over the cursor's place (the outermost call; an inner one only counts). False when the cursor stands
    // on no byte of the stream (outside the log's blocks, in a block's header): the walk then reads nothing.
    bool Begin(RedoLogCursor& cursor);
    // Ends a take-over; the outermost one puts the cursor on the walk's place.
    void End();
    // Puts the cursor on the walk's place, the walk going on holding it: for a caller that looks at the cursor.
    void PlaceCursor() { HandBack(); }

    // Whether a byte of the current block is left to read (no step needed).
    bool BytesLeft() const { return m_bPlaced && !m_bEnd && m_ullPos < BlockEnd(); }
    // The bytes of the current block still to read.
    std::uint64_t LeftInBlock() const { return BytesLeft() ? BlockEnd() - m_ullPos : 0; }
    // Where the next byte lies (its log file and offset); false when the walk stands on no byte of the stream.
    bool PlaceHere(RedoPlace& place) const;
    // The stream ended: a step past its newest block was taken, or the walk stands on no byte of it.
    bool AtEnd() const { return !m_bPlaced || m_bEnd; }
    // A read was refused because the stream ended inside it.
    bool Cut() const { return m_bCut; }
    void ClearCut() { m_bCut = false; }
    // The blocks the walk reads (null when the cursor's file is no log the block layer reads).
    const RedoLogBlocks* Blocks() const { return m_window.Blocks(); }
    // Onto the first byte of block k with the counts of a step onto it by its place (its index in its file);
    // false when the walk has no blocks or k is none of them.
    bool EnterBlock(std::size_t k);
    // Onto byte `at` of the current block (counted from its first header byte); past the bytes written of the
    // block nothing is left in it.
    void ToBlockByte(std::uint64_t at) {
        if (m_bPlaced && !m_bEnd) m_ullPos = std::min(BlockStart() + (at < 12 ? 0 : at - 12), BlockEnd());
    }
    // Over the bytes left in the current block (no step).
    void PassOverBlock() {
        if (BytesLeft()) m_ullPos = BlockEnd();
    }
    // The stream ends here: nothing more is read.
    void MarkEnd() { m_bEnd = true; }
    // Where the walk stands, its counts with it, to come back to after a look ahead.
    struct Mark {
        bool placed = false, end = false;
        std::size_t block = 0;
        std::uint64_t pos = 0;
        int steps = 0, index = 0;
    };
    Mark Here() const { return Mark{m_bPlaced, m_bEnd, m_nBlock, m_ullPos, m_nSteps, m_nIndex}; }
    void Return(const Mark& m) {
        std::tie(m_bPlaced, m_bEnd, m_nBlock, m_ullPos, m_nSteps, m_nIndex) =
            std::tie(m.placed, m.end, m.block, m.pos, m.steps, m.index);
    }
    // The walk's counts, as the cursor keeps them: its counted steps and its block index.
    int BlockSteps() const { return m_nSteps; }
    int BlockIndex() const { return m_nIndex; }
    // The order index of the block the walk is in, and the position of the next byte in the stream.
    std::size_t Block() const { return m_nBlock; }
    std::uint64_t Position() const { return m_ullPos; }

    // The next n bytes of the stream (fewer where it ends), the walk not moving.
    std::string_view Ahead(std::size_t n) { return AtEnd() ? std::string_view() : m_window.At(m_ullPos, n); }
    // A step into the next block when this one is used up; counted: the step raises the counts.
    void StepIfUsedUp(bool counted);
    // The byte at the walk, with no step: false when none is left in the block.
    bool Byte(std::uint8_t& b);
    // The same with a step first when none is left.
    bool ByteAfterStep(bool counted, std::uint8_t& b);
    // n bytes across block ends (out: their bytes; may be null); false when the stream ended before the last.
    bool Bytes(std::size_t n, bool counted, std::string* out = nullptr);
    // n bytes of the current block with no step; false (the walk does not move) when the block holds fewer.
    bool BytesInBlock(std::size_t n);
    // Steps back over n bytes read, into the blocks before; false when the start of the stream came first (the
    // walk then stays on its first byte).
    bool Unread(std::size_t n, bool counted);

private:
    std::uint64_t BlockStart() const;
    std::uint64_t BlockEnd() const;
    void NextBlock();
    void HandBack();
    void TakeOver();
    // A read refused here: cut when the stream ends in the current block.
    bool Refuse();

    RedoLogCursor* m_pCursor = nullptr;
    RedoStreamWindow m_window;
    int m_nDepth = 0;
    bool m_bPlaced = false;
    bool m_bEnd = false;
    bool m_bCut = false;
    std::size_t m_nBlock = 0;
    std::uint64_t m_ullPos = 0;
    int m_nSteps = 0;
    int m_nIndex = 0;
};

// A take-over for the length of a scope.
class RedoWalkScope {
public:
    RedoWalkScope(RedoStreamWalk& walk, RedoLogCursor& cursor) : m_walk(walk) { m_walk.Begin(cursor); }
    ~RedoWalkScope() { m_walk.End(); }
    RedoWalkScope(const RedoWalkScope&) = delete;
    RedoWalkScope& operator=(const RedoWalkScope&) = delete;

private:
    RedoStreamWalk& m_walk;
};

}  // namespace velquor
