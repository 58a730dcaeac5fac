// Saving binary-log tables into the private MariaDB server of test.sh: the real fixtures' tables and a built log
// with every kind of value are saved, read back with SELECT and compared value by value with what the binary-log
// reader decoded; taken names, shared and numbered databases, a database that cannot be made, and a server that
// goes away during the save.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "BinlogBuilder.h"
#include "RedoTestSupport.h"
#include "ServerCheck.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "binlog/BinlogValues.h"
#include "platform/Text.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

using Row = std::vector<std::optional<std::string>>;

// The literal text SqlQuote made, as the text it stands for.
std::string Unescape(const std::string& sql) {
    std::string out;
    for (std::size_t i = 1; i + 1 < sql.size(); ++i) {
        if (sql[i] != '\\') {
            out += sql[i];
            continue;
        }
        char e = sql[++i];
        out += e == '0' ? '\0' : e == 'n' ? '\n' : e == 'r' ? '\r' : e == 'Z' ? '\x1a' : e;
    }
    return out;
}

// What the server must hold for a decoded value.
std::optional<std::string> Expected(const BinValue& v) {
    if (v.m_bNull) return std::nullopt;
    if (v.m_bBinary) return v.m_strBytes;
    if (!v.m_strSql.empty() && v.m_strSql.front() == '\'') return Unescape(v.m_strSql);
    return v.m_strSql;
}

