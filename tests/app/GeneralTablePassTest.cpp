// The general-log pass object with a recording sink and nothing else: no application, no window, no engine. The
// real dml2 logs are scanned by the general-log reader into a store of the test's own, and each table's browse
// lists exactly the workload's statements of that table, counted; the other transactions hold the sessions'
// statements of no table; a Stop after some entries keeps those entries. A table's file save and the click on
// one of its statements replay the table through the statement replayer alone, and give the rows the server
// logged for them (its binary log, as mysqlbinlog prints it).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "Dml2Workload.h"
#include "RecordingPassSink.h"
#include "app/general/GeneralTablePass.h"
#include "genlog/GeneralLogReader.h"
#include "platform/File.h"
#include "platform/NodeList.h"
#include "replay/StatementReplayer.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

struct ScannedLog {
    TempDir work;
    genlog::GeneralLogReader reader{genlog::ScanHooks{
        [this](const std::string& line) { lines.push_back(line); }, [](const std::string&, int) {}, [] {},
        [](const std::string&, const std::string&, const std::string&) { return genlog::StoredColumns{}; },
        [](const std::string&, const std::string&, const genlog::MemberList&) {}, {}}};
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

// The general log of a killed dml2 folder, unpacked into `into` and scanned; null when it cannot be.
std::unique_ptr<ScannedLog> UnpackAndScan(const fs::path& archive, const TempDir& into) {
    if (!ExtractTarGz(archive, into.Path())) return nullptr;
    auto scanned = std::make_unique<ScannedLog>(into / "data-killed/general.log");
    if (!scanned->log.IsOpen()) return nullptr;
    return scanned;
}

// Each killed dml2 folder unpacked and its general log scanned, handed to `body` with the server's version and
// the unpacked folder (its replay's scratch room).
void ForEachScannedDml2Folder(const fs::path& fx,
                              const std::function<void(const std::string& version, const fs::path& unpacked,
                                                       ScannedLog& scanned)>& body) {
    for (const auto& [archive, version] : kDml2Folders) {
        SCOPED_TRACE(version);
        TempDir unpacked;
        const std::unique_ptr<ScannedLog> scanned = UnpackAndScan(fx / "datadir" / archive, unpacked);
        ASSERT_NE(scanned, nullptr);
        body(version, unpacked.Path(), *scanned);
    }
}

// The replay of a table's save and click by the statement replayer alone, its rows in scratch files of the
// test's own folder; a server save is not made here.
class OwnReplay final : public GeneralReplayHost {
public:
    OwnReplay(const fs::path& scratch, std::string serverVersion)
        : m_scratch(scratch), m_version(std::move(serverVersion)) {}
    void StartReplay(const GeneralLogInfo& table) override {
        m_table = &table;
        m_list.Clear();
        m_replayer.Reset();
        m_autoIncrement = 0;
        m_replayer.SetScratch(m_scratch, [this](const std::string& line) { failures.push_back(line); });
    }
    ReplayResult Replay(const GeneralStatementEntry& s, const std::string& logged, const std::string& kind) override {
        replay::LoggedStatement in;
        in.statement = logged;
        in.kind = kind;
        in.statementIndex = static_cast<int>(s.index);
        in.time = s.time;
        in.autoIncrement = m_autoIncrement;
        in.rolledBack = s.rolledBack;
        if (s.increment != 1 || s.autoOffset != 1) in.step = {s.increment, s.autoOffset};
        in.mark = s.mark;
        replay::ReplaySource source;
        source.genTable = m_table;
        source.members = [](const GeneralLogInfo&, const std::string&) { return std::vector<std::string>(); };
        source.serverVersion = &m_version;
        source.rowColumnNames = &m_table->m_arrColumnNames;
        replay::RowListView list;
        list.head = m_list.m_pHead;
        list.tail = m_list.m_pTail;
        list.forEachNode = [](const std::function<void(const std::vector<std::string>&)>&) {};
        replay::StatementRows r = m_replayer.Replay(in, source, list);
        m_autoIncrement = r.autoIncrement;
        if (r.addNode && m_list.Empty()) m_list.Append();
        m_replayer.ListChanged(false, m_list.m_pHead, m_list.m_pTail);
        ++replayed;
        if (!r.problem.empty()) problems.push_back(r.problem);
        return ReplayResultOf(std::move(r));
    }
    std::vector<std::vector<std::string>> PreviousValueRows(const std::string& time) override {
        return m_replayer.PreviousValueRows(time);
    }
    void EndReplay() override {
        m_replayer.Reset();
        m_list.Clear();
        ++ended;
    }
    void SaveRows(const std::string&, const GeneralLogInfo&, const ReplayResult&) override { ++serverSaves; }
    void StatementNotSaved() override { ++notSaved; }
    void ExportFailed(const std::string& line) override { failures.push_back(line); }

