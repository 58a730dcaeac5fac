// The log tree and the record list in real windows on the virtual display, hosted in a plain frame that
// routes the worker's messages to them as the main frame does.
#include <gtest/gtest.h>

#include <algorithm>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/imagpng.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stdpaths.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "schema/TableInfo.h"
#include "ui/Controls.h"
#include "ui/LeftView.h"
#include "ui/UiBridge.h"

namespace velquor {
namespace {

// Runs one round of the window thread's work: native events first, then events queued inside the
// program, then idle handling. With no active event loop only the last two run, which is why SetUp
// makes sure that a loop is active.
void PumpOnce() {
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
    if (wxTheApp) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();  // also deletes the windows closed meanwhile
    }
}

// Tests the condition before the clock, so a condition that already holds returns true without
// pumping, and one that comes true in the last round still counts. The timeout is looked at only
// between rounds, so a slow handler can make the wait longer than asked.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        PumpOnce();
        // The short sleep leaves the processor to worker threads and the display server instead of
        // spinning on the condition.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Pumps for a fixed time by waiting for a condition that is simply the end of that time. The inner
// timeout is one second longer, so the condition and not the timeout normally ends the wait: for
// 300 ms the condition turns true after 300 ms and the timeout would come at 1300 ms.
void PumpFor(std::chrono::milliseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    PumpUntil([&] { return std::chrono::steady_clock::now() > end; }, d + std::chrono::seconds(1));
}

// What the window shows, read from the screen (its outer rectangle); also written to
// build/screenshots/<name>.png.
wxImage Screenshot(wxWindow* w, const std::string& name) {
    // The pixels come from the screen, so the window has to be on top and painted first; the pause
    // lets the raise and the repaint be handled.
    w->Raise();
    PumpFor(std::chrono::milliseconds(300));
    const std::string file = velquor::uitest::SaveScreenshot(w, name);
    wxImage img;
    // If no file was written the image stays invalid, so a caller that reads pixels should test
    // IsOk() first.
    if (!file.empty()) img.LoadFile(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG);
    return img;
}

// A plain frame hosting the two views and a Data View list, with the message routing of the main frame.
class HostFrame : public wxFrame {
public:
    // The views are created before the bridge because Handle() uses both of them, and the
    // callbacks are filled in before Connect() hands the host to the left view. Most callbacks
    // only count or record their calls, so a test can check what the views asked for without the
    // main frame's real windows.
    HostFrame() : wxFrame(nullptr, wxID_ANY, "Velquor views", wxPoint(0, 0), wxSize(1000, 700)) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        splitter = new wxSplitterWindow(this, wxID_ANY);
        left = new CLeftView(splitter);
        right = new CVelquorView(splitter);
        splitter->SplitVertically(left, right, 380);
        dataView = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 140), wxLC_REPORT);
        // The splitter takes all spare height (proportion 1), while the Data View list keeps its
        // own 140 pixels (proportion 0).
        sizer->Add(splitter, 1, wxEXPAND);
        sizer->Add(dataView, 0, wxEXPAND);
        SetSizer(sizer);

        bridge = MakeUiBridge([this](std::uint32_t m, std::uintptr_t w, std::intptr_t l) { return Handle(m, w, l); });
        host = std::make_shared<CViewHost>();
        // Hands out a plain pointer; the frame keeps the bridge, so the pointer is good only while
        // the frame lives.
        host->notifyTarget = [this] { return bridge.get(); };
        host->updateRecordCount = [this] { ++recordCountShown; };
        host->dataViewList = [this] { return dataView; };
        host->showDataView = [this] { ++dataViewShown; };
        // Nothing is decoded here: the record number and log suffix are kept as a pair, which the
        // row click test compares with the clicked row's key.
        host->processTableRecords = [this](int record, const std::string& suffix) {
            decoded.emplace_back(record, suffix);
        };
        host->showNotice = [this](const std::string& text) { notices.push_back(text); };
        host->showQueryDetails = [this] { ++detailsShown; };
        left->Connect(right, host);
        left->OnInitialUpdate();
        Show();
        Layout();
    }

    // Receives what is sent through the bridge and passes it to the view that handles it; the
    // view's result becomes the sender's answer. Messages not listed are answered with 0.
    std::intptr_t Handle(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
        CVelquorApp& app = TheApp();
        switch (msg) {
            case WM_BUILD_LOG_TREE:
                return left->OnBuildLogTree(w, l);
            case WM_COLLECT_CHECKED_TABLES:
                return left->OnCollectCheckedTables(w, l);
            case WM_SELECT_TABLE_ITEM:
                return left->OnSelectTableItem(w, l);
            case WM_ADD_QUERY_ROWS:
                return right->OnAddQueryRows(w, l);
            // The end of a run: the program state goes back to idle here, and the tests wait for
            // exactly this before they click again, since clicks do little while m_bIdle is 0.
            case WM_PROCESS_COMPLETE:
                app.m_pRecoverThread = nullptr;
                app.m_bIdle = 1;
                ++completed;
                return 0;
            default:
                return 0;
        }
    }

    // The windows are plain pointers because wxWidgets parents delete their children; only the
    // bridge and the host are held by smart pointers.
    wxSplitterWindow* splitter;
    CLeftView* left;
    CVelquorView* right;
    wxListCtrl* dataView;
    std::unique_ptr<MessageBridge> bridge;
    std::shared_ptr<CViewHost> host;
    // Counters of callback calls and finished runs. They only grow, so a test that checks one step
    // notes the value before it and compares the difference.
    int recordCountShown = 0, dataViewShown = 0, detailsShown = 0, completed = 0;
    std::vector<std::pair<int, std::string>> decoded;
    std::vector<std::string> notices;
};

