// The general-log pass object with a recording sink and nothing else: no application, no window, no engine. The
// real dml2 logs are scanned by the general-log reader into a store of the test's own, and each table's browse
// lists exactly the workload's statements of that table, counted; the other transactions hold the sessions'
// statements of no table; a Stop after some entries keeps those entries.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "Dml2Workload.h"
#include "RecordingPassSink.h"
#include "app/GeneralTablePass.h"
#include "genlog/GeneralLogReader.h"
#include "platform/File.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

struct ScannedLog {
    TempDir work;
    genlog::GeneralLogReader reader{genlog::ScanHooks{
        [this](const std::string& line) { lines.push_back(line); }, [](const std::string&, int) {}, [] {},
        [](const std::string&, const std::string&, const std::string&) { return genlog::StoredColumns{}; },
        [](const std::string&, const std::string&, const genlog::MemberList&) {}}};
    std::vector<std::string> lines;
    std::vector<std::unique_ptr<GeneralLogInfo>> tables;
    std::string store, index;
    ReadOnlyFile log;
    std::uint64_t notRead = 0;

    explicit ScannedLog(const fs::path& path) : store((work / "store").string()), index((work / "index").string()) {
        std::atomic<int> stop{0};
        reader.Scan(path.string(), store, index, stop);
        genlog::GeneralLogStore::ReadTableList(store, index, tables);
        log.Open(path);
    }
    const GeneralLogInfo* Table(const std::string& name) const {
        for (const auto& t : tables)
            if (t->m_strDatabase == "harbor" && t->m_strTable == name) return t.get();
        return nullptr;
    }
    genlog::StatementCursor Cursor(const GeneralLogInfo& t) {
        return genlog::StatementCursor(
            store, index, t, [this](std::uint64_t offset) { return reader.IsRolledBack(offset); },
            [this](std::uint64_t offset) { return reader.AutoIncrementStepOf(offset); });
    }
    GeneralStatementReader Statements() {
        return GeneralStatementReader(log, [this](std::uint64_t, std::uint64_t, const std::string&, bool) { ++notRead; });
    }
};

}  // namespace