class MySqlSave : public ::testing::Test {
protected:
    // The save options' answer: every kind of change, no date range.
    RunRequest save = SaveRequest(LogKind::Binary, kTargetServer, kLayoutRecord);
    void SetUp() override {
        ResetApp();
        setenv("TZ", "UTC", 1);
        tzset();
        ForgetServerLogin();
        CVelquorApp& app = TheApp();
        app.m_arrBinaryTableSel.clear();
        app.m_arrRedoTableSel.clear();
        app.m_arrGeneralTableSel.clear();
        NewEngine();
    }
    void TearDown() override {
        engine.reset();
        while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (const std::string& db : made) Run("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
        TheApp().m_strPassword.clear();
        TheApp().m_bSaving = 0;
        TheApp().m_nSaveTarget = 0;
        ResetApp();
    }
    void NewEngine() {
        engine = std::make_unique<CRecoveryEngine>();
        target = std::make_unique<RecordingTarget>();
        engine->m_hNotifyWnd = target.get();
        tables.clear();
        savedIn.clear();
        target->onSend = [this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
            CVelquorApp& app = TheApp();
            if (msg == WM_BUILD_LOG_TREE)
                for (const auto& t : app.m_arrBinLogTables) tables.push_back({t->m_strTable, t->m_strDatabase});
            if (msg == WM_SELECT_TABLE_ITEM) savedIn[static_cast<int>(l)] = engine->Save().m_strSaveDbName;
            if (onMessage) onMessage(msg);
            if (onMessageW) onMessageW(msg, w);
            return 0;
        };
    }
    // Scans the logs; the tables they created become the save's selection.
    void Scan(const std::vector<fs::path>& logs) {
        CVelquorApp& app = TheApp();
        app.m_arrBinaryLogs.clear();
        for (const auto& f : logs) app.m_arrBinaryLogs.push_back(f.string());
        app.m_strBinlogPath = logs.front().string();
        engine->Binlog().ParseBinaryLogs(logs.front().parent_path().string());
        app.m_arrBinaryTableSel = tables;
        app.m_bBinlogResults = 1;
    }
    // The Save command's request of a server save of the scanned tables, with the save options' kinds and dates.
    RunRequest ServerSave() const {
        RunRequest r = save;
        r.binaryTables = TheApp().m_arrBinaryTableSel;
        return r;
    }
    void Login() {
        CVelquorApp& app = TheApp();
        app.m_strServer = server->host;
        app.m_strUser = server->user;
        app.m_strPassword = server->password;
        app.m_strPort = server->port;
    }
    // Connects and runs the save loop; the databases it made are dropped after the test.
    // afterConnect runs between the connection (and its server discovery) and the save loop.
    bool Save(const std::function<void()>& afterConnect = nullptr) {
        Login();
        EXPECT_EQ(engine->Save().ConnectToServer(), 1)
            << EngineSavePart::FormatComError(engine->Save().Server().LastError());
        if (afterConnect) afterConnect();
        bool ok = engine->SaveToServer(ServerSave());
        for (const auto& [i, db] : savedIn) made.insert(db);
        return ok;
    }
    // A statement on a connection of the test's own.
    bool Run(const std::string& sql, DbResult* result = nullptr, std::vector<DbParam> params = {}) {
        return check.Run(*server, sql, result, std::move(params));
    }
    bool DatabaseExists(const std::string& db) {
        DbResult r;
        Run("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?", &r, {DbParam::Text(db)});
        return !r.m_rows.empty() && r.m_rows[0][0] == "1";
    }
    void Drop(const std::string& db) { Run("DROP DATABASE IF EXISTS " + QuoteIdentifier(db)); }

    // The rows the binary-log reader decodes for a table, each as the images the save inserts (an update: after,
    // then before), and the table's column names and types.
    struct Decoded {
        std::vector<std::vector<BinValue>> images;
        std::vector<std::string> names, types;
    };
    Decoded Decode(const std::string& database, const std::string& table) {
        CVelquorApp& app = TheApp();
        Decoded out;
        app.m_arrBinLogTables.clear();
        engine->Binlog().LoadBinlogTableColumns("", table, database);
        if (app.m_arrBinLogTables.empty()) return out;
        BinLogInfo* t = app.m_arrBinLogTables.back().get();
        for (const auto* c : t->m_arrColumns) {
            out.names.push_back(c->m_strName);
            out.types.push_back(ToLowerAscii(c->m_strType));
        }
        engine->m_pCurBinTable = t;
        app.m_strCurDatabase = t->m_strDatabase;
        app.m_strCurTableName = t->m_strTable;
        engine->Binlog().LoadBinlogTableStatements(0, database, table);
        engine->Binlog().m_bBinRecordPass = 0;
        engine->Binlog().m_arrBinStatements.clear();
        for (std::size_t i = 0; i < t->m_arrEventOffsets.size(); ++i) {
            if (t->EventFormat(i) != "ROW") continue;
            engine->m_fileLog.Close();
            if (!engine->m_fileLog.Open(t->EventFile(i))) continue;
            engine->Binlog().m_strBinLogPath = t->EventFile(i);
            engine->Binlog().m_ullBinPos = t->m_arrEventOffsets[i];
            engine->Binlog().m_ullBinBytesLeft = engine->m_fileLog.Size() - engine->Binlog().m_ullBinPos;
            engine->m_fileLog.Seek(engine->Binlog().m_ullBinPos);
            engine->Binlog().DecodeBinlogRowsEvent();
            engine->m_fileLog.Close();
        }
        for (const binlog::DecodedStatement& s : engine->Binlog().m_arrBinStatements) {
            if (!s.full) continue;
            out.images.push_back(s.full->m_arrValues);
            if (s.kind == "update") out.images.push_back(s.full->m_arrBefore);
        }
        engine->Binlog().m_arrBinStatements.clear();
        app.m_arrBinLogTables.clear();
        engine->m_pCurBinTable = nullptr;
        return out;
    }
    // SELECTs the saved table back and compares every value with the decoded ones, row by row in the order
    // they were inserted.
    void ExpectSavedAsDecoded(const std::string& savedDb, const std::string& database, const std::string& table,
                              std::size_t expectedRows) {
        SCOPED_TRACE(savedDb + "." + table);
        Decoded d = Decode(database, table);
        EXPECT_EQ(d.images.size(), expectedRows);
        std::vector<std::string> columns;
        for (std::size_t i = 0; i < d.names.size(); ++i) columns.push_back(AsStoredBytes(d.names[i], d.types[i] == "bit"));
        DbResult r;
        ASSERT_TRUE(check.Select(*server, savedDb, table, columns, &r));
        ASSERT_EQ(r.m_rows.size(), d.images.size());
        for (std::size_t row = 0; row < d.images.size(); ++row) {
            ASSERT_EQ(r.m_rows[row].size(), d.images[row].size());
            for (std::size_t c = 0; c < d.names.size(); ++c) {
                SCOPED_TRACE("row " + std::to_string(row) + " column " + d.names[c]);
                std::optional<std::string> want = Expected(d.images[row][c]);
                const std::optional<std::string>& got = r.m_rows[row][c];
                if (want && got && (d.types[c] == "float" || d.types[c] == "double")) {
                    double a = std::strtod(want->c_str(), nullptr), b = std::strtod(got->c_str(), nullptr);
                    EXPECT_NEAR(a, b, 1e-6 * std::max(1.0, std::fabs(a)));
                } else {
                    EXPECT_EQ(got, want);
                }
            }
        }
    }
    std::vector<std::string> Lines() const { return target->LogLines(); }
    bool Logged(const std::string& start) const {
        for (const std::string& l : Lines())
            if (l.rfind(start, 0) == 0) return true;
        return false;
    }

    std::optional<TestServer> server = TestMariaDb();
    std::unique_ptr<CRecoveryEngine> engine;
    std::unique_ptr<RecordingTarget> target;
    ServerCheck check{ServerCheck::TimeZone::Utc};
    std::vector<StructTableSel> tables;  // the tables the scan put into the tree
    std::map<int, std::string> savedIn;  // selection index -> database, per WM_SELECT_TABLE_ITEM
    std::set<std::string> made;
    std::function<void(std::uint32_t)> onMessage;
    std::function<void(std::uint32_t, std::uintptr_t)> onMessageW;
    TempDir dir;
};

#define REQUIRE_SERVER()                                                                             \
    if (!server) GTEST_SKIP() << "no test MariaDB server (run the tests through ./test.sh)"

const char* kBoxercrab31 =
    "CREATE TABLE `boxercrab` (`id` INT UNSIGNED AUTO_INCREMENT, `varchar_l` VARCHAR(100) NOT NULL, `varchar_s` "
    "VARCHAR(40) NOT NULL, `text_s` TEXT NOT NULL, `text_m` MEDIUMTEXT NOT NULL, `text_l` LONGTEXT NOT NULL, "
    "`num_float` FLOAT NOT NULL, `num_double` DOUBLE NOT NULL, `num_decimal` DECIMAL(10, 4), PRIMARY KEY (`id`)) "
    "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";

StatusVars Vars() {
    StatusVars v;
    v.Flags2(0).SqlMode(0).Catalog("std").Charset(33, 33, 45);
    return v;
}

// A log that only creates tables (for a fixture whose CREATE TABLE was logged before it).
fs::path Prelude(const fs::path& dir, const std::string& database, const std::string& create) {
    BinlogBuilder b(true);
    b.FormatDescription(1);
    b.Query(1, 1, 0, Vars(), database, create);
    b.WriteTo(dir / "prelude.000001");
    return dir / "prelude.000001";
}

}  // namespace

