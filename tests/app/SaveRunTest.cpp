// The save run end to end on the worker thread: the save options (a scripted dialog that writes the application
// object as the real one does), synthetic tables of each kind (redo and general-log records in the application's
// arrays, binary-log tables in the working stores of a scanned log, loaded by the run one at a time), started by
// the Save command with a per-table pass of the test's own that writes rows through the export writer as the
// real pass does, and the files, log lines, tree ticks, message box, stop and failures that come out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <map>
#include <string>
#include <vector>

#include "BinlogBuilder.h"
#include "LogTreeClick.h"
#include "RedoTestSupport.h"
#include "ServerCheck.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/Text.h"
#include "schema/TableInfo.h"
#include "ui/SaveAsDlgCommand.h"

using namespace velquor;
namespace fs = std::filesystem;

namespace {

enum Target { kServer = 1, kCsv = 2, kHtml = 3, kXls = 4 };
const std::string kRule(62, '-');
const std::string kStarted = "Saving process started on ";
const std::string kCompleted = "Saving process completed on ";
const std::string kCompletedWithErrors = "Saving process completed with errors on ";

const char* Extension(int target) { return target == kCsv ? ".csv" : target == kHtml ? ".html" : ".xls"; }

using Rows = std::vector<std::vector<std::string>>;

// A tree tick cleared: what the handler of WM_SELECT_TABLE_ITEM reads when it runs.
struct Cleared {
    int kind;
    std::string database;
    std::intptr_t index;
    bool operator==(const Cleared&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Cleared& t) {
    return o << "{" << t.kind << ", " << t.database << ", " << t.index << "}";
}

// What the test's per-table pass saw of the run each time it was called.
struct PassCall {
    int index;
    int viewRedo, viewBinary, viewGeneral, other;  // the kind of the request the table was handed
    int saveKind;
    std::string saveTable;
    int target = 0, layout = 0;
};

class SaveRun : public ::testing::Test {
protected:
    test::TempDir dest;
    fs::path runFolder;
    // Made anew for each case of a table test.
    std::unique_ptr<test::ScriptedDialogs> dialogsPtr;
    std::unique_ptr<test::RecordingTarget> targetPtr;
    std::vector<Cleared> ticks;
    std::vector<PassCall> passCalls;
    RunRequest ticked;  // the kinds the Save command found ticked
    std::map<std::string, Rows> rows;  // "db.table" (or "other") -> rows the pass writes
    // Binary-log tables: "db.table" -> columns. RunSave scans a binary log that creates them first, so that the
    // run loads each from the reader's working store.
    std::map<std::string, std::vector<std::string>> binlogStores;
    std::size_t mostBinlogRecords = 0;  // binary-log table records in memory while the pass ran
    std::function<void(int index, std::size_t row)> duringPass;  // runs before each row the pass writes
    PerTablePass pass;  // what the Save command hands the run for each table
    // The window's log tree, made by the first click on a label: the scan's readers build it.
    std::unique_ptr<test::ScannedLogTree> logTree;
    // The window the click's browse run reports to (the save's messages are Target()'s alone).
    std::unique_ptr<test::RecordingTarget> browseWindow;

    test::ScriptedDialogs& Dialogs() { return *dialogsPtr; }
    test::RecordingTarget& Target() { return *targetPtr; }

    void SetUp() override {
        test::ResetApp();
        dialogsPtr.reset();
        dialogsPtr = std::make_unique<test::ScriptedDialogs>();
        targetPtr = std::make_unique<test::RecordingTarget>();
        ticks.clear();
        passCalls.clear();
        rows.clear();
        binlogStores.clear();
        mostBinlogRecords = 0;
        duringPass = nullptr;
        ticked = RunRequest{};
        logTree.reset();
        browseWindow.reset();
        CVelquorApp& app = TheApp();
        app.m_pEngine = new CRecoveryEngine();
        app.m_bSaving = 1;
        app.m_bLoadTableRecords = 0;
        app.m_nSaveTarget = 0;
        app.m_nSaveLayout = 0;
        app.m_bSaveDone = app.m_bSaveStopped = 0;
        app.m_arrRedoTableSel.clear();
        app.m_arrBinaryTableSel.clear();
        app.m_arrGeneralTableSel.clear();
        app.m_arrOtherSel.clear();
        app.m_strServer.clear();
        app.m_strUser.clear();
        app.m_strPassword.clear();
        app.m_strPort.clear();
        runFolder = dest.Path() / "03-07-2016 at 14.05.09.42";
        fs::remove_all(runFolder);

        Target().onSend = [this](std::uint32_t msg, std::uintptr_t, std::intptr_t l) -> std::intptr_t {
            if (msg == WM_SELECT_TABLE_ITEM)
                ticks.push_back({static_cast<int>(TheApp().m_nSaveKind), TheApp().m_strCurrentTable, l});
            return 0;
        };

        // The pass as it works with a file target: the table's rows through the writer, counted, stop honoured.
        pass = [this](CRecoveryEngine& e, const RunRequest& request, int index) {
            CVelquorApp& a = TheApp();
            mostBinlogRecords = std::max(mostBinlogRecords, a.m_arrBinLogTables.size());
            passCalls.push_back({index, request.IsRedo(), request.IsBinary(), request.IsGeneral(), request.IsOther(),
                                 static_cast<int>(a.m_nSaveKind), e.m_strSaveTable, request.target, request.layout});
            std::string key = "other";
            if (!request.IsOther()) {
                if (request.IsRedo()) key = a.m_arrTables.at(index)->m_strDatabase + "." + a.m_arrTables.at(index)->m_strTable;
                else if (request.IsBinary())
                    key = a.m_arrBinLogTables.at(index)->m_strDatabase + "." + a.m_arrBinLogTables.at(index)->m_strTable;
                else
                    key = a.m_arrGeneralTables.at(index)->m_strDatabase + "." +
                          a.m_arrGeneralTables.at(index)->m_strTable;
            }
            const Rows& r = rows[key];
            for (std::size_t i = 0; i < r.size(); ++i) {
                if (duringPass) duringPass(index, i);
                if (a.m_bStop) return;
                e.Export().WriteExportRow(r[i], request.layout, index);
                ++a.m_nRecordCount;
            }
        };
    }

    void TearDown() override {
        while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        dialogsPtr.reset();
        logTree.reset();
        CVelquorApp& app = TheApp();
        app.m_arrRedoTableSel.clear();
        app.m_arrBinaryTableSel.clear();
        app.m_arrGeneralTableSel.clear();
        app.m_arrOtherSel.clear();
        app.m_strPassword.clear();
        test::ResetApp();
    }

