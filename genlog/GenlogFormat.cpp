/*
 * Recognises the pieces of a general query log one line at a time and turns them into time texts,
 * connection ids, command words, versions and database names. An entry line is read from left to
 * right with one running position: the stamp's length, then the blanks, the id and the command
 * word each move it on, and where it stops the argument starts. Nothing is kept between calls, so
 * what a line means after the lines before it is for the scan to decide. Text that does not fit a
 * layout gives nullopt, false or an empty string, not an error.
 */
#include "genlog/GenlogFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/Text.h"

namespace velquor::genlog {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads `count` (1 to 9) digits at `pos` as a number; -1 when they are not all digits or the text is too short.
int Digits(std::string_view s, std::size_t pos, std::size_t count) {
    // Tested first because substr throws when the position lies past the end of the text.
    if (pos + count > s.size()) return -1;
    const std::optional<std::uint64_t> v = ParseUInt64(s.substr(pos, count));
    return v ? static_cast<int>(*v) : -1;
}

// A -1 from Digits fails the lower bounds, so the stamp parsers need no digit test of their own
// for fields that end up here. Second 60 admits a leap second. The day is not checked against the
// month.
bool ValidDateTime(int month, int day, int hour, int minute, int second) {
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 && minute >= 0 &&
           minute <= 59 && second >= 0 && second <= 60;
}

std::string TimeText(const std::string& year, int month, int day, int hour, int minute, int second) {
    return year + Format("-%02d-%02d %02d:%02d:%02d", month, day, hour, minute, second);
}

// YYYY-MM-DDTHH:MM:SS[.ffffff][Z|+HH:MM|-HH:MM]
std::optional<Stamp> ParseIsoStamp(std::string_view s) {
    int year = Digits(s, 0, 4);
    // The length test stands before the fixed positions are read: 19 is the length of
    // YYYY-MM-DDTHH:MM:SS.
    if (year < 0 || s.size() < 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    int month = Digits(s, 5, 2), day = Digits(s, 8, 2), hour = Digits(s, 11, 2), minute = Digits(s, 14, 2),
        second = Digits(s, 17, 2);
    if (!ValidDateTime(month, day, hour, minute, second)) return std::nullopt;
    std::size_t p = 19;
    // The fraction counts towards the stamp's length but is left out of the time text.
    // "2016-05-12T10:20:30.123456Z" takes 19 + 7 + 1 = 27 bytes and gives "2016-05-12 10:20:30".
    if (p < s.size() && s[p] == '.') {
        ++p;
        std::size_t digits = 0;
        while (p < s.size() && IsDigit(s[p])) ++p, ++digits;
        if (digits == 0) return std::nullopt;
    }
    if (p < s.size() && s[p] == 'Z') {
        ++p;
    } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        // +HH:MM (or +HHMM)
        if (Digits(s, p + 1, 2) < 0) return std::nullopt;
        // The offset is only stepped over, six bytes with the colon and five without; the time is
        // not shifted by it.
        if (p + 3 < s.size() && s[p + 3] == ':') {
            if (Digits(s, p + 4, 2) < 0) return std::nullopt;
            p += 6;
        } else {
            if (Digits(s, p + 3, 2) < 0) return std::nullopt;
            p += 5;
        }
    }
    return Stamp{TimeText(std::string(s.substr(0, 4)), month, day, hour, minute, second), p};
}

// YYMMDD H:MM:SS, the hour written with a leading space when it has one digit (one or more spaces between).
std::optional<Stamp> ParseOldStamp(std::string_view s) {
    int yy = Digits(s, 0, 2), month = Digits(s, 2, 2), day = Digits(s, 4, 2);
    // The year has to be tested here, as ValidDateTime never sees it.
    if (yy < 0 || month < 0 || day < 0) return std::nullopt;
    std::size_t p = 6;
    if (p >= s.size() || s[p] != ' ') return std::nullopt;
    while (p < s.size() && s[p] == ' ') ++p;
    std::size_t h = p;
    while (p < s.size() && IsDigit(s[p]) && p - h < 2) ++p;
    if (p == h || p >= s.size() || s[p] != ':') return std::nullopt;
    int hour = Digits(s, h, p - h);
    int minute = Digits(s, p + 1, 2);
    if (minute < 0 || p + 3 >= s.size() || s[p + 3] != ':') return std::nullopt;
    int second = Digits(s, p + 4, 2);
    if (!ValidDateTime(month, day, hour, minute, second)) return std::nullopt;
    // p stands at the colon after the hour, and ":MM:SS" is six bytes more. In "160512  9:05:07"
    // the hour is at 8 and the colon at 9, so the length is 15 and the time "2016-05-12 09:05:07".
    return Stamp{TimeText("20" + std::string(s.substr(0, 2)), month, day, hour, minute, second), p + 6};
}

// The command words the servers write, longest first so that "Binlog Dump GTID" wins over "Binlog Dump".
const std::array<std::string_view, 42>& CommandWords() {
    static const std::array<std::string_view, 42> words = [] {
        // The array size has to follow the list: too small does not compile, and too large leaves
        // empty words at the end, which ParseEntryLine skips.
        std::array<std::string_view, 42> w = {
            "Sleep",        "Quit",          "Init DB",        "Query",       "Field List",
            "Create DB",    "Drop DB",       "Refresh",        "Shutdown",    "Statistics",
            "Processlist",  "Connect",       "Kill",           "Debug",       "Ping",
            "Time",         "Delayed insert", "Change user",   "Binlog Dump", "Table Dump",
            "Connect Out",  "Register Slave", "Prepare",       "Execute",     "Long Data",
            "Close stmt",   "Reset stmt",    "Set option",     "Fetch",       "Daemon",
            "Binlog Dump GTID", "Reset Connection", "Error",   "Bulk_execute", "Slave_worker",
            "Slave_IO",     "Slave_SQL",     "Com_multi",      "Clone",       "Killed",
            "Group Replication Data Stream", "Unknown",
        };
        std::stable_sort(w.begin(), w.end(), [](auto a, auto b) { return a.size() > b.size(); });
        return w;
    }();
    return words;
}

}  // namespace

