// The log tree without a window: labels, what is left out, how the scan's messages grow the tree, check-box
// propagation, the collection of ticked tables per log kind, the unticking of saved tables and the label click.
#include <gtest/gtest.h>

#include <fstream>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/TreeModel.h"
#include "app/TreeModelRecords.h"
#include "app/VelquorApp.h"

namespace velquor {
namespace {

using test::ResetApp;

// The item reached from the root by the texts of a path (the root's own text not included); null if none.
TreeItem At(const LogTreeControl& tree, std::initializer_list<std::string> path) {
    TreeItem cur = tree.Root();
    for (const std::string& text : path) {
        if (!cur) return nullptr;
        cur = FindChild(tree, cur, text);
    }
    return cur;
}

std::vector<std::string> ChildTexts(const LogTreeControl& tree, TreeItem item) {
    std::vector<std::string> out;
    for (TreeItem c : Children(tree, item)) out.push_back(tree.Text(c));
    return out;
}

struct Col {
    std::string name, type;
    std::uint16_t length, scale;
    std::string null;
};

std::unique_ptr<TableInfo> RedoTable(const std::string& db, const std::string& table, std::vector<Col> cols = {},
                                     std::size_t records = 0) {
    auto t = std::make_unique<TableInfo>();
    t->m_strDatabase = db;
    t->m_strTable = table;
    for (const Col& c : cols) {
        ColumnInfo* ci = t->AppendColumn();
        ci->m_strName = c.name;
        ci->m_strType = c.type;
        ci->m_nLength = c.length;
        ci->m_nScale = c.scale;
        ci->m_strNull = c.null;
        t->m_arrColumns.push_back(ci);
        t->m_lstColumnNames.push_back(c.name);
    }
    t->m_arrRecOffset.assign(records, 0);
    return t;
}

std::unique_ptr<BinLogInfo> BinTable(const std::string& db, const std::string& table, std::vector<Col> cols = {}) {
    auto t = std::make_unique<BinLogInfo>();
    t->m_strDatabase = db;
    t->m_strTable = table;
    BinColumnInfo* last = nullptr;
    for (const Col& c : cols) {
        auto* bc = new BinColumnInfo();
        bc->m_strName = c.name;
        bc->m_strType = c.type;
        bc->m_nLength = c.length;
        bc->m_nScale = c.scale;
        bc->m_strNull = c.null;
        (last ? last->m_pNext : t->m_pFirstColumn) = bc;
        last = bc;
        t->m_arrColumns.push_back(bc);
    }
    return t;
}

std::unique_ptr<GeneralLogInfo> GenTable(const std::string& db, const std::string& table,
                                         std::vector<std::string> columns = {}) {
    auto t = std::make_unique<GeneralLogInfo>();
    t->m_strDatabase = db;
    t->m_strTable = table;
    t->m_arrColumnNames = std::move(columns);
    return t;
}

class TreeModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApp();
        CVelquorApp& app = TheApp();
        app.m_bTreeReset = app.m_bTreeRedoAdded = app.m_bTreeBinaryAdded = 0;
        app.m_bDataDirSelected = 1;
        app.m_strRedoFolder = "/srv/data/";
        app.m_strRedoLog = "/srv/data/ib_logfile(REDO LOGS)";
        app.m_strRedoLogCurrent.clear();
        app.m_strBinlogPath = "/srv/data/mysql-bin.00000(BINARY LOGS)";
        app.m_strGeneralLabel = "/srv/data/host.log(GENERAL LOGS)";
        app.m_nBinaryTreeTables = 0;
        app.m_nSaveKind = LogKind::None;
        app.m_strCurrentTable.clear();
        app.m_nServerVersion = 5;
    }
    void TearDown() override { ResetApp(); }

    // What the binary-log reader does for one table: append it, ask for the tree, free it.
    void SendBinaryTable(std::unique_ptr<BinLogInfo> t) {
        CVelquorApp& app = TheApp();
        app.m_arrBinLogTables.push_back(std::move(t));
        model.BuildLogTree(app);
        app.m_arrBinLogTables.clear();
    }
    void StartBinaryReader() {
        CVelquorApp& app = TheApp();
        app.m_nBinaryTreeTables = 0;
        app.m_bTreeReset = 0;
        app.m_bTreeBinaryAdded = 0;
    }