// Builds a binary log table from tuples of name, type, length and null text. Each column is
// reachable in two ways, through the linked list from m_pFirstColumn and through m_arrColumns, and
// both must hold the same columns in the same order. A length of 0 stands for a type shown without
// a length.
std::unique_ptr<BinLogInfo> BinTable(const std::string& db, const std::string& table,
                                     std::vector<std::tuple<std::string, std::string, int, std::string>> cols) {
    auto t = std::make_unique<BinLogInfo>();
    t->m_strDatabase = db;
    t->m_strTable = table;
    // The tail of the list: null for the first column, which therefore goes to m_pFirstColumn,
    // while later ones are hung on the previous column's m_pNext.
    BinColumnInfo* last = nullptr;
    for (auto& [name, type, length, null] : cols) {
        auto* c = new BinColumnInfo();
        c->m_strName = name;
        c->m_strType = type;
        // The field has 16 bits, so lengths given to this helper have to stay within 0 to 65535.
        c->m_nLength = static_cast<std::uint16_t>(length);
        c->m_strNull = null;
        (last ? last->m_pNext : t->m_pFirstColumn) = c;
        last = c;
        t->m_arrColumns.push_back(c);
    }
    return t;
}

// Builds a redo log table whose columns are all "int", length 11, "NOT NULL". AppendColumn() makes
// the column, and the column array and the name list are filled in step with it. An empty name
// list gives a table without columns, which the click test uses as a table without a definition.
std::unique_ptr<TableInfo> RedoTable(const std::string& db, const std::string& table,
                                     std::vector<std::string> columns) {
    auto t = std::make_unique<TableInfo>();
    t->m_strDatabase = db;
    t->m_strTable = table;
    for (const std::string& n : columns) {
        ColumnInfo* c = t->AppendColumn();
        c->m_strName = n;
        c->m_strType = "int";
        c->m_nLength = 11;
        c->m_strNull = "NOT NULL";
        t->m_arrColumns.push_back(c);
        t->m_lstColumnNames.push_back(n);
    }
    return t;
}

