// The layout of the general query log, one line at a time: entry lines, header lines, time stamps, the
// database of a Connect entry, the server version, and the size text of the scan summary.
//
// An entry line is: an optional stamp (YYMMDD H:MM:SS of the older servers and MariaDB, or the ISO-8601 stamp
// of MySQL 5.7 and later with "Z" or an offset), white space, the connection id, a space, the command word,
// and then a tab and the argument. Lines without a stamp begin with white space (the server writes two tabs
// when the second has not changed). Some logs in circulation have their tabs expanded into spaces, so spaces
// are accepted wherever the server writes a tab. Every other line continues the argument of the entry before
// it (multi-line statements), unless it is one of the header lines a server writes when it opens the log.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velquor::genlog {

struct EntryLine {
    std::string m_strTime;       // "YYYY-MM-DD HH:MM:SS" as written (no time-zone conversion); empty without stamp
    std::uint64_t m_nThreadId = 0;
    std::string m_strCommand;    // "Query", "Connect", "Init DB", "Quit", ...
    std::size_t m_nArgStart = 0; // where the argument starts in the line
};

// Reads one line (without its line feed) as an entry line; nullopt when it is not one.
std::optional<EntryLine> ParseEntryLine(std::string_view line);

// The time text of a stamp at the start of `text`, and how many bytes the stamp takes; nullopt when the text
// does not start with a stamp of either layout.
struct Stamp {
    std::string m_strTime;
    std::size_t m_nLength = 0;
};
std::optional<Stamp> ParseStamp(std::string_view text);

// The first header line ("<path>/mysqld, Version: 5.7.12-log (...). started with:", also mariadbd and the
// Windows mysqld.exe): the version text ("5.7.12-log"); nullopt for any other line.
std::optional<std::string> ParseHeaderVersion(std::string_view line);
// The column title line of the header ("Time  Id Command  Argument", in either server's spacing).
bool IsColumnTitleLine(std::string_view line);
// The "Tcp port: ..." line that follows the version line.
bool IsPortLine(std::string_view line);

// Major and minor version of a version text: "5.7.12-0ubuntu1-log" gives "5.7", "10.11.6-MariaDB" "10.11";
// empty when the text does not start with digits, a dot and digits.
std::string MajorMinorVersion(std::string_view versionText);

// The database a Connect (or Change user) argument names: "root@localhost on shop using Socket" gives "shop",
// "u@h on  using TCP/IP" gives "", "u@h as anonymous on db1" gives "db1". nullopt for a refused login
// ("Access denied ..."), which changes nothing.
std::optional<std::string> ConnectDatabase(std::string_view argument);

// The log size as the scan summary shows it: "%2.2f GB", "%d MB", "%d.%d KB" (tenths), "%d BYTE".
std::string FormatGeneralLogSize(std::uint64_t length);

// The text without one trailing carriage return (logs written with CR LF line ends).
inline std::string_view WithoutCr(std::string_view s) {
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
}

}  // namespace velquor::genlog
