// The CREATE TABLE of every save kind against the private MariaDB server: a table with a column of every type
// the definition readers give (.frm, the MySQL 8.0 dictionary, a binary log's table map, a logged CREATE TABLE),
// each type with its sizes in the form that kind's record keeps them, is created by each kind's builder through
// the save's own engine ladder and filled with one row through the save's row writer. The values read back must
// be those of a reference table declared by hand with the same types and given the same row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "ServerCheck.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "binlog/BinlogFormat.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/Text.h"
#include "schema/TableInfo.h"

using namespace velquor;
using namespace velquor::test;

namespace {

struct TypeCase {
    const char* type;       // the type word a reader records
    const char* declared;   // how the reference table declares it
    const char* general;    // the size text of a general-log record (as a .frm or a CREATE gives it)
    std::uint16_t length;   // the length of a redo or binary-log column record
    std::uint16_t scale;
    const char* value;      // the row's value, as SQL
    const char* readBack;   // the expression that reads it back ("%s": the column)
};

const TypeCase kTypes[] = {
    {"tinyint", "tinyint(4)", "4", 4, 0, "-5", "%s"},
    {"smallint", "smallint(6)", "6", 6, 0, "300", "%s"},
    {"mediumint", "mediumint(9)", "9", 9, 0, "70000", "%s"},
    {"int", "int(11)", "11", 11, 0, "-123456", "%s"},
    {"bigint", "bigint(20)", "20", 20, 0, "9007199254740993", "%s"},
    {"decimal", "decimal(10,2)", "10,2", 10, 2, "12345678.91", "%s"},
    {"float", "float", "12,31", 12, 31, "1.5", "%s"},
    {"double", "double", "22,31", 22, 31, "2.25", "%s"},
    {"bit", "bit(5)", "5", 5, 0, "b'10101'", "%s + 0"},
    {"year", "year(4)", "4", 4, 0, "2024", "%s"},
    {"date", "date", "10", 10, 0, "'2024-02-29'", "%s"},
    {"time", "time(2)", "13", 2, 2, "'12:34:56.78'", "%s"},
    {"datetime", "datetime(3)", "23", 3, 3, "'2024-02-29 12:34:56.789'", "%s"},
    {"timestamp", "timestamp", "19", 0, 0, "'2024-02-29 12:34:56'", "%s"},
    {"char", "char(10)", "10", 10, 0, "'abc'", "%s"},
    {"varchar", "varchar(40)", "40", 40, 0, "'h\xC3\xA9llo \xF0\x9F\x90\xAC'", "%s"},
    {"binary", "binary(4)", "4", 4, 0, "X'00FF'", "hex(%s)"},
    {"varbinary", "varbinary(8)", "8", 8, 0, "X'0001'", "hex(%s)"},
    {"tinyblob", "tinyblob", "255", 255, 0, "X'DEADBEEF'", "hex(%s)"},
    {"blob", "blob", "65535", 65535, 0, "X'DEADBEEF'", "hex(%s)"},
    {"mediumblob", "mediumblob", "65535", 0, 0, "X'DEADBEEF'", "hex(%s)"},
    {"longblob", "longblob", "65535", 0, 0, "X'DEADBEEF'", "hex(%s)"},
    {"tinytext", "tinytext", "255", 255, 0, "'t'", "%s"},
    {"text", "text", "65535", 65535, 0, "'text'", "%s"},
    {"mediumtext", "mediumtext", "65535", 0, 0, "'medium'", "%s"},
    {"longtext", "longtext", "65535", 0, 0, "'long'", "%s"},
    {"enum", "enum('a','b''c')", "1", 1, 0, "'b''c'", "%s"},
    {"set", "set('x','y')", "1", 1, 0, "'x,y'", "%s"},
    // A .frm and the 8.0 dictionary give a JSON column the length of its pointer to the value.
    {"json", "json", "8", 8, 0, "'{\"k\": [1, 2]}'", "%s"},
    {"geometry", "geometry", "65535", 0, 0, "ST_GeomFromText('POINT(1 2)')", "ST_AsText(%s)"},
    {"point", "point", "65535", 0, 0, "ST_GeomFromText('POINT(3 4)')", "ST_AsText(%s)"},
    {"linestring", "linestring", "65535", 0, 0, "ST_GeomFromText('LINESTRING(0 0,1 1)')", "ST_AsText(%s)"},
    {"polygon", "polygon", "65535", 0, 0, "ST_GeomFromText('POLYGON((0 0,1 0,1 1,0 0))')", "ST_AsText(%s)"},
    {"multipoint", "multipoint", "65535", 0, 0, "ST_GeomFromText('MULTIPOINT(1 1,2 2)')", "ST_AsText(%s)"},
    {"multilinestring", "multilinestring", "65535", 0, 0, "ST_GeomFromText('MULTILINESTRING((0 0,1 1))')",
     "ST_AsText(%s)"},
    {"multipolygon", "multipolygon", "65535", 0, 0, "ST_GeomFromText('MULTIPOLYGON(((0 0,1 0,1 1,0 0)))')",
     "ST_AsText(%s)"},
    {"geometrycollection", "geometrycollection", "65535", 0, 0,
     "ST_GeomFromText('GEOMETRYCOLLECTION(POINT(1 1))')", "ST_AsText(%s)"},
    {"bool", "tinyint(1)", "1", 1, 0, "1", "%s"},
};

std::string Column(const TypeCase& t) { return std::string("c_") + t.type; }

std::vector<std::string> Members(const TypeCase& t) {
    if (std::string(t.type) == "enum") return {"a", "b'c"};
    if (std::string(t.type) == "set") return {"x", "y"};
    return {};
}

class SaveColumnTypes : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApp();
        setenv("TZ", "UTC", 1);
        tzset();
        ForgetServerLogin();
        TheApp().m_nServerVersion = 5;
        engine = std::make_unique<CRecoveryEngine>();
        engine->m_hNotifyWnd = &target;
    }
    void TearDown() override {
        engine.reset();
        while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (server) Run("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
        TheApp().m_strPassword.clear();
        ResetApp();
    }
    bool Run(const std::string& sql, DbResult* result = nullptr) { return check.Run(*server, sql, result); }
    // Every column's value read back, in the order of kTypes.
    std::vector<std::optional<std::string>> ReadBack(const std::string& table) {
        std::vector<std::string> columns;
        for (const TypeCase& t : kTypes) columns.push_back(Format(t.readBack, QuoteIdentifier(Column(t)).c_str()));
        DbResult r;
        EXPECT_TRUE(check.Select(*server, db, table, columns, &r));
        EXPECT_EQ(r.m_rows.size(), 1u) << table;
        return r.m_rows.empty() ? std::vector<std::optional<std::string>>{} : r.m_rows[0];
    }
    std::string RowInsert(const std::string& table) const {
        std::string names, values;
        for (const TypeCase& t : kTypes) {
            names += (names.empty() ? "" : ", ") + QuoteIdentifier(Column(t));
            values += (values.empty() ? "" : ", ") + std::string(t.value);
        }
        return "insert into " + QuoteIdentifier(db) + "." + QuoteIdentifier(table) + " (" + names + ")  values  (" +
               values + ")";
    }

    std::optional<TestServer> server = TestMariaDb();
    std::unique_ptr<CRecoveryEngine> engine;
    RecordingTarget target;
    ServerCheck check{ServerCheck::TimeZone::Utc};
    std::string db = "velquor_types_" + std::to_string(getpid());
};

}  // namespace

