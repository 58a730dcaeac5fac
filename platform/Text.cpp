/*
 * Converts, trims, formats and parses text without changing any shared state. The UTF-8 and UTF-16
 * conversions go through code points: one helper decodes UTF-8, another encodes it, and malformed
 * input is replaced rather than reported. The same decoder serves the UTF-8 check, which first
 * skips runs of ASCII in blocks. Other character sets go through iconv, and the number readers
 * rest on from_chars, which does not depend on the locale.
 */
#include "platform/Text.h"

#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velquor {
namespace {

// The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
// Surrogates are not caught here, so the caller replaces them first.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one code point at i; returns U+FFFD and advances one byte on malformed input.
char32_t NextUtf8(std::string_view s, size_t& i, bool* ok = nullptr) {
    auto bad = [&] {
        // One byte only, so that a character after a broken sequence is not lost: E2 82 41 gives
        // U+FFFD twice and then "A".
        ++i;
        // The flag is only ever cleared, so the caller sets it to true first and can carry it over
        // many calls.
        if (ok) *ok = false;
        return char32_t(0xFFFD);
    };
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return bad();
    // Keeps the lead byte's payload: for length 3 the mask is 0x0F, so E2 gives 2, and the bytes
    // 82 AC then make it 0x20AC.
    char32_t cp = c & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return bad();
        cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses values that a shorter sequence could hold (E0 80 80 would be 0), surrogates, and
    // values past U+10FFFF.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return bad();
    i += len;
    return cp;
}

template <typename T>
std::optional<T> ParseWhole(std::string_view s) {
    T v{};
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, v);
    // ptr must reach the end, or "12x" would pass as 12.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return v;
}

}  // namespace

std::string Utf8ToUtf16LE(std::string_view utf8) {
    std::string out;
    // Twice the input is enough for any text: one input byte gives at most one unit of two bytes,
    // and four bytes give two units.
    out.reserve(utf8.size() * 2);
    auto put = [&](std::uint16_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = NextUtf8(utf8, i);
        if (cp >= 0x10000) {
            // Splits the value into two halves of ten bits: U+1F600 leaves 0xF600, which gives the
            // units D83D and DE00.
            cp -= 0x10000;
            put(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            put(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<std::uint16_t>(cp));
        }
    }
    return out;
}

std::string Utf16LEToUtf8(std::string_view u) {
    std::string out;
    size_t i = 0;
    auto unit = [&](size_t k) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(u[k]) | (static_cast<unsigned char>(u[k + 1]) << 8));
    };
    if (u.size() >= 2 && unit(0) == 0xFEFF) i = 2;
    // Steps by whole units, so an odd last byte is dropped.
    for (; i + 1 < u.size(); i += 2) {
        std::uint16_t a = unit(i);
        if (a >= 0xD800 && a <= 0xDBFF && i + 3 < u.size()) {
            std::uint16_t b = unit(i + 2);
            if (b >= 0xDC00 && b <= 0xDFFF) {
                // Joins the pair again: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600. The
                // extra step passes over the second unit.
                AppendUtf8(out, 0x10000 + ((char32_t(a) - 0xD800) << 10) + (b - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate that gets here has no partner, and UTF-8 has no form for it.
        AppendUtf8(out, (a >= 0xD800 && a <= 0xDFFF) ? 0xFFFD : a);
    }
    return out;
}

std::optional<std::string> ConvertCharset(std::string_view bytes, const char* from, const char* to) {
    // iconv_open takes the target first, the reverse of this function's parameters.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    std::vector<char> buf(4096);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (true) {
        char* o = buf.data();
        size_t oLeft = buf.size();
        // With input left this converts; without, the null input asks iconv for the bytes that
        // bring a stateful character set back to its initial state.
        size_t r = inLeft ? iconv(cd, &in, &inLeft, &o, &oLeft) : iconv(cd, nullptr, nullptr, &o, &oLeft);
        out.append(buf.data(), buf.size() - oLeft);
        if (r != static_cast<size_t>(-1)) {
            if (inLeft == 0) {
                // flush the shift state once more, then done
                o = buf.data();
                oLeft = buf.size();
                iconv(cd, nullptr, nullptr, &o, &oLeft);
                out.append(buf.data(), buf.size() - oLeft);
                break;
            }
            continue;
        }
        // The buffer was full. Its contents are already in out, and iconv has moved in and inLeft
        // on, so the next round resumes there.
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (cut short): one '?' for the byte, and go on after it
        if (inLeft == 0) break;
        out += '?';
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    return out;
}

bool IsValidUtf8(std::string_view s) {
    bool ok = true;
    size_t i = 0;
#if defined(__SSE2__)
    // A text's ASCII start sixteen bytes at a time where the processor has SSE2 (no byte with its high bit set)
    for (; i + 16 <= s.size(); i += 16)
        if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i))) != 0) break;
