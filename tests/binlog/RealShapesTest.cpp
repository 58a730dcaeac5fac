// Real binary logs of MySQL 5.7.22 and 5.6.40 (tests/data/README.md, the binlog-shapes folders): tables whose
// ENUM, SET and latin1 TEXT columns a MODIFY changed, tables changed by each kind of ALTER TABLE (add, drop, change,
// move), and partial row images (binlog_row_image=MINIMAL and NOBLOB). Every value is checked against what the
// reference decoder (`mysqlbinlog -vv`) prints, the "Log Transaction" texts are run on a server holding the table
// as it was when each was written, and the tables they rebuild are compared with the rows the server kept.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "BinlogTestUtil.h"
#include "ServerCheck.h"
#include "binlog/BinLogInfo.h"
#include "binlog/BinlogReader.h"
#include "binlog/BinlogValues.h"
#include "platform/Text.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

const char* const kArchives[] = {"mysql-5.7.22-binlog-shapes.tar.xz", "mysql-5.6.40-binlog-shapes.tar.xz"};

// The extracted archive (once per run): its data folder and the rows the server kept at the end.
struct RealFolder {
    fs::path data;
    std::map<std::string, std::vector<std::vector<std::string>>> finalRows;  // by "db.table", tab-separated cells
};
const RealFolder* Extracted(const std::string& archive) {
    static std::map<std::string, std::pair<std::unique_ptr<TempDir>, RealFolder>> done;
    auto [it, fresh] = done.try_emplace(archive);
    if (fresh) {
        it->second.first = std::make_unique<TempDir>();
        const fs::path into = it->second.first->Path();
        if (!ExtractTar(fs::path(VELQUOR_TEST_DATA) / archive, into)) return nullptr;
        RealFolder& f = it->second.second;
        f.data = into / "data";
        std::istringstream in(ReadWholeFile(into / "final-rows.txt"));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> cells;
            std::istringstream l(line);
            for (std::string c; std::getline(l, c, '\t');) cells.push_back(c);
            if (cells.empty()) continue;
            const std::string table = cells.front();
            cells.erase(cells.begin());
            f.finalRows[table].push_back(cells);
        }
    }
    return it->second.second.data.empty() ? nullptr : &it->second.second;
}

class RealShapes : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ResetApp();
        setenv("TZ", "UTC", 1);
        tzset();
        ForgetServerLogin();
        folder = Extracted(GetParam());
        ASSERT_TRUE(folder) << "the archive could not be extracted";
        log = folder->data / "mysql-bin.000001";
        engine.m_hNotifyWnd = &window;
        CVelquorApp& app = TheApp();
        app.m_strDataFolder = folder->data.string();
        app.m_arrBinaryLogs = {log.string()};
        app.m_strBinlogPath = log.string();
        engine.Binlog().ParseBinaryLogs(folder->data.string());
        ref = ReferenceRows(log);
    }
    void TearDown() override {
        for (const std::string& db : made) check.Run(*server, "DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
        ResetApp();
    }
    // The reference decoder's rows of db.table, in log order.
    std::vector<RefRow> RefOf(const std::string& db, const std::string& table) const {
        std::vector<RefRow> rows;
        for (const RefRow& r : *ref)
            if (r.table == "`" + db + "`.`" + table + "`") rows.push_back(r);
        return rows;
    }
    std::vector<std::vector<std::string>> Export(const std::string& db, const std::string& table, int layout,
                                                 std::vector<std::string>* said = nullptr) {
        TempDir out;
        const std::vector<std::string> lines = SaveBinaryTables(engine, {{table, db}}, kTargetCsv, layout, out.Path());
        if (said) *said = lines;
        auto rows = WithoutClosingCommas(ReadExportRows(out / "Binary Logs" / db / (table + "_0.csv")));
        if (!rows.empty()) rows.erase(rows.begin());  // the header
        return rows;
    }
    std::string NewDatabase(const std::string& what) {
        const std::string db = "realshapes_" + what + "_" + std::to_string(getpid());
        made.push_back(db);
        EXPECT_TRUE(check.Run(*server, "DROP DATABASE IF EXISTS " + QuoteIdentifier(db)));
        EXPECT_TRUE(check.Run(*server, "CREATE DATABASE " + QuoteIdentifier(db)));
        return db;
    }
    std::vector<std::string> LinesWith(const std::string& part) const {
        std::vector<std::string> out;
        for (const std::string& l : window.LogLines())
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }

    const RealFolder* folder = nullptr;
    fs::path log;
    RecordingTarget window;
    CRecoveryEngine engine;
    std::optional<std::vector<RefRow>> ref;
    std::optional<TestServer> server = TestMariaDb();
    ServerCheck check{ServerCheck::TimeZone::Utc};
    std::vector<std::string> made;
    // Held from the first save into the server until TearDown has dropped what the test made.
    std::optional<RecoveredNamesLock> namesLock;
    void LockRecoveredNames() {
        if (server && !namesLock) namesLock.emplace(server->port);
    }
};