std::optional<Stamp> ParseStamp(std::string_view text) {
    // At most one layout can fit, since the fifth character is a dash in the ISO stamp and a digit
    // in the older one.
    if (auto iso = ParseIsoStamp(text)) return iso;
    return ParseOldStamp(text);
}

// The stamp is optional but the blank after it is not. DamagedEntryAt relies on this when it
// passes the rest of a damaged line from a blank on.
std::optional<EntryLine> ParseEntryLine(std::string_view line) {
    EntryLine e;
    std::size_t p = 0;
    if (auto stamp = ParseStamp(line)) {
        e.m_strTime = std::move(stamp->m_strTime);
        p = stamp->m_nLength;
    }
    // White space before the connection id: after the stamp, or at the start of a line without one.
    if (p >= line.size() || !IsBlank(line[p])) return std::nullopt;
    while (p < line.size() && IsBlank(line[p])) ++p;
    // The connection id: digits that fit in 64 bits, then a blank.
    std::size_t idEnd = p;
    while (idEnd < line.size() && IsDigit(line[idEnd]) && idEnd - p < 21) ++idEnd;
    // The loop above stops at 21 digits, enough to show that the number is longer than the 20
    // digits of the largest 64-bit value.
    const std::optional<std::uint64_t> id =
        idEnd - p > 20 ? std::nullopt : ParseUInt64(line.substr(p, idEnd - p));
    p = idEnd;
    if (!id || p >= line.size() || !IsBlank(line[p])) return std::nullopt;
    while (p < line.size() && IsBlank(line[p])) ++p;
    std::string_view rest = line.substr(p);
    for (std::string_view word : CommandWords()) {
        if (word.empty() || rest.substr(0, word.size()) != word) continue;
        std::size_t q = p + word.size();
        // The word must end here, so "Querying" is not a Query entry. The end of the line will do,
        // for commands without an argument.
        if (q < line.size() && line[q] != '\t' && line[q] != ' ' && line[q] != '\r') continue;
        e.m_nThreadId = *id;
        e.m_strCommand = std::string(word);
        // Only one tab is taken; further blanks belong to the argument, whose offset in the log
        // the scan computes from this position.
        if (q < line.size() && line[q] == '\t') {
            ++q;  // the server's own separator: the argument follows as written
        } else if (q < line.size() && line[q] == ' ') {
            while (q < line.size() && line[q] == ' ') ++q;  // a tab expanded into spaces
            if (q < line.size() && line[q] == '\t') ++q;
        }
        // Equals the line's length when there is no argument. For two tabs, three spaces, "12
        // Query", a tab and "SELECT 1" it is 14.
        e.m_nArgStart = q;
        return e;
    }
    return std::nullopt;
}

