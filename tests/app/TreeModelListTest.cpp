// The record list without a window: column layouts, rows per log kind, the sort order, the row
// colours and what a click or double click on a row asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/RecoverThread.h"
#include "app/TreeModelList.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "schema/TableInfo.h"

namespace velquor {
namespace {

TEST(RecordListModel, ColumnSpecifications) {
    auto titles = [](const std::string& layout) {
        std::vector<std::string> out;
        for (const auto& c : ParseColumnLayout(layout)) out.push_back(c.m_strTitle + "=" + std::to_string(c.m_nWidth));
        return out;
    };
    const std::vector<std::string> other{"Transaction Type=100", "Transaction Time=100", "Transaction Name=100",
                                         "Query=700"};
    EXPECT_EQ(titles("Transaction Type,100;Transaction Time,100;Transaction Name,100;Query,700;"), other);
    EXPECT_EQ(titles("Transaction Type,100;Transaction Time,100;Transaction Name,100;Query,700"), other);
    EXPECT_EQ(titles("Transaction Type,100;Transaction Name,100;Table Name,100;Query,1000;Record Id,1").back(),
              "Record Id=1");
    EXPECT_TRUE(ParseColumnLayout("no comma at all;").empty());
    EXPECT_TRUE(ParseColumnLayout("").empty());
    EXPECT_EQ(titles("A,x;B, 20;C,"), (std::vector<std::string>{"A=0", "B=20", "C=0"}));
}

TEST(RecordListModel, DecimalConversionHeldTo32Bits) {
    struct {
        const char* text;
        std::int32_t value;
    } cases[] = {{"", 0},          {"17", 17},         {"  -5x", -5},        {"+8", 8},
                 {"abc", 0},       {"2147483647", INT32_MAX}, {"2147483648", INT32_MAX},
                 {"-2147483648", INT32_MIN}, {"-99999999999999999999", INT32_MIN}, {"12$3", 12}};
    for (const auto& c : cases) EXPECT_EQ(ToInt32(c.text), c.value) << c.text;
}

TEST(RecordListModel, ComparatorTable) {
    struct {
        const char* a;
        const char* b;
        int order;  // sign of CompareCellTexts(a, b)
    } cases[] = {
        {"9", "10", -1},                  // numbers as numbers
        {"10", "9", 1},
        {"", "0", -1},                    // empty texts first
        {"", "abc", -1},
        {"", "30/04/2024", -1},
        {"", "", 0},
        {"30/04/2024", "12/05/2024", -1}, // dates by year, month, day
        {"12/05/2024", "01/06/2024", -1},
        {"30/04/2024", "01/06/2024", -1},
        {"01/01/2025", "31/12/2024", 1},
        {"12/05/2024", "12/05/2024", 0},
        {"00000000000000000000099", "100", -1},  // of any length
        {"007", "7", -1},                 // equal values: by their bytes, so that only equal texts tie
        {"4294967296", "4294967297", -1}, // beyond 32 bits still by value
        {"99", "01/01/2000", -1},         // numbers before dates before other texts
        {"01/01/2000", "9a", -1},
        {"999", "abc", -1},
        {"abc", "999", 1},
        {"Insert", "Update", -1},
        {"abc", "abd", -1},
        {"-5", "3", 1},                   // not digits only: a text
    };
    for (const auto& c : cases) {
        const int got = CompareCellTexts(c.a, c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.order) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
    RecordRow r9{{"x", "9"}}, r10{{"x", "10"}}, shortRow{{"x"}};
    EXPECT_LT(CompareRows(r9, r10, 1, true), 0);
    EXPECT_GT(CompareRows(r9, r10, 1, false), 0);
    EXPECT_LT(CompareRows(shortRow, r9, 1, true), 0);  // a missing cell reads empty
}

TEST(RecordListModel, ComparatorIsAStrictWeakOrderOnAShuffledSample) {
    std::vector<std::string> sample{"",           "",           "0",          "00",         "9",          "10",
                                    "010",        "2147483648", "99999999999999999999",       "30/04/2024",
                                    "12/05/2024", "01/06/2024", "01/06/2023", "1/6/2024",   "31/12/1999",
                                    "abc",        "Abc",        "abd",        "INSERT",     "Insert",     "-1",
                                    "+1",         " 7",         "7 ",         "12/05/2024 10:11:12",
                                    "9a",         "a9",         "\xc3\xa9t\xc3\xa9", "zz", "99/99/9999", "//////////"};
    std::mt19937 rng(20240512);
    std::shuffle(sample.begin(), sample.end(), rng);
    auto less = [](const std::string& a, const std::string& b) { return CompareCellTexts(a, b) < 0; };
    const std::size_t n = sample.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& a = sample[i];
        EXPECT_FALSE(less(a, a)) << a;
        for (std::size_t j = 0; j < n; ++j) {
            const std::string& b = sample[j];
            EXPECT_EQ(CompareCellTexts(a, b), -CompareCellTexts(b, a)) << a << " | " << b;
            if (less(a, b)) {
                EXPECT_FALSE(less(b, a)) << a << " | " << b;
            }
            for (std::size_t k = 0; k < n; ++k) {
                const std::string& c = sample[k];
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c)) << a << " | " << b << " | " << c;
                }
                const bool abEq = !less(a, b) && !less(b, a);
                const bool bcEq = !less(b, c) && !less(c, b);
                if (abEq && bcEq) {
                    EXPECT_TRUE(!less(a, c) && !less(c, a)) << a << " | " << b << " | " << c;
                }
            }
        }
    }
    // Sorting rows by that column, both ways, gives ordered rows and keeps every row.
    std::vector<RecordRow> rows;
    for (const std::string& s : sample) rows.push_back(RecordRow{{"Insert", s}, 0});
    for (bool ascending : {true, false}) {
        SortRecordRows(rows, 1, ascending);
        ASSERT_EQ(rows.size(), n);
        for (std::size_t i = 1; i < n; ++i) EXPECT_LE(CompareRows(rows[i - 1], rows[i], 1, ascending), 0);
    }
    SortRecordRows(rows, 1, true);
    EXPECT_EQ(rows.front().m_arrCells[1], "");
}

