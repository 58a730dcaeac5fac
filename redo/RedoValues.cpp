// The value decoders of the redo insert path: one field's stored bytes, as a compact record holds them, to the
// value's display text and SQL form.
//
// InnoDB's forms: integers big-endian with the top bit of a signed value inverted (so that bytes sort as
// numbers); FLOAT and DOUBLE little-endian IEEE-754 as the server's memory holds them; DECIMAL in MySQL's
// binary decimal form; DATE and the old TIME and DATETIME as packed integers; TIMESTAMP as seconds since 1970
// (UTC); DATETIME2, TIME2 and TIMESTAMP2 in the packed forms of 5.6 and later, followed by their fractional
// seconds; ENUM and SET as unsigned numbers; strings as their bytes in the column's character set.
#include "redo/RedoValues.h"

#include <bit>
#include <charconv>
#include <cmath>

#include "platform/MySqlValues.h"
#include "platform/Text.h"
#include "schema/MySqlCharsets.h"
#include "schema/MySqlTypeNames.h"

namespace velquor {

namespace {

std::uint64_t BigEndianOf(std::string_view b, std::size_t from, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n && from + i < b.size(); ++i) v = (v << 8) | static_cast<std::uint8_t>(b[from + i]);
    return v;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A number with `digits` digits after the point, rounded from its exact binary value; the same in every locale.
std::string FixedText(double v, int digits) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

std::string TwoDigits(int v) {
    std::string out;
    AppendSignedDigits(out, v, 2);
    return out;
}

// At least four digits, as a year is written.
std::string YearDigits(long long y) {
    std::string out;
    AppendSignedDigits(out, y, 4);
    return out;
}

std::string Digits(std::uint64_t v) {
    std::string out;
    AppendDigits(out, v);
    return out;
}

// The fractional-second bytes that follow a packed temporal value: their count for an fsp.
int FractionBytes(int fsp) { return fsp <= 0 ? 0 : (fsp + 1) / 2; }

// Microseconds of the fraction bytes (1 byte: hundredths, 2: ten-thousandths, 3: millionths).
std::uint32_t FractionMicro(std::string_view b, std::size_t from, int bytes) {
    const std::uint64_t f = BigEndianOf(b, from, static_cast<std::size_t>(bytes));
    if (bytes == 1) return static_cast<std::uint32_t>(f * 10000);
    if (bytes == 2) return static_cast<std::uint32_t>(f * 100);
    return static_cast<std::uint32_t>(f);
}

void SetNumber(RedoValue& v, std::string text) {
    v.m_strText = text;
    v.m_strSql = std::move(text);
}

// A value shown and saved in single quotes (dates and times: their texts hold digits and punctuation only).
void SetQuoted(RedoValue& v, const std::string& text) {
    v.m_strText = Quoted(text);
    v.m_strSql = v.m_strText;
}

void SetText(RedoValue& v, std::string utf8) {
    v.m_bByteString = true;
    v.m_strSql = QuoteLiteral(utf8);
    v.m_strText = std::move(utf8);
}

void SetBytes(RedoValue& v, std::string_view bytes) {
    v.m_bByteString = true;
    v.m_bBinary = true;
    v.m_strBytes.assign(bytes.data(), bytes.size());
    v.m_strText = BytesToDisplay(bytes);
    // Binary values reach a server only as bound parameters; the save form binds them (DecodeRedoColumnValue).
    v.m_strSql = "?";
}

// A DECIMAL field's text, or false with the fault said as the redo reader's messages say it.
bool DecimalText(std::string_view b, int precision, int scale, std::string& out, std::string& err) {
    switch (DecodeDecimal(b, precision, scale, out)) {
        case DecimalFault::None: return true;
        case DecimalFault::BadType:
            err = Format("a DECIMAL(%d,%d) is not a decimal MySQL defines", precision, scale);
            return false;
        case DecimalFault::WrongSize:
            err = Format("a DECIMAL(%d,%d) takes %d bytes, the record holds %zu", precision, scale,
                         DecimalBinarySize(precision, scale), b.size());
            return false;
        case DecimalFault::BadGroup:
            err = "a DECIMAL value holds a group larger than its digits allow (a damaged value)";
            return false;
    }
    return false;
}

}  // namespace

RedoColumnType ClassifyRedoColumn(std::uint8_t code, bool mysql8, const std::string& attr,
                                  std::uint16_t length, std::uint16_t scale, std::uint16_t collation,
                                  const std::vector<std::string>* members) {
    RedoColumnType c;
    c.length = length;
    c.scale = scale;
    c.collation = collation;
    c.mysql8 = mysql8;
    c.members = members;
    c.isUnsigned = attr == "unsigned" || attr == "unsigned zerofill";
    const int fsp = scale > 6 ? 6 : scale;
    auto set = [&](RedoValueKind k, int width, bool binary = false) {
        c.kind = k;
        c.width = width;
        c.isBinary = binary;
    };
    if (code >= kOwnBinary && code <= kOwnGeometryCollection) {
        // The program's own codes mean the same in both halves.
        if (code == kOwnBinary) set(RedoValueKind::Binary, 0, true);
        else if (code == kOwnVarbinary) set(RedoValueKind::Varchar, 0, true);
        else if (code <= kOwnLongBlob) set(RedoValueKind::Blob, 0, true);
        else set(RedoValueKind::Geometry, 0, true);
        return c;
    }
    if (code == kTypeGeometry) {
        set(RedoValueKind::Geometry, 0, true);
        return c;
    }
    if (mysql8) {
        switch (code) {
            case 2: set(RedoValueKind::Integer, 1); break;
            case 3: set(RedoValueKind::Integer, 2); break;
            case 10: set(RedoValueKind::Integer, 3); break;
            case 4: set(RedoValueKind::Integer, 4); break;
            case 9: set(RedoValueKind::Integer, 8); break;
            case 14: set(RedoValueKind::Year, 1); break;
            case 5: set(RedoValueKind::Float, 4); break;
            case 6: set(RedoValueKind::Double, 8); break;
            case 17: set(RedoValueKind::Bit, (length + 7) / 8); break;
            case 21: set(RedoValueKind::Decimal, 0); break;
            case 15: set(RedoValueKind::Date, 3); break;
            case 18: set(RedoValueKind::Timestamp, 4 + FractionBytes(fsp)); break;
            case 19: set(RedoValueKind::Datetime2, 5 + FractionBytes(fsp)); break;
            case 20: set(RedoValueKind::Time2, 3 + FractionBytes(fsp)); break;
            case 16: set(RedoValueKind::Varchar, 0); break;
            case 22: set(RedoValueKind::Enum, length); break;
            case 23: set(RedoValueKind::Set, length); break;
            case 29: set(RedoValueKind::Char, 0); break;
            case 24: case 25: case 26: case 27: set(RedoValueKind::Blob, 0); break;
            case 30: set(RedoValueKind::Geometry, 0, true); break;
            case 31: set(RedoValueKind::Json, 0); break;
            default: set(RedoValueKind::None, 0, true); break;
        }
    } else {
        switch (code) {
            case kTypeTiny: set(RedoValueKind::Integer, 1); break;
            case kTypeShort: set(RedoValueKind::Integer, 2); break;
            case kTypeInt24: set(RedoValueKind::Integer, 3); break;
            case kTypeLong: set(RedoValueKind::Integer, 4); break;
            case kTypeLongLong: set(RedoValueKind::Integer, 8); break;
            case kTypeYear: set(RedoValueKind::Year, 1); break;
            case kTypeFloat: set(RedoValueKind::Float, 4); break;
            case kTypeDouble: set(RedoValueKind::Double, 8); break;
            case kTypeBit: set(RedoValueKind::Bit, (length + 7) / 8); break;
            case kTypeNewDecimal: set(RedoValueKind::Decimal, 0); break;
            case kTypeDate: case kTypeNewDate: set(RedoValueKind::Date, 3); break;
            case kTypeTime: set(RedoValueKind::Time, 3); break;
            case kTypeDatetime: set(RedoValueKind::Datetime, 8); break;
            case kTypeTimestamp: set(RedoValueKind::Timestamp, 4); c.scale = 0; break;
            case kTypeTimestamp2: set(RedoValueKind::Timestamp, 4 + FractionBytes(fsp)); break;
            case kTypeDatetime2: set(RedoValueKind::Datetime2, 5 + FractionBytes(fsp)); break;
            case kTypeTime2: set(RedoValueKind::Time2, 3 + FractionBytes(fsp)); break;
            case kTypeVarchar: set(RedoValueKind::Varchar, 0); break;
            case kTypeEnum: set(RedoValueKind::Enum, length); break;
            case kTypeSet: set(RedoValueKind::Set, length); break;
            case kTypeString: set(RedoValueKind::Char, 0); break;
            case kTypeTinyBlob: case kTypeMediumBlob: case kTypeLongBlob: case kTypeBlob:
                set(RedoValueKind::Blob, 0);
                break;
            case kTypeJson: set(RedoValueKind::Json, 0); break;
            default: set(RedoValueKind::None, 0, true); break;
        }
    }
    return c;
}

RedoValue RedoNullValue() {
    RedoValue v;
    v.m_bNull = true;
    v.m_strText = "NULL";
    v.m_strSql = "NULL";
    return v;
}

int CDoublePrecision::ToDouble(double* out) const {
    // The 64 bits are the binary64 value itself; a copy of them is that value exactly (subnormals and the
    // sign of zero included).
    const std::uint64_t bits = (static_cast<std::uint64_t>(m_high) << 32) | m_low;
    *out = std::bit_cast<double>(bits);
    return 1;
}

std::string RedoRealText(double v, bool single, int scale, int width) {
    // FLOAT(M,D) and DOUBLE(M,D) keep their D decimals; 31 is the definition's "no fixed decimals".
    if (scale > 0 && scale < 31) return FixedText(v, scale);
    if (v == 0) return std::signbit(v) ? "-0" : "0";
    // The fewest digits that read back as the same value: of a FLOAT as the 4-byte number it is.
    char buf[64];
    const auto r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::scientific)
                          : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    const bool negative = s[0] == '-';
    if (negative) s.erase(0, 1);
    const std::size_t e = s.find('e');
    const int exponent = static_cast<int>(LeadingInt64(std::string_view(s).substr(e + 1)));  // "e+20", "e-07"
    std::string digits = s.substr(0, 1) + (e > 2 ? s.substr(2, e - 2) : std::string());
    const int point = exponent + 1;  // where the decimal point falls after the first digit's place
    if (width <= 0) width = single ? 12 : 22;
    std::string text;
    if (point < -3 || point > width) {
        text = digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : std::string()) + "e" +
               std::to_string(exponent);
    } else if (point <= 0) {
        text = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        text = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        text = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return negative ? "-" + text : text;
}

