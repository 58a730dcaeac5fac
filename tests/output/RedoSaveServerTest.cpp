// Saving redo-log tables into the private MariaDB server of test.sh: the built two-table log and real tables of
// the 5.7.17 log, each checked table in a new database "Redo_recovered_" + its logged database, created without
// keys, its rows inserted, then read back with SELECT and compared value by value with what was logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include <unistd.h>

#include "RedoPassTestSupport.h"
#include "ServerCheck.h"
#include "app/RecoverThread.h"

namespace velquor::test {
namespace {

class RedoSave : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::string& db : made) Run("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
        CVelquorApp& app = TheApp();
        app.m_strPassword.clear();
        while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ResetApp();
    }
    // Ticks the tables for the save, as the tree's collection does, and gives the login.
    void Tick(const std::vector<std::pair<std::string, std::string>>& tables) {
        CVelquorApp& app = TheApp();
        app.m_arrRedoTableSel.clear();
        for (const auto& [db, table] : tables) {
            app.m_arrRedoTableSel.push_back({table, db});
            // The tree's collection marks the first table of the names
            for (auto& t : app.m_arrTables)
                if (t->m_strDatabase == db && t->m_strTable == table) {
                    t->m_bSelected = 1;
                    t->m_bDone = 0;
                    t->m_bCreated = 0;
                    break;
                }
        }
        save = SaveRequest(LogKind::Redo, kTargetServer, kLayoutRecord);
        save.redoTables = app.m_arrRedoTableSel;
        app.m_strServer = server.host;
        app.m_strUser = server.user;
        app.m_strPassword = server.password;
        app.m_strPort = server.port;
    }
    bool Save(CRecoveryEngine& e, RecordingTarget& target) {
        const auto previous = target.onSend;
        target.onSend = [&, previous](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
            if (msg == WM_SELECT_TABLE_ITEM) saved.push_back({static_cast<int>(l), e.Save().m_strSaveDbName});
            return previous ? previous(msg, w, l) : 0;
        };
        EXPECT_EQ(e.Save().ConnectToServer(), 1) << EngineSavePart::FormatComError(e.Save().Server().LastError());
        const bool ok = e.SaveToServer(save);
        for (const auto& [i, db] : saved) made.insert(db);
        return ok;
    }
    RunRequest save;  // the Save command's request, with the save options' answer
    bool Run(const std::string& sql, DbResult* result = nullptr, std::vector<DbParam> params = {}) {
        return check.Run(server, sql, result, std::move(params));
    }
    // Every value of the saved table, in the order of `order`, as the bytes the server holds (a BIT as its number).
    std::vector<std::vector<std::optional<std::string>>> Select(const std::string& db, const TableInfo& t,
                                                                const std::string& order) {
        std::vector<std::string> columns;
        for (const ColumnInfo* c = t.m_pFirstColumn; c; c = c->m_pNext)
            columns.push_back(AsStoredBytes(c->m_strName, EqualsNoCase(c->m_strType, "bit")));
        DbResult r;
        check.Select(server, db, t.m_strTable, columns, &r, order);
        return r.m_rows;
    }
    std::size_t KeyCount(const std::string& db) {
        DbResult r;
        Run("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ?", &r, {DbParam::Text(db)});
        return r.m_rows.empty() || !r.m_rows[0][0] ? 0 : std::stoul(*r.m_rows[0][0]);
    }

    TestServer server;
    ServerCheck check{ServerCheck::TimeZone::Utc};
    std::set<std::string> made;
    std::vector<std::pair<int, std::string>> saved;
};

TEST_F(RedoSave, TheBuiltLogsTablesComeBackFromTheServerValueByValue) {
    VELQUOR_REQUIRE_SERVER(s);
    server = s;
    // Other test programs save into the same server at the same time: a logged database of this process's own.
    const std::string source = "redopass_synth_" + std::to_string(::getpid());
    TwoTableLog log(source);
    RecordingTarget target;
    CRecoveryEngine& e = log.Scan(target);
    const std::string db = "Redo_recovered_" + source;
    Run("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
    Tick({{source, "items"}, {source, "notes"}});
    made.insert(db);
    ASSERT_TRUE(Save(e, target));

    // One database, both tables saved in full, no keys
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], (std::pair<int, std::string>{0, db}));
    EXPECT_EQ(saved[1], (std::pair<int, std::string>{1, db}));
    EXPECT_EQ(KeyCount(db), 0u);
    const auto lines = target.LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Database:  " + source), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Total records Saved:  4"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Total records Saved:  3"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Not saved completely: items"), lines.end());

    CVelquorApp& app = TheApp();
    for (const auto& [name, rows] : {std::pair{"items", log.itemRows}, std::pair{"notes", log.noteRows}}) {
        SCOPED_TRACE(name);
        const TableInfo& t = *app.m_arrTables[static_cast<std::size_t>(log.IndexOf(name))];
        EXPECT_EQ(t.m_bCreated, 1);
        auto got = Select(db, t, std::string(name) == "items" ? "`id`" : "");
        ASSERT_EQ(got.size(), rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::vector<std::optional<std::string>> want;
            for (const RowCell& c : rows[r]) want.push_back(c.server);
            EXPECT_EQ(got[r], want) << "row " << r;
        }
    }
}

