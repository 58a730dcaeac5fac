// A table's events read from its working store one at a time: a real server's session
// (../shared/fixtures/workload) scanned into working stores; every table's events read through the reader are
// those the store's whole lists hold, in the same order, and their rows events decode into every row image that
// mysqlbinlog prints for the logs. A store cut inside a record gives the events before the cut and a clear line.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "BinlogTestUtil.h"
#include "RecordingScanHost.h"
#include "binlog/BinlogReader.h"
#include "platform/Text.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

// The row images mysqlbinlog printed for a log.
std::size_t ReferenceImages(const fs::path& text) {
    const std::string t = ReadWholeFile(text);
    std::size_t images = 0;
    for (std::size_t p = 0; (p = t.find("\n### ", p)) != std::string::npos; ++p)
        images += t.compare(p + 5, 7, "INSERT ") == 0 || t.compare(p + 5, 7, "UPDATE ") == 0 ||
                  t.compare(p + 5, 7, "DELETE ") == 0;
    return images;
}

struct Scanned {
    TempDir dir;
    RecordingScanHost host;
    binlog::ScanSettings settings;
    std::vector<std::string> logs;
    std::size_t referenceImages = 0;
};

// The workload's row-format logs scanned into working stores in a folder of the test's own.
void ScanWorkload(const fs::path& fx, Scanned& s) {
    const fs::path w = fx / "workload";
    for (const char* log : {"mysql-bin.000001", "mysql-bin.000002", "mysql-bin.000003", "mysql-bin.000004"}) {
        s.logs.push_back((w / log).string());
        s.referenceImages += ReferenceImages(w / "mysqlbinlog" / (std::string(log) + ".txt"));
    }
    s.settings.storeFolder = binlog::StoreFolder(s.dir.Path().string());
    s.settings.dataFolder = (w / "data").string();
    const std::atomic<int> stop {0};
    binlog::BinlogScanner scanner;
    scanner.Scan(s.logs, s.settings, s.host, stop);
}

TEST(TableEventReader, GivesTheEventsOfTheStoreListsOneAtATimeAndTheirRowsAreEveryLoggedImage) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    Scanned s;
    ScanWorkload(fx, s);
    ASSERT_EQ(s.referenceImages, 13u);  // the row-format part of the session
    ASSERT_FALSE(s.host.shown.empty());
    const std::atomic<int> stop {0};
    std::size_t decodedRows = 0, events = 0;
    for (const std::string& shown : s.host.shown) {
        SCOPED_TRACE(shown);
        const std::string database = shown.substr(0, shown.find('.')), table = shown.substr(shown.find('.') + 1);
        const std::string path = binlog::StorePath(s.settings.storeFolder, database, table);
        auto t = binlog::LoadTableColumns(path, table, database, stop);
        ASSERT_TRUE(t);
        // The whole lists, as the passes loaded them before
        binlog::LoadTableStatements(path, t.get(), s.host, stop);
        const binlog::TableStoreSummary summary = binlog::ReadTableLayouts(path, database, table, s.host, stop);
        EXPECT_EQ(summary.events, t->m_arrEventOffsets.size());
        EXPECT_EQ(summary.lastFormat, t->m_strFormat);

        binlog::RowsDecoder decoder;
        decoder.UseLayouts(summary.layouts);
        DecoderLists lists;
        const binlog::RowsContext context {t.get(), t->m_strDatabase, t->m_strTable, true, stop};

        binlog::TableEventReader reader;
        ASSERT_TRUE(reader.Open(path, database, table));
        binlog::TableEvent ev;
        std::size_t i = 0;
        for (; reader.Next(ev, stop); ++i) {
            ASSERT_LT(i, t->m_arrEventOffsets.size());
            EXPECT_EQ(ev.index, i);
            EXPECT_EQ(ev.offset, t->m_arrEventOffsets[i]);
            EXPECT_EQ(ev.size, t->m_arrEventSizes[i]);
            EXPECT_EQ(ev.file, t->EventFile(i));
            EXPECT_EQ(ev.time, t->EventTime(i));
            EXPECT_EQ(ev.format, t->EventFormat(i));
            EXPECT_EQ(ev.suspect, t->EventSuspect(i));
            if (ev.format != "ROW") continue;
            ReadOnlyFile f;
            ASSERT_TRUE(f.Open(ev.file));
            const binlog::RowsEventEnd end = decoder.DecodeRowsEvent({f, ev.file, ev.offset, false}, context, lists.out,
                                                                     s.host);
            EXPECT_TRUE(end.passed);
            EXPECT_EQ(end.position, ev.offset + static_cast<std::uint64_t>(ev.size));
        }
        EXPECT_EQ(i, t->m_arrEventOffsets.size());
        EXPECT_EQ(reader.Problem(), "");
        EXPECT_EQ(lists.Decoded().size(), lists.statements.size());
        decodedRows += lists.statements.size();
        events += i;
    }
    EXPECT_TRUE(s.host.lines.empty()) << s.host.lines.front();
    EXPECT_GT(events, 0u);
    // Every row image the server logged, once
    EXPECT_EQ(decodedRows, s.referenceImages);
}

TEST(TableEventReader, AStoreCutInsideARecordGivesTheEventsBeforeItAndSaysSo) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    Scanned s;
    ScanWorkload(fx, s);
    const std::atomic<int> stop {0};
    // The table of the most events
    std::string database, table, path;
    std::size_t most = 0;
    for (const std::string& shown : s.host.shown) {
        const std::string d = shown.substr(0, shown.find('.')), n = shown.substr(shown.find('.') + 1);
        const std::string p = binlog::StorePath(s.settings.storeFolder, d, n);
        const std::size_t count = binlog::ReadTableLayouts(p, d, n, s.host, stop).events;
        if (count > most) most = count, database = d, table = n, path = p;
    }
    ASSERT_GE(most, 2u);
    // Cut inside its last record: an event's (which ends in its checksum mark), or the shape record after the
    // table's last event (which ends in its tag)
    const std::string bytes = ReadWholeFile(path);
    const std::size_t kept = bytes.ends_with("Shape") ? most : most - 1;
    const fs::path cut = s.dir.Path() / "cut.store";
    WriteFile(cut, bytes.substr(0, bytes.size() - 7));

    binlog::TableEventReader reader;
    ASSERT_TRUE(reader.Open(cut.string(), database, table));
    binlog::TableEvent ev;
    std::size_t n = 0;
    while (reader.Next(ev, stop)) ++n;
    EXPECT_EQ(n, kept);
    const std::string line = "The working store " + cut.string() + " ends inside a record; the records before it are kept";
    EXPECT_EQ(reader.Problem(), line);
    EXPECT_FALSE(reader.Next(ev, stop));  // and stays at its end

    s.host.lines.clear();
    const binlog::TableStoreSummary summary = binlog::ReadTableLayouts(cut.string(), database, table, s.host, stop);
    EXPECT_EQ(summary.events, kept);
    ASSERT_EQ(s.host.lines.size(), 1u);
    EXPECT_EQ(s.host.lines[0], line);
}

}  // namespace