std::string RedoDoubleText(double v, int scale) { return RedoRealText(v, false, scale, 0); }

std::string RedoUtcDateTimeText(std::uint64_t seconds, std::uint32_t micro, int fsp) {
    const CivilDate date = CivilFromDays(static_cast<std::int64_t>(seconds / 86400));
    const std::uint64_t rest = seconds % 86400;
    return YearDigits(date.year) + "-" + TwoDigits(static_cast<int>(date.month)) + "-" +
           TwoDigits(static_cast<int>(date.day)) + " " +
           TwoDigits(static_cast<int>(rest / 3600)) + ":" + TwoDigits(static_cast<int>(rest / 60 % 60)) + ":" +
           TwoDigits(static_cast<int>(rest % 60)) + SecondFractionText(micro, fsp);
}

namespace {

// The decoders of the type families. Each gets the column, the field's bytes and a fresh value to fill; false,
// with err set, when the bytes are no value of the type.

// True when the field holds the type's fixed number of bytes.
bool HasWidth(const RedoColumnType& col, std::string_view b, const char* what, std::string& err) {
    if (col.width > 0 && static_cast<int>(b.size()) == col.width) return true;
    err = Format("a %s value takes %d bytes, the record holds %zu", what, col.width, b.size());
    return false;
}

int FspOf(const RedoColumnType& col) { return col.scale > 6 ? 6 : col.scale; }

// Only a local part and the reference to the rest are in the record: the value is marked, never made up.
void MarkExternal(const RedoColumnType& col, RedoValue& v) {
    v.m_bByteString = true;
    v.m_bExternal = true;
    v.m_bBinary = col.isBinary;
    v.m_strText = kRedoExternalValueText;
    v.m_strSql = QuoteLiteral(kRedoExternalValueText);
}

bool DecodeInteger(const RedoColumnType& col, std::string_view b, RedoValue& v, std::string& err) {
    if (!HasWidth(col, b, "integer", err)) return false;
    const std::uint64_t s = BigEndianOf(b, 0, b.size());
    if (col.isUnsigned) {
        SetNumber(v, Digits(s));
    } else {
        // The top bit is inverted: a stored value below the bias is negative by the difference.
        const std::uint64_t bias = 1ull << (8 * b.size() - 1);
        SetNumber(v, s >= bias ? Digits(s - bias) : "-" + Digits(bias - s));
    }
    return true;
}

bool DecodeYear(const RedoColumnType& col, std::string_view b, RedoValue& v, std::string& err) {
    if (!HasWidth(col, b, "YEAR", err)) return false;
    const unsigned s = static_cast<std::uint8_t>(b[0]);
    // The stored 0 is the year 0000: written with four digits, so that a server reads it back as 0000 and
    // not as the year 2000 that the text '0' would be.
    std::string text = s == 0 ? "0000" : Digits(s + 1900);
    const std::size_t keep = col.length == 0 ? 4 : col.length;
    if (text.size() > keep) text = text.substr(text.size() - keep);
    SetQuoted(v, text);
    return true;
}

// FLOAT and DOUBLE: little-endian IEEE-754.
bool DecodeReal(const RedoColumnType& col, std::string_view b, RedoValue& v, std::string& err) {
    const bool single = col.kind == RedoValueKind::Float;
    if (!HasWidth(col, b, single ? "FLOAT" : "DOUBLE", err)) return false;
    auto littleEndian = [&](int from) {
        std::uint32_t bits = 0;
        for (int i = from + 3; i >= from; --i)
            bits = (bits << 8) | static_cast<std::uint8_t>(b[static_cast<std::size_t>(i)]);
        return bits;
    };
    double d = 0;
    if (single)
        d = static_cast<double>(std::bit_cast<float>(littleEndian(0)));
    else
        CDoublePrecision(littleEndian(0), littleEndian(4)).ToDouble(&d);
    if (!std::isfinite(d)) {
        err = single ? "a FLOAT value that is not a number" : "a DOUBLE value that is not a number";
        return false;
    }
    SetNumber(v, RedoRealText(d, single, col.scale, col.length));
    return true;
}

bool DecodeBit(const RedoColumnType& col, std::string_view b, RedoValue& v, std::string& err) {
    if (b.size() != static_cast<std::size_t>(col.width) || b.size() > 8) {
        err = Format("a BIT(%u) value takes %d bytes, the record holds %zu", col.length, col.width, b.size());
        return false;
    }
    const std::uint64_t s = BigEndianOf(b, 0, b.size());
    SetNumber(v, s == 0 ? "FALSE" : s == 1 ? "TRUE" : Digits(s));
    return true;
}

bool DecodeDecimalField(const RedoColumnType& col, std::string_view b, RedoValue& v, std::string& err) {
    std::string text;
    if (!DecimalText(b, col.length, col.scale, text, err)) return false;
    SetNumber(v, text);
    return true;
}

// DATE: 3 bytes, the year, month and day packed as year * 512 + month * 32 + day.
bool DecodeDate(const RedoColumnType& col, std::string_view b, RedoValue& v, std::string& err) {
    if (!HasWidth(col, b, "DATE", err)) return false;
    std::uint32_t w = static_cast<std::uint32_t>(BigEndianOf(b, 0, 2));
    if (w >= 0x8000) w -= 0x8000;
    const unsigned b2 = static_cast<std::uint8_t>(b[2]);
    const unsigned year = w >> 1;
    const unsigned month = ((w & 1) ? 8 : 0) + (b2 >> 5);
    SetQuoted(v, YearDigits(year) + "-" + TwoDigits(static_cast<int>(month)) + "-" +
                     TwoDigits(static_cast<int>(b2 & 31)));
    return true;
}

// The old TIME: HHMMSS as a number offset by 0x800000.
bool DecodeOldTime(const RedoColumnType& col, std::string_view b, RedoValue& v, std::string& err) {
    if (!HasWidth(col, b, "TIME", err)) return false;
    const std::uint32_t s = static_cast<std::uint32_t>(BigEndianOf(b, 0, 3));
    const bool negative = s < 0x800000;
    const std::uint32_t m = negative ? 0x800000 - s : s - 0x800000;
    SetQuoted(v, std::string(negative ? "-" : "") + TwoDigits(static_cast<int>(m / 10000)) + ":" +
                     TwoDigits(static_cast<int>(m / 100 % 100)) + ":" + TwoDigits(static_cast<int>(m % 100)));
    return true;
}

// The old DATETIME: YYYYMMDDHHMMSS as a signed 8-byte number with its top bit inverted.
bool DecodeOldDatetime(const RedoColumnType& col, std::string_view b, RedoValue& v, std::string& err) {
    if (!HasWidth(col, b, "DATETIME", err)) return false;
    std::uint64_t s = BigEndianOf(b, 0, 8);
    if (s != 0) s ^= 0x8000000000000000ull;
    const auto x = static_cast<std::int64_t>(s);
    const std::uint64_t m = x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
    const std::uint64_t date = m / 1000000, time = m % 1000000;
    SetQuoted(v, std::string(x < 0 ? "-" : "") + YearDigits(static_cast<long long>(date / 10000)) + "-" +
                     TwoDigits(static_cast<int>(date / 100 % 100)) + "-" + TwoDigits(static_cast<int>(date % 100)) +
                     " " + TwoDigits(static_cast<int>(time / 10000)) + ":" +
                     TwoDigits(static_cast<int>(time / 100 % 100)) + ":" + TwoDigits(static_cast<int>(time % 100)));
    return true;
}

// TIMESTAMP: seconds since 1970 (UTC), then the fractional-second bytes.
bool DecodeTimestamp(const RedoColumnType& col, std::string_view b, RedoValue& v, std::string& err) {
    if (!HasWidth(col, b, "TIMESTAMP", err)) return false;
    const int fsp = FspOf(col);
    const std::uint64_t seconds = BigEndianOf(b, 0, 4);
    const std::uint32_t micro = FractionMicro(b, 4, FractionBytes(fsp));
    // 0 is the zero timestamp, not an instant of 1970 (which TIMESTAMP cannot hold).
    if (seconds == 0 && micro == 0)
        SetQuoted(v, "0000-00-00 00:00:00" + SecondFractionText(0, fsp));
    else
        SetQuoted(v, RedoUtcDateTimeText(seconds, micro, fsp));
    return true;
}

// DATETIME2: 5 bytes of packed year-month, day, hour, minute and second, then the fractional-second bytes.
bool DecodeDatetime2(const RedoColumnType& col, std::string_view b, RedoValue& v, std::string& err) {
    if (!HasWidth(col, b, "DATETIME", err)) return false;
    const int fsp = FspOf(col);
    const std::uint64_t packed = BigEndianOf(b, 0, 5);
    const std::uint32_t micro = FractionMicro(b, 5, FractionBytes(fsp));
    const std::uint64_t ym = (packed >> 22) & 0x1FFFF;
    SetQuoted(v, YearDigits(static_cast<long long>(ym / 13)) + "-" + TwoDigits(static_cast<int>(ym % 13)) + "-" +
                     TwoDigits(static_cast<int>((packed >> 17) & 31)) + " " +
                     TwoDigits(static_cast<int>((packed >> 12) & 31)) + ":" +
                     TwoDigits(static_cast<int>((packed >> 6) & 63)) + ":" + TwoDigits(static_cast<int>(packed & 63)) +
                     SecondFractionText(micro, fsp));
    return true;
}

bool DecodeTime2(const RedoColumnType& col, std::string_view b, RedoValue& v, std::string& err) {
    if (!HasWidth(col, b, "TIME", err)) return false;
    const int fsp = FspOf(col);
    // The packed time: the integral part (hours, minutes, seconds in 24 bits) offset by 0x800000, then
    // the fraction; a negative time is stored as the offset minus its magnitude, its fraction borrowed.
    long long intpart = static_cast<long long>(BigEndianOf(b, 0, 3)) - 0x800000;
    long long frac = 0;
    const int fb = FractionBytes(fsp);
    if (fb > 0) {
        frac = static_cast<long long>(BigEndianOf(b, 3, static_cast<std::size_t>(fb)));
        if (intpart < 0 && frac != 0) {
            ++intpart;
            frac -= 1ll << (8 * fb);
        }
    }
    long long scaled = fb == 1 ? frac * 10000 : fb == 2 ? frac * 100 : frac;
    long long packed = intpart * (1ll << 24) + scaled;
    const bool negative = packed < 0;
    if (negative) packed = -packed;
    const long long hms = packed >> 24;
    const auto micro = static_cast<std::uint32_t>(packed % (1ll << 24));
    SetQuoted(v, std::string(negative ? "-" : "") + TwoDigits(static_cast<int>((hms >> 12) % 1024)) + ":" +
                     TwoDigits(static_cast<int>((hms >> 6) % 64)) + ":" + TwoDigits(static_cast<int>(hms % 64)) +
                     SecondFractionText(micro, fsp));
    return true;
}

// ENUM: the member's number from 1; SET: a bit per member.
bool DecodeEnumOrSet(const RedoColumnType& col, std::string_view b, RedoValue& v, std::string& err) {
    if (b.empty() || b.size() > 8 || (col.width > 0 && static_cast<int>(b.size()) != col.width)) {
        err = Format("an ENUM or SET value of %d bytes, the record holds %zu", col.width, b.size());
        return false;
    }
    const std::uint64_t n = BigEndianOf(b, 0, b.size());
    if (!col.members) {
        // The definition has no member list: the number itself, which a server maps to the same member.
        SetNumber(v, Digits(n));
        return true;
    }
    const auto& m = *col.members;
    std::string text;
    if (col.kind == RedoValueKind::Enum) {
        if (n >= 1 && n <= m.size()) text = m[n - 1];
    } else {
        for (std::size_t bit = 0; bit < 64 && (n >> bit) != 0; ++bit) {
            if (!((n >> bit) & 1)) continue;
            if (bit >= m.size()) break;
            if (!text.empty()) text += ",";
            text += m[bit];
        }
    }
    v.m_strText = text;
    v.m_strSql = QuoteLiteral(text);
    v.m_bQuoteInFiles = true;
    return true;
}

// CHAR, VARCHAR and the BLOB and TEXT kinds: bytes, or text in the column's character set.
void DecodeString(const RedoColumnType& col, std::string_view b, RedoValue& v) {
    if (col.isBinary) {
        SetBytes(v, b);
        return;
    }
    std::string text = CharsetBytesToUtf8(b, col.collation);
    // InnoDB pads a CHAR with spaces to its length; the server returns it without them.
    if (col.kind == RedoValueKind::Char) text.erase(text.find_last_not_of(' ') + 1);
    SetText(v, std::move(text));
}

void DecodeJson(std::string_view b, RedoValue& v) {
    // The binary log reader's decoder, so that both readers give a document the same text.
    std::string text;
    if (JsonDocumentText(b, text))
        SetText(v, std::move(text));
    else
        SetBytes(v, b);  // not a document the decoder knows: its bytes, so that nothing is lost
}

}  // namespace