    // A run over all three kinds: redo shop.orders, shop.customers, crm.leads; binary shop.orders, crm.leads;
    // general shop.orders and one statement without a table.
    void BuildThreeKinds() {
        CVelquorApp& app = TheApp();
        app.m_arrTables.push_back(RedoTable("shop", "orders", {{"id", "int", 11, 0, "NOT NULL"}}, 3));
        app.m_arrTables.push_back(RedoTable("shop", "customers", {{"id", "int", 11, 0, "NOT NULL"}}, 1));
        app.m_arrTables.push_back(RedoTable("crm", "leads", {{"id", "int", 11, 0, "NOT NULL"}}));
        model.BuildLogTree(app);
        StartBinaryReader();
        SendBinaryTable(BinTable("shop", "orders", {{"id", "int", 0, 0, "not null"}}));
        SendBinaryTable(BinTable("crm", "leads", {{"id", "int", 0, 0, "not null"}}));
        app.m_arrGeneralTables.push_back(GenTable("shop", "orders", {"id"}));
        app.m_arrOtherTransactions.push_back(std::make_unique<OtherTransactionGeneral>());
        model.BuildLogTree(app);
    }

    MemoryTree tree;
    CLogTree model{tree};
};

// ---------------------------------------------------------------------------------------------------------
// Labels

TEST_F(TreeModelTest, ColumnLabelsOfTypedColumnsPerLogKind) {
    // Redo: the name list gives the key column first, the records keep the definition's order; each name is
    // shown with its own record.
    auto t = RedoTable("shop", "orders",
                       {{"name", "varchar", 40, 0, "NULL"}, {"id", "int", 11, 0, "NOT NULL"},
                        {"price", "decimal", 10, 2, "NULL"}});
    t->m_lstColumnNames = {"id", "name", "price"};
    EXPECT_EQ(RedoColumnLabels(*t), (std::vector<std::string>{"id ( int ( 11 )  , NOT NULL ) ",
                                                              "name ( varchar ( 40 )  , NULL ) ",
                                                              "price ( decimal ( 10 , 2 )  , NULL ) "}));
    // A name without any record gets no item.
    t->m_lstColumnNames.push_back("ghost");
    EXPECT_EQ(RedoColumnLabels(*t).size(), 3u);

    // Binary: no inner parentheses for length 0, the null text in upper case after two blanks.
    auto b = BinTable("shop", "orders",
                      {{"id", "int", 0, 0, "not null"}, {"name", "varchar", 20, 0, "null"},
                       {"price", "decimal", 10, 2, "null"}});
    EXPECT_EQ(BinaryColumnLabel(*b->m_arrColumns[0]), "id ( int ,  NOT NULL ) ");
    EXPECT_EQ(BinaryColumnLabel(*b->m_arrColumns[1]), "name ( varchar ( 20 )  ,  NULL ) ");
    EXPECT_EQ(BinaryColumnLabel(*b->m_arrColumns[2]), "price ( decimal ( 10 , 2 )  ,  NULL ) ");

    // General: the four per-column texts; an enum's member list reads as ( 1 ); missing entries read empty.
    struct General {
        std::vector<std::string> m_arrColumnNames, m_arrColumnTypes, m_arrColumnLengths, m_arrColumnOptions;
    } g{{"id", "state", "note", "tail"}, {"int", "ENUM", "text", "char"}, {"11", "'new','old'", "0"},
        {"not null auto_increment", "default 'new'", "null"}};
    EXPECT_EQ(treerec::GeneralColumnLabelOf(g, 0), "id ( int ( 11 )  ,  NOT NULL AUTO_INCREMENT ) ");
    EXPECT_EQ(treerec::GeneralColumnLabelOf(g, 1), "state ( ENUM ( 1 )  ,  DEFAULT 'NEW' ) ");
    EXPECT_EQ(treerec::GeneralColumnLabelOf(g, 2), "note ( text ,  NULL ) ");
    EXPECT_EQ(treerec::GeneralColumnLabelOf(g, 3), "tail ( char ,   ) ");
}

// ---------------------------------------------------------------------------------------------------------
// Building

