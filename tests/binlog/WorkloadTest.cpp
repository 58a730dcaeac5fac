// A real server's session (../shared/fixtures/workload): its rows events decoded under the definition in
// force at each of them (the log's own CREATE and ALTER TABLEs), a table dropped and created again kept apart,
// and a folder given only the later logs, whose tables take their definitions from the data folder's .frm
// files. The reference is the mysqlbinlog output stored beside the logs and the session's own SQL.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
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

// Decodes the table and checks every row against the reference rows of `refTable`, each under the names
// `shapeOf` gives for its place among the table's rows.
void ExpectRowsAsLogged(ScanRun& run, const std::string& table, const std::vector<RefRow>& ref,
                        const std::string& refTable,
                        const std::function<std::vector<std::string>(std::size_t)>& shapeOf, std::size_t expect) {
    SCOPED_TRACE(table);
    CVelquorApp& app = TheApp();
    app.m_arrBinLogTables.clear();
    CRecoveryEngine& e = *run.engine;
    e.Binlog().m_arrBinStatements.clear();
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
        RowAsLogged got = AsLogged(d.rows[i], t);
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

TEST_F(BinlogWorkload, ATableListsTheColumnsOfEveryShapeAndRowsOfAnEarlierShapeKeepTheirValues) {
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
    // the last shape's columns, then note, which DROP COLUMN took away after rows that hold it
    const std::vector<std::string> every = {"oid", "product", "qty", "channel", "placed", "note"};
    EXPECT_EQ(names, every);
    EXPECT_FALSE(t.m_arrColumns[4]->m_bFormer);
    EXPECT_TRUE(t.m_arrColumns[5]->m_bFormer);
    ASSERT_EQ(d.rows.size(), 6u);
    // oid 10 before the ALTERs: its cells in their columns, channel NULL; its statement names the columns it had
    const auto& first = d.rows[0].m_arrValues;
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first[0].m_strText, "10");
    EXPECT_TRUE(first[3].m_bNull);
    EXPECT_EQ(first[4].m_strText, "'2020-02-02 02:02:02.000002'");
    EXPECT_EQ(first[5].m_strText, "NULL");
    // oid 13 after the DROP COLUMN has no note
    EXPECT_TRUE(d.rows[4].m_arrValues[5].m_bNull);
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
    for (std::size_t i = 0; i < p.m_arrEventOffsets.size(); ++i) statements += p.EventFormat(i) == "STATEMENT";
    EXPECT_EQ(statements, 6);  // the REPLACE with them
    // orders has its two ALTERs in these logs but not its CREATE: the .frm gives the shape after the second, and
    // the rows before each ALTER are named by undoing it (the dropped note put back where the types show it)
    ExpectRowsAsLogged(run, "orders", ref, "`shop`.`orders`", [](std::size_t i) {
        return i < 2 ? kOrdersFirst : i < 4 ? kOrdersAdded : kOrdersDropped;
    }, 6);
    EXPECT_EQ(run.Log(), std::vector<std::string>{});
}