// The list keeps its rows' texts in its scratch file (or the batches' text buffers): every cell, picture and sort
// order must be what the rows MakeRecordRow makes would give, batch by batch in the kind and column count each
// came in.
TEST(RecordListModel, RowStoreGivesTheRowsOfItsEntriesAndSortsThemAsTheRows) {
    auto entry = [](std::uint8_t type, std::string time, std::string name, std::string table, std::string query,
                    std::string id) {
        structQueryListAll e;
        e.m_nType = type;
        e.m_strTime = std::move(time);
        e.m_strTransactionName = std::move(name);
        e.m_strTableName = std::move(table);
        e.m_strQuery = std::move(query);
        e.m_strRecordId = std::move(id);
        return e;
    };
    const std::vector<structQueryListAll> entries{
        entry(1, "12/05/2024 10:11:12", "INSERT", "orders", "insert into orders values (1)", "10"),
        entry(3, "", "UPDATE", "orders", "", "9"),
        entry(2, "01/06/2023", "DELETE", "", std::string("with\0nul", 8), "1$17"),
        entry(0, "30/04/2024", "", "t", "CREATE TABLE t (id INT)", ""),
        entry(1, "12/05/2024 10:11:12", "INSERT", "orders", std::string(300, 'q'), "0010"),
        entry(7, "x", "y", "z", "\xc3\xa9t\xc3\xa9", "-1"),
        entry(3, "", "UPDATE", "big", std::string(100000, 'b'), "11"),  // more than a piece of texts holds
    };
    struct {
        RecordListKind kind;
        int columns;
        std::size_t from, to;  // the entries of the batch
    } batches[] = {
        {RecordListKind::REDO, 5, 0, 3},   {RecordListKind::BINARY, 6, 3, 6}, {RecordListKind::GENERAL, 7, 1, 4},
        {RecordListKind::OTHER, 4, 2, 6},  {RecordListKind::BINARY, 3, 0, 2}, {RecordListKind::REDO, 0, 4, 5},
        {RecordListKind::NONE, 6, 0, 6},   {RecordListKind::BINARY, 6, 0, 0}, {RecordListKind::GENERAL, 6, 0, 7},
    };
    // The texts read back from the scratch file, and kept in memory where there is no folder to make it in
    test::TempDir dir;
    for (bool spilled : {true, false}) {
        SCOPED_TRACE(spilled ? "spilled" : "in memory");
        RecordRowStore store(spilled ? dir.Path() : dir.Path() / "missing");
        std::vector<RecordRow> rows;
        for (const auto& b : batches) {
            RecordEntryBlock block;
            for (std::size_t i = b.from; i < b.to; ++i) {
                block.Add(entries[i]);
                const structQueryListAll back = block.Entry(block.size() - 1);
                EXPECT_EQ(back.m_nType, entries[i].m_nType);
                EXPECT_EQ(back.m_strTime, entries[i].m_strTime);
                EXPECT_EQ(back.m_strTransactionName, entries[i].m_strTransactionName);
                EXPECT_EQ(back.m_strTableName, entries[i].m_strTableName);
                EXPECT_EQ(back.m_strQuery, entries[i].m_strQuery);
                EXPECT_EQ(back.m_strRecordId, entries[i].m_strRecordId);
                if (b.kind != RecordListKind::NONE) rows.push_back(MakeRecordRow(b.kind, entries[i], b.columns));
            }
            store.Append(b.kind, b.columns, std::move(block));
        }
        auto same = [&](const char* when) {
            ASSERT_EQ(store.size(), rows.size()) << when;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                EXPECT_EQ(store.Cells(r), rows[r].m_arrCells) << when << " row " << r;
                EXPECT_EQ(store.Image(r), rows[r].m_nImage) << when << " row " << r;
                for (int c = -1; c < 9; ++c) {
                    const bool in = c >= 0 && static_cast<std::size_t>(c) < rows[r].m_arrCells.size();
                    EXPECT_EQ(store.Cell(r, c), in ? rows[r].m_arrCells[c] : "") << when << " row " << r << " col " << c;
                }
            }
        };
        same("as listed");
        // Sorts one after the other: equal cells keep the order the last sort left, in both.
        for (int column : {1, 3, -1, 0, 5, 4, 8, 2}) {
            for (bool ascending : {true, false}) {
                store.Sort(column, ascending);
                SortRecordRows(rows, column, ascending);
                same(("sorted at " + std::to_string(column) + (ascending ? " up" : " down")).c_str());
            }
        }
        store.Clear();
        EXPECT_TRUE(store.empty());
        EXPECT_EQ(store.Spilled(), spilled);
    }
}