TEST_F(MySqlSave, TheFixtureTablesAreSavedWithEveryDecodedRow) {
    REQUIRE_SERVER();
    VELQUOR_REQUIRE_FIXTURES(fx);
    RecoveredNamesLock lock(server->port);
    struct Case {
        std::vector<fs::path> logs;
        std::map<std::string, std::size_t> rows;  // table -> rows saved
        bool complete;  // every row is in a rows event
        // For a table whose rows come only from the replay of its logged statements: the columns and the rows
        // the workload's statements gave on the server (the fixture's sql.sql), which the saved table must hold
        std::vector<std::string> columns = {};
        std::vector<std::vector<std::optional<std::string>>> replayed = {};
    };
    std::vector<Case> cases;
    for (const auto& entry : fs::directory_iterator(fx / "binlog/mysql-5.7.30-events")) {
        std::string name = entry.path().filename().string();
        if (!fs::exists(entry.path() / "log.bin")) continue;
        // Kinds without a CREATE TABLE create no table to save.
        if (name == "03_stop" || name == "04_rotate" || name == "15_format_desc" || name == "17_18_load" ||
            name == "31_update_rows_v2")
            continue;
        Case c{{entry.path() / "log.bin"}, {{"boxercrab", 1}}, true};
        if (name == "02_query") c.rows["boxercrab"] = 0;
        if (name == "32_delete_rows_v2") c.rows["boxercrab"] = 2;  // the inserted row and the deleted one
        // statement-format INSERTs whose values come from the logged session: LAST_INSERT_ID() and user variables
        // are read from the log's Intvar and User_var events (their row is saved); FLOOR(RAND() * 100) calls a
        // function the replay does not know, so its row is not rebuilt, and it is said
        if (name == "13_rand") c = {c.logs, {{"boxercrab", 0}}, false};
        if (name == "05_intvar") {
            c.columns = {"`i`", "`c`"};
            c.replayed = {{"1", "abc"}};  // LAST_INSERT_ID() + 1 in a new session
        }
        if (name == "14_user_var") {
            c.columns = {"`id`", "`str`", "`int`", "`dec`"};
            c.replayed = {{"1", "test blog", "100", "1.0000"}};
        }
        cases.push_back(c);
    }
    // The UPDATE of 31_update_rows_v2 after the CREATE TABLE it was logged with.
    cases.push_back({{Prelude(dir.Path(), "default", kBoxercrab31), fx / "binlog/mysql-5.7.30-events/31_update_rows_v2/log.bin"},
                     {{"boxercrab", 2}},
                     true});
    const fs::path eight = fx / "binlog/mysql-8.2.0-int_table";
    cases.push_back({{eight / "19_30_Table_map_event_Write_rows_log_event/binlog.000018"},
                     {{"int_table", 1}, {"test1", 0}},
                     true});
    cases.push_back({{eight / "31_update_rows_v2/binlog.000001"}, {{"int_table", 3}}, true});
    cases.push_back({{eight / "32_delete_rows_v2/binlog.000001"}, {{"int_table", 4}}, true});
    // A STATEMENT log's REPLACEs write their rows as INSERTs do: the server save holds each row its statements
    // wrote, as the file save does (tests/data/mysql-5.7.22-binlog-replace.tar.xz; the README has its workload).
    const fs::path* moor = TestDataFolder("mysql-5.7.22-binlog-replace.tar.xz", "data");
    ASSERT_TRUE(moor) << "the archive could not be extracted";
    Case replace{{*moor / "mysql-bin.000001"}, {{"slip", 5}}, true};
    replace.columns = {"`id`", "`v`"};
    replace.replayed = {{"1", "one"}, {"2", "two"}, {"2", "two again"}, {"3", "three"}, {"4", "four"}};
    cases.push_back(replace);
    ASSERT_EQ(cases.size(), 16u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.logs.back().string());
        NewEngine();
        Scan(c.logs);
        ASSERT_EQ(TheApp().m_arrBinaryTableSel.size(), c.rows.size());
        const std::string source = TheApp().m_arrBinaryTableSel.front().m_strDatabase;
        Drop(kBinaryRecoveredPrefix + source);
        EXPECT_TRUE(Save());
        const std::string db = kBinaryRecoveredPrefix + source;
        made.insert(db);
        EXPECT_TRUE(DatabaseExists(db));
        DbResult cs;
        Run("SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?", &cs,
            {DbParam::Text(db)});
        EXPECT_EQ(cs.m_rows.at(0).at(0), "utf8mb4");
        for (std::size_t i = 0; i < TheApp().m_arrBinaryTableSel.size(); ++i) {
            const StructTableSel& sel = TheApp().m_arrBinaryTableSel[i];
            if (c.replayed.empty()) {
                ExpectSavedAsDecoded(db, sel.m_strDatabase, sel.m_strTable, c.rows.at(sel.m_strTable));
            } else {
                DbResult r;
                ASSERT_TRUE(check.Select(*server, db, sel.m_strTable, c.columns, &r));
                EXPECT_EQ(r.m_rows, c.replayed) << sel.m_strTable;
            }
            // Reported saved exactly when every row of it is in its table.
            EXPECT_EQ(savedIn.count(static_cast<int>(i)), c.complete ? 1u : 0u) << sel.m_strTable;
        }
        EXPECT_EQ(engine->Save().m_nServerTablesFailed, c.complete ? 0 : 1);
        if (!c.complete) {
            EXPECT_TRUE(Logged("Logged statements whose rows could not be rebuilt:  1"));
        }
        EXPECT_TRUE(Logged("Saving Table: "));
        EXPECT_TRUE(engine->Save().Server().Lost());
        Drop(db);
    }
}

