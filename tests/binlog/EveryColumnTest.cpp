// Values of columns a table no longer has reach every output: built logs whose table drops, renames, moves and
// adds columns again between its rows events, defined by the log's own DDL, by the data folder's .frm or by
// nothing, saved as the user saves them (CSV, and into the test server), and every value compared with what the
// reference decoder (`mysqlbinlog -vv`) prints for the same log.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "BinlogBuilder.h"
#include "BinlogTestUtil.h"
#include "ServerCheck.h"
#include "binlog/BinLogInfo.h"
#include "platform/Text.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

enum Type { kInt, kText, kDate };  // INT, VARCHAR(10) latin1, DATE

StatusVars Vars() {
    StatusVars v;
    v.Flags2(0).SqlMode(0).Catalog("std").Charset(8, 8, 8);
    return v;
}

// The value of column k of row r: numbers, texts and dates that tell every cell apart.
void PutValue(Bytes& row, Type t, std::size_t r, std::size_t k) {
    if (t == kInt) row.Le(100 * (r + 1) + k, 4);
    else if (t == kText) row.Str("r" + std::to_string(r) + "c" + std::to_string(k), 1);
    else row.Le((2020 * 16 + (r + 1)) * 32 + (k + 1), 3);
}

// One transaction inserting row r of the layout.
void InsertRow(BinlogBuilder& b, std::uint32_t ts, std::uint64_t tableId, const std::string& db,
               const std::vector<Type>& layout, std::size_t r) {
    b.Query(ts, 1, 0, Vars(), db, "BEGIN", 8);
    std::vector<std::uint8_t> types;
    Bytes meta, row;
    row.Bits(std::vector<bool>(layout.size(), false));
    for (std::size_t k = 0; k < layout.size(); ++k) {
        types.push_back(layout[k] == kInt ? 3 : layout[k] == kText ? 15 : 10);
        if (layout[k] == kText) meta.Le(10, 2);
        PutValue(row, layout[k], r, k);
    }
    b.TableMap(ts, tableId, db, "t", types, meta, std::vector<bool>(layout.size(), true));
    b.Rows(ts, 30, tableId, layout.size(), std::vector<bool>(layout.size(), true), {}, row);
    b.Xid(ts, tableId);
}

std::string Frm(const std::vector<std::pair<std::string, Type>>& cols) {
    std::vector<std::pair<std::string, bool>> columns;
    for (const auto& [name, type] : cols) columns.emplace_back(name, type == kText);
    return IntAndVarcharFrm(columns);
}

// A value as the reference decoder prints it, as the CSV export writes it and as the server holds it.
std::string CsvText(const std::string& ref, const std::string& comment) {
    std::string v = Trim(ref);
    if (comment.rfind("VARSTRING", 0) == 0) return Unquote(v);
    if (comment.rfind("DATE", 0) == 0) std::replace(v.begin(), v.end(), ':', '-');
    return v;
}
std::string ServerText(const std::string& ref, const std::string& comment) {
    std::string v = CsvText(ref, comment);
    if (comment.rfind("DATE", 0) == 0) v = v.substr(1, v.size() - 2);
    return v;
}

struct Step {
    std::string sql;         // a statement of its own (DDL); else
    std::vector<Type> row;   // one row inserted in this layout
};

enum class Source { Log, Frm, None };

struct Case {
    const char* what;
    Source source;
    std::string create;                                 // Log: the CREATE TABLE the log begins with
    std::vector<std::pair<std::string, Type>> frm;      // Frm: the data folder's definition
    std::vector<Step> steps;
    std::vector<std::string> listed;                    // the table's columns in its files and its saved table
    std::vector<std::vector<std::string>> landsIn;      // per row: the listed column of each of its event's columns
};

class EveryColumn : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApp();
        setenv("TZ", "UTC", 1);
        tzset();
        ForgetServerLogin();
    }
    void TearDown() override {
        for (const std::string& db : made) check.Run(*server, "DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
        ResetApp();
    }
    std::optional<TestServer> server = TestMariaDb();
    ServerCheck check{ServerCheck::TimeZone::Utc};
    std::vector<std::string> made;
};

}  // namespace