// Gives each test a fresh program state and a shown HostFrame. Tests either call the views
// directly on the window thread or send messages from a second thread through RunOnWorker(), and
// then read the result from the tree, the list, the program object and the frame's counters.
class TreeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The windows need an active event loop to pump; the program's start may not have made one.
        if (!wxEventLoopBase::GetActive()) {
            m_loop = std::make_unique<wxGUIEventLoop>();
            m_activator = std::make_unique<wxEventLoopActivator>(m_loop.get());
        }
        // The shared program object outlives a single test, so it is reset before the flags, paths
        // and engine of this test are set; the frame comes last and finds them in place.
        test::ResetApp();
        CVelquorApp& app = TheApp();
        app.m_bTreeReset = app.m_bTreeRedoAdded = app.m_bTreeBinaryAdded = 0;
        app.m_nBinaryTreeTables = 0;
        app.m_bDataDirSelected = 1;
        app.m_strRedoFolder = "/var/lib/mysql-copy/";
        // These three labels become the texts of the log branches, and the tests use them as the
        // first step of their tree paths.
        app.m_strRedoLog = "/var/lib/mysql-copy/ib_logfile(REDO LOGS)";
        app.m_strBinlogPath = "/var/lib/mysql-copy/mysql-bin.00000(BINARY LOGS)";
        app.m_strGeneralLabel = "/var/lib/mysql-copy/host.log(GENERAL LOGS)";
        app.m_pEngine = new CRecoveryEngine();
        frame = new HostFrame();
        // Clicks and screenshots need the window really on the display, so no test body starts
        // before it is.
        ASSERT_TRUE(PumpUntil([&] { return frame->IsShownOnScreen(); }));
    }
    void TearDown() override {
        // Waits for worker runs to finish first, because their messages end in this frame's
        // handler and views.
        PumpUntil([] { return CRecoverThread::ActiveRuns() == 0; });
        PumpFor(std::chrono::milliseconds(20));
        frame->Hide();
        // Destroy() on a top-level window only schedules the deletion; the pumping after it
        // carries the deletion out while an event loop is still active.
        frame->Destroy();
        PumpFor(std::chrono::milliseconds(20));
        test::ResetApp();
        // The activator refers to the loop and puts the previous one back when it goes, so it has
        // to go before the loop. Both are null, and the resets do nothing, when the program
        // already had an active loop.
        m_activator.reset();
        m_loop.reset();
    }

    // A worker thread doing what the readers do: fill the arrays and ask for the tree through the bridge.
    void RunOnWorker(const std::function<void(MessageTarget&)>& work) {
        bool done = false;
        std::thread worker([&] {
            work(*frame->bridge);
            done = true;
        });
        // The window thread pumps while the worker runs and joins only afterwards; joined at once,
        // it could handle no event until the work was over.
        const bool finished = PumpUntil([&] { return done; });
        // Joined before the assertion, because a failing ASSERT returns at once and destroying a
        // thread that is still joinable ends the whole program.
        worker.join();
        ASSERT_TRUE(finished);
    }

    // Imitates a reader that reports tables one by one: the array holds a single table at each
    // message and is emptied after it. For two tables the tree is thus asked to grow twice, and it
    // has to add the second table to the branch made for the first.
    static void BinaryReader(MessageTarget& target, std::vector<std::unique_ptr<BinLogInfo>> tables) {
        CVelquorApp& app = TheApp();
        // The count and the two flags are cleared once per log and not per table, so they carry
        // over from one table's message to the next.
        app.m_nBinaryTreeTables = 0;
        app.m_bTreeReset = 0;
        app.m_bTreeBinaryAdded = 0;
        for (auto& t : tables) {
            app.m_arrBinLogTables.push_back(std::move(t));
            target.Send(WM_BUILD_LOG_TREE, 0, 0);
            app.m_arrBinLogTables.clear();
        }
    }

    HostFrame* frame = nullptr;
    std::unique_ptr<wxGUIEventLoop> m_loop;
    std::unique_ptr<wxEventLoopActivator> m_activator;
};

// Two tables arrive in two separate messages, and the test checks that they share one branch, one
// database item and one "Tables" folder, then that the result is visible on the screen.
TEST_F(TreeViewTest, ABinaryLogWithTwoCreatedTablesShowsBothUnderTheirDatabase) {
    RunOnWorker([](MessageTarget& target) {
        std::vector<std::unique_ptr<BinLogInfo>> tables;
        tables.push_back(BinTable("shop", "orders",
                                  {{"id", "int", 0, "not null"}, {"customer", "varchar", 40, "null"},
                                   {"placed", "datetime", 0, "null"}}));
        tables.push_back(BinTable("shop", "customers", {{"id", "int", 0, "not null"}, {"name", "varchar", 80, "null"}}));
        BinaryReader(target, std::move(tables));
    });
    CLeftView& tree = *frame->left;
    const std::string branch = TheApp().m_strBinlogPath;
    EXPECT_EQ(tree.GetItemText(tree.GetRootItem()).utf8_string(), "/var/lib/mysql-copy/");
    EXPECT_EQ(uitest::TreeTexts(tree, tree.GetRootItem()), std::vector<std::string>{branch});
    EXPECT_EQ(uitest::TreeTexts(tree, uitest::TreePath(tree, {branch, "DataBase"})), std::vector<std::string>{"shop"});
    const wxTreeItemId tables = uitest::TreePath(tree, {branch, "DataBase", "shop", "Tables"});
    // A path with a missing step gives an invalid item, so this stops the test before the item is
    // used.
    ASSERT_TRUE(tables.IsOk());
    EXPECT_EQ(uitest::TreeTexts(tree, tables), (std::vector<std::string>{"orders", "customers"}));
    const wxTreeItemId orders = uitest::TreePath(tree, {branch, "DataBase", "shop", "Tables", "orders"});
    const wxTreeItemId columns = uitest::TreePath(tree, {branch, "DataBase", "shop", "Tables", "orders", "Columns"});
    // The texts show the formatting rules: length 0 leaves the parentheses out ("int"), length 40
    // gives "varchar ( 40 )", and the null text is in capitals. The blanks, also the one at the
    // end, are part of the compared text.
    EXPECT_EQ(uitest::TreeTexts(tree, columns), (std::vector<std::string>{"id ( int ,  NOT NULL ) ",
                                                              "customer ( varchar ( 40 )  ,  NULL ) ",
                                                              "placed ( datetime ,  NULL ) "}));
    EXPECT_EQ(tree.GetCheckState(orders), TREE_CHECKED);
    EXPECT_EQ(tree.GetItemState(columns), wxTREE_ITEMSTATE_NONE);  // no box at all
    EXPECT_EQ(tree.GetItemImage(orders), PIC_TABLE);
    EXPECT_TRUE(tree.IsExpanded(uitest::TreePath(tree, {branch})));
    // The count adds up over both messages, one table each.
    EXPECT_EQ(TheApp().m_nBinaryTreeTables, 2);

    // As the user opens them.
    tree.Expand(uitest::TreePath(tree, {branch, "DataBase", "shop"}));
    tree.Expand(tables);
    tree.Expand(orders);
    tree.Expand(columns);
    const wxImage shot = Screenshot(frame, "tree-binary-two-tables");
    ASSERT_TRUE(shot.IsOk());
    // The tree's white background and its dark texts are both there: the screen showed the window.
    int dark = 0, light = 0;
    // Samples every second pixel of the upper half, and only up to x = 300, which lies inside the
    // tree because the splitter stands at 380. A picture 700 high gives 175 x 150 = 26250 samples.
    for (int y = 0; y < shot.GetHeight() / 2; y += 2)
        for (int x = 0; x < 300; x += 2) {
            // The sum of the three colours runs from 0 for black to 765 for white. A grey of 60
            // gives 180 and counts as dark, 230 gives 690 and counts as neither, and 240 gives 720
            // and counts as light.
            const int v = shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y);
            dark += v < 200;
            light += v > 700;
        }
    EXPECT_GT(dark, 50);
    EXPECT_GT(light, 1000);
}

