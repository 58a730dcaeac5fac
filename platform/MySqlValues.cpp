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
    // The digits go into buffers as large as the widest type allows (65 digits, 30 after the point)
    char whole[72], fraction[40];
    std::size_t wholeLen = 0, fractionLen = 0;
    auto group = [&](int digits, char* to, std::size_t& len) {
        const int bytes = kGroupBytes[digits];
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i, ++at) {
            std::uint8_t b = static_cast<std::uint8_t>(packed[at]) ^ flip;
            if (at == 0) b ^= 0x80;
            v = (v << 8) | b;
        }
        if (v >= kPow10[digits]) return false;
        for (int i = digits - 1; i >= 0; --i, v /= 10)
            to[len + static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
        len += static_cast<std::size_t>(digits);
        return true;
    };
    if (intDigits % 9 && !group(intDigits % 9, whole, wholeLen)) return DecimalFault::BadGroup;
    for (int i = 0; i < intDigits / 9; ++i)
        if (!group(9, whole, wholeLen)) return DecimalFault::BadGroup;
    for (int i = 0; i < scale / 9; ++i)
        if (!group(9, fraction, fractionLen)) return DecimalFault::BadGroup;
    if (scale % 9 && !group(scale % 9, fraction, fractionLen)) return DecimalFault::BadGroup;

    // The integer part without its leading zeros ("0" when it has no other digit)
    std::size_t first = 0;
    while (first < wholeLen && whole[first] == '0') ++first;
    const std::string_view integer =
        first == wholeLen ? std::string_view("0") : std::string_view(whole + first, wholeLen - first);
    const std::string_view fractionDigits(fraction, fractionLen);
    const bool zero = integer == "0" && fractionDigits.find_first_not_of('0') == std::string_view::npos;
    text.clear();
    text.reserve(integer.size() + fractionDigits.size() + 2);
    if (negative && !zero) text += '-';
    text.append(integer);
    if (scale > 0) {
        text += '.';
        text.append(fractionDigits);
    }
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