namespace {

// The cells of one column of an exported table, one per row after the header: CSV records, the HTML table's
// cells (the file is UTF-16LE), and the sheet as xlrd reads it.
std::vector<std::string> ColumnAfterHeader(const std::vector<std::vector<std::string>>& rows, std::size_t column) {
    std::vector<std::string> out;
    for (std::size_t r = 1; r < rows.size(); ++r)  // the header row left out
        out.push_back(column < rows[r].size() ? rows[r][column] : std::string("<missing>"));
    return out;
}

std::vector<std::string> CsvColumn(const std::string& text, std::size_t column) {
    return ColumnAfterHeader(ParseCsv(text), column);
}

std::vector<std::string> HtmlColumn(const std::string& bytes, std::size_t column) {
    std::string html = Utf16LEToUtf8(bytes);
    std::vector<std::string> out;
    for (std::size_t tr = html.find("<tr"); tr != std::string::npos; tr = html.find("<tr", tr + 3)) {
        std::size_t end = html.find("</tr>", tr);
        std::string row = html.substr(tr, end - tr);
        std::vector<std::string> cells;
        for (std::size_t td = row.find("<td>"); td != std::string::npos; td = row.find("<td>", td + 4))
            cells.push_back(row.substr(td + 4, row.find("</td>", td) - td - 4));
        if (cells.empty()) continue;  // the header row, whose cells are <th>
        out.push_back(column < cells.size() ? cells[column] : std::string("<missing>"));
    }
    return out;
}

std::vector<std::string> XlsColumn(const fs::path& xls, std::size_t column) {
    return ColumnAfterHeader(WorkbookRows(xls), column);
}

enum Target { kCsv = 2, kHtml = 3, kXls = 4 };

// Saves a table of shop in the "Log Record" layout, every kind, into `out` as the save run does it; the path of
// its first part without the extension.
fs::path ExportTable(CRecoveryEngine& e, const std::string& table, int target, const fs::path& out) {
    CVelquorApp& app = TheApp();
    fs::create_directories(out / "Binary Logs");
    app.m_strBinaryOutDir = (out / "Binary Logs").string() + "/";
    app.m_arrBinLogTables.clear();
    e.Binlog().LoadBinlogTableColumns("", table, "shop");
    EXPECT_EQ(app.m_arrBinLogTables.size(), 1u);
    if (app.m_arrBinLogTables.empty()) return {};
    const BinLogInfo* t = app.m_arrBinLogTables[0].get();
    e.m_strSaveDatabase = "shop";
    e.m_strSaveTable = table;
    e.Export().Exporter().SetPartNumber(0);
    const RunRequest save = SaveRequest(LogKind::Binary, target, kLayoutRecord);
    e.Export().BeginExportTable(save);
    bool ok = target == kCsv    ? e.Export().WriteCsvHeaderBinary(t, 1)
              : target == kHtml ? e.Export().WriteHtmlHeaderBinary(t, 1)
                                : e.Export().WriteXlsHeaderBinary(t, 1);
    EXPECT_TRUE(ok);
    e.RecoverSelectedTable(save, 0);
    if (target == kCsv) e.Export().CloseCsvBinary();
    else if (target == kHtml) e.Export().CloseHtmlBinary();
    else EXPECT_TRUE(e.Export().SaveXlsBinary(t));
    app.m_bSaving = 0;
    EXPECT_FALSE(e.Export().ExportTableFailed());
    return out / "Binary Logs" / "shop" / (table + "_0");
}

}  // namespace

// The BLOB `pic` of shop.products, whose bytes (0xDEADBEEF, 0x00FF00FF) are in the rows events of
// mysql-bin.000003, reaches each export file as those bytes in hex, never as a placeholder; a NULL stays NULL.
TEST_F(BinlogWorkload, TheBytesOfABlobReachEveryExportFile) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const fs::path w = fx / "workload";
    // the truth: the @12 values of the reference's products row images, in order, an UPDATE's after image first
    // as the record layout writes it
    std::vector<std::string> want;
    auto hex = [](const std::string& raw) {
        if (Trim(raw) == "NULL") return std::string("NULL");
        static const char* d = "0123456789ABCDEF";
        std::string h = "0x";
        for (unsigned char c : Unquote(Trim(raw))) h += d[c >> 4], h += d[c & 15];
        return h;
    };
    for (const auto& r : ParseReferenceRows(ReadWholeFile(w / "mysqlbinlog/mysql-bin.000003.txt"))) {
        if (r.table != "`shop`.`products`") continue;
        ASSERT_EQ(r.values.size(), 12u);
        if (r.kind == "UPDATE") want.push_back(hex(r.after[11]));
        want.push_back(hex(r.values[11]));
    }
    ASSERT_EQ(want, (std::vector<std::string> {"0xDEADBEEF", "NULL", "NULL", "NULL", "NULL", "0x00FF00FF"}));

    TheApp().m_strDataFolder = (w / "data").string();
    ScanRun run;
    run.Scan({w / "mysql-bin.000003"});
    for (int target : {kCsv, kHtml, kXls}) {
        SCOPED_TRACE(target);
        TempDir out;
        const fs::path base = ExportTable(*run.engine, "products", target, out.Path());
        std::vector<std::string> got = target == kCsv    ? CsvColumn(ReadWholeFile(base.string() + ".csv"), 11)
                                       : target == kHtml ? HtmlColumn(ReadWholeFile(base.string() + ".html"), 11)
                                                         : XlsColumn(base.string() + ".xls", 11);
        EXPECT_EQ(got, want);
    }
}

