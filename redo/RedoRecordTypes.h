// The type bytes of the InnoDB redo records the reader follows, named once. The top bit (kSingleRecFlag) marks a
// mini-transaction of one record: 0x94 is an undo insert alone, 0x14 one of several.
#pragma once
#include <cstdint>

namespace velquor {

constexpr std::uint8_t kSingleRecFlag = 0x80;
constexpr std::uint8_t kRecInsert = 0x09;          // MLOG_REC_INSERT, the old row format
constexpr std::uint8_t kUndoInsertMulti = 0x14;    // MLOG_UNDO_INSERT
constexpr std::uint8_t kUndoInsertSingle = 0x94;   // MLOG_UNDO_INSERT with the single-record flag
constexpr std::uint8_t kUndoHeaderRecord = 0x18;   // MLOG_UNDO_HDR_REUSE
constexpr std::uint8_t kMultiRecEnd = 0x1F;        // MLOG_MULTI_REC_END
constexpr std::uint8_t kCompInsert = 0x26;         // MLOG_COMP_REC_INSERT
constexpr std::uint8_t kCompInsertSingle = 0xA6;   // the same with the single-record flag
constexpr std::uint8_t kCompDeleteMark = 0x27;     // MLOG_COMP_REC_CLUST_DELETE_MARK
constexpr std::uint8_t kCompUpdateInPlace = 0x29;  // MLOG_COMP_REC_UPDATE_IN_PLACE
constexpr std::uint8_t kCompDelete = 0x2A;         // MLOG_COMP_REC_DELETE
constexpr std::uint8_t kWrite8Record = 0x88;       // MLOG_8BYTES with the single-record flag

}  // namespace velquor