// The views of the rows read last stay good while fewer than kViewedRows other rows are read: a caller may hold
// the cells of a few rows at once.
TEST(RecordListModel, ViewsOfTheRowsReadLastStayGood) {
    test::TempDir dir;
    RecordRowStore store(dir.Path());
    RecordEntryBlock block;
    auto query = [](std::size_t i) { return "query " + std::to_string(i) + std::string(i % 40, 'x'); };
    for (std::size_t i = 0; i < 3 * RecordRowStore::kViewedRows; ++i) {
        structQueryListAll e;
        e.m_nType = 1;
        e.m_strQuery = query(i);
        e.m_strRecordId = std::to_string(i);
        block.Add(e);
    }
    store.Append(RecordListKind::BINARY, 6, std::move(block));
    ASSERT_TRUE(store.Spilled());
    for (std::size_t from : {std::size_t{0}, std::size_t{70}, std::size_t{5}}) {
        std::vector<std::string_view> views;
        for (std::size_t k = 0; k < RecordRowStore::kViewedRows; ++k) views.push_back(store.Cell(from + k, 4));
        for (std::size_t k = 0; k < views.size(); ++k) EXPECT_EQ(views[k], query(from + k)) << from + k;
    }
    EXPECT_LT(store.MemoryBytes(), 64u * 1024);
}

