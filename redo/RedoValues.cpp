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

#include "platform/ByteCursor.h"
#include "platform/MySqlValues.h"
#include "platform/Text.h"
#include "schema/MySqlCharsets.h"
#include "schema/MySqlTypeNames.h"

namespace velquor {

namespace {

std::uint64_t BigEndianOf(std::string_view b, std::size_t from, std::size_t n) {
    return from < b.size() ? LoadBE(b.substr(from, n)) : 0;
}

// A number with `digits` digits after the point, rounded from its exact binary value; the same in every locale.
std::string FixedText(double v, int digits) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

std::string Digits(std::uint64_t v) {
    std::string out;
    AppendDigits(out, v);
    return out;
}

void SetNumber(RedoValue& v, std::string text) {
    v.m_strText = text;
    v.m_strSql = std::move(text);
}

// A date or time from the codec, shown and saved in single quotes (its text holds digits and punctuation
// only); false, with err set, on the codec's fault.
template <class Append>
bool SetTemporal(RedoValue& v, const char* what, std::string& err, Append append) {
    std::string text(1, '\'');
    const TemporalFault fault = append(text);
    if (fault != TemporalFault::None) {
        err = Format("a %s value %s", what, TemporalFaultText(fault));
        return false;
    }
    text += '\'';
    v.m_strSql = text;
    v.m_strText = std::move(text);
    return true;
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
    // Binary values reach a server only as bound parameters; the save form carries them (DecodeRedoColumnValue).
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
    const std::string text = "'" + YearText(static_cast<std::uint8_t>(b[0]), col.length == 2 ? 2 : 4) + "'";
    v.m_strText = text;
    v.m_strSql = text;
    return true;
}

// FLOAT and DOUBLE: little-endian IEEE-754.
bool DecodeReal(const RedoColumnType& col, std::string_view b, RedoValue& v, std::string& err) {
    const bool single = col.kind == RedoValueKind::Float;
    if (!HasWidth(col, b, single ? "FLOAT" : "DOUBLE", err)) return false;
    auto littleEndian = [&](int from) {
        return static_cast<std::uint32_t>(LoadLE(reinterpret_cast<const std::uint8_t*>(b.data()) + from, 4));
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

bool DecodeBitField(const RedoColumnType& col, std::string_view b, RedoValue& v, std::string& err) {
    std::uint64_t n = 0;
    if (b.size() != static_cast<std::size_t>(col.width) || DecodeBit(b, n) != BitFault::None) {
        err = Format("a BIT(%u) value takes %d bytes, the record holds %zu", col.length, col.width, b.size());
        return false;
    }
    v.m_strText = BitText(n);
    v.m_strSql = Digits(n);
    return true;
}

bool DecodeDecimalField(const RedoColumnType& col, std::string_view b, RedoValue& v, std::string& err) {
    std::string text;
    if (!DecimalText(b, col.length, col.scale, text, err)) return false;
    SetNumber(v, text);
    return true;
}

// DATE, the old TIME and DATETIME, TIMESTAMP and the packed DATETIME2 and TIME2 of 5.6 and later: InnoDB keeps
// every one big-endian; DATE, the old TIME and the old DATETIME as signed numbers with their top bit inverted
// (so that bytes sort as values), TIMESTAMP as unsigned seconds, the packed forms as the server packs them. The
// codec checks the fields and writes the text.
bool DecodeTemporal(const RedoColumnType& col, std::string_view b, RedoValue& v, std::string& err) {
    const char* what = col.kind == RedoValueKind::Date      ? "DATE"
                       : col.kind == RedoValueKind::Timestamp ? "TIMESTAMP"
                       : col.kind == RedoValueKind::Time || col.kind == RedoValueKind::Time2 ? "TIME"
                                                                                             : "DATETIME";
    if (!HasWidth(col, b, what, err)) return false;
    const int fsp = FspOf(col);
    const std::uint64_t stored = BigEndianOf(b, 0, std::min<std::size_t>(b.size(), 8));
    return SetTemporal(v, what, err, [&](std::string& text) {
        switch (col.kind) {
            case RedoValueKind::Date:
                // The sign bit is always set: a date is never below zero.
                if (stored < 0x800000) return TemporalFault::Damaged;
                return AppendPackedDate(text, static_cast<std::uint32_t>(stored - 0x800000));
            case RedoValueKind::Time:
                return AppendDecimalTime(text, static_cast<std::int64_t>(stored) - 0x800000);
            case RedoValueKind::Datetime:
                // Zero stays zero; any other value has its top bit inverted.
                return AppendDecimalDatetime(text, static_cast<std::int64_t>(stored ? stored ^ 0x8000000000000000ull : 0));
            case RedoValueKind::Timestamp: return AppendPackedTimestamp(text, b, fsp);
            case RedoValueKind::Datetime2: return AppendPackedDatetime(text, b, fsp);
            default: return AppendPackedTime(text, b, fsp);
        }
    });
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
        case RedoValueKind::Bit: return DecodeBitField(col, b, v, err);
        case RedoValueKind::Decimal: return DecodeDecimalField(col, b, v, err);
        case RedoValueKind::Date:
        case RedoValueKind::Time:
        case RedoValueKind::Datetime:
        case RedoValueKind::Timestamp:
        case RedoValueKind::Datetime2:
        case RedoValueKind::Time2: return DecodeTemporal(col, b, v, err);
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