// Fills the tree from a redo, a binary and a general log in one run, then collects the ticked
// tables and unticks one by message. It guards against a later log's build replacing the branches
// of an earlier one.
TEST_F(TreeViewTest, ARunOverThreeLogKindsKeepsEveryBranch) {
    CVelquorApp& app = TheApp();
    RunOnWorker([](MessageTarget& target) {
        CVelquorApp& a = TheApp();
        a.m_arrTables.push_back(RedoTable("shop", "orders", {"id", "total"}));
        target.Send(WM_BUILD_LOG_TREE, 0, 0);  // the redo scan, once at its end
        std::vector<std::unique_ptr<BinLogInfo>> tables;
        tables.push_back(BinTable("shop", "orders", {{"id", "int", 0, "not null"}}));
        BinaryReader(target, std::move(tables));
        auto g = std::make_unique<GeneralLogInfo>();
        g->m_strDatabase = "crm";
        g->m_strTable = "leads";
        g->m_arrColumnNames = {"id"};
        a.m_arrGeneralTables.push_back(std::move(g));
        // This entry gives the general branch its "Other Transaction" item beside "DataBase".
        a.m_arrOtherTransactions.push_back(std::make_unique<OtherTransactionGeneral>());
        target.Send(WM_BUILD_LOG_TREE, 0, 0);  // the general log, once at its end
    });
    CLeftView& tree = *frame->left;
    EXPECT_EQ(uitest::TreeTexts(tree, tree.GetRootItem()),
              (std::vector<std::string>{app.m_strRedoLog, app.m_strBinlogPath, app.m_strGeneralLabel}));
    EXPECT_TRUE(uitest::TreePath(tree, {app.m_strRedoLog, "DataBase", "shop", "Tables", "orders"}).IsOk());
    EXPECT_TRUE(uitest::TreePath(tree, {app.m_strBinlogPath, "DataBase", "shop", "Tables", "orders"}).IsOk());
    EXPECT_TRUE(uitest::TreePath(tree, {app.m_strGeneralLabel, "DataBase", "crm", "Tables", "leads"}).IsOk());
    EXPECT_TRUE(uitest::TreePath(tree, {app.m_strGeneralLabel, "Other Transaction"}).IsOk());
    // Three build messages were sent, one for each log, yet the record count was refreshed only
    // once.
    EXPECT_EQ(frame->recordCountShown, 1);

    // Collection through the message, as the save asks for it.
    RunOnWorker([](MessageTarget& target) {
        TheApp().m_arrRedoTableSel.clear();
        // Afterwards the binary and the general selection hold one table each; the last argument
        // tells the two requests apart.
        EXPECT_EQ(target.Send(WM_COLLECT_CHECKED_TABLES, 0, 1), 1);
        EXPECT_EQ(target.Send(WM_COLLECT_CHECKED_TABLES, 0, 2), 1);
    });
    ASSERT_EQ(app.m_arrBinaryTableSel.size(), 1u);
    ASSERT_EQ(app.m_arrGeneralTableSel.size(), 1u);
    EXPECT_EQ(app.m_arrGeneralTableSel[0].m_strDatabase, "crm");
    EXPECT_EQ(app.m_arrOtherSel, std::vector<std::string>{"Other Transaction"});
    // The save kind is set before the message, since the message itself carries only zeros; with
    // the general log chosen, the table that loses its tick is "leads".
    app.m_nSaveKind = LogKind::General;
    RunOnWorker([](MessageTarget& target) { target.Send(WM_SELECT_TABLE_ITEM, 0, 0); });
    EXPECT_EQ(tree.GetCheckState(uitest::TreePath(tree, {app.m_strGeneralLabel, "DataBase", "crm", "Tables", "leads"})),
              TREE_UNCHECKED);
    // "Other Transaction" was collected as ticked just before, so the branch is only partly ticked
    // although its one table is off, and the root follows it.
    EXPECT_EQ(tree.GetCheckState(uitest::TreePath(tree, {app.m_strGeneralLabel})), TREE_PARTLY);
    EXPECT_EQ(tree.GetCheckState(tree.GetRootItem()), TREE_PARTLY);
}