TEST_F(MySqlSave, BinaryBytesNullsAndEveryKindOfValueComeBackAsDecoded) {
    REQUIRE_SERVER();
    const std::string source = "velquor_values_" + std::to_string(getpid());
    BinlogBuilder b(true);
    b.FormatDescription(1000);
    b.Query(1001, 1, 0, Vars(), source,
            "CREATE TABLE t (id INT, vb VARBINARY(300), bl BLOB, tx TEXT CHARACTER SET utf8mb4, n INT NULL, "
            "d DATETIME(3), bi BIT(10), e ENUM('a','b'), dc DECIMAL(10,2), u INT UNSIGNED, `we``ird` VARCHAR(20)) "
            "DEFAULT CHARSET=utf8mb4");
    b.Query(1002, 1, 0, Vars(), source, "BEGIN", 8);
    b.TableMap(1002, 7, source, "t", {3, 15, 252, 252, 3, 18, 16, 254, 246, 3, 15},
               Bytes().Le(300, 2).U8(2).U8(2).U8(3).U8(2).U8(1).U8(247).U8(1).U8(10).U8(2).Le(80, 2),
               std::vector<bool>(11, true));
    std::string all, reversed;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i), reversed += static_cast<char>(255 - i);
    const std::string text = std::string("Grüße ' \" \\ \n \r \x1a ") + std::string(1, '\0') + " end 🐬";
    auto nulls = [](std::initializer_list<int> at) {
        std::vector<bool> bits(11, false);
        for (int i : at) bits[static_cast<std::size_t>(i)] = true;
        return Bytes().Bits(bits);
    };
    const std::string first = Bytes(nulls({4}))
                                  .Le(1, 4)
                                  .Str(all, 2)
                                  .Str(reversed, 2)
                                  .Str(text, 2)
                                  .Be(0x99A54A979E, 5).Be(1230, 2)
                                  .Be(677, 2)
                                  .U8(2)
                                  .Raw(std::string("\x80\x00\x04\xD2\x38", 5))
                                  .Le(0xFFFFFFFFu, 4)
                                  .Str("x`y", 1);
    auto second = [&](int n) {
        return std::string(Bytes(nulls({2, 5, 10}))
                               .Le(2, 4)
                               .Str("", 2)
                               .Str("", 2)
                               .Le(static_cast<std::uint32_t>(n), 4)
                               .Be(0, 2)
                               .U8(1)
                               .Raw(std::string("\x7F\xFF\xFF\xFF\xFA", 5))
                               .Le(0, 4));
    };
    b.Rows(1002, 30, 7, 11, std::vector<bool>(11, true), {}, first + second(-5));
    b.Rows(1003, 31, 7, 11, std::vector<bool>(11, true), std::vector<bool>(11, true), second(-5) + second(7));
    b.Rows(1004, 32, 7, 11, std::vector<bool>(11, true), {}, first);
    b.Xid(1004, 9);
    b.WriteTo(dir / "values.000001");

    Scan({dir / "values.000001"});
    ASSERT_EQ(TheApp().m_arrBinaryTableSel.size(), 1u);
    made.insert(kBinaryRecoveredPrefix + source);
    EXPECT_TRUE(Save());
    EXPECT_EQ(savedIn.count(0), 1u);
    EXPECT_EQ(engine->Save().RowWriter().Saved(), 5);
    EXPECT_EQ(engine->Save().RowWriter().Failed(), 0);
    ExpectSavedAsDecoded(kBinaryRecoveredPrefix + source, source, "t", 5);

    // The decoded values themselves, so that the comparison above compares what it should.
    Decoded d = Decode(source, "t");
    ASSERT_EQ(d.images.size(), 5u);
    EXPECT_EQ(d.images[0][1].m_strBytes, all);
    EXPECT_EQ(d.images[0][2].m_strBytes, reversed);
    EXPECT_EQ(Expected(d.images[0][3]), text);
    EXPECT_EQ(Expected(d.images[0][4]), std::nullopt);
    EXPECT_EQ(Expected(d.images[0][6]), "677");
    EXPECT_EQ(Expected(d.images[0][7]), "b");
    EXPECT_EQ(Expected(d.images[0][8]), "1234.56");
    EXPECT_EQ(Expected(d.images[0][9]), "4294967295");
    EXPECT_EQ(Expected(d.images[0][10]), "x`y");
    EXPECT_EQ(Expected(d.images[1][1]), "");
    EXPECT_EQ(Expected(d.images[1][8]), "-0.05");
    EXPECT_EQ(Expected(d.images[2][4]), "7");   // the update: after
    EXPECT_EQ(Expected(d.images[3][4]), "-5");  // and before

    // The binary columns were declared again with their own lengths.
    DbResult cols;
    Run("SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? "
        "ORDER BY ORDINAL_POSITION",
        &cols, {DbParam::Text(kBinaryRecoveredPrefix + source)});
    ASSERT_EQ(cols.m_rows.size(), 11u);
    EXPECT_EQ(cols.m_rows[1][1], "varbinary(300)");
    EXPECT_EQ(cols.m_rows[5][1], "datetime(3)");
    EXPECT_EQ(cols.m_rows[8][1], "decimal(10,2)");
    EXPECT_EQ(cols.m_rows[9][1], "int(10) unsigned");
    EXPECT_EQ(cols.m_rows[10][0], "we`ird");
}

TEST_F(MySqlSave, ATakenNameGivesTheNumberedName) {
    REQUIRE_SERVER();
    // A database name of this process alone, so that no other test's save can take or free the names meanwhile.
    const std::string source = "velquor_taken_" + std::to_string(getpid());
    const std::string plain = kBinaryRecoveredPrefix + source;
    const std::string first = std::string(kBinaryRecoveredPrefix) + "1_" + source;
    const std::string second = std::string(kBinaryRecoveredPrefix) + "2_" + source;
    BinlogBuilder b(true);
    b.FormatDescription(1000);
    b.Query(1001, 1, 0, Vars(), source, "CREATE TABLE t (a INT NOT NULL, s VARCHAR(20))");
    b.TableMap(1002, 9, source, "t", {3, 15}, Bytes().Le(80, 2), {false, true});
    std::string rows;
    for (int a = 1; a <= 4; ++a) rows += Bytes().U8(0).Le(static_cast<std::uint32_t>(a), 4).Str("row", 1).b;
    b.Rows(1002, 30, 9, 2, {true, true}, {}, rows);
    const fs::path log = dir / "taken.000001";
    b.WriteTo(log);
    for (const std::string& db : {plain, first, second}) {
        Drop(db);
        made.insert(db);
    }

    // The server says the name is taken.
    ASSERT_TRUE(Run("CREATE DATABASE " + QuoteIdentifier(plain)));
    Scan({log});
    EXPECT_TRUE(Save());
    EXPECT_EQ(savedIn.at(0), first);
    ExpectSavedAsDecoded(first, source, "t", 4);
    DbResult r;
    Run("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?", &r, {DbParam::Text(plain)});
    EXPECT_EQ(r.m_rows.at(0).at(0), "0");  // the taken database was not touched

    // The server's data folder holds the name and its first number: the next number, without asking the server.
    // The connection's server discovery takes the data folder from the running server, so the folder of the test
    // goes in after it, before the save loop looks.
    Drop(plain);
    Drop(first);
    NewEngine();
    fs::create_directories(dir / "data" / plain);
    fs::create_directories(dir / "data" / first);
    Scan({log});
    EXPECT_TRUE(Save([&] { engine->m_strServerDataDir = (dir / "data").string(); }));
    EXPECT_EQ(savedIn.at(0), second);
    EXPECT_FALSE(DatabaseExists(plain));
    ExpectSavedAsDecoded(second, source, "t", 4);
}