TEST_F(TreeModelTest, RedoTreeHasTheLabelsPicturesAndBoxesAndLeavesOutUnchangedServerSchemas) {
    CVelquorApp& app = TheApp();
    app.m_arrTables.push_back(
        RedoTable("shop", "orders", {{"id", "int", 11, 0, "NOT NULL"}, {"price", "decimal", 10, 2, "NULL"}}, 4));
    app.m_arrTables.push_back(RedoTable("mysql", "user", {{"Host", "char", 60, 0, "NOT NULL"}}, 2));
    app.m_arrTables.push_back(RedoTable("sys", "sys_config", {{"variable", "varchar", 128, 0, "NOT NULL"}}));
    app.m_arrTables.push_back(RedoTable("", "nameless", {{"a", "int", 11, 0, "NULL"}}));
    app.m_arrTables.push_back(RedoTable("MySQL", "kept", {{"a", "int", 11, 0, "NULL"}}));
    app.m_arrTables.push_back(RedoTable("crm", "", {{"a", "int", 11, 0, "NULL"}}));
    app.m_arrTables.push_back(RedoTable("SHOP", "customers", {{"id", "int", 11, 0, "NOT NULL"}}, 1));
    int counted = 0;
    model.m_fnUpdateRecordCount = [&] { ++counted; };
    app.m_nRecordCount = 9;

    EXPECT_EQ(model.BuildLogTree(app), 0);

    TreeItem root = tree.Root();
    ASSERT_TRUE(root);
    EXPECT_EQ(tree.Text(root), "/srv/data/");
    EXPECT_EQ(tree.Picture(root), PIC_SERVER);
    EXPECT_EQ(ChildTexts(tree, root), std::vector<std::string>{"/srv/data/ib_logfile(REDO LOGS)"});
    TreeItem branch = tree.FirstChild(root);
    EXPECT_EQ(tree.Picture(branch), PIC_REDO_LOG);
    TreeItem dbs = At(tree, {app.m_strRedoLog, "DataBase"});
    ASSERT_TRUE(dbs);
    // sys without logged changes and the empty name are left out; mysql, whose rows the log changed, is shown,
    // and another letter case of it joins it; shop comes back in upper case and joins the first item; a database
    // whose only table has no name gets no table item.
    EXPECT_EQ(ChildTexts(tree, dbs), (std::vector<std::string>{"shop", "mysql", "crm"}));
    EXPECT_EQ(ChildTexts(tree, At(tree, {app.m_strRedoLog, "DataBase", "mysql", "Tables"})),
              (std::vector<std::string>{"user", "kept"}));
    TreeItem shop = At(tree, {app.m_strRedoLog, "DataBase", "shop"});
    EXPECT_EQ(tree.Picture(shop), PIC_DATABASE);
    EXPECT_EQ(ChildTexts(tree, shop), std::vector<std::string>{"Tables"});
    EXPECT_EQ(ChildTexts(tree, tree.FirstChild(shop)), (std::vector<std::string>{"orders", "customers"}));
    EXPECT_TRUE(ChildTexts(tree, At(tree, {app.m_strRedoLog, "DataBase", "crm", "Tables"})).empty());

    TreeItem orders = At(tree, {app.m_strRedoLog, "DataBase", "shop", "Tables", "orders"});
    TreeItem columns = tree.FirstChild(orders);
    EXPECT_EQ(tree.Picture(orders), PIC_TABLE);
    EXPECT_EQ(tree.Text(columns), "Columns");
    EXPECT_EQ(ChildTexts(tree, columns),
              (std::vector<std::string>{"id ( int ( 11 )  , NOT NULL ) ", "price ( decimal ( 10 , 2 )  , NULL ) "}));
    // Everything down to the tables is ticked; "Columns" and the columns have no box.
    for (TreeItem i : {root, branch, dbs, shop, tree.FirstChild(shop), orders}) EXPECT_EQ(tree.Check(i), TREE_CHECKED);
    EXPECT_EQ(tree.Check(columns), TREE_NO_BOX);
    EXPECT_EQ(tree.Check(tree.FirstChild(columns)), TREE_NO_BOX);
    EXPECT_EQ(tree.Picture(tree.FirstChild(columns)), PIC_COLUMNS);

    // Counters: the tables the tree shows, the transactions of every record, the record count.
    EXPECT_EQ(app.m_nRedoTables, 4);
    EXPECT_EQ(app.m_nRedoTransactions, 7);
    EXPECT_EQ(app.m_nRecordCount, 0);
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(app.m_bTreeReset, 1);
    EXPECT_EQ(app.m_bTreeRedoAdded, 1);
    EXPECT_TRUE(tree.IsExpanded(root) && tree.IsExpanded(branch) && tree.IsExpanded(dbs));

    // A second message of the same selection adds no second redo branch.
    model.BuildLogTree(app);
    EXPECT_EQ(Children(tree, root).size(), 1u);
}

