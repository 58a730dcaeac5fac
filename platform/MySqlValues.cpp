#include "platform/MySqlValues.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/ByteCursor.h"
#include "platform/Text.h"

namespace velquor {

namespace {

// Bytes of a group of 0 to 9 digits.
constexpr int kGroupBytes[10] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
constexpr std::uint32_t kPow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

int PartBytes(int digits) { return digits / 9 * 4 + kGroupBytes[digits % 9]; }

// "00" to "99": two digits of a number at a time.
constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The last `width` digits of v (zeros before it where it has fewer) at p; returns the end.
char* PutPaddedDigits(char* p, std::uint64_t v, int width) {
    char* const end = p + width;
    char* q = end;
    for (; q - p >= 2; v /= 100) {
        const char* two = kTwoDigits + 2 * (v % 100);
        q -= 2;
        q[0] = two[0];
        q[1] = two[1];
    }
    if (q > p) *--q = static_cast<char>('0' + v % 10);
    return end;
}

}  // namespace

int DecimalBinarySize(int precision, int scale) {
    if (precision < 0) precision = 0;
    if (scale < 0) scale = 0;
    const int intDigits = precision > scale ? precision - scale : 0;
    return PartBytes(intDigits) + PartBytes(scale);
}

bool IsDecimalType(int precision, int scale) {
    return precision >= 1 && precision <= 65 && scale >= 0 && scale <= 30 && scale <= precision;
}

DecimalFault DecodeDecimal(std::string_view packed, int precision, int scale, std::string& text) {
    if (!IsDecimalType(precision, scale)) return DecimalFault::BadType;
    if (packed.size() != static_cast<std::size_t>(DecimalBinarySize(precision, scale))) return DecimalFault::WrongSize;
    const int intDigits = precision - scale;
    // Positive values have the top bit set; a negative one is stored with every byte inverted.
    const std::uint8_t flip = (static_cast<std::uint8_t>(packed[0]) & 0x80) ? 0x00 : 0xFF;
    const bool negative = flip != 0;
    std::size_t at = 0;
    auto group = [&](int digits, std::uint32_t& v) {
        const int bytes = kGroupBytes[digits];
        v = 0;
        for (int i = 0; i < bytes; ++i, ++at) {
            std::uint8_t b = static_cast<std::uint8_t>(packed[at]) ^ flip;
            if (at == 0) b ^= 0x80;
            v = (v << 8) | b;
        }
        return v < kPow10[digits];
    };
    // The text goes into a buffer as large as the widest type allows (a sign, 65 digits, a point), which the
    // caller's text takes in one assignment; the slot before the digits is for the sign.
    char out[2 + 72 + 40];
    char* p = out + 1;
    bool nonZero = false;
    // The integer part without its leading zeros: its first group that is not zero as it is, the later ones
    // with all their digits; "0" when every group is zero.
    auto integerGroup = [&](int digits) {
        std::uint32_t v;
        if (!group(digits, v)) return false;
        if (nonZero) {
            p = PutPaddedDigits(p, v, digits);
        } else if (v != 0) {
            p = std::to_chars(p, p + 10, v).ptr;
            nonZero = true;
        }
        return true;
    };
    auto fractionGroup = [&](int digits) {
        std::uint32_t v;
        if (!group(digits, v)) return false;
        nonZero = nonZero || v != 0;
        p = PutPaddedDigits(p, v, digits);
        return true;
    };
    if (intDigits % 9 && !integerGroup(intDigits % 9)) return DecimalFault::BadGroup;
    for (int i = 0; i < intDigits / 9; ++i)
        if (!integerGroup(9)) return DecimalFault::BadGroup;
    if (!nonZero) *p++ = '0';
    if (scale > 0) *p++ = '.';
    for (int i = 0; i < scale / 9; ++i)
        if (!fractionGroup(9)) return DecimalFault::BadGroup;
    if (scale % 9 && !fractionGroup(scale % 9)) return DecimalFault::BadGroup;
    // No sign on a zero, whatever its stored sign
    char* from = out + 1;
    if (negative && nonZero) *--from = '-';
    text.assign(from, static_cast<std::size_t>(p - from));
    return DecimalFault::None;
}

CivilDate CivilFromDays(std::int64_t z) {
    // Counted in eras of 400 years (146097 days) from 0000-03-01, so that the leap day ends a year.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    CivilDate c;
    c.day = doy - (153 * mp + 2) / 5 + 1;
    c.month = mp < 10 ? mp + 3 : mp - 9;
    c.year = static_cast<std::int64_t>(yoe) + era * 400 + (c.month <= 2 ? 1 : 0);
    return c;
}

std::string SecondFractionText(std::uint64_t micros, int fsp) {
    if (fsp <= 0) return {};
    if (fsp > 6) fsp = 6;
    static constexpr std::uint32_t kDivisor[7] = {1000000, 100000, 10000, 1000, 100, 10, 1};
    std::string out = ".";
    AppendDigits(out, micros / kDivisor[fsp], fsp);
    return out;
}

// ---- dates and times

const char* TemporalFaultText(TemporalFault fault) {
    switch (fault) {
        case TemporalFault::None: return "is well formed";
        case TemporalFault::BadType: return "has a fractional-second precision above 6 digits";
        case TemporalFault::WrongSize: return "is not as many bytes as its type takes";
        case TemporalFault::Damaged: return "holds a date or time no server stores (damaged bytes)";
    }
    return "cannot be read";
}

int FractionBytes(int fsp) { return fsp < 0 || fsp > 6 ? -1 : (fsp + 1) / 2; }

namespace {

constexpr std::uint64_t kMicrosStep[7] = {1000000, 100000, 10000, 1000, 100, 10, 1};

// The forms below write a value's characters into a buffer of the caller's stack and append them to the text in
// one piece: no character is appended alone and no temporary is made. The longest of them,
// "9999-12-31 23:59:59.999999" and "-838:59:59.999999", take 26 characters.
constexpr std::size_t kTemporalChars = 32;

// Two digits of a field below 100.
char* PutTwo(char* p, std::uint64_t v) { return PutPaddedDigits(p, v, 2); }

// A fraction the server writes for fsp digits: below a second, and no digit beyond the column's.
bool FractionFits(std::uint64_t micros, int fsp) {
    return fsp >= 0 && fsp <= 6 && micros < 1000000 && micros % kMicrosStep[fsp] == 0;
}

char* PutFraction(char* p, std::uint64_t micros, int fsp) {
    if (fsp <= 0) return p;
    *p++ = '.';
    return PutPaddedDigits(p, micros / kMicrosStep[fsp], fsp);
}

// "YYYY-MM-DD" and "HH:MM:SS" (hours of two or three digits) of fields already checked: a year below 10000,
// hours below 1000, the other fields below 100.
char* PutDay(char* p, std::uint64_t y, std::uint64_t m, std::uint64_t d) {
    p = PutPaddedDigits(p, y, 4);
    *p++ = '-';
    p = PutTwo(p, m);
    *p++ = '-';
    return PutTwo(p, d);
}

char* PutClock(char* p, std::uint64_t h, std::uint64_t m, std::uint64_t s) {
    p = PutPaddedDigits(p, h, h < 100 ? 2 : 3);
    *p++ = ':';
    p = PutTwo(p, m);
    *p++ = ':';
    return PutTwo(p, s);
}

bool DateFits(std::uint64_t year, std::uint64_t month, std::uint64_t day) {
    return year <= 9999 && month <= 12 && day <= 31;
}

// The fraction after a packed value's integral part, in microseconds: one byte of hundredths, two of
// ten-thousandths or three of millionths, all unsigned.
std::uint64_t FractionMicros(std::string_view bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::uint64_t f = LoadBE(p, static_cast<int>(bytes.size()));
    return bytes.size() == 1 ? f * 10000 : bytes.size() == 2 ? f * 100 : f;
}

// The checks the packed forms share: a precision a server defines and exactly its bytes.
TemporalFault PackedSize(std::string_view bytes, std::size_t integral, int fsp) {
    const int fraction = FractionBytes(fsp);
    if (fraction < 0) return TemporalFault::BadType;
    if (bytes.size() != integral + static_cast<std::size_t>(fraction)) return TemporalFault::WrongSize;
    return TemporalFault::None;
}

}  // namespace

TemporalFault AppendDate(std::string& out, std::uint64_t year, std::uint64_t month, std::uint64_t day) {
    if (!DateFits(year, month, day)) return TemporalFault::Damaged;
    char buf[kTemporalChars];
    out.append(buf, static_cast<std::size_t>(PutDay(buf, year, month, day) - buf));
    return TemporalFault::None;
}

TemporalFault AppendDatetime(std::string& out, const DatetimeFields& at, int fsp) {
    if (fsp < 0 || fsp > 6) return TemporalFault::BadType;
    if (!DateFits(at.year, at.month, at.day) || at.hour > 23 || at.minute > 59 || at.second > 59 ||
        !FractionFits(at.micros, fsp))
        return TemporalFault::Damaged;
    char buf[kTemporalChars];
    char* p = PutDay(buf, at.year, at.month, at.day);
    *p++ = ' ';
    p = PutClock(p, at.hour, at.minute, at.second);
    p = PutFraction(p, at.micros, fsp);
    out.append(buf, static_cast<std::size_t>(p - buf));
    return TemporalFault::None;
}

TemporalFault AppendTime(std::string& out, bool negative, std::uint64_t hours, std::uint64_t minutes,
                         std::uint64_t seconds, std::uint64_t micros, int fsp) {
    if (fsp < 0 || fsp > 6) return TemporalFault::BadType;
    // TIME spans -838:59:59 to 838:59:59 (with a fraction).
    if (hours > 838 || minutes > 59 || seconds > 59 || !FractionFits(micros, fsp)) return TemporalFault::Damaged;
    char buf[kTemporalChars];
    char* p = buf;
    if (negative) *p++ = '-';
    p = PutClock(p, hours, minutes, seconds);
    p = PutFraction(p, micros, fsp);
    out.append(buf, static_cast<std::size_t>(p - buf));
    return TemporalFault::None;
}

TemporalFault AppendPackedDate(std::string& out, std::uint32_t v) {
    return AppendDate(out, v >> 9, (v >> 5) & 15, v & 31);
}

TemporalFault AppendDecimalTime(std::string& out, std::int64_t hhmmss) {
    const bool negative = hhmmss < 0;
    const std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(hhmmss) : static_cast<std::uint64_t>(hhmmss);
    return AppendTime(out, negative, m / 10000, m / 100 % 100, m % 100, 0, 0);
}

TemporalFault AppendDecimalDatetime(std::string& out, std::int64_t value) {
    if (value < 0) return TemporalFault::Damaged;
    const auto v = static_cast<std::uint64_t>(value);
    const std::uint64_t date = v / 1000000, time = v % 1000000;
    return AppendDatetime(out, {date / 10000, date / 100 % 100, date % 100, time / 10000, time / 100 % 100, time % 100, 0},
                          0);
}

TemporalFault AppendTimestamp(std::string& out, std::uint64_t seconds, std::uint64_t micros, int fsp) {
    if (fsp < 0 || fsp > 6) return TemporalFault::BadType;
    // Four bytes of seconds reach 2106; a wider count is no TIMESTAMP.
    if (seconds > 0xFFFFFFFFull || !FractionFits(micros, fsp)) return TemporalFault::Damaged;
    char buf[kTemporalChars];
    char* p;
    if (seconds == 0 && micros == 0) {
        p = PutDay(buf, 0, 0, 0);
        *p++ = ' ';
        p = PutClock(p, 0, 0, 0);
    } else {
        // Four bytes of seconds end in 2106: the date's fields are within what PutDay writes
        const CivilDate date = CivilFromDays(static_cast<std::int64_t>(seconds / 86400));
        const std::uint64_t rest = seconds % 86400;
        p = PutDay(buf, static_cast<std::uint64_t>(date.year), date.month, date.day);
        *p++ = ' ';
        p = PutClock(p, rest / 3600, rest / 60 % 60, rest % 60);
    }
    p = PutFraction(p, micros, fsp);
    out.append(buf, static_cast<std::size_t>(p - buf));
    return TemporalFault::None;
}

TemporalFault AppendPackedDatetime(std::string& out, std::string_view bytes, int fsp) {
    if (const TemporalFault size = PackedSize(bytes, 5, fsp); size != TemporalFault::None) return size;
    const std::uint64_t v = LoadBE(reinterpret_cast<const std::uint8_t*>(bytes.data()), 5);
    // The top bit is the sign: clear, the value would lie below the zero date, which no DATETIME does (all-zero
    // bytes, say).
    if (!(v & 0x8000000000ull)) return TemporalFault::Damaged;
    // Below the sign: year * 13 + month in 17 bits, then day (5), hour (5), minute (6) and second (6).
    const std::uint64_t ym = (v >> 22) & 0x1FFFF;
    return AppendDatetime(out,
                          {ym / 13, ym % 13, (v >> 17) & 31, (v >> 12) & 31, (v >> 6) & 63, v & 63,
                           FractionMicros(bytes.substr(5))},
                          fsp);
}

TemporalFault AppendPackedTime(std::string& out, std::string_view bytes, int fsp) {
    if (const TemporalFault size = PackedSize(bytes, 3, fsp); size != TemporalFault::None) return size;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The integral part is offset by 2^23 (a value below it is negative), the fraction follows; a negative time
    // with a fraction borrows one second from the integral part. Three bytes of fraction make one 48-bit
    // number with the integral part.
    std::int64_t packed;
    const std::size_t fraction = bytes.size() - 3;
    if (fraction == 3) {
        packed = static_cast<std::int64_t>(LoadBE(p, 6)) - 0x800000000000LL;
    } else {
        std::int64_t whole = static_cast<std::int64_t>(LoadBE(p, 3)) - 0x800000;
        std::int64_t frac = fraction ? static_cast<std::int64_t>(LoadBE(p + 3, static_cast<int>(fraction))) : 0;
        if (whole < 0 && frac) {
            ++whole;
            frac -= std::int64_t {1} << (8 * fraction);
        }
        packed = whole * (std::int64_t {1} << 24) + frac * (fraction == 1 ? 10000 : 100);
    }
    const bool negative = packed < 0;
    const std::uint64_t a = negative ? 0 - static_cast<std::uint64_t>(packed) : static_cast<std::uint64_t>(packed);
    const std::uint64_t hms = a >> 24;
    // Hours in the 10 bits above minutes and seconds; the bit above them is never set.
    return AppendTime(out, negative, hms >> 12, (hms >> 6) & 63, hms & 63, a & 0xFFFFFF, fsp);
}

TemporalFault AppendPackedTimestamp(std::string& out, std::string_view bytes, int fsp) {
    if (const TemporalFault size = PackedSize(bytes, 4, fsp); size != TemporalFault::None) return size;
    const std::uint64_t seconds = LoadBE(reinterpret_cast<const std::uint8_t*>(bytes.data()), 4);
    return AppendTimestamp(out, seconds, FractionMicros(bytes.substr(4)), fsp);
}

std::string UtcDatetimeText(std::int64_t s) {
    // Whole days counted down for an earlier instant, so that the time of day is never negative.
    std::int64_t rem = s % 86400;
    const std::int64_t days = s / 86400 - (rem < 0 ? 1 : 0);
    if (rem < 0) rem += 86400;
    const auto rest = static_cast<std::uint64_t>(rem);
    const CivilDate date = CivilFromDays(days);
    std::string out;
    AppendSignedDigits(out, date.year, 4);  // before the year 0 for the earliest instants
    char buf[kTemporalChars];
    char* p = buf;
    *p++ = '-';
    p = PutTwo(p, date.month);
    *p++ = '-';
    p = PutTwo(p, date.day);
    *p++ = ' ';
    p = PutClock(p, rest / 3600, rest / 60 % 60, rest % 60);
    out.append(buf, static_cast<std::size_t>(p - buf));
    return out;
}

// ---- YEAR and BIT

std::string YearText(std::uint8_t stored, int digits) {
    std::string out;
    AppendDigits(out, stored ? 1900u + stored : 0u, 4);
    return digits == 2 ? out.substr(2) : out;
}

BitFault DecodeBit(std::string_view bytes, std::uint64_t& value) {
    if (bytes.empty() || bytes.size() > 8) return BitFault::WrongSize;
    value = LoadBE(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    return BitFault::None;
}

std::string BitText(std::uint64_t value) {
    if (value <= 1) return value ? "TRUE" : "FALSE";
    std::string out;
    AppendDigits(out, value);
    return out;
}

std::string BitLiteral(std::uint64_t value) {
    std::string digits;
    for (; value; value >>= 1) digits.insert(digits.begin(), static_cast<char>('0' + (value & 1)));
    return "b'" + (digits.empty() ? std::string("0") : digits) + "'";
}

std::string QuoteLiteral(std::string_view bytes, bool escapeDoubleQuote) {
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '\'';
    // The runs between the bytes that need an escape go over whole.
    std::size_t from = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char* escape = nullptr;
        switch (bytes[i]) {
            case '\0': escape = "\\0"; break;
            case '\'': escape = "\\'"; break;
            case '"': escape = escapeDoubleQuote ? "\\\"" : nullptr; break;
            case '\\': escape = "\\\\"; break;
            case '\n': escape = "\\n"; break;
            case '\r': escape = "\\r"; break;
            case '\x1a': escape = "\\Z"; break;
            default: break;
        }
        if (!escape) continue;
        out.append(bytes.data() + from, i - from);
        out += escape;
        from = i + 1;
    }
    out.append(bytes.data() + from, bytes.size() - from);
    out += '\'';
    return out;
}

// ---- floating-point numbers

std::string FloatText(double v, bool isFloat, int scale) {
    char buf[64];
    std::to_chars_result r;
    if (std::isnan(v) || std::isinf(v)) return std::isnan(v) ? "nan" : v < 0 ? "-inf" : "inf";
    if (isFloat) r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v));
    else r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (scale <= 0) return s;
    // The shortest text in fixed notation, then rounded half up (away from zero) to `scale` digits.
    if (s.find_first_of("eE") != std::string::npos) {
        if (isFloat) r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::fixed);
        else r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        s.assign(buf, r.ptr);
    }
    bool neg = !s.empty() && s[0] == '-';
    if (neg) s.erase(0, 1);
    std::size_t dot = s.find('.');
    std::string ip = dot == std::string::npos ? s : s.substr(0, dot);
    std::string fp = dot == std::string::npos ? "" : s.substr(dot + 1);
    if (fp.size() > static_cast<std::size_t>(scale)) {
        bool up = fp[static_cast<std::size_t>(scale)] >= '5';
        fp.resize(static_cast<std::size_t>(scale));
        if (up) {
            std::string digits = ip + fp;
            int i = static_cast<int>(digits.size()) - 1;
            for (; i >= 0; --i) {
                if (digits[static_cast<std::size_t>(i)] == '9') {
                    digits[static_cast<std::size_t>(i)] = '0';
                } else {
                    ++digits[static_cast<std::size_t>(i)];
                    break;
                }
            }
            if (i < 0) digits.insert(0, "1");
            ip = digits.substr(0, digits.size() - fp.size());
            fp = digits.substr(digits.size() - fp.size());
        }
    } else {
        fp.append(static_cast<std::size_t>(scale) - fp.size(), '0');
    }
    bool zero = ip.find_first_not_of('0') == std::string::npos && fp.find_first_not_of('0') == std::string::npos;
    return (neg && !zero ? "-" : "") + ip + "." + fp;
}