TEST_F(RedoSave, InsertsNotTickedInTheSaveOptionsSaveNoRow) {
    VELQUOR_REQUIRE_SERVER(s);
    server = s;
    const std::string source = "redopass_none_" + std::to_string(::getpid());
    const std::string db = "Redo_recovered_" + source;
    TwoTableLog log(source);
    RecordingTarget target;
    CRecoveryEngine& e = log.Scan(target);
    Run("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
    made.insert(db);
    Tick({{source, "items"}});
    save.inserts = false;
    ASSERT_TRUE(Save(e, target));
    DbResult r;
    Run("SELECT COUNT(*) FROM " + QuoteIdentifier(db) + ".`items`", &r);
    ASSERT_EQ(r.m_rows.size(), 1u);
    EXPECT_EQ(r.m_rows[0][0], std::optional<std::string>("0"));
    EXPECT_TRUE(e.Save().Server().Command() == nullptr || e.Save().Server().Command()->Parameters().empty());
}

TEST_F(RedoSave, RealTablesOfThe5717LogAreSavedWithTheRowsTheServerShips) {
    VELQUOR_REQUIRE_SERVER(s);
    server = s;
    const std::filesystem::path* data = Real5717DataDir();
    if (!data) GTEST_SKIP() << "the 5.7.17 data folder fixture is absent";
    RecordingTarget target;
    CRecoveryEngine& e = ScanReal5717(*data, target);
    // Other test programs save this log into the same server at the same time: the scanned mysql tables are saved
    // under a database name of this process's own.
    const std::string loggedDb = "mysql_" + std::to_string(::getpid());
    for (auto& t : TheApp().m_arrTables)
        if (t->m_strDatabase == "mysql") t->m_strDatabase = loggedDb;
    const std::string savedDb = "Redo_recovered_" + loggedDb;
    Run("DROP DATABASE IF EXISTS `" + savedDb + "`");
    made.insert(savedDb);
    // The sys database is never saved
    Tick({{loggedDb, "server_cost"}, {loggedDb, "help_keyword"}, {"sys", "sys_config"}});
    ASSERT_TRUE(Save(e, target));
    EXPECT_EQ(KeyCount(savedDb), 0u);
    DbResult r;
    Run("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE 'Redo\\_recovered\\_%sys'", &r);
    EXPECT_TRUE(r.m_rows.empty());

    CVelquorApp& app = TheApp();
    const TableInfo* cost = nullptr;
    const TableInfo* keyword = nullptr;
    for (const auto& t : app.m_arrTables) {
        if (t->m_strDatabase == loggedDb && t->m_strTable == "server_cost") cost = t.get();
        if (t->m_strDatabase == loggedDb && t->m_strTable == "help_keyword") keyword = t.get();
    }
    ASSERT_TRUE(cost && keyword);
    const auto rows = Select(savedDb, *cost, "");
    const std::vector<std::string> names = {"row_evaluate_cost", "key_compare_cost", "memory_temptable_create_cost",
                                            "memory_temptable_row_cost", "disk_temptable_create_cost",
                                            "disk_temptable_row_cost"};
    ASSERT_EQ(rows.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(rows[i][0], names[i]);
        EXPECT_EQ(rows[i][1], std::nullopt);
        EXPECT_EQ(rows[i][2], std::optional<std::string>("2017-04-18 22:45:30"));
        EXPECT_EQ(rows[i][3], std::nullopt);
    }
    // help_keyword: every row the log holds, JOIN first
    Run("SELECT COUNT(*), MIN(help_keyword_id), MAX(help_keyword_id) FROM `" + savedDb + "`.`help_keyword`", &r);
    ASSERT_EQ(r.m_rows.size(), 1u);
    EXPECT_GT(std::stoi(r.m_rows[0][0].value_or("0")), 600);
    Run("SELECT name FROM `" + savedDb + "`.`help_keyword` WHERE help_keyword_id = 0", &r);
    ASSERT_EQ(r.m_rows.size(), 1u);
    EXPECT_EQ(r.m_rows[0][0], std::optional<std::string>("JOIN"));
    // help_keyword is in the log twice (the installation's TRUNCATE gives it a new id): both go into one table.
    // A few of its inserts have their insert record further on in the log; while they cannot be read the table
    // is reported as not saved completely, and only server_cost's tree item as saved.
    bool unread = false;
    for (const std::string& l : target.LogLines())
        unread = unread || (l.rfind("Redo log: ", 0) == 0 && (l.find("of mysql.help_keyword could not be read") != std::string::npos ||
                                                               l.find("of " + loggedDb + ".help_keyword could not be read") != std::string::npos));
    int logged = 0;
    for (const std::string& l : target.LogLines()) {
        if (l.rfind("Total records Saved:  ", 0) == 0) ++logged;
        // the ticked sys table is named as not saved, and counted
        if (l.rfind("Not saved completely", 0) == 0 && l != "Not saved completely: sys_config") {
            EXPECT_TRUE(unread && l == "Not saved completely: help_keyword") << l;
        }
    }
    const auto lines = target.LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "The table sys.sys_config is not saved into a server: the sys database is the server's own "
                         "(save it into a file to keep its rows)."),
              1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Not saved completely: sys_config"), 1);
    EXPECT_EQ(logged, 3);
    ASSERT_EQ(saved.size(), unread ? 1u : 2u);
    EXPECT_TRUE(std::any_of(saved.begin(), saved.end(), [](const auto& p) { return p.first == 0; }));
}

}  // namespace
}  // namespace velquor::test