#define REQUIRE_REFERENCE() \
    if (!ref) GTEST_SKIP() << "mysqlbinlog could not be run"

// The members of e and s in each shape of shelf.jar and shelf.lid: created with the first, changed by two ALTER
// TABLEs. Per row of the reference decoder (in log order) the shape it was written in.
const std::vector<std::vector<std::string>> kEnumShapes = {
    {"red", "green", "blue"}, {"blue", "green", "red", "white"}, {"black", "blue", "green", "red", "white"}};
const std::vector<std::vector<std::string>> kSetShapes = {{"a", "b", "c"}, {"c", "b", "a", "d"}, {"c", "b", "a", "d"}};
const std::vector<int> kShapeOfRow = {0, 0, 0, 1, 1, 2, 2, 2};

// The number a SET value the reference prints as bits (b'00000101') stands for.
std::string SetNumber(const std::string& bits) {
    std::uint64_t n = 0;
    for (char c : Trim(bits).substr(2)) {
        if (c == '\'') break;
        n = n * 2 + (c == '1');
    }
    return std::to_string(n);
}

}  // namespace

// A table defined by its .frm (its CREATE TABLE is not in the log) whose ENUM, SET and TEXT columns two ALTER
// TABLEs modified: the rows written between the two take their members from the first ALTER, as the table whose
// CREATE TABLE is in the log does for every row; the rows before the first, whose members no logged definition
// gives, show their stored numbers and say so, and their latin1 TEXT is text, not hex. A save into the server
// never turns a number into a member of the saved definition.
TEST_P(RealShapes, EnumSetAndLatin1TextKeepTheDefinitionOfTheirTimeAcrossAModify) {
    REQUIRE_REFERENCE();
    for (const char* table : {"jar", "lid"}) {
        SCOPED_TRACE(table);
        const bool frm = std::string(table) == "jar";
        const std::vector<RefRow> rows = RefOf("shelf", table);
        ASSERT_EQ(rows.size(), kShapeOfRow.size());
        std::vector<std::vector<std::string>> want;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const int shape = kShapeOfRow[r];
            const bool known = !frm || shape > 0;
            auto image = [&](const std::vector<std::string>& values) {
                EXPECT_EQ(values.size(), 4u);
                const std::vector<std::string>& c = rows[r].comments;
                return std::vector<std::string>{
                    Trim(values[0]),
                    known ? ReferenceText(values[1], c[1], false, &kEnumShapes[shape], false) : Trim(values[1]),
                    known ? ReferenceText(values[2], c[2], false, &kSetShapes[shape], false) : SetNumber(values[2]),
                    binlog::TextFromCharset(Unquote(Trim(values[3])), "latin1")};
            };
            if (rows[r].kind == "UPDATE") want.push_back(image(rows[r].after));
            want.push_back(image(rows[r].values));
        }
        EXPECT_EQ(Export("shelf", table, kLayoutRecord), want);
        const std::size_t notes = LinesWith("Binary logs: shelf." + std::string(table) + ": no logged definition").size();
        EXPECT_EQ(notes, frm ? 3u : 0u) << ::testing::PrintToString(window.LogLines());
    }
    // what the list says of the jar's rows before the first ALTER
    const auto said = LinesWith("Binary logs: shelf.jar: no logged definition gives the column `");
    ASSERT_EQ(said.size(), 3u);
    EXPECT_NE(said[0].find("`e` as it was before the ALTER TABLE at "), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("its ENUM values written before it are shown as their numbers"), std::string::npos);
    EXPECT_NE(said[2].find("`t` as it was before the ALTER TABLE at "), std::string::npos) << said[2];
    EXPECT_NE(said[2].find("read as text in latin1"), std::string::npos) << said[2];

    if (!server) {
        std::cout << "no test MariaDB server (run the tests through ./test.sh): the server save is not checked\n";
        return;
    }
    // The save holds every value the log gives, as the server held it at the time; the numbers of no known member
    // are NULL (the column is declared NULL for them), never the member of the saved definition they would name,
    // and their rows are counted as saved without some of their values.
    LockRecoveredNames();
    made.push_back("Binary_recovered_shelf");
    check.Run(*server, "DROP DATABASE IF EXISTS Binary_recovered_shelf");
    const std::vector<std::string> saveLog =
        SaveBinaryTables(engine, {{"jar", "shelf"}}, kTargetServer, kLayoutRecord, fs::path("none"), &*server);
    DbResult got;
    ASSERT_TRUE(check.Select(*server, "Binary_recovered_shelf", "jar", {"`id`", "`e`", "`s`", "`t`"}, &got))
        << ::testing::PrintToString(saveLog);
    using Row = std::vector<std::optional<std::string>>;
    std::vector<Row> saved = {
        {"1", std::nullopt, std::nullopt, "café"},  {"2", std::nullopt, std::nullopt, "naïve"},
        {"2", std::nullopt, std::nullopt, "crème"}, {"2", std::nullopt, std::nullopt, "naïve"},
        {"3", "white", "a,d", "déjà vu"},           {"1", "green", "c", "café"},
        {"1", "green", "c,a", "café"},              {"4", "black", "b", "über"},
        {"3", "green", "a,d", "déjà vu"},           {"3", "white", "a,d", "déjà vu"},
        {"2", "red", "b", "crème"}};
    std::sort(got.m_rows.begin(), got.m_rows.end());
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(got.m_rows, saved);
    EXPECT_EQ(std::count(saveLog.begin(), saveLog.end(),
                         "Records without some of their values (those columns left to their defaults):  3"),
              1)
        << ::testing::PrintToString(saveLog);
}

