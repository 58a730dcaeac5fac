// The scan on the real fixtures: per table a log creates or a Table_map or statement names, the statements and rows
// events that the server's own dump shows, with their positions and kinds.
#include <gtest/gtest.h>

#include <set>

#include "BinlogBuilder.h"
#include "BinlogTestUtil.h"
#include "binlog/BinLogInfo.h"
#include "platform/Text.h"

using namespace velquor;
using namespace velquor::test;

namespace {

class BinlogScan : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApp();
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override { ResetApp(); }
};

using Stores = std::map<std::string, std::vector<std::string>>;

struct Case {
    const char* file;
    Stores stores;  // store name -> "kind@position" of every registration
    std::vector<std::string> log = {};  // the scan's own lines: what it could not define
};

const std::string kNoDefRows = "Binary logs: 1 tables have no definition in the logs or the data folder; their columns "
                               "are named @1, @2, ... by their rows events";
const std::string kNoDefStatements = "Binary logs: 1 tables have no definition in the logs or the data folder; only "
                                     "their statements are listed";

const Case kCases[] = {
    {"binlog/mysql-5.7.30-events/02_query/log.bin", {{"default@boxercrab", {"CREATE@498"}}}},
    // statement format: the INSERT after the CREATE (its Intvar, Rand or User_var event before it is passed over)
    {"binlog/mysql-5.7.30-events/05_intvar/log.bin", {{"default@boxercrab", {"CREATE@498", "insert@844"}}}},
    {"binlog/mysql-5.7.30-events/13_rand/log.bin", {{"default@boxercrab", {"CREATE@498", "insert@851"}}}},
    {"binlog/mysql-5.7.30-events/14_user_var/log.bin", {{"default@boxercrab", {"CREATE@498", "insert@1125"}}}},
    {"binlog/mysql-5.7.30-events/16_xid/log.bin", {{"default@boxercrab", {"CREATE@498", "INSERT@860"}}}},
    // the log begins after the CREATE TABLE: a LOAD DATA is listed as a statement of its table (its file's bytes
    // are in the log, so no line says its rows are lost)
    {"binlog/mysql-5.7.30-events/17_18_load/log.bin", {{"default@boxercrab", {"load@428"}}},
     {kNoDefStatements}},
    {"binlog/mysql-5.7.30-events/19_table_map/log.bin", {{"default@boxercrab", {"CREATE@498", "INSERT@860"}}}},
    {"binlog/mysql-5.7.30-events/29_row_query/log.bin", {{"default@boxercrab", {"CREATE@498", "INSERT@940"}}}},
    {"binlog/mysql-5.7.30-events/30_write_rows_v2/log.bin", {{"default@boxercrab", {"CREATE@498", "INSERT@934"}}}},
    // reset master after the INSERT: the UPDATE's table was not created in this log, its Table_map still names it
    {"binlog/mysql-5.7.30-events/31_update_rows_v2/log.bin", {{"default@boxercrab", {"UPDATE@369"}}}, {kNoDefRows}},
    {"binlog/mysql-5.7.30-events/32_delete_rows_v2/log.bin",
     {{"default@boxercrab", {"CREATE@498", "INSERT@934", "DELETE@1256"}}}},
    {"binlog/mysql-5.7.30-events/33_35_gtid_prev_gtid/log.bin",
     {{"default@boxercrab", {"CREATE@498", "INSERT@934"}}}},
    {"binlog/mysql-5.7.30-events/34_anonymous_gtid/log.bin", {{"default@boxercrab", {"CREATE@498", "INSERT@934"}}}},
    // 60 transactions over 17 tables, none created in this log: each listed by its Table_map events
    {"binlog/mysql-5.7.21-crc32.000001",
     {{"auth@announcement_member", {"INSERT@4886", "INSERT@5176", "DELETE@5466", "INSERT@5756"}},
      {"auth@material_warehouse", {"INSERT@25954"}},
      {"auth@material_warehouse_ownership", {"INSERT@26632"}},
      {"auth@role", {"INSERT@24648"}},
      {"auth@role_permission", {"INSERT@24950"}},
      {"menkor_dev@fund_account", {"INSERT@26270"}},
      {"menkor_dev@fund_pool", {"INSERT@25639"}},
      {"menkor_dev@fund_pool_ownership", {"INSERT@26945"}},
      {"simu_affair_dev@affair_user", {"UPDATE@6754", "UPDATE@7141"}},
      {"simu_affair_dev@invitation", {"INSERT@23068", "UPDATE@23838"}},
      {"simu_affair_dev@notice_follow", {"INSERT@23447"}},
      {"simu_affair_dev@personnel", {"INSERT@22297", "INSERT@25297"}},
      {"simu_affair_dev@role", {"INSERT@24322"}},
      {"simu_affair_dev@role_operation", {"INSERT@22651"}},
      {"simu_file_dev@file",
       {"INSERT@1116",  "UPDATE@1635",  "UPDATE@2333",  "UPDATE@3002",  "UPDATE@3986",  "UPDATE@6085",
        "UPDATE@7537",  "INSERT@8165",  "UPDATE@9005",  "INSERT@9615",  "INSERT@10071", "UPDATE@10527",
        "UPDATE@11905", "UPDATE@12515", "UPDATE@13509", "UPDATE@14119", "DELETE@14707", "DELETE@15155",
        "DELETE@15603", "DELETE@16051", "DELETE@16490", "UPDATE@17330", "UPDATE@17922", "INSERT@18514",
        "INSERT@18970", "INSERT@19426", "UPDATE@20811", "INSERT@27281"}},
      {"simu_file_dev@file_log",
       {"INSERT@3599", "INSERT@8608", "INSERT@11124", "INSERT@11508", "INSERT@13112", "INSERT@16933"}},
      {"simu_file_dev@folder",
       {"INSERT@384", "INSERT@747", "INSERT@4555", "UPDATE@19867", "UPDATE@20340", "INSERT@27802"}}},
     {"Binary logs: 17 tables have no definition in the logs or the data folder; their columns are named @1, @2, "
      "... by their rows events"}},
    {"binlog/mysql-5.7.20-nochecksum.000001",
     {{"account_db@account", {"CREATE@521", "INSERT@1350", "INSERT@23647", "UPDATE@26488", "UPDATE@27012"}},
      {"account_db@message",
       {"CREATE@19875", "INSERT@21576", "INSERT@23257", "INSERT@25348", "INSERT@25728", "INSERT@26108",
        "INSERT@34046", "INSERT@34426"}},
      {"account_db@refresh_token",
       {"CREATE@922",   "INSERT@1750",  "INSERT@3049",  "INSERT@4348",  "INSERT@5647",  "INSERT@6946",
        "INSERT@8245",  "INSERT@9544",  "INSERT@10843", "INSERT@12142", "INSERT@13441", "INSERT@14740",
        "INSERT@16039", "INSERT@17338", "INSERT@18637", "INSERT@20279", "INSERT@21960", "INSERT@24049",
        "INSERT@27543", "INSERT@28844", "INSERT@30147", "INSERT@31448", "INSERT@32749", "INSERT@34810",
        "INSERT@36113"}},
      // written to by the log's last transaction, created before the log began
      {"meeteam_file_storage@meeteam_fs_storage", {"INSERT@37448"}}},
     {kNoDefRows}},
    {"binlog/mysql-8.2.0-int_table/02_query/binlog.000001", {}},
    {"binlog/mysql-8.2.0-int_table/19_30_Table_map_event_Write_rows_log_event/binlog.000018",
     {{"test@int_table", {"CREATE@688", "INSERT@1189"}}, {"test@test1", {"CREATE@320"}}}},
    {"binlog/mysql-8.2.0-int_table/31_update_rows_v2/binlog.000001",
     {{"test@int_table", {"CREATE@531", "INSERT@1046", "UPDATE@1355"}}}},
    {"binlog/mysql-8.2.0-int_table/32_delete_rows_v2/binlog.000001",
     {{"test@int_table", {"CREATE@531", "INSERT@1046", "UPDATE@1355", "DELETE@1676"}}}},
    // statement-format INSERTs are registered for their table although the log has no CREATE TABLE
    {"binlog/statement/mysql-5.7.11-stm-temporal-round-binlog.000001", {{"test@t1", {"insert@400"}}},
     {kNoDefStatements}},
    {"binlog/statement/mysql-8.0.13-stm-temporal-round-binlog.000001", {{"test@t1", {"insert@421", "insert@778"}}},
     {kNoDefStatements}},
    {"binlog/mysql-5.6.4-row-v2/ver_trunk_row_v2.001",
     {{"test@t1",
       {"CREATE@187", "INSERT@569", "UPDATE@799", "DELETE@1048", "insert@1302", "insert@1853", "insert@2143",
        "insert@2442"}},
      {"test@t2", {"CREATE@308", "insert@1593"}},
      {"test@t3", {"CREATE@429", "load@151516"}}},
     {}},
};

