// A real server's session (../shared/fixtures/workload): its rows events decoded under the definition in
// force at each of them (the log's own CREATE and ALTER TABLEs), a table dropped and created again kept apart,
// and a folder given only the later logs, whose tables take their definitions from the data folder's .frm
// files. The reference is the mysqlbinlog output stored beside the logs and the session's own SQL.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "BinlogTestUtil.h"
#include "binlog/BinLogInfo.h"
#include "platform/Text.h"
#include "schema/TableInfo.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

class BinlogWorkload : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApp();
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override { ResetApp(); }
};

// The column names of each table as workload.sql defines them at each point of mysql-bin.000003.
const std::vector<std::string> kProducts = {"id", "code", "name", "stock", "tiny", "price",
                                            "added", "flag", "mood", "colours", "memo", "pic"};
const std::vector<std::string> kOrdersFirst = {"oid", "product", "qty", "placed", "note"};
const std::vector<std::string> kOrdersAdded = {"oid", "product", "qty", "channel", "placed", "note"};
const std::vector<std::string> kOrdersDropped = {"oid", "product", "qty", "channel", "placed"};
const std::vector<std::string> kAuditAgain = {"x", "y", "z"};

struct Decoded {
    std::vector<std::string> names;
    const std::vector<BinValue>* values = nullptr;
    const std::vector<BinValue>* before = nullptr;
};

Decoded AsLogged(const BinDecodedRow& r, const BinLogInfo& t) {
    Decoded d;
    if (r.m_arrEventNames.empty()) {
        for (const auto* c : t.m_arrColumns) d.names.push_back(c->m_strName);
        d.values = &r.m_arrValues;
        d.before = &r.m_arrBefore;
    } else {
        d.names = r.m_arrEventNames;
        d.values = &r.m_arrEventValues;
        d.before = &r.m_arrEventBefore;
    }
    return d;
}

// Decodes the table and checks every row against the reference rows of `refTable`, each under the names
// `shapeOf` gives for its place among the table's rows.
void ExpectRowsAsLogged(ScanRun& run, const std::string& table, const std::vector<RefRow>& ref,
                        const std::string& refTable,
                        const std::function<std::vector<std::string>(std::size_t)>& shapeOf, std::size_t expect) {
    SCOPED_TRACE(table);
    CVelquorApp& app = TheApp();
    app.m_arrBinLogTables.clear();
    CRecoveryEngine& e = *run.engine;
    e.m_arrBinDecodedRows.clear();
    e.ClearBinRowImages();
    DecodedTable d = DecodeTable(e, "shop", table);
    ASSERT_FALSE(app.m_arrBinLogTables.empty());
    const BinLogInfo& t = *app.m_arrBinLogTables.back();
    std::vector<const RefRow*> want;
    for (const auto& r : ref)
        if (r.table == refTable) want.push_back(&r);
    ASSERT_EQ(want.size(), expect);
    ASSERT_EQ(d.rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const RefRow& r = *want[i];
        Decoded got = AsLogged(d.rows[i], t);
        EXPECT_EQ(got.names, shapeOf(i));
        const auto& image = r.kind == "UPDATE" ? *got.before : *got.values;
        ASSERT_EQ(image.size(), r.values.size());
        auto members = [&](std::size_t c) -> const std::vector<std::string>* {
            for (const auto* col : t.m_arrColumns)
                if (EqualsNoCase(col->m_strName, got.names[c]) && !col->m_arrValues.empty()) return &col->m_arrValues;
            return nullptr;
        };
        auto isUnsigned = [&](std::size_t c) {
            return r.comments[c].rfind("LONGINT", 0) == 0 || got.names[c] == "id" || got.names[c] == "stock" ||
                   got.names[c] == "tiny" || got.names[c] == "product";
        };
        std::string why;
        for (std::size_t c = 0; c < image.size(); ++c)
            EXPECT_TRUE(SameAsReference(image[c], r.values[c], r.comments[c], isUnsigned(c), why, members(c)))
                << got.names[c] << ": " << why;
        if (r.kind == "UPDATE") {
            ASSERT_EQ(got.values->size(), r.after.size());
            for (std::size_t c = 0; c < r.after.size(); ++c)
                EXPECT_TRUE(SameAsReference((*got.values)[c], r.after[c], r.comments[c], isUnsigned(c), why, members(c)))
                    << "after image, " << got.names[c] << ": " << why;
        }
    }
}

}  // namespace