namespace {

// A table's "Log Transaction" texts run in their order on a server table that goes through the same ALTER TABLEs
// between them: each text must run on the table as it was when its row was written and change exactly one row, each
// PREVIOUS VALUE text must insert its row into an empty table of that time. `ddl`: the table's CREATE TABLE, then
// per later shape the ALTER TABLE that began it and the number of rows (texts that are not PREVIOUS VALUE) of the
// shape before it.
struct Replay {
    std::string create;
    std::vector<std::pair<std::size_t, std::string>> alters;  // (texts before it, ALTER TABLE ... of `t`)
};

}  // namespace

// After each kind of ALTER TABLE (a column added in the middle, one dropped, one renamed and widened by CHANGE, one
// moved by MODIFY ... AFTER), of a table defined by its .frm and of one whose CREATE TABLE is in the log: every
// "Log Transaction" text names exactly the columns of its row's own event, runs on the table of its time, changes
// one row, and the texts together rebuild the rows the server kept.
TEST_P(RealShapes, LogTransactionTextsRunOnTheTableAsItWasAfterEachKindOfAlter) {
    REQUIRE_REFERENCE();
    if (!server) GTEST_SKIP() << "no test MariaDB server (run the tests through ./test.sh)";
    const Replay plan = {
        "CREATE TABLE t (id INT NOT NULL PRIMARY KEY, a INT, b VARCHAR(20), c DATE) DEFAULT CHARSET=latin1",
        {{3, "ALTER TABLE t ADD COLUMN d INT AFTER a"},
         {5, "ALTER TABLE t DROP COLUMN a"},
         {8, "ALTER TABLE t CHANGE b name VARCHAR(30)"},
         {10, "ALTER TABLE t MODIFY c DATE AFTER id"}}};
    // (the .frm-defined plank's shapes before its DROP cannot be told by their types alone: its rows events there
    // hold INT columns on both sides of the dropped INT; the log says so, and its rows keep their own @1, @2, ...)
    const auto untold = LinesWith("Binary logs: deck.plank: the ALTER TABLE at ");
    ASSERT_EQ(untold.size(), 1u) << ::testing::PrintToString(window.LogLines());
    EXPECT_NE(untold[0].find("its 4 rows events before that are shown with the columns their Table_map gives"),
              std::string::npos) << untold[0];
    for (const char* table : {"mast"}) {
        SCOPED_TRACE(table);
        auto texts = Export("deck", table, kLayoutTransaction);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front().at(0), "create");
        texts.erase(texts.begin());
        const std::string db = NewDatabase(std::string("texts_") + table), shadow = NewDatabase(std::string("prev_") + table);
        const std::string t = QuoteIdentifier(db) + ".t", p = QuoteIdentifier(shadow) + ".t";
        // (each text runs in the database of its kind: PREVIOUS VALUE rows into an empty table, the others in order)
        for (const std::string& d : {db, shadow}) ASSERT_TRUE(check.Run(*server, "USE " + QuoteIdentifier(d)) && check.Run(*server, plan.create));
        std::size_t rows = 0, alter = 0, previous = 0;
        for (const auto& row : texts) {
            ASSERT_EQ(row.size(), 5u);
            const bool prev = row[0] == "PREVIOUS VALUE";
            if (!prev) {
                while (alter < plan.alters.size() && plan.alters[alter].first == rows) {
                    for (const std::string& d : {db, shadow})
                        ASSERT_TRUE(check.Run(*server, "USE " + QuoteIdentifier(d)) &&
                                    check.Run(*server, plan.alters[alter].second));
                    ++alter;
                }
                ++rows;
            }
            // the texts name the logged table: they run in a database of their own
            std::string sql = row[4];
            const std::string named = "`" + std::string(table) + "`";
            ASSERT_NE(sql.find(named), std::string::npos) << sql;
            sql.replace(sql.find(named), named.size(), "`t`");
            ASSERT_TRUE(check.Run(*server, "USE " + QuoteIdentifier(prev ? shadow : db)));
            DbResult r;
            EXPECT_TRUE(check.Run(*server, sql, &r)) << row[4];
            EXPECT_EQ(r.m_nRowsAffected, 1) << row[4];
            if (prev) {
                ++previous;
                ASSERT_TRUE(check.Run(*server, "DELETE FROM " + p));
            }
        }
        EXPECT_EQ(rows, 13u);
        EXPECT_EQ(previous, 5u);
        EXPECT_EQ(alter, plan.alters.size());
        DbResult kept;
        ASSERT_TRUE(check.Run(*server, "SELECT id, c, d, name FROM " + t + " ORDER BY id", &kept));
        std::vector<std::vector<std::string>> rebuilt;
        for (const auto& r : kept.m_rows) {
            std::vector<std::string> cells;
            for (const auto& c : r) cells.push_back(c ? *c : "NULL");
            rebuilt.push_back(cells);
        }
        EXPECT_EQ(rebuilt, folder->finalRows.at("deck." + std::string(table)));
    }
}