std::string Slice(const std::string& data, std::uint64_t pos, std::uint32_t size) { return data.substr(pos, size); }

}  // namespace

TEST_F(BinlogScan, RegistersPerCreatedTableTheStatementsAndRowsEventsOfTheLog) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        ScanRun run;
        run.Scan({fx / c.file});
        Stores got;
        for (const auto& [name, recs] : run.stores) got[name] = run.Kinds(name);
        EXPECT_EQ(got, c.stores);
        std::vector<std::string> log = c.log;  // "{file}" stands for the file's path
        for (std::string& line : log)
            if (std::size_t at = line.find("{file}"); at != std::string::npos) line.replace(at, 6, (fx / c.file).string());
        EXPECT_EQ(run.Log(), log);
        // Every record names its file and the format of its kind; statements point at their own text
        std::string data = ReadWholeFile(fx / c.file);
        for (const auto& [name, recs] : run.stores)
            for (const auto& r : recs) {
                EXPECT_EQ(r.file, (fx / c.file).string());
                bool rows = r.kind == "INSERT" || r.kind == "UPDATE" || r.kind == "DELETE";
                EXPECT_EQ(r.format, rows ? "ROW" : "STATEMENT");
                if (rows) {
                    // the event's own size and type at its position
                    std::uint32_t size = 0;
                    for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(data[r.position + 9 + i]);
                    EXPECT_EQ(r.size, size);
                    int type = static_cast<unsigned char>(data[r.position + 4]);
                    EXPECT_EQ(type, r.kind == "INSERT" ? 30 : r.kind == "UPDATE" ? 31 : 32);
                } else {
                    std::string text = Slice(data, r.position, r.size);
                    const std::string kind = Trim(r.kind);
                    EXPECT_TRUE(EqualsNoCase(text.substr(0, kind.size()), kind)) << text;
                }
            }
    }
}