    std::vector<std::string> failures, problems;
    std::size_t replayed = 0, ended = 0, serverSaves = 0, notSaved = 0;

private:
    fs::path m_scratch;
    std::string m_version;
    const GeneralLogInfo* m_table = nullptr;
    NodeList<StatementRowNode> m_list;
    replay::StatementReplayer m_replayer;
    std::int64_t m_autoIncrement = 0;
};

// The rows the server logged, per table of harbor, read from mysqlbinlog's print of the ROW binary log with no
// part of the program: per statement (a run of rows events up to the one that ends it), its rows in the order
// the Data View shows them (an update's row after the change, then before it), each a value per column (texts
// without their quotes).
using Rows = std::vector<std::vector<std::string>>;
std::map<std::string, std::vector<Rows>> LoggedRowsByTable(const fs::path& printed) {
    std::map<std::string, std::vector<Rows>> out;
    std::ifstream in(printed);
    static const std::regex change("^### (INSERT INTO|UPDATE|DELETE FROM) `harbor`\\.`(\\w+)`");
    static const std::regex value("^###   @\\d+=(.*?)( /\\*.*)?$");
    static const std::regex eventEnd("(Write|Update|Delete)_rows.*STMT_END_F");
    std::string line, table, part;
    Rows statement, before, after;
    std::string statementTable;
    auto endRow = [&] {
        if (!after.empty()) statement.push_back(after.back());
        if (!before.empty()) statement.push_back(before.back());
        before.clear();
        after.clear();
    };
    std::vector<std::string>* filling = nullptr;
    bool ending = false;
    auto endStatement = [&] {
        endRow();
        if (!statement.empty()) out[statementTable].push_back(std::move(statement));
        statement.clear();
    };
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, change)) {
            endRow();
            statementTable = m[2].str();
            const std::string word = m[1].str();
            // an INSERT's values follow SET, a DELETE's WHERE: both are the row; an UPDATE has both
            part = word == "UPDATE" ? "update" : "row";
            filling = nullptr;
        } else if (line == "### SET" || line == "### WHERE") {
            Rows& to = part == "update" && line == "### WHERE" ? before : after;
            to.emplace_back();
            filling = &to.back();
        } else if (filling && std::regex_match(line, m, value)) {
            std::string v = m[1].str();
            if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
            filling->push_back(v);
        } else if (std::regex_search(line, eventEnd)) {
            ending = true;
        } else if (line.rfind("# at ", 0) == 0 && ending) {
            endStatement();
            ending = false;
        }
    }
    endStatement();
    return out;
}

Rows Sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace

TEST(GeneralTablePass, TheRealDml2TablesAreListedThroughARecordingSinkAlone) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const auto workload = WorkloadByTable(fx / "datadir/mysql-5.x-dml2");
    const RunRequest browse = RunRequest::Browse(LogKind::General);
    ForEachScannedDml2Folder(fx, [&](const std::string&, const fs::path&, ScannedLog& scanned) {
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
    });
}

