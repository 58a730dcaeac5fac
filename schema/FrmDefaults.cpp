// A column's default from its bytes in the .frm's record of default values, as MySQL writes the value in
// SHOW CREATE TABLE. TIMESTAMP values are instants and are written in UTC.
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/MySqlValues.h"
#include "platform/Text.h"
#include "schema/FrmFile.h"
#include "schema/MySqlCharsets.h"
#include "schema/MySqlTypeNames.h"

namespace velquor {

namespace {

// At most the first eight bytes: a wider value (a damaged SET or ENUM width) keeps its low 64 bits.
std::uint64_t Le(std::string_view v, std::size_t n) {
    std::uint64_t x = 0;
    for (std::size_t i = 0; i < n && i < v.size() && i < 8; ++i) x |= static_cast<std::uint64_t>(static_cast<unsigned char>(v[i])) << (8 * i);
    return x;
}

std::uint64_t Be(std::string_view v, std::size_t from, std::size_t n) {
    std::uint64_t x = 0;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = from + i < v.size() ? static_cast<unsigned char>(v[from + i]) : 0;
        x = (x << 8) | c;
    }
    return x;
}

std::int64_t SignExtend(std::uint64_t x, unsigned bytes) {
    if (bytes == 0 || bytes >= 8) return static_cast<std::int64_t>(x);
    std::uint64_t sign = 1ull << (8 * bytes - 1);
    return static_cast<std::int64_t>((x ^ sign) - sign);
}

const std::int64_t kPow10[7] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// Whether a time column's fractional digits are ones a server writes (0 to 6)
bool FractionDigitsFit(int fsp) { return fsp >= 0 && fsp <= 6; }

// The shortest text that reads back as the same FLOAT or DOUBLE, as the server writes it: plain digits for
// moderate exponents, else a mantissa with "e" and the exponent ("1e20", "1.5e-7").
std::string ShortestNumber(double value, bool single) {
    char buf[64];
    std::to_chars_result r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(value),
                                                    std::chars_format::scientific)
                                    : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    std::size_t e = sci.find('e');
    if (e == std::string::npos) return sci;  // inf, nan
    std::string mant = sci.substr(0, e);
    int exp = static_cast<int>(LeadingInt64(std::string_view(sci).substr(e + 1)));  // "e+20", "e-07"
    bool neg = !mant.empty() && mant[0] == '-';
    if (neg) mant.erase(0, 1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    std::string out = neg ? "-" : "";
    if (exp < -4 || exp >= 15) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "e" + std::to_string(exp);
        return out;
    }
    if (exp < 0) {
        out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    } else if (static_cast<std::size_t>(exp) + 1 >= digits.size()) {
        out += digits + std::string(static_cast<std::size_t>(exp) + 1 - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(exp) + 1) + "." + digits.substr(static_cast<std::size_t>(exp) + 1);
    }
    return out;
}

}  // namespace

