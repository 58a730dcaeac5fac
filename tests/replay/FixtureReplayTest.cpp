// The statements of real logs, replayed as the passes replay them: the statement texts are cut from the Query
// events of statement-format binary logs (event by event, by their sizes) or kept by the general-log scan, the
// tables' columns come from their logged CREATE TABLE, and the rows are those the writing server stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <sstream>

#include "GenlogReplay.h"
#include "ReplayHarness.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "genlog/GeneralLogReader.h"
#include "genlog/GenlogStatement.h"
#include "platform/Text.h"
#include "replay/StatementReplayer.h"

namespace velquor::test {
namespace {

std::uint32_t Le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The statement texts of the Query events of a binary log with CRC32 checksums.
std::vector<std::string> QueryTexts(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t pos = 4;  // after the magic number
    while (pos + 19 <= bytes.size()) {
        const std::uint32_t size = Le32(bytes, pos + 9);
        if (size < 19 || pos + size > bytes.size()) break;
        if (static_cast<unsigned char>(bytes[pos + 4]) == 2) {  // QUERY_EVENT
            const std::size_t post = pos + 19;
            const std::size_t dbLen = static_cast<unsigned char>(bytes[post + 8]);
            const std::size_t statusLen = static_cast<unsigned char>(bytes[post + 11]) |
                                          static_cast<std::size_t>(static_cast<unsigned char>(bytes[post + 12])) << 8;
            const std::size_t text = post + 13 + statusLen + dbLen + 1;
            const std::size_t end = pos + size - 4;  // the checksum
            if (text <= end) out.push_back(bytes.substr(text, end - text));
        }
        pos += size;
    }
    return out;
}

TEST(FixtureReplay, StatementFormatTemporalRoundingAsTheMySqlServerStoredIt) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    for (const char* name : {"mysql-5.7.11-stm-temporal-round-binlog.000001", "mysql-8.0.13-stm-temporal-round-binlog.000001"}) {
        const std::string bytes = ReadWholeFile(fixtures / "binlog" / "statement" / name);
        ASSERT_FALSE(bytes.empty()) << name;
        ReplayRun run(ReplayRun::Half::Binlog);
        run.engine->m_strServerVersion = std::string(name).substr(6, 3);  // "5.7", "8.0"
        // The logs hold the INSERTs only; the table was CREATE TABLE t1 (id SERIAL, a DATETIME(3))
        BinLogInfo& t = *run.engine->m_pCurBinTable;
        t.m_strTable = "t1";
        for (const char* c : {"id", "a"}) {
            t.AppendColumn();
            t.m_pLastColumn->m_strName = c;
            t.m_arrColumns.push_back(t.m_pLastColumn);
            run.engine->Binlog().m_arrRowColumnNames.push_back(c);
        }
        t.m_arrColumns[0]->m_strType = "bigint";
        t.m_arrColumns[0]->m_strAttr = "unsigned";
        t.m_arrColumns[0]->m_bAutoIncrement = 1;
        t.m_arrColumns[1]->m_strType = "datetime";
        t.m_arrColumns[1]->m_nLength = 3;
        run.Replay("CREATE TABLE t1 (id SERIAL, a DATETIME(3))");
        Rows expected;
        for (const std::string& text : QueryTexts(bytes)) {
            run.Replay(text);
            if (text.rfind("INSERT", 0) != 0) continue;
            EXPECT_EQ(run.engine->Replay().m_strReplayProblem, "") << text;
            // '2001-01-01 00:00:00.999999' is rounded up into the next second
            expected.push_back({std::to_string(expected.size() + 1), "2001-01-01 00:00:01.000"});
        }
        EXPECT_FALSE(expected.empty()) << name;
        EXPECT_EQ(run.Current(), expected) << name;
    }
}

// The rows of `SELECT * ... ORDER BY 1` as the mariadb client prints them in batch mode: a header line, then
// one line per row, cells cut by tabs, NULL for a NULL, and \\, \t, \n and \0 for those bytes.
std::vector<std::vector<replay::Cell>> ReadTsv(const std::filesystem::path& file, std::vector<std::string>& names) {
    std::vector<std::vector<replay::Cell>> rows;
    const std::string all = ReadWholeFile(file);
    std::size_t pos = all.find('\n');
    if (pos == std::string::npos) return rows;
    for (std::size_t at = 0; at <= pos;) {
        const std::size_t tab = std::min(all.find('\t', at), pos);
        names.push_back(all.substr(at, tab - at));
        at = tab + 1;
    }
    for (++pos; pos < all.size();) {
        std::size_t eol = all.find('\n', pos);
        if (eol == std::string::npos) eol = all.size();
        std::vector<replay::Cell> row;
        replay::Cell cell;
        for (std::size_t i = pos; i <= eol; ++i) {
            const char ch = i < eol ? all[i] : '\t';
            if (ch == '\t') {
                if (cell.text == "NULL" && !cell.null) cell.null = true;
                row.push_back(cell);
                cell = {};
            } else if (ch == '\\' && i + 1 < eol) {
                const char next = all[++i];
                cell.text += next == 't' ? '\t' : next == 'n' ? '\n' : next == '0' ? '\0' : next;
                cell.null = false;
            } else {
                cell.text += ch;
            }
        }
        rows.push_back(row);
        pos = eol + 1;
    }
    return rows;
}

// A BIT value's bytes (big-endian), as the number the replay holds for it.
std::string BitNumber(const std::string& bytes) {
    unsigned long long v = 0;
    for (unsigned char ch : bytes) v = v << 8 | ch;
    return std::to_string(v);
}

// The workload's rows the server kept (a final-*.tsv), as the replay holds them: the client prints the bytes
// of a BIT value (products.flag), the replay holds it as its number.
std::vector<std::vector<replay::Cell>> KeptRows(const std::filesystem::path& file, std::vector<std::string>& names) {
    auto rows = ReadTsv(file, names);
    for (std::size_t c = 0; c < names.size(); ++c)
        if (file.filename() == "final-products.tsv" && names[c] == "flag")
            for (auto& row : rows)
                if (!row[c].null) row[c].text = BitNumber(row[c].text);
    return rows;
}

// Cells as texts a failure can show: NULL apart from any text, bytes outside printable ASCII in hex.
Rows Shown(const std::vector<std::vector<replay::Cell>>& rows) {
    Rows out;
    for (const auto& row : rows) {
        std::vector<std::string> r;
        for (const auto& c : row) {
            if (c.null) {
                r.push_back("<NULL>");
                continue;
            }
            std::string t;
            for (unsigned char ch : c.text) t += ch >= 0x20 && ch < 0x7F ? std::string(1, static_cast<char>(ch)) : Format("\\x%02X", ch);
            r.push_back(t);
        }
        out.push_back(r);
    }
    return out;
}

// A general log scanned and each of its tables replayed statement by statement as the save replays them:
// a statement its connection rolled back changes no rows.
class WorkloadGeneralLog : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ResetApp();
        TheApp().m_pEngine = new CRecoveryEngine();
        TheApp().m_pEngine->m_hNotifyWnd = &target;
    }
    void TearDown() override { ResetApp(); }

    // The replayed rows under the column names given (the table's columns at the end of the log).
    std::vector<std::vector<replay::Cell>> Replayed(const std::string& table, const std::vector<std::string>& names) {
        CRecoveryEngine& e = *TheApp().m_pEngine;
        CVelquorApp& app = TheApp();
        int index = -1;
        for (std::size_t i = 0; i < app.m_arrGeneralTables.size(); ++i)
            if (app.m_arrGeneralTables[i]->m_strDatabase == "shop" && app.m_arrGeneralTables[i]->m_strTable == table)
                index = static_cast<int>(i);
        EXPECT_GE(index, 0) << table << " is not among the " << app.m_arrGeneralTables.size() << " tables of the log";
        if (index < 0) return {};
        const GeneralLogInfo& t = *app.m_arrGeneralTables[static_cast<std::size_t>(index)];
        // Every table is listed with the columns it has at the end, one the log ALTERs too
        EXPECT_EQ(t.m_arrColumnNames, names) << table;
        std::vector<std::string> problems;
        auto rows = ReplayGeneralTable(
            e, index, problems,
            [&](CRecoveryEngine& en) {
                EXPECT_FALSE(t.m_arrStatementOffsets.empty()) << table;
                return en.Replay().ReplayCurrentCells(false);
            },
            &names);
        EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return std::stoll(a.at(0).text) < std::stoll(b.at(0).text);
        });
        return rows;
    }
    RecordingTarget target;
};