TEST_F(MySqlSave, ConsecutiveTablesOfOneDatabaseShareItsNewDatabase) {
    REQUIRE_SERVER();
    const std::string shop = "velquor_shop_" + std::to_string(getpid()), web = "velquor_web_" + std::to_string(getpid());
    for (const std::string& db : {shop, web, "1_" + shop})
        Drop(kBinaryRecoveredPrefix + db), made.insert(kBinaryRecoveredPrefix + db);
    BinlogBuilder b(true);
    b.FormatDescription(1000);
    // Names that differ only in letter case are other databases on the server, and so they are here.
    const std::string shopUpper = "Velquor_Shop_" + std::to_string(getpid());
    Drop(kBinaryRecoveredPrefix + shopUpper);
    made.insert(kBinaryRecoveredPrefix + shopUpper);
    for (auto [db, t] : std::vector<std::pair<std::string, std::string>>{
             {shop, "a"}, {shop, "b"}, {web, "c"}, {shop, "d"}, {shopUpper, "e"}})
        b.Query(1001, 1, 0, Vars(), db, "CREATE TABLE " + t + " (id INT)");
    b.WriteTo(dir / "shop.000001");
    Scan({dir / "shop.000001"});
    ASSERT_EQ(TheApp().m_arrBinaryTableSel.size(), 5u);
    // A checked table whose working store is gone: said, and the later tables are still saved.
    TheApp().m_arrBinaryTableSel.insert(TheApp().m_arrBinaryTableSel.begin() + 2, {"missing", shop});
    EXPECT_TRUE(Save());
    EXPECT_EQ(savedIn, (std::map<int, std::string>{{0, kBinaryRecoveredPrefix + shop},
                                                   {1, kBinaryRecoveredPrefix + shop},
                                                   {3, kBinaryRecoveredPrefix + web},
                                                   {4, std::string(kBinaryRecoveredPrefix) + "1_" + shop},
                                                   {5, kBinaryRecoveredPrefix + shopUpper}}));
    EXPECT_TRUE(Logged("The definition of the table " + shop + ".missing could not be read"));
    EXPECT_TRUE(Logged("Not saved completely: missing"));
    EXPECT_EQ(engine->Save().m_nServerTablesFailed, 1);
    DbResult r;
    Run("SELECT TABLE_SCHEMA, TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA LIKE ? ORDER BY 2", &r,
        {DbParam::Text("Binary_recovered_%" + std::to_string(getpid()))});
    ASSERT_EQ(r.m_rows.size(), 5u);
    EXPECT_EQ(r.m_rows[4], (Row{kBinaryRecoveredPrefix + shopUpper, "e"}));
    EXPECT_EQ(r.m_rows[0], (Row{kBinaryRecoveredPrefix + shop, "a"}));
    EXPECT_EQ(r.m_rows[1], (Row{kBinaryRecoveredPrefix + shop, "b"}));
    EXPECT_EQ(r.m_rows[2], (Row{kBinaryRecoveredPrefix + web, "c"}));
    EXPECT_EQ(r.m_rows[3], (Row{std::string(kBinaryRecoveredPrefix) + "1_" + shop, "d"}));
}

TEST_F(MySqlSave, ADatabaseThatCannotBeMadeTakesNoTableAnywhere) {
    REQUIRE_SERVER();
    // "Binary_recovered_" and this name are longer than a database name may be.
    const std::string source = "velquor_" + std::string(40, 'x') + std::to_string(getpid());
    const std::string table = "velquor_nowhere_" + std::to_string(getpid());
    BinlogBuilder b(true);
    b.FormatDescription(1000);
    b.Query(1001, 1, 0, Vars(), source, "CREATE TABLE " + table + " (id INT)");
    b.Query(1001, 1, 0, Vars(), "velquor_ok_" + std::to_string(getpid()), "CREATE TABLE ok (id INT)");
    b.WriteTo(dir / "long.000001");
    Scan({dir / "long.000001"});
    ASSERT_EQ(TheApp().m_arrBinaryTableSel.size(), 2u);
    made.insert(std::string(kBinaryRecoveredPrefix) + "velquor_ok_" + std::to_string(getpid()));
    EXPECT_TRUE(Save());
    EXPECT_EQ(savedIn.count(0), 0u);
    EXPECT_EQ(savedIn.count(1), 1u);
    EXPECT_TRUE(Logged("The database " + std::string(kBinaryRecoveredPrefix) + source + " could not be created"));
    EXPECT_TRUE(Logged("Not saved completely: " + table));
    EXPECT_FALSE(Logged("Saving Table: " + table));
    DbResult r;
    Run("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME = ?", &r, {DbParam::Text(table)});
    EXPECT_EQ(r.m_rows.at(0).at(0), "0");
}

TEST_F(MySqlSave, ALostConnectionDuringTheRowsIsReopenedAndTheRowsAreAllSaved) {
    REQUIRE_SERVER();
    VELQUOR_REQUIRE_FIXTURES(fx);
    RecoveredNamesLock lock(server->port);
    Drop("Binary_recovered_test");
    made.insert("Binary_recovered_test");
    Scan({fx / "binlog/mysql-8.2.0-int_table/32_delete_rows_v2/binlog.000001"});
    int triesAtKill = -1;
    onMessage = [&](std::uint32_t msg) {
        // The record count is cleared once the table's rows are about to go in: the session ends there.
        if (msg != WM_UPDATE_RECORD_COUNT || triesAtKill >= 0) return;
        DbResult id;
        ASSERT_TRUE(engine->Save().ExecuteServerStatement("SELECT CONNECTION_ID()", &id));
        Run("KILL " + *id.m_rows.at(0).at(0));
        triesAtKill = engine->Save().Server().ConnectTries();
    };
    EXPECT_TRUE(Save());
    EXPECT_EQ(engine->Save().Server().ConnectTries(), triesAtKill + 1);  // the reopening after the first INSERT
    EXPECT_EQ(engine->Save().RowWriter().Saved(), 4);
    EXPECT_EQ(savedIn.count(0), 1u);
    ExpectSavedAsDecoded("Binary_recovered_test", "test", "int_table", 4);
}