// The dates of a table written by statements (mysql-bin.000002, rebuilt by their replay) and by rows events
// (mysql-bin.000003) have one form in the Data View and in the export: the rows event's, between quotes.
TEST_F(BinlogWorkload, ADateColumnReadsAlikeWhetherItsRowsWereReplayedOrDecoded) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const fs::path w = fx / "workload";
    ScanRun run;
    run.Scan({w / "mysql-bin.000001", w / "mysql-bin.000002", w / "mysql-bin.000003", w / "mysql-bin.000004"});
    CVelquorApp& app = TheApp();
    std::vector<std::string> ids;
    std::vector<std::vector<std::string>> shown;
    run.target.onSend = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t l) -> std::intptr_t {
        if (const ListRowBatch* rows = msg == WM_ADD_DATA_ROW ? ListRowBatchOf(l) : nullptr)
            shown.insert(shown.end(), rows->m_arrDataRows.begin(), rows->m_arrDataRows.end());
        if (msg == WM_ADD_QUERY_ROWS)
            for (const auto& entry : ListedEntriesOf(l)) ids.push_back(entry.m_strRecordId);
        return 0;
    };
    struct Case {
        const char* table;
        std::size_t column;  // in the table's last shape
        const char* form;    // of every cell that is not NULL
        std::size_t cells;   // statement rows and rows-event rows that hold it, in the export
    } cases[] = {
        // products: 5 inserts (the REPLACE's row among them), the ON DUPLICATE KEY UPDATE's row, 2 updates of
        // 2 rows as after and before; then 1 insert, 1 update of 2 rows and 1 delete by rows events
        {"products", 6, R"('\d{4}-\d\d-\d\d')", 16},
        // orders: 3 inserts, 1 update of 2 rows, 1 delete (the rolled-back DELETE is not logged); then 4
        // inserts, 1 update and 1 delete by rows events
        {"orders", 4, R"('\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}')", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const std::regex form(c.form);
        // the Data View: a browse lists the entries, a click on each shows its rows
        ids.clear();
        shown.clear();
        app.m_nCurTable = 0;
        app.m_arrBinLogTables.clear();
        run.engine->Binlog().LoadBinlogTableColumns("", c.table, "shop");
        ASSERT_EQ(app.m_arrBinLogTables.size(), 1u);
        const RunRequest browse = RunRequest::Browse(LogKind::Binary);
        run.engine->RecoverSelectedTable(browse, 0);
        for (const auto& id : ids) run.engine->ProcessTableRecords(browse, std::stoi(id), "");
        std::size_t viewed = 0;
        for (const auto& row : shown) {
            ASSERT_LT(c.column, row.size());
            if (row[c.column] == "NULL" || row[c.column].empty()) continue;  // empty: before the column was added
            EXPECT_TRUE(std::regex_match(row[c.column], form)) << row[c.column];
            ++viewed;
        }
        EXPECT_GE(viewed, c.cells);
        TempDir out;
        const fs::path base = ExportTable(*run.engine, c.table, kCsv, out.Path());
        std::vector<std::string> column = CsvColumn(ReadWholeFile(base.string() + ".csv"), c.column);
        EXPECT_EQ(column.size(), c.cells);
        for (const auto& cell : column) EXPECT_TRUE(std::regex_match(cell, form)) << cell;
    }
}