// A table the log holds twice (a TRUNCATE gives it a new id) is one table of the tree, and both records stay for
// the click and the save that read its rows.
TEST_F(TreeModelTest, DuplicateRedoRecordsGiveOneTableKeepingTheLaterOneWithRecordFlags) {
    CVelquorApp& app = TheApp();
    app.m_arrTables.push_back(RedoTable("shop", "orders", {{"a", "int", 11, 0, "NULL"}}));
    app.m_arrTables.push_back(RedoTable("crm", "leads", {{"a", "int", 11, 0, "NULL"}}));
    app.m_arrTables.push_back(RedoTable("SHOP", "Orders", {{"b", "int", 11, 0, "NULL"}}));
    app.m_arrTables.back()->m_arrRecFlag = {1};
    app.m_arrTables.push_back(RedoTable("crm", "LEADS", {{"c", "int", 11, 0, "NULL"}}));
    app.m_arrTables.push_back(RedoTable("crm", "other", {{"d", "int", 11, 0, "NULL"}}));
    app.m_arrTables.push_back(RedoTable("shop", "orders", {{"e", "int", 11, 0, "NULL"}}));
    model.BuildLogTree(app);

    ASSERT_EQ(app.m_arrTables.size(), 6u);  // every record stays, in its place
    EXPECT_EQ(app.m_arrTables[2]->m_strTable, "Orders");
    EXPECT_EQ(app.m_arrTables[5]->m_strTable, "orders");
    // The item's text and columns: of the later record with flags for shop.orders, of the earlier for crm.leads.
    EXPECT_EQ(ChildTexts(tree, At(tree, {app.m_strRedoLog, "DataBase", "SHOP", "Tables", "Orders", "Columns"})),
              std::vector<std::string>{"b ( int ( 11 )  , NULL ) "});
    EXPECT_EQ(ChildTexts(tree, At(tree, {app.m_strRedoLog, "DataBase", "crm", "Tables", "leads", "Columns"})),
              std::vector<std::string>{"a ( int ( 11 )  , NULL ) "});
    TreeItem shopTables = At(tree, {app.m_strRedoLog, "DataBase", "SHOP", "Tables"});
    ASSERT_TRUE(shopTables);
    EXPECT_EQ(ChildTexts(tree, shopTables), std::vector<std::string>{"Orders"});
    EXPECT_EQ(ChildTexts(tree, At(tree, {app.m_strRedoLog, "DataBase", "crm", "Tables"})),
              (std::vector<std::string>{"leads", "other"}));
}

TEST_F(TreeModelTest, BinaryReaderMessagesGrowOneDatabaseAndARunKeepsEveryKindsBranch) {
    CVelquorApp& app = TheApp();
    BuildThreeKinds();

    TreeItem root = tree.Root();
    EXPECT_EQ(ChildTexts(tree, root), (std::vector<std::string>{app.m_strRedoLog, app.m_strBinlogPath,
                                                                app.m_strGeneralLabel}));
    // The redo branch survives the binary reader's fresh tree, with its tables, and its counters stay.
    EXPECT_EQ(ChildTexts(tree, At(tree, {app.m_strRedoLog, "DataBase", "shop", "Tables"})),
              (std::vector<std::string>{"orders", "customers"}));
    EXPECT_EQ(app.m_nRedoTables, 3);
    EXPECT_EQ(app.m_nRedoTransactions, 4);
    // Binary: one "DataBase" folder; each message's table under its database.
    EXPECT_EQ(ChildTexts(tree, At(tree, {app.m_strBinlogPath})), std::vector<std::string>{"DataBase"});
    EXPECT_EQ(ChildTexts(tree, At(tree, {app.m_strBinlogPath, "DataBase"})),
              (std::vector<std::string>{"shop", "crm"}));
    EXPECT_EQ(ChildTexts(tree, At(tree, {app.m_strBinlogPath, "DataBase", "shop", "Tables", "orders", "Columns"})),
              std::vector<std::string>{"id ( int ,  NOT NULL ) "});
    EXPECT_EQ(app.m_nBinaryTreeTables, 2);
    EXPECT_EQ(app.m_bBinlogResults, 1);
    // General: "DataBase" and then "Other Transaction".
    EXPECT_EQ(ChildTexts(tree, At(tree, {app.m_strGeneralLabel})),
              (std::vector<std::string>{"DataBase", "Other Transaction"}));
    EXPECT_EQ(tree.Picture(At(tree, {app.m_strGeneralLabel, "Other Transaction"})), PIC_RECORD);
    EXPECT_EQ(ChildTexts(tree, At(tree, {app.m_strGeneralLabel, "DataBase", "shop", "Tables", "orders", "Columns"})),
              std::vector<std::string>{"id (  ,   ) "});
    EXPECT_EQ(app.m_nGeneralTables, 1);

    // Two binary tables of one database, one message each, share the database item.
    ResetApp();
    SetUp();
    StartBinaryReader();
    SendBinaryTable(BinTable("shop", "orders"));
    SendBinaryTable(BinTable("Shop", "customers"));
    SendBinaryTable(BinTable("mysql", "user"));
    EXPECT_EQ(ChildTexts(tree, tree.Root()), std::vector<std::string>{app.m_strBinlogPath});
    EXPECT_EQ(ChildTexts(tree, At(tree, {app.m_strBinlogPath, "DataBase"})), std::vector<std::string>{"shop"});
    EXPECT_EQ(ChildTexts(tree, At(tree, {app.m_strBinlogPath, "DataBase", "shop", "Tables"})),
              (std::vector<std::string>{"orders", "customers"}));
    EXPECT_EQ(app.m_nBinaryTreeTables, 3);
}