// Goes through the places of an item that can be clicked: check box, label and expand button,
// first idle, then with a run active. It uses three tables, one of them without columns. The tree
// is built by a direct call because the test is already on the window thread.
TEST_F(TreeViewTest, ClicksOnCheckBoxesAndLabels) {
    CVelquorApp& app = TheApp();
    app.m_arrTables.push_back(RedoTable("shop", "orders", {"id", "total"}));
    app.m_arrTables.push_back(RedoTable("shop", "customers", {"id"}));
    app.m_arrTables.push_back(RedoTable("shop", "nodefinition", {}));
    frame->left->OnBuildLogTree();
    CLeftView& tree = *frame->left;
    const std::string r = app.m_strRedoLog;
    const wxTreeItemId orders = uitest::TreePath(tree, {r, "DataBase", "shop", "Tables", "orders"});
    const wxTreeItemId tables = uitest::TreePath(tree, {r, "DataBase", "shop", "Tables"});
    ASSERT_TRUE(orders.IsOk());
    // An item that is scrolled out or inside a closed folder has no bounding rectangle, so the
    // item is made visible and the tree gets time to settle before it is measured.
    tree.EnsureVisible(orders);
    PumpFor(std::chrono::milliseconds(100));

    // Where the check box and the label of the table item are.
    wxRect rect;
    ASSERT_TRUE(tree.GetBoundingRect(orders, rect, false));
    wxPoint box(-1, -1);
    // Walks from the left along the middle of the row until the hit test first reports the state
    // icon, then aims 3 pixels further in: a box first met at x = 60 is clicked at 63. This keeps
    // the test free of fixed icon sizes and indents.
    for (int x = 0; x < rect.GetRight() && box.x < 0; ++x) {
        int f = 0;
        const wxPoint p(x, rect.y + rect.height / 2);
        if (tree.HitTest(p, f) == orders && (f & wxTREE_HITTEST_ONITEMSTATEICON)) box = wxPoint(x + 3, p.y);
    }
    ASSERT_GE(box.x, 0) << "no check box on the table item";
    wxRect textRect;
    ASSERT_TRUE(tree.GetBoundingRect(orders, textRect, true));
    const wxPoint label(textRect.x + 3, textRect.y + textRect.height / 2);

    // A real click on the check box unticks the table and makes its folders partly ticked.
    wxUIActionSimulator sim;
    // The simulator takes screen coordinates, hence the conversion. The click comes back as an
    // ordinary event, so the new state has to be waited for.
    sim.MouseMove(tree.ClientToScreen(box));
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return tree.GetCheckState(orders) == TREE_UNCHECKED; }, std::chrono::seconds(5)));
    // The other two tables are still ticked, so the folder is partly ticked and not empty.
    EXPECT_EQ(tree.GetCheckState(tables), TREE_PARTLY);
    EXPECT_EQ(tree.GetCheckState(tree.GetRootItem()), TREE_PARTLY);
    EXPECT_EQ(tree.GetSelection(), orders);

    // While a run is active a click only moves the selection.
    app.m_bIdle = 0;
    // True means that the view dealt with the click itself, even when, as here, the tick must not
    // change.
    EXPECT_TRUE(tree.OnLButtonDown(box));
    EXPECT_EQ(tree.GetCheckState(orders), TREE_UNCHECKED);
    EXPECT_TRUE(tree.OnLButtonDown(label));
    // No list exists yet, so the label click during the run did not open the table.
    EXPECT_EQ(frame->right->m_pListCtrl, nullptr);
    app.m_bIdle = 1;
    EXPECT_TRUE(tree.OnLButtonDown(box));
    EXPECT_EQ(tree.GetCheckState(orders), TREE_CHECKED);
    // With "orders" ticked again all three tables are on, and the partial mark disappears up to
    // the root.
    EXPECT_EQ(tree.GetCheckState(tree.GetRootItem()), TREE_CHECKED);

    // A label click on the table opens it: record list columns, the sort mark, the Data View columns, and
    // the browse run, which ends with its completion message.
    EXPECT_TRUE(tree.OnLButtonDown(label));
    CMyListCtrl* list = frame->right->m_pListCtrl;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetColumnCount(), 5);
    EXPECT_EQ(list->m_nColumns, 5);
    wxListItem col;
    col.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
    list->GetColumn(3, col);
    EXPECT_EQ(col.GetText(), "Query");
    EXPECT_EQ(col.GetWidth(), 1000);
    EXPECT_EQ(list->GetSortIndicator(), 0);
    EXPECT_TRUE(list->IsAscendingSortIndicator());
    // One column for each column of the table: "id" and "total".
    EXPECT_EQ(frame->dataView->GetColumnCount(), 2);
    EXPECT_EQ(frame->dataViewShown, 1);
    EXPECT_EQ(app.m_bViewRedo, 1);
    // "orders" was added first, so its index in the table array is 0.
    EXPECT_EQ(app.m_nCurTable, 0);
    // The next steps need an idle program, so the browse run started by the click has to finish
    // first.
    ASSERT_TRUE(PumpUntil([&] { return frame->completed == 1 && app.m_bIdle == 1; }));
    EXPECT_EQ(CRecoverThread::LastRun(), CRecoverThread::RunKind::Browse);

    // A table without a definition: the views emptied, the notice, no run, and the record count of the emptied
    // list (not the previous table's) shown.
    const int countsShown = frame->recordCountShown;
    const wxTreeItemId nodef = uitest::TreePath(tree, {r, "DataBase", "shop", "Tables", "nodefinition"});
    tree.OnLabelClick(nodef);
    EXPECT_EQ(app.m_nRecordCount, 0);
    EXPECT_EQ(frame->recordCountShown, countsShown + 1);
    ASSERT_EQ(frame->notices.size(), 1u);
    EXPECT_EQ(frame->notices[0], ".frm file not found.......   ");
    // The list control itself stays; only its columns are gone. The database item below removes
    // the control as well.
    EXPECT_EQ(frame->right->m_pListCtrl->GetColumnCount(), 0);
    EXPECT_EQ(frame->dataView->GetColumnCount(), 0);
    EXPECT_EQ(app.m_bIdle, 1);

    // The database item: the welcome picture and a zero record count.
    const int shown = frame->recordCountShown;
    tree.OnLabelClick(uitest::TreePath(tree, {r, "DataBase", "shop"}));
    EXPECT_EQ(frame->right->m_pListCtrl, nullptr);
    EXPECT_EQ(frame->recordCountShown, shown + 1);

    // The expand button is left to the tree itself: no run, no tick change.
    wxRect tablesRect;
    ASSERT_TRUE(tree.GetBoundingRect(tables, tablesRect, false));
    bool sawButton = false;
    // Looks along the row of "Tables" for the expand button in the same way as for the check box
    // above, and stops at the first pixel on it.
    for (int x = 0; x < tablesRect.GetRight() && !sawButton; ++x) {
        int f = 0;
        const wxPoint p(x, tablesRect.y + tablesRect.height / 2);
        if (tree.HitTest(p, f) == tables && (f & wxTREE_HITTEST_ONITEMBUTTON)) {
            sawButton = true;
            // False leaves the click to the control's own handling, which opens or closes the
            // folder.
            EXPECT_FALSE(tree.OnLButtonDown(p));
        }
    }
    // Without this check, a row on which no button was found would pass with nothing tested.
    EXPECT_TRUE(sawButton);
    EXPECT_EQ(tree.GetCheckState(tables), TREE_CHECKED);
    EXPECT_EQ(app.m_bIdle, 1);
}