// Batches handed on with Continuation fill one piece of texts between them: each block must give back exactly
// its own entries however the blocks after it grew (small entries, pieces growing past the heap's blocks, an
// entry larger than a mapped piece), and neither a block cleared nor one written after its continuation was taken
// may write over what another block reads.
TEST(RecordListModel, ContinuedBlocksKeepTheirOwnTexts) {
    auto entry = [](std::uint8_t type, std::size_t querySize, char fill, int n) {
        structQueryListAll e;
        e.m_nType = type;
        e.m_strTime = "2026-12-16 08:43:" + std::to_string(n % 60);
        e.m_strTransactionName = "insert";
        e.m_strTableName = "t" + std::to_string(n);
        e.m_strQuery = std::string(querySize, fill);
        e.m_strRecordId = std::to_string(n);
        return e;
    };
    auto expectEntries = [](const RecordEntryBlock& block, const std::vector<structQueryListAll>& want,
                            const std::string& what) {
        ASSERT_EQ(block.size(), want.size()) << what;
        for (std::size_t i = 0; i < want.size(); ++i) {
            const structQueryListAll got = block.Entry(i);
            EXPECT_EQ(got.m_nType, want[i].m_nType) << what << " entry " << i;
            EXPECT_EQ(got.m_strTime, want[i].m_strTime) << what << " entry " << i;
            EXPECT_EQ(got.m_strTransactionName, want[i].m_strTransactionName) << what << " entry " << i;
            EXPECT_EQ(got.m_strTableName, want[i].m_strTableName) << what << " entry " << i;
            EXPECT_EQ(got.m_strQuery, want[i].m_strQuery) << what << " entry " << i;
            EXPECT_EQ(got.m_strRecordId, want[i].m_strRecordId) << what << " entry " << i;
        }
    };
    // Per batch: how many entries and the size of their statement texts.
    const struct {
        std::size_t count, querySize;
    } batches[] = {
        {3, 20}, {0, 0}, {400, 220}, {1, 0}, {2000, 600}, {1, 3u << 20}, {5, 100}, {3000, 700}, {2, 70000},
    };
    std::vector<RecordEntryBlock> blocks;
    std::vector<std::vector<structQueryListAll>> wants;
    RecordEntryBlock next;
    int n = 0;
    for (const auto& b : batches) {
        std::vector<structQueryListAll> want;
        for (std::size_t i = 0; i < b.count; ++i, ++n) {
            want.push_back(entry(static_cast<std::uint8_t>(n % 4), b.querySize, static_cast<char>('a' + n % 26), n));
            next.Add(want.back());
        }
        RecordEntryBlock handed = std::move(next);
        next = handed.Continuation();
        blocks.push_back(std::move(handed));
        wants.push_back(std::move(want));
    }
    for (std::size_t k = 0; k < blocks.size(); ++k) expectEntries(blocks[k], wants[k], "batch " + std::to_string(k));

    // A block written on after its continuation was taken, and blocks cleared and refilled while another reads
    // their piece, leave every other block as it was.
    RecordEntryBlock& last = blocks.back();
    const structQueryListAll late = entry(1, 50, 'L', 9001);
    last.Add(late);
    wants.back().push_back(late);
    const structQueryListAll after = entry(2, 50, 'N', 9002);
    next.Add(after);
    expectEntries(last, wants.back(), "the last batch written on");
    expectEntries(next, {after}, "its continuation");
    RecordEntryBlock third = next.Continuation();
    third.Add(entry(3, 40, 'T', 9003));
    next.clear();
    next.Add(entry(3, 60, 'C', 9004));
    expectEntries(third, {entry(3, 40, 'T', 9003)}, "the block after a cleared one");
    expectEntries(next, {entry(3, 60, 'C', 9004)}, "the cleared block refilled");
    blocks[2].clear();
    blocks[2].Add(entry(0, 10, 'R', 9005));
    expectEntries(blocks[3], wants[3], "the block after a cleared one");
    expectEntries(blocks[2], {entry(0, 10, 'R', 9005)}, "a cleared block refilled");
    // The store keeps the blocks' pieces alive: the rows read the same after the blocks are gone.
    RecordRowStore store;
    for (std::size_t k = 3; k < blocks.size(); ++k) store.Append(RecordListKind::BINARY, 6, std::move(blocks[k]));
    blocks.clear();
    std::size_t row = 0;
    for (std::size_t k = 3; k < wants.size(); ++k)
        for (const structQueryListAll& e : wants[k]) {
            const RecordRow r = MakeRecordRow(RecordListKind::BINARY, e, 6);
            ASSERT_LT(row, store.size());
            EXPECT_EQ(store.Cells(row), r.m_arrCells) << "row " << row;
            ++row;
        }
    EXPECT_EQ(row, store.size());
}