TEST_P(WorkloadGeneralLog, ReplaysToTheRowsTheServerKept) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const std::filesystem::path w = fx / "workload";
    CVelquorApp& app = TheApp();
    // with the data folder's .frm files or without them: the log's own CREATE and ALTER TABLEs define the tables
    if (GetParam()) app.m_strDataFolder = (w / "data").string();
    app.m_arrGeneralLogs = {(w / "general.log").string()};
    app.m_strGeneralLabel = (w / "general.log").string() + "(GENERAL LOGS)";
    app.m_pEngine->GeneralLog().ParseGeneralLog();
    // audit was dropped and created again: the second one is kept under a name of its own
    for (const auto& [table, file] : std::map<std::string, std::string>{
             {"products", "final-products.tsv"}, {"orders", "final-orders.tsv"}, {"audit_2", "final-audit.tsv"}}) {
        SCOPED_TRACE(table);
        std::vector<std::string> names;
        auto want = KeptRows(w / file, names);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(Shown(Replayed(table, names)), Shown(want));
    }
}

INSTANTIATE_TEST_SUITE_P(Frm, WorkloadGeneralLog, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithFrmFiles" : "WithoutFrmFiles"; });

// A real MySQL 5.7.22 general log of one table per valid CREATE TABLE form (tests/data/README.md,
// mysql-5.7.22-create-forms), with no .frm beside it: each table is defined by its own logged CREATE TABLE and
// replays to the rows the server kept (final-rows.txt: "table<TAB>cells" as the mariadb client prints them).
TEST(CreateFormsGeneralLog, EveryTableReplaysToTheRowsTheServerKept) {
    ResetApp();
    RecordingTarget target;
    CVelquorApp& app = TheApp();
    app.m_pEngine = new CRecoveryEngine();
    app.m_pEngine->m_hNotifyWnd = &target;
    TempDir dir;
    ASSERT_TRUE(ExtractTar(std::filesystem::path(VELQUOR_TEST_DATA) / "mysql-5.7.22-create-forms.tar.xz", dir.Path()));
    app.m_arrGeneralLogs = {(dir / "data" / "general.log").string()};
    app.m_strGeneralLabel = app.m_arrGeneralLogs[0] + "(GENERAL LOGS)";
    app.m_pEngine->GeneralLog().ParseGeneralLog();
    std::map<std::string, std::vector<std::vector<std::string>>> kept;
    std::istringstream in(ReadWholeFile(dir / "final-rows.txt"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells(1);
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\t') cells.emplace_back();
            else if (line[i] == '\\' && i + 1 < line.size()) {
                const char e = line[++i];
                cells.back() += e == '0' ? '\0' : e == 't' ? '\t' : e == 'n' ? '\n' : e;
            } else cells.back() += line[i];
        }
        std::string table = cells.front();
        if (table.size() > 2 && table.front() == '`') table = table.substr(1, table.size() - 2);
        cells.erase(cells.begin());
        kept[table].push_back(cells);
    }
    ASSERT_EQ(kept.size(), 20u);
    // The client prints a ZEROFILL column padded and a BIT(3) as its byte: the values are 7 and 5
    kept["f01"].at(0).at(0) = "7";
    kept["f01"].at(0).at(10) = kept["f16"].at(0).at(2) = "5";
    // The replay refuses a row whose generated column it would have to compute ("the server computes ...")
    kept.erase("f20");
    for (auto& [table, want] : kept) {
        SCOPED_TRACE(table);
        int index = -1;
        for (std::size_t i = 0; i < app.m_arrGeneralTables.size(); ++i)
            if (app.m_arrGeneralTables[i]->m_strDatabase == "forms" && app.m_arrGeneralTables[i]->m_strTable == table)
                index = static_cast<int>(i);
        ASSERT_GE(index, 0);
        std::vector<std::string> problems;
        const auto cells = ReplayGeneralTable(*app.m_pEngine, index, problems,
                                              [](CRecoveryEngine& e) { return e.Replay().ReplayCurrentCells(false); });
        std::vector<std::vector<std::string>> got;
        for (const auto& row : cells) {
            got.emplace_back();
            for (const replay::Cell& c : row) got.back().push_back(c.null ? "NULL" : c.text);
        }
        // DATETIME(3) DEFAULT CURRENT_TIMESTAMP(3) takes the statement's time, which the replay has to the second
        if (table == "f16")
            for (auto* rows : {&got, &want})
                for (auto& row : *rows)
                    if (row.size() > 5) row[5] = row[5].substr(0, 19);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << testing::PrintToString(problems);
    }
    ResetApp();
}

// The statement replayer on its own, with neither the application object nor an engine: the general log's
// tables as the general-log reader lists them, each replayed in log order (what its connection rolled back
// changing no rows) against a row list of the test's, to the rows the server kept.
TEST(StatementReplayer, ReplaysARealLogsTablesToTheRowsTheServerKept) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const std::filesystem::path w = fx / "workload";
    const std::string logPath = (w / "general.log").string();
    const std::string log = ReadWholeFile(logPath);
    TempDir dir;
    const std::string store = (dir / "store").string(), index = (dir / "index").string();
    std::map<std::string, std::vector<std::string>> members;  // "table.column"
    genlog::ScanHooks hooks;
    hooks.memberList = [&](const std::string&, const std::string& table, const genlog::MemberList& l) {
        members[table + "." + l.column] = l.members;
    };
    genlog::GeneralLogReader reader(hooks);
    const std::atomic<int> stop{0};
    reader.Scan(logPath, store, index, stop);
    std::vector<std::unique_ptr<GeneralLogInfo>> tables;
    genlog::GeneralLogStore::ReadTableList(store, index, tables);

    replay::StatementReplayer replayer;
    for (const auto& [table, file] : std::map<std::string, std::string>{
             {"products", "final-products.tsv"}, {"orders", "final-orders.tsv"}, {"audit_2", "final-audit.tsv"}}) {
        SCOPED_TRACE(table);
        int at = -1;
        for (std::size_t i = 0; i < tables.size(); ++i)
            if (tables[i]->m_strTable == table) at = static_cast<int>(i);
        ASSERT_GE(at, 0);
        genlog::GeneralLogStore::ReadStatements(store, index, tables, at,
                                                [&](std::uint64_t off) { return reader.IsRolledBack(off); });
        const GeneralLogInfo& t = *tables[static_cast<std::size_t>(at)];

        replay::ReplaySource source;
        source.genTable = &t;
        source.members = [&](const GeneralLogInfo& g, const std::string& column) {
            auto it = members.find(g.m_strTable + "." + column);
            return it == members.end() ? std::vector<std::string>() : it->second;
        };
        source.serverVersion = &reader.ServerVersion();
        std::deque<std::vector<std::string>> nodes;  // the owner's row list: one value array per node
        auto list = [&] {
            replay::RowListView v;
            v.head = nodes.empty() ? nullptr : &nodes.front();
            v.tail = nodes.empty() ? nullptr : &nodes.back();
            v.forEachNode = [&](const std::function<void(const std::vector<std::string>&)>& take) {
                for (const auto& n : nodes) take(n);
            };
            return v;
        };
        std::int64_t autoIncrement = 0;
        ASSERT_FALSE(t.m_arrStatementOffsets.empty());
        for (std::size_t s = 0; s < t.m_arrStatementOffsets.size(); ++s) {
            replay::LoggedStatement in;
            in.rolledBack = t.m_arrStatementRolledBack.at(s) != 0;
            const std::string statement =
                log.substr(t.m_arrStatementOffsets[s], static_cast<std::size_t>(t.m_arrStatementSizes[s]));
            in.statement = statement;
            in.kind = statement.substr(0, statement.find_first_of(" \n"));
            in.statementIndex = static_cast<int>(s);
            in.time = t.m_arrStatementTimes[s];
            in.autoIncrement = autoIncrement;
            in.stop = &stop;
            replay::StatementRows r = replayer.Replay(in, source, list());
            EXPECT_TRUE(r.applies) << in.statement;
            EXPECT_EQ(r.problem, "") << in.statement;
            autoIncrement = r.autoIncrement;
            if (r.addNode) nodes.emplace_back();
            replayer.ListChanged(false, list().head, list().tail);
        }
        std::vector<std::string> names;
        auto want = KeptRows(w / file, names);
        ASSERT_FALSE(want.empty());
        auto rows = replayer.CurrentCells(false, source, list());
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return std::stoll(a.at(0).text) < std::stoll(b.at(0).text);
        });
        EXPECT_EQ(Shown(rows), Shown(want));
        // a row list its owner emptied holds none of the rows replayed beside it
        ASSERT_FALSE(nodes.empty());
        nodes.clear();
        EXPECT_TRUE(replayer.CurrentCells(false, source, list()).empty());
        // every statement was applied: the run has nothing to say
        EXPECT_EQ(replayer.Reset(), std::vector<std::string>());
    }
}

