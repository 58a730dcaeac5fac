// Text conversions at the edges: the program's text is UTF-8; files and columns may want UTF-16LE or
// another character set.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velquor {

// UTF-16LE bytes (no byte-order mark added) of UTF-8 text; invalid input bytes become U+FFFD.
std::string Utf8ToUtf16LE(std::string_view utf8);
// UTF-8 of UTF-16LE bytes; a leading byte-order mark is dropped, unpaired surrogates become U+FFFD.
std::string Utf16LEToUtf8(std::string_view utf16le);
// Converts bytes between two character sets named as iconv knows them ("LATIN1", "UTF-8", "UCS-2BE", ...).
// nullopt when iconv does not know a name; bytes that do not convert become '?'.
std::optional<std::string> ConvertCharset(std::string_view bytes, const char* from, const char* to);
// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// Blanks as option files, settings and the servers' messages write them.
inline constexpr std::string_view kBlankChars = " \t\r\n";
// White space as the C locale's isspace sees it.
inline constexpr std::string_view kSpaceChars = " \t\n\v\f\r";
// s without the characters of `chars` at either end.
std::string_view TrimView(std::string_view s, std::string_view chars = kBlankChars);
std::string Trim(std::string_view s, std::string_view chars = kBlankChars);
// s without the characters of `chars` at its end.
std::string TrimRight(std::string_view s, std::string_view chars = " ");

// printf into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Appends v in decimal with zeros in front up to `width` characters, as printf's "%0*llu" writes it (without
// printf: values of rows are written this way by the million).
void AppendDigits(std::string& out, std::uint64_t v, int width = 1);
// The same for a signed value, as "%0*lld" writes it: a minus sign is one of the `width` characters.
void AppendSignedDigits(std::string& out, std::int64_t v, int width = 1);

// Whole-text decimal numbers, read with from_chars: digits only, a leading '-' only for the signed forms (no
// '+', no blanks, no base prefix), and nothing after the last digit. nullopt on an empty text, on junk and on a
// value out of the type's range, so a damaged number in a file or log is the reader's failure, never an
// exception or a wrong number. Callers trim first where their format allows blanks.
std::optional<std::int64_t> ParseInt64(std::string_view s);
std::optional<std::uint64_t> ParseUInt64(std::string_view s);
std::optional<int> ParseInt(std::string_view s);
// The number at the start of s as the C library's atol reads it: white space skipped, an optional sign, the
// decimal digits up to the first other character; 0 when there are none, the nearest end of the range when
// the digits run past it. `used` (when given) gets the characters read, 0 when there was no number.
std::int64_t LeadingInt64(std::string_view s, std::size_t* used = nullptr);

// Case-insensitive comparison of ASCII letters, as the program compares names and kind words.
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);

}  // namespace velquor