TEST_F(BinlogWorkload, EveryRowIsDecodedUnderTheDefinitionInForceAtItsEvent) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const fs::path w = fx / "workload";
    std::vector<RefRow> ref = ParseReferenceRows(ReadWholeFile(w / "mysqlbinlog/mysql-bin.000003.txt"));
    ScanRun run;
    run.Scan({w / "mysql-bin.000001", w / "mysql-bin.000002", w / "mysql-bin.000003", w / "mysql-bin.000004"});
    // orders: two inserts, ADD COLUMN channel AFTER qty, an insert and an update, DROP COLUMN note, two more
    ExpectRowsAsLogged(run, "orders", ref, "`shop`.`orders`", [](std::size_t i) {
        return i < 2 ? kOrdersFirst : i < 4 ? kOrdersAdded : kOrdersDropped;
    }, 6);
    ExpectRowsAsLogged(run, "products", ref, "`shop`.`products`", [](std::size_t) { return kProducts; }, 4);
    // The audit created again is a table of its own with its own rows; the first keeps its name
    ExpectRowsAsLogged(run, "audit_2", ref, "`shop`.`audit`", [](std::size_t) { return kAuditAgain; }, 3);
    std::set<std::string> tree(run.treeTables.begin(), run.treeTables.end());
    EXPECT_EQ(tree, (std::set<std::string> {"shop.products (12 columns)", "shop.orders (5 columns)",
                                            "shop.audit (2 columns)", "shop.audit_2 (3 columns)"}));
}

TEST_F(BinlogWorkload, TheLastShapeOfATableNamesItsCellsAndRowsOfAnEarlierShapeKeepTheirValuesByName) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const fs::path w = fx / "workload";
    ScanRun run;
    run.Scan({w / "mysql-bin.000001", w / "mysql-bin.000003"});
    CVelquorApp& app = TheApp();
    app.m_arrBinLogTables.clear();
    DecodedTable d = DecodeTable(*run.engine, "shop", "orders");
    ASSERT_FALSE(app.m_arrBinLogTables.empty());
    const BinLogInfo& t = *app.m_arrBinLogTables.back();
    std::vector<std::string> names;
    for (const auto* c : t.m_arrColumns) names.push_back(c->m_strName);
    EXPECT_EQ(names, kOrdersDropped);
    ASSERT_EQ(d.rows.size(), 6u);
    // oid 10 before the ALTERs: its cells by name, channel absent; its statement names the columns it had
    const auto& first = d.rows[0].m_arrValues;
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[0].m_strText, "10");
    EXPECT_FALSE(first[3].m_bPresent);
    EXPECT_EQ(first[4].m_strText, "'2020-02-02 02:02:02.000002'");
    EXPECT_NE(d.texts[0].find("`note`"), std::string::npos) << d.texts[0];
    EXPECT_EQ(d.texts[0].find("`channel`"), std::string::npos) << d.texts[0];
    // the key and the defaults of the log's definition
    EXPECT_TRUE(t.m_bHasPrimaryKey);
    EXPECT_EQ(t.m_arrUniqueKeys, (std::vector<std::vector<int>> {{0}}));
    EXPECT_EQ(t.m_arrColumns[3]->m_strDefault, "web");
    EXPECT_EQ(t.m_arrColumns[3]->m_byDefaultKind, kDefaultValue);
}

TEST_F(BinlogWorkload, LogsWithoutTheCreatesTakeTheDefinitionsOfTheFrmFiles) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const fs::path w = fx / "workload";
    TheApp().m_strDataFolder = (w / "data").string();
    std::vector<RefRow> ref = ParseReferenceRows(ReadWholeFile(w / "mysqlbinlog/mysql-bin.000003.txt"));
    ScanRun run;
    run.Scan({w / "mysql-bin.000002", w / "mysql-bin.000003", w / "mysql-bin.000004"});
    std::set<std::string> tree(run.treeTables.begin(), run.treeTables.end());
    // audit's statements of mysql-bin.000002 belong to the table dropped later; the CREATE makes audit_2
    EXPECT_EQ(tree, (std::set<std::string> {"shop.products (12 columns)", "shop.orders (5 columns)",
                                            "shop.audit (3 columns)", "shop.audit_2 (3 columns)"}));
    // products has no DDL in these logs: the .frm names its rows; its keys and defaults come with it
    ExpectRowsAsLogged(run, "products", ref, "`shop`.`products`", [](std::size_t) { return kProducts; }, 4);
    const BinLogInfo& p = *TheApp().m_arrBinLogTables.back();
    EXPECT_TRUE(p.m_bHasPrimaryKey);
    EXPECT_EQ(p.m_arrUniqueKeys, (std::vector<std::vector<int>> {{0}, {1}}));
    EXPECT_EQ(p.m_arrColumns[2]->m_strDefault, "unnamed");
    EXPECT_EQ(p.m_arrColumns[0]->m_bAutoIncrement, 1);
    EXPECT_EQ(p.m_arrColumns[3]->m_strAttr, "unsigned");
    // products' statements of mysql-bin.000002 are listed with the table
    int statements = 0;
    for (const auto& f : p.m_arrEventFormats) statements += f == "STATEMENT";
    EXPECT_EQ(statements, 5);
}