TEST_F(EveryColumn, ValuesOfDroppedRenamedMovedAndAddedAgainColumnsReachTheCsvAndTheServer) {
    const std::vector<Type> kIdB_C = {kInt, kInt, kDate};
    const Case cases[] = {
        {"the log's definition: a dropped column and one renamed by CHANGE", Source::Log,
         "CREATE TABLE t (id INT PRIMARY KEY, b INT, c DATE) DEFAULT CHARSET=latin1", {},
         {{"", kIdB_C}, {"ALTER TABLE t DROP COLUMN b", {}}, {"ALTER TABLE t CHANGE c c2 DATE", {}},
          {"", {kInt, kDate}}},
         {"id", "b", "c2"}, {{"id", "b", "c2"}, {"id", "c2"}}},
        {"the log's definition: RENAME COLUMN and a column moved first", Source::Log,
         "CREATE TABLE t (id INT PRIMARY KEY, a VARCHAR(10), b INT) DEFAULT CHARSET=latin1", {},
         {{"", {kInt, kText, kInt}}, {"ALTER TABLE t RENAME COLUMN a TO a2", {}},
          {"ALTER TABLE t MODIFY b INT FIRST", {}}, {"", {kInt, kInt, kText}}},
         {"b", "id", "a2"}, {{"id", "a2", "b"}, {"b", "id", "a2"}}},
        {"the log's definition: a column dropped and added again", Source::Log,
         "CREATE TABLE t (id INT PRIMARY KEY, b INT, c INT) DEFAULT CHARSET=latin1", {},
         {{"", {kInt, kInt, kInt}}, {"ALTER TABLE t DROP COLUMN b", {}},
          {"ALTER TABLE t ADD COLUMN b VARCHAR(10)", {}}, {"", {kInt, kInt, kText}}},
         {"id", "b_2", "c", "b"}, {{"id", "b_2", "c"}, {"id", "c", "b"}}},
        {"the .frm's definition: a dropped column and one renamed", Source::Frm, "",
         {{"id", kInt}, {"c2", kInt}},
         {{"", {kInt, kText, kInt}}, {"ALTER TABLE t DROP COLUMN b", {}}, {"ALTER TABLE t RENAME COLUMN c TO c2", {}},
          {"", {kInt, kInt}}},
         {"id", "b", "c2"}, {{"id", "b", "c2"}, {"id", "c2"}}},
        {"the .frm's definition: a column added", Source::Frm, "", {{"a", kInt}, {"b", kText}, {"c", kInt}},
         {{"", {kInt, kText}}, {"ALTER TABLE t ADD COLUMN c INT", {}}, {"", {kInt, kText, kInt}}},
         {"a", "b", "c"}, {{"a", "b"}, {"a", "b", "c"}}},
        {"no definition: rows events of more columns before those of fewer", Source::None, "", {},
         {{"", {kInt, kText, kInt}}, {"", {kInt, kText}}},
         {"@1", "@2", "@3"}, {{"@1", "@2", "@3"}, {"@1", "@2"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetApp();
        TempDir dir;
        const std::string db = "everycol_" + std::to_string(getpid()) + "_" + std::to_string(n++);
        BinlogBuilder b(true);
        b.FormatDescription(1000);
        if (c.source == Source::Log) b.Query(1000, 1, 0, Vars(), db, c.create);
        if (c.source == Source::Frm) {
            fs::create_directories(dir / "data" / db);
            WriteFile(dir / "data" / db / "t.frm", Frm(c.frm));
            TheApp().m_strDataFolder = (dir / "data").string();
        }
        std::uint32_t ts = 1001;
        std::size_t rows = 0;
        for (const Step& s : c.steps) {
            if (!s.sql.empty()) b.Query(ts++, 1, 0, Vars(), db, s.sql);
            else InsertRow(b, ts++, 10 + rows, db, s.row, rows), ++rows;
        }
        const fs::path log = dir / "mysql-bin.000001";
        b.WriteTo(log);

        // The truth: the reference decoder's values of each row, each in the listed column its event's column is
        std::optional<std::vector<RefRow>> ref = ReferenceRows(log);
        ASSERT_TRUE(ref) << "mysqlbinlog could not be run";
        ASSERT_EQ(ref->size(), rows);
        std::vector<std::vector<std::string>> wantCsv;
        std::vector<std::vector<std::optional<std::string>>> wantServer;
        for (std::size_t r = 0; r < rows; ++r) {
            const RefRow& row = (*ref)[r];
            ASSERT_EQ(row.values.size(), c.landsIn[r].size());
            std::vector<std::string> csv(c.listed.size());
            std::vector<std::optional<std::string>> saved(c.listed.size());
            for (std::size_t k = 0; k < row.values.size(); ++k) {
                const auto at = std::find(c.listed.begin(), c.listed.end(), c.landsIn[r][k]) - c.listed.begin();
                csv[static_cast<std::size_t>(at)] = CsvText(row.values[k], row.comments[k]);
                saved[static_cast<std::size_t>(at)] = ServerText(row.values[k], row.comments[k]);
            }
            wantCsv.push_back(csv);
            wantServer.push_back(saved);
        }

        RecordingTarget window;
        CRecoveryEngine engine;
        engine.m_hNotifyWnd = &window;
        CVelquorApp& app = TheApp();
        app.m_arrBinaryLogs = {log.string()};
        app.m_strBinlogPath = log.string();
        engine.Binlog().ParseBinaryLogs(dir.Path().string());
        const std::vector<StructTableSel> tables = {{"t", db}};

        // CSV, "Log Record" layout: the header names every listed column, each row has its values under them
        const std::vector<std::string> csvLog =
            SaveBinaryTables(engine, tables, kTargetCsv, kLayoutRecord, dir / "out");
        std::vector<std::vector<std::string>> csv =
            WithoutClosingCommas(ReadExportRows(dir / "out" / "Binary Logs" / db / "t_0.csv"));
        ASSERT_FALSE(csv.empty()) << ::testing::PrintToString(csvLog);
        EXPECT_EQ(csv.front(), c.listed);
        csv.erase(csv.begin());
        EXPECT_EQ(csv, wantCsv);

        if (!server) {
            std::cout << "no test MariaDB server (run the tests through ./test.sh): the server save is not checked\n";
            continue;
        }
        made.push_back("Binary_recovered_" + db);
        const std::vector<std::string> saveLog =
            SaveBinaryTables(engine, tables, kTargetServer, kLayoutRecord, dir / "none", &*server);
        std::vector<std::string> columns;
        for (const std::string& name : c.listed) columns.push_back(QuoteIdentifier(name));
        DbResult got;
        ASSERT_TRUE(check.Select(*server, "Binary_recovered_" + db, "t", columns, &got))
            << ::testing::PrintToString(saveLog);
        std::sort(got.m_rows.begin(), got.m_rows.end());
        std::sort(wantServer.begin(), wantServer.end());
        EXPECT_EQ(got.m_rows, wantServer) << ::testing::PrintToString(saveLog);
    }
}