// ---- bytes shown as text

std::string HexText(std::string_view b) {
    std::string out = "0x";
    out.reserve(2 + 2 * b.size());
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char ch : b) {
        out += hex[ch >> 4];
        out += hex[ch & 15];
    }
    return out;
}

std::string BytesToDisplay(std::string_view b) {
    bool printable = IsValidUtf8(b);
    for (unsigned char ch : b)
        if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') printable = false;
    return printable ? std::string(b) : HexText(b);
}

namespace {

// A field type code of the server's: the type of an opaque JSON scalar that holds a DECIMAL.
constexpr std::uint8_t kJsonOpaqueDecimal = 246;

// ---- JSON (MySQL's binary form) --------------------------------------------------------------------------------

void JsonString(std::string_view s, std::string& out) {
    out += '"';
    for (unsigned char ch : s) {
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (ch < 0x20) out += Format("\\u%04x", ch);
            else out += static_cast<char>(ch);
        }
    }
    out += '"';
}

bool JsonVarLen(const std::uint8_t* d, std::size_t n, std::size_t& pos, std::uint64_t& len) {
    len = 0;
    for (int i = 0; i < 5; ++i) {
        if (pos >= n) return false;
        std::uint8_t b = d[pos++];
        len |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return true;
    }
    return false;
}