// Rows go in as multi-row INSERTs, into an InnoDB table inside transactions of thousands of rows. The session is
// killed while a transaction holds rows that are sent but not committed (the InnoDB table the save made rolls them
// back), or, in a table made MyISAM, after statements whose rows are in for good: either way every row is in the
// table exactly once, in log order.
TEST_F(MySqlSave, ASessionKilledInsideABatchLosesNoRowAndSavesNoneTwice) {
    REQUIRE_SERVER();
    for (const char* engineName : {"MyISAM", "InnoDB"}) {
        SCOPED_TRACE(engineName);
        NewEngine();
        const std::string source = "velquor_batch_" + std::string(engineName) + "_" + std::to_string(getpid());
        const std::string saved = kBinaryRecoveredPrefix + source;
        made.insert(saved);
        BinlogBuilder b(true);
        b.FormatDescription(1000);
        b.Query(1001, 1, 0, Vars(), source, "CREATE TABLE t (a INT NOT NULL, s VARCHAR(40))");
        b.TableMap(1002, 9, source, "t", {3, 15}, Bytes().Le(160, 2), {false, true});
        int next = 0;
        // A four-byte character in every text: the rows sent again after the kill carry their values exactly.
        auto image = [&](int a) {
            return Bytes().U8(0).Le(static_cast<std::uint32_t>(a), 4).Str("row " + std::to_string(a) + " \xF0\x9F\x90\xAC", 1).b;
        };
        for (int event = 0; event < 110; ++event) {
            std::string rows;
            for (int i = 0; i < 100; ++i) rows += image(next++);
            b.Rows(1002, 30, 9, 2, {true, true}, {}, rows);
        }
        for (int event = 0; event < 10; ++event) {  // updates: the row after, then the row before, as two rows
            std::string rows;
            for (int i = 0; i < 50; ++i) rows += image(event * 50 + i) + image(100000 + event * 50 + i);
            b.Rows(1002, 31, 9, 2, {true, true}, {true, true}, rows);
        }
        const fs::path log = dir / (std::string(engineName) + ".000001");
        b.WriteTo(log);
        Scan({log});
        bool rowsStarted = false;
        int steps = 0, triesAtKill = -1;
        onMessage = [&](std::uint32_t msg) {
            if (msg != WM_APPEND_LOG_TEXT || target->LogLines().back().rfind("Saving Table: ", 0) != 0) return;
            rowsStarted = true;
            if (std::string(engineName) != "InnoDB") {
                ASSERT_TRUE(Run("ALTER TABLE " + QuoteIdentifier(saved) + ".t ENGINE=" + engineName));
            }
        };
        // About event 66: 5000 rows committed, 1000 more sent in the open transaction, some queued.
        onMessageW = [&](std::uint32_t msg, std::uintptr_t w) {
            if (!rowsStarted || msg != WM_PROGRESS_UPDATE || w != kProgressStep || ++steps != 55) return;
            DbResult id;
            ASSERT_TRUE(engine->Save().ExecuteServerStatement("SELECT CONNECTION_ID()", &id));
            Run("KILL " + *id.m_rows.at(0).at(0));
            triesAtKill = engine->Save().Server().ConnectTries();
        };
        EXPECT_TRUE(Save());
        onMessage = nullptr;
        onMessageW = nullptr;
        ASSERT_GE(triesAtKill, 0);
        EXPECT_EQ(engine->Save().Server().ConnectTries(), triesAtKill + 1);
        EXPECT_EQ(engine->Save().RowWriter().Saved(), 12000);
        EXPECT_EQ(engine->Save().RowWriter().Failed(), 0);
        EXPECT_EQ(savedIn.count(0), 1u);
        DbResult r;
        ASSERT_TRUE(Run("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = 't'", &r,
                        {DbParam::Text(saved)}));
        EXPECT_EQ(r.m_rows.at(0).at(0), engineName);
        ExpectSavedAsDecoded(saved, source, "t", 12000);
    }
}