// Partial row images: MINIMAL (a table with a primary key, one without) and NOBLOB. Each column an image leaves
// out is marked in the exported rows, apart from NULL, exactly where the reference decoder prints no value; the
// statement texts name only the columns an image holds and rebuild the server's rows; a server save leaves the
// absent columns to their defaults and counts those rows; each table says once that its images are partial.
TEST_P(RealShapes, PartialRowImagesKeepAbsentColumnsApartFromNullInEveryOutput) {
    REQUIRE_REFERENCE();
    const std::map<std::string, int> partialRows = {{"rope", 4}, {"knot", 1}, {"sack", 3}};
    std::map<std::string, std::vector<std::vector<std::string>>> exported;
    for (const auto& tableRows : partialRows) {
        const std::string table = tableRows.first;
        const int partial = tableRows.second;
        SCOPED_TRACE(table);
        // "Log Record" rows against the reference: a value where it prints one, the mark where it prints none
        const std::vector<RefRow> rows = RefOf("hull", table);
        std::vector<std::vector<std::string>> want;
        auto image = [&](const std::vector<std::string>& values, const std::vector<int>& columns,
                         const std::vector<std::string>& comments) {
            std::vector<std::string> cells(table == "knot" ? 3 : 4, binlog::kAbsentText);
            for (std::size_t k = 0; k < values.size(); ++k) {
                const std::size_t at = static_cast<std::size_t>(columns.at(k) - 1);
                const bool blob = table == "sack" && at == 2;
                const std::string shown = ReferenceText(values[k], comments.at(k), false, nullptr, blob);
                cells.at(at) = comments.at(k).rfind("VARSTRING", 0) == 0 ? Unquote(shown) : shown;
            }
            return cells;
        };
        for (const RefRow& r : rows) {
            if (r.kind == "UPDATE") want.push_back(image(r.after, r.afterColumns, r.afterComments));
            want.push_back(image(r.values, r.columns, r.comments));
        }
        std::vector<std::string> said;
        EXPECT_EQ(Export("hull", table, kLayoutRecord, &said), want);
        exported[table] = want;
        const std::string line = "The row images of the table hull." + table + " are partial";
        EXPECT_EQ(std::count_if(said.begin(), said.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; }), 1)
            << ::testing::PrintToString(said);
        EXPECT_NE(std::find_if(said.begin(), said.end(),
                               [&](const std::string& l) {
                                   return l.find(std::to_string(partial) + " of its rows leave out columns") !=
                                          std::string::npos;
                               }),
                  said.end())
            << ::testing::PrintToString(said);
        // written, but not the server's rows for sure: counted as doubtful, and the save does not say complete
        EXPECT_EQ(std::count(said.begin(), said.end(),
                             "Doubtful (saved, marked): " + std::to_string(partial) +
                                 " - rows whose image leaves out columns (partial row images), written without "
                                 "those values"),
                  1)
            << ::testing::PrintToString(said);
        EXPECT_EQ(std::count_if(said.begin(), said.end(),
                                [](const std::string& l) { return l.rfind("Saving process completed with doubtful rows", 0) == 0; }),
                  1)
            << ::testing::PrintToString(said);
        RecordingTarget list;
        const auto entries = ListTable(engine, list, "hull", table);
        const auto listLines = list.LogLines();
        EXPECT_EQ(std::count_if(listLines.begin(), listLines.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; }), 1)
            << ::testing::PrintToString(listLines);
        for (const auto& e : entries) {
            if (e.m_strTransactionName == "create") continue;
            EXPECT_EQ(e.m_strQuery.find("DEFAULT"), std::string::npos) << e.m_strQuery;
        }
    }
    // the insert of two of the rope's four columns names those two
    RecordingTarget list;
    const auto entries = ListTable(engine, list, "hull", "rope");
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[3].m_strQuery, "insert into `rope`( `id` , `n` )  values  ( 3 , 33 ) ");
    // a click on each listed row shows in the Data View what the export holds, the absent columns marked
    std::vector<std::vector<std::string>> shown;
    list.onSend = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t l) -> std::intptr_t {
        if (const ListRowBatch* rows = msg == WM_ADD_DATA_ROW ? ListRowBatchOf(l) : nullptr)
            shown.insert(shown.end(), rows->m_arrDataRows.begin(), rows->m_arrDataRows.end());
        return 0;
    };
    engine.m_hNotifyWnd = &list;
    TheApp().m_nCurTable = 0;
    for (const auto& e : entries)
        if (e.m_strTransactionName != "create")
            engine.ProcessTableRecords(RunRequest::Browse(LogKind::Binary), std::stoi(e.m_strRecordId), "");
    engine.m_hNotifyWnd = &window;
    EXPECT_EQ(shown, exported.at("rope"));

    if (!server) {
        std::cout << "no test MariaDB server (run the tests through ./test.sh): the texts and the save are not checked\n";
        return;
    }
    // The "Log Transaction" texts, run in their order on the tables as the log created them, leave the server's rows
    const std::map<std::string, std::string> creates = {
        {"rope", "CREATE TABLE t (id INT NOT NULL PRIMARY KEY, n INT NOT NULL, label VARCHAR(20) DEFAULT 'none', "
                 "note TEXT) DEFAULT CHARSET=latin1"},
        {"knot", "CREATE TABLE t (a INT, b VARCHAR(10), c INT) DEFAULT CHARSET=latin1"},
        {"sack", "CREATE TABLE t (id INT NOT NULL PRIMARY KEY, v VARCHAR(10) NOT NULL, body BLOB, memo TEXT) "
                 "DEFAULT CHARSET=latin1"}};
    const std::map<std::string, std::string> columns = {
        {"rope", "id, n, label, note"}, {"knot", "a, b, c"}, {"sack", "id, v, HEX(body), memo"}};
    for (const auto& [table, create] : creates) {
        SCOPED_TRACE(table);
        const std::string db = NewDatabase("partial_" + table);
        ASSERT_TRUE(check.Run(*server, "USE " + QuoteIdentifier(db)) && check.Run(*server, create));
        for (const auto& row : Export("hull", table, kLayoutTransaction)) {
            if (row.at(0) == "PREVIOUS VALUE" || row.at(0) == "create") continue;
            std::string sql = row.at(4);
            const std::string named = "`" + table + "`";
            sql.replace(sql.find(named), named.size(), "`t`");
            DbResult r;
            EXPECT_TRUE(check.Run(*server, sql, &r)) << row[4];
            EXPECT_EQ(r.m_nRowsAffected, 1) << row[4];
        }
        DbResult kept;
        ASSERT_TRUE(check.Run(*server, "SELECT " + columns.at(table) + " FROM t ORDER BY 1", &kept));
        std::vector<std::vector<std::string>> rebuilt;
        for (const auto& r : kept.m_rows) {
            std::vector<std::string> cells;
            for (const auto& c : r) cells.push_back(c ? *c : "NULL");
            rebuilt.push_back(cells);
        }
        EXPECT_EQ(rebuilt, folder->finalRows.at("hull." + table));
    }
    // The server save: the insert of (id, n) holds the label's default, as the server's row does; the rows of
    // partial images are counted
    LockRecoveredNames();
    made.push_back("Binary_recovered_hull");
    check.Run(*server, "DROP DATABASE IF EXISTS Binary_recovered_hull");
    const std::vector<std::string> saveLog =
        SaveBinaryTables(engine, {{"rope", "hull"}}, kTargetServer, kLayoutRecord, fs::path("none"), &*server);
    DbResult got;
    ASSERT_TRUE(check.Select(*server, "Binary_recovered_hull", "rope", {"`id`", "`n`", "`label`", "`note`"}, &got))
        << ::testing::PrintToString(saveLog);
    EXPECT_NE(std::find(got.m_rows.begin(), got.m_rows.end(),
                        std::vector<std::optional<std::string>>{"3", "33", "none", std::nullopt}),
              got.m_rows.end())
        << ::testing::PrintToString(got.m_rows);
    EXPECT_EQ(std::count(saveLog.begin(), saveLog.end(),
                         "Records without some of their values (those columns left to their defaults):  4"),
              1)
        << ::testing::PrintToString(saveLog);
    // Every image is saved, those of the updates too, whose images leave out the NOT NULL columns without a
    // default (id, n): the saved table declares those NULL and says so, rather than have the server refuse the rows.
    // The log holds 3 inserts, 2 updates of two images each and a delete (mysqlbinlog -v).
    EXPECT_EQ(got.m_rows.size(), 8u) << ::testing::PrintToString(got.m_rows) << ::testing::PrintToString(saveLog);
    for (const std::string column : {"id", "n"})
        EXPECT_EQ(std::count(saveLog.begin(), saveLog.end(),
                             "The column " + column + " of the saved table Binary_recovered_hull.rope is declared "
                             "NULL: rows whose image leaves it out have no value for it in the log, and it has no "
                             "default"),
                  1)
            << ::testing::PrintToString(saveLog);
    EXPECT_EQ(std::count(saveLog.begin(), saveLog.end(), "Total rows left out  :  0"), 1)
        << ::testing::PrintToString(saveLog);
}

INSTANTIATE_TEST_SUITE_P(Servers, RealShapes, ::testing::ValuesIn(kArchives),
                         [](const auto& info) { return std::string(info.param).substr(6, 6) == "5.7.22" ? "MySql57" : "MySql56"; });
