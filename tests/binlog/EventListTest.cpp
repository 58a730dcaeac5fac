// The per-event lists of a binary-log table, kept compact (a file number, a number for the time, a byte for the
// format and the checksum mark): every event gives back the file, time, format and mark it was added with, and a
// table listed and saved from them shows each event's own time, file and mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "BinlogBuilder.h"
#include "BinlogTestUtil.h"
#include "binlog/BinLogInfo.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

std::string Strftime(std::time_t t, bool local) {
    std::tm tm {};
    if (local) localtime_r(&t, &tm);
    else gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d  %H:%M:%S", &tm);
    return buf;
}

}  // namespace

TEST(BinlogEventFacts, EveryEventComesBackAsItWasAdded) {
    struct Added {
        const char* file;
        const char* time;
        const char* format;
        bool suspect;
    } events[] = {
        {"/logs/a.000001", "2021-03-31  23:59:59", "STATEMENT", false},
        {"/logs/a.000001", "1970-01-01  00:00:00", "ROW", true},
        {"/logs/b.000002", "2105-12-31  23:59:59", "ROW", false},
        {"/logs/a.000001", "2024-02-29  12:00:00", "ROW", false},      // back to a file seen before
        {"/logs/b.000002", "1969-12-31  19:16:40", "ROW", false},      // before the first second a number holds
        {"/logs/b.000002", "1969-12-31  19:16:40", "STATEMENT", true},
        {"/logs/b.000002", "2106-02-08  00:00:00", "ROW", false},      // past the last
        {"/logs/b.000002", "2021-02-31  10:00:00", "ROW", false},      // a day the month does not have
        {"/logs/b.000002", "2021-03-31 23:59:59", "ROW", false},       // another shape
        {"/logs/b.000002", "", "odd", false},
        {"", "2021-13-01  00:00:00", "", true},
    };
    BinLogInfo t;
    for (std::size_t i = 0; i < std::size(events); ++i)
        t.AddEvent(100 * i, static_cast<int>(i), events[i].file, events[i].time, events[i].format, events[i].suspect);
    ASSERT_EQ(t.m_arrEventOffsets.size(), std::size(events));
    for (std::size_t i = 0; i < std::size(events); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(t.EventFactsKnown(i));
        EXPECT_EQ(t.m_arrEventOffsets[i], 100 * i);
        EXPECT_EQ(t.m_arrEventSizes[i], static_cast<int>(i));
        EXPECT_EQ(t.EventFile(i), events[i].file);
        EXPECT_EQ(t.EventTime(i), events[i].time);
        EXPECT_EQ(t.EventFormat(i), events[i].format);
        EXPECT_EQ(t.EventSuspect(i), events[i].suspect);
    }
    const std::size_t past = std::size(events);
    EXPECT_FALSE(t.EventFactsKnown(past));
    EXPECT_EQ(t.EventFile(past), "");
    EXPECT_EQ(t.EventTime(past), "");
    EXPECT_EQ(t.EventFormat(past), "");
    EXPECT_FALSE(t.EventSuspect(past));
    // Offsets added without the rest (a list filled another way) leave every event's facts unknown
    t.m_arrEventOffsets.push_back(1);
    t.m_arrEventSizes.push_back(1);
    EXPECT_FALSE(t.EventFactsKnown(0));
    EXPECT_FALSE(t.EventSuspect(1));
    t.ClearEvents();
    EXPECT_TRUE(t.m_arrEventOffsets.empty());
    EXPECT_EQ(t.EventFile(0), "");
    t.AddEvent(7, 8, "/logs/c.000003", "2000-01-01  00:00:00", "ROW", false);
    EXPECT_EQ(t.EventFile(0), "/logs/c.000003");
    EXPECT_EQ(t.EventTime(0), "2000-01-01  00:00:00");

    // Times over the whole range a number holds read back as the calendar gives them
    BinLogInfo every;
    std::vector<std::string> texts;
    for (std::uint64_t s = 0; s <= 0xFFFFFFFFull; s += 86400ull * 37 + 3661) {
        texts.push_back(Strftime(static_cast<std::time_t>(s), false));
        every.AddEvent(s, 0, "f", texts.back(), "ROW", false);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(every.EventTime(i), texts[i]) << i;
}

// A table whose events lie in two logs, in a local zone west of UTC where the first of them fall before 1970,
// with a rows event whose checksum fails: the list shows each event's own time and mark, the "Log Transaction"
// file their times, the "Log Record" file their rows, with the marked row counted in the save's log.
TEST(BinlogEventLists, ATableListedAndSavedFromTheListsShowsEachEventsTimeAndMark) {
    ResetApp();
    const char* zone = std::getenv("TZ");
    const std::string before = zone ? zone : "";
    setenv("TZ", "EST5", 1);
    tzset();
    TempDir dir;
    StatusVars v;
    v.Flags2(0).SqlMode(0).Catalog("std").Charset(8, 8, 8);
    const std::uint32_t early = 30, late = 1617235200;  // 1969-12-31 19:00:30 and 2021-03-31 19:00:00 there
    BinlogBuilder one(true);
    one.FormatDescription(10);
    one.Query(20, 1, 0, v, "db", "CREATE TABLE t (id INT, name VARCHAR(10)) DEFAULT CHARSET=latin1");
    one.Query(early, 1, 0, v, "db", "BEGIN");
    one.Query(early, 1, 0, v, "db", "INSERT INTO t VALUES (1, 'a')");
    one.Query(early, 1, 0, v, "db", "COMMIT");
    one.WriteTo(dir / "bin.000001");
    BinlogBuilder two(true);
    two.FormatDescription(late);
    auto insert = [&](std::uint32_t ts, std::uint64_t id, int key, const char* name) {
        two.Query(ts, 1, 0, v, "db", "BEGIN");
        two.TableMap(ts, id, "db", "t", {3, 15}, Bytes().Le(10, 2), {true, true});
        two.Rows(ts, 30, id, 2, {true, true}, {}, Bytes().U8(0xfc).Le(static_cast<std::uint64_t>(key), 4).Str(name, 1));
        const std::size_t lastValueByte = two.Size() - 4 - 1;  // before the event's checksum
        two.Xid(ts, id);
        return lastValueByte;
    };
    insert(late, 70, 2, "b");
    const std::size_t flip = insert(late + 1, 71, 3, "c");
    std::string bytes = two.Data();
    bytes[flip] ^= 0x20;  // 'c' becomes 'C'; the checksum no longer matches
    WriteFile(dir / "bin.000002", bytes);

    CRecoveryEngine engine;
    RecordingTarget window;
    engine.m_hNotifyWnd = &window;
    CVelquorApp& app = TheApp();
    app.m_arrBinaryLogs = {(dir / "bin.000001").string(), (dir / "bin.000002").string()};
    app.m_strBinlogPath = app.m_arrBinaryLogs[0];
    engine.Binlog().ParseBinaryLogs(dir.Path().string());

    const std::vector<structQueryListAll> listed = ListTable(engine, window, "db", "t");
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& entry : listed) got.emplace_back(entry.m_strTransactionName, entry.m_strTime);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"create", Strftime(20, true)},
        {"insert", Strftime(early, true)},
        {"insert", Strftime(late, true)},
        {"insert (checksum failed)", Strftime(late + 1, true)},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(want[1].second, "1969-12-31  19:00:30");

    TempDir transactions, records;
    SaveBinaryTables(engine, {{"t", "db"}}, kTargetCsv, kLayoutTransaction, transactions.Path());
    std::vector<std::pair<std::string, std::string>> saved;
    auto rows = WithoutClosingCommas(ReadExportRows(transactions / "Binary Logs" / "db" / "t_0.csv"));
    ASSERT_FALSE(rows.empty());
    rows.erase(rows.begin());  // the header
    for (const auto& row : rows)
        if (row.size() > 1) saved.emplace_back(row[0], row[1]);
    // (the files name the kind alone: the save counts the marked rows in a line of the log)
    std::vector<std::pair<std::string, std::string>> wantSaved = want;
    wantSaved[3].first = "insert";
    EXPECT_EQ(saved, wantSaved);

    const std::vector<std::string> log = SaveBinaryTables(engine, {{"t", "db"}}, kTargetCsv, kLayoutRecord,
                                                          records.Path());
    rows = WithoutClosingCommas(ReadExportRows(records / "Binary Logs" / "db" / "t_0.csv"));
    ASSERT_FALSE(rows.empty());
    rows.erase(rows.begin());
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"1", "a"}, {"2", "b"}, {"3", "C"}}));
    const std::string marked = "1 of the records saved of the table db.t come from events whose checksum does not";
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(marked) != l.npos; }))
        << ::testing::PrintToString(log);

    if (zone) setenv("TZ", before.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    ResetApp();
}