TEST_F(BinlogScan, RowsEventsAreThoseTheReferenceDecoderShows) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    for (const char* f : {"binlog/mysql-5.7.20-nochecksum.000001", "binlog/mysql-5.6.4-row-v2/ver_trunk_row_v2.001",
                          "binlog/mysql-8.2.0-int_table/32_delete_rows_v2/binlog.000001",
                          "binlog/mysql-5.7.30-events/32_delete_rows_v2/log.bin", "binlog/mysql-5.7.21-crc32.000001"}) {
        SCOPED_TRACE(f);
        auto ref = ReferenceRows(fx / f);
        if (!ref) GTEST_SKIP() << "mysqlbinlog (mariadb-client) is not installed";
        ScanRun run;
        run.Scan({fx / f});
        // every table a Table_map names is listed, created in the log or not
        std::set<std::string> registered, shown;
        for (const auto& [name, recs] : run.stores)
            for (const auto& r : recs)
                if (r.format == "ROW")
                    registered.insert(r.kind + " `" + r.database + "`.`" + r.table + "` @" + std::to_string(r.position));
        for (const auto& row : *ref) shown.insert(row.kind + " " + row.table + " @" + std::to_string(row.eventPos));
        EXPECT_EQ(registered, shown);
    }
}

TEST_F(BinlogScan, TablesAppearInTheTreeOnceWithTheColumnsOfTheirCreateStatement) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    ScanRun run;
    run.Scan({fx / "binlog/mysql-5.7.20-nochecksum.000001"});
    // the last table is not created in the log: it has the columns its Table_map gives
    EXPECT_EQ(run.treeTables, (std::vector<std::string> {"account_db.account (9 columns)",
                                                          "account_db.refresh_token (6 columns)",
                                                          "account_db.message (6 columns)",
                                                          "meeteam_file_storage.meeteam_fs_storage (10 columns)"}));
    CVelquorApp& app = TheApp();
    EXPECT_EQ(app.m_nBinaryTables, 4);
    EXPECT_TRUE(app.m_arrBinLogTables.empty());  // the scan's durable result is the stores
    EXPECT_EQ(app.m_nBinaryInserts, 0);         // rows events are not counted as statements

    run.engine->Binlog().LoadBinlogTableColumns("", "refresh_token", "account_db");
    ASSERT_EQ(app.m_arrBinLogTables.size(), 1u);
    const BinLogInfo& t = *app.m_arrBinLogTables[0];
    EXPECT_EQ(run.engine->m_pCurBinTable, &t);
    EXPECT_EQ(t.m_strDatabase, "account_db");
    EXPECT_EQ(t.m_strTable, "refresh_token");
    ASSERT_EQ(t.m_arrColumns.size(), 6u);
    struct Col {
        const char *name, *type, *null, *attr;
        int length, binlogType;
    } want[] = {{"id", "char", "NOT NULL", "", 36, 254},
                {"created_at", "datetime", "NOT NULL", "", 0, 18},
                {"updated_at", "datetime", "NULL", "", 0, 18},
                {"account_id", "varchar", "NULL", "", 36, 15},
                {"is_enable", "tinyint", "NULL", "unsigned", 1, 1},
                {"refresh_token", "varchar", "NULL", "", 2000, 15}};
    for (std::size_t i = 0; i < 6; ++i) {
        const BinColumnInfo& c = *t.m_arrColumns[i];
        EXPECT_EQ(c.m_strName, want[i].name);
        EXPECT_EQ(c.m_strType, want[i].type);
        EXPECT_EQ(c.m_strNull, want[i].null) << c.m_strName;
        EXPECT_EQ(c.m_strAttr, want[i].attr);
        EXPECT_EQ(c.m_nLength, want[i].length);
        EXPECT_EQ(c.m_byBinlogType, want[i].binlogType);  // the row-image layout from its first rows event
    }
    EXPECT_EQ(t.m_arrColumns[5]->m_nBinlogMeta, 6000);  // varchar(2000) of utf8: 6000 bytes at most
    // the list holds the same nodes as the linked list
    int n = 0;
    for (BinColumnInfo* c = t.m_pFirstColumn; c; c = c->m_pNext) EXPECT_EQ(c, t.m_arrColumns[n++]);
    EXPECT_EQ(t.m_pLastColumn, t.m_arrColumns.back());

    // The statements of the table: its CREATE and its rows events, in log order, with their times and files
    run.engine->Binlog().LoadBinlogTableStatements(0, "account_db", "refresh_token");
    EXPECT_EQ(t.m_arrEventOffsets.size(), 25u);
    EXPECT_EQ(t.m_arrEventOffsets.front(), 922u);
    EXPECT_EQ(t.m_arrEventOffsets.back(), 36113u);
    EXPECT_EQ(t.m_arrEventSizes.back(), 1070);
    EXPECT_EQ(t.EventTime(0), "2018-10-30  09:49:54");
    EXPECT_EQ(t.EventFormat(0), "STATEMENT");
    EXPECT_EQ(t.EventFormat(24), "ROW");
    EXPECT_EQ(t.m_strFormat, "ROW");
    EXPECT_TRUE(t.EventFactsKnown(24));
}