    // The save options' OK for a file target: target, layout, all kinds, the run folder and its three kind
    // folders made, the open-folder box left ticked.
    void ChooseFiles(int fileTarget, int layout) {
        test::AnswerFileSave(Dialogs(), runFolder, fileTarget, layout, true, true);
    }

    void AddRedo(const std::string& db, const std::string& table, const std::vector<std::string>& columns) {
        auto t = std::make_unique<TableInfo>();
        t->m_strDatabase = db;
        t->m_strTable = table;
        t->m_nColumnCount = static_cast<std::uint16_t>(columns.size());
        t->m_lstColumnNames.assign(columns.begin(), columns.end());
        TheApp().m_arrTables.push_back(std::move(t));
    }
    void AddGeneral(const std::string& db, const std::string& table, const std::vector<std::string>& columns) {
        auto t = std::make_unique<GeneralLogInfo>();
        t->m_strDatabase = db;
        t->m_strTable = table;
        t->m_arrColumnNames = columns;
        TheApp().m_arrGeneralTables.push_back(std::move(t));
    }
    static void Tick(std::vector<StructTableSel>& sel, const std::string& db, const std::string& table) {
        sel.push_back({table, db});
    }

    fs::path LogsFolder() const { return dest.Path() / "logs"; }

    // The binary-log scan of a statement-format log that creates the tables of binlogStores: their working
    // stores are then in the engine's folder and, as after the Save command, no record is in memory. The log
    // tree, when there is one, is built from the scan's messages as the window builds it.
    void ScanBinlogStores() {
        CVelquorApp& app = TheApp();
        test::BinlogBuilder b(true);
        b.FormatDescription(1000);
        test::StatusVars v;
        v.Flags2(0).SqlMode(0).Catalog("std").Charset(33, 33, 45);
        for (const auto& [key, columns] : binlogStores) {
            std::string sql = "CREATE TABLE `" + key.substr(key.find('.') + 1) + "` (";
            for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", `" : "`") + columns[i] + "` VARCHAR(40)";
            b.Query(1001, 1, 0, v, key.substr(0, key.find('.')), sql + ")");
        }
        const fs::path log = LogsFolder() / "mysql-bin.000001";
        fs::create_directories(log.parent_path());
        b.WriteTo(log);
        app.m_arrBinaryLogs = {log.string()};
        // The binary branch's label as discovery names it.
        app.m_strBinlogPath = (LogsFolder() / "mysql-bin.00000(BINARY LOGS)").string();
        test::RecordingTarget scan;
        scan.onSend = [this](std::uint32_t msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
            CVelquorApp& a = TheApp();
            if (msg != WM_BUILD_LOG_TREE) return 0;
            if (logTree) logTree->Build();
            else if (!a.m_arrBinLogTables.empty()) a.m_bBinlogResults = 1;  // what the tree's build sets
            return 0;
        };
        app.m_pEngine->m_hNotifyWnd = &scan;
        app.m_pEngine->Binlog().ParseBinaryLogs(log.parent_path().string());
        app.m_pEngine->m_hNotifyWnd = nullptr;
        app.m_arrBinLogTables.clear();
    }

    // The scan as the window sees it, which builds the log tree: the redo reader's tables, then the binary log
    // of binlogStores (the binary reader starts the tree anew and shows its tables one message each), then the
    // general log's tables.
    void ScanIntoTree() {
        CVelquorApp& app = TheApp();
        logTree = std::make_unique<test::ScannedLogTree>(LogsFolder().string() + "/");
        auto general = std::move(app.m_arrGeneralTables);
        app.m_arrGeneralTables.clear();
        if (!app.m_arrTables.empty()) logTree->Build();
        if (!binlogStores.empty()) ScanBinlogStores();
        app.m_arrGeneralTables = std::move(general);
        if (!app.m_arrGeneralTables.empty()) logTree->Build();
    }

    // The user's click on a label in the log tree the scan built (scanned first): a table of the kind branch
    // with `marker`, or the general log's other transactions. The view flags are the click's.
    void ClickTable(const std::string& marker, const std::string& database, const std::string& table) {
        if (!logTree) ScanIntoTree();
        browseWindow = std::make_unique<test::RecordingTarget>();
        const TableClickPlan plan = test::ClickLabel(logTree->tree, logTree->Table(marker, database, table), *browseWindow);
        EXPECT_EQ(plan.kind, marker == kMarkerRedo     ? TableClickPlan::REDO
                             : marker == kMarkerBinary ? TableClickPlan::BINARY
                                                       : TableClickPlan::GENERAL);
        EXPECT_TRUE(plan.startRun);
    }
    void ClickOtherTransactions() {
        if (!logTree) ScanIntoTree();
        browseWindow = std::make_unique<test::RecordingTarget>();
        const TableClickPlan plan = test::ClickLabel(logTree->tree, logTree->OtherTransactions(), *browseWindow);
        EXPECT_EQ(plan.kind, TableClickPlan::OTHER);
    }

    // The ticked redo table db.orders with one INT column "id", as a server save declares it.
    void AddTickedOrders(const std::string& db) {
        AddRedo(db, "orders", {"id"});
        ColumnInfo* id = TheApp().m_arrTables.back()->AppendColumn();
        id->m_strName = "id";
        id->m_strType = "int";
        id->m_nLength = 11;
        id->m_strNull = "null";
        Tick(TheApp().m_arrRedoTableSel, db, "orders");
    }

    void RunSave() {
        CVelquorApp& app = TheApp();
        if (!binlogStores.empty() && !logTree) ScanBinlogStores();  // a click scanned already
        // The Save command on a tree whose branches of the ticked kinds are ticked; the tree's collection
        // gives it the tables the case ticked. It starts the run with the test's per-table pass.
        SaveCommandTree tree;
        tree.m_nRootState = 3;
        const std::string folder = app.m_strDataFolder;
        tree.m_arrBranches = {{folder + "ib_logfile0(REDO LOGS)", ticked.tickedRedo ? 2 : 1},
                              {folder + "mysql-bin.000001(BINARY LOGS)", ticked.tickedBinary ? 2 : 1},
                              {folder + "general.log(GENERAL LOGS)", ticked.tickedGeneral ? 2 : 1}};
        tree.m_fnCollectCheckedTables = [redo = app.m_arrRedoTableSel, binary = app.m_arrBinaryTableSel,
                                         general = app.m_arrGeneralTableSel, other = app.m_arrOtherSel](int kind) {
            CVelquorApp& a = TheApp();
            if (kind == 0) a.m_arrRedoTableSel = redo;
            if (kind == 1) a.m_arrBinaryTableSel = binary;
            if (kind == 2) a.m_arrGeneralTableSel = general, a.m_arrOtherSel = other;
        };
        ASSERT_TRUE(StartSaveCommand(&Target(), tree, pass));
        ASSERT_TRUE(Target().WaitForCompletion());
        EXPECT_EQ(CRecoverThread::LastRun(), CRecoverThread::RunKind::Save);
        EXPECT_EQ(Target().Count(WM_PROCESS_COMPLETE), 1);
    }

