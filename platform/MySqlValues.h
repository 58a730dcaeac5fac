// MySQL's value forms, written once: each reader finds a value's bytes with its own layout (a rows event, a
// compact record, a .frm's default record) and hands them here, so that every source shows the same value the
// same way the server does.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace velquor {

// ---- DECIMAL: groups of nine digits in four big-endian bytes (a shorter group for the leftover digits, the
// integer part's leftover group first, the fraction's last); the top bit of the first byte is set for a value
// of zero or more, and a negative value has every byte inverted.

// Bytes the packed form of a DECIMAL(precision, scale) takes. A scale above the precision counts as an integer
// part of no digits.
int DecimalBinarySize(int precision, int scale);

// True for a DECIMAL the server defines: 1 to 65 digits, of them 0 to 30 after the point.
bool IsDecimalType(int precision, int scale);

enum class DecimalFault {
    None,
    BadType,    // precision and scale make no DECIMAL (IsDecimalType)
    WrongSize,  // the bytes are not as many as the type's packed form takes
    BadGroup,   // a group holds more than its digits can (damaged bytes)
};

// The text of a packed DECIMAL as the server writes it: no leading zeros but one before the point, exactly
// `scale` digits after it, and no sign on a zero. On a fault, text is left as it was.
DecimalFault DecodeDecimal(std::string_view packed, int precision, int scale, std::string& text);

// ---- dates and times
//
// Each reader finds a value's bytes by its own layout and reads its numbers in its own byte order; the forms
// below check every field against what a server stores and write the text the server shows. A value no server
// writes (a DATETIME below the zero date, a month 13, an hour 24 in a day, a fraction of a million microseconds,
// fraction digits beyond the column's) is damaged bytes: it is reported as a fault and never printed, so a damaged
// row cannot pass for a real one. On a fault the text is left as it was.

enum class TemporalFault {
    None,
    BadType,    // a fractional-second precision above 6 digits
    WrongSize,  // the bytes are not as many as the form takes
    Damaged,    // a field beyond what the server stores
};

// The fault in words, to follow "a DATETIME value " in a reader's message.
const char* TemporalFaultText(TemporalFault fault);

struct CivilDate {
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
};

// The proleptic Gregorian date of a count of days since 1970-01-01 (negative counts are earlier days).
CivilDate CivilFromDays(std::int64_t days);

// The fractional seconds of a time as the server writes them with fsp digits: ".123" for 123456 microseconds
// at fsp 3; nothing at fsp 0. A precision above 6 is written with 6.
std::string SecondFractionText(std::uint64_t micros, int fsp);

// The bytes of the fraction that follows a packed TIME, DATETIME or TIMESTAMP of fsp digits: 0, 1, 1, 2, 2, 3, 3
// for 0 to 6 digits (-1 for a precision no server defines).
int FractionBytes(int fsp);

// A date and time by its fields, as the forms below and the readers' own layouts give them.
struct DatetimeFields {
    std::uint64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint64_t micros = 0;
};

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS[.fraction]" and "[-]HH:MM:SS[.fraction]" (hours of up to 838) of checked
// fields: zero dates and zero parts are values the server keeps, fields beyond their range are not.
TemporalFault AppendDate(std::string& out, std::uint64_t year, std::uint64_t month, std::uint64_t day);
TemporalFault AppendDatetime(std::string& out, const DatetimeFields& at, int fsp);
TemporalFault AppendTime(std::string& out, bool negative, std::uint64_t hours, std::uint64_t minutes,
                         std::uint64_t seconds, std::uint64_t micros, int fsp);

// DATE: the number year * 512 + month * 32 + day of its three bytes (InnoDB's sign bit already taken off).
TemporalFault AppendPackedDate(std::string& out, std::uint32_t value);
// The TIME of tables made before 5.6: the signed number HHMMSS.
TemporalFault AppendDecimalTime(std::string& out, std::int64_t hhmmss);
// The DATETIME of tables made before 5.6: the number YYYYMMDDHHMMSS; below 0 is damaged.
TemporalFault AppendDecimalDatetime(std::string& out, std::int64_t value);
// TIMESTAMP: seconds since 1970-01-01 00:00:00 UTC and microseconds, written in UTC; 0 (with no fraction) is
// the zero timestamp "0000-00-00 00:00:00".
TemporalFault AppendTimestamp(std::string& out, std::uint64_t seconds, std::uint64_t micros, int fsp);
// The packed forms of 5.6 and later, big-endian in every source (a rows event, an InnoDB record, a .frm): the
// integral part (5 bytes of DATETIME, 3 of TIME, 4 of TIMESTAMP) and then FractionBytes(fsp) bytes of fraction.
TemporalFault AppendPackedDatetime(std::string& out, std::string_view bytes, int fsp);
TemporalFault AppendPackedTime(std::string& out, std::string_view bytes, int fsp);
TemporalFault AppendPackedTimestamp(std::string& out, std::string_view bytes, int fsp);

// "YYYY-MM-DD HH:MM:SS" of seconds since 1970-01-01 00:00:00 UTC (earlier instants included).
std::string UtcDatetimeText(std::int64_t seconds);

// ---- YEAR and BIT

// A YEAR's byte as the server shows it: 0 is the year 0000 (four digits, so that a server reads it back as 0000
// and not as the 2000 of '0'), anything else 1900 + the byte; a YEAR(2) keeps the last two digits.
std::string YearText(std::uint8_t stored, int digits);

enum class BitFault {
    None,
    WrongSize,  // no bytes, or more than the 8 of a BIT(64)
};

// The number of a BIT value's big-endian bytes. On a fault, value is left as it was.
BitFault DecodeBit(std::string_view bytes, std::uint64_t& value);
// A BIT value as the lists show it: FALSE for 0, TRUE for 1, else its decimal digits.
std::string BitText(std::uint64_t value);
// A BIT value as the server writes it in a definition: b'101' (b'0' for 0).
std::string BitLiteral(std::uint64_t value);

// ---- numbers and bytes as text

// A floating-point value as text: the shortest text that reads back to the same value, rounded to `scale`
// digits after the point when scale is not 0.
std::string FloatText(double v, bool isFloat, int scale);
// Bytes as hexadecimal digits after 0x, whatever they hold: the lossless text of a binary value.
std::string HexText(std::string_view bytes);
// Bytes as the program shows them: printable UTF-8 as it is, anything else as 0x and hexadecimal digits.
std::string BytesToDisplay(std::string_view bytes);

// ---- JSON

// The text of a JSON document in MySQL's binary form (the bytes of a JSON column, in a row event or in an
// InnoDB record), as the server prints it; false, with out empty, when the bytes are not such a document.
bool JsonDocumentText(std::string_view bytes, std::string& out);

// ---- SQL

// A string literal in single quotes with NUL, quote, double quote, backslash, CR, LF and Ctrl-Z escaped, for a
// session in the default sql_mode (backslash escapes kept). For text: the statement travels as text, so bytes
// that are not UTF-8 cannot reach the server inside it; bind them as a parameter instead.
// escapeDoubleQuote false leaves `"` as it is (the server reads it the same either way inside single quotes):
// the form the replay's previous-value statements have always been written in.
std::string QuoteLiteral(std::string_view bytes, bool escapeDoubleQuote = true);

}  // namespace velquor