TEST_F(BinlogScan, LogsOfOneSelectionAreWalkedInTurnIntoTheSameStores) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    // Files are one log: the second file creates the table again, so it is the second table of that name, with
    // the rows events that follow its CREATE
    ScanRun run;
    run.Scan({fx / "binlog/mysql-5.7.30-events/02_query/log.bin", fx / "binlog/missing.000002",
              fx / "binlog/mysql-5.7.30-events/30_write_rows_v2/log.bin"});
    EXPECT_EQ(run.stores.size(), 2u);
    EXPECT_EQ(run.Kinds("default@boxercrab"), (std::vector<std::string> {"CREATE@498"}));
    EXPECT_EQ(run.Kinds("default@boxercrab_2"), (std::vector<std::string> {"CREATE@498", "INSERT@934"}));
    ASSERT_EQ(run.stores["default@boxercrab_2"].size(), 2u);
    EXPECT_NE(run.stores["default@boxercrab_2"][1].file.find("30_write_rows_v2"), std::string::npos);
    ASSERT_EQ(run.Log().size(), 1u);
    EXPECT_NE(run.Log()[0].find("missing.000002 could not be opened"), std::string::npos);
    // progress: created with the number of files, one step per file (opened or not), finished
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> progress;
    for (const auto& m : run.target.Messages())
        if (m.msg == WM_PROGRESS_UPDATE) progress.emplace_back(m.wParam, m.lParam);
    EXPECT_EQ(progress, (std::vector<std::pair<std::uintptr_t, std::intptr_t>> {{kProgressCreate, 3}, {kProgressStep, 0}, {kProgressStep, 0}, {kProgressStep, 0}, {kProgressFinish, 0}}));
    EXPECT_EQ(run.engine->m_strServerVersion, "5.7");
    EXPECT_EQ(run.engine->m_ullLogSize, 802u + 1058u);
}