// A save stopped half-way through a table, and one whose session is killed while the server can no longer be
// reached: the table holds exactly the rows "Total records Saved" counts, each row once, and every row of the log
// is counted as saved, not saved or of unknown fate. A second save of the same log fills a table of its own with
// every row once.
TEST_F(MySqlSave, AStoppedOrCutSaveLeavesExactlyTheRowsItCounts) {
    REQUIRE_SERVER();
    enum Ending { Stop, Cut };
    for (Ending ending : {Stop, Cut}) {
        SCOPED_TRACE(ending == Stop ? "stop" : "cut");
        NewEngine();
        const std::string source = "velquor_ending_" + std::to_string(ending) + "_" + std::to_string(getpid());
        made.insert(kBinaryRecoveredPrefix + source);
        made.insert(kBinaryRecoveredPrefix + std::string("1_") + source);
        BinlogBuilder b(true);
        b.FormatDescription(1000);
        b.Query(1001, 1, 0, Vars(), source, "CREATE TABLE t (a INT NOT NULL, s VARCHAR(40))");
        b.TableMap(1002, 9, source, "t", {3, 15}, Bytes().Le(160, 2), {false, true});
        for (int event = 0, next = 0; event < 120; ++event) {
            std::string rows;
            for (int i = 0; i < 100; ++i, ++next)
                rows += Bytes().U8(0).Le(static_cast<std::uint32_t>(next), 4).Str("row " + std::to_string(next), 1).b;
            b.Rows(1002, 30, 9, 2, {true, true}, {}, rows);
        }
        const fs::path log = dir / ("ending" + std::to_string(ending) + ".000001");
        b.WriteTo(log);
        Scan({log});
        bool rowsStarted = false;
        int steps = 0;
        onMessage = [&](std::uint32_t msg) {
            if (msg == WM_APPEND_LOG_TEXT && target->LogLines().back().rfind("Saving Table: ", 0) == 0) rowsStarted = true;
        };
        // About event 66: 5000 rows committed, 1000 more sent in the open transaction, some queued.
        onMessageW = [&](std::uint32_t msg, std::uintptr_t w) {
            if (!rowsStarted || msg != WM_PROGRESS_UPDATE || w != kProgressStep || ++steps != 66) return;
            if (ending == Stop) {
                // The window's Stop, from its own thread: the flag, then the running statement cancelled.
                std::thread ui([&] {
                    TheApp().m_bStop = 1;
                    engine->Save().CancelServerStatement();
                });
                ui.join();
                return;
            }
            DbResult id;
            ASSERT_TRUE(engine->Save().ExecuteServerStatement("SELECT CONNECTION_ID()", &id));
            TheApp().m_curService.m_strPort = ClosedLoopbackPort();
            Run("KILL " + *id.m_rows.at(0).at(0));
        };
        Save();
        onMessage = nullptr;
        onMessageW = nullptr;
        TheApp().m_bStop = 0;
        TheApp().m_curService.m_strPort = server->port;
        const int saved = engine->Save().RowWriter().Saved();
        EXPECT_TRUE(Logged("Total records Saved:  " + std::to_string(saved)));
        EXPECT_TRUE(Logged("Not saved completely: t"));
        // Every row the pass reached is counted once (a Stop ends the pass before the rest).
        if (ending == Cut) {
            EXPECT_EQ(saved + engine->Save().RowWriter().Failed() + engine->Save().RowWriter().Unknown(), 12000);
        }
        EXPECT_GT(engine->Save().RowWriter().Failed(), 0);
        EXPECT_EQ(engine->Save().RowWriter().Unknown(), 0);  // an InnoDB table: the open transaction was rolled back
        EXPECT_FALSE(Logged("Records not saved:  0"));
        if (ending == Stop) {
            EXPECT_TRUE(Logged("The save was stopped: rows of the table after these were not saved."));
        }
        DbResult r;
        ASSERT_TRUE(Run("SELECT COUNT(*), COUNT(DISTINCT a), MAX(a) FROM " +
                            QuoteIdentifier(kBinaryRecoveredPrefix + source) + ".t",
                        &r));
        EXPECT_EQ(r.m_rows.at(0).at(0), std::to_string(saved));
        EXPECT_EQ(r.m_rows.at(0).at(1), std::to_string(saved));
        EXPECT_EQ(r.m_rows.at(0).at(2), std::to_string(saved - 1));

        // The same log saved again: a database of its own, every row once.
        const std::size_t before = Lines().size();
        EXPECT_TRUE(Save());
        const auto lines = Lines();
        EXPECT_EQ(std::count(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                             "Total records Saved:  12000"),
                  1);
        ASSERT_TRUE(Run("SELECT COUNT(*), COUNT(DISTINCT a) FROM " +
                            QuoteIdentifier(kBinaryRecoveredPrefix + std::string("1_") + source) + ".t",
                        &r));
        EXPECT_EQ(r.m_rows.at(0), (Row{"12000", "12000"}));
        ASSERT_TRUE(Run("SELECT COUNT(*) FROM " + QuoteIdentifier(kBinaryRecoveredPrefix + source) + ".t", &r));
        EXPECT_EQ(r.m_rows.at(0).at(0), std::to_string(saved));
    }
}

TEST_F(MySqlSave, AServerThatStopsDuringTheSaveIsTriedAgainThenTheSaveFailsClearly) {
    REQUIRE_SERVER();
    VELQUOR_REQUIRE_FIXTURES(fx);
    RecoveredNamesLock lock(server->port);
    Drop("Binary_recovered_test");
    made.insert("Binary_recovered_test");
    Scan({fx / "binlog/mysql-8.2.0-int_table/32_delete_rows_v2/binlog.000001"});
    ScriptedDialogs dialogs;
    int triesAtStop = -1;
    onMessage = [&](std::uint32_t msg) {
        // The server goes away as soon as the table is made: the reconnect before its rows finds nobody.
        if (msg != WM_APPEND_LOG_TEXT || triesAtStop >= 0 || target->LogLines().back().rfind("Saving Table: ", 0) != 0)
            return;
        TheApp().m_curService.m_strPort = ClosedLoopbackPort();
        triesAtStop = engine->Save().Server().ConnectTries();
    };
    Login();
    // The save ran and lost its connection: no login failure, and the run's closing box says what happened.
    EXPECT_EQ(engine->ConnectAndSaveToServer(ServerSave()), 1);
    EXPECT_TRUE(engine->Save().ServerSaveLost());
    EXPECT_EQ(engine->Save().ServerTablesFailed(), 1);
    EXPECT_EQ(engine->Save().Server().ConnectTries(), triesAtStop + 2);  // the open and its one retry
    EXPECT_TRUE(savedIn.empty());
    EXPECT_EQ(engine->Save().RowWriter().Saved(), 0);
    EXPECT_TRUE(Logged("Unable to reconnect to the MySQL server. Description : Can't connect"));
    EXPECT_TRUE(Logged("Not saved completely: int_table"));
    EXPECT_TRUE(Logged("The save ends: the connection to the MySQL server is lost."));
    EXPECT_TRUE(Logged("Tables not saved completely  :  1"));
    EXPECT_FALSE(Logged("Total records Saved:"));
    EXPECT_FALSE(Logged("Unable to create connection. Please verify login information."));
    EXPECT_TRUE(dialogs.MessageTexts().empty());
    EXPECT_EQ(TheApp().m_bConnectFailed, 0);
    for (const std::string& l : Lines()) EXPECT_EQ(l.find(server->password), std::string::npos) << l;
    DbResult r;
    Run("SELECT COUNT(*) FROM `Binary_recovered_test`.`int_table`", &r);
    EXPECT_EQ(r.m_rows.at(0).at(0), "0");
}

