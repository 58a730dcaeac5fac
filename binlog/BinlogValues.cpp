#include "binlog/BinlogValues.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/MySqlValues.h"
#include "platform/Text.h"

namespace velquor::binlog {
namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// A number's text: the shown text and the literal are the same.
void SetText(const ColumnLayout& col, BinValue& v, std::string text) {
    if (col.sqlLiterals) v.m_strSql = text;
    v.m_strText = std::move(text);
}

// Texts, and ENUM and SET members, are shown as they are; only their SQL literal is quoted.
void SetString(const ColumnLayout& col, BinValue& v, std::string text) {
    if (col.sqlLiterals) v.m_strSql = SqlQuote(text);
    v.m_strText = std::move(text);
}

// Bytes kept as they are: shown in hex, and bound as bytes (the statement holds a placeholder for them).
void SetBytes(BinValue& v, std::string_view bytes) {
    v.m_bBinary = true;
    v.m_strBytes.assign(bytes);
    v.m_strText = HexText(bytes);
    v.m_strSql = "?";
}

[[gnu::noinline, gnu::cold]] bool TooFewBytes(ByteCursor& c, std::size_t n, std::string& err, const char* what) {
    err = Format("a %s value needs %zu bytes, only %zu are left", what, n, c.Left());
    return false;
}

// Checked for every value: the message of a value cut short is made apart, so that the check itself is inlined
inline bool Need(ByteCursor& c, std::size_t n, std::string& err, const char* what) {
    return c.Has(n) || TooFewBytes(c, n, err, what);
}

}  // namespace

std::string ReplayedCellText(std::string_view columnType, const std::string& cell) {
    if (cell.empty() || cell == "NULL") return cell;
    const std::string t = ToLowerAscii(std::string(columnType));
    const bool temporal = t == "year" || t == "date" || t == "time" || t == "datetime" || t == "timestamp";
    return temporal ? Quoted(cell) : cell;
}

std::string SqlQuote(std::string_view s) { return QuoteLiteral(s); }

std::string TextFromCharset(std::string_view bytes, const std::string& cs) {
    struct Map {
        const char* mysql;
        const char* iconv;
    };
    static const Map maps[] = {
        {"latin1", "CP1252"},      {"latin2", "ISO-8859-2"}, {"latin5", "ISO-8859-9"},  {"latin7", "ISO-8859-13"},
        {"greek", "ISO-8859-7"},   {"hebrew", "ISO-8859-8"}, {"cp1250", "CP1250"},      {"cp1251", "CP1251"},
        {"cp1256", "CP1256"},      {"cp1257", "CP1257"},     {"cp850", "CP850"},        {"cp852", "CP852"},
        {"cp866", "CP866"},        {"koi8r", "KOI8-R"},      {"koi8u", "KOI8-U"},       {"gbk", "GBK"},
        {"gb2312", "GB2312"},      {"gb18030", "GB18030"},   {"big5", "BIG5"},          {"sjis", "SHIFT_JIS"},
        {"cp932", "CP932"},        {"ujis", "EUC-JP"},       {"eucjpms", "EUC-JP-MS"},  {"euckr", "EUC-KR"},
        {"tis620", "TIS-620"},     {"armscii8", "ARMSCII-8"}, {"macroman", "MACINTOSH"}, {"ucs2", "UCS-2BE"},
        {"utf16", "UTF-16BE"},     {"utf16le", "UTF-16LE"},  {"utf32", "UTF-32BE"},
    };
    if (cs.rfind("utf8", 0) == 0 || cs == "ascii" || cs.empty()) {
        if (IsValidUtf8(bytes)) return std::string(bytes);
        // Not UTF-8 although it should be (or the set is not known): read it as the server's default latin1
        if (auto t = ConvertCharset(bytes, "CP1252", "UTF-8")) return *t;
        return std::string(bytes);
    }
    for (const auto& m : maps)
        if (cs == m.mysql)
            if (auto t = ConvertCharset(bytes, m.iconv, "UTF-8")) return *t;
    if (IsValidUtf8(bytes)) return std::string(bytes);
    if (auto t = ConvertCharset(bytes, "CP1252", "UTF-8")) return *t;
    return std::string(bytes);
}




std::string UtcDateTimeText(std::int64_t s) { return UtcDatetimeText(s); }