// Hands five rows to the record list from a worker thread, then sorts them, reads their colours
// from the screen and clicks them. The later steps build on the earlier ones: the sort order
// decides where the clicked row is, and the double click uses the mark that the single click left.
TEST_F(TreeViewTest, RecordListRowsFromTheRunAndTheirClicks) {
    CVelquorApp& app = TheApp();
    app.m_arrTables.push_back(RedoTable("shop", "orders", {"id", "total"}));
    frame->left->OnBuildLogTree();
    CLeftView& tree = *frame->left;
    tree.OnLabelClick(uitest::TreePath(tree, {app.m_strRedoLog, "DataBase", "shop", "Tables", "orders"}));
    // The label click starts a browse run, and clicks on the list are ignored until it has ended.
    // The run adds no rows of its own, which the exact count of 5 further down depends on.
    ASSERT_TRUE(PumpUntil([&] { return app.m_bIdle == 1; }));
    CMyListCtrl* list = frame->right->m_pListCtrl;
    ASSERT_NE(list, nullptr);

    // The producer's hand-over: one entry per message, in its payload, the rows in the order of the transactions.
    RunOnWorker([](MessageTarget& target) {
        // The three arrays belong together by index: entry 2 is a DELETE of type 2 with the key
        // "1$17". In a key the log suffix stands before the "$" and the record number after it.
        const char* kinds[] = {"INSERT", "UPDATE", "DELETE", "INSERT", "INSERT"};
        const std::uint8_t types[] = {1, 3, 2, 1, 1};
        const char* keys[] = {"0$9", "0$10", "1$17", "1$2", "1$100"};
        for (int i = 0; i < 5; ++i) {
            ListRowBatch batch;
            structQueryListAll e;
            e.m_nType = types[i];
            e.m_strTransactionName = kinds[i];
            e.m_strTableName = "orders";
            e.m_strQuery = std::string(kinds[i]) + " ... " + std::to_string(i);
            e.m_strRecordId = keys[i];
            batch.m_arrEntries.Add(e);
            // The pointer travels as an integer, so it is first cast to the base type: the base
            // part of an object need not start at the object's own address, and the integer keeps
            // no type to correct that later. The batch lives only for this pass of the loop, so
            // its address has no use after it.
            target.Send(WM_ADD_QUERY_ROWS, 0, reinterpret_cast<std::intptr_t>(static_cast<MessagePayload*>(&batch)));
        }
    });
    ASSERT_EQ(list->GetItemCount(), 5);
    // The kind arrives in capitals and is shown as "Insert"; column 4 holds the key unchanged.
    EXPECT_EQ(list->GetItemText(0, 0), "Insert");
    EXPECT_EQ(list->GetItemText(1, 0), "Update");
    EXPECT_EQ(list->GetItemText(2, 4), "1$17");

    // Sorting by a column: ascending, then descending; the last column is never sorted.
    list->OnColumnClick(0);
    EXPECT_EQ(list->GetItemText(0, 0), "Delete");
    EXPECT_EQ(list->GetSortIndicator(), 0);
    EXPECT_TRUE(list->IsAscendingSortIndicator());
    // A second click on the same column turns the order round: Delete, Insert, Update becomes
    // Update, Insert, Delete.
    list->OnColumnClick(0);
    EXPECT_EQ(list->GetItemText(0, 0), "Update");
    EXPECT_FALSE(list->IsAscendingSortIndicator());
    const wxString before = list->GetItemText(0, 4);
    list->OnColumnClick(4);
    // The click on the last column takes the sort mark away (-1) but leaves the rows as they were.
    EXPECT_EQ(list->GetSortIndicator(), -1);
    EXPECT_EQ(list->GetItemText(0, 4), before);
    list->OnColumnClick(3);
    EXPECT_EQ(list->m_nSortColumn, 3);
    EXPECT_TRUE(list->m_bSortAscending);

    // Alternate row colours, whatever the order: read back from the screen.
    const wxImage shot = Screenshot(frame, "record-list-rows");
    // The colour belongs to the position on the screen and not to the entry, so it has to hold
    // after the sorting too.
    for (long row : {0L, 1L, 2L, 3L}) {
        wxRect rr;
        ASSERT_TRUE(list->GetItemRect(row, rr));
        // Near the right end of the wide query column, past its short texts.
        int x = -10;
        for (int c = 0; c <= 3; ++c) x += list->GetColumnWidth(c);
        // The query column alone is 1000 wide and the list's pane is narrower than that, so the
        // point is cut back to 10 pixels inside the visible right edge.
        x = std::min(x, list->GetClientSize().x - 10);
        // The picture starts at the frame's outer corner, so the list position is turned into
        // screen coordinates and the frame's position taken off.
        const wxPoint p =
            list->ClientToScreen(wxPoint(rr.x + x, rr.y + rr.height / 2)) - frame->GetScreenPosition();
        const wxColour want = list->RowColour(row);
        EXPECT_NEAR(shot.GetRed(p.x, p.y), want.Red(), 3) << row;
        EXPECT_NEAR(shot.GetGreen(p.x, p.y), want.Green(), 3) << row;
        EXPECT_NEAR(shot.GetBlue(p.x, p.y), want.Blue(), 3) << row;
    }

    // A real click on a row asks for its values: the redo record pass with the key's number and log suffix.
    long target = -1;
    // The row came in at index 2 but sorting has moved it, so it is looked up by its key.
    for (long i = 0; i < list->GetItemCount(); ++i)
        if (list->GetItemText(i, 4) == "1$17") target = i;
    ASSERT_GE(target, 0);
    wxRect rr;
    ASSERT_TRUE(list->GetItemRect(target, rr));
    frame->dataView->InsertColumn(0, "id");
    // A leftover row, so that the empty list checked after the click proves the old values were
    // removed.
    frame->dataView->InsertItem(0, "stale");
    wxUIActionSimulator sim;
    sim.MouseMove(list->ClientToScreen(wxPoint(rr.x + 40, rr.y + rr.height / 2)));
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return !frame->decoded.empty(); }, std::chrono::seconds(5)));
    // "1$17" is split at the "$" into record number 17 and log suffix "1".
    EXPECT_EQ(frame->decoded[0], (std::pair<int, std::string>(17, "1")));
    EXPECT_EQ(frame->dataView->GetItemCount(), 0);
    // The details take their kind from the clicked row, and "1$17" was the DELETE entry.
    EXPECT_EQ(app.m_dlgQueryDetails.m_strKind, "Delete");
    EXPECT_EQ(list->SelectionMark(), target);

    // A double click shows the query details of that row and forgets the selection mark.
    list->OnDblClick();
    EXPECT_EQ(frame->detailsShown, 1);
    EXPECT_EQ(list->SelectionMark(), -1);

    // While a run is active, clicks on rows and columns change nothing.
    app.m_bIdle = 0;
    list->OnClick(0);
    // Column 1 is clicked while 3 is the sorted one, so a click that got through would show in
    // m_nSortColumn.
    list->OnColumnClick(1);
    EXPECT_EQ(frame->decoded.size(), 1u);
    EXPECT_EQ(list->m_nSortColumn, 3);
    // No run was started that would set the program back to idle, so the test does it.
    app.m_bIdle = 1;
}