TEST(GeneralTablePass, TheRealDml2TablesAreListedThroughARecordingSinkAlone) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const auto workload = WorkloadByTable(fx / "datadir/mysql-5.x-dml2");
    const RunRequest browse = RunRequest::Browse(LogKind::General);
    for (const auto& [archive, version] : kDml2Folders) {
        SCOPED_TRACE(version);
        TempDir unpacked;
        ASSERT_TRUE(ExtractTarGz(fx / "datadir" / archive, unpacked.Path()));
        ScannedLog scanned(unpacked / "data-killed/general.log");
        ASSERT_TRUE(scanned.log.IsOpen());
        std::size_t listedInAll = 0, inTheWorkload = 0;
        for (const std::string& name : kDml2PlainTables) {
            SCOPED_TRACE(name);
            const GeneralLogInfo* t = scanned.Table(name);
            ASSERT_NE(t, nullptr);
            genlog::StatementCursor cursor = scanned.Cursor(*t);
            GeneralStatementReader statements = scanned.Statements();
            RecordingPassSink sink;
            const auto& want = workload.at(name);
            EXPECT_EQ(GeneralTablePass(browse, *t, statements, cursor, sink).Browse(), want.size());
            std::vector<std::pair<std::string, std::string>> got;
            for (const structQueryListAll& e : sink.entries) {
                got.push_back({e.m_strTransactionName.substr(0, e.m_strTransactionName.find(' ')),
                               std::regex_replace(e.m_strQuery, std::regex("\\s+"), " ")});
                EXPECT_EQ(e.m_strRecordId, std::to_string(got.size() - 1));
                EXPECT_EQ(e.m_strTableName, name);
            }
            EXPECT_EQ(got, want);
            EXPECT_EQ(sink.recordCount, static_cast<std::int64_t>(want.size()) - 1);  // the CREATE is not counted
            EXPECT_EQ(sink.database, "harbor");
            EXPECT_EQ(sink.table, name);
            EXPECT_TRUE(sink.progressFinished);
            EXPECT_EQ(sink.progressDone, sink.progressSteps);
            EXPECT_TRUE(sink.log.empty()) << sink.log.front();
            listedInAll += sink.entries.size();
            inTheWorkload += want.size();
        }
        EXPECT_EQ(scanned.notRead, 0u);
        EXPECT_EQ(listedInAll, inTheWorkload);

        // A Stop after five entries of beacon keeps exactly those five
        {
            const GeneralLogInfo* t = scanned.Table("beacon");
            ASSERT_NE(t, nullptr);
            genlog::StatementCursor cursor = scanned.Cursor(*t);
            GeneralStatementReader statements = scanned.Statements();
            RecordingPassSink sink;
            sink.stopAfterEntries = 5;
            EXPECT_EQ(GeneralTablePass(browse, *t, statements, cursor, sink).Browse(), 5u);
            ASSERT_EQ(sink.entries.size(), 5u);
            EXPECT_EQ(sink.entries[4].m_strQuery.substr(0, 6), "UPDATE");
        }

        // The other transactions: the sessions' statements of no table, among them the open session's wait and
        // the script's status queries; none of the tables' statements
        const std::unique_ptr<OtherTransactionGeneral> others = scanned.reader.TakeOthers();
        ASSERT_NE(others, nullptr);
        std::vector<std::unique_ptr<OtherTransactionGeneral>> groups;
        const std::size_t kept = others->m_arrOffsets.size();
        groups.push_back(std::make_unique<OtherTransactionGeneral>(*others));
        GeneralStatementReader statements = scanned.Statements();
        RecordingPassSink sink;
        EXPECT_EQ(GeneralTablePass(RunRequest::Browse(LogKind::Other), groups, statements, sink).Browse(), kept);
        ASSERT_EQ(sink.entries.size(), kept);
        EXPECT_EQ(sink.recordCount, static_cast<std::int64_t>(kept));
        auto listed = [&](const std::string& text) {
            return std::count_if(sink.entries.begin(), sink.entries.end(),
                                 [&](const structQueryListAll& e) { return e.m_strQuery == text; });
        };
        EXPECT_EQ(listed("SELECT SLEEP(600)"), 1);
        EXPECT_GE(listed("SHOW MASTER STATUS"), 1);
        for (const structQueryListAll& e : sink.entries) {
            EXPECT_EQ(e.m_strRecordId, "");
            EXPECT_EQ(e.m_strQuery.find("INSERT INTO"), std::string::npos) << e.m_strQuery;
        }

        // Their file save: in the "Log Transaction" layout one row each, as listed; the "Log Record" layout and a
        // date range of none of them write nothing
        RunRequest save = RunRequest::Browse(LogKind::Other);
        save.saving = true;
        save.target = kTargetCsv;
        struct Case {
            const char* name;
            int layout;
            const char* from;
            std::size_t rows;
        } cases[] = {{"transaction layout", kLayoutTransaction, "", kept},
                     {"record layout", kLayoutRecord, "", 0},
                     {"a range before the log", kLayoutTransaction, "01/01/2001", 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            save.layout = c.layout;
            save.dateFilter = *c.from != 0;
            save.dateFrom = save.dateTo = c.from;
            RecordingPassSink saved;
            GeneralStatementReader reader = scanned.Statements();
            EXPECT_EQ(GeneralTablePass(save, groups, reader, saved).SaveOtherTransactions(), c.rows);
            ASSERT_EQ(saved.exports.size(), c.rows);
            EXPECT_EQ(saved.recordCount, static_cast<std::int64_t>(c.rows));
            for (std::size_t k = 0; k < saved.exports.size(); ++k) {
                const structQueryListAll& e = sink.entries[k];
                EXPECT_EQ(saved.exports[k].cells,
                          (std::vector<std::string>{"Other", e.m_strTime, e.m_strTransactionName.substr(0, e.m_strTransactionName.find(' ')), e.m_strQuery}));
                EXPECT_EQ(saved.exports[k].layout, kLayoutTransaction);
            }
        }
    }
}