// ---------------------------------------------------------------------------------------------------------
// Check boxes

TEST_F(TreeModelTest, CheckStatesPropagateUpAndDown) {
    CVelquorApp& app = TheApp();
    app.m_arrTables.push_back(RedoTable("shop", "orders", {{"id", "int", 11, 0, "NOT NULL"}}));
    app.m_arrTables.push_back(RedoTable("shop", "customers", {{"id", "int", 11, 0, "NOT NULL"}}));
    app.m_arrTables.push_back(RedoTable("crm", "leads", {{"id", "int", 11, 0, "NOT NULL"}}));
    model.BuildLogTree(app);
    const std::string b = app.m_strRedoLog;
    TreeItem root = tree.Root();
    TreeItem branch = At(tree, {b});
    TreeItem dbs = At(tree, {b, "DataBase"});
    TreeItem shop = At(tree, {b, "DataBase", "shop"});
    TreeItem shopTables = At(tree, {b, "DataBase", "shop", "Tables"});
    TreeItem orders = At(tree, {b, "DataBase", "shop", "Tables", "orders"});
    TreeItem customers = At(tree, {b, "DataBase", "shop", "Tables", "customers"});
    TreeItem crm = At(tree, {b, "DataBase", "crm"});
    TreeItem leads = At(tree, {b, "DataBase", "crm", "Tables", "leads"});
    TreeItem ordersColumns = tree.FirstChild(orders);
    TreeItem ordersId = tree.FirstChild(ordersColumns);

    const std::vector<TreeItem> watched{root, branch, dbs, shop, shopTables, orders, customers, crm, leads,
                                        ordersColumns, ordersId};
    constexpr int N = TREE_NO_BOX, U = TREE_UNCHECKED, C = TREE_CHECKED, P = TREE_PARTLY;
    struct Step {
        const char* what;
        TreeItem click;
        std::vector<int> states;  // of `watched`, after the click
    } steps[] = {
        {"untick one table", orders, {P, P, P, P, P, U, C, C, C, N, N}},
        {"untick the database's last table", customers, {P, P, P, U, U, U, U, C, C, N, N}},
        {"untick the other database's table", leads, {U, U, U, U, U, U, U, U, U, N, N}},
        {"tick one table again", leads, {P, P, P, U, U, U, U, C, C, N, N}},
        {"tick a Tables folder: its tables follow", shopTables, {C, C, C, C, C, C, C, C, C, N, N}},
        {"untick one table again", customers, {P, P, P, P, P, C, U, C, C, N, N}},
        {"a partly ticked node unticks every descendant", dbs, {U, U, U, U, U, U, U, U, U, N, N}},
        {"a column has no box and changes nothing", ordersId, {U, U, U, U, U, U, U, U, U, N, N}},
        {"nor does the Columns folder", ordersColumns, {U, U, U, U, U, U, U, U, U, N, N}},
        {"the root ticks everything down to the tables", root, {C, C, C, C, C, C, C, C, C, N, N}},
    };
    for (const Step& s : steps) {
        model.ToggleCheck(s.click);
        std::vector<int> got;
        for (TreeItem i : watched) got.push_back(tree.Check(i));
        EXPECT_EQ(got, s.states) << s.what;
    }
    EXPECT_TRUE(model.AreSiblingsChecked(ordersColumns));  // no box counts as checked
}