std::optional<std::string> ParseHeaderVersion(std::string_view line) {
    line = WithoutCr(line);
    static constexpr std::string_view kVersion = ", Version: ";
    std::size_t v = line.find(kVersion);
    if (v == std::string_view::npos) return std::nullopt;
    static constexpr std::string_view kStarted = "started with:";
    std::string_view trimmed = line;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    // Trailing spaces are dropped for this test only; the positions used below refer to the
    // untrimmed line.
    if (trimmed.size() < kStarted.size() || trimmed.substr(trimmed.size() - kStarted.size()) != kStarted)
        return std::nullopt;
    std::string_view exe = line.substr(0, v);
    std::size_t slash = exe.find_last_of("/\\");
    if (slash != std::string_view::npos) exe = exe.substr(slash + 1);
    std::string base = ToLowerAscii(exe);
    // A prefix test on the lowercased file name, so "mysqld.exe" passes as well. Without it a
    // statement line that merely contains the header's phrases could pass for a server start.
    if (base.rfind("mysqld", 0) != 0 && base.rfind("mariadbd", 0) != 0) return std::nullopt;
    std::string_view version = line.substr(v + kVersion.size());
    std::size_t end = version.find(' ');
    if (end != std::string_view::npos) version = version.substr(0, end);
    return std::string(version);
}

bool IsColumnTitleLine(std::string_view line) {
    line = WithoutCr(line);
    std::size_t p = 0;
    for (std::string_view word : {"Time", "Id", "Command", "Argument"}) {
        // p is 0 only before the first title; each later one needs at least one blank before it.
        if (p > 0) {
            if (p >= line.size() || !IsBlank(line[p])) return false;
            while (p < line.size() && IsBlank(line[p])) ++p;
        }
        if (line.substr(p, word.size()) != word) return false;
        p += word.size();
    }
    while (p < line.size() && IsBlank(line[p])) ++p;
    return p == line.size();
}

bool IsPortLine(std::string_view line) { return ToLowerAscii(line.substr(0, 9)) == "tcp port:"; }

std::string MajorMinorVersion(std::string_view text) {
    std::size_t p = 0;
    while (p < text.size() && IsDigit(text[p])) ++p;
    if (p == 0 || p >= text.size() || text[p] != '.') return {};
    std::size_t q = p + 1;
    while (q < text.size() && IsDigit(text[q])) ++q;
    // "5.7.12-log" has its dot at p = 1 and its next non-digit at q = 3, which gives "5.7". With
    // no digit after the dot, q stays at p + 1.
    if (q == p + 1) return {};
    return std::string(text.substr(0, q));
}

std::optional<std::string> ConnectDatabase(std::string_view arg) {
    arg = WithoutCr(arg);
    // nullopt leaves the connection's current database as it is in the scan, whereas an empty
    // string replaces it.
    if (arg.rfind("Access denied", 0) == 0) return std::nullopt;
    // The transport the server appends (5.6 and later, MariaDB) is never part of the database name.
    for (std::string_view transport : {"Socket", "TCP/IP", "SSL/TLS", "Shared memory", "Named Pipe"}) {
        std::string suffix = "using " + std::string(transport);
        std::string_view trimmed = arg;
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
        if (trimmed.size() >= suffix.size() && trimmed.substr(trimmed.size() - suffix.size()) == suffix) {
            std::size_t cut = trimmed.size() - suffix.size();
            // The transport has to be a word of its own, at the start or after a space.
            if (cut == 0 || trimmed[cut - 1] == ' ') {
                // The spaces before the transport stay, because the search for " on " needs the
                // one after it: "u@h on  using TCP/IP" becomes "u@h on  ", whose database is then
                // trimmed to nothing.
                arg = trimmed.substr(0, cut);
                break;
            }
        }
    }
    // user@host [as priv_user] on database
    std::size_t at = arg.find('@');
    // Searched from the @ on, so that " on " inside a user name is not taken for the separator.
    std::size_t on = arg.find(" on ", at == std::string_view::npos ? 0 : at);
    std::string_view db;
    if (on != std::string_view::npos) {
        db = arg.substr(on + 4);
    } else {
        return std::string();  // no database given
    }
    while (!db.empty() && db.front() == ' ') db.remove_prefix(1);
    while (!db.empty() && db.back() == ' ') db.remove_suffix(1);
    return std::string(db);
}

// The unit changes at powers of 1000 but the division is by 1024, so 1000 bytes show as "0.9 KB"
// and 1500000000 as "1.40 GB". Tenths of a KB are cut off, not rounded. The limits also keep each
// value cast to int below 1000.
std::string FormatGeneralLogSize(std::uint64_t length) {
    if (length >= 1000000000ULL) return Format("%2.2f", static_cast<double>(length / 1024 / 1024) / 1024.0) + " GB";
    if (length >= 1000000ULL) return Format("%d", static_cast<int>(length / 1024 / 1024)) + " MB";
    if (length >= 1000ULL)
        return Format("%d.%d", static_cast<int>(length / 1024), static_cast<int>((length % 1024) * 10 / 1024)) +
               " KB";
    return Format("%d", static_cast<int>(length)) + " BYTE";
}

}  // namespace velquor::genlog