// A statement larger than the buffer the scan keeps between events, and a small one after it: both are
// registered at their own bytes, and the pass lists each text whole.
TEST_F(BinlogScan, ALargeStatementIsRegisteredAndListedWhole) {
    TempDir dir;
    BinlogBuilder b(true);
    b.FormatDescription(1700000000);
    StatusVars v;
    v.Flags2(0).SqlMode(0).Catalog("std").Charset(33, 33, 45);
    b.Query(1700000000, 1, 0, v, "db", "CREATE TABLE big (id INT, body LONGTEXT)");
    std::string body;
    for (std::size_t i = 0; body.size() < (3u << 20); ++i) body += std::to_string(i) + ",";
    const std::string large = "INSERT INTO big VALUES (1, '" + body + "')", small = "INSERT INTO big VALUES (2, 'b')";
    b.Query(1700000001, 1, 0, v, "db", large);
    b.Query(1700000002, 1, 0, v, "db", small);
    const auto log = dir.Path() / "big.000001";
    b.WriteTo(log);
    ScanRun run;
    run.Scan({log});
    const std::string data = ReadWholeFile(log);
    const auto& recs = run.stores["db@big"];
    ASSERT_EQ(run.Kinds("db@big"), (std::vector<std::string> {"CREATE@" + std::to_string(recs.at(0).position),
                                                              "insert@" + std::to_string(recs.at(1).position),
                                                              "insert@" + std::to_string(recs.at(2).position)}));
    EXPECT_EQ(data.substr(recs[1].position, recs[1].size), large);
    EXPECT_EQ(data.substr(recs[2].position, recs[2].size), small);
    CVelquorApp& app = TheApp();
    app.m_arrBinLogTables.clear();
    run.engine->Binlog().LoadBinlogTableColumns("", "big", "db");
    ASSERT_EQ(app.m_arrBinLogTables.size(), 1u);
    std::vector<std::string> texts;
    run.target.onSend = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t l) -> std::intptr_t {
        if (msg == WM_ADD_QUERY_ROWS)
            for (const auto& entry : ListedEntriesOf(l)) texts.push_back(entry.m_strQuery);
        return 0;
    };
    run.engine->RecoverSelectedTable(RunRequest::Browse(LogKind::Binary), 0);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_TRUE(texts[1] == large) << "the large statement is not listed whole";
    EXPECT_EQ(texts[2], small);
}
