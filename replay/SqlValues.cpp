/*
 * Turns SQL values into the text a column stores, and later compares, matches and computes with
 * them. Numbers pass through an exact decimal form, texts through the weights of their collation,
 * dates and times through broken-down fields. StoreValue first builds the stored text and then
 * lets TypeCell derive a typed form from it, which CompareCell uses in place of parsing the text
 * again; a cell whose text changes therefore has to go through TypeCell once more.
 * StoreValueClipped tries the same strict store and falls back on a nearby value or the column's
 * implicit default. Nothing is kept between calls: results and refusal reasons go out through the
 * parameters.
 */
#include "replay/SqlValues.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/Text.h"
#include "replay/TextWeights.h"

namespace velquor::replay {

namespace {

// ---------------------------------------------------------------- exact decimal numbers

// value = digits * 10^exp; digits without leading zeros ("" is zero).
struct DecNum {
    // Normalise clears it for zero, so a normalised number has no negative zero.
    bool neg = false;
    // Most significant digit first: 1200 is "12" with exp 2, and 0.05 is "5" with exp -2.
    std::string digits;
    int exp = 0;
    // Holds for normalised numbers; a raw "0" in digits would not be taken for zero.
    bool IsZero() const { return digits.empty(); }
};

// It bounds the integer digits ToFixed writes, so a text such as 1e99999 cannot build a string
// with that many zeros.
constexpr int kMaxExp = 400;  // beyond any column's range: such numbers only ever fail a range check

// Strips zeros at both ends and moves the trailing ones into the exponent: "00120" with exp -1
// becomes "12" with exp 0, still 12. CompareMagnitude finds the decimal point by counting digits
// and needs the leading zeros gone.
void Normalise(DecNum& d) {
    std::size_t z = d.digits.find_first_not_of('0');
    d.digits = z == std::string::npos ? std::string() : d.digits.substr(z);
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
        ++d.exp;
    }
    // Zero gets a single form, so -0 and 0e5 are the same as 0.
    if (d.digits.empty()) {
        d.exp = 0;
        d.neg = false;
    }
}

// A number at the start of s after blanks; consumed is 0 when there is none.
bool ParseDec(std::string_view s, DecNum& d, std::size_t& consumed) {
    // A failed parse leaves zero behind; LooseNumber and TextNumber rely on this when they ignore
    // the result.
    d = DecNum();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        d.neg = s[i] == '-';
        ++i;
    }
    std::string intd, fracd;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) intd.push_back(s[i++]);
    // The point is taken when a digit stands on at least one side of it: "5." is 5 and ".5" is
    // 0.5, but a lone "." is no number.
    if (i < s.size() && s[i] == '.') {
        std::size_t k = i + 1;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) fracd.push_back(s[k++]);
        if (!intd.empty() || !fracd.empty()) i = k;
    }
    // Blanks or a sign may have been passed by now; consumed still goes back to 0, as they make no
    // number by themselves.
    if (intd.empty() && fracd.empty()) {
        consumed = 0;
        d = DecNum();
        return false;
    }
    long e = 0;
    // The exponent counts only with at least one digit in it. In "12e" the number ends before the
    // e, so it reads as 12 with 2 characters consumed, and ParseDecWhole refuses the text.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t k = i + 1;
        bool eneg = false;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) eneg = s[k++] == '-';
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
            while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
                // Once e has reached 100000 further digits are consumed but not added, so an
                // exponent of any length stays below a million and cannot overflow.
                if (e < 100000) e = e * 10 + (s[k] - '0');
                ++k;
            }
            if (eneg) e = -e;
            i = k;
        }
    }
    d.digits = intd + fracd;
    // Joining the fraction to the integer digits shifts the value by the fraction's length. 12.5e3
    // gives digits "125" and exponent 3 - 1 = 2, which is 12500.
    long ex = e - static_cast<long>(fracd.size());
    // A very long fraction or a huge exponent is held within what exp can store.
    d.exp = static_cast<int>(std::clamp(ex, -100000L, 100000L));
    Normalise(d);
    consumed = i;
    return true;
}

// Parses the whole text (blanks around allowed) as a number.
bool ParseDecWhole(std::string_view s, DecNum& d) {
    std::size_t used = 0;
    if (!ParseDec(s, d, used)) return false;
    while (used < s.size() && std::isspace(static_cast<unsigned char>(s[used]))) ++used;
    // When text follows the number, d keeps the leading number although the result is false:
    // "12abc" leaves 12 there.
    return used == s.size();
}