    // Every file below the run folder, relative to it, sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        if (!fs::exists(runFolder)) return files;
        for (const auto& e : fs::recursive_directory_iterator(runFolder))
            if (e.is_regular_file()) files.push_back(fs::relative(e.path(), runFolder).string());
        std::sort(files.begin(), files.end());
        return files;
    }

    int ProgressFinishes() {
        int n = 0;
        for (const auto& m : Target().Messages()) n += m.msg == WM_PROGRESS_UPDATE && m.wParam == kProgressFinish;
        return n;
    }

    // The log lines of one saved table.
    static std::vector<std::string> TableLines(const std::string& table, std::size_t fields, long long count,
                                               int layout) {
        return {"Saving Table: " + table, "Total fields present  :  " + std::to_string(fields),
                std::string(layout == 2 ? "Total rows saved  :" : "Total records saved  :") + "  " +
                    std::to_string(count),
                kRule};
    }
};

std::string CsvLine(const std::vector<std::string>& cells) {
    std::string s;
    for (const auto& c : cells) s += "\"" + c + "\",";
    return s + "\r\n";
}

// Ticked tables of all three kinds and the other transactions, in each file format, "Log Record" layout: the
// parts run redo, binary, general, other transactions; one file per table in its database's folder; each table's
// four lines; the ticks cleared in order; one closing line and one message box.
TEST_F(SaveRun, AllKindsInEachFormat) {
    for (int fileTarget : {kCsv, kHtml, kXls}) {
        SCOPED_TRACE(fileTarget);
        TearDown();
        SetUp();
        CVelquorApp& app = TheApp();
        AddRedo("shop", "orders", {"id", "item"});
        AddGeneral("blog", "posts", {"id", "title", "body"});
        binlogStores["shop.events"] = {"id", "what"};
        binlogStores["crm.people"] = {"id", "name", "mail", "born"};
        rows["shop.orders"] = {{"1", "pen"}, {"2", "ink"}};
        rows["shop.events"] = {{"7", "login"}};
        rows["crm.people"] = {{"1", "Ann", "ann@example.org", "1970"}, {"2", "Bo", "", "1980"}, {"3", "Cy", "", ""}};
        rows["blog.posts"] = {{"1", "Hello", "World"}};
        rows["other"] = {{"1", "12:00", "Other", "FLUSH TABLES"}};
        Tick(app.m_arrRedoTableSel, "shop", "orders");
        Tick(app.m_arrBinaryTableSel, "shop", "events");
        Tick(app.m_arrBinaryTableSel, "crm", "people");
        Tick(app.m_arrGeneralTableSel, "blog", "posts");
        app.m_arrOtherSel = {"FLUSH TABLES"};
        ticked.tickedRedo = ticked.tickedBinary = ticked.tickedGeneral = true;
        ClickTable(kMarkerBinary, "shop", "events");  // the user looks at a binary-log table
        ChooseFiles(fileTarget, 1);

        RunSave();

        std::vector<std::string> expected = {"", "", ""};
        for (const auto& part : {TableLines("orders", 2, 2, 1), TableLines("events", 2, 1, 1),
                                 TableLines("people", 4, 3, 1), TableLines("posts", 3, 1, 1)})
            expected.insert(expected.end(), part.begin(), part.end());
        expected.insert(expected.end(), {"Other Transactions...........", "Total other transactions present :  1",
                                         "Total rows written  :  8", "Total rows left out  :  0",
                                         "Total rows written from doubtful log data  :  0", ""});
        std::vector<std::string> lines = Target().LogLines();
        ASSERT_EQ(lines.size(), expected.size()) << testing::PrintToString(lines);
        EXPECT_EQ(lines[1].rfind(kStarted, 0), 0u) << lines[1];
        EXPECT_EQ(lines.back().rfind(kCompleted, 0), 0u) << lines.back();
        lines[1] = lines.back() = "";
        EXPECT_EQ(lines, expected);

        const std::string ext = Extension(fileTarget);
        std::vector<std::string> files = {"Binary Logs/crm/people_0" + ext, "Binary Logs/shop/events_0" + ext,
                                          std::string("General Logs/") +
                                              (fileTarget == kXls ? "OtherTransaction_0" : "Other Transaction_0") + ext,
                                          "General Logs/blog/posts_0" + ext, "Redo Logs/shop/orders_0" + ext};
        std::sort(files.begin(), files.end());
        EXPECT_EQ(Files(), files);
        if (fileTarget == kCsv) {
            EXPECT_EQ(test::ReadWholeFile(runFolder / "Binary Logs/crm/people_0.csv"),
                      CsvLine({"id", "name", "mail", "born"}) + CsvLine(rows["crm.people"][0]) +
                          CsvLine(rows["crm.people"][1]) + CsvLine(rows["crm.people"][2]));
        } else if (fileTarget == kHtml) {
            std::string html = Utf16LEToUtf8(test::ReadWholeFile(runFolder / "Redo Logs/shop/orders_0.html"));
            EXPECT_NE(html.find("<tr><td>2</td><td>ink</td></tr></table></body></html>"), std::string::npos);
        } else {
            EXPECT_EQ(test::ReadWholeFile(runFolder / "Redo Logs/shop/orders_0.xls").substr(0, 4), "\xD0\xCF\x11\xE0");
        }

        // The pass saw exactly the kind of each part, the table's name and its index in its array.
        ASSERT_EQ(passCalls.size(), 5u);
        const int expectFlags[5][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}};
        const int expectKind[5] = {1, 2, 2, 3, 4};
        const char* expectTable[4] = {"orders", "events", "people", "posts"};
        for (int i = 0; i < 5; ++i) {
            const PassCall& c = passCalls[i];
            EXPECT_EQ(std::vector<int>({c.viewRedo, c.viewBinary, c.viewGeneral, c.other}),
                      std::vector<int>(expectFlags[i], expectFlags[i] + 4)) << i;
            EXPECT_EQ(c.saveKind, expectKind[i]) << i;
            EXPECT_EQ(c.index, 0) << i;  // one record in each array: the binary ones are loaded one at a time
            if (i < 4) {
                EXPECT_EQ(c.saveTable, expectTable[i]);
            }
        }
        EXPECT_EQ(mostBinlogRecords, 1u);
        EXPECT_TRUE(app.m_arrBinLogTables.empty());

        EXPECT_EQ(ticks, (std::vector<Cleared>{{1, "shop", 0}, {2, "shop", 0}, {2, "crm", 1}, {3, "blog", 0}, {4, "blog", 0}}));
        EXPECT_EQ(Dialogs().MessageTexts(), std::vector<std::string>{"\n\nSaving process completed."});
        EXPECT_EQ(app.m_dlgMessage.m_strCaption, "Save Complete");
        EXPECT_EQ(app.m_bSaveDone, 1);
        EXPECT_EQ(app.m_bSaveStopped, 0);
        EXPECT_EQ(app.m_bSaving, 0);
        EXPECT_EQ(ProgressFinishes(), 1);
        // The tree's kind flags are as the window left them: binary only.
        EXPECT_EQ(std::vector<int>({app.m_bViewRedo, app.m_bViewBinary, app.m_bViewGeneral, app.m_bOtherTransactions}),
                  std::vector<int>({0, 1, 0, 0}));
    }
}