// A run is what its request says, whatever the run before it was: a browse of products, a CSV save of it, then
// a browse again, each handed its own request and none of them given a flag of the application. The save writes
// every row image the log holds of the table (the reference decoder's count) into the binary-log folder alone and
// lists nothing; the second browse lists exactly what the first one did.
TEST_F(BinlogWorkload, ASaveBetweenTwoBrowsesWritesItsRowsAndChangesNothingTheyList) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const fs::path w = fx / "workload";
    std::vector<std::string> want;  // the ids of the products row images, an UPDATE's after image first
    std::size_t changes = 0;        // the rows the log changed, one listed entry each
    for (const auto& r : ParseReferenceRows(ReadWholeFile(w / "mysqlbinlog/mysql-bin.000003.txt"))) {
        if (r.table != "`shop`.`products`") continue;
        ++changes;
        if (r.kind == "UPDATE") want.push_back(Trim(r.after[0]));
        want.push_back(Trim(r.values[0]));
    }
    ASSERT_FALSE(want.empty());

    CVelquorApp& app = TheApp();
    app.m_strDataFolder = (w / "data").string();
    ScanRun run;
    run.Scan({w / "mysql-bin.000003"});
    CRecoveryEngine& e = *run.engine;
    std::vector<std::string> listed;
    run.target.onSend = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t l) -> std::intptr_t {
        if (msg == WM_ADD_QUERY_ROWS)
            for (const auto& entry : ListedEntriesOf(l)) listed.push_back(entry.m_strTransactionName + " " + entry.m_strQuery);
        return 0;
    };
    app.m_arrBinLogTables.clear();
    e.Binlog().LoadBinlogTableColumns("", "products", "shop");
    ASSERT_EQ(app.m_arrBinLogTables.size(), 1u);
    const BinLogInfo* t = app.m_arrBinLogTables[0].get();

    RunRequest browse;
    browse.kind = LogKind::Binary;
    auto Browse = [&] {
        listed.clear();
        e.RecoverSelectedTable(browse, 0);
        return listed;
    };
    const std::vector<std::string> first = Browse();
    EXPECT_EQ(first.size(), changes);

    TempDir out;
    for (const char* kind : {"Redo Logs", "Binary Logs", "General Logs"}) fs::create_directories(out / kind);
    app.m_strRedoOutDir = (out / "Redo Logs").string() + "/";
    app.m_strBinaryOutDir = (out / "Binary Logs").string() + "/";
    app.m_strGeneralOutDir = (out / "General Logs").string() + "/";
    RunRequest save = browse;
    save.saving = true;
    save.target = kCsv;
    save.layout = kLayoutRecord;
    save.inserts = save.deletes = save.updates = true;
    listed.clear();
    {
        e.m_strSaveDatabase = "shop";
        e.m_strSaveTable = "products";
        e.Export().Exporter().SetPartNumber(0);
        e.Export().BeginExportTable(save);
        ASSERT_TRUE(e.Export().WriteCsvHeaderBinary(t, kLayoutRecord));
        e.RecoverSelectedTable(save, 0);
        e.Export().CloseCsvBinary();
    }
    EXPECT_FALSE(e.Export().ExportTableFailed());
    EXPECT_TRUE(listed.empty());  // a save lists nothing
    EXPECT_EQ(CsvColumn(ReadWholeFile(out / "Binary Logs" / "shop" / "products_0.csv"), 0), want);
    EXPECT_TRUE(fs::is_empty(out / "Redo Logs"));
    EXPECT_TRUE(fs::is_empty(out / "General Logs"));
    // The window's flags were never the run's input: they are as the test began.
    EXPECT_EQ(app.m_bSaving, 0);
    EXPECT_EQ(app.m_nSaveTarget, kTargetNone);
    EXPECT_EQ(app.m_bViewBinary, 0);

    EXPECT_EQ(Browse(), first);
}

