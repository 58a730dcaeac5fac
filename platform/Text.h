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

// The whole of `text` as a decimal integer: digits, with a leading '-' for the signed forms (no blanks, no '+',
// nothing after them). nullopt when it is not one or its value lies outside the type's range, so that a number
// from a damaged file is refused rather than thrown on or wrapped.
std::optional<int> ParseInt(std::string_view text);
std::optional<std::int64_t> ParseInt64(std::string_view text);
std::optional<std::uint64_t> ParseUInt64(std::string_view text);

// Case-insensitive comparison of ASCII letters, as the program compares names and kind words.
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);

}  // namespace velquor