// ---------------------------------------------------------------------------------------------------------
// Collection and unticking

TEST_F(TreeModelTest, CollectsTheTickedTablesOfEachKind) {
    CVelquorApp& app = TheApp();
    BuildThreeKinds();
    // Same table name in two redo databases; untick one redo table and one binary table; make a table partly
    // ticked (only state 2 counts).
    app.m_arrTables.push_back(RedoTable("crm", "orders"));
    model.ToggleCheck(At(tree, {app.m_strRedoLog, "DataBase", "shop", "Tables", "customers"}));
    model.ToggleCheck(At(tree, {app.m_strBinlogPath, "DataBase", "crm", "Tables", "leads"}));
    TreeItem crmTables = At(tree, {app.m_strRedoLog, "DataBase", "crm", "Tables"});
    TreeItem crmOrders = tree.Append(crmTables, "orders", PIC_TABLE, TREE_CHECKED);
    tree.Append(crmTables, "half", PIC_TABLE, TREE_PARTLY);
    (void)crmOrders;

    EXPECT_EQ(model.CollectCheckedTables(app, 0), 1);
    auto sel = [](const std::vector<StructTableSel>& v) {
        std::vector<std::string> out;
        for (const auto& s : v) out.push_back(s.m_strDatabase + "." + s.m_strTable);
        return out;
    };
    EXPECT_EQ(sel(app.m_arrRedoTableSel), (std::vector<std::string>{"shop.orders", "crm.leads", "crm.orders"}));
    EXPECT_EQ(app.m_arrTables[0]->m_bSelected, 1);  // shop.orders
    EXPECT_EQ(app.m_arrTables[1]->m_bSelected, 0);  // shop.customers, unticked
    EXPECT_EQ(app.m_arrTables[3]->m_bSelected, 1);  // crm.orders: the first record of that database

    // Kind 0 appends to what is there; kinds 1 and 2 start afresh.
    model.CollectCheckedTables(app, 0);
    EXPECT_EQ(app.m_arrRedoTableSel.size(), 6u);
    app.m_arrBinaryTableSel.push_back({"stale", "stale"});
    model.CollectCheckedTables(app, 1);
    EXPECT_EQ(sel(app.m_arrBinaryTableSel), std::vector<std::string>{"shop.orders"});
    model.CollectCheckedTables(app, 2);
    EXPECT_EQ(sel(app.m_arrGeneralTableSel), std::vector<std::string>{"shop.orders"});
    EXPECT_EQ(app.m_arrOtherSel, std::vector<std::string>{"Other Transaction"});
    model.ToggleCheck(At(tree, {app.m_strGeneralLabel, "Other Transaction"}));
    model.CollectCheckedTables(app, 2);
    EXPECT_TRUE(app.m_arrOtherSel.empty());

    // The binary branch as the root's first child (no redo results) is found too; an unticked "DataBase"
    // folder collects nothing.
    ResetApp();
    SetUp();
    StartBinaryReader();
    SendBinaryTable(BinTable("shop", "orders"));
    SendBinaryTable(BinTable("crm", "orders"));
    model.CollectCheckedTables(app, 1);
    EXPECT_EQ(sel(app.m_arrBinaryTableSel), (std::vector<std::string>{"shop.orders", "crm.orders"}));
    tree.SetCheck(At(tree, {app.m_strBinlogPath, "DataBase"}), TREE_UNCHECKED);
    model.CollectCheckedTables(app, 1);
    EXPECT_TRUE(app.m_arrBinaryTableSel.empty());
}