// The whole workload saved as the user saves it, every table in CSV ("Log Record" layout): after the rows its
// statements give, each table's file holds every row image the reference decoder prints for its rows events, in
// order (an update's row after it, then before it), each value in the column it was logged in; the cells of
// columns the row's shape did not have stay empty. Orders lists the columns of all its shapes, note among them.
TEST_F(BinlogWorkload, EveryTableExportedInFullHoldsTheReferenceValuesOfItsRowsEvents) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const fs::path w = fx / "workload";
    std::vector<RefRow> ref;
    for (const char* log : {"mysql-bin.000001", "mysql-bin.000002", "mysql-bin.000003", "mysql-bin.000004"})
        for (RefRow& r : ParseReferenceRows(ReadWholeFile(w / "mysqlbinlog" / (std::string(log) + ".txt"))))
            ref.push_back(std::move(r));
    ScanRun run;
    run.Scan({w / "mysql-bin.000001", w / "mysql-bin.000002", w / "mysql-bin.000003", w / "mysql-bin.000004"});
    TempDir out;
    const std::vector<std::string> log = SaveBinaryTables(
        *run.engine, {{"products", "shop"}, {"orders", "shop"}, {"audit", "shop"}, {"audit_2", "shop"}}, kTargetCsv,
        kLayoutRecord, out.Path());

    // What workload.sql says of the columns: the unsigned ones, the members of ENUM and SET, the binary one
    const std::set<std::string> unsignedColumns = {"products.id", "products.stock", "products.tiny", "orders.oid",
                                                   "orders.product"};
    const std::map<std::string, std::vector<std::string>> members = {{"mood", {"calm", "busy"}},
                                                                     {"colours", {"cyan", "magenta", "yellow"}}};
    const std::vector<std::string> kOrdersEvery = {"oid", "product", "qty", "channel", "placed", "note"};
    struct Table {
        const char* name;
        const char* refTable;
        std::vector<std::string> listed;
        std::function<std::vector<std::string>(std::size_t)> shapeOf;  // the columns of its i-th row image's event
        std::size_t images;                                             // the row images the reference prints
    };
    const Table tables[] = {
        {"products", "`shop`.`products`", kProducts, [&](std::size_t) { return kProducts; }, 4},
        {"orders", "`shop`.`orders`", kOrdersEvery,
         [&](std::size_t i) { return i < 2 ? kOrdersFirst : i < 4 ? kOrdersAdded : kOrdersDropped; }, 6},
        {"audit", "", {"a", "b"}, nullptr, 0},
        {"audit_2", "`shop`.`audit`", kAuditAgain, [&](std::size_t) { return kAuditAgain; }, 3},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        std::vector<std::vector<std::string>> rows =
            WithoutClosingCommas(ReadExportRows(out / "Binary Logs" / "shop" / (std::string(t.name) + "_0.csv")));
        ASSERT_FALSE(rows.empty()) << ::testing::PrintToString(log);
        EXPECT_EQ(rows.front(), t.listed);
        rows.erase(rows.begin());
        std::vector<const RefRow*> images;
        for (const RefRow& r : ref)
            if (r.table == t.refTable) images.push_back(&r);
        ASSERT_EQ(images.size(), t.images);
        std::size_t cells = 0;
        for (const RefRow* r : images) cells += r->kind == "UPDATE" ? 2 : 1;
        ASSERT_GE(rows.size(), cells);
        std::size_t at = rows.size() - cells;  // the rows of the rows events come after those of the statements
        for (std::size_t i = 0; i < images.size(); ++i) {
            const RefRow& r = *images[i];
            const std::vector<std::string> shape = t.shapeOf(i);
            ASSERT_EQ(shape.size(), r.values.size());
            auto expect = [&](const std::vector<std::string>& values, const std::vector<std::string>& row) {
                ASSERT_EQ(row.size(), t.listed.size());
                for (std::size_t c = 0; c < t.listed.size(); ++c) {
                    SCOPED_TRACE("row image " + std::to_string(i) + ", column " + t.listed[c]);
                    const auto k = std::find(shape.begin(), shape.end(), t.listed[c]) - shape.begin();
                    if (static_cast<std::size_t>(k) == shape.size()) {
                        EXPECT_EQ(row[c], "");  // not a column of the row's shape
                        continue;
                    }
                    const std::string& name = t.listed[c];
                    auto m = members.find(name);
                    const std::string& comment = r.comments[static_cast<std::size_t>(k)];
                    EXPECT_TRUE(SameText(row[c], values[static_cast<std::size_t>(k)], comment,
                                         unsignedColumns.count(std::string(t.name) + "." + name) > 0,
                                         m == members.end() ? nullptr : &m->second, name == "pic"))
                        << row[c] << " / " << values[static_cast<std::size_t>(k)] << " (" << comment << ")";
                }
            };
            if (r.kind == "UPDATE") expect(r.after, rows[at++]);
            expect(r.values, rows[at++]);
        }
    }
}
