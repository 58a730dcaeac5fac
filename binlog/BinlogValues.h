// The column values of a binary-log row image: how many bytes each column type takes in a rows event and what
// text it gives. A value is decoded from bytes in memory by the column's real layout (its type code and Table_map
// metadata), so that every following column stays right; a value that does not fit the bytes left, or a type
// whose length cannot be known, stops the row instead of shifting it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binlog/BinlogFormat.h"
#include "platform/MySqlValues.h"

namespace velquor {

// One decoded column value in the forms its users need.
struct BinValue {
    std::string m_strText;   // what the list, the Data View and the export show (NULL, numbers, quoted dates, text)
    std::string m_strSql;    // an SQL literal for saving: NULL, a number, a quoted escaped string; "?" for a
                             // binary value, whose bytes are m_strBytes (to be sent as a bound parameter)
    std::string m_strBytes;  // the value's bytes when it is binary (BINARY, VARBINARY, BLOB, GEOMETRY)
    bool m_bNull = false;
    bool m_bBinary = false;
    bool m_bPresent = true;  // false for a column the row image leaves out (binlog_row_image=MINIMAL)
    bool m_bOutsideShape = false;  // a column the table did not have when the row was written (held as NULL)
    // An ENUM or SET value whose members are not known: its text is the stored number, which names a member of
    // whatever definition it is saved under, so it is never saved as one
    bool m_bMemberUnknown = false;
};

namespace binlog {

// How one column's values lie in the row images, and what the definition adds to read them.
struct ColumnLayout {
    std::uint8_t type = 0;     // real type code (ENUM, SET and CHAR resolved from STRING)
    std::uint16_t meta = 0;    // real metadata
    bool isUnsigned = false;   // from the definition (UNSIGNED) or the Table_map's optional metadata
    bool isBinary = false;     // a byte string (BINARY, VARBINARY, BLOB, GEOMETRY) rather than text
    std::string charset;       // of a text column; "" when not known
    const std::vector<std::string>* members = nullptr;  // ENUM and SET members, when known
    std::uint16_t scale = 0;   // FLOAT and DOUBLE: digits after the point of the definition (0: as stored)
    std::uint16_t yearWidth = 4;
    bool sqlLiterals = true;   // false where only the shown texts are read: BinValue::m_strSql is left empty
};

// Decodes the value at c (the cursor moves past it). False, with err set, when the bytes left cannot hold the
// value or the type's length is not known; the cursor is then left where it was.
bool DecodeValue(const ColumnLayout& col, ByteCursor& c, BinValue& out, std::string& err);

// The number of bytes a value of the column takes without a length prefix (fixed-size types), or -1.
int FixedValueSize(const ColumnLayout& col);

// 'text' with the characters MySQL's string syntax needs escaped (\0 \' \" \\ \n \r \Z), for a session in the
// default sql_mode (no NO_BACKSLASH_ESCAPES).
std::string SqlQuote(std::string_view utf8);
// A character column's bytes as UTF-8 text, converted from its character set.
std::string TextFromCharset(std::string_view bytes, const std::string& charset);
// A cell that the statement replay rebuilt, in the form a rows event gives the same column, so that a column's
// cells read alike whichever way its rows were rebuilt: a YEAR, DATE, TIME, DATETIME or TIMESTAMP value between
// single quotes, as the decoder writes it; anything else, NULL and an empty cell as they are.
std::string ReplayedCellText(std::string_view columnType, const std::string& cell);
// "YYYY-MM-DD HH:MM:SS" of seconds since 1970-01-01 00:00:00 UTC.
std::string UtcDateTimeText(std::int64_t seconds);

// The value forms every log reader shares (platform/MySqlValues.h), under the names this reader's callers use.
using velquor::BytesToDisplay;
using velquor::FloatText;
using velquor::HexText;
using velquor::JsonDocumentText;

}  // namespace binlog
}  // namespace velquor