bool JsonValue(std::uint8_t type, const std::uint8_t* d, std::size_t n, int depth, std::string& out);

// How long the text of the value being decoded may grow. Entries of a container may share one child, so a few
// hostile bytes could name the same subtree again and again; a real value's text is a small multiple of its bytes.
thread_local std::size_t t_jsonTextLimit = static_cast<std::size_t>(-1);

bool JsonContainer(bool object, bool large, const std::uint8_t* d, std::size_t n, int depth, std::string& out) {
    std::size_t w = large ? 4 : 2;
    if (depth > 100 || n < 2 * w) return false;
    std::uint64_t count = LoadLE(d, static_cast<int>(w)), size = LoadLE(d + w, static_cast<int>(w));
    if (size > n) return false;
    std::size_t keyEntry = w + 2, valueEntry = 1 + w;
    std::size_t head = 2 * w + (object ? count * keyEntry : 0) + count * valueEntry;
    if (head > size) return false;
    out += object ? '{' : '[';
    for (std::uint64_t i = 0; i < count; ++i) {
        if (out.size() > t_jsonTextLimit) return false;
        if (i) out += ", ";
        if (object) {
            const std::uint8_t* ke = d + 2 * w + i * keyEntry;
            std::uint64_t ko = LoadLE(ke, static_cast<int>(w)), kl = LoadLE(ke + w, 2);
            if (ko + kl > size) return false;
            JsonString(std::string_view(reinterpret_cast<const char*>(d + ko), kl), out);
            out += ": ";
        }
        const std::uint8_t* ve = d + 2 * w + (object ? count * keyEntry : 0) + i * valueEntry;
        std::uint8_t t = ve[0];
        bool inlined = t == 0x04 || t == 0x05 || t == 0x06 || (large && (t == 0x07 || t == 0x08));
        if (inlined) {
            if (!JsonValue(t, ve + 1, w, depth + 1, out)) return false;
        } else {
            std::uint64_t off = LoadLE(ve + 1, static_cast<int>(w));
            // A child lies after the entry tables: an offset into them would name the container itself.
            if (off < head || off >= size) return false;
            if (!JsonValue(t, d + off, static_cast<std::size_t>(size - off), depth + 1, out)) return false;
        }
    }
    out += object ? '}' : ']';
    return true;
}

