#include "platform/MySqlValues.h"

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
    std::string whole, fraction;
    auto group = [&](int digits, std::string& to) {
        const int bytes = kGroupBytes[digits];
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i, ++at) {
            std::uint8_t b = static_cast<std::uint8_t>(packed[at]) ^ flip;
            if (at == 0) b ^= 0x80;
            v = (v << 8) | b;
        }
        if (v >= kPow10[digits]) return false;
        AppendDigits(to, v, digits);
        return true;
    };
    if (intDigits % 9 && !group(intDigits % 9, whole)) return DecimalFault::BadGroup;
    for (int i = 0; i < intDigits / 9; ++i)
        if (!group(9, whole)) return DecimalFault::BadGroup;
    for (int i = 0; i < scale / 9; ++i)
        if (!group(9, fraction)) return DecimalFault::BadGroup;
    if (scale % 9 && !group(scale % 9, fraction)) return DecimalFault::BadGroup;

    const std::size_t first = whole.find_first_not_of('0');
    whole = first == std::string::npos ? "0" : whole.substr(first);
    const bool zero = whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
    text = (negative && !zero ? "-" : "") + whole + (scale > 0 ? "." + fraction : "");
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

}  // namespace velquor