class RecordListState : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetApp();
        CVelquorApp& app = TheApp();
        app.m_bViewRedo = app.m_bViewBinary = app.m_bViewGeneral = app.m_bOtherTransactions = 0;
        app.m_bLastOther = 0;
        app.m_dlgQueryDetails = CQueryDetails();
    }
    void TearDown() override { test::ResetApp(); }
    void View(RecordListKind kind) {
        CVelquorApp& app = TheApp();
        app.ReleaseScanResults();
        app.m_bViewRedo = app.m_bViewBinary = app.m_bViewGeneral = app.m_bOtherTransactions = 0;
        if (kind == RecordListKind::REDO) {
            app.m_arrTables.push_back(std::make_unique<TableInfo>());
            app.m_bViewRedo = 1;
        } else if (kind == RecordListKind::BINARY) {
            app.m_arrBinLogTables.push_back(std::make_unique<BinLogInfo>());
            app.m_bViewBinary = 1;
            app.m_bBinlogResults = 1;
        } else if (kind != RecordListKind::NONE) {
            app.m_arrGeneralTables.push_back(std::make_unique<GeneralLogInfo>());
            app.m_bViewGeneral = 1;
            app.m_bOtherTransactions = kind == RecordListKind::OTHER;
        }
    }
};

TEST_F(RecordListState, RowsPerLogKind) {
    structQueryListAll e;
    e.m_strTime = "12/05/2024 10:11:12";
    e.m_strTransactionName = "INSERT";
    e.m_strTableName = "orders";
    e.m_strQuery = "insert into orders values (1)";
    e.m_strRecordId = "1$17";
    struct {
        RecordListKind kind;
        std::uint8_t type;
        int columns;
        std::vector<std::string> cells;
        int image;
    } cases[] = {
        {RecordListKind::REDO, 1, 5, {"Insert", "INSERT", "orders", "insert into orders values (1)", "1$17"}, 0},
        {RecordListKind::REDO, 2, 5, {"Delete", "INSERT", "orders", "insert into orders values (1)", "1$17"}, 1},
        {RecordListKind::REDO, 3, 3, {"Update", "INSERT", "orders"}, 2},
        {RecordListKind::BINARY, 0, 6,
         {"Create", "12/05/2024 10:11:12", "INSERT", "orders", "insert into orders values (1)", "1$17"}, 7},
        {RecordListKind::GENERAL, 3, 7,
         {"Update", "12/05/2024 10:11:12", "INSERT", "orders", "insert into orders values (1)", "1$17", ""}, 2},
        {RecordListKind::OTHER, 0, 4, {"OTHER", "12/05/2024 10:11:12", "INSERT", "insert into orders values (1)"}, 8},
    };
    for (const auto& c : cases) {
        e.m_nType = c.type;
        RecordRow row = MakeRecordRow(c.kind, e, c.columns);
        EXPECT_EQ(row.m_arrCells, c.cells);
        EXPECT_EQ(row.m_nImage, c.image);
        // A batch's entry given up to the list makes the same row
        structQueryListAll given = e;
        RecordRow moved = MakeRecordRow(c.kind, std::move(given), c.columns);
        EXPECT_EQ(moved.m_arrCells, c.cells);
        EXPECT_EQ(moved.m_nImage, c.image);
    }
    // The kind of the list follows the arrays and the view flags, redo first.
    View(RecordListKind::GENERAL);
    EXPECT_EQ(CurrentListKind(TheApp()), RecordListKind::GENERAL);
    TheApp().m_bViewRedo = 1;  // no redo tables: still general
    EXPECT_EQ(CurrentListKind(TheApp()), RecordListKind::GENERAL);
    View(RecordListKind::OTHER);
    EXPECT_EQ(CurrentListKind(TheApp()), RecordListKind::OTHER);
    View(RecordListKind::NONE);
    EXPECT_EQ(CurrentListKind(TheApp()), RecordListKind::NONE);

    EXPECT_EQ(RowBackground(0), 0xFFFFFFu);
    EXPECT_EQ(RowBackground(1), 0xC5D5F4u);
    EXPECT_EQ(RowBackground(5), 0xC5D5F4u);
    EXPECT_EQ(WelcomePictureFor(96).m_nResource, 311);
    EXPECT_EQ(WelcomePictureFor(110).m_nResource, 402);
    EXPECT_EQ(WelcomePictureFor(143.9f).m_nResource, 402);
    EXPECT_EQ(WelcomePictureFor(144).m_nResource, 390);
}

