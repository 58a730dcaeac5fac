// The compact per-event facts of a binary-log table (see BinLogInfo.h).
#include "binlog/BinLogInfo.h"

#include <algorithm>
#include <cstdio>

#include "platform/MySqlValues.h"

namespace velquor {

namespace {

// Days since 1970-01-01 of a date of the Gregorian calendar (CivilFromDays goes back).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The text "YYYY-MM-DD  HH:MM:SS" of a number of seconds since 1970-01-01 00:00:00, taken as the text reads
// (no time zone: the text is already the local time the scan wrote).
std::string TimeText(std::uint32_t seconds) {
    const CivilDate c = CivilFromDays(seconds / 86400);
    const unsigned s = seconds % 86400;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u  %02u:%02u:%02u", static_cast<long long>(c.year), c.month, c.day,
                  s / 3600, s / 60 % 60, s % 60);
    return buf;
}

// The number TimeText gives `text` back from; false for a text of another shape, or one outside the years a
// number of 32 bits holds.
bool TimeNumber(std::string_view text, std::uint32_t& seconds) {
    static constexpr std::string_view kShape = "0000-00-00  00:00:00";
    if (text.size() != kShape.size()) return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return false;
    }
    auto num = [&](std::size_t at, std::size_t n) {
        unsigned v = 0;
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + static_cast<unsigned>(text[i] - '0');
        return v;
    };
    const unsigned y = num(0, 4), m = num(5, 2), d = num(8, 2), h = num(12, 2), mi = num(15, 2), s = num(18, 2);
    if (y < 1970 || m < 1 || m > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
    const std::int64_t total = DaysFromCivil(y, m, d) * 86400 + h * 3600 + mi * 60 + s;
    if (total < 0 || total > 0xFFFFFFFFll) return false;
    seconds = static_cast<std::uint32_t>(total);
    // (a day the month does not have reads back as another date: such a text is kept as it is)
    return TimeText(seconds) == text;
}

const std::string& NoText() {
    static const std::string empty;
    return empty;
}

}  // namespace

void BinEventFacts::Clear() {
    // The room goes too: a table's lists are loaded anew for each pass over it
    std::vector<std::uint32_t>().swap(m_files);
    std::vector<std::uint32_t>().swap(m_times);
    std::vector<std::uint8_t>().swap(m_flags);
    m_fileNames.clear();
    m_fileNumbers.clear();
    m_formats.clear();
    m_oddTimes.clear();
}

std::uint32_t BinEventFacts::FileNumber(std::string_view file) {
    // Events of one file follow each other: the last one's file is looked at first
    if (!m_files.empty() && m_fileNames[m_files.back()] == file) return m_files.back();
    auto [it, added] = m_fileNumbers.try_emplace(std::string(file), static_cast<std::uint32_t>(m_fileNames.size()));
    if (added) m_fileNames.emplace_back(file);
    return it->second;
}

void BinEventFacts::Add(std::string_view file, std::string_view time, std::string_view format, bool suspect) {
    m_files.push_back(FileNumber(file));
    std::uint8_t flags = suspect ? kSuspect : 0;
    std::uint32_t seconds = 0;
    if (TimeNumber(time, seconds)) {
        m_times.push_back(seconds);
    } else {
        if (m_oddTimes.empty() || m_oddTimes.back() != time) m_oddTimes.emplace_back(time);
        m_times.push_back(static_cast<std::uint32_t>(m_oddTimes.size() - 1));
        flags |= kTimeAsText;
    }
    // Two formats are all a scan writes; a damaged store may hold others, kept as long as there is room
    std::size_t f = 0;
    while (f < m_formats.size() && m_formats[f] != format) ++f;
    if (f == m_formats.size() && f < kFormatMask) m_formats.emplace_back(format);
    flags |= static_cast<std::uint8_t>(std::min<std::size_t>(f, kFormatMask));
    m_flags.push_back(flags);
}

const std::string& BinEventFacts::File(std::size_t i) const {
    return i < m_files.size() ? m_fileNames[m_files[i]] : NoText();
}

std::string BinEventFacts::Time(std::size_t i) const {
    if (i >= m_times.size()) return {};
    return (m_flags[i] & kTimeAsText) ? m_oddTimes[m_times[i]] : TimeText(m_times[i]);
}

const std::string& BinEventFacts::Format(std::size_t i) const {
    if (i >= m_flags.size()) return NoText();
    const std::size_t f = m_flags[i] & kFormatMask;
    return f < m_formats.size() ? m_formats[f] : NoText();
}

}  // namespace velquor
