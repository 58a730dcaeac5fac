// The .frm file of a MySQL 5.x table (and of the MariaDB releases that still write one): its columns with
// their types, lengths, character sets, defaults, comments and ENUM/SET members, and its keys.
//
// Layout, as the server writes it (all numbers little-endian):
//   header (64 bytes): 0xFE 0x01, the version byte at 2, at 4 the length of the block that follows the header
//     (3 in MySQL, longer in MariaDB) and after it the 4-byte offset of the column block; at 6 the offset of the
//     key section (4096 in MySQL); at 14 (or at 47 when 14 holds 0xFFFF) its length; at 16 the length of a row;
//     at 30 the create options; at 51 the server version that wrote the file.
//   key section: key count and part count, then per key a header and its parts, then the key names.
//   default-values record: one row of the table, right after the key section.
//   column block: 288 bytes of counts (columns at 258, screens at 260, names at 268, ENUM/SET lists at 270 to
//     274, nullable columns at 282, comments at 284), then the screens, the field records (17 bytes each, 11 in
//     the old layout of version 7), the column names, the ENUM/SET lists and the column comments.
// A view's .frm is a text file beginning "TYPE=VIEW".
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "schema/TableInfo.h"

namespace velquor {

// Everything one field record says about a column, and what the loaders derive from it.
struct FrmFieldInfo {
    std::string m_strName;
    // As stored.
    std::uint16_t m_nStoredLength = 0;   // bytes of a string, display width of a number, bits of a BIT
    std::uint32_t m_nRecordOffset = 0;   // of the column's value in the default-values record
    std::uint8_t m_byPackLow = 0;        // pack flags, low byte
    std::uint8_t m_byPackHigh = 0;       // pack flags, high byte
    std::uint8_t m_byUnireg = 0;         // 15 AUTO_INCREMENT; 21, 22, 23 the CURRENT_TIMESTAMP kinds
    std::uint16_t m_nIntervalKey = 0;    // bytes 11-12: the number of its ENUM/SET list in the high byte
    std::uint8_t m_byStoredType = 0;     // the type code the record holds
    std::uint16_t m_nCollation = 0;      // character set (collation) number; for GEOMETRY the geometry type
    std::uint8_t m_byCharset = 0;        // its low byte, as the record holds it
    std::uint16_t m_nCommentLength = 0;
    std::string m_strComment;
    // Derived.
    std::uint8_t m_byType = 0;  // the type code after naming (the program's own codes 161..174 included)
    std::string m_strType;      // type name
    std::string m_strAttr;      // "unsigned", "signed", "unsigned zerofill" or ""
    std::string m_strNull;      // "NULL" or "NOT NULL"
    int m_bNullable = 0;
    int m_bHasDefault = 0;  // 0 for NOT NULL without a default
    int m_bAutoIncrement = 0;
    std::uint16_t m_nLength = 0;  // characters of CHAR/VARCHAR, precision of DECIMAL, storage bytes of ENUM/SET
    std::uint16_t m_nScale = 0;   // decimals of DECIMAL/FLOAT/DOUBLE, fractional digits of TIME/DATETIME/TIMESTAMP
    int m_bFixedDecimals = 0;     // FLOAT/DOUBLE declared with (M,D)
    std::vector<std::string> m_arrValues;  // ENUM/SET members, UTF-8
    std::string m_strDefault;              // see ColumnInfo::m_strDefault
    std::uint8_t m_byDefaultKind = kDefaultNone;
    int m_bOnUpdateCurrentTimestamp = 0;
    std::uint32_t m_nRecordWidth = 0;  // bytes the value takes in a row of the server
    std::uint16_t m_nKeyLength = 0;    // bytes a key part over the whole column takes (0: only prefixes exist)
    int m_bVarLength = 0;              // InnoDB keeps its length in the header of a compact record
    std::uint8_t m_byGenerated = kColumnStored;  // ColumnGenerated: a VIRTUAL column has no bytes in a row
};

struct FrmDefinition {
    enum Status {
        kOk,       // read completely
        kView,     // a view definition: nothing to read
        kNotFrm,   // not a table definition at all
        kDamaged,  // read up to a fault; what was read before it is kept
    };
    Status m_status = kOk;
    std::string m_strProblem;  // for every status but kOk: what is wrong, in words for the log pane
    int m_nVersion = 0;        // the version byte (offset 2)
    std::uint32_t m_nServerVersion = 0;
    std::uint16_t m_nCreateOptions = 0;
    std::uint16_t m_nColumnCount = 0;    // as the column block says
    std::uint16_t m_nNullableCount = 0;  // as the column block says
    std::uint16_t m_nVarLenColumns = 0;  // columns whose length a compact record's header holds
    std::vector<FrmFieldInfo> m_arrFields;
    std::vector<KeysInformation> m_arrKeys;  // one per key part, the parts of a key adjacent
    std::vector<std::string> m_arrKeyNames;  // one per key

    bool HasColumns() const { return !m_arrFields.empty(); }
};

// Files larger than this are not table definitions (a .frm of 4096 columns with long comments stays far below).
constexpr std::uint64_t kMaxFrmFileSize = 64ull << 20;

// Reads a .frm file's bytes. Never reads outside `bytes`; a fault ends the reading with kDamaged and keeps what
// was read before it.
FrmDefinition ParseFrm(std::string_view bytes);

// Sets a column's default (m_strDefault, m_byDefaultKind, m_bOnUpdateCurrentTimestamp) from its bytes in the
// default-values record: `value` holds its m_nRecordWidth bytes (a BIT of a table with bit fields one more: its
// top bits first), or fewer when the record was cut short, which leaves no default. ENUM and SET defaults come
// out as member names.
void DecodeFrmDefaultValue(FrmFieldInfo& field, std::string_view value, bool isNull, int version);

struct tempBinColumnInfo;
// A binary-log definition's column from a .frm field: its name, type, lengths, flags and default text.
void BinColumnFromFrmField(tempBinColumnInfo& c, const FrmFieldInfo& f);

}  // namespace velquor