TEST_F(RecordListState, RowClickAsksForTheRowsValues) {
    CVelquorApp& app = TheApp();
    View(RecordListKind::REDO);
    RowClickPlan p = PlanRowClick(app, {"Update", "UPDATE", "orders", "update orders set a=1", "1$17"});
    EXPECT_EQ(p.action, RowClickPlan::DECODE_REDO);
    EXPECT_EQ(p.record, 17);
    EXPECT_EQ(p.text, "1");
    EXPECT_TRUE(p.clearDataView);
    EXPECT_EQ(app.m_dlgQueryDetails.m_strKind, "Update");
    EXPECT_EQ(app.m_dlgQueryDetails.m_strTable, "orders");
    EXPECT_EQ(app.m_dlgQueryDetails.m_strQuery, "update orders set a=1");
    p = PlanRowClick(app, {"Insert", "INSERT", "orders", "q", "23"});  // no "$": no suffix, all of it the number
    EXPECT_EQ(p.text, "");
    EXPECT_EQ(p.record, 23);
    EXPECT_EQ(PlanRowClick(app, {"Insert", "INSERT", "orders", "q", "0$-4"}).action, RowClickPlan::NOTHING);

    // A binary-log "Create" row fills the texts, empties the Data View, decodes nothing.
    View(RecordListKind::BINARY);
    p = PlanRowClick(app, {"Create", "10:11:12", "CREATE", "orders", "create table orders (a int)", "0"});
    EXPECT_EQ(p.action, RowClickPlan::NOTHING);
    EXPECT_TRUE(p.clearDataView);
    EXPECT_EQ(app.m_dlgQueryDetails.m_strTime, "10:11:12");
    EXPECT_EQ(app.m_dlgQueryDetails.m_strQuery, "create table orders (a int)");

    // A binary-log insert row starts the worker that loads that row.
    p = PlanRowClick(app, {"Insert", "10:11:13", "INSERT", "orders", "insert into orders values (1)", "4"});
    ASSERT_EQ(p.action, RowClickPlan::LOAD_ROW);
    EXPECT_EQ(p.record, 4);
    EXPECT_EQ(p.text, "4");
    test::RecordingTarget target;
    StartRowLoad(app, p, &target);
    EXPECT_EQ(app.m_bIdle, 0);
    ASSERT_TRUE(target.WaitForCompletion());
    EXPECT_EQ(target.Count(WM_PROCESS_COMPLETE), 1);
    EXPECT_EQ(CRecoverThread::LastRun(), CRecoverThread::RunKind::Browse);

    // The other statements: a click does nothing more.
    app.m_bIdle = 1;
    View(RecordListKind::OTHER);
    app.m_dlgQueryDetails = CQueryDetails();
    p = PlanRowClick(app, {"OTHER", "10:11:14", "SET", "set names utf8"});
    EXPECT_EQ(p.action, RowClickPlan::NOTHING);
    EXPECT_FALSE(p.clearDataView);
    EXPECT_EQ(app.m_dlgQueryDetails.m_strKind, "");
}

TEST_F(RecordListState, DoubleClickFillsTheQueryDetailTexts) {
    CVelquorApp& app = TheApp();
    View(RecordListKind::GENERAL);
    PrepareRowDetails(app, {"Insert", "10:11:12", "INSERT", "orders", "insert into orders values (1)", "3"});
    EXPECT_EQ(app.m_dlgQueryDetails.m_strTable, "orders");
    EXPECT_EQ(app.m_dlgQueryDetails.m_strQuery, "insert into orders values (1)");

    // After a browse of the other statements, the table text stays as it was.
    app.m_bLastOther = 1;
    app.m_dlgQueryDetails.m_strTable = "kept";
    PrepareRowDetails(app, {"OTHER", "10:11:14", "SET", "set names utf8"});
    EXPECT_EQ(app.m_bOtherTransactions, 1);
    EXPECT_EQ(app.m_dlgQueryDetails.m_strKind, "OTHER");
    EXPECT_EQ(app.m_dlgQueryDetails.m_strTime, "10:11:14");
    EXPECT_EQ(app.m_dlgQueryDetails.m_strTransaction, "SET");
    EXPECT_EQ(app.m_dlgQueryDetails.m_strQuery, "set names utf8");
    EXPECT_EQ(app.m_dlgQueryDetails.m_strTable, "kept");
}

}  // namespace
}  // namespace velquor