// Runs one after the other, each handed its own request and none of the tree's view flags: each table's pass
// gets exactly its run's kind, target and layout, and its files are those of its own format. Nothing of a run
// is left on the engine for the next one.
TEST_F(SaveRun, EachRunSeesOnlyItsOwnRequest) {
    struct Case {
        const char* kind;
        int target;
        int layout;
        const char* file;
    };
    const Case cases[] = {{"redo", kCsv, 1, "Redo Logs/shop/orders_0.csv"},
                          {"general", kHtml, 2, "General Logs/blog/posts_0.html"},
                          {"binary", kXls, 1, "Binary Logs/crm/people_0.xls"},
                          {"other", kCsv, 2, "General Logs/Other Transaction_0.csv"},
                          {"redo", kHtml, 1, "Redo Logs/shop/orders_0.html"}};
    CVelquorApp& app = TheApp();
    // The window as the folder's selection left it: no kind shown (the "other" mark of a folder before may stay,
    // but it counts only with the general kind).
    const std::vector<int> selected = {app.m_bViewRedo, app.m_bViewBinary, app.m_bViewGeneral, app.m_bOtherTransactions};
    EXPECT_EQ(std::vector<int>(selected.begin(), selected.begin() + 3), std::vector<int>({0, 0, 0}));
    AddRedo("shop", "orders", {"id"});
    AddGeneral("blog", "posts", {"id"});
    binlogStores["crm.people"] = {"id"};
    rows["shop.orders"] = rows["blog.posts"] = rows["crm.people"] = {{"1"}, {"2"}};
    rows["other"] = {{"1", "t", "Other", "FLUSH TABLES"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.target) + "/" + std::to_string(c.layout));
        const std::string kind = c.kind;
        targetPtr = std::make_unique<test::RecordingTarget>();  // a window of its own for each run
        passCalls.clear();
        app.m_bSaving = 1;
        app.m_arrRedoTableSel.clear();
        app.m_arrBinaryTableSel.clear();
        app.m_arrGeneralTableSel.clear();
        app.m_arrOtherSel.clear();
        ticked = RunRequest{};
        if (kind == "redo") Tick(app.m_arrRedoTableSel, "shop", "orders"), ticked.tickedRedo = true;
        if (kind == "general") Tick(app.m_arrGeneralTableSel, "blog", "posts"), ticked.tickedGeneral = true;
        if (kind == "binary") Tick(app.m_arrBinaryTableSel, "crm", "people"), ticked.tickedBinary = true;
        if (kind == "other") app.m_arrOtherSel = {"FLUSH TABLES"}, ticked.tickedGeneral = true;
        fs::remove_all(runFolder);
        ChooseFiles(c.target, c.layout);
        // The window's copy of other choices: the run takes the dialog's answer as it came back, not these.
        app.m_nSaveTarget = kTargetServer;
        app.m_nSaveLayout = static_cast<std::uint8_t>(3 - c.layout);

        RunSave();

        ASSERT_EQ(passCalls.size(), 1u);
        const PassCall& call = passCalls[0];
        const std::vector<int> kinds = {call.viewRedo, call.viewBinary, call.viewGeneral, call.other};
        EXPECT_EQ(kinds, (std::vector<int>{kind == "redo", kind == "binary", kind == "general" || kind == "other",
                                           kind == "other"}));
        EXPECT_EQ(call.target, c.target);
        EXPECT_EQ(call.layout, c.layout);
        EXPECT_EQ(Files(), std::vector<std::string>{c.file});
        // No run set any of the window's flags: they are as the selection left them.
        EXPECT_EQ(std::vector<int>({app.m_bViewRedo, app.m_bViewBinary, app.m_bViewGeneral, app.m_bOtherTransactions}),
                  selected);
    }
}