// Compares without writing the numbers out, so exponents of any size cost nothing. Both sides have
// to be normalised.
int CompareMagnitude(const DecNum& a, const DecNum& b) {
    // Zero is settled first: its empty digits give it the place 0, which would rank it above 0.05
    // with its place of 1 - 2 = -1.
    if (a.IsZero() || b.IsZero()) return a.IsZero() == b.IsZero() ? 0 : a.IsZero() ? -1 : 1;
    // Digits plus exponent tell how many places the number has before its decimal point: 5e2 has 1
    // + 2 = 3 and beats 99 with 2.
    const long ta = static_cast<long>(a.digits.size()) + a.exp, tb = static_cast<long>(b.digits.size()) + b.exp;
    if (ta != tb) return ta < tb ? -1 : 1;
    const std::size_t n = std::max(a.digits.size(), b.digits.size());
    for (std::size_t i = 0; i < n; ++i) {
        // With the first digits at the same place, the shorter number continues with zeros: "5"
        // against "51" compares 5 with 5, then 0 with 1.
        const char x = i < a.digits.size() ? a.digits[i] : '0', y = i < b.digits.size() ? b.digits[i] : '0';
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// A differing sign decides alone. Between two negatives the magnitude's answer is turned round: 3
// is below 5, so -3 is above -5.
int CompareDec(const DecNum& a, const DecNum& b) {
    const bool na = a.neg && !a.IsZero(), nb = b.neg && !b.IsZero();
    if (na != nb) return na ? -1 : 1;
    const int m = CompareMagnitude(a, b);
    return na ? -m : m;
}

// The magnitude rounded half away from zero to `scale` decimals, as integer and fraction digit texts. False
// when the number is too large to write out.
bool ToFixed(const DecNum& d, int scale, std::string& ip, std::string& fp) {
    // Normalised zero has no digits to work on; it still gets its decimals, so a DECIMAL(5,2)
    // holds "0.00".
    if (d.IsZero()) {
        ip = "0";
        fp.assign(static_cast<std::size_t>(std::max(scale, 0)), '0');
        return true;
    }
    // Counts the integer digits the number would need. On false, ip and fp are left as the caller
    // passed them.
    if (d.exp + static_cast<long>(d.digits.size()) > kMaxExp) return false;
    std::string a = d.digits;
    int f = 0;  // decimals of a
    if (d.exp >= 0) a.append(static_cast<std::size_t>(d.exp), '0');
    else f = -d.exp;
    // Drops the surplus decimals and rounds by the first dropped digit. 12.345 at scale 2: "12345"
    // has 3 decimals, one is dropped, the 5 rounds "1234" up to "1235", which splits into 12 and
    // 35.
    if (f > scale) {
        const std::size_t drop = static_cast<std::size_t>(f - scale);
        char round = '0';
        // When exactly all digits go, the first one still decides: 0.5 at scale 0 becomes 1. When
        // more places go than there are digits, as in 0.004 at scale 1, a zero is the first
        // dropped digit and the result is 0.
        if (drop <= a.size()) {
            round = a[a.size() - drop];
            a.resize(a.size() - drop);
        } else {
            a.clear();
        }
        if (round >= '5') {
            // The carry runs from the last kept digit to the left, turning nines into zeros until
            // another digit can take it.
            int i = static_cast<int>(a.size()) - 1;
            for (; i >= 0; --i) {
                if (a[static_cast<std::size_t>(i)] == '9') {
                    a[static_cast<std::size_t>(i)] = '0';
                } else {
                    ++a[static_cast<std::size_t>(i)];
                    break;
                }
            }
            // The carry left the front, or no digit was kept. 9.95 at scale 1 keeps "99", which
            // becomes "00" and then "100", read as 10.0.
            if (i < 0) a.insert(a.begin(), '1');
        }
        f = scale;
    }
    if (f < scale) {
        a.append(static_cast<std::size_t>(scale - f), '0');
        f = scale;
    }
    // Leading zeros ensure one integer digit before the decimals: 0.05 at scale 2 goes from "5" to
    // "005", split into 0 and 05.
    if (a.size() < static_cast<std::size_t>(f) + 1) a.insert(0, static_cast<std::size_t>(f) + 1 - a.size(), '0');
    ip = a.substr(0, a.size() - static_cast<std::size_t>(f));
    fp = a.substr(a.size() - static_cast<std::size_t>(f));
    const std::size_t z = ip.find_first_not_of('0');
    ip = z == std::string::npos ? "0" : ip.substr(z);
    return true;
}

// Expects the two parts ToFixed gives. The sign is dropped when rounding left nothing but zeros,
// so -0.004 at two decimals is "0.00" and not "-0.00".
std::string DecText(bool neg, const std::string& ip, const std::string& fp) {
    const bool zero = ip == "0" && fp.find_first_not_of('0') == std::string::npos;
    return std::string(neg && !zero ? "-" : "") + ip + (fp.empty() ? "" : "." + fp);
}

std::string DecToText(const DecNum& d) {
    if (d.IsZero()) return "0";
    std::string ip, fp;
    // The scale is the number's own count of decimals, so ToFixed has nothing to round and the
    // text is exact.
    const int scale = d.exp < 0 ? -d.exp : 0;
    // A number too large to write out becomes a short text that still parses as a number past
    // every column range.
    if (!ToFixed(d, scale, ip, fp)) return d.neg ? "-1e400" : "1e400";
    return DecText(d.neg, ip, fp);
}

// The bytes of a hexadecimal literal as an unsigned number.
DecNum HexNumber(const std::string& bytes) {
    // Up to 8 bytes fit exactly in 64 bits; longer ones are taken by their last 8 (the server's own limit)
    std::uint64_t v = 0;
    const std::size_t from = bytes.size() > 8 ? bytes.size() - 8 : 0;
    // The first byte is the most significant one: the bytes 01 02 give 1 * 256 + 2 = 258. No bytes
    // at all give 0.
    for (std::size_t i = from; i < bytes.size(); ++i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
    DecNum d;
    d.digits = std::to_string(v);
    Normalise(d);
    return d;
}

// A value read as a number the way a comparison reads it: a string by its leading number (0 without one).
DecNum LooseNumber(const SqlValue& v) {
    DecNum d;
    std::size_t used = 0;
    // The text of this kind holds raw bytes, which must not be read as digits.
    if (v.kind == SqlValue::Kind::Hex) return HexNumber(v.text);
    // The result is ignored on purpose: ParseDec leaves zero in d when it finds no number. NULL
    // has no number here, so callers settle it before.
    ParseDec(v.text, d, used);
    return d;
}

double ToDouble(const DecNum& d) {
    if (d.IsZero()) return 0.0;
    // Going through text lets from_chars round the exact decimal once, to the nearest double;
    // multiplying by powers of ten would round at several steps.
    const std::string t = d.digits + "e" + std::to_string(d.exp);
    double r = 0;
    std::from_chars(t.data(), t.data() + t.size(), r);
    return d.neg ? -r : r;
}

// A plain decimal text, [-]digits[.digits] with at most 18 digits, as mantissa and decimals: what a numeric
// cell is kept as, and a literal compared with one. Other texts (blanks, exponents, longer numbers) are read
// by ParseDec instead.
bool ExactOf(std::string_view s, std::int64_t& mantissa, int& scale) {
    // The minus counts as a sign only with something after it; a lone "-" is refused by the digit
    // test below.
    std::size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
    std::int64_t v = 0;
    int digits = 0;
    bool dot = false;
    scale = 0;
    for (; i < s.size(); ++i) {
        const char ch = s[i];
        // A point needs a digit before it and may come once. A second point, or a leading one,
        // goes on to the digit test and fails there.
        if (ch == '.' && !dot && digits > 0) {
            dot = true;
            continue;
        }
        // 18 digits stay below 10^18 and fit the 64-bit mantissa without overflow. Leading zeros
        // count towards the 18.
        if (ch < '0' || ch > '9' || ++digits > 18) return false;
        v = v * 10 + (ch - '0');
        if (dot) ++scale;
    }
    // Refuses a text without digits and one ending in its point. An empty text leaves here too,
    // before s[0] is read below.
    if (digits == 0 || (dot && scale == 0)) return false;
    mantissa = s[0] == '-' ? -v : v;
    return true;
}

// Brings both mantissas to the larger scale and compares them as integers: 1.5 is 15 at scale 1,
// becomes 150 at scale 2 and so equals 1.50.
int CompareExact(std::int64_t a, int sa, std::int64_t b, int sb) {
    // Both below 10^18 and scales of at most 18: aligned, they stay below 10^36
    __int128 x = a, y = b;
    for (; sa < sb; ++sa) x *= 10;
    for (; sb < sa; ++sb) y *= 10;
    return x < y ? -1 : x > y ? 1 : 0;
}

// A whole number text as a double, where it reads the same as ToDouble of its ParseDec (both round the same
// decimal value to nearest): digits first (no blanks, "inf" or "nan"), nothing after, within a double's range.
bool RealOf(std::string_view s, double& out) {
    const std::size_t first = !s.empty() && s[0] == '-' ? 1 : 0;
    if (first >= s.size() || !std::isdigit(static_cast<unsigned char>(s[first]))) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // On false, out may already hold a leading number, as for "1.5abc", so callers must not use
    // it; they parse the text the longer way or keep it as text.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A stored text read as a number the way a comparison reads it (its leading number, 0 without one).
DecNum TextNumber(std::string_view text) {
    DecNum d;
    std::size_t used = 0;
    ParseDec(text, d, used);
    return d;
}

// ---------------------------------------------------------------- text

// UTF-8 decoding of one character (invalid bytes are taken one by one).
char32_t NextChar(std::string_view s, std::size_t& i) {
    // Expects i to be inside the text. Each call moves i by at least one byte, so loops over a
    // damaged text still end.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Also checks the end of the text, so a sequence cut off there falls through to the lone byte
    // below.
    auto cont = [&](std::size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    if (c < 0x80) {
        ++i;
        return c;
    }
    // The bytes C3 A9 give 3 * 64 + 0x29 = 0xE9.
    if ((c & 0xE0) == 0xC0 && cont(i + 1)) {
        char32_t r = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
        i += 2;
        return r;
    }
    if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
        char32_t r = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                     (static_cast<unsigned char>(s[i + 2]) & 0x3F);
        i += 3;
        return r;
    }
    if ((c & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
        char32_t r = ((c & 0x07) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 12) |
                     ((static_cast<unsigned char>(s[i + 2]) & 0x3F) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3F);
        i += 4;
        return r;
    }
    ++i;
    // c is at least 0x80 here, so these codes run from 0xDC80 to 0xDCFF, in the surrogate range
    // that well-formed UTF-8 does not encode.
    return 0xDC00 + c;  // a lone byte: a code of its own that equals only itself
}

bool IsUca(TextRule::Weights w) { return w == TextRule::Weights::Unicode400 || w == TextRule::Weights::Unicode520; }

// Answers Unicode520 for every rule but Unicode400, so it only makes sense once IsUca has said
// yes.
UcaVersion UcaOf(TextRule::Weights w) {
    return w == TextRule::Weights::Unicode400 ? UcaVersion::Unicode400 : UcaVersion::Unicode520;
}

// The weight of a character under a rule that weighs each character as one.
char32_t Weight(TextRule::Weights w, char32_t c) {
    switch (w) {
        case TextRule::Weights::Bytes:
        case TextRule::Weights::CodePoints: return c;
        case TextRule::Weights::Latin1Swedish: return Latin1SwedishWeight(c);
        case TextRule::Weights::General: return GeneralWeight(c);
        case TextRule::Weights::Latin1General: return Latin1GeneralWeight(c);
        case TextRule::Weights::Latin1German1: return Latin1German1Weight(c);
        case TextRule::Weights::Latin1Bytes: return Latin1ByteWeight(c);
        case TextRule::Weights::Unicode400:
        // One class per character, as LIKE needs it. Comparisons and keys under these rules read
        // the full weights through UcaWeightReader instead.
        case TextRule::Weights::Unicode520: return UcaCharClass(UcaOf(w), c);
    }
    return c;
}

// The next character's weight under the rule (for the Unicode rules: its LIKE class); bytes one by one for Bytes.
char32_t NextWeight(const TextRule& r, std::string_view s, std::size_t& i) {
    // Nothing is decoded under Bytes, so one step of LIKE is one byte there and one character
    // under the other rules.
    if (r.weights == TextRule::Weights::Bytes) return static_cast<unsigned char>(s[i++]);
    return Weight(r.weights, NextChar(s, i));
}

// The weights a text compares by, one after the other, under a rule that weighs each character as one.
class CharWeightReader {
public:
    // Keeps a view of the text, which has to outlive the reader.
    CharWeightReader(const TextRule& r, std::string_view s)
        : m_bytes(r.weights == TextRule::Weights::Bytes), m_weight(WeightFunction(r.weights)), m_s(s) {}
    // At the end w stays as it was, so callers must look at the result before they use it.
    bool Next(std::uint32_t& w) {
        if (m_i >= m_s.size()) return false;
        w = m_bytes ? static_cast<unsigned char>(m_s[m_i++]) : m_weight(NextChar(m_s, m_i));
        return true;
    }

private:
    // The table lookup of a rule that weighs each character as one, chosen once per text
    static char32_t Itself(char32_t c) { return c; }
    // Bytes never calls the function and CodePoints wants the character unchanged, so both take
    // the default. The Unicode rules are read by the other reader.
    static char32_t (*WeightFunction(TextRule::Weights w))(char32_t) {
        switch (w) {
            case TextRule::Weights::Latin1Swedish: return Latin1SwedishWeight;
            case TextRule::Weights::General: return GeneralWeight;
            case TextRule::Weights::Latin1General: return Latin1GeneralWeight;
            case TextRule::Weights::Latin1German1: return Latin1German1Weight;
            case TextRule::Weights::Latin1Bytes: return Latin1ByteWeight;
            default: return Itself;
        }
    }
    bool m_bytes;
    char32_t (*m_weight)(char32_t);
    std::string_view m_s;
    std::size_t m_i = 0;
};

// The same under the Unicode rules, where a character weighs as none, one or several weights.
class UcaWeightReader {
public:
    // For the Unicode rules only: UcaOf would read any other rule as Unicode520.
    UcaWeightReader(const TextRule& r, std::string_view s) : m_version(UcaOf(r.weights)), m_s(s) {}
    UcaWeightReader(const UcaWeightReader&) = delete;
    UcaWeightReader& operator=(const UcaWeightReader&) = delete;
    bool Next(std::uint32_t& w) {
        // A loop and not a single test, because a character may weigh nothing: such characters are
        // passed over until one brings a weight or the text ends.
        while (m_k == m_char.n) {
            if (m_i >= m_s.size()) return false;
            UcaCharWeights(m_version, NextChar(m_s, m_i), m_char);
            m_k = 0;
        }
        // Hands out one weight per call; m_k remembers how far the current character has been
        // read.
        w = m_char.w[m_k++];
        return true;
    }

private:
    UcaVersion m_version;
    std::string_view m_s;
    std::size_t m_i = 0;
    UcaWeights m_char;
    std::uint32_t m_k = 0;
};

// The weight of a blank, which PAD SPACE fills the shorter text up with.
std::uint32_t SpaceWeight(const TextRule& r) {
    return IsUca(r.weights) ? UcaSpaceWeight(UcaOf(r.weights)) : Weight(r.weights, U' ');
}

// A weight in a text's key: below 0x80 as its byte, others (all below 2^21) as three bytes that cannot be ASCII,
// so keys of different texts differ.
void AppendKeyWeight(std::string& key, std::uint32_t w) {
    // The top bit separates both forms, so a key splits into weights in one way only. 0xE9 becomes
    // the bytes 80 81 E9, while a weight of 0x41 stays the single byte 41.
    if (w < 0x80) {
        key.push_back(static_cast<char>(w));
        return;
    }
    key.push_back(static_cast<char>(0x80 | ((w >> 14) & 0x7F)));
    key.push_back(static_cast<char>(0x80 | ((w >> 7) & 0x7F)));
    key.push_back(static_cast<char>(0x80 | (w & 0x7F)));
}

// The rule of the default collation of a column that names none (and of the enum and set members of one).
const TextRule kDefaultRule{};

}  // namespace

TextRule TextRuleOf(const ReplayColumn& c) {
    const std::string& n = c.collation;
    using W = TextRule::Weights;
    TextRule r;
    // Without a collation the column gets the default rule, the same one kDefaultRule holds.
    if (n.empty()) return r;
    auto has = [&](const char* part) { return n.find(part) != std::string::npos; };
    const bool ends = n.size() >= 4 && n.compare(n.size() - 4, 4, "_bin") == 0;
    const bool latin1 = n == "latin1" || n.rfind("latin1_", 0) == 0;
    const bool ci = n.size() >= 3 && n.compare(n.size() - 3, 3, "_ci") == 0;
    // The order of these tests matters. A latin1 name ending in _bin must be caught before the
    // general _bin case, and _unicode_520_ before _unicode_, which is a part of it. A name that
    // none of the tests knows ends up under General.
    if (latin1 && ends) r.weights = W::Latin1Bytes;
    else if (n == "binary") r.weights = W::Bytes;
    else if (ends) r.weights = W::CodePoints;
    else if (n == "latin1" || n.rfind("latin1_swedish_", 0) == 0) r.weights = W::Latin1Swedish;
    else if (n.rfind("latin1_general_", 0) == 0 && ci) r.weights = W::Latin1General;
    else if (n.rfind("latin1_german1_", 0) == 0 && ci) r.weights = W::Latin1German1;
    else if (has("_unicode_520_")) r.weights = W::Unicode520;
    else if (has("_unicode_")) r.weights = W::Unicode400;
    // A MariaDB server has no 0900 tables to read; the 5.2.0 ones are the nearest it shows (UCA 9.0.0 orders
    // newer characters and weighs some differently)
    else if (has("_0900_ai_")) r.weights = W::Unicode520;
    else r.weights = W::General;
    // Trailing blanks count only for names with nopad or 0900: utf8mb4_0900_ai_ci tells 'a' from
    // 'a ' while utf8mb4_general_ci takes them as equal.
    r.padSpace = !has("nopad") && !has("0900");
    return r;
}

std::string DefaultCollation(const std::string& version) {
    const std::size_t dot = version.find('.');
    // Only the part before the first point is read, or the whole text without one. A major that
    // does not read as a number counts as 0 and takes latin1_swedish_ci.
    const int major = ParseInt(version.substr(0, dot)).value_or(0);
    return major >= 8 && major <= 9 ? "utf8mb4_0900_ai_ci" : "latin1_swedish_ci";
}

namespace {

// Walks both texts weight by weight, not character by character, since under the Unicode rules one
// character may bring several weights or none. The Reader decides how the weights are read; the
// rest is the same for all rules.
template <class Reader>
int CompareWeights(const TextRule& r, std::string_view a, std::string_view b) {
    Reader x(r, a), y(r, b);
    std::uint32_t wx = 0, wy = 0;
    for (;;) {
        const bool hx = x.Next(wx), hy = y.Next(wy);
        if (hx && hy) {
            if (wx != wy) return wx < wy ? -1 : 1;
            continue;
        }
        if (!hx && !hy) return 0;
        // Without padding the text that goes on is the greater one, even when it goes on with
        // blanks.
        if (!r.padSpace) return hx ? 1 : -1;
        // PAD SPACE: the rest of the longer text against blanks
        const std::uint32_t space = SpaceWeight(r);
        // The longer text's current weight was already fetched above, so it is tested first and
        // the next one read afterwards; hence the do-while.
        Reader& rest = hx ? x : y;
        std::uint32_t w = hx ? wx : wy;
        do {
            // The answer is from a's side. If a is the longer text and its weight is below a
            // blank's, a is the smaller: "a" plus a tab sorts before "a" under code points. If b
            // is the longer one, the same case makes a the greater.
            if (w != space) return (w < space) == hx ? -1 : 1;
        } while (rest.Next(w));
        return 0;
    }
}

// Builds a key such that two texts have equal keys when CompareTexts gives 0 for them under the
// same rule. A change to how weights or blanks are treated has to be made in both.
template <class Reader>
std::string WeightKey(const TextRule& r, std::string_view text) {
    std::string key;
    key.reserve(text.size());
    const std::uint32_t space = SpaceWeight(r);
    std::size_t blanks = 0;  // trailing blanks are left out under PAD SPACE
    Reader reader(r, text);
    for (std::uint32_t w = 0; reader.Next(w);) {
        // Blanks are held back until another weight follows. Under padding "a b  " keeps the inner
        // blank and loses the two at the end.
        if (r.padSpace && w == space) {
            ++blanks;
            continue;
        }
        for (; blanks > 0; --blanks) AppendKeyWeight(key, space);
        if (w < 0x80) key.push_back(static_cast<char>(w));
        else AppendKeyWeight(key, w);
    }
    return key;
}

}  // namespace

int CompareTexts(const TextRule& r, std::string_view a, std::string_view b) {
    return IsUca(r.weights) ? CompareWeights<UcaWeightReader>(r, a, b) : CompareWeights<CharWeightReader>(r, a, b);
}

// Has to pick the same reader as CompareTexts, or keys and comparisons would disagree about which
// texts are equal.
std::string TextKey(const TextRule& r, std::string_view text) {
    return IsUca(r.weights) ? WeightKey<UcaWeightReader>(r, text) : WeightKey<CharWeightReader>(r, text);
}

namespace {

// ---------------------------------------------------------------- dates and times

struct Temporal {
    // Set by ParseTime alone; a date and time has no sign.
    bool neg = false;
    int y = 0, mo = 0, d = 0;
    // Up to 838 for a TIME, 0 to 23 as part of a date and time.
    long h = 0;
    int mi = 0, s = 0;
    // Cut, not rounded, to six digits until RoundFraction has run.
    long us = 0;        // microseconds
    // Kept beside us because RoundFraction looks at the first digit it drops, which may be the
    // seventh.
    std::string frac;   // the fraction's digits as written
};

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// Expects a month from 1 to 12, as it indexes the table with it; callers sort out month 0 before.
int DaysIn(int y, int m) {
    static const int k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : k[m - 1];
}

// 69 becomes 2069 and 70 becomes 1970.
int TwoDigitYear(int y) { return y < 70 ? 2000 + y : 1900 + y; }

long FractionMicros(std::string_view digits) {
    // The digits are the start of a fraction, so short ones are filled on the right: "5" is 500000
    // microseconds. Digits after the sixth are cut, and no digits give 0.
    std::string f(digits.substr(0, 6));
    f.append(6 - f.size(), '0');
    return ParseInt(f).value_or(0);  // the callers pass digits only
}

bool ValidDate(const Temporal& t) {
    if (t.mo < 0 || t.mo > 12 || t.d < 0 || t.d > 31 || t.y < 0 || t.y > 9999) return false;
    // It also has to stand before the DaysIn call, which cannot take month 0.
    if (t.mo == 0 || t.d == 0) return true;  // zero parts are allowed in the default sql_mode
    return t.d <= DaysIn(t.y, t.mo);
}
bool ValidTimeOfDay(const Temporal& t) { return t.h >= 0 && t.h <= 23 && t.mi >= 0 && t.mi <= 59 && t.s >= 0 && t.s <= 59; }

// A date or date and time as the server reads one: digits only (YYYYMMDD[HHMMSS], YYMMDD[HHMMSS]) or groups of
// digits separated by any punctuation, the time after a blank or a T.
bool ParseDateTime(std::string_view text, Temporal& t, bool& hasTime) {
    t = Temporal();
    hasTime = false;
    const std::string s = Trim(text, kSpaceChars);
    if (s.empty()) return false;
    const std::size_t dot = s.find('.');
    const std::string whole = s.substr(0, dot);
    // Digits alone are told apart by their length. Any other length goes on to the groups, where a
    // single group is too few and is refused.
    if (!whole.empty() && whole.find_first_not_of("0123456789") == std::string::npos &&
        (whole.size() == 6 || whole.size() == 8 || whole.size() == 12 || whole.size() == 14)) {
        const std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
        if (frac.find_first_not_of("0123456789") != std::string::npos) return false;
        auto num = [&](std::size_t p, std::size_t n) { return ParseInt(std::string_view(whole).substr(p, n)).value_or(0); };
        std::size_t p = 0;
        // Lengths 14 and 8 start with a four-digit year, 12 and 6 with a two-digit one; p then
        // points behind the year, so the rest is read alike. "240131101500" is 2024-01-31
        // 10:15:00.
        switch (whole.size()) {
            case 14: case 8: t.y = num(0, 4); p = 4; break;
            case 12: case 6: t.y = TwoDigitYear(num(0, 2)); p = 2; break;
            default: return false;
        }
        t.mo = num(p, 2);
        t.d = num(p + 2, 2);
        // Six or eight digits are a date alone: a fraction after them has to be digits but is
        // otherwise left out.
        if (whole.size() > 8) {
            hasTime = true;
            t.h = num(p + 4, 2);
            t.mi = num(p + 6, 2);
            t.s = num(p + 8, 2);
            t.us = FractionMicros(frac);
            t.frac = frac;
        }
        return ValidDate(t) && ValidTimeOfDay(t);
    }
    // Groups
    std::vector<std::string> groups;
    // The separator before groups[g] is seps[g - 1].
    std::vector<char> seps;  // the separator before each group after the first
    std::size_t i = 0;
    while (i < s.size()) {
        // A group has to begin with a digit, so a leading minus and two punctuation marks in a row
        // are refused.
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        std::size_t k = i;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
        groups.push_back(s.substr(i, k - i));
        if (k >= s.size()) break;
        const char sep = s[k];
        // Punctuation of any kind separates, so 2024/1/5 reads like 2024-01-05. Of the letters
        // only a capital T may stand there.
        if (std::isalnum(static_cast<unsigned char>(sep)) && sep != 'T') return false;
        std::size_t j = k + 1;
        // Several blanks between the date and the time are one
        while (sep == ' ' && j < s.size() && s[j] == ' ') ++j;
        // A separator with nothing after it makes the text invalid.
        if (j >= s.size()) return false;
        seps.push_back(sep);
        i = j;
        if (groups.size() > 7) return false;
    }
    // At least year, month and day are needed.
    if (groups.size() < 3 || groups[0].size() > 4 || groups[1].size() > 2 || groups[2].size() > 2) return false;
    // Every group is digits only and at most 4 (a year) or 2 long here, so each reads as an int
    auto num = [](const std::string& g) { return ParseInt(g).value_or(0); };
    t.y = num(groups[0]);
    if (groups[0].size() == 2) t.y = TwoDigitYear(t.y);  // one or three digits are the year as written
    t.mo = num(groups[1]);
    t.d = num(groups[2]);
    if (groups.size() > 3) {
        // An hour alone is no time: "2024-01-05 10" is refused, "2024-01-05 10:15" reads with 0
        // seconds.
        if (groups.size() < 5) return false;
        // Limits hour, minute and second to two digits. The seventh group is the fraction and may
        // be longer.
        for (std::size_t g = 3; g < groups.size() && g < 6; ++g)
            if (groups[g].size() > 2) return false;
        hasTime = true;
        t.h = num(groups[3]);
        t.mi = num(groups[4]);
        if (groups.size() > 5) t.s = num(groups[5]);
        if (groups.size() > 6) {
            // seps[5] stands before the seventh group. Only a point makes that group a fraction,
            // so 10:15:30:25 is refused.
            if (seps[5] != '.') return false;
            t.us = FractionMicros(groups[6]);
            t.frac = groups[6];
        }
    }
    return ValidDate(t) && ValidTimeOfDay(t);
}

// A time as the server reads one: [-][D ]H:M[:S][.f], or digits [H]HMMSS[.f] / MMSS / SS; a date and time gives
// its time of day.
bool ParseTime(std::string_view text, Temporal& t) {
    t = Temporal();
    std::string s = Trim(text, kSpaceChars);
    if (s.empty()) return false;
    Temporal dt;
    bool hasTime = false;
    // The search starts at the second character, so the sign of a negative time does not look like
    // a date. A date without a time gives 00:00:00; a text with a minus that is no date is still
    // tried as a time below.
    if (s.find('-', 1) != std::string::npos && ParseDateTime(s, dt, hasTime)) {
        t.h = dt.h;
        t.mi = dt.mi;
        t.s = dt.s;
        t.us = dt.us;
        t.frac = dt.frac;
        return true;
    }
    if (s[0] == '-') {
        t.neg = true;
        s.erase(0, 1);
    }
    long days = 0;
    const std::size_t blank = s.find(' ');
    // A day count stands before the blank: "2 03:00:00" is 2 * 24 + 3 = 51 hours. At most two
    // digits are allowed for it.
    if (blank != std::string::npos) {
        const std::string dpart = s.substr(0, blank);
        if (dpart.empty() || dpart.size() > 2 || dpart.find_first_not_of("0123456789") != std::string::npos) return false;
        days = ParseInt(dpart).value_or(0);
        s = Trim(s.substr(blank + 1), kSpaceChars);
    }
    std::string frac;
    const std::size_t dot = s.find('.');
    // The fraction is cut off before the digits are interpreted: "1015.5" is 10 minutes 15 seconds
    // and a half.
    if (dot != std::string::npos) {
        frac = s.substr(dot + 1);
        s.resize(dot);
        if (frac.find_first_not_of("0123456789") != std::string::npos) return false;
    }
    if (s.empty()) return false;
    if (s.find(':') != std::string::npos) {
        std::vector<std::string> parts;
        std::size_t p = 0;
        for (;;) {
            const std::size_t c = s.find(':', p);
            // Empty parts are kept, so that "10::5" is refused below and not read as 10:5.
            parts.push_back(s.substr(p, c == std::string::npos ? std::string::npos : c - p));
            if (c == std::string::npos) break;
            p = c + 1;
        }
        if (parts.size() > 3) return false;
        for (const auto& x : parts)
            if (x.empty() || x.size() > 7 || x.find_first_not_of("0123456789") != std::string::npos) return false;
        // With two parts they are hours and minutes: "10:15" is 10:15:00, unlike the bare digits
        // 1015, which are 00:10:15.
        t.h = ParseInt(parts[0]).value_or(0);
        t.mi = ParseInt(parts[1]).value_or(0);
        if (parts.size() > 2) t.s = ParseInt(parts[2]).value_or(0);
        if (parts[1].size() > 2 || (parts.size() > 2 && parts[2].size() > 2)) return false;
    } else {
        if (s.find_first_not_of("0123456789") != std::string::npos || s.size() > 7) return false;
        const long v = ParseInt(s).value_or(0);
        // Without colons the digits are read from the right in pairs: 101530 gives 30 seconds, 15
        // minutes, 10 hours, and 45 is 45 seconds.
        t.s = static_cast<int>(v % 100);
        t.mi = static_cast<int>(v / 100 % 100);
        t.h = v / 10000;
    }
    t.h += days * 24;
    t.us = FractionMicros(frac);
    t.frac = frac;
    if (t.mi > 59 || t.s > 59 || t.h > 838) return false;
    // 838:59:59 is the largest time; one microsecond more is refused.
    if (t.h == 838 && (t.mi == 59 && t.s == 59 ? t.us > 0 : false)) return false;
    return true;
}

// Rounds the fraction to fsp digits (half up, as MySQL servers store it); a carry moves into the seconds, and
// on into the minutes, hours and (for a date and time) the date.
void RoundFraction(Temporal& t, int fsp, bool isTime) {
    fsp = std::clamp(fsp, 0, 6);
    // With no digit to drop, us is already right. The test also makes the index below valid.
    if (t.frac.size() <= static_cast<std::size_t>(fsp)) return;
    const bool up = t.frac[static_cast<std::size_t>(fsp)] >= '5';
    std::string kept = t.frac.substr(0, static_cast<std::size_t>(fsp));
    // The microseconds one step of the last kept digit stands for. With fsp 3 it is 1000: "1235"
    // keeps 123, the 5 rounds it to 124, and us becomes 124000.
    long unit = 1;
    for (int i = fsp; i < 6; ++i) unit *= 10;
    long v = kept.empty() ? 0 : ParseInt(kept).value_or(0);
    if (up) ++v;
    long limit = 1;
    for (int i = 0; i < fsp; ++i) limit *= 10;
    // All kept digits were nines. "9996" with fsp 3 gives 999 + 1 = 1000, which reaches the limit,
    // so the fraction is 0 and the second moves on. With fsp 0 the limit is 1, so any rounding up
    // goes straight to the seconds.
    if (v >= limit) {
        v = 0;
        if (++t.s == 60) {
            t.s = 0;
            if (++t.mi == 60) {
                t.mi = 0;
                // A TIME may count past 24 hours and keeps its hours; a date and time wraps to 0
                // and moves the day.
                if (++t.h == 24 && !isTime) {
                    t.h = 0;
                    // A month of 0 is a legal value here but has no number of days, so such a date
                    // keeps its day.
                    if (t.mo >= 1 && t.mo <= 12 && ++t.d > DaysIn(t.y, t.mo)) {
                        t.d = 1;
                        if (++t.mo == 13) {
                            t.mo = 1;
                            ++t.y;
                        }
                    }
                }
            }
        }
    }
    t.us = v * unit;
}

// Cuts to fsp digits without rounding; rounding has to be done before by RoundFraction. 124000
// with fsp 3 is ".124".
std::string FractionText(long us, int fsp) {
    if (fsp <= 0) return "";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06ld", us);
    return "." + std::string(buf, static_cast<std::size_t>(std::min(fsp, 6)));
}
std::string DateText(const Temporal& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.y, t.mo, t.d);
    return buf;
}
std::string DateTimeText(const Temporal& t, int fsp) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02ld:%02d:%02d", t.y, t.mo, t.d, t.h, t.mi, t.s);
    return buf + FractionText(t.us, fsp);
}
std::string TimeText(const Temporal& t, int fsp) {
    char buf[48];
    // A time that shows as zero gets no minus, even if the microseconds left out are not zero:
    // -00:00:00.4 with fsp 0 is "00:00:00".
    const bool zero = t.h == 0 && t.mi == 0 && t.s == 0 && (fsp <= 0 || t.us == 0);
    std::snprintf(buf, sizeof buf, "%s%02ld:%02d:%02d", t.neg && !zero ? "-" : "", t.h, t.mi, t.s);
    return buf + FractionText(t.us, fsp);
}

// The fractional-second digits a temporal column keeps: its declared precision when the definition gives it
// (0 to 6), else the display width's tail (DATETIME(3) is 23 wide).
int FspOf(const ReplayColumn& c, TypeFamily f) {
    if (c.scale >= 0 && c.scale <= 6) return c.scale;
    if (c.length <= 6) return c.length;
    // A TIME is 10 wide and a date and time 19; the point and the digits come on top. A width of
    // 14 for a TIME gives 14 - 10 - 1 = 3 digits. A width that fits neither form means no
    // fraction.
    const int base = f == TypeFamily::Time ? 10 : 19;
    return c.length > base + 1 && c.length <= base + 7 ? c.length - base - 1 : 0;
}

// A date and time as one number in its order: each part below the next one's unit (month 0-12, day 0-31, a
// date and time's hour 0-23), so that 9999-12-31 23:59:59.999999 stays far below 2^63.
std::int64_t DateTimeKey(const Temporal& t) {
    // A date without a time has zeros there, so 2024-01-05 and 2024-01-05 00:00:00 get the same
    // key.
    return (((((static_cast<std::int64_t>(t.y) * 13 + t.mo) * 32 + t.d) * 24 + t.h) * 60 + t.mi) * 60 + t.s) *
               1000000 + t.us;
}
// A TIME's signed microseconds (at most 838 hours).
std::int64_t TimeMicros(const Temporal& t) {
    // The sign goes onto the whole sum, so that -00:00:01 is -1000000 and sorts below 00:00:00.
    const std::int64_t v = ((static_cast<std::int64_t>(t.h) * 60 + t.mi) * 60 + t.s) * 1000000 + t.us;
    return t.neg ? -v : v;
}
int Order(std::int64_t a, std::int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }
// A number a date column compares as a double: one written with more than digits and a point (1e3, -5)
bool NumberReadAsDouble(const SqlValue& v) {
    // A quoted text is not a number here whatever it looks like, so '1e3' is still tried as a
    // date.
    return v.kind == SqlValue::Kind::Number && v.text.find_first_not_of("0123456789.") != std::string::npos;
}

// ---------------------------------------------------------------- integer ranges

bool IntRange(const std::string& type, bool isUnsigned, DecNum& lo, DecNum& hi) {
    const char* l = nullptr;
    const char* h = nullptr;
    if (type == "tinyint") { l = isUnsigned ? "0" : "-128"; h = isUnsigned ? "255" : "127"; }
    else if (type == "smallint") { l = isUnsigned ? "0" : "-32768"; h = isUnsigned ? "65535" : "32767"; }
    else if (type == "mediumint") { l = isUnsigned ? "0" : "-8388608"; h = isUnsigned ? "16777215" : "8388607"; }
    else if (type == "int" || type == "integer") { l = isUnsigned ? "0" : "-2147483648"; h = isUnsigned ? "4294967295" : "2147483647"; }
    else if (type == "bigint") { l = isUnsigned ? "0" : "-9223372036854775808"; h = isUnsigned ? "18446744073709551615" : "9223372036854775807"; }
    else return false;
    // The bounds are exact decimals because the largest unsigned bigint does not fit a signed
    // 64-bit integer. For a type name outside this list the function returns false and the caller
    // checks no range; the name has to be in lower case.
    ParseDecWhole(l, lo);
    ParseDecWhole(h, hi);
    return true;
}

// The number a value gives a numeric column in strict mode: false when it is not a number.
bool StrictNumber(const SqlValue& v, DecNum& d) {
    // Raw bytes always give a number; any other kind must be a number from end to end, blanks
    // around it aside. NULL is settled by StoreText before this is called.
    if (v.kind == SqlValue::Kind::Hex) {
        d = HexNumber(v.text);
        return true;
    }
    return ParseDecWhole(v.text, d);
}

// Fills in the text only, in the column's own notation; the typed form follows in StoreValue. When
// it returns false, why holds the message.
bool StoreTemporal(const ReplayColumn& c, TypeFamily f, const SqlValue& v, Cell& out, std::string& why) {
    const std::string text = v.kind == SqlValue::Kind::Number ? v.text : v.text;
    const int fsp = FspOf(c, f);
    Temporal t;
    if (f == TypeFamily::Time) {
        bool ok = ParseTime(text, t);
        if (ok && v.kind == SqlValue::Kind::Number && text.find(':') == std::string::npos) ok = true;
        if (!ok) {
            why = "Incorrect time value: '" + text + "'";
            return false;
        }
        // Without rounding the fraction is cut when the text is written: .129 with two digits
        // gives .12, with rounding .13.
        if (c.roundFraction) RoundFraction(t, fsp, true);
        out.text = TimeText(t, fsp);
        return true;
    }
    if (f == TypeFamily::Year) {
        DecNum d;
        if (!StrictNumber(v, d)) {
            why = "Incorrect integer value: '" + text + "'";
            return false;
        }
        std::string ip, fp;
        ToFixed(d, 0, ip, fp);
        // A year of any length (a damaged log's 30 digits too) past the column's range is refused below
        long y = ParseInt(ip).value_or(100000);
        if (y > 100000) y = 100000;
        // Any negative year becomes -1, which the range test below refuses. One that rounds to 0
        // stays 0.
        if (d.neg && y) y = -1;
        const std::string trimmed = Trim(text, kSpaceChars);
        // These cases exclude each other, so a year is shifted at most once: 5 becomes 2005 and 99
        // becomes 1999.
        if (y == 0 && v.kind != SqlValue::Kind::Number) y = 2000;  // '0' and '00' are 2000, the number 0 is 0000
        else if (y >= 1 && y <= 69) y += 2000;
        else if (y >= 70 && y <= 99) y += 1900;
        // Besides 1901 to 2155 only 0000 is a year the column takes.
        if (y != 0 && (y < 1901 || y > 2155)) {
            why = "Out of range value for column '" + c.name + "'";
            return false;
        }
        char buf[24];
        std::snprintf(buf, sizeof buf, "%04ld", y);
        out.text = buf;
        return true;
    }
    bool hasTime = false;
    if (!ParseDateTime(text, t, hasTime)) {
        why = "Incorrect " + std::string(f == TypeFamily::Date ? "date" : "datetime") + " value: '" + text + "'";
        return false;
    }
    // A DATE drops its time without rounding, so 23:59:59.9 does not move it to the next day.
    if (c.roundFraction && f != TypeFamily::Date) RoundFraction(t, fsp, false);
    out.text = f == TypeFamily::Date ? DateText(t) : DateTimeText(t, fsp);
    return true;
}

// A FLOAT or DOUBLE as the server writes one: FLOAT with 6 significant digits, DOUBLE with the fewest digits
// that read back as the same value; in plain notation while the decimal point stays within 15 places of the
// digits, else as mantissa, "e" and exponent (1e20, 1.5e-20).
std::string ServerFloatText(double x, bool isFloat) {
    // Zero is answered first, which also drops the sign of a negative zero.
    if (x == 0 || !std::isfinite(x)) return "0";
    char buf[64];
    std::string sci;
    if (isFloat) {
        // One digit before the point and five after make the 6 significant digits. Trailing zeros
        // go below, so 0.1 ends as the single digit 1.
        std::snprintf(buf, sizeof buf, "%.5e", static_cast<double>(static_cast<float>(x)));
        sci = buf;
    } else {
        // Without a precision to_chars writes the shortest digits that read back as the same
        // double.
        auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
        sci.assign(buf, r.ptr);
    }
    const bool neg = sci[0] == '-';
    if (neg) sci.erase(0, 1);
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i)
        if (std::isdigit(static_cast<unsigned char>(sci[i]))) digits.push_back(sci[i]);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const std::string_view expText = std::string_view(sci).substr(e + 1);
    // to_chars and printf write the exponent with its sign; ParseInt takes no '+'
    const int exp10 = ParseInt(expText.substr(!expText.empty() && expText[0] == '+' ? 1 : 0)).value_or(0);
    // The place of the decimal point counted from the start of the digits: 1234.5 is 1.2345e+03,
    // so the point stands after 4 digits.
    const int decpt = exp10 + 1;
    std::string out = neg ? "-" : "";
    // 1e14 has its point after 15 places and is written out with its zeros; 1e15 needs 16 and
    // stays "1e15".
    if (decpt >= -14 && decpt <= 15) {
        if (decpt <= 0) {
            // The point lies before the digits: 0.0015 has digits 15 and decpt -2, so two zeros go
            // between the point and the digits.
            out += "0." + std::string(static_cast<std::size_t>(-decpt), '0') + digits;
        } else if (static_cast<std::size_t>(decpt) >= digits.size()) {
            // The number is whole and zeros fill it up to the point: digits 15 with decpt 4 give
            // 1500.
            out += digits + std::string(static_cast<std::size_t>(decpt) - digits.size(), '0');
        } else {
            out += digits.substr(0, static_cast<std::size_t>(decpt)) + "." + digits.substr(static_cast<std::size_t>(decpt));
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "e" + std::to_string(exp10);
}

// Finds the first member equal to the text under the column's collation, so 'RED' finds the member
// 'red' where case does not count. The position counts from 0, while SQL numbers the members from
// 1.
std::optional<std::size_t> MemberIndex(const ReplayColumn& c, std::string_view v) {
    const TextRule rule = TextRuleOf(c);
    for (std::size_t i = 0; i < c.members.size(); ++i)
        if (CompareTexts(rule, c.members[i], v) == 0) return i;
    return std::nullopt;
}

}  // namespace

namespace {

// The first `chars` characters of a UTF-8 text (bytes that are no UTF-8 count one each).
std::string FirstChars(const std::string& text, std::size_t chars) {
    std::size_t i = 0;
    for (std::size_t n = 0; i < text.size() && n < chars; ++n) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text counts as one byte, so i stays inside the
        // text.
        if (i + len > text.size()) len = 1;
        i += len;
    }
    return text.substr(0, i);
}

// Characters of a UTF-8 text (bytes that are no UTF-8 count one each).
std::size_t CharCount(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char b : text) n += (b & 0xC0) != 0x80;
    return n;
}

bool StoreText(const ReplayColumn& c, TypeFamily f, const SqlValue& v, Cell& out, std::string& why) {
    // The cell is emptied first, so nothing of an earlier value stays in it when the store is
    // refused.
    out = Cell();
    // NULL is taken for every column; whether the column may hold one is not decided here.
    if (v.kind == SqlValue::Kind::Null) {
        out.null = true;
        out.text = "NULL";
        return true;
    }
    // Strict mode refuses a text longer than a CHAR or VARCHAR (BINARY, VARBINARY) column is declared
    if (c.length > 0) {
        const std::string type = ToLowerAscii(c.type);
        const bool bytes = type == "binary" || type == "varbinary";
        const std::size_t most = static_cast<std::size_t>(c.length);
        const bool sized = type == "char" || type == "varchar" || bytes;
        if (sized && v.kind != SqlValue::Kind::Number) {
            // Blanks past the length are cut without a word; anything else is too long
            const std::size_t length = bytes ? v.text.size() : CharCount(v.text);
            // 'ab' with three blanks has 5 characters and only 2 without them, so a VARCHAR(3)
            // stores it as 'ab' with one blank. For the binary types blanks are data, and any
            // surplus byte refuses the value.
            if (length > most && (bytes || CharCount(TrimRight(v.text)) > most)) {
                why = "Data too long for column '" + c.name + "'";
                return false;
            }
            if (length > most) return StoreText(c, f, SqlValue::Str(FirstChars(v.text, most)), out, why);
        }
    }
    switch (f) {
        case TypeFamily::Int: {
            DecNum d, lo, hi;
            if (!StrictNumber(v, d)) {
                why = "Incorrect integer value: '" + v.text + "' for column '" + c.name + "'";
                return false;
            }
            std::string ip, fp;
            // Rounds to a whole number, half away from zero: 2.5 is stored as 3 and -2.5 as -3.
            if (!ToFixed(d, 0, ip, fp)) {
                why = "Out of range value for column '" + c.name + "'";
                return false;
            }
            DecNum r;
            // The range test has to see the rounded number: 127.6 lies below 128 but rounds to it,
            // and a signed tinyint refuses it.
            ParseDecWhole(DecText(d.neg, ip, ""), r);
            if (IntRange(ToLowerAscii(c.type), c.isUnsigned, lo, hi) && (CompareDec(r, lo) < 0 || CompareDec(r, hi) > 0)) {
                why = "Out of range value for column '" + c.name + "'";
                return false;
            }
            out.text = DecText(d.neg, ip, "");
            return true;
        }
        case TypeFamily::Decimal: {
            DecNum d;
            if (!StrictNumber(v, d)) {
                why = "Incorrect decimal value: '" + v.text + "' for column '" + c.name + "'";
                return false;
            }
            const int scale = std::max(c.scale, 0);
            std::string ip, fp;
            const int precision = c.length > 0 ? c.length : 10;
            // A DECIMAL(5,2) has 5 - 2 = 3 integer digits: 999.99 fits, while 999.995 rounds to
            // 1000.00 and is refused. The lone "0" is exempt because a DECIMAL(2,2) has no integer
            // digit, yet 0.50 is written with one.
            if (!ToFixed(d, scale, ip, fp) || (ip != "0" && static_cast<int>(ip.size()) > precision - scale) ||
                (c.isUnsigned && d.neg && !d.IsZero())) {
                why = "Out of range value for column '" + c.name + "'";
                return false;
            }
            out.text = DecText(d.neg, ip, fp);
            return true;
        }
        case TypeFamily::Float:
        case TypeFamily::Double: {
            DecNum d;
            if (!StrictNumber(v, d)) {
                why = "Incorrect double value: '" + v.text + "' for column '" + c.name + "'";
                return false;
            }
            double x = ToDouble(d);
            if (!std::isfinite(x) || (f == TypeFamily::Float && std::fabs(x) > 3.402823466e38)) {
                why = "Out of range value for column '" + c.name + "'";
                return false;
            }
            // With declared decimals the number as written is rounded, not its double: 1.005 at
            // two places gives 1.01, although the nearest double lies just below 1.005.
            if (c.scale > 0 && c.scale < 31) {
                std::string ip, fp;
                ToFixed(d, c.scale, ip, fp);
                out.text = DecText(d.neg, ip, fp);
                return true;
            }
            out.text = ServerFloatText(x, f == TypeFamily::Float);
            return true;
        }
        case TypeFamily::Bit: {
            DecNum d = v.kind == SqlValue::Kind::Hex ? HexNumber(v.text) : DecNum();
            if (v.kind != SqlValue::Kind::Hex && !StrictNumber(v, d)) {
                why = "Incorrect bit value for column '" + c.name + "'";
                return false;
            }
            // Bits are kept as the text of a decimal number, so the bytes 01 02 are stored as
            // "258".
            out.text = DecToText(d);
            return true;
        }
        case TypeFamily::Date:
        case TypeFamily::DateTime:
        case TypeFamily::Timestamp:
        case TypeFamily::Time:
        case TypeFamily::Year:
            return StoreTemporal(c, f, v, out, why);
        case TypeFamily::Char:
            // A CHAR value loses its trailing blanks when stored.
            out.text = TrimRight(v.text);
            return true;
        case TypeFamily::Binary:
            out.text = v.text;
            // Short values are filled with zero bytes to the declared length. CompareCell fills
            // the value it compares with in the same way, so 'ab' still finds its row.
            if (c.length > 0 && out.text.size() < static_cast<std::size_t>(c.length))
                out.text.append(static_cast<std::size_t>(c.length) - out.text.size(), '\0');
            return true;
        case TypeFamily::Text:
        case TypeFamily::Blob:
        case TypeFamily::Unknown:
            out.text = v.text;
            return true;
        case TypeFamily::Enum: {
            // With no member list there is nothing to check against, and the text is kept as
            // given.
            if (c.members.empty()) {
                out.text = v.text;
                return true;
            }
            // A number is a member's position counted from 1: in ENUM('a','b') the number 2 stores
            // 'b', and 0 or 3 is refused. A text is looked up by name instead, so '2' in quotes is
            // not a position.
            if (v.kind == SqlValue::Kind::Number) {
                DecNum d;
                std::string ip, fp;
                if (ParseDecWhole(v.text, d) && !d.neg && ToFixed(d, 0, ip, fp)) {
                    const std::uint64_t k = ParseUInt64(ip).value_or(0);
                    if (k >= 1 && k <= c.members.size()) {
                        out.text = c.members[static_cast<std::size_t>(k - 1)];
                        return true;
                    }
                }
            } else if (auto k = MemberIndex(c, v.text)) {
                // Stores the member as the column declares it, not as the statement spelled it.
                out.text = c.members[*k];
                return true;
            }
            why = "Data truncated for column '" + c.name + "'";
            return false;
        }
        case TypeFamily::Set: {
            if (c.members.empty()) {
                out.text = v.text;
                return true;
            }
            // One flag per member gives the stored text the column's order without repeats:
            // 'c,a,c' becomes 'a,c'.
            std::vector<bool> on(c.members.size(), false);
            if (v.kind == SqlValue::Kind::Number) {
                DecNum d;
                std::string ip, fp;
                const std::optional<std::uint64_t> number =
                    ParseDecWhole(v.text, d) && !d.neg && ToFixed(d, 0, ip, fp) ? ParseUInt64(ip) : std::nullopt;
                if (!number) {
                    why = "Data truncated for column '" + c.name + "'";
                    return false;
                }
                const std::uint64_t bits = *number;
                // A number is a bit mask, with the lowest bit for the first member. With three
                // members 5 selects the first and the third, and 8 is refused. The size test comes
                // first because shifting a 64-bit value by 64 is undefined.
                if (c.members.size() < 64 && (bits >> c.members.size()) != 0) {
                    why = "Data truncated for column '" + c.name + "'";
                    return false;
                }
                for (std::size_t i = 0; i < c.members.size() && i < 64; ++i) on[i] = (bits >> i) & 1;
            } else if (!v.text.empty()) {
                // An empty text never gets here and is stored as the empty set.
                std::size_t p = 0;
                for (;;) {
                    const std::size_t comma = v.text.find(',', p);
                    const std::string item = v.text.substr(p, comma == std::string::npos ? std::string::npos : comma - p);
                    auto k = MemberIndex(c, item);
                    // One unknown item refuses the whole value; StoreValueClipped is the way that
                    // leaves such items out.
                    if (!k) {
                        why = "Data truncated for column '" + c.name + "'";
                        return false;
                    }
                    on[*k] = true;
                    if (comma == std::string::npos) break;
                    p = comma + 1;
                }
            }
            for (std::size_t i = 0; i < on.size(); ++i)
                if (on[i]) out.text += (out.text.empty() ? "" : ",") + c.members[i];
            return true;
        }
    }
    out.text = v.text;
    return true;
}

}  // namespace

bool StoreValue(const ReplayColumn& c, const SqlValue& v, Cell& out, std::string& why) {
    return StoreValue(c, FamilyOf(c.type), v, out, why);
}

bool StoreValue(const ReplayColumn& c, TypeFamily family, const SqlValue& v, Cell& out, std::string& why) {
    // The typed form is read from the text just stored and not from v, so both describe the same
    // rounded or cut value. On false the cell must not be used.
    if (!StoreText(c, family, v, out, why)) return false;
    TypeCell(family, out);
    return true;
}

namespace {

// The number a text starts with, as the server reads a string in numeric context ("12abc" is 12, "x" is 0).
SqlValue NumberPrefix(const SqlValue& v) {
    if (v.kind == SqlValue::Kind::Number || v.kind == SqlValue::Kind::Hex) return v;
    DecNum d;
    std::size_t used = 0;
    if (!ParseDec(v.text, d, used)) return SqlValue::Num("0");
    // The count of consumed characters includes leading blanks, which are trimmed off again: "
    // 12abc" gives "12".
    return SqlValue::Num(std::string(TrimView(std::string_view(v.text).substr(0, used), kSpaceChars)));
}

}  // namespace

Cell ImplicitDefault(const ReplayColumn& c, TypeFamily f) {
    Cell out;
    switch (f) {
        case TypeFamily::Int: case TypeFamily::Decimal: case TypeFamily::Float: case TypeFamily::Double:
        case TypeFamily::Bit:
            // Goes through the store so that the zero gets the column's notation, "0.00" for a
            // DECIMAL(5,2). It cannot call back here without end, since zero passes the strict
            // store of each of these families.
            StoreValueClipped(c, f, SqlValue::Num("0"), out);
            return out;
        case TypeFamily::Date: out.text = "0000-00-00"; break;
        case TypeFamily::DateTime: case TypeFamily::Timestamp:
            // The zero time gets as many decimals as the column keeps, ".000" for three.
            out.text = "0000-00-00 00:00:00" + FractionText(0, FspOf(c, f));
            break;
        case TypeFamily::Time: out.text = "00:00:00" + FractionText(0, FspOf(c, f)); break;
        case TypeFamily::Year: out.text = "0000"; break;
        case TypeFamily::Enum: out.text = c.members.empty() ? std::string() : c.members.front(); break;
        case TypeFamily::Binary:
            out.text.assign(c.length > 0 ? static_cast<std::size_t>(c.length) : 0, '\0');
            break;
        // The remaining families, text and SET among them, default to an empty text.
        default: break;
    }
    TypeCell(f, out);
    return out;
}

// Leaves a usable cell in every case and reports nothing. The strict store goes first, so a value
// that fits is stored just as StoreValue would; only a refused one reaches the cases below.
void StoreValueClipped(const ReplayColumn& c, TypeFamily f, const SqlValue& v, Cell& out) {
    std::string why;
    // The longest text a CHAR or VARCHAR (BINARY, VARBINARY) column holds: its declared length in characters
    const bool sized = (f == TypeFamily::Char || f == TypeFamily::Binary ||
                        ToLowerAscii(c.type) == "varchar" || ToLowerAscii(c.type) == "varbinary") && c.length > 0;
    if (v.kind != SqlValue::Kind::Null && sized) {
        // The text is cut before the store, by bytes for the binary types and by characters for
        // the others, so that its length is no reason for a refusal.
        SqlValue cut = v;
        cut.text = f == TypeFamily::Binary || ToLowerAscii(c.type) == "varbinary"
                       ? v.text.substr(0, static_cast<std::size_t>(c.length))
                       : FirstChars(v.text, static_cast<std::size_t>(c.length));
        if (StoreValue(c, f, cut, out, why)) return;
    } else if (StoreValue(c, f, v, out, why)) {
        return;
    }
    out = Cell();
    switch (f) {
        case TypeFamily::Int: case TypeFamily::Decimal: case TypeFamily::Float: case TypeFamily::Double: {
            const SqlValue n = NumberPrefix(v);
            // A value refused for the text after its number is settled here: '12abc' stores 12 in
            // an int column.
            if (StoreValue(c, f, n, out, why)) return;
            // Past the range: its nearest end
            DecNum d, lo, hi;
            StrictNumber(n, d);
            const bool below = d.neg && !d.IsZero();
            std::string end;
            if (f == TypeFamily::Int && IntRange(ToLowerAscii(c.type), c.isUnsigned, lo, hi)) {
                // A signed tinyint takes 127 for 300 and -128 for -300; an unsigned one takes 0
                // for -5.
                end = DecToText(below ? lo : hi);
            } else if (f == TypeFamily::Decimal) {
                const int scale = std::max(c.scale, 0), precision = c.length > 0 ? c.length : 10;
                // The largest value the column can write: a DECIMAL(5,2) gives 999.99.
                const std::string nines = std::string(static_cast<std::size_t>(std::max(precision - scale, 1)), '9') +
                                          (scale > 0 ? "." + std::string(static_cast<std::size_t>(scale), '9') : "");
                end = below ? (c.isUnsigned ? "0" : "-" + nines) : nines;
            } else {
                end = below ? (c.isUnsigned ? "0" : "-3.402823466e38") : "3.402823466e38";
                if (f == TypeFamily::Double) end = below ? (c.isUnsigned ? "0" : "-1.7976931348623157e308") : "1.7976931348623157e308";
            }
            // The limit is stored like any other value, which gives it the column's notation and
            // its typed form.
            if (StoreValue(c, f, SqlValue::Num(end), out, why)) return;
            out = ImplicitDefault(c, f);
            return;
        }
        case TypeFamily::Bit: {
            const int bits = c.length > 0 ? std::min(c.length, 64) : 1;
            // As many ones as the column has bits: BIT(3) gives 7. 64 bits are a case of their own
            // because a shift by the full width is undefined.
            const std::uint64_t all = bits >= 64 ? ~0ULL : (1ULL << bits) - 1;
            if (!StoreValue(c, f, SqlValue::Num(std::to_string(all)), out, why)) out = ImplicitDefault(c, f);
            return;
        }
        case TypeFamily::Time: {
            // Past the range: its end; no time at all: zero
            const SqlValue n = NumberPrefix(v);
            DecNum d;
            // '900:00:00' starts with the number 900 and becomes 838:59:59; a text that starts
            // with no number, or with zero, becomes 00:00:00.
            const bool number = StrictNumber(n, d) && !d.IsZero();
            const std::string end = std::string(number && d.neg ? "-" : "") + "838:59:59";
            if (!number || !StoreValue(c, f, SqlValue::Str(end), out, why)) out = ImplicitDefault(c, f);
            return;
        }
        case TypeFamily::Set: {
            // The members it holds, the others left out
            std::string kept;
            std::size_t p = 0;
            for (;;) {
                const std::size_t comma = v.text.find(',', p);
                const std::string item = v.text.substr(p, comma == std::string::npos ? std::string::npos : comma - p);
                Cell one;
                // Each item is tried alone and kept if the column takes it: 'a,x,b' keeps 'a,b'
                // when x is no member. Empty items are skipped, as the store accepts them alone
                // but refuses the stray comma they would leave in the list.
                if (!item.empty() && StoreValue(c, f, SqlValue::Str(item), one, why))
                    kept += (kept.empty() ? "" : ",") + item;
                if (comma == std::string::npos) break;
                p = comma + 1;
            }
            if (!StoreValue(c, f, SqlValue::Str(kept), out, why)) out = ImplicitDefault(c, f);
            return;
        }
        case TypeFamily::Enum:
            out.text.clear();  // the special member of a value the column lacks
            TypeCell(f, out);
            return;
        default:
            // Among others a date that cannot be read ends here and becomes the zero date.
            out = ImplicitDefault(c, f);
            return;
    }
}

void TypeCell(TypeFamily family, Cell& cell) {
    // Everything is reset first, so no number from an earlier text stays behind. NULL cells and
    // texts that cannot be read keep this form, and CompareCell then works from the text.
    cell.form = Cell::Form::Text;
    cell.scale = 0;
    cell.exact = 0;
    cell.real = 0;
    if (cell.null) return;
    switch (family) {
        case TypeFamily::Int:
        case TypeFamily::Decimal:
        case TypeFamily::Bit:
        case TypeFamily::Year: {
            std::int64_t m = 0;
            int scale = 0;
            // Numbers of more than 18 digits, such as a large bigint, keep the text form and are
            // compared digit by digit, just as exactly.
            if (ExactOf(cell.text, m, scale)) {
                cell.form = Cell::Form::Exact;
                cell.exact = m;
                cell.scale = static_cast<std::uint8_t>(scale);
            }
            return;
        }
        case TypeFamily::Float:
        case TypeFamily::Double: {
            double d = 0;
            if (RealOf(cell.text, d)) {
                cell.form = Cell::Form::Real;
                cell.real = d;
            }
            return;
        }
        case TypeFamily::Date:
        case TypeFamily::DateTime:
        case TypeFamily::Timestamp: {
            Temporal t;
            bool hasTime = false;
            // The zero date passes the check as well and gets the key 0, below every other date.
            if (ParseDateTime(cell.text, t, hasTime)) {
                cell.form = Cell::Form::Temporal;
                cell.exact = DateTimeKey(t);
            }
            return;
        }
        case TypeFamily::Time: {
            Temporal t;
            if (ParseTime(cell.text, t)) {
                cell.form = Cell::Form::Temporal;
                cell.exact = TimeMicros(t);
            }
            return;
        }
        default:
            return;
    }
}

std::optional<int> CompareCell(const ReplayColumn& c, const Cell& cell, const SqlValue& v) {
    return CompareCell(c, FamilyOf(c.type), cell, v);
}

std::optional<std::int64_t> TemporalKey(TypeFamily f, const SqlValue& v) {
    Temporal t;
    bool hasTime = false;
    switch (f) {
        case TypeFamily::Date:
        case TypeFamily::DateTime:
        case TypeFamily::Timestamp:
            // The key must be built as TypeCell builds a cell's, because CompareCell compares the
            // two directly. The time counts for a DATE column too, so its 2024-01-05 lies below
            // the value '2024-01-05 10:00:00'.
            if (v.kind == SqlValue::Kind::Null || NumberReadAsDouble(v) || !ParseDateTime(v.text, t, hasTime))
                return std::nullopt;
            return DateTimeKey(t);
        case TypeFamily::Time:
            if (v.kind == SqlValue::Kind::Null || !ParseTime(v.text, t)) return std::nullopt;
            return TimeMicros(t);
        default:
            return std::nullopt;
    }
}

std::optional<int> CompareCell(const ReplayColumn& c, TypeFamily f, const Cell& cell, const SqlValue& v) {
    return CompareCell(c, f, TextRuleOf(c), cell, v);
}

std::optional<int> CompareCell(const ReplayColumn& c, TypeFamily f, const TextRule& rule, const Cell& cell,
                               const SqlValue& v) {
    // As in SQL, a comparison with NULL has no answer, not even between two NULLs.
    if (cell.null || v.kind == SqlValue::Kind::Null) return std::nullopt;
    // The cell's number as it was kept when stored; the value's read here only when it is not a plain number
    // (a literal is most often one)
    auto numeric = [&]() {
        std::int64_t m = 0;
        int scale = 0;
        // The integer route needs both sides as plain decimals. Raw bytes are kept out because
        // they could look like digits: the bytes 31 32 are the text "12" but the number 12594.
        if (cell.form == Cell::Form::Exact && v.kind != SqlValue::Kind::Hex && ExactOf(v.text, m, scale))
            return CompareExact(cell.exact, cell.scale, m, scale);
        return CompareDec(TextNumber(cell.text), LooseNumber(v));
    };
    auto asDouble = [&](bool single) {
        // The form kept at storing time saves the parse; a cell without it is read by its leading
        // number.
        double a = cell.form == Cell::Form::Real ? cell.real : ToDouble(TextNumber(cell.text));
        double b = 0;
        if (v.kind == SqlValue::Kind::Hex || !RealOf(v.text, b)) b = ToDouble(LooseNumber(v));
        // A FLOAT cell holds single precision while the value stays a double, so a stored 0.1 is
        // slightly above the literal 0.1 and does not equal it.
        if (single) a = static_cast<float>(a);
        return a < b ? -1 : a > b ? 1 : 0;
    };
    switch (f) {
        case TypeFamily::Int:
        case TypeFamily::Decimal:
        case TypeFamily::Bit:
        case TypeFamily::Year:
            return numeric();
        case TypeFamily::Float:
            return asDouble(true);
        case TypeFamily::Double:
            return asDouble(false);
        case TypeFamily::Date:
        case TypeFamily::DateTime:
        case TypeFamily::Timestamp:
            if (NumberReadAsDouble(v)) return asDouble(false);
            [[fallthrough]];
        case TypeFamily::Time: {
            // The cell's point in time was read when it was stored; a text that is none compares as text
            if (cell.form == Cell::Form::Temporal)
                if (const auto key = TemporalKey(f, v)) return Order(cell.exact, *key);
            // Reached when one side is no readable date or time. The default rule is used here,
            // not the column's.
            return CompareTexts(kDefaultRule, cell.text, v.text);
        }
        case TypeFamily::Binary:
        case TypeFamily::Blob: {
            if (v.kind == SqlValue::Kind::Number) return asDouble(false);
            std::string b = v.text;
            if (f == TypeFamily::Binary && c.length > 0 && b.size() < static_cast<std::size_t>(c.length))
                b.append(static_cast<std::size_t>(c.length) - b.size(), '\0');
            // std::string compares bytes as unsigned values and includes zero bytes, which is the
            // order binary data needs.
            return cell.text < b ? -1 : cell.text > b ? 1 : 0;
        }
        case TypeFamily::Char:
        case TypeFamily::Text:
        case TypeFamily::Enum:
        case TypeFamily::Set:
            // Against a number the text counts by its leading number, so '12abc' equals 12.
            if (v.kind == SqlValue::Kind::Number) return asDouble(false);
            return CompareTexts(rule, cell.text, v.text);
        case TypeFamily::Unknown: {
            DecNum a, b;
            // For a type that is not known both sides have to be numbers from end to end; then
            // '10' is above '9'. Otherwise they compare as text, where it is below.
            if (ParseDecWhole(cell.text, a) && (v.kind == SqlValue::Kind::Number || ParseDecWhole(v.text, b)))
                return numeric();
            return CompareTexts(rule, cell.text, v.text);
        }
    }
    return CompareTexts(rule, cell.text, v.text);
}

bool LikeMatch(std::string_view value, std::string_view pattern, char32_t escape, bool caseSensitive) {
    // Case-sensitive matching goes by bytes, so _ stands for one byte there and not for one
    // character.
    return LikeMatch(value, pattern, escape, caseSensitive ? TextRule{TextRule::Weights::Bytes, false} : kDefaultRule);
}

bool LikeMatch(std::string_view value, std::string_view pattern, char32_t escape, const TextRule& rule) {
    // The text is turned into weights once, so that each later step is a plain comparison of two
    // codes. Blanks at the end count in LIKE: the rule's padding is not used.
    std::u32string s;
    for (std::size_t i = 0; i < value.size();) s.push_back(NextWeight(rule, value, i));
    // The pattern's wildcards and escape are its characters as written; what they stand beside is weighed. A
    // wildcard is told by its place, never by a weight, which may equal the code of % or _ under some rules
    enum : std::uint8_t { kChar, kAny, kOne };
    std::u32string p;
    std::vector<std::uint8_t> kind;
    {
        // Both hold one entry per pattern character, read from the same place, so the same index
        // means the same character in each.
        std::u32string raw, weighed;
        for (std::size_t i = 0; i < pattern.size();) {
            std::size_t k = i;
            raw.push_back(rule.weights == TextRule::Weights::Bytes ? static_cast<unsigned char>(pattern[k++])
                                                                   : NextChar(pattern, k));
            weighed.push_back(NextWeight(rule, pattern, i));
        }
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // The character after the escape loses its special meaning: with a backslash as
            // escape, 50\% matches only the text 50%. An escape at the very end stands for itself,
            // and an escape of 0 means there is none.
            if (escape && raw[i] == escape && i + 1 < raw.size()) {
                p.push_back(weighed[i + 1]);
                kind.push_back(kChar);
                ++i;
            } else {
                p.push_back(weighed[i]);
                kind.push_back(raw[i] == U'%' ? kAny : raw[i] == U'_' ? kOne : kChar);
            }
        }
    }
    // Iterative matching with the last % as the backtracking point: linear in practice, never recursive
    std::size_t si = 0, pi = 0, starP = std::u32string::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && kind[pi] == kAny) {
            // The % first stands for nothing; its place and the text position are kept in case
            // that proves wrong.
            starP = pi++;
            starS = si;
        } else if (pi < p.size() && (kind[pi] == kOne || (kind[pi] == kChar && p[pi] == s[si]))) {
            ++pi;
            ++si;
        } else if (starP != std::u32string::npos) {
            // On a mismatch the last % takes one more character and the rest is tried again. For
            // "aab" LIKE '%ab' the first try fails at the second a, then the % takes one a and
            // "ab" matches. Earlier % signs need no second look.
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && kind[pi] == kAny) ++pi;
    // The text is used up, so whatever is left of the pattern after its closing % signs is
    // unmatched.
    return pi == p.size();
}