void DecodeFrmDefaultValue(FrmFieldInfo& f, std::string_view v, bool isNull, int version) {
    f.m_strDefault.clear();
    f.m_byDefaultKind = kDefaultNone;
    f.m_bOnUpdateCurrentTimestamp = 0;
    auto value = [&](std::string text) {
        f.m_strDefault = std::move(text);
        f.m_byDefaultKind = kDefaultValue;
    };
    const std::uint8_t t = f.m_byType;
    const int fsp = f.m_nScale;

    // A generated column's value is computed, never defaulted.
    if (f.m_bAutoIncrement || f.m_byGenerated != kColumnStored) return;
    // BLOB, TEXT and the spatial types have no default but NULL.
    if (IsBlobLikeType(t)) {
        if (f.m_bNullable) {
            f.m_strDefault = "NULL";
            f.m_byDefaultKind = kDefaultNull;
        }
        return;
    }
    if (t == kTypeTimestamp || t == kTypeTimestamp2 || t == kTypeDatetime || t == kTypeDatetime2) {
        // 21: DEFAULT CURRENT_TIMESTAMP, 22: ON UPDATE CURRENT_TIMESTAMP, 23: both, 18: both (older files).
        const std::uint8_t u = f.m_byUnireg;
        if (u == 22 || u == 23 || u == 18) f.m_bOnUpdateCurrentTimestamp = 1;
        if (u == 21 || u == 23 || u == 18) {
            f.m_strDefault = fsp ? Format("CURRENT_TIMESTAMP(%d)", fsp) : "CURRENT_TIMESTAMP";
            f.m_byDefaultKind = kDefaultExpression;
            return;
        }
    }
    if (isNull && f.m_bNullable) {
        f.m_strDefault = "NULL";
        f.m_byDefaultKind = kDefaultNull;
        return;
    }
    if (!f.m_bHasDefault) return;
    if (v.size() < f.m_nRecordWidth || (f.m_nRecordWidth == 0 && t != kTypeBit)) return;

    const bool isUnsigned = f.m_strAttr == "unsigned" || f.m_strAttr == "unsigned zerofill";
    // A date or time default: the codec's text of the bytes; bytes no server writes (a damaged file) give none.
    std::string text;
    auto temporal = [&](TemporalFault fault) {
        if (fault == TemporalFault::None) value(std::move(text));
    };
    switch (t) {
        case kTypeTiny:
        case kTypeShort:
        case kTypeInt24:
        case kTypeLong:
        case kTypeLongLong: {
            std::uint64_t x = Le(v, f.m_nRecordWidth);
            if (isUnsigned) value(std::to_string(x));
            else value(std::to_string(SignExtend(x, f.m_nRecordWidth)));
            break;
        }
        case kTypeFloat: {
            std::uint32_t bits = static_cast<std::uint32_t>(Le(v, 4));
            float x;
            std::memcpy(&x, &bits, 4);
            value(f.m_bFixedDecimals ? Format("%.*f", fsp, static_cast<double>(x)) : ShortestNumber(x, true));
            break;
        }
        case kTypeDouble: {
            std::uint64_t bits = Le(v, 8);
            double x;
            std::memcpy(&x, &bits, 8);
            value(f.m_bFixedDecimals ? Format("%.*f", fsp, x) : ShortestNumber(x, false));
            break;
        }
        case kTypeNewDecimal: {
            // Bytes that make no DECIMAL of the column's type (a damaged file) give no default.
            std::string text;
            const std::string_view packed = v.substr(0, static_cast<std::size_t>(DecimalBinarySize(f.m_nLength, f.m_nScale)));
            if (DecodeDecimal(packed, f.m_nLength, f.m_nScale, text) == DecimalFault::None) value(std::move(text));
            break;
        }
        case kTypeDecimalOld: {
            std::string s(v);
            std::size_t a = s.find_first_not_of(' ');
            value(a == std::string::npos ? std::string() : TrimRight(s.substr(a)));
            break;
        }
        case kTypeTimestamp:
            if (f.m_nStoredLength > 19) {  // MariaDB's TIMESTAMP(n): seconds, then the fraction in n digits
                if (!FractionDigitsFit(fsp)) break;  // no time type has them: the file is damaged
                const std::uint64_t frac = Be(v, 4, v.size() - 4);
                temporal(AppendTimestamp(text, Be(v, 0, 4), frac * static_cast<std::uint64_t>(kPow10[6 - fsp]), fsp));
            } else {
                temporal(AppendTimestamp(text, Le(v, 4), 0, 0));
            }
            break;
        case kTypeTimestamp2: temporal(AppendPackedTimestamp(text, v, fsp)); break;
        case kTypeDate:
        case kTypeNewDate: temporal(AppendPackedDate(text, static_cast<std::uint32_t>(Le(v, 3)))); break;
        case kTypeTime:
            if (f.m_nStoredLength > 10) {  // MariaDB's TIME(n): microseconds from -838:59:59, shifted to n digits
                if (!FractionDigitsFit(fsp) || v.size() > 6) break;  // no time type has them: the file is damaged
                const std::int64_t zero = 3020400LL * 1000000LL / kPow10[6 - fsp];
                std::int64_t full = (static_cast<std::int64_t>(Be(v, 0, v.size())) - zero) * kPow10[6 - fsp];
                const bool neg = full < 0;
                if (neg) full = -full;
                const std::int64_t sec = full / 1000000;
                temporal(AppendTime(text, neg, static_cast<std::uint64_t>(sec / 3600), sec / 60 % 60, sec % 60,
                                    static_cast<std::uint64_t>(full % 1000000), fsp));
            } else {
                temporal(AppendDecimalTime(text, SignExtend(Le(v, 3), 3)));
            }
            break;
        case kTypeTime2: temporal(AppendPackedTime(text, v, fsp)); break;
        case kTypeDatetime:
            if (f.m_nStoredLength > 19) {  // MariaDB's DATETIME(n): one number of microseconds, shifted
                if (!FractionDigitsFit(fsp)) break;  // no time type has them: the file is damaged
                std::uint64_t p = Be(v, 0, v.size()) * static_cast<std::uint64_t>(kPow10[6 - fsp]);
                DatetimeFields at;
                at.micros = p % 1000000;
                p /= 1000000;
                at.second = p % 60, at.minute = p / 60 % 60, at.hour = p / 3600 % 24;
                p /= 86400;
                at.day = p % 32, at.month = p / 32 % 13, at.year = p / 32 / 13;
                temporal(AppendDatetime(text, at, fsp));
            } else {
                temporal(AppendDecimalDatetime(text, static_cast<std::int64_t>(Le(v, 8))));
            }
            break;
        case kTypeDatetime2: temporal(AppendPackedDatetime(text, v, fsp)); break;
        case kTypeYear: value(YearText(static_cast<std::uint8_t>(v[0]), f.m_nStoredLength == 2 ? 2 : 4)); break;
        case kTypeString:
        case kTypeVarString:
            value(TrimRight(CharsetBytesToUtf8(v, f.m_nCollation)));
            break;
        case kOwnBinary: value(std::string(v)); break;
        case kTypeVarchar:
        case kOwnVarbinary: {
            std::string_view bytes;
            if (version < 8 || f.m_byStoredType == kTypeVarString) {
                bytes = v;  // kept like a CHAR: full width, padded with spaces
            } else {
                std::size_t prefix = f.m_nStoredLength < 256 ? 1 : 2;
                std::size_t length = static_cast<std::size_t>(Le(v, prefix));
                length = std::min<std::size_t>(length, v.size() - prefix);
                bytes = v.substr(prefix, length);
            }
            if (t == kOwnVarbinary) {
                value(version < 8 || f.m_byStoredType == kTypeVarString ? TrimRight(std::string(bytes))
                                                                         : std::string(bytes));
            } else {
                std::string text = CharsetBytesToUtf8(bytes, f.m_nCollation);
                value(version < 8 || f.m_byStoredType == kTypeVarString ? TrimRight(text) : text);
            }
            break;
        }
        case kTypeEnum: {
            std::uint64_t n = Le(v, f.m_nRecordWidth);
            if (n == 0) value("");
            else if (n <= f.m_arrValues.size()) value(f.m_arrValues[n - 1]);
            break;
        }
        case kTypeSet: {
            std::uint64_t mask = Le(v, f.m_nRecordWidth);
            std::string text;
            for (std::size_t i = 0; i < f.m_arrValues.size() && i < 64; ++i) {
                if (mask & (1ull << i)) {
                    if (!text.empty()) text += ',';
                    text += f.m_arrValues[i];
                }
            }
            value(text);
            break;
        }
        case kTypeBit: {
            std::uint64_t x = 0;
            if (DecodeBit(v, x) != BitFault::None) break;  // wider than a BIT(64): a damaged file
            f.m_strDefault = BitLiteral(x);
            f.m_byDefaultKind = kDefaultExpression;
            break;
        }
        default: break;  // a type without a decodable default
    }
}

}  // namespace velquor