// The "Log Transaction" layout: the total line says rows, the record counter is reset and shown as each kind
// does it, the tree's database is set after the rule, and a ticked table is matched without regard to case.
TEST_F(SaveRun, LogTransactionLayoutAndCounters) {
    struct Case {
        const char* kind;
        int layout;
        int recordCountUpdates;  // one after the dialog, then the kind's own
    };
    for (const Case& c : {Case{"redo", 1, 3}, Case{"redo", 2, 1}, Case{"general", 1, 2}, Case{"general", 2, 2},
                          Case{"binary", 1, 2}, Case{"binary", 2, 2}}) {
        SCOPED_TRACE(std::string(c.kind) + " layout " + std::to_string(c.layout));
        TearDown();
        SetUp();
        CVelquorApp& app = TheApp();
        const std::string kind = c.kind;
        rows["Shop.Orders"] = {{"1", "pen"}, {"2", "ink"}, {"3", "nib"}};
        if (kind == "redo") {
            AddRedo("Shop", "Orders", {"id", "item"});
            Tick(app.m_arrRedoTableSel, "SHOP", "orders");
            ticked.tickedRedo = true;
        } else if (kind == "general") {
            AddGeneral("Shop", "Orders", {"id", "item"});
            Tick(app.m_arrGeneralTableSel, "SHOP", "orders");
            ticked.tickedGeneral = true;
        } else {
            binlogStores["Shop.Orders"] = {"id", "item"};
            Tick(app.m_arrBinaryTableSel, "SHOP", "orders");
            ticked.tickedBinary = true;
        }
        ChooseFiles(kCsv, c.layout);

        RunSave();

        std::vector<std::string> lines = Target().LogLines();
        ASSERT_EQ(lines.size(), 11u) << testing::PrintToString(lines);  // the totals before the closing line
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 7),
                  TableLines("Orders", 2, 3, c.layout));
        EXPECT_EQ(Target().Count(WM_UPDATE_RECORD_COUNT), c.recordCountUpdates);
        ASSERT_EQ(ticks.size(), 1u);
        EXPECT_EQ(ticks[0].database, "Shop");
        const std::string folder = kind == "redo" ? "Redo Logs" : kind == "general" ? "General Logs" : "Binary Logs";
        const std::string csv = test::ReadWholeFile(runFolder / folder / "Shop" / "Orders_0.csv");
        const std::string header =
            c.layout == 1 ? CsvLine({"id", "item"})
            : kind == "redo" ? "Transaction Type,Transaction Name,Table Name,Query,\r\n"
                             : "Transaction Type,Transaction Time,Transaction Name,Table Name,Query,\r\n";
        EXPECT_EQ(csv, header + CsvLine({"1", "pen"}) + CsvLine({"2", "ink"}) + CsvLine({"3", "nib"}));
    }
}

// What is ticked but has no record is named and counted as not saved; a general part with only other
// transactions ticked writes only their lines; 10,001 rows through the run make three parts.
TEST_F(SaveRun, MissingTablesOtherTransactionsOnlyAndParts) {
    CVelquorApp& app = TheApp();
    AddRedo("shop", "orders", {"id"});
    AddGeneral("blog", "posts", {"id"});
    Tick(app.m_arrRedoTableSel, "shop", "gone");          // no such redo table
    Tick(app.m_arrRedoTableSel, "shop", "orders");
    Tick(app.m_arrBinaryTableSel, "shop", "unstored");    // no per-table store for it
    app.m_arrOtherSel = {"FLUSH TABLES", "SET NAMES"};
    ticked.tickedRedo = ticked.tickedBinary = ticked.tickedGeneral = true;
    Rows many;
    for (int i = 0; i < 10001; ++i) many.push_back({std::to_string(i)});
    rows["shop.orders"] = many;
    rows["other"] = {{"1", "t", "Other", "FLUSH TABLES"}, {"1", "t", "Other", "SET NAMES utf8"}};
    ChooseFiles(kCsv, 1);

    RunSave();

    std::vector<std::string> lines = Target().LogLines();
    std::vector<std::string> expected = {"", "", "", "The table shop.gone is not saved: its record could not be read"};
    for (const auto& l : TableLines("orders", 1, 10001, 1)) expected.push_back(l);
    expected.insert(expected.end(), {"The table shop.unstored is not saved: its record could not be read",
                                     "Other Transactions...........", "Total other transactions present :  2",
                                     "Total rows written  :  10003", "Total rows left out  :  0",
                                     "Total rows written from doubtful log data  :  0", "",
                                     "Tables not saved completely  :  2"});
    ASSERT_EQ(lines.size(), expected.size()) << testing::PrintToString(lines);
    EXPECT_EQ(lines[lines.size() - 2].rfind(kCompletedWithErrors, 0), 0u) << lines[lines.size() - 2];
    lines[1] = lines[lines.size() - 2] = "";
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(TheApp().m_dlgMessage.m_strCaption, "Save Incomplete");
    EXPECT_EQ(Files(), (std::vector<std::string>{"General Logs/Other Transaction_0.csv", "Redo Logs/shop/orders_0.csv",
                                                 "Redo Logs/shop/orders_1.csv", "Redo Logs/shop/orders_2.csv"}));
    const std::string last = test::ReadWholeFile(runFolder / "Redo Logs/shop/orders_2.csv");
    EXPECT_EQ(last, CsvLine({"id"}) + CsvLine({"10000"}));
    // The ticked "orders" is the second entry of its selection: its index goes to the tree.
    EXPECT_EQ(ticks, (std::vector<Cleared>{{1, "shop", 1}, {4, "shop", 0}}));
}

// Stop pressed while the second of three tables is being written: its part is closed with the rows written so
// far and its total line written; then the run ends at once, without the rule, the tick, the closing line, the
// message box or the bar's end; the tree's kind flags are as the window left them.
TEST_F(SaveRun, StopDuringTheSecondTable) {
    for (const char* kind : {"redo", "binary"}) {
        SCOPED_TRACE(kind);
        TearDown();
        SetUp();
        CVelquorApp& app = TheApp();
        const bool redo = std::string(kind) == "redo";
        for (const char* t : {"a", "b", "c"}) {
            if (redo) AddRedo("shop", t, {"id"});
            else binlogStores[std::string("shop.") + t] = {"id"};
            Tick(redo ? app.m_arrRedoTableSel : app.m_arrBinaryTableSel, "shop", t);
            rows[std::string("shop.") + t] = {{"1"}, {"2"}, {"3"}, {"4"}};
        }
        (redo ? ticked.tickedRedo : ticked.tickedBinary) = true;
        AddGeneral("blog", "posts", {"id"});  // not ticked
        ClickTable(kMarkerGeneral, "blog", "posts");  // the user looks at a general-log table
        duringPass = [&app](int, std::size_t row) {
            if (app.m_pEngine->m_strSaveTable == "b" && row == 2) app.m_bStop = 1;  // the user presses Stop
        };
        ChooseFiles(kCsv, 1);

        RunSave();

        std::vector<std::string> lines = Target().LogLines();
        std::vector<std::string> expected = {"", "", ""};
        for (const auto& l : TableLines("a", 1, 4, 1)) expected.push_back(l);
        for (const auto& l : TableLines("b", 1, 2, 1)) expected.push_back(l);
        expected.pop_back();  // no rule after the stopped table
        ASSERT_EQ(lines.size(), expected.size()) << testing::PrintToString(lines);
        lines[1] = "";
        EXPECT_EQ(lines, expected);
        const std::string folder = redo ? "Redo Logs" : "Binary Logs";
        EXPECT_EQ(test::ReadWholeFile(runFolder / folder / "shop/b_0.csv"), CsvLine({"id"}) + CsvLine({"1"}) + CsvLine({"2"}));
        EXPECT_FALSE(fs::exists(runFolder / folder / "shop/c_0.csv"));
        EXPECT_EQ(ticks, (std::vector<Cleared>{{redo ? 1 : 2, "shop", 0}}));
        EXPECT_TRUE(Dialogs().MessageTexts().empty());
        EXPECT_EQ(app.m_bSaveStopped, 1);
        EXPECT_EQ(app.m_bSaveDone, 0);
        EXPECT_EQ(app.m_bSaving, 1);  // left for the completion handler
        EXPECT_EQ(ProgressFinishes(), 0);
        EXPECT_EQ(std::vector<int>({app.m_bViewRedo, app.m_bViewBinary, app.m_bViewGeneral}),
                  std::vector<int>({0, 0, 1}));
        EXPECT_TRUE(app.m_arrBinLogTables.empty());
    }
}