SqlValue CellValue(const ReplayColumn& c, const Cell& cell) { return CellValue(FamilyOf(c.type), cell); }

// Only the numeric families, with BIT and YEAR among them, come back as numbers; dates and times
// are strings, as a quoted literal would be.
SqlValue CellValue(TypeFamily family, const Cell& cell) {
    if (cell.null) return SqlValue::Null();
    switch (family) {
        case TypeFamily::Int:
        case TypeFamily::Decimal:
        case TypeFamily::Float:
        case TypeFamily::Double:
        case TypeFamily::Bit:
        case TypeFamily::Year:
            return SqlValue::Num(cell.text);
        default:
            return SqlValue::Str(cell.text);
    }
}

std::string NumberText(const SqlValue& v) {
    if (v.kind == SqlValue::Kind::Null) return "";
    // The text comes out in its shortest exact form: '12abc' gives "12", 1.50 gives "1.5" and 1e3
    // gives "1000".
    return DecToText(LooseNumber(v));
}

// True when the entire text is a number, not when the number is an integer: "1.5" passes, "12abc"
// does not.
bool IsWholeNumber(std::string_view text) {
    DecNum d;
    return ParseDecWhole(text, d);
}

// Whole numbers of up to 17 digits are computed exactly, everything else in floating point. False
// means no result: an operand that is not a number, an unknown operator, a division by zero or a
// result out of range.
bool Arithmetic(const std::string& op, const std::string& a, const std::string& b, std::string& out) {
    DecNum x, y;
    if (!ParseDecWhole(a, x) || !ParseDecWhole(b, y)) return false;
    // Normalised numbers without decimals have an exponent of 0 or more, so "12.0" counts as whole
    // too. The exponents are tested first, which keeps the sums below from mixing a negative
    // exponent with an unsigned size.
    const bool ints = x.exp >= 0 && y.exp >= 0 && x.digits.size() + x.exp < 18 && y.digits.size() + y.exp < 18;
    // The operator "/" is left to the floating-point part, since 7 / 2 is 3.5.
    if (ints && (op == "+" || op == "-" || op == "*" || op == "div" || op == "%")) {
        // Below 10^18 both: they read as 64-bit integers
        const std::int64_t p = ParseInt64(DecToText(x)).value_or(0), q = ParseInt64(DecToText(y)).value_or(0);
        // Two factors of 17 digits give up to 34, too many for 64 bits but not for 128.
        __int128 r = 0;
        if (op == "+") r = static_cast<__int128>(p) + q;
        else if (op == "-") r = static_cast<__int128>(p) - q;
        else if (op == "*") r = static_cast<__int128>(p) * q;
        else {
            if (q == 0) return false;  // NULL in the server; not a value a replay can store
            // Division cuts towards zero and the remainder takes the sign of the left side: -7 div
            // 3 is -2 and -7 % 3 is -1.
            r = op == "div" ? p / q : p % q;
        }
        const bool neg = r < 0;
        unsigned __int128 m = neg ? static_cast<unsigned __int128>(-r) : static_cast<unsigned __int128>(r);
        std::string t;
        // Written by hand because std::to_string takes no 128-bit integer. The loop runs once even
        // for 0, which gives "0".
        do {
            t.insert(t.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
            m /= 10;
        } while (m);
        out = (neg ? "-" : "") + t;
        return true;
    }
    const long double p = ToDouble(x), q = ToDouble(y);
    long double r = 0;
    if (op == "+") r = p + q;
    else if (op == "-") r = p - q;
    else if (op == "*") r = p * q;
    else if (op == "/" || op == "div" || op == "%") {
        if (q == 0) return false;
        r = op == "/" ? p / q : op == "div" ? std::truncl(p / q) : std::fmod(p, q);
    } else {
        return false;
    }
    // A result too large for a double is refused and not written as infinity.
    if (!std::isfinite(static_cast<double>(r))) return false;
    char buf[64];
    // 15 significant digits hide the rounding of binary fractions, so 0.1 + 0.2 gives "0.3". Very
    // large and very small results come out with an exponent, which ParseDec reads.
    std::snprintf(buf, sizeof buf, "%.15Lg", r);
    out = buf;
    return true;
}

std::string StatementTimeText(const std::string& time) {
    std::string s = Trim(time, kSpaceChars);
    std::string collapsed;
    for (char ch : s)
        if (!(ch == ' ' && !collapsed.empty() && collapsed.back() == ' ')) collapsed.push_back(ch);
    Temporal t;
    bool hasTime = false;
    // A date without a time does not count as a statement's time and gives the empty text, like
    // one that cannot be read.
    if (!ParseDateTime(collapsed, t, hasTime) || !hasTime) return "";
    // The fraction is cut and not rounded: 10:15:30.9 stays 10:15:30.
    return DateTimeText(t, 0);
}

}  // namespace velquor::replay
