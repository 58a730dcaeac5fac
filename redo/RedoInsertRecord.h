// The records of the redo insert path, as the log holds them.
//
// An insert leaves two mini-transactions in the log: the undo-insert record (MLOG_UNDO_INSERT, 0x94 or 0x14)
// that writes the insert undo record (type 11: undo number, table id, the clustered key's fields) into an undo
// page, and the compact insert record (MLOG_COMP_REC_INSERT, 0x26 or 0xA6) that puts the row on its index page.
// The insert record describes its index (the number of fields and of unique fields, and for each field its fixed
// length or that it is variable, and whether it is NOT NULL), names the record after which the row goes (the
// cursor record, by its offset on the page), and carries the row's record bytes - but only from the first byte
// in which the new record differs from the cursor record: the "mismatch index". When the two records also have
// the same header size, record size and info bits, neither the header size nor the mismatch index is written.
// The leading bytes left out are therefore the cursor record's; the reader takes them from that record when it
// has read it (the previous insert on the same page, as rows inserted in key order follow each other), from the
// page's infimum record, or, for rows of fixed-size NOT NULL fields only, from the undo record's key.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "redo/RedoCompactRecord.h"
#include "redo/RedoValues.h"

namespace velquor {

// The sign-bit rule of the undo record's numeric key fields, stated here once: a signed integer key is stored
// big-endian with its sign bit flipped, so a field of w bytes whose first (most significant) byte has its top bit
// set holds the number plus 2^(8w-1), and the number is the stored value less that bit; a field whose top bit is
// clear is kept as stored. w is the field's own width, whatever the widths of the other key fields (a key of an INT
// and a BIGINT gives 5 for 0x80000005 and for 0x8000000000000005 alike). Keys are compared as their stored bytes,
// the undo record's fields against the record's, which needs no rule; the numbers are for the key's texts.
inline std::uint64_t UndoKeyNumber(std::string_view field) {
    if (field.empty() || field.size() > 8) return 0;
    std::uint64_t v = 0;
    for (char ch : field) v = (v << 8) | static_cast<std::uint8_t>(ch);
    return (static_cast<std::uint8_t>(field[0]) & 0x80) ? v - (1ull << (8 * field.size() - 1)) : v;
}

// The undo-insert redo record of a filed operation and the undo record it carries.
struct RedoInsertUndo {
    std::uint8_t m_byRedoType = 0;   // 0x94 (its mini-transaction holds only it) or 0x14
    std::uint32_t m_nUndoSpace = 0;  // where the undo record is written
    std::uint32_t m_nUndoPage = 0;
    std::uint8_t m_byUndoType = 0;   // 11 insert, 12 and 28 update, 14 delete mark (the low four bits)
    std::uint64_t m_ullUndoNo = 0;
    std::uint64_t m_ullTableId = 0;
    std::vector<std::string> m_arrKeyFields;  // insert: the clustered key's stored fields (the row id without a key)
    std::string m_strRest;                    // the undo record's bytes after its table id
};

// A compact insert record as logged.
struct RedoCompactInsert {
    std::uint8_t m_byType = 0;  // 0x26 or 0xA6
    std::uint32_t m_nSpace = 0;
    std::uint32_t m_nPage = 0;
    std::uint16_t m_nUnique = 0;
    std::vector<RedoIndexField> m_arrFields;
    std::uint16_t m_nCursorOffset = 0;  // the page offset of the record the new one follows
    bool m_bExtraInfo = false;          // the info bits, the header size and the mismatch index are written
    std::uint8_t m_byInfoBits = 0;
    std::uint32_t m_nExtraSize = 0;  // bytes of the record before its origin (null flags, lengths, 5-byte header)
    std::uint32_t m_nMismatch = 0;   // bytes of the record's start that equal the cursor record's
    std::string m_strTail;           // the record's bytes from the mismatch index to its end
    std::pair<int, std::uint64_t> m_place{-1, 0};  // where its type byte lies: the log file's number and the offset
    std::uint64_t PageKey() const { return (static_cast<std::uint64_t>(m_nSpace) << 32) | m_nPage; }
};

// A record as it stands on its page, rebuilt from its insert record.
struct RedoRecordImage {
    std::uint64_t m_ullPageKey = 0;
    int m_nOrigin = -1;  // its offset on the page, once an insert after it names it; -1 while not known
    std::uint32_t m_nExtraSize = 0;
    std::string m_strBytes;  // header and data, from the first byte of the header
    int m_nRecordIndex = -1;  // the filed operation that inserted it
};

// PAGE_NEW_INFIMUM: the infimum's origin on a compact page.
inline constexpr int kCompactInfimum = 99;

// The compact page's infimum record: its 5-byte header and "infimum" with its zero byte.
inline const RedoRecordImage& InfimumImage() {
    static const RedoRecordImage image = [] {
        RedoRecordImage r;
        r.m_nOrigin = kCompactInfimum;
        r.m_nExtraSize = 5;
        r.m_strBytes = std::string("\x01\x00\x02\x00\x0d", 5) + std::string("infimum\0", 8);
        return r;
    }();
    return image;
}

// The outcome of reading one filed insert.
struct RedoInsertRow {
    bool m_bDecoded = false;
    std::string m_strError;  // why the row was not decoded, in words for the log pane
    std::vector<RedoValue> m_arrValues;  // in the order of m_arrRedoTempCols (TableInfo::m_lstColumnNames)
    std::vector<std::string> m_arrKeyTexts;  // the undo record's key values as text
    std::uint64_t m_ullTrxId = 0;
    std::uint64_t m_ullRollPtr = 0;
    std::uint8_t m_byInfoBits = 0;
};

}  // namespace velquor