TEST_F(TreeModelTest, ASavedTableIsUntickedUnderItsOwnDatabase) {
    CVelquorApp& app = TheApp();
    StartBinaryReader();
    SendBinaryTable(BinTable("shop", "orders"));
    SendBinaryTable(BinTable("shop", "customers"));
    SendBinaryTable(BinTable("crm", "orders"));
    model.CollectCheckedTables(app, 1);
    ASSERT_EQ(app.m_arrBinaryTableSel.size(), 3u);
    const std::string b = app.m_strBinlogPath;
    TreeItem shopOrders = At(tree, {b, "DataBase", "shop", "Tables", "orders"});
    TreeItem crmOrders = At(tree, {b, "DataBase", "crm", "Tables", "orders"});

    app.m_nSaveKind = LogKind::Binary;
    app.m_strCurrentTable = "crm";
    EXPECT_EQ(model.SelectTableItem(app, 2), 0);
    EXPECT_EQ(tree.Check(crmOrders), TREE_UNCHECKED);
    EXPECT_EQ(tree.Check(shopOrders), TREE_CHECKED);
    EXPECT_EQ(tree.Check(At(tree, {b, "DataBase", "crm"})), TREE_UNCHECKED);
    EXPECT_EQ(tree.Check(At(tree, {b, "DataBase"})), TREE_PARTLY);
    EXPECT_EQ(tree.Check(tree.Root()), TREE_PARTLY);

    // The selection's own database decides, also when the sender left the database name empty.
    app.m_strCurrentTable.clear();
    model.SelectTableItem(app, 0);
    EXPECT_EQ(tree.Check(shopOrders), TREE_UNCHECKED);
    EXPECT_EQ(tree.Check(At(tree, {b, "DataBase", "shop"})), TREE_PARTLY);

    // An index beyond the selection, or another kind, changes nothing.
    model.SelectTableItem(app, 3);
    app.m_nSaveKind = LogKind::Redo;
    model.SelectTableItem(app, 1);
    EXPECT_EQ(tree.Check(At(tree, {b, "DataBase", "shop", "Tables", "customers"})), TREE_CHECKED);

    // The general log's other statements.
    app.m_arrGeneralTables.push_back(GenTable("shop", "orders", {"id"}));
    app.m_arrOtherTransactions.push_back(std::make_unique<OtherTransactionGeneral>());
    model.BuildLogTree(app);
    model.CollectCheckedTables(app, 2);
    ASSERT_EQ(app.m_arrOtherSel.size(), 1u);
    app.m_nSaveKind = LogKind::Other;
    model.SelectTableItem(app, 0);
    EXPECT_EQ(tree.Check(At(tree, {app.m_strGeneralLabel, "Other Transaction"})), TREE_UNCHECKED);
    EXPECT_EQ(tree.Check(At(tree, {app.m_strGeneralLabel})), TREE_PARTLY);
}

// ---------------------------------------------------------------------------------------------------------
// The label click