#endif
    // Each round starts at the beginning of a character, since the fast paths skip only ASCII; the
    // first malformed one ends the loop.
    while (i < s.size() && ok) {
        // Most texts are ASCII: eight bytes without a high bit are eight valid characters at once.
        while (i + 8 <= s.size()) {
            // memcpy because the position need not be aligned. The byte order does not matter, as
            // the mask is the same for each byte.
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        // Fewer than eight left: when the text's last eight bytes are ASCII, so are they (i is where a character
        // starts, and every byte before it was read)
        if (i < s.size() && i + 8 > s.size() && s.size() >= 8) {
            // With 20 bytes and i at 15, for example, the word covers bytes 12 to 19 and so all
            // that remain.
            std::uint64_t word;
            std::memcpy(&word, s.data() + s.size() - 8, 8);
            if (!(word & 0x8080808080808080ull)) break;
        }
        if (i >= s.size()) break;
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        NextUtf8(s, i, &ok);
    }
    return ok;
}

// The result points into s and lives no longer than its text; a text made up only of `chars` gives
// an empty view.
std::string_view TrimView(std::string_view s, std::string_view chars) {
    const std::size_t b = s.find_first_not_of(chars);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(chars) - b + 1);
}

std::string Trim(std::string_view s, std::string_view chars) { return std::string(TrimView(s, chars)); }

std::string TrimRight(std::string_view s, std::string_view chars) {
    const std::size_t e = s.find_last_not_of(chars);
    return std::string(e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1));
}

// Formats twice, first to learn the length and then to write. The first pass uses up ap, hence the
// copy for the second. A formatting error gives an empty string.
std::string Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra one is for the terminating null, which falls on the string's own terminator.
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, ap2);
    va_end(ap2);
    return out;
}

void AppendDigits(std::string& out, std::uint64_t v, int width) {
    // The largest 64-bit value has 20 digits. A number longer than width is written in full.
    char digits[20];
    const int n = static_cast<int>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits);
    if (n < width) out.append(static_cast<std::size_t>(width - n), '0');
    out.append(digits, static_cast<std::size_t>(n));
}

void AppendSignedDigits(std::string& out, std::int64_t v, int width) {
    if (v >= 0) return AppendDigits(out, static_cast<std::uint64_t>(v), width);
    out += '-';
    // The subtraction is unsigned, so the smallest value, which has no positive counterpart, works
    // too. With width 3, -7 becomes "-07".
    AppendDigits(out, 0 - static_cast<std::uint64_t>(v), width - 1);
}

std::optional<int> ParseInt(std::string_view text) { return ParseWhole<int>(text); }
std::optional<std::int64_t> ParseInt64(std::string_view text) { return ParseWhole<std::int64_t>(text); }
std::optional<std::uint64_t> ParseUInt64(std::string_view text) { return ParseWhole<std::uint64_t>(text); }

std::int64_t LeadingInt64(std::string_view s, std::size_t* used) {
    if (used) *used = 0;
    std::size_t i = 0;
    while (i < s.size() && kSpaceChars.find(s[i]) != std::string_view::npos) ++i;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::uint64_t magnitude = 0;
    const char* first = s.data() + i;
    // The sign was taken above and an unsigned read accepts no other, so "+-5" holds no number.
    // When the digits overflow, ptr still stands after the last one, so `used` counts them all.
    const auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), magnitude);
    if (ptr == first) return 0;  // no digits: nothing read
    if (used) *used = static_cast<std::size_t>(ptr - s.data());
    constexpr std::uint64_t most = static_cast<std::uint64_t>(INT64_MAX);
    // The negative side reaches one further: 9223372036854775808 is in range with a minus and
    // becomes INT64_MAX without.
    if (ec == std::errc::result_out_of_range || magnitude > most + (negative ? 1 : 0))
        return negative ? INT64_MIN : INT64_MAX;
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// Only A to Z are folded, whatever the locale; bytes of non-ASCII characters must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string ToLowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string ToUpperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

}  // namespace velquor