int FixedValueSize(const ColumnLayout& col) {
    switch (col.type) {
    case kTypeTiny: case kTypeYear: return 1;
    case kTypeShort: return 2;
    case kTypeInt24: case kTypeDate: case kTypeTime: return 3;
    case kTypeLong: case kTypeFloat: case kTypeTimestamp: return 4;
    case kTypeLongLong: case kTypeDouble: case kTypeDateTime: return 8;
    case kTypeNull: return 0;
    case kTypeTime2: return 3 + (col.meta + 1) / 2;
    case kTypeDateTime2: return 5 + (col.meta + 1) / 2;
    case kTypeTimestamp2: return 4 + (col.meta + 1) / 2;
    case kTypeNewDecimal: return DecimalBinarySize(col.meta >> 8, col.meta & 0xFF);
    case kTypeBit: return static_cast<int>((((col.meta >> 8) * 8) + (col.meta & 0xFF) + 7) / 8);
    case kTypeEnum: case kTypeSet: return col.meta & 0xFF;
    default: return -1;
    }
}

namespace {

// The value decoders of the type families, one each: `p` is the cursor's position; each reads the value at it and
// moves the cursor past it, or says why it cannot and leaves the cursor where it was.
bool Fail(std::string& err, std::string why) {
    err = std::move(why);
    return false;
}

bool IntegerValue(const ColumnLayout& col, ByteCursor& c, const std::uint8_t* p, BinValue& v, std::string& err) {
    int n = FixedValueSize(col);
    if (!Need(c, static_cast<std::size_t>(n), err, "integer")) return false;
    std::uint64_t u = LoadLE(p, n);
    c.pos += static_cast<std::size_t>(n);
    // The digits straight into the shown text (and the literal, which is the same)
    char digits[24];
    char* end;
    if (col.isUnsigned) {
        end = std::to_chars(digits, digits + sizeof digits, u).ptr;
    } else {
        int bits = n * 8;
        std::int64_t s = bits == 64 ? static_cast<std::int64_t>(u)
                                    : static_cast<std::int64_t>(u << (64 - bits)) >> (64 - bits);
        end = std::to_chars(digits, digits + sizeof digits, s).ptr;
    }
    v.m_strText.assign(digits, static_cast<std::size_t>(end - digits));
    if (col.sqlLiterals) v.m_strSql = v.m_strText;
    return true;
}

bool FloatingValue(const ColumnLayout& col, ByteCursor& c, const std::uint8_t* p, BinValue& v, std::string& err) {
    bool isFloat = col.type == kTypeFloat;
    std::size_t n = isFloat ? 4 : 8;
    if (!Need(c, n, err, isFloat ? "FLOAT" : "DOUBLE")) return false;
    double d;
    if (isFloat) {
        std::uint32_t bits = static_cast<std::uint32_t>(LoadLE(p, 4));
        float f;
        std::memcpy(&f, &bits, 4);
        d = f;
    } else {
        std::uint64_t bits = LoadLE(p, 8);
        std::memcpy(&d, &bits, 8);
    }
    c.pos += n;
    v.m_strText = FloatText(d, isFloat, col.scale);
    v.m_strSql = std::isfinite(d) ? v.m_strText : "NULL";
    return true;
}

bool DecimalValue(const ColumnLayout& col, ByteCursor& c, const std::uint8_t* p, BinValue& v, std::string& err) {
    int prec = col.meta >> 8, scale = col.meta & 0xFF;
    if (!IsDecimalType(prec, scale))
        return Fail(err, Format("a DECIMAL(%d,%d) is not a valid decimal type", prec, scale));
    std::size_t n = static_cast<std::size_t>(DecimalBinarySize(prec, scale));
    if (!Need(c, n, err, "DECIMAL")) return false;
    // (decoded where it is shown: a fault leaves the text as it was, empty)
    if (DecodeDecimal(std::string_view(reinterpret_cast<const char*>(p), n), prec, scale, v.m_strText) !=
        DecimalFault::None)
        return Fail(err, "a DECIMAL value holds digits that are not decimal");
    c.pos += n;
    if (col.sqlLiterals) v.m_strSql = v.m_strText;
    return true;
}

bool BitValue(const ColumnLayout& col, ByteCursor& c, const std::uint8_t* p, BinValue& v, std::string& err) {
    std::size_t n = static_cast<std::size_t>(FixedValueSize(col));
    if (n > 8) return Fail(err, "a BIT value wider than 64 bits");
    if (!Need(c, n, err, "BIT")) return false;
    std::uint64_t u = 0;
    if (DecodeBit(std::string_view(reinterpret_cast<const char*>(p), n), u) != BitFault::None)
        return Fail(err, "a BIT value of no bytes");
    c.pos += n;
    v.m_strSql = std::to_string(u);
    v.m_strText = BitText(u);
    return true;
}

// YEAR, DATE, TIME, DATETIME and TIMESTAMP in their old and packed forms: the rows event's byte order and
// lengths (the old forms little-endian, the packed ones big-endian with the fraction digits of the metadata);
// the codec checks the fields and writes the text, quoted in both forms.
bool TemporalValue(const ColumnLayout& col, ByteCursor& c, const std::uint8_t* p, BinValue& v, std::string& err) {
    const char* what = "DATETIME";
    int n = 0;
    switch (col.type) {
    case kTypeYear: what = "YEAR", n = 1; break;
    case kTypeDate: what = "DATE", n = 3; break;
    case kTypeTime: what = "TIME", n = 3; break;
    case kTypeDateTime: n = 8; break;
    case kTypeTimestamp: what = "TIMESTAMP", n = 4; break;
    case kTypeTime2: what = "TIME", n = 3 + FractionBytes(col.meta); break;
    case kTypeDateTime2: n = 5 + FractionBytes(col.meta); break;
    default: what = "TIMESTAMP", n = 4 + FractionBytes(col.meta); break;
    }
    if (FractionBytes(col.meta) < 0 && (col.type == kTypeTime2 || col.type == kTypeDateTime2 || col.type == kTypeTimestamp2))
        return Fail(err, Format("a %s value %s", what, TemporalFaultText(TemporalFault::BadType)));
    if (!Need(c, static_cast<std::size_t>(n), err, what)) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    std::string& t = v.m_strText;
    // A date and time with its quotes is longer than a short text keeps in place: its room is taken at once, so
    // that the text does not move as it grows
    if (col.type == kTypeDateTime || col.type == kTypeDateTime2 || col.type == kTypeTimestamp ||
        col.type == kTypeTimestamp2)
        t.reserve(2 + 26);
    t.assign(1, '\'');
    TemporalFault fault = TemporalFault::None;
    switch (col.type) {
    case kTypeYear: t += YearText(p[0], col.yearWidth); break;
    case kTypeDate: fault = AppendPackedDate(t, static_cast<std::uint32_t>(LoadLE(p, 3))); break;
    case kTypeTime:
        fault = AppendDecimalTime(t, static_cast<std::int32_t>(static_cast<std::uint32_t>(LoadLE(p, 3)) << 8) >> 8);
        break;
    case kTypeDateTime: fault = AppendDecimalDatetime(t, static_cast<std::int64_t>(LoadLE(p, 8))); break;
    case kTypeTimestamp: fault = AppendTimestamp(t, LoadLE(p, 4), 0, 0); break;
    case kTypeTime2: fault = AppendPackedTime(t, bytes, col.meta); break;
    case kTypeDateTime2: fault = AppendPackedDatetime(t, bytes, col.meta); break;
    default: fault = AppendPackedTimestamp(t, bytes, col.meta); break;
    }
    if (fault != TemporalFault::None) {
        t.clear();
        return Fail(err, Format("a %s value %s", what, TemporalFaultText(fault)));
    }
    t += '\'';
    if (col.sqlLiterals) v.m_strSql = t;  // digits and punctuation only: the shown text is the literal
    c.pos += static_cast<std::size_t>(n);
    return true;
}

bool EnumOrSetValue(const ColumnLayout& col, ByteCursor& c, const std::uint8_t* p, BinValue& v, std::string& err) {
    std::size_t n = static_cast<std::size_t>(col.meta & 0xFF);
    if (n < 1 || n > 8 || (col.type == kTypeEnum && n > 2))
        return Fail(err, Format("an %s value of %zu bytes", col.type == kTypeEnum ? "ENUM" : "SET", n));
    if (!Need(c, n, err, col.type == kTypeEnum ? "ENUM" : "SET")) return false;
    std::uint64_t u = LoadLE(p, static_cast<int>(n));
    c.pos += n;
    const auto* m = col.members;
    if (col.type == kTypeEnum) {
        if (u == 0) SetString(col, v, "");  // the "" of a value the column did not accept
        else if (m && u <= m->size()) SetString(col, v, (*m)[u - 1]);
        else SetText(col, v, std::to_string(u)), v.m_bMemberUnknown = true;  // members not known: the index
        return true;
    }
    std::string t;
    bool known = m != nullptr;
    for (std::size_t b = 0; b < 64 && known; ++b)
        if ((u >> b) & 1) {
            if (b >= m->size()) {
                known = false;
                break;
            }
            if (!t.empty()) t += ',';
            t += (*m)[b];
        }
    if (known) SetString(col, v, std::move(t));
    else SetText(col, v, std::to_string(u)), v.m_bMemberUnknown = true;
    return true;
}

bool StringValue(const ColumnLayout& col, ByteCursor& c, const std::uint8_t* p, BinValue& v, std::string& err) {
    std::size_t prefix = col.meta > 255 ? 2 : 1;
    if (!Need(c, prefix, err, "string length")) return false;
    std::size_t len = static_cast<std::size_t>(LoadLE(p, static_cast<int>(prefix)));
    if (col.meta && len > col.meta)
        return Fail(err, Format("a string of %zu bytes in a column of at most %u", len, col.meta));
    if (!Need(c, prefix + len, err, "string")) return false;
    std::string_view bytes(reinterpret_cast<const char*>(p + prefix), len);
    c.pos += prefix + len;
    if (col.isBinary) {
        SetBytes(v, bytes);
    } else {
        SetString(col, v, TextFromCharset(bytes, col.charset));
    }
    return true;
}

bool BlobValue(const ColumnLayout& col, ByteCursor& c, const std::uint8_t* p, BinValue& v, std::string& err) {
    std::size_t prefix = col.meta;
    if (col.type == kTypeTinyBlob) prefix = 1;
    if (col.type == kTypeMediumBlob) prefix = 3;
    if (col.type == kTypeLongBlob) prefix = 4;
    if (prefix < 1 || prefix > 4) return Fail(err, Format("a BLOB value with a length field of %zu bytes", prefix));
    if (!Need(c, prefix, err, "BLOB length")) return false;
    std::uint64_t len = LoadLE(p, static_cast<int>(prefix));
    if (!Need(c, prefix + len, err, "BLOB")) return false;
    std::string_view bytes(reinterpret_cast<const char*>(p + prefix), static_cast<std::size_t>(len));
    c.pos += prefix + static_cast<std::size_t>(len);
    if (col.type == kTypeJson) {
        std::string t;
        if (!JsonDocumentText(bytes, t)) {
            // Not a JSON document this reader knows: keep the bytes so that nothing is lost
            SetBytes(v, bytes);
        } else {
            SetString(col, v, std::move(t));
        }
    } else if (col.isBinary || col.type == kTypeGeometry) {
        SetBytes(v, bytes);
    } else {
        SetString(col, v, TextFromCharset(bytes, col.charset));
    }
    return true;
}

}  // namespace