TEST_F(TreeModelTest, LabelClickOpensTheClickedTableOfItsKind) {
    CVelquorApp& app = TheApp();
    app.m_pEngine = new CRecoveryEngine();
    app.m_strRedoLog = "/srv/data (copy)/ib_logfile(REDO LOGS)";  // parentheses in the folder
    app.m_arrTables.push_back(RedoTable("shop", "orders", {{"id", "int", 11, 0, "NOT NULL"}, {"", "int", 1, 0, ""}}));
    app.m_arrTables.push_back(RedoTable("crm", "Orders", {{"id", "int", 11, 0, "NOT NULL"}}));
    app.m_arrTables.push_back(RedoTable("crm", "nodef"));
    model.BuildLogTree(app);
    const std::string r = app.m_strRedoLog;

    TableClickPlan p = PlanLabelClick(app, tree, At(tree, {r, "DataBase", "crm", "Tables", "Orders"}));
    EXPECT_EQ(p.kind, TableClickPlan::REDO);
    EXPECT_EQ(p.tableIndex, 1);  // the table of the database it was clicked under
    EXPECT_TRUE(p.openViews && p.startRun);
    EXPECT_EQ(p.columnLayout, kSpecRedoTable);
    EXPECT_EQ(p.dataViewNames, std::vector<std::string>{"id"});
    EXPECT_EQ(app.m_bViewRedo, 1);
    EXPECT_EQ(app.m_bViewBinary + app.m_bViewGeneral + app.m_bOtherTransactions, 0);
    EXPECT_EQ(PlanLabelClick(app, tree, At(tree, {r, "DataBase", "shop", "Tables", "orders"})).dataViewNames,
              (std::vector<std::string>{"id", ""}));

    // Without column definitions: the notice of the server version, no run, and no count of the table before.
    app.m_nRecordCount = 7;
    p = PlanLabelClick(app, tree, At(tree, {r, "DataBase", "crm", "Tables", "nodef"}));
    EXPECT_EQ(p.notice, kNoFrm);
    EXPECT_EQ(app.m_nRecordCount, 0);
    EXPECT_TRUE(p.openViews);
    EXPECT_FALSE(p.startRun);
    // The table's .frm file is there but gives no column (an empty file): the notice says so, not that it is missing.
    {
        test::TempDir folder;
        std::filesystem::create_directory(folder / "crm");
        { std::ofstream(folder / "crm" / "nodef.frm"); }
        const std::string before = app.m_strDataFolder;
        app.m_strDataFolder = folder.Path().string();
        EXPECT_EQ(PlanLabelClick(app, tree, At(tree, {r, "DataBase", "crm", "Tables", "nodef"})).notice, kFrmUnreadable);
        app.m_strDataFolder = before;
    }
    app.m_nServerVersion = 8;
    EXPECT_EQ(PlanLabelClick(app, tree, At(tree, {r, "DataBase", "crm", "Tables", "nodef"})).notice, kNoDefinition8);

    // Any other item: the zero record count and the welcome picture.
    app.m_nRecordCount = 5;
    p = PlanLabelClick(app, tree, At(tree, {r, "DataBase", "crm"}));
    EXPECT_TRUE(p.showIdle);
    EXPECT_FALSE(p.startRun || p.openViews);
    EXPECT_EQ(app.m_nRecordCount, 0);
    app.m_nRecordCount = 5;
    p = PlanLabelClick(app, tree, tree.Root());
    EXPECT_TRUE(p.showIdle);
    EXPECT_EQ(app.m_nRecordCount, 0);

    // No engine: nothing at all.
    delete app.m_pEngine;
    app.m_pEngine = nullptr;
    p = PlanLabelClick(app, tree, At(tree, {r, "DataBase", "crm", "Tables", "Orders"}));
    EXPECT_FALSE(p.openViews || p.showIdle || p.showWelcome);
}

TEST_F(TreeModelTest, BinaryTableClickStartsTheBrowseRunWithAnEmptiedWorkArray) {
    CVelquorApp& app = TheApp();
    app.m_pEngine = new CRecoveryEngine();
    StartBinaryReader();
    SendBinaryTable(BinTable("shop", "orders"));
    SendBinaryTable(BinTable("shop", "customers"));
    app.m_arrBinLogTables.push_back(BinTable("shop", "orders"));  // what a previous browse left

    TableClickPlan p = PlanLabelClick(app, tree, At(tree, {app.m_strBinlogPath, "DataBase", "shop", "Tables", "customers"}));
    EXPECT_EQ(p.kind, TableClickPlan::BINARY);
    EXPECT_EQ(p.columnLayout, kSpecLogTable);
    EXPECT_TRUE(p.dataViewNames.empty());  // the run sends the Data View columns itself
    EXPECT_EQ(app.m_bViewBinary, 1);

    test::RecordingTarget target;
    app.m_nCurTable = 7;
    StartTableBrowse(app, p, &target);
    EXPECT_TRUE(app.m_arrBinLogTables.empty());
    EXPECT_EQ(app.m_bIdle, 0);
    EXPECT_EQ(app.m_nCurTable, 0);
    ASSERT_TRUE(target.WaitForCompletion());
    EXPECT_EQ(CRecoverThread::LastRun(), CRecoverThread::RunKind::Browse);
    EXPECT_EQ(target.Count(WM_PROCESS_COMPLETE), 1);

    // "Other Transaction" without general tables: nothing to browse.
    app.m_bIdle = 1;
    app.m_arrGeneralTables.push_back(GenTable("shop", "orders", {"id"}));
    model.BuildLogTree(app);
    TreeItem other = At(tree, {app.m_strGeneralLabel, "Other Transaction"});
    ASSERT_TRUE(other);
    p = PlanLabelClick(app, tree, other);
    EXPECT_EQ(p.kind, TableClickPlan::OTHER);
    EXPECT_EQ(p.columnLayout, kSpecOther);
    EXPECT_EQ(app.m_bOtherTransactions, 1);
    app.m_arrGeneralTables.clear();
    p = PlanLabelClick(app, tree, other);
    EXPECT_TRUE(p.showIdle);
    EXPECT_FALSE(p.startRun);
}

}  // namespace
}  // namespace velquor