// A table's file save in the "Log Record" layout writes every row the server logged for its statements, counted
// and compared with the binary log; the "Log Transaction" layout writes one row per CREATE, DELETE and UPDATE with
// its text, one INSERT per row written and one previous-value row per row an UPDATE changed. A click on a listed
// statement shows exactly the rows the server logged for it.
TEST(GeneralTablePass, ARealDml2TableIsSavedAndClickedWithTheRowsTheServerLogged) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const fs::path truth = fx / "datadir/mysql-5.x-dml2";
    const auto workload = WorkloadByTable(truth);
    ForEachScannedDml2Folder(fx, [&](const std::string& version, const fs::path& unpacked, ScannedLog& scanned) {
        const auto logged = LoggedRowsByTable(truth / ("mysql-" + version + ".mysql-bin.000001.mysqlbinlog-vv.txt"));
        std::size_t savedInAll = 0, loggedInAll = 0;
        // night_shift also holds the statements of the transaction open at the kill, which no binary log has;
        // offpage_cargo's long texts are made by REPEAT(), which the replay does not evaluate
        for (const std::string& name : kDml2PlainTables) {
            if (name == "night_shift" || name == "offpage_cargo") continue;
            SCOPED_TRACE(name);
            const GeneralLogInfo* t = scanned.Table(name);
            ASSERT_NE(t, nullptr);
            ASSERT_FALSE(t->m_arrColumnNames.empty());
            const auto found = logged.find(name);
            ASSERT_NE(found, logged.end());
            // Every statement of these tables but the CREATE changed rows: one logged statement each
            const std::vector<Rows>& statements = found->second;
            ASSERT_EQ(statements.size() + 1, workload.at(name).size());
            Rows want;
            for (const Rows& r : statements) want.insert(want.end(), r.begin(), r.end());

            RunRequest save = RunRequest::Browse(LogKind::General);
            save.saving = true;
            save.target = kTargetCsv;
            save.layout = kLayoutRecord;
            save.inserts = save.deletes = save.updates = true;
            {
                genlog::StatementCursor cursor = scanned.Cursor(*t);
                GeneralStatementReader reader = scanned.Statements();
                RecordingPassSink sink;
                OwnReplay replay(unpacked, version.substr(0, 3));
                EXPECT_EQ(GeneralTablePass(save, *t, reader, cursor, sink, replay, 3).Save(), workload.at(name).size() - 1);
                Rows got;
                for (const auto& e : sink.exports) {
                    EXPECT_EQ(e.layout, kLayoutRecord);
                    EXPECT_EQ(e.tableIndex, 3);
                    got.push_back(e.cells);
                }
                EXPECT_EQ(got.size(), want.size());
                EXPECT_EQ(Sorted(got), Sorted(want));
                EXPECT_EQ(sink.recordCount, static_cast<std::int64_t>(got.size()));
                EXPECT_EQ(replay.replayed, workload.at(name).size());
                EXPECT_TRUE(replay.problems.empty()) << replay.problems.front();
                EXPECT_TRUE(replay.failures.empty()) << replay.failures.front();
                EXPECT_EQ(replay.ended, 1u);
                EXPECT_EQ(sink.progressDone, sink.progressSteps);
                savedInAll += got.size();
                loggedInAll += want.size();
            }

            // The transaction layout: the statements' rows as texts, the inserted rows as INSERTs of their values
            save.layout = kLayoutTransaction;
            {
                genlog::StatementCursor cursor = scanned.Cursor(*t);
                GeneralStatementReader reader = scanned.Statements();
                RecordingPassSink sink;
                OwnReplay replay(unpacked, version.substr(0, 3));
                GeneralTablePass(save, *t, reader, cursor, sink, replay).Save();
                std::map<std::string, std::size_t> rows;
                for (const auto& e : sink.exports) {
                    ASSERT_EQ(e.cells.size(), 5u);
                    EXPECT_EQ(e.cells[3], name);
                    ++rows[e.cells[0]];
                }
                std::size_t creates = 0, deletes = 0, inserts = 0, updates = 0, changed = 0;
                for (const auto& [word, text] : workload.at(name)) {
                    (void)text;
                    creates += word == "create";
                    deletes += word == "delete";
                    updates += word == "update";
                }
                for (std::size_t k = 0; k < statements.size(); ++k) {
                    const std::string& word = workload.at(name)[k + 1].first;
                    if (word == "insert") inserts += statements[k].size();
                    if (word == "update") changed += statements[k].size() / 2;
                }
                EXPECT_EQ(rows["create"], creates);
                EXPECT_EQ(rows["delete"], deletes);
                EXPECT_EQ(rows["insert"], inserts);
                EXPECT_EQ(rows["update"], updates);
                EXPECT_EQ(rows["PREVIOUS VALUE"], changed);
            }

            // A click on each listed statement: the CREATE shows no rows, every other one the rows the server
            // logged for it
            const RunRequest click = RunRequest::Browse(LogKind::General);
            for (std::uint32_t k = 0; k < workload.at(name).size(); ++k) {
                SCOPED_TRACE(k);
                genlog::StatementCursor cursor = scanned.Cursor(*t);
                GeneralStatementReader reader = scanned.Statements();
                RecordingPassSink sink;
                OwnReplay replay(unpacked, version.substr(0, 3));
                const std::size_t shown = GeneralTablePass(click, *t, reader, cursor, sink, replay).ShowRecord(k);
                const Rows want = k == 0 ? Rows{} : statements.at(k - 1);
                EXPECT_EQ(shown, want.size());
                EXPECT_EQ(Sorted(sink.dataRows), Sorted(want));
                EXPECT_EQ(replay.replayed, k + 1u);
                EXPECT_TRUE(sink.progressFinished);
                EXPECT_EQ(sink.progressDone, sink.progressSteps);
            }
        }
        EXPECT_EQ(savedInAll, loggedInAll);
        EXPECT_EQ(scanned.notRead, 0u);
    });
}