bool DecodeValue(const ColumnLayout& col, ByteCursor& c, BinValue& v, std::string& err) {
    // Every field as a new value has it; the strings keep their room for the value decoded into them next
    v.m_strText.clear();
    v.m_strSql.clear();
    v.m_strBytes.clear();
    v.m_bNull = v.m_bBinary = v.m_bMemberUnknown = false;
    v.m_bPresent = true;
    const std::size_t start = c.pos;
    const std::uint8_t* p = c.data + c.pos;
    bool ok = true;
    switch (col.type) {
    case kTypeTiny: case kTypeShort: case kTypeInt24: case kTypeLong: case kTypeLongLong:
        ok = IntegerValue(col, c, p, v, err);
        break;
    case kTypeFloat: case kTypeDouble:
        ok = FloatingValue(col, c, p, v, err);
        break;
    case kTypeNewDecimal:
        ok = DecimalValue(col, c, p, v, err);
        break;
    case kTypeBit:
        ok = BitValue(col, c, p, v, err);
        break;
    case kTypeYear: case kTypeDate: case kTypeTime: case kTypeTime2: case kTypeDateTime: case kTypeDateTime2:
    case kTypeTimestamp: case kTypeTimestamp2:
        ok = TemporalValue(col, c, p, v, err);
        break;
    case kTypeEnum: case kTypeSet:
        ok = EnumOrSetValue(col, c, p, v, err);
        break;
    case kTypeVarchar: case kTypeVarString: case kTypeString:
        ok = StringValue(col, c, p, v, err);
        break;
    case kTypeBlob: case kTypeTinyBlob: case kTypeMediumBlob: case kTypeLongBlob: case kTypeGeometry:
    case kTypeJson:
        ok = BlobValue(col, c, p, v, err);
        break;
    case kTypeNull:
        v.m_bNull = true;
        v.m_strText = v.m_strSql = "NULL";
        break;
    default:
        ok = Fail(err, Format("a column of type %u, whose values this reader cannot measure", col.type));
        break;
    }
    if (!ok) c.pos = start;
    return ok;
}

}  // namespace velquor::binlog