// Switches the right view between its modes: 1 shows the record list, 2 the welcome picture, 3 a
// rich edit. Choosing the current mode or an unknown one changes nothing, while leaving a mode
// removes its control, so coming back to it gives a new, empty one.
TEST_F(TreeViewTest, ListViewModes) {
    CVelquorView& view = *frame->right;
    view.SetViewMode(1);
    CMyListCtrl* list = view.m_pListCtrl;
    ASSERT_NE(list, nullptr);
    // The layout text is a row of "name,width;" pairs, here four of them.
    EXPECT_TRUE(list->SetColumnsFromLayout("Transaction Type,100;Transaction Time,100;Transaction Name,100;Query,700;"));
    EXPECT_EQ(list->GetColumnCount(), 4);
    // Sets an order that differs from the defaults, so that the checks on the new list below can
    // tell it from this one.
    list->SortOnColumn(2, false);
    view.SetViewMode(1);  // again: the same list
    EXPECT_EQ(view.m_pListCtrl, list);
    EXPECT_EQ(list->GetColumnCount(), 4);
    view.SetViewMode(7);  // no such mode
    EXPECT_EQ(view.m_pListCtrl, list);
    view.SetViewMode(2);
    EXPECT_EQ(view.m_pListCtrl, nullptr);
    view.SetViewMode(1);
    ASSERT_NE(view.m_pListCtrl, nullptr);
    EXPECT_EQ(view.m_pListCtrl->GetColumnCount(), 0);
    // The new list starts unsorted (-1) and ascending; nothing of the sort on column 2 is carried
    // over.
    EXPECT_EQ(view.m_pListCtrl->m_nSortColumn, -1);
    EXPECT_TRUE(view.m_pListCtrl->m_bSortAscending);
    // A text without a single pair is accepted and simply leaves the list with no columns.
    EXPECT_TRUE(view.m_pListCtrl->SetColumnsFromLayout("no columns here"));
    EXPECT_EQ(view.m_pListCtrl->m_nColumns, 0);
    // 3: an empty read-only rich edit in place of the list; modes 1 and 2 take it away again.
    view.SetViewMode(3);
    EXPECT_EQ(view.ViewMode(), 3);
    EXPECT_EQ(view.m_pListCtrl, nullptr);
    ASSERT_NE(view.m_pRichEdit, nullptr);
    EXPECT_FALSE(view.m_pRichEdit->IsEditable());
    EXPECT_TRUE(view.m_pRichEdit->GetValue().empty());
    // The rich edit fills the whole view.
    EXPECT_EQ(view.m_pRichEdit->GetSize(), view.GetClientSize());
    view.SetViewMode(1);
    EXPECT_EQ(view.m_pRichEdit, nullptr);
    EXPECT_NE(view.m_pListCtrl, nullptr);
    // Mode 3 is left directly for mode 2 this time, as the rich edit has to go on either way out.
    view.SetViewMode(3);
    view.SetViewMode(2);
    EXPECT_EQ(view.m_pRichEdit, nullptr);
    EXPECT_EQ(view.ViewMode(), 2);
    Screenshot(frame, "list-view-welcome");
    // The small pictures up to and including 120 dots per inch, the large ones above.
    EXPECT_EQ(PictureSizeFor(120.0f), 16);
    EXPECT_EQ(PictureSizeFor(120.5f), 24);
    EXPECT_EQ(frame->left->m_imlTree.GetImageCount(), 10);
    EXPECT_EQ(frame->left->m_imlState.GetImageCount(), 4);
    EXPECT_EQ(frame->left->m_imlRecordList.GetImageCount(), 9);
}

}  // namespace
}  // namespace velquor
