/*
 * Translates database and table names to the form they have on disk and back, and finds the folder
 * or .frm file that belongs to them. Encoding and decoding share one escape table and the same
 * test for characters that need no escape, so a change to either affects both directions. The path
 * functions first get a list of possible file names from Candidates, then take the first that
 * exists, or the first of the list when none does. The chosen path must pass InsideFolder before
 * it is returned. No state is kept between calls, and refusals come back as nullopt.
 */
#include "schema/MySqlFileName.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <vector>

namespace velquor {

namespace {

// The code point fits 16 bits because the encoder refuses anything above U+FFFF. Of chars, the
// first two elements are the ones read.
struct TwoCharEscape {
    std::uint16_t codePoint;
    char chars[3];
};

// Sorted by code point.
const TwoCharEscape kEscapes[] = {
#include "schema/MySqlFileNameTable.inc"
};

constexpr std::string_view kMysql50Prefix = "#mysql50#";

// Device names of Windows: the server gives a file name that is one of them the suffix "@@@" on every system,
// so that its data folders move between systems.
constexpr std::string_view kDeviceSuffix = "@@@";
// Compares the whole name without regard to ASCII case: "con" and "Con" match, "con1" does not.
bool IsDeviceName(std::string_view fileName) {
    static constexpr std::string_view kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                                    "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                                    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    for (std::string_view d : kDevices) {
        if (d.size() != fileName.size()) continue;
        bool same = true;
        // Subtracting 32 turns a lower-case ASCII letter into its capital, the form used in
        // kDevices.
        for (std::size_t i = 0; i < d.size() && same; ++i)
            same = (fileName[i] >= 'a' && fileName[i] <= 'z' ? fileName[i] - 32 : fileName[i]) == d[i];
        if (same) return true;
    }
    return false;
}

// Takes a code point, so a caller holding a char must go through unsigned char first, or a byte
// from 0x80 up could turn into a huge number by sign extension.
bool IsSafeChar(std::uint32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The code points of UTF-8 text; false when it is not well formed.
bool DecodeUtf8(std::string_view s, std::vector<std::uint32_t>& out) {
    // The lead byte gives the length and the first bits, and each following byte adds six more.
    // For C3 A9, cp starts as 3 and becomes (3 << 6) | 0x29, which is 0xE9. When the result is
    // false, out may already hold the code points read so far.
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c, extra = 0;
        } else if (c >= 0xC2 && c < 0xE0) {
            cp = c & 0x1F, extra = 1;
        } else if (c >= 0xE0 && c < 0xF0) {
            cp = c & 0x0F, extra = 2;
        } else if (c >= 0xF0 && c < 0xF5) {
            cp = c & 0x07, extra = 3;
        } else {
            // Stray continuation bytes land here, as do 0xC0 and 0xC1, which could only start an
            // overlong form of an ASCII character.
            return false;
        }
        // The last byte of the sequence must lie inside the text, or the loop below would read
        // past its end.
        if (i + static_cast<std::size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses three- and four-byte forms of values that fit a shorter one, values above
        // U+10FFFF, and surrogates. Overlong two-byte forms were already stopped by the lower
        // bound 0xC2.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Writes at most three bytes, so cp must not exceed 0xFFFF. Both calls keep to that: one passes a
// 16-bit table entry, the other a value of four hex digits.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A name of the old servers ("#mysql50#...") reaches the disk as it stands, so it must be a plain file name.
bool RefusedAsItStands(std::string_view name, std::string* why) {
    // Returns true so that each check can report its reason and refuse in a single statement.
    auto refuse = [&](const char* reason) {
        if (why) *why = reason;
        return true;
    };
    if (name.empty()) return refuse("the name is empty");
    // The length is given because a plain C string would end at its NUL and that character would
    // never be searched for.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return refuse("the name holds a path separator or a NUL character");
    if (name == "." || name == "..") return refuse("the name is \".\" or \"..\"");
    return false;
}

// The file names a name may stand for on disk, the likeliest first; empty when the name is refused. Any
// character the server allows in a name (a '/', a '.', "..") is encoded before it comes near a path.
std::vector<std::string> Candidates(std::string_view name, std::string* why) {
    std::vector<std::string> out;
    if (name.empty()) {
        if (why) *why = "the name is empty";
        return out;
    }
    // A name with this prefix has one possible file name, its remainder, and is never tried
    // encoded.
    if (name.substr(0, kMysql50Prefix.size()) == kMysql50Prefix) {
        std::string_view rest = name.substr(kMysql50Prefix.size());
        if (!RefusedAsItStands(rest, why)) out.emplace_back(rest);
        return out;
    }
    if (auto encoded = EncodeMySqlFileName(name)) out.push_back(*encoded);
    // The name may already be a file name, which holds if it decodes. "my@002ddb" does and becomes
    // the second candidate; "my-db" does not, as '-' must be escaped. "orders" encodes to itself
    // and is not added twice. No reason is asked for here, since the encoded form may still be
    // good.
    if (!RefusedAsItStands(name, nullptr) && DecodeMySqlFileName(name) &&
        std::find(out.begin(), out.end(), name) == out.end())
        out.emplace_back(name);
    if (out.empty() && why) *why = "the name is not one MySQL can store as a file name";
    return out;
}

bool Exists(const std::filesystem::path& p) {
    // With an error code passed in, a failed lookup does not throw.
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// True when `p` lies below `base`, judged on the names alone (no link is followed).
bool InsideFolder(const std::filesystem::path& base, const std::filesystem::path& p) {
    std::filesystem::path b = base.lexically_normal(), q = p.lexically_normal();
    auto bi = b.begin(), qi = q.begin();
    for (; bi != b.end(); ++bi, ++qi) {
        // A normalized path that ends in a separator yields an empty last element, which the
        // longer path does not have at that place.
        if (bi->empty() && std::next(bi) == b.end()) break;  // a trailing separator of the base
        if (qi == q.end() || *bi != *qi) return false;
    }
    // Normalizing leaves ".." at the front of a relative path, so it can follow the matched part:
    // base ".." and path "../../x" agree on the first element and are told apart here.
    for (; qi != q.end(); ++qi)
        if (*qi == "..") return false;
    return true;
}

}  // namespace

std::optional<std::string> EncodeMySqlFileName(std::string_view name) {
    if (name.empty()) return std::nullopt;
    // The remainder is returned without any escaping. Candidates handles this prefix itself before
    // it calls here.
    if (name.substr(0, kMysql50Prefix.size()) == kMysql50Prefix) {
        std::string_view rest = name.substr(kMysql50Prefix.size());
        if (rest.empty() || rest.find('\0') != std::string_view::npos) return std::nullopt;
        return std::string(rest);
    }
    std::vector<std::uint32_t> cps;
    if (!DecodeUtf8(name, cps)) return std::nullopt;
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (std::uint32_t cp : cps) {
        // Four hex digits hold no more than 16 bits.
        if (cp == 0 || cp > 0xFFFF) return std::nullopt;
        if (IsSafeChar(cp)) {
            out += static_cast<char>(cp);
            continue;
        }
        out += '@';
        // The binary search relies on the table being sorted. It gives the first entry not below
        // cp, so equality still has to be tested.
        auto it = std::lower_bound(std::begin(kEscapes), std::end(kEscapes), cp,
                                   [](const TwoCharEscape& e, std::uint32_t v) { return e.codePoint < v; });
        if (it != std::end(kEscapes) && it->codePoint == cp) {
            out.append(it->chars, 2);
        } else {
            // For '-', U+002D, the four digits come out as "002d".
            out += hex[(cp >> 12) & 15];
            out += hex[(cp >> 8) & 15];
            out += hex[(cp >> 4) & 15];
            out += hex[cp & 15];
        }
    }
    // Tested on the finished text, since the whole file name must match a device name.
    if (IsDeviceName(out)) out += kDeviceSuffix;
    return out;
}

std::optional<std::string> DecodeMySqlFileName(std::string_view s) {
    if (s.empty()) return std::nullopt;
    // The suffix must go before the loop, which would read its first '@' as the start of an
    // escape.
    if (s.size() > kDeviceSuffix.size() && s.substr(s.size() - kDeviceSuffix.size()) == kDeviceSuffix &&
        IsDeviceName(s.substr(0, s.size() - kDeviceSuffix.size())))
        return std::string(s.substr(0, s.size() - kDeviceSuffix.size()));
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        if (IsSafeChar(static_cast<unsigned char>(c))) {
            out += c;
            ++i;
            continue;
        }
        if (c != '@' || i + 2 >= s.size()) return std::nullopt;
        unsigned char b1 = static_cast<unsigned char>(s[i + 1]), b2 = static_cast<unsigned char>(s[i + 2]);
        // A pair found in the table wins over the reading as four hex digits. The search is linear
        // because the table is ordered by code point, not by these characters.
        if (b1 >= 0x30 && b1 <= 0x7F && b2 >= 0x30 && b2 <= 0x7F) {
            const TwoCharEscape* hit = nullptr;
            for (const TwoCharEscape& e : kEscapes)
                if (static_cast<unsigned char>(e.chars[0]) == b1 && static_cast<unsigned char>(e.chars[1]) == b2) {
                    hit = &e;
                    break;
                }
            if (hit) {
                AppendUtf8(out, hit->codePoint);
                i += 3;
                continue;
            }
        }
        if (i + 4 >= s.size()) return std::nullopt;
        int h[4] = {HexValue(s[i + 1]), HexValue(s[i + 2]), HexValue(s[i + 3]), HexValue(s[i + 4])};
        if (h[0] < 0 || h[1] < 0 || h[2] < 0 || h[3] < 0) return std::nullopt;
        std::uint32_t cp = static_cast<std::uint32_t>((h[0] << 12) | (h[1] << 8) | (h[2] << 4) | h[3]);
        // A surrogate has no valid UTF-8 form, and the encoder never writes a zero character.
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        AppendUtf8(out, cp);
        i += 5;
    }
    return out;
}

// "my@002ddb/t1" gives "my-db" and "t1". A table part with a further '/' or a '#' does not decode
// and so is returned unchanged.
std::pair<std::string, std::string> SplitInnoDbTableName(std::string_view name) {
    auto real = [](std::string_view part) {
        std::optional<std::string> decoded = DecodeMySqlFileName(part);
        return decoded ? std::move(*decoded) : std::string(part);
    };
    const std::size_t slash = name.find('/');
    if (slash == std::string_view::npos) return {std::string(), real(name)};
    return {real(name.substr(0, slash)), real(name.substr(slash + 1))};
}

std::optional<std::filesystem::path> DatabaseFolderFor(const std::filesystem::path& dataFolder,
                                                       std::string_view database, std::string* why) {
    std::vector<std::string> dbs = Candidates(database, why);
    if (dbs.empty()) return std::nullopt;
    std::filesystem::path chosen = dataFolder / dbs.front();
    for (const std::string& d : dbs)
        if (Exists(dataFolder / d)) {
            chosen = dataFolder / d;
            break;
        }
    if (!InsideFolder(dataFolder, chosen)) {
        if (why) *why = "the path would leave the data folder";
        return std::nullopt;
    }
    return chosen;
}

// The encoded database name is tried with each table form before the next database form is used.
// The result may name a file that does not exist, so the caller must be ready for a failed open.
std::optional<std::filesystem::path> FrmPathFor(const std::filesystem::path& dataFolder, std::string_view database,
                                                std::string_view table, std::string* why) {
    std::vector<std::string> dbs = Candidates(database, why);
    if (dbs.empty()) return std::nullopt;
    std::vector<std::string> tables = Candidates(table, why);
    if (tables.empty()) return std::nullopt;
    std::filesystem::path chosen = dataFolder / dbs.front() / (tables.front() + ".frm");
    bool found = false;
    for (const std::string& d : dbs) {
        for (const std::string& t : tables) {
            std::filesystem::path p = dataFolder / d / (t + ".frm");
            if (Exists(p)) {
                chosen = p;
                found = true;
                break;
            }
        }
        // The inner break leaves only the loop over tables; without this one, a later database
        // form could replace the match.
        if (found) break;
    }
    if (!InsideFolder(dataFolder, chosen)) {
        if (why) *why = "the path would leave the data folder";
        return std::nullopt;
    }
    return chosen;
}

}  // namespace velquor
