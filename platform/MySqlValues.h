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

struct CivilDate {
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
};

// The proleptic Gregorian date of a count of days since 1970-01-01 (negative counts are earlier days).
CivilDate CivilFromDays(std::int64_t days);

// The fractional seconds of a time as the server writes them with fsp digits: ".123" for 123456 microseconds
// at fsp 3; nothing at fsp 0. A precision above 6 is written with 6.
std::string SecondFractionText(std::uint64_t micros, int fsp);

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