bool JsonValue(std::uint8_t type, const std::uint8_t* d, std::size_t n, int depth, std::string& out) {
    switch (type) {
    case 0x00: return JsonContainer(true, false, d, n, depth, out);
    case 0x01: return JsonContainer(true, true, d, n, depth, out);
    case 0x02: return JsonContainer(false, false, d, n, depth, out);
    case 0x03: return JsonContainer(false, true, d, n, depth, out);
    case 0x04:
        if (n < 1) return false;
        out += d[0] == 0 ? "null" : d[0] == 1 ? "true" : "false";
        return true;
    case 0x05: if (n < 2) return false; out += std::to_string(static_cast<std::int16_t>(LoadLE(d, 2))); return true;
    case 0x06: if (n < 2) return false; out += std::to_string(LoadLE(d, 2)); return true;
    case 0x07: if (n < 4) return false; out += std::to_string(static_cast<std::int32_t>(LoadLE(d, 4))); return true;
    case 0x08: if (n < 4) return false; out += std::to_string(LoadLE(d, 4)); return true;
    case 0x09: if (n < 8) return false; out += std::to_string(static_cast<std::int64_t>(LoadLE(d, 8))); return true;
    case 0x0a: if (n < 8) return false; out += std::to_string(LoadLE(d, 8)); return true;
    case 0x0b: {
        if (n < 8) return false;
        std::uint64_t bits = LoadLE(d, 8);
        double v;
        std::memcpy(&v, &bits, 8);
        out += FloatText(v, false, 0);
        return true;
    }
    case 0x0c: {
        std::size_t pos = 0;
        std::uint64_t len = 0;
        if (!JsonVarLen(d, n, pos, len) || len > n - pos) return false;
        JsonString(std::string_view(reinterpret_cast<const char*>(d + pos), len), out);
        return true;
    }
    case 0x0f: {  // a MySQL value of another type kept as it is stored
        if (n < 1) return false;
        std::uint8_t ft = d[0];
        std::size_t pos = 1;
        std::uint64_t len = 0;
        if (!JsonVarLen(d, n, pos, len) || len > n - pos) return false;
        const std::uint8_t* v = d + pos;
        if (ft == kJsonOpaqueDecimal && len >= 2 && static_cast<std::uint64_t>(DecimalBinarySize(v[0], v[1])) <= len - 2) {
            std::string t;
            const std::string_view packed(reinterpret_cast<const char*>(v + 2), DecimalBinarySize(v[0], v[1]));
            if (DecodeDecimal(packed, v[0], v[1], t) == DecimalFault::None) {
                out += t;
                return true;
            }
        }
        // Other kinds as MySQL prints them: base64:typeNN:... would need base64; show the bytes in hexadecimal
        out += Format("\"base16:type%u:", ft);
        for (std::uint64_t i = 0; i < len; ++i) out += Format("%02x", v[i]);
        out += '"';
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

bool JsonDocumentText(std::string_view bytes, std::string& out) {
    out.clear();
    // An empty value is the JSON null (what the server keeps for a NULL put into a NOT NULL JSON column).
    if (bytes.empty()) {
        out = "null";
        return true;
    }
    t_jsonTextLimit = 64 * bytes.size() + 4096;
    const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (JsonValue(d[0], d + 1, bytes.size() - 1, 0, out) && !out.empty()) return true;
    out.clear();
    return false;
}

}  // namespace velquor