TEST_F(SaveColumnTypes, EachSaveKindCreatesAndFillsATableOfEveryType) {
    if (!server) GTEST_SKIP() << "no test MariaDB server (run the tests through ./test.sh)";
    ASSERT_TRUE(Run("DROP DATABASE IF EXISTS " + QuoteIdentifier(db)));
    ASSERT_TRUE(Run("CREATE DATABASE " + QuoteIdentifier(db) + " CHARACTER SET utf8mb4"));
    std::string reference;
    for (const TypeCase& t : kTypes)
        reference += (reference.empty() ? "" : ", ") + QuoteIdentifier(Column(t)) + " " + t.declared + " NULL";
    ASSERT_TRUE(Run("CREATE TABLE " + QuoteIdentifier(db) + ".`reference` (" + reference + ")"));
    ASSERT_TRUE(Run(RowInsert("reference")));
    const auto truth = ReadBack("reference");
    ASSERT_EQ(truth.size(), std::size(kTypes));

    // The three records of the same table, as each reader leaves them (a record keeps a length in 16 bits).
    GeneralLogInfo general;
    general.m_strDatabase = db;
    general.m_strTable = "general";
    EnumValueListNode* lists = nullptr;
    std::vector<std::unique_ptr<EnumValueListNode>> listNodes;
    TableInfo redo;
    redo.m_strDatabase = db;
    redo.m_strTable = "redo";
    BinLogInfo binary;
    binary.m_strDatabase = db;
    binary.m_strTable = "binary";
    for (const TypeCase& t : kTypes) {
        const std::string type = t.type, name = Column(t);
        general.m_arrColumnNames.push_back(name);
        general.m_arrColumnTypes.push_back(type);
        general.m_arrColumnLengths.push_back(t.general);
        general.m_arrColumnOptions.push_back("NULL");
        general.m_arrColumnFlags.push_back(0);
        if (!Members(t).empty()) {
            listNodes.push_back(std::make_unique<EnumValueListNode>());
            EnumValueListNode* n = listNodes.back().get();
            n->m_strDatabase = db;
            n->m_strTable = "general";
            n->m_strColumn = name;
            n->m_arrMembers = Members(t);
            n->m_pNext = lists;
            lists = n;
        }
        ColumnInfo* r = redo.AppendColumn();
        r->m_strName = name;
        r->m_strType = type;
        r->m_strNull = "NULL";
        r->m_nLength = t.length;
        r->m_nScale = t.scale;
        r->m_arrValues = Members(t);
        // FLOAT and DOUBLE without a size: a .frm keeps 31 decimals and these pack flags
        if (type == "float" || type == "double") r->m_byPackFlagHigh = 0x1F;
        binary.AppendColumn();
        BinColumnInfo* b = binary.m_pLastColumn;
        b->m_strName = name;
        b->m_strType = type;
        b->m_strNull = "NULL";
        b->m_nLength = t.length;
        b->m_nScale = t.scale;
        b->m_arrValues = Members(t);
        binary.m_arrColumns.push_back(b);
    }
    redo.m_nColumnCount = static_cast<std::uint16_t>(std::size(kTypes));

    CVelquorApp& app = TheApp();
    app.m_strServer = server->host;
    app.m_strUser = server->user;
    app.m_strPassword = server->password;
    app.m_strPort = server->port;
    ASSERT_EQ(engine->Save().ConnectToServer(), 1)
        << EngineSavePart::FormatComError(engine->Save().Server().LastError());
    ASSERT_TRUE(engine->Save().ExecuteServerStatement("use " + QuoteIdentifier(db)));

    struct Kind {
        const char* table;
        std::string text;
        std::string why;
    };
    std::vector<Kind> kinds(3);
    kinds[0].table = "general";
    kinds[0].text = EngineSavePart::BuildGeneralCreateTableText(db, general, lists, &kinds[0].why);
    kinds[1].table = "redo";
    kinds[1].text = EngineSavePart::BuildRedoCreateTableText(redo, db, &kinds[1].why);
    kinds[2].table = "binary";
    kinds[2].text = EngineSavePart::BuildBinlogCreateTableText(db, binary, &kinds[2].why);
    for (Kind& k : kinds) {
        SCOPED_TRACE(k.table);
        ASSERT_FALSE(k.text.empty()) << k.why;
        ASSERT_TRUE(engine->Save().CreateSaveTable(k.text))
            << k.text << "\n"
            << EngineSavePart::FormatComError(engine->Save().Server().LastError());
        engine->Save().RowWriter().ResetCounts();
        engine->Save().BeginRowBatch(db, k.table);
        std::vector<DbParam> none;
        engine->Save().RowWriter().SaveRow(RowInsert(k.table), none);
        EXPECT_TRUE(engine->Save().EndRowBatch());
        EXPECT_EQ(engine->Save().RowWriter().Saved(), 1) << testing::PrintToString(target.LogLines());
        EXPECT_EQ(engine->Save().RowWriter().Failed(), 0);
        const auto got = ReadBack(k.table);
        ASSERT_EQ(got.size(), truth.size());
        for (std::size_t i = 0; i < truth.size(); ++i) EXPECT_EQ(got[i], truth[i]) << kTypes[i].type;
        // The save's tables are transactional, so that its counts are the table's rows after any stop.
        DbResult e;
        ASSERT_TRUE(Run("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + db +
                            "' AND TABLE_NAME = '" + k.table + "'",
                        &e));
        EXPECT_EQ(e.m_rows.at(0).at(0), "InnoDB");
    }
    engine->Save().CloseConnection();
}