bool DecodeRedoFieldValue(const RedoColumnType& col, std::string_view b, bool external, RedoValue& v, std::string& err) {
    v = RedoValue();
    if (external) {
        MarkExternal(col, v);
        return true;
    }
    switch (col.kind) {
        case RedoValueKind::Integer: return DecodeInteger(col, b, v, err);
        case RedoValueKind::Year: return DecodeYear(col, b, v, err);
        case RedoValueKind::Float:
        case RedoValueKind::Double: return DecodeReal(col, b, v, err);
        case RedoValueKind::Bit: return DecodeBit(col, b, v, err);
        case RedoValueKind::Decimal: return DecodeDecimalField(col, b, v, err);
        case RedoValueKind::Date: return DecodeDate(col, b, v, err);
        case RedoValueKind::Time: return DecodeOldTime(col, b, v, err);
        case RedoValueKind::Datetime: return DecodeOldDatetime(col, b, v, err);
        case RedoValueKind::Timestamp: return DecodeTimestamp(col, b, v, err);
        case RedoValueKind::Datetime2: return DecodeDatetime2(col, b, v, err);
        case RedoValueKind::Time2: return DecodeTime2(col, b, v, err);
        case RedoValueKind::Enum:
        case RedoValueKind::Set: return DecodeEnumOrSet(col, b, v, err);
        case RedoValueKind::Char:
        case RedoValueKind::Varchar:
        case RedoValueKind::Blob: DecodeString(col, b, v); return true;
        case RedoValueKind::Json: DecodeJson(b, v); return true;
        case RedoValueKind::Binary:
        case RedoValueKind::Geometry:
        case RedoValueKind::None: SetBytes(v, b); return true;
    }
    err = "a column type without a decoder";
    return false;
}

}  // namespace velquor
