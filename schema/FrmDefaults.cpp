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

std::string TimestampText(std::uint64_t seconds, std::int64_t micros, int fsp) {
    if (seconds == 0 && micros == 0) return "0000-00-00 00:00:00" + SecondFractionText(0, fsp);
    const CivilDate date = CivilFromDays(static_cast<std::int64_t>(seconds / 86400));
    unsigned s = static_cast<unsigned>(seconds % 86400);
    return Format("%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(date.year), date.month, date.day, s / 3600,
                  s / 60 % 60, s % 60) +
           SecondFractionText(static_cast<std::uint64_t>(micros), fsp);
}

std::string DatetimeText(std::int64_t y, std::int64_t mo, std::int64_t d, std::int64_t h, std::int64_t mi,
                         std::int64_t s, std::int64_t micros, int fsp) {
    return Format("%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(y), static_cast<long long>(mo),
                  static_cast<long long>(d), static_cast<long long>(h), static_cast<long long>(mi),
                  static_cast<long long>(s)) +
           SecondFractionText(static_cast<std::uint64_t>(micros), fsp);
}

std::string TimeText(bool negative, std::int64_t h, std::int64_t m, std::int64_t s, std::int64_t micros, int fsp) {
    return Format("%s%02lld:%02lld:%02lld", negative ? "-" : "", static_cast<long long>(h), static_cast<long long>(m),
                  static_cast<long long>(s)) +
           SecondFractionText(static_cast<std::uint64_t>(micros), fsp);
}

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
            if (f.m_nStoredLength > 19) {  // MariaDB's TIMESTAMP(n)
                if (!FractionDigitsFit(fsp)) break;  // no time type has them: the file is damaged
                std::uint64_t frac = Be(v, 4, v.size() - 4);
                value(TimestampText(Be(v, 0, 4), static_cast<std::int64_t>(frac) * kPow10[6 - fsp], fsp));
            } else {
                value(TimestampText(Le(v, 4), 0, 0));
            }
            break;
        case kTypeTimestamp2: {
            std::int64_t micros = 0;
            if (fsp >= 5) micros = SignExtend(Be(v, 4, 3), 3);
            else if (fsp >= 3) micros = SignExtend(Be(v, 4, 2), 2) * 100;
            else if (fsp >= 1) micros = static_cast<std::int64_t>(Be(v, 4, 1)) * 10000;
            value(TimestampText(Be(v, 0, 4), micros, fsp));
            break;
        }
        case kTypeDate:
        case kTypeNewDate: {
            std::uint64_t x = Le(v, 3);
            value(Format("%04u-%02u-%02u", static_cast<unsigned>(x >> 9), static_cast<unsigned>((x >> 5) & 15),
                         static_cast<unsigned>(x & 31)));
            break;
        }
        case kTypeTime:
            if (f.m_nStoredLength > 10) {  // MariaDB's TIME(n): microseconds from -838:59:59, shifted to n digits
                if (!FractionDigitsFit(fsp)) break;  // no time type has them: the file is damaged
                const std::int64_t zero = 3020400LL * 1000000LL / kPow10[6 - fsp];
                std::int64_t full = (static_cast<std::int64_t>(Be(v, 0, v.size())) - zero) * kPow10[6 - fsp];
                bool neg = full < 0;
                if (neg) full = -full;
                std::int64_t sec = full / 1000000;
                value(TimeText(neg, sec / 3600, sec / 60 % 60, sec % 60, full % 1000000, fsp));
            } else {
                std::int64_t x = SignExtend(Le(v, 3), 3);
                bool neg = x < 0;
                if (neg) x = -x;
                value(TimeText(neg, x / 10000, x / 100 % 100, x % 100, 0, 0));
            }
            break;
        case kTypeTime2: {
            // MySQL's packed TIME: hours, minutes, seconds in the integer part, microseconds below bit 24.
            std::int64_t intpart = static_cast<std::int64_t>(Be(v, 0, 3)) - 0x800000;
            std::int64_t packed;
            if (fsp >= 5) {
                packed = static_cast<std::int64_t>(Be(v, 0, 6)) - 0x800000000000LL;
            } else if (fsp >= 1) {
                const bool two = fsp >= 3;
                std::int64_t frac = static_cast<std::int64_t>(Be(v, 3, two ? 2 : 1));
                if (intpart < 0 && frac) {
                    ++intpart;
                    frac -= two ? 0x10000 : 0x100;
                }
                packed = intpart * (1LL << 24) + frac * (two ? 100 : 10000);
            } else {
                packed = intpart * (1LL << 24);
            }
            bool neg = packed < 0;
            if (neg) packed = -packed;
            std::int64_t hms = packed >> 24, micros = packed % (1LL << 24);
            value(TimeText(neg, (hms >> 12) % (1 << 10), (hms >> 6) % (1 << 6), hms % (1 << 6), micros, fsp));
            break;
        }
        case kTypeDatetime:
            if (f.m_nStoredLength > 19) {  // MariaDB's DATETIME(n): one number of microseconds, shifted
                if (!FractionDigitsFit(fsp)) break;  // no time type has them: the file is damaged
                std::uint64_t p = Be(v, 0, v.size()) * static_cast<std::uint64_t>(kPow10[6 - fsp]);
                std::int64_t micros = static_cast<std::int64_t>(p % 1000000);
                p /= 1000000;
                std::int64_t s = p % 60, mi = (p / 60) % 60, h = (p / 3600) % 24;
                p /= 86400;
                std::int64_t d = p % 32, mo = (p / 32) % 13, y = p / 32 / 13;
                value(DatetimeText(y, mo, d, h, mi, s, micros, fsp));
            } else {
                std::uint64_t x = Le(v, 8);
                value(DatetimeText(static_cast<std::int64_t>(x / 10000000000ULL), x / 100000000 % 100,
                                   x / 1000000 % 100, x / 10000 % 100, x / 100 % 100, x % 100, 0, 0));
            }
            break;
        case kTypeDatetime2: {
            std::int64_t intpart = static_cast<std::int64_t>(Be(v, 0, 5)) - 0x8000000000LL;
            // A DATETIME is never negative: bytes below the zero date (all zeros, say) are no value the server
            // stores, so they give no default rather than a nonsense date.
            if (intpart < 0) break;
            std::int64_t frac = 0;
            if (fsp >= 5) frac = SignExtend(Be(v, 5, 3), 3);
            else if (fsp >= 3) frac = SignExtend(Be(v, 5, 2), 2) * 100;
            else if (fsp >= 1) frac = SignExtend(Be(v, 5, 1), 1) * 10000;
            std::int64_t packed = intpart * (1LL << 24) + frac;
            if (packed < 0) packed = -packed;
            std::int64_t micros = packed % (1LL << 24), ymdhms = packed >> 24;
            std::int64_t ymd = ymdhms >> 17, ym = ymd >> 5, hms = ymdhms % (1 << 17);
            value(DatetimeText(ym / 13, ym % 13, ymd % (1 << 5), hms >> 12, (hms >> 6) % (1 << 6), hms % (1 << 6),
                               micros, fsp));
            break;
        }
        case kTypeYear: {
            unsigned y = static_cast<unsigned char>(v[0]);
            bool two = f.m_nStoredLength == 2;
            if (y == 0) value(two ? "00" : "0000");
            else value(two ? Format("%02u", (1900 + y) % 100) : Format("%04u", 1900 + y));
            break;
        }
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
            std::uint64_t x = Be(v, 0, std::min<std::size_t>(v.size(), 8));
            std::string digits;
            for (; x; x >>= 1) digits.insert(digits.begin(), static_cast<char>('0' + (x & 1)));
            f.m_strDefault = "b'" + (digits.empty() ? std::string("0") : digits) + "'";
            f.m_byDefaultKind = kDefaultExpression;
            break;
        }
        default: break;  // a type without a decodable default
    }
}

}  // namespace velquor