// The statements of a session script, one per ';' at a line's end, comment lines left out.
std::vector<std::string> ScriptStatements(const std::string& script) {
    std::vector<std::string> out;
    std::string cur;
    std::size_t pos = 0;
    while (pos < script.size()) {
        std::size_t eol = script.find('\n', pos);
        if (eol == std::string::npos) eol = script.size();
        const std::string line = script.substr(pos, eol - pos);
        pos = eol + 1;
        if (line.rfind("--", 0) == 0 || line.empty()) continue;
        cur += (cur.empty() ? "" : "\n") + line;
        if (line.back() == ';') {
            cur.pop_back();
            out.push_back(cur);
            cur.clear();
        }
    }
    return out;
}

// The statement-format binary log of the workload (its CREATEs in the log before it) replayed table by table in
// the binary-log half, against the same session run on the test server up to the end of that log.
TEST(WorkloadStatementBinlog, ReplaysToTheRowsTheServerHasAtItsEnd) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    VELQUOR_REQUIRE_SERVER(srv);
    const std::filesystem::path w = fx / "workload";
    std::vector<std::string> texts = QueryTexts(ReadWholeFile(w / "mysql-bin.000001"));
    for (const std::string& t : QueryTexts(ReadWholeFile(w / "mysql-bin.000002"))) texts.push_back(t);

    // The session up to the second FLUSH BINARY LOGS, in the server's database of this test
    ReferenceServer server(srv);
    int flushes = 0;
    std::string err;
    for (const std::string& stmt : ScriptStatements(ReadWholeFile(w / "workload.sql"))) {
        const std::string word = ToLowerAscii(stmt.substr(0, stmt.find(' ')));
        if (stmt.rfind("FLUSH", 0) == 0 && ++flushes == 2) break;
        if (word == "flush" || word == "use" || word == "set" || stmt.rfind("CREATE DATABASE", 0) == 0) continue;
        ASSERT_TRUE(server.Run(stmt, &err)) << stmt << ": " << err;
    }
    ASSERT_EQ(flushes, 2);

    for (const char* table : {"products", "orders", "audit"}) {
        SCOPED_TRACE(table);
        ReplayRun run(ReplayRun::Half::Binlog);
        run.DefineFrom(server, table);
        int replayed = 0;
        for (const std::string& text : texts) {
            const genlog::StatementTarget target = genlog::ClassifyStatementText(text);
            if (!EqualsNoCase(target.m_strTable, table)) continue;
            run.Replay(text);
            ++replayed;
            EXPECT_EQ(run.engine->Replay().m_strReplayProblem, "") << text;
        }
        EXPECT_GT(replayed, 1);
        Rows want = server.Select(table);
        // products.flag is a BIT column: the server hands its bytes
        if (std::string(table) == "products")
            for (auto& row : want)
                if (row.at(7) != "NULL") row[7] = BitNumber(row[7]);
        EXPECT_EQ(Sorted(run.Current()), Sorted(want));
    }
}

}  // namespace
}  // namespace velquor::test