// A table whose header, part or save fails is reported, counted, keeps its tick, and the run ends with a text
// that says so; the tables before and after it are saved as usual.
TEST_F(SaveRun, FailedTableIsCountedAndReported) {
    struct Case {
        int target;
        bool longValue;  // a value an XLS cell cannot hold (the part is saved, the value cut and reported)
    };
    for (const Case& c : {Case{kCsv, false}, Case{kHtml, false}, Case{kXls, false}, Case{kXls, true}}) {
        SCOPED_TRACE(std::to_string(c.target) + (c.longValue ? " long value" : ""));
        TearDown();
        SetUp();
        CVelquorApp& app = TheApp();
        AddRedo("good", "first", {"id"});
        AddRedo("bad", "broken", {"id"});
        AddRedo("good", "last", {"id"});
        for (const char* t : {"first", "broken", "last"}) {
            Tick(app.m_arrRedoTableSel, std::string(t) == "broken" ? "bad" : "good", t);
        }
        rows["good.first"] = rows["good.last"] = {{"1"}};
        rows["bad.broken"] = {{c.longValue ? std::string(40000, 'x') : "2"}};
        ticked.tickedRedo = true;
        ChooseFiles(c.target, 1);
        if (!c.longValue) {
            // The database's folder cannot be made: a file of that name is in the way.
            fs::create_directories(runFolder / "Redo Logs");
            test::WriteFile(runFolder / "Redo Logs" / "bad", "in the way");
        }

        RunSave();

        std::vector<std::string> lines = Target().LogLines();
        auto has = [&](const std::string& prefix) {
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        };
        EXPECT_TRUE(has("Not saved completely: bad.broken")) << testing::PrintToString(lines);
        EXPECT_TRUE(has(c.longValue ? "A value of the table broken" : "Could not ")) << testing::PrintToString(lines);
        EXPECT_FALSE(has(kCompleted));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2].rfind(kCompletedWithErrors, 0), 0u) << lines[lines.size() - 2];
        EXPECT_EQ(lines.back(), "Tables not saved completely  :  1");
        // The rows of the failed table still went to the pass; the other two tables were saved and ticked.
        EXPECT_EQ(passCalls.size(), 3u);
        EXPECT_EQ(ticks, (std::vector<Cleared>{{1, "good", 0}, {1, "good", 2}}));
        const std::string ext = Extension(c.target);
        EXPECT_TRUE(fs::exists(runFolder / "Redo Logs/good" / ("first_0" + ext)));
        EXPECT_TRUE(fs::exists(runFolder / "Redo Logs/good" / ("last_0" + ext)));
        ASSERT_EQ(Dialogs().MessageTexts().size(), 1u);
        EXPECT_EQ(Dialogs().MessageTexts()[0].rfind("\n\nSaving process completed with errors: 1 table was not saved", 0), 0u);
        EXPECT_EQ(app.m_dlgMessage.m_strCaption, "Save Incomplete");
        EXPECT_EQ(app.m_bSaveDone, 1);
        EXPECT_EQ(ProgressFinishes(), 1);
    }
}

// A general-log table whose definition was not found has no columns for its rows, so its file gets none: it is
// reported as not saved and keeps its tick, in both layouts, while the table beside it is saved as usual.
TEST_F(SaveRun, AGeneralTableWithoutDefinitionIsNotSaved) {
    for (int layout : {1, 2}) {
        SCOPED_TRACE(layout);
        TearDown();
        SetUp();
        CVelquorApp& app = TheApp();
        AddGeneral("blog", "drafts", {});
        AddGeneral("blog", "posts", {"id"});
        Tick(app.m_arrGeneralTableSel, "blog", "drafts");
        Tick(app.m_arrGeneralTableSel, "blog", "posts");
        rows["blog.posts"] = {{"1"}};
        ticked.tickedGeneral = true;
        ChooseFiles(kCsv, layout);

        RunSave();

        const std::vector<std::string> lines = Target().LogLines();
        auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
        EXPECT_TRUE(has("Not saved completely: blog.drafts")) << testing::PrintToString(lines);
        EXPECT_TRUE(has("The rows of drafts cannot be written: its definition was not found when the log was read"))
            << testing::PrintToString(lines);
        EXPECT_FALSE(has("Not saved completely: blog.posts"));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2].rfind(kCompletedWithErrors, 0), 0u) << lines[lines.size() - 2];
        EXPECT_EQ(lines.back(), "Tables not saved completely  :  1");
        EXPECT_EQ(ticks, (std::vector<Cleared>{{3, "blog", 1}}));
        EXPECT_EQ(app.m_dlgMessage.m_strCaption, "Save Incomplete");
    }
}