TEST_F(MySqlSave, RowsTheServerRefusesAreCountedAndLoggedAndTheirTableIsNotReportedSaved) {
    REQUIRE_SERVER();
    const std::string source = "velquor_refused_" + std::to_string(getpid());
    made.insert(kBinaryRecoveredPrefix + source);
    BinlogBuilder b(true);
    b.FormatDescription(1000);
    // The definition the save creates is narrower than the rows the log holds.
    b.Query(1001, 1, 0, Vars(), source, "CREATE TABLE t (a INT NOT NULL, s VARCHAR(5))");
    b.TableMap(1002, 9, source, "t", {3, 15}, Bytes().Le(40, 2), {true, true});
    std::string rows = Bytes().U8(0).Le(1, 4).Str("fits", 1);
    for (int i = 0; i < 11; ++i) rows += Bytes().U8(0).Le(2, 4).Str("much too long", 1).b;
    rows += Bytes().U8(1).Str("x", 1).b;  // a NULL in the NOT NULL column
    b.Rows(1002, 30, 9, 2, {true, true}, {}, rows);
    b.WriteTo(dir / "refused.000001");
    Scan({dir / "refused.000001"});
    EXPECT_TRUE(Save());
    EXPECT_EQ(engine->Save().RowWriter().Saved(), 1);
    EXPECT_EQ(engine->Save().RowWriter().Failed(), 12);
    EXPECT_TRUE(savedIn.empty());
    auto lines = Lines();
    int rowLines = 0;
    for (const std::string& l : lines) rowLines += l.rfind("A row of t was not saved. Description : ", 0) == 0;
    EXPECT_EQ(rowLines, 10);
    EXPECT_TRUE(Logged("Further rows of t that are not saved are only counted."));
    EXPECT_TRUE(Logged("Records not saved:  12"));
    EXPECT_TRUE(Logged("Total records Saved:  1"));
    EXPECT_TRUE(Logged("Not saved completely: t"));
    EXPECT_TRUE(Logged("Tables not saved completely  :  1"));
    DbResult r;
    Run("SELECT a, s FROM " + QuoteIdentifier(kBinaryRecoveredPrefix + source) + ".t", &r);
    EXPECT_EQ(r.m_rows, (std::vector<Row>{{"1", "fits"}}));
}

TEST_F(MySqlSave, TheSaveDialogsKindsAndDatesChooseTheRows) {
    REQUIRE_SERVER();
    VELQUOR_REQUIRE_FIXTURES(fx);
    RecoveredNamesLock lock(server->port);
    Drop("Binary_recovered_test");
    made.insert("Binary_recovered_test");
    const fs::path log = fx / "binlog/mysql-8.2.0-int_table/32_delete_rows_v2/binlog.000001";
    Scan({log});
    Decoded all = Decode("test", "int_table");
    ASSERT_EQ(all.images.size(), 4u);
    save.deletes = false;
    EXPECT_TRUE(Save());
    EXPECT_EQ(engine->Save().RowWriter().Saved(), 3);  // the insert and both rows of the update
    EXPECT_EQ(savedIn.count(0), 1u);

    // A date range the events are not in saves none of them.
    Drop("Binary_recovered_test");
    NewEngine();
    Scan({log});
    save.deletes = true;
    save.dateFilter = true;
    save.dateFrom = "01/01/2001";
    save.dateTo = "12/31/2001";
    EXPECT_TRUE(Save());
    EXPECT_EQ(engine->Save().RowWriter().Saved(), 0);
    DbResult r;
    Run("SELECT COUNT(*) FROM `Binary_recovered_test`.`int_table`", &r);
    EXPECT_EQ(r.m_rows.at(0).at(0), "0");
}

// A real MySQL 5.7.22 log (tests/data/mysql-5.7.22-binlog-fates.tar.xz): the rolled-back work of an XA ROLLBACK and
// of a STATEMENT-format ROLLBACK is not saved (the MyISAM table keeps its row, as the server did), and the DECIMAL
// columns an ALTER added are made as the log declares them and hold NULL in the rows written before it.
TEST_F(MySqlSave, RolledBackWorkIsNotSavedAndALaterDecimalColumnIsNullWithItsDeclaredPrecision) {
    REQUIRE_SERVER();
    const fs::path* data = TestDataFolder("mysql-5.7.22-binlog-fates.tar.xz", "data");
    ASSERT_TRUE(data) << "the archive could not be extracted";
    const std::string db = kBinaryRecoveredPrefix + std::string("wharf");
    Drop(db);
    made.insert(db);
    TheApp().m_strDataFolder = data->string() + "/";
    Scan({*data / "mysql-bin.000001"});
    EXPECT_TRUE(Save());
    using Rows = std::vector<Row>;
    DbResult r;
    ASSERT_TRUE(Run("SELECT id, note FROM " + QuoteIdentifier(db) + ".`ledger` ORDER BY id", &r));
    EXPECT_EQ(r.m_rows, (Rows{{"1", "kept one"}, {"2", "kept two"}, {"3", "between"}, {"20", "xa committed"},
                              {"21", "xa one phase"}, {"31", "stmt committed"}}));
    ASSERT_TRUE(Run("SELECT id, note FROM " + QuoteIdentifier(db) + ".`tally` ORDER BY id", &r));
    EXPECT_EQ(r.m_rows, (Rows{{"1", "stmt myisam kept"}, {"2", "stmt myisam two"}, {"3", "row myisam kept"}}));
    EXPECT_TRUE(Logged("Binary log: 6 entries of wharf.ledger belong to transactions the log shows rolled back; "
                       "they are not saved."));
    EXPECT_EQ(engine->Pass().m_nUndoneLeftOut, 6);

    // purse: every image in the log's order (an update's row after it, then its row before)
    ASSERT_TRUE(Run("SELECT id, label, amount, wide FROM " + QuoteIdentifier(db) + ".`purse`", &r));
    const std::string wide = "12345678901234567890123456789012345.123456789012345678901234567891";
    const std::string widest = "-99999999999999999999999999999999999.999999999999999999999999999999";
    const std::nullopt_t null = std::nullopt;
    EXPECT_EQ(r.m_rows, (Rows{{"1", "before", null, null},
                              {"2", "before", null, null},
                              {"2", "upd before", null, null},
                              {"2", "before", null, null},
                              {"3", "after", "1234567890.12", wide},
                              {"4", "after", "-9999999999.99", widest},
                              {"1", "before", "5.50", null},
                              {"1", "before", null, null},
                              {"2", "upd before", null, null}}));
    ASSERT_TRUE(Run("SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT FROM information_schema.COLUMNS "
                    "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = 'purse' AND DATA_TYPE = 'decimal' ORDER BY ORDINAL_POSITION",
                    &r, {DbParam::Text(db)}));
    EXPECT_EQ(r.m_rows, (Rows{{"amount", "decimal(12,2)", "YES", "NULL"}, {"wide", "decimal(65,30)", "YES", "NULL"}}));
}
