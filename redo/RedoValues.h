// The column values of an inserted row as InnoDB stores them in a compact record: how each column type is
// laid out and what text it gives. The record reader (RedoInsertPath.cpp) cuts a record into its fields by the
// record's own header and the index description the log carries; the functions here turn one field's bytes
// into the value's forms. They work on bytes in memory and know nothing of the log's blocks.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Odbc.h"

namespace velquor {

// One decoded column value in the forms its users need.
struct RedoValue {
    std::string m_strText;  // what the list, the Data View and the export files show
    // The value inside an INSERT statement: NULL, a number, a quoted escaped literal; "?" when the value goes as
    // the parameter m_param, which the row writer binds (set by the save form of the decoder, DecodeRedoColumnValue).
    std::string m_strSql;
    std::string m_strBytes;  // the stored bytes of a binary value (BINARY, VARBINARY, BLOB, geometry)
    DbParam m_param;
    bool m_bNull = false;
    bool m_bBinary = false;        // bytes rather than text
    bool m_bByteString = false;    // one of the character, binary, blob and text types (saved as a parameter)
    bool m_bExternal = false;      // stored outside the record: the text is kRedoExternalValueText
    bool m_bParam = false;         // m_param goes into the statement at m_strSql's "?"
    bool m_bQuoteInFiles = false;  // the export files get the quoted form (ENUM and SET members)
};

// What an externally stored value (a BLOB or TEXT, or a long VARCHAR, kept outside the record) is shown as.
inline constexpr const char* kRedoExternalValueText = "Large data of Blob or Tinyblob or Mediumblob or Longblob";

// The decoders of the column types, chosen by the column's type code.
enum class RedoValueKind {
    None,       // a code no decoder knows: the bytes are kept as a binary value
    Integer,    // TINYINT, SMALLINT, MEDIUMINT, INT, BIGINT
    Year,
    Float,
    Double,
    Bit,
    Decimal,    // NEWDECIMAL
    Date,       // DATE, NEWDATE: 3 bytes
    Time,       // the old TIME: 3 bytes
    Datetime,   // the old DATETIME: 8 bytes
    Timestamp,  // TIMESTAMP and TIMESTAMP2: 4 bytes and the fractional-second bytes
    Datetime2,
    Time2,
    Binary,     // BINARY
    Geometry,
    Varchar,    // VARCHAR (text) and VARBINARY (bytes)
    Enum,
    Set,
    Char,
    Blob,       // the BLOB kinds (bytes) and the TEXT kinds (text)
    Json,       // JSON: MySQL's binary form, given as its text
};

// How one column is decoded: its decoder and what the definition adds to read it.
struct RedoColumnType {
    RedoValueKind kind = RedoValueKind::None;
    int width = 0;              // the stored bytes of a fixed-size type; 0 when the record gives the length
    bool isUnsigned = false;
    bool isBinary = false;      // bytes rather than text (BINARY, VARBINARY, binary BLOB, geometry, unknown codes)
    std::uint16_t length = 0;   // the declared length (BIT: bits; YEAR: digits; DECIMAL: precision)
    std::uint16_t scale = 0;    // DECIMAL: digits after the point; FLOAT/DOUBLE: decimals; temporal: fsp
    std::uint16_t collation = 0;
    bool mysql8 = false;        // the MySQL 8.0 half of the type table
    const std::vector<std::string>* members = nullptr;  // ENUM and SET members, when the definition has them
};

// The decoder of a type code: the classic field-type codes (MySQL 5.x .frm) or the MySQL 8.0 dictionary's, and
// the program's own codes 161 to 174. attr is the definition's numeric attribute ("unsigned", ...).
RedoColumnType ClassifyRedoColumn(std::uint8_t typeCode, bool mysql8, const std::string& attr,
                                  std::uint16_t length, std::uint16_t scale, std::uint16_t collation,
                                  const std::vector<std::string>* members);

// Decodes a field's stored bytes (`external`: the record's length bytes mark it stored outside the record; the
// bytes are then its local part and reference). Fills the display text and the SQL form without binding
// anything. False, with err set, when the bytes are not a value of the type (a wrong size, digits that a
// DECIMAL cannot hold, a FLOAT or DOUBLE that is not a number).
bool DecodeRedoFieldValue(const RedoColumnType& col, std::string_view bytes, bool external, RedoValue& out,
                          std::string& err);

// The value of a column whose null flag is set.
RedoValue RedoNullValue();

// The IEEE-754 binary64 value of the 64 raw bits of a DOUBLE, held as its two halves.
class CDoublePrecision {
public:
    CDoublePrecision(std::uint32_t low, std::uint32_t high) : m_low(low), m_high(high) {}
    ~CDoublePrecision() = default;
    // Writes the value; returns 1.
    int ToDouble(double* out) const;

private:
    std::uint32_t m_low;
    std::uint32_t m_high;
};

// The texts of the number decoders, for the tests and the update path.
// A FLOAT (single) or DOUBLE as the server prints it: rounded to `scale` digits after the point when the column
// has fixed decimals (1 to 30), else the fewest digits that read back as the same value, in plain notation
// unless the point lies more than three places before the first digit or past `width` digits (0: the type's
// own width), then as "1.5e-5", "1e25".
std::string RedoRealText(double v, bool single, int scale, int width);
std::string RedoDoubleText(double v, int scale);

}  // namespace velquor