// Cancel saves nothing and leaves the tree's kind flags as they were; MySQL with "Log Transaction" saves nothing and finishes the
// bar.
TEST_F(SaveRun, CancelAndServerWithLogTransaction) {
    for (int result : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(result);
        TearDown();
        SetUp();
        CVelquorApp& app = TheApp();
        AddRedo("shop", "orders", {"id"});
        Tick(app.m_arrRedoTableSel, "shop", "orders");
        ticked.tickedRedo = ticked.tickedGeneral = true;
        AddGeneral("blog", "posts", {"id"});  // not ticked
        ClickOtherTransactions();  // the user looks at the other transactions
        Dialogs().On(IDD_SAVE_AS, [result](DialogProxy& d) {
            auto& dlg = dynamic_cast<CSaveAsDlg&>(d);
            dlg.m_strHost = "127.0.0.1";
            dlg.m_strUser = "saver";
            dlg.m_strPassword = "s3cret";
            if (result == IDOK) {
                dlg.m_answer.target = kServer;
                dlg.m_answer.layout = 2;
            }
            return result;
        });

        RunSave();

        EXPECT_TRUE(Target().LogLines().empty());
        EXPECT_TRUE(passCalls.empty());
        EXPECT_TRUE(Dialogs().MessageTexts().empty());
        EXPECT_EQ(ProgressFinishes(), 1);
        EXPECT_EQ(app.m_bSaving, 0);
        EXPECT_EQ(app.m_bSaveDone, 0);
        EXPECT_EQ(std::vector<int>({app.m_bViewRedo, app.m_bViewBinary, app.m_bViewGeneral, app.m_bOtherTransactions}),
                  std::vector<int>({0, 0, 1, 1}));
        // The login is taken only from a confirmed dialog.
        EXPECT_EQ(app.m_strPassword, result == IDOK ? "s3cret" : "");
    }
}

// The save into a server: the login goes from the dialog into the connection exactly as typed; without a
// connection the run writes the failure line after the connection's own message; with one it ends with the
// closing line and a message box that says what happened: complete, incomplete when a table could not be made,
// or the connection lost when the server went away during the save. The tick of the other transactions, which it
// does not save, stays. The password is in no text.
TEST_F(SaveRun, ServerTarget) {
    const auto server = test::TestMariaDb();
    enum Case { Unreachable, Complete, TableFails, ConnectionLost };
    for (Case c : {Unreachable, Complete, TableFails, ConnectionLost}) {
        SCOPED_TRACE(c);
        const bool reachable = c != Unreachable;
        if (reachable && !server) {
            std::cout << "no test MariaDB server (run the tests through ./test.sh): the saving case is skipped\n";
            continue;
        }
        TearDown();
        SetUp();
        CVelquorApp& app = TheApp();
        const std::string db = "saverun_" + std::to_string(getpid()) + "_" + std::to_string(c);
        AddTickedOrders(db);
        if (c == TableFails) {
            // A definition the save cannot declare: the table is not made, and the save is not complete.
            AddRedo(db, "broken", {"x"});
            ColumnInfo* x = app.m_arrTables.back()->AppendColumn();
            x->m_strName = "x";
            x->m_strType = "no such type";
            Tick(app.m_arrRedoTableSel, db, "broken");
        }
        app.m_arrOtherSel = {"FLUSH TABLES"};
        ticked.tickedRedo = ticked.tickedGeneral = true;
        const std::string password = reachable ? server->password : "s3cr\"et pass";
        const std::string port = reachable ? server->port : test::ClosedLoopbackPort();
        Dialogs().On(IDD_SAVE_AS, [&](DialogProxy& d) {
            auto& dlg = dynamic_cast<CSaveAsDlg&>(d);
            dlg.m_strHost = reachable ? server->host : "127.0.0.1";
            dlg.m_strUser = reachable ? server->user : "saver";
            dlg.m_strPassword = password;
            dlg.m_strPort = port;
            dlg.m_answer.target = kServer;
            dlg.m_answer.layout = 1;
            TheApp().m_strDestination.clear();
            return IDOK;
        });
        if (c == ConnectionLost) {
            // The server goes away once the table is made: the reconnect before its rows finds nobody.
            auto tick = Target().onSend;
            Target().onSend = [this, tick](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
                if (msg == WM_APPEND_LOG_TEXT && Target().LogLines().back() == "Saving Table: orders")
                    TheApp().m_curService.m_strPort = test::ClosedLoopbackPort();
                return tick(msg, w, l);
            };
        }

        RunSave();
        while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));

        std::vector<std::string> lines = Target().LogLines();
        ASSERT_GE(lines.size(), 4u) << testing::PrintToString(lines);
        EXPECT_EQ(lines[1].rfind(kStarted, 0), 0u);
        EXPECT_EQ(app.m_strPort, port);
        EXPECT_EQ(app.m_bSaving, 0);
        EXPECT_EQ(ProgressFinishes() >= 1, true);
        if (reachable) {
            EXPECT_EQ(lines[lines.size() - 2], "") << testing::PrintToString(lines);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "Tables not saved completely  :  1"), c != Complete);
            const std::string closing = c == Complete         ? kCompleted
                                        : c == ConnectionLost ? "The connection to the MySQL server was lost: saving "
                                                                "process ended on "
                                                              : kCompletedWithErrors;
            EXPECT_EQ(lines.back().rfind(closing, 0), 0u) << lines.back();
            const std::string box =
                c == Complete ? "\n\nSaving process completed."
                : c == TableFails
                    ? "\n\nSaving process completed with errors: 1 table was not saved completely.\n\nThe log "
                      "window names them and says what failed."
                    : "\n\nThe connection to the MySQL server was lost during the save: 1 table was not saved "
                      "completely.\n\nThe log window names them and says what failed.";
            // the box goes on with the rows written, left out and doubtful
            ASSERT_EQ(Dialogs().MessageTexts().size(), 1u);
            EXPECT_EQ(Dialogs().MessageTexts()[0].rfind(box, 0), 0u) << Dialogs().MessageTexts()[0];
            EXPECT_EQ(Dialogs().MessageTexts()[0] == box, c == Complete);
            EXPECT_EQ(app.m_dlgMessage.m_strCaption, c == Complete ? "Save Complete" : "Save Incomplete");
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "Not saved completely: broken"), c == TableFails);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "Not saved completely: orders"), c == ConnectionLost);
            EXPECT_EQ(std::count(lines.begin(), lines.end(),
                                 "Unable to create connection. Please verify login information."),
                      0);
            // The table that was saved loses its tick; the other transactions keep theirs.
            EXPECT_EQ(ticks.size(), c == ConnectionLost ? 0u : 1u) << testing::PrintToString(ticks);
            EXPECT_TRUE(std::none_of(ticks.begin(), ticks.end(), [](const Cleared& t) { return t.kind == 4; }))
                << testing::PrintToString(ticks);
            test::ServerCheck check{test::ServerCheck::TimeZone::Utc};
            check.Run(*server, "DROP DATABASE IF EXISTS " + QuoteIdentifier("Redo_recovered_" + db));
        } else {
            // the line names the driver's own reason
            EXPECT_EQ(lines.back().rfind("Unable to create connection: ", 0), 0u) << lines.back();
            EXPECT_GT(lines.back().size(), std::string("Unable to create connection: ").size() + 10) << lines.back();
            EXPECT_EQ(lines.back().find("the driver gave no reason"), std::string::npos) << lines.back();
            ASSERT_EQ(Dialogs().MessageTexts().size(), 1u);  // the connection's own message, none of the run's
            EXPECT_EQ(Dialogs().MessageTexts()[0].rfind("Unable to establish the connection.", 0), 0u);
            EXPECT_TRUE(ticks.empty());
        }
        if (!password.empty()) {
            for (const auto& m : Target().Messages()) EXPECT_EQ(m.text.find(password), std::string::npos) << m.text;
            for (const auto& t : Dialogs().MessageTexts()) EXPECT_EQ(t.find(password), std::string::npos) << t;
        }
    }
}

