// The binary-log table pass on its own: no application object, no window, no engine. The binary log of each real
// dml2 folder (MySQL 5.6.40 and 5.7.22) is scanned into working stores, and each harbor table is browsed through
// a recording sink. The truth is `mysqlbinlog -vv` of the same log, kept beside the fixtures: every row change it
// prints for the table is one entry, of its kind, in its order, and the position store finds each entry again.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <algorithm>
#include <map>

#include "RecordingPassSink.h"
#include "RecordingScanHost.h"
#include "RedoTestSupport.h"
#include "app/BinlogTablePass.h"
#include "binlog/BinlogReader.h"
#include "platform/Text.h"

namespace velquor::test {
namespace {

namespace fs = std::filesystem;

// Per harbor table, the kinds of the row changes mysqlbinlog printed for the log, in order; a table dropped in the
// log is marked by a "DROP" among them.
std::map<std::string, std::vector<std::string>> LoggedKinds(const fs::path& text) {
    std::map<std::string, std::vector<std::string>> out;
    const std::string t = ReadWholeFile(text);
    for (std::size_t at = 0; at < t.size();) {
        std::size_t end = t.find('\n', at);
        if (end == std::string::npos) end = t.size();
        const std::string line = t.substr(at, end - at);
        at = end + 1;
        if (line.rfind("DROP TABLE `", 0) == 0) {
            const std::string table = line.substr(12, line.find('`', 12) - 12);
            out[table].push_back("DROP");
        }
        for (const char* kind : {"INSERT INTO", "UPDATE", "DELETE FROM"}) {
            const std::string head = std::string("### ") + kind + " `harbor`.`";
            if (line.rfind(head, 0) != 0) continue;
            out[line.substr(head.size(), line.size() - head.size() - 1)].push_back(std::string(kind).substr(0, 6));
        }
    }
    return out;
}

struct Dml2Log {
    const char* archive;
    const char* version;
};

TEST(BinlogTablePass, BrowsingEachRealDml2TableListsEveryLoggedRowOnceInOrderWithoutTheApplication) {
    const auto fixtures = FixturesDir();
    for (const Dml2Log& f : {Dml2Log{"mysql-5.6.40-dml2-killed.tar.gz", "5.6.40"},
                             Dml2Log{"mysql-5.7.22-dml2-killed.tar.gz", "5.7.22"}}) {
        SCOPED_TRACE(f.archive);
        const fs::path* data = RealDataFolder(f.archive, "data-killed");
        if (!data || !fixtures) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
        const auto reference = LoggedKinds(*fixtures / "datadir" / "mysql-5.x-dml2" /
                                           ("mysql-" + std::string(f.version) + ".mysql-bin.000001.mysqlbinlog-vv.txt"));
        ASSERT_FALSE(reference.empty());

        TempDir dir;
        const std::atomic<int> stop{0};
        RecordingScanHost host;
        binlog::ScanSettings settings{binlog::StoreFolder(dir.Path().string()), data->string()};
        binlog::BinlogScanner scanner;
        scanner.Scan({(*data / "mysql-bin.000001").string()}, settings, host, stop);

        std::size_t tablesCompared = 0, rowsCompared = 0;
        for (const std::string& shown : host.shown) {
            const std::string database = shown.substr(0, shown.find('.')), table = shown.substr(shown.find('.') + 1);
            auto ref = reference.find(table);
            if (database != "harbor" || ref == reference.end()) continue;
            // A table dropped and created again is listed as two; its generations are another test's
            if (std::count(ref->second.begin(), ref->second.end(), "DROP")) continue;
            SCOPED_TRACE(table);
            const std::string path = binlog::StorePath(settings.storeFolder, database, table);
            auto t = binlog::LoadTableColumns(path, table, database, stop);
            ASSERT_TRUE(t);
            binlog::TableStoreSummary summary = binlog::ReadTableLayouts(path, database, table, host, stop);
            binlog::RowsDecoder decoder;
            decoder.UseLayouts(summary.layouts);
            binlog::TableEventReader events;
            ASSERT_TRUE(events.Open(path, database, table));
            ReadOnlyFile log;
            RecordingPassSink sink;
            const RunRequest request = RunRequest::Browse(LogKind::Binary);
            BinlogTablePass pass(request, *t, {events, summary.events, decoder, log, stop}, sink);
            const std::string store = (dir.Path() / (table + ".positions")).string();
            ASSERT_TRUE(pass.Browse(store));

            EXPECT_EQ(sink.database, "harbor");
            EXPECT_EQ(sink.table, table);
            EXPECT_TRUE(sink.progressFinished);
            EXPECT_EQ(pass.StatementsNotRead(), 0);
            std::vector<std::string> kinds;
            std::int64_t counted = 0;
            for (std::size_t i = 0; i < sink.entries.size(); ++i) {
                const structQueryListAll& e = sink.entries[i];
                EXPECT_EQ(e.m_strRecordId, std::to_string(i));
                EXPECT_EQ(e.m_strTableName, table);
                if (e.m_nType == 0) {
                    EXPECT_EQ(ToLowerAscii(e.m_strTransactionName), "create") << e.m_strQuery;
                    continue;
                }
                ++counted;
                kinds.push_back(ToUpperAscii(e.m_strTransactionName));
                // The row's statement names the table and its kind
                EXPECT_NE(e.m_strQuery.find(table), std::string::npos) << e.m_strQuery;
            }
            EXPECT_EQ(kinds, ref->second);
            EXPECT_EQ(sink.recordCount, counted);
            rowsCompared += kinds.size();
            ++tablesCompared;

            // Every entry is found again through the position store, by its number, at its event
            for (std::size_t i = 0; i < sink.entries.size(); ++i) {
                binlog::PositionStoreReader positions;
                ASSERT_TRUE(positions.Open(store));
                binlog::TableEvent ev;
                ASSERT_TRUE(positions.Find(static_cast<int>(i), ev, stop)) << i;
                EXPECT_EQ(ev.format, sink.entries[i].m_nType == 0 ? "STATEMENT" : "ROW");
                EXPECT_EQ(ev.time, sink.entries[i].m_strTime);
                EXPECT_EQ(ev.file, (*data / "mysql-bin.000001").string());
            }
            binlog::PositionStoreReader positions;
            ASSERT_TRUE(positions.Open(store));
            binlog::TableEvent ev;
            EXPECT_FALSE(positions.Find(static_cast<int>(sink.entries.size()), ev, stop));
        }
        EXPECT_GE(tablesCompared, 5u);
        EXPECT_GE(rowsCompared, 20u);
    }
}

}  // namespace
}  // namespace velquor::test