// The service check of a server save, with a stand-in systemctl and machine: the only unit found is a local
// server on the save's port whose process is not seen (like Debian's stopped mariadb.service while the server
// that answers there runs by hand). A server that answers is saved into at once: systemctl is never asked and
// nothing waits. A refused connection to that local unit starts it (the stand-in's start opens the port, a relay
// to the test server), and the save goes on and completes.
TEST_F(SaveRun, ServerSaveAsksTheServiceManagerOnlyWhenRefused) {
    VELQUOR_REQUIRE_SERVER(server);
    const char* datadir = std::getenv("VELQUOR_TEST_DB_DATADIR");
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answers" : "refused");
        TearDown();
        SetUp();
        test::TempDir root;
        const MySqlServiceEnvironment saved = ServiceEnvironment();
        std::vector<int> slept;
        std::mutex sleepMutex;
        MySqlServiceEnvironment& env = ServiceEnvironment();
        env.m_strEtcDir = (root.Path() / "etc").string();
        env.m_arrUnitDirs = {(root.Path() / "lib/systemd/system").string()};
        env.m_strProcDir = (root.Path() / "proc").string();
        env.m_strHomeDir = (root.Path() / "home").string();
        env.m_strSystemctl = (root.Path() / "bin/systemctl").string();
        env.m_strHostName = "dbhost";
        env.m_sleep = [&](int ms) {
            std::lock_guard<std::mutex> lock(sleepMutex);
            slept.push_back(ms);
        };
        for (const char* d : {"etc", "lib/systemd/system", "proc", "home", "bin", "state"})
            fs::create_directories(root.Path() / d);
        const std::string port = answers ? server.port : test::ClosedLoopbackPort();
        test::WriteFile(root.Path() / "lib/systemd/system/mariadb.service",
                        "[Service]\nExecStart=/usr/sbin/mariadbd --no-defaults --port=" + port + " --datadir=" +
                            (datadir && *datadir ? datadir : "/var/lib/mysql") + "\n");
        // A relay from the unit's port to the test server, started by the stand-in's "start".
        test::WriteFile(root.Path() / "bin/relay.py", R"PY(import socket, sys, threading
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(16)
open(sys.argv[4], "w").close()
def pump(a, b):
    try:
        while True:
            d = a.recv(65536)
            if not d:
                break
            b.sendall(d)
    except OSError:
        pass
    for x in (a, b):
        try:
            x.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
while True:
    c, _ = s.accept()
    r = socket.create_connection((sys.argv[2], int(sys.argv[3])))
    threading.Thread(target=pump, args=(c, r), daemon=True).start()
    threading.Thread(target=pump, args=(r, c), daemon=True).start()
)PY");
        test::WriteFile(root.Path() / "bin/systemctl",
                        "#!/bin/sh\ndir=\"$(dirname \"$0\")/../state\"\nprintf '%s\\n' \"$*\" >> \"$dir/calls\"\n"
                        "case \"$1\" in\n"
                        "  is-active) if [ -f \"$dir/active\" ]; then echo active; exit 0; fi; echo inactive; exit 3;;\n"
                        "  start) python3 \"$(dirname \"$0\")/relay.py\" " + port + " '" + server.host + "' " +
                            server.port + " \"$dir/ready\" >/dev/null 2>&1 &\n"
                        "    echo $! > \"$dir/pid\"\n"
                        "    while [ ! -f \"$dir/ready\" ]; do sleep 0.05; done\n"
                        "    touch \"$dir/active\"; exit 0;;\n"
                        "esac\nexit 1\n");
        fs::permissions(root.Path() / "bin/systemctl", fs::perms::owner_all);

        const std::string db = "servicecheck_" + std::to_string(getpid()) + "_" + std::to_string(answers);
        AddTickedOrders(db);
        ticked.tickedRedo = true;
        Dialogs().On(IDD_SAVE_AS, [&](DialogProxy& d) {
            auto& dlg = dynamic_cast<CSaveAsDlg&>(d);
            dlg.m_strHost = "127.0.0.1";
            dlg.m_strUser = server.user;
            dlg.m_strPassword = server.password;
            dlg.m_strPort = port;
            dlg.m_answer.target = kServer;
            dlg.m_answer.layout = 1;
            TheApp().m_strDestination.clear();
            return IDOK;
        });

        RunSave();
        while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::vector<std::string> calls;
        {
            std::ifstream in(root.Path() / "state/calls");
            for (std::string l; std::getline(in, l);) calls.push_back(l);
        }
        std::ifstream pidFile(root.Path() / "state/pid");
        long relay = 0;
        if (pidFile >> relay && relay > 0) kill(static_cast<pid_t>(relay), SIGTERM);
        ServiceEnvironment() = saved;

        const std::vector<std::string> lines = Target().LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind(kCompleted, 0), 0u) << testing::PrintToString(lines);
        EXPECT_EQ(Dialogs().MessageTexts(), std::vector<std::string>{"\n\nSaving process completed."});
        EXPECT_EQ(ticks.size(), 1u);
        if (answers) {
            EXPECT_TRUE(calls.empty()) << testing::PrintToString(calls);
            EXPECT_TRUE(slept.empty());
        } else {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls[0], "start --no-block --no-ask-password -- mariadb.service");
            EXPECT_EQ(calls.back(), "is-active -- mariadb.service");
        }
        test::ServerCheck check{test::ServerCheck::TimeZone::Utc};
        check.Run(server, "DROP DATABASE IF EXISTS " + QuoteIdentifier("Redo_recovered_" + db));
    }
}

}  // namespace
