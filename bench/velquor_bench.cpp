// The benchmark's driver of the program: one path per call, headless, on inputs bench/run.py made. Each path is
// what the user waits for, run by the user's own commands on the worker thread, with its messages crossing to a
// window on the main thread as they do in the program: the Select command's scan of a data folder, a click on a
// table in the log tree (its rows listed in the record list's store), the Save command with the save options
// answered (CSV files, or a server over ODBC with the connection made by the run). A step that needs the scan
// includes it. The window is the program's own model of it: the log tree (CLogTree over a tree in memory), the
// record list's row store and the messages' handlers; only the drawing is left out.
//
// It prints "seconds=... rows=... peak_kib=..." for the whole path, then "name=value" lines: the scan's and the
// step's own seconds, what the record list holds, the closing message.
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BinlogBuilder.h"
#include "RedoTableLog.h"
#include "TestSupport.h"
#include "app/Dialogs.h"
#include "app/Engine.h"
#include "app/ListRowSink.h"
#include "app/RecoverThread.h"
#include "app/TreeModel.h"
#include "app/TreeModelList.h"
#include "app/VelquorApp.h"
#include "platform/Messages.h"
#include "schema/MySqlTypeNames.h"
#include "ui/SaveAsDlgCommand.h"

using namespace velquor;
namespace fs = std::filesystem;

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The peak resident memory of this program, in KiB: VmHWM, the high-water mark of its own memory since it
// started (the rusage figure would also count the memory of the process that started it, before the exec).
long PeakKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The process's resident memory now, in KiB (VmRSS of /proc/self/status).
long ResidentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// The main window as the program has it, without its drawing: the engine's runs start on their worker thread
// and their messages cross a MessageBridge to this thread, which handles them as the main frame does.
class Window {
public:
    Window() : m_tree(m_memoryTree) {
        m_bridge = std::make_unique<MessageBridge>(
            [this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) { return Handle(msg, w, l); },
            [this](std::function<void()> job) { Schedule(std::move(job)); });
        m_tree.ResetTree("Velquor");
    }
    MessageTarget& Target() { return *m_bridge; }
    CLogTree& Tree() { return m_tree; }
    const RecordRowStore& Rows() const { return m_rows; }
    std::int64_t ShownCount() const { return m_nShownCount; }
    const std::vector<std::string>& LogLines() const { return m_logLines; }
    void SetListColumns(int n) { m_nColumns = n; }
    void ClearList() {
        m_rows.Clear();
        m_nShownCount = 0;
    }

    // Starts a run by `start` (on this thread, as a command of the window does) and handles the messages until
    // it has ended: its completion handled and its worker gone. False when `start` started none.
    bool RunStep(const std::function<bool()>& start) {
        const int before = m_nCompletions;
        if (!start()) return false;
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait_for(lock, std::chrono::milliseconds(2), [this] { return !m_jobs.empty(); });
                if (!m_jobs.empty()) {
                    job = std::move(m_jobs.front());
                    m_jobs.pop_front();
                }
            }
            if (job) {
                job();
                continue;
            }
            if (m_nCompletions > before && CRecoverThread::ActiveRuns() == 0) return true;
        }
    }

private:
    std::intptr_t Handle(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
        CVelquorApp& app = TheApp();
        switch (msg) {
            case WM_BUILD_LOG_TREE: return m_tree.BuildLogTree(app);
            case WM_COLLECT_CHECKED_TABLES: return m_tree.CollectCheckedTables(app, static_cast<int>(l));
            case WM_SELECT_TABLE_ITEM: return l < 0 ? 0 : m_tree.SelectTableItem(app, static_cast<std::size_t>(l));
            case WM_ADD_QUERY_ROWS:
            case WM_UPDATE_RECORD_COUNT:
                if (ListRowBatch* batch = ListRowBatchOf(l)) {
                    if (msg == WM_ADD_QUERY_ROWS)
                        m_rows.Append(CurrentListKind(app), m_nColumns, std::move(batch->m_arrEntries));
                    m_nShownCount = batch->m_nRecordCount;
                } else {
                    m_nShownCount = app.m_nRecordCount;
                }
                return 0;
            case WM_APPEND_LOG_TEXT:
                if (const LogLinePayload* line = LogLineOf(l)) {
                    if (w == 1 && !m_logLines.empty())
                        m_logLines.back() += line->m_strText;
                    else
                        m_logLines.push_back(line->m_strText);
                }
                return 0;
            case WM_PROCESS_COMPLETE:
                // What the main frame does at a run's end
                app.m_pRecoverThread = nullptr;
                app.m_bSaveDone = 0;
                app.m_bSaving = 0;
                app.m_bIdle = 1;
                ++m_nCompletions;
                return 0;
            default: return 0;
        }
    }
    void Schedule(std::function<void()> job) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    MemoryTree m_memoryTree;
    CLogTree m_tree;
    RecordRowStore m_rows;
    std::int64_t m_nShownCount = 0;
    int m_nColumns = 0;
    int m_nCompletions = 0;
    std::vector<std::string> m_logLines;
    std::unique_ptr<MessageBridge> m_bridge;
};

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: velquor-bench scan FOLDER binary|general\n"
                 "       velquor-bench click FOLDER binary|general DATABASE TABLE\n"
                 "       velquor-bench csv FOLDER binary|general DATABASE TABLE OUTDIR\n"
                 "       velquor-bench save FOLDER binary|general DATABASE TABLE   (the test server's env set)\n"
                 "       velquor-bench make-bigstmt LOG MB\n"
                 "       velquor-bench make-redo DIR ROWS\n"
                 "       velquor-bench redo-click DIR\n");
    std::exit(2);
}

struct Path {
    Window window;
    test::ScriptedDialogs dialogs;
    double t0 = Now();
    double scanSeconds = 0;
};

// The Select command on a data folder, then its scan run with the log-selection dialog answered for one kind.
// `prepare` is given the new engine before the run starts.
void SelectAndScan(Path& p, const fs::path& folder, const std::string& kind,
                   const std::function<void(CRecoveryEngine&)>& prepare = {}) {
    CVelquorApp& app = TheApp();
    std::string dir = folder.string();
    if (dir.back() != '/') dir += '/';
    // What the folder dialog leaves behind
    app.m_bDataDirSelected = 1;
    app.m_strDataFolder = app.m_strChosenFolder = app.m_strFolderCopy = dir;
    app.m_strRedoLog0Path = dir + "ib_logfile0";
    app.m_strIbdataPath = dir + "ibdata1";
    app.m_bDictRead = 0;
    app.m_bBinlogResults = 0;
    app.m_strGeneralLog.clear();
    app.m_strDataDir = dir;
    app.m_strRedoFolder = app.m_strBinlogFolder = app.m_strGeneralFolder = dir;
    app.m_strLogFile = app.m_strSelectedFile = app.m_strSelectedPath = app.m_strRedoLog0Path;
    p.dialogs.On(IDD_LOG_DETAIL, [kind](DialogProxy&) {
        CVelquorApp& a = TheApp();
        a.m_bScanRedo = kind == "redo";
        a.m_bScanBinary = kind == "binary";
        a.m_bScanGeneral = kind == "general";
        return IDOK;
    });
    const double t = Now();
    p.window.RunStep([&] {
        // The Select command's start of the scan run
        app.m_bScanBinary = app.m_bScanRedo = app.m_bScanGeneral = 0;
        app.m_bViewBinary = app.m_bViewGeneral = app.m_bViewRedo = 0;
        if (app.m_pEngine) {
            app.ReleaseScanResults();
            delete app.m_pEngine;
        }
        app.m_pRecoverThread = nullptr;
        app.m_pEngine = new CRecoveryEngine();
        if (prepare) prepare(*app.m_pEngine);
        app.m_nSaveTarget = kTargetNone;
        CRecoverThread* worker = CRecoverThread::Begin();
        worker->m_hNotifyWnd = &p.window.Target();
        app.m_bIdle = 0;
        app.m_bStop = 0;
        worker->Resume(RunRequest{});
        return true;
    });
    p.scanSeconds = Now() - t;
}

// The table's item in the log tree: under the kind's branch, its database, "Tables".
TreeItem FindTableItem(const LogTreeControl& tree, const char* marker, const std::string& db, const std::string& table) {
    std::vector<TreeItem> stack{tree.Root()};
    while (!stack.empty()) {
        TreeItem item = stack.back();
        stack.pop_back();
        if (!item) continue;
        TreeItem p1 = tree.Parent(item), p2 = tree.Parent(p1), p4 = tree.Parent(tree.Parent(p2));
        if (tree.Text(item) == table && p1 && tree.Text(p1) == kTreeTables && p2 && tree.Text(p2) == db && p4 &&
            KindMarker(tree.Text(p4)) == marker)
            return item;
        for (TreeItem c = tree.FirstChild(item); c; c = tree.NextSibling(c)) stack.push_back(c);
    }
    return nullptr;
}

void PrintTree(const LogTreeControl& tree, TreeItem item, int depth) {
    if (!item || depth > 6) return;
    std::fprintf(stderr, "%*s%s\n", depth * 2, "", tree.Text(item).c_str());
    for (TreeItem c = tree.FirstChild(item); c; c = tree.NextSibling(c)) PrintTree(tree, c, depth + 1);
}

const char* MarkerOf(const std::string& kind) {
    if (kind == "binary") return kMarkerBinary;
    if (kind == "general") return kMarkerGeneral;
    return kMarkerRedo;
}

// A click on the table's label in the tree, handled until the record list has every row.
bool ClickTable(Path& p, const char* marker, const std::string& db, const std::string& table) {
    CVelquorApp& app = TheApp();
    TreeItem item = FindTableItem(p.window.Tree().Tree(), marker, db, table);
    if (!item) {
        std::fprintf(stderr, "the log tree shows no table %s.%s:\n", db.c_str(), table.c_str());
        PrintTree(p.window.Tree().Tree(), p.window.Tree().Tree().Root(), 1);
        return false;
    }
    const bool started = p.window.RunStep([&] {
        const TableClickPlan plan = PlanLabelClick(app, p.window.Tree().Tree(), item);
        if (!plan.startRun) return false;
        p.window.ClearList();
        p.window.SetListColumns(static_cast<int>(ParseColumnLayout(plan.columnLayout).size()));
        StartTableBrowse(app, plan, &p.window.Target());
        return true;
    });
    if (!started) std::fprintf(stderr, "the click on %s.%s started no run\n", db.c_str(), table.c_str());
    return started;
}

// The Save command with only the table ticked, the save options answered by `answer`.
bool SaveTable(Path& p, const char* marker, const std::string& db, const std::string& table,
               std::function<void(CSaveAsDlg&)> answer) {
    CVelquorApp& app = TheApp();
    TreeItem item = FindTableItem(p.window.Tree().Tree(), marker, db, table);
    if (!item) {
        std::fprintf(stderr, "the log tree shows no table %s.%s\n", db.c_str(), table.c_str());
        return false;
    }
    // The user's tick, where the tree has not ticked the table already
    if (p.window.Tree().Tree().Check(item) == TREE_UNCHECKED) p.window.Tree().ToggleCheck(item);
    p.dialogs.On(IDD_SAVE_AS, [answer](DialogProxy& d) {
        answer(dynamic_cast<CSaveAsDlg&>(d));
        return IDOK;
    });
    const bool started = p.window.RunStep([&] {
        const LogTreeControl& tree = p.window.Tree().Tree();
        SaveCommandTree command;
        command.m_nRootState = tree.Check(tree.Root());
        for (TreeItem b = tree.FirstChild(tree.Root()); b; b = tree.NextSibling(b))
            command.m_arrBranches.push_back({tree.Text(b), tree.Check(b)});
        command.m_fnCollectCheckedTables = [&](int kind) { p.window.Tree().CollectCheckedTables(app, kind); };
        return StartSaveCommand(&p.window.Target(), command);
    });
    if (!started) {
        std::fprintf(stderr, "the Save command started no run\n");
        for (const std::string& text : p.dialogs.MessageTexts()) std::fprintf(stderr, "  message: %s\n", text.c_str());
    }
    return started;
}

// The number at the end of the last log line that begins with one of the texts, or -1.
long long LastCount(const std::vector<std::string>& lines, std::initializer_list<const char*> labels) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        for (const char* label : labels)
            if (it->rfind(label, 0) == 0) return std::strtoll(it->c_str() + std::strlen(label), nullptr, 10);
    return -1;
}

void Report(const Path& p, double stepSeconds, long long rows) {
    std::printf("seconds=%.3f rows=%lld peak_kib=%ld\n", Now() - p.t0, rows, PeakKiB());
    std::printf("scan_seconds=%.3f\nstep_seconds=%.3f\n", p.scanSeconds, stepSeconds);
    for (const std::string& text : p.dialogs.MessageTexts()) {
        std::string flat = text;
        for (char& c : flat)
            if (c == '\n') c = ' ';
        std::printf("message=%s\n", flat.c_str());
    }
}

void AnswerFiles(CSaveAsDlg& d, const fs::path& out, int target) {
    CVelquorApp& a = TheApp();
    d.m_answer.target = target;
    d.m_answer.layout = kLayoutRecord;
    d.m_answer.inserts = d.m_answer.deletes = d.m_answer.updates = true;
    a.m_strDestination = out.string() + "/";
    a.m_strRedoOutDir = a.m_strDestination + "Redo Logs/";
    a.m_strBinaryOutDir = a.m_strDestination + "Binary Logs/";
    a.m_strGeneralOutDir = a.m_strDestination + "General Logs/";
    for (const auto* dir : {&a.m_strRedoOutDir, &a.m_strBinaryOutDir, &a.m_strGeneralOutDir}) fs::create_directories(*dir);
    a.m_bOpenFolder = 0;
}

int RunPath(const std::string& what, const fs::path& folder, const std::string& kind, const std::string& db,
            const std::string& table, const fs::path& out) {
    if (kind != "binary" && kind != "general") Usage();
    test::ResetApp();
    Path p;
    SelectAndScan(p, folder, kind);
    const char* marker = MarkerOf(kind);
    if (what == "scan") {
        CVelquorApp& app = TheApp();
        Report(p, p.scanSeconds,
               static_cast<long long>(kind == "binary" ? app.m_nBinaryTables : app.m_nGeneralTables));
        return 0;
    }
    const double t = Now();
    if (what == "click") {
        const long before = ResidentKiB();
        if (!ClickTable(p, marker, db, table)) return 1;
        const double step = Now() - t;
        // What the click left resident: the record list's rows, and whatever the pass kept
        const long kept = ResidentKiB() - before;
        Report(p, step, static_cast<long long>(p.window.Rows().size()));
        const std::size_t list = p.window.Rows().MemoryBytes();
        std::printf("shown_count=%lld\nclick_kept_kib=%ld\nlist_bytes=%zu\nlist_bytes_per_row=%.1f\n",
                    static_cast<long long>(p.window.ShownCount()), kept, list,
                    p.window.Rows().empty() ? 0.0 : static_cast<double>(list) / p.window.Rows().size());
        return 0;
    }
    if (what == "csv") {
        if (!SaveTable(p, marker, db, table, [out](CSaveAsDlg& d) { AnswerFiles(d, out, kTargetCsv); })) return 1;
        Report(p, Now() - t, LastCount(p.window.LogLines(), {"Total records saved  :", "Total rows saved  :"}));
        return 0;
    }
    if (what == "save") {
        const auto server = test::TestMariaDb();
        if (!server) {
            std::fprintf(stderr, "no server: source the test server's env file\n");
            return 1;
        }
        const bool ok = SaveTable(p, marker, db, table, [&](CSaveAsDlg& d) {
            d.m_strHost = server->host;
            d.m_strUser = server->user;
            d.m_strPassword = server->password;
            d.m_strPort = server->port;
            d.m_answer.target = kTargetServer;
            d.m_answer.layout = kLayoutRecord;
            d.m_answer.inserts = d.m_answer.deletes = d.m_answer.updates = true;
            TheApp().m_strDestination.clear();
        });
        if (!ok) return 1;
        const double step = Now() - t;
        CRecoveryEngine& e = *TheApp().m_pEngine;
        Report(p, step, e.Save().RowWriter().Saved());
        std::printf("failed=%d\ndatabase=%s\n", e.Save().RowWriter().Failed(), e.Save().m_strSaveDbName.c_str());
        return e.Save().RowWriter().Failed() == 0 ? 0 : 1;
    }
    Usage();
}

// A table of a key, a number and a short text, as the redo log writes its inserts.
test::RedoTableDef RedoTable() {
    auto col = [](const char* name, std::uint8_t type, const char* typeName, std::uint16_t field, std::uint16_t length) {
        test::RedoColumnDef c;
        c.name = name;
        c.type = type;
        c.typeName = typeName;
        c.attr = field == 4 ? "signed" : "";
        c.field = field;
        c.length = length;
        return c;
    };
    test::RedoTableDef t;
    t.database = "benchredo";
    t.table = "items";
    t.id = 900;
    t.keys = {col("id", kTypeLong, "int", 4, 11)};
    t.others = {col("qty", kTypeLong, "int", 4, 11), col("name", kTypeVarchar, "varchar", 0, 40)};
    return t;
}

std::string SignedInt(std::uint32_t v) { return test::RedoLogBuilder::BigEndian(v ^ 0x80000000u, 4); }

// A binary log of a CREATE TABLE and one statement-format INSERT of `mb` megabytes: the peak memory of a path
// on it next to the statement's size shows what one large statement costs.
int MakeBigStatement(const fs::path& log, std::size_t mb) {
    test::BinlogBuilder b(true);
    b.FormatDescription(1700000000);
    test::StatusVars v;
    v.Flags2(0).SqlMode(0).Catalog("std").Charset(33, 33, 45);
    b.Query(1700000000, 1, 0, v, "bench", "CREATE TABLE big (id INT, body LONGTEXT)");
    std::string sql = "INSERT INTO big VALUES (1, '";
    sql.append(mb << 20, 'x');
    sql += "')";
    b.Query(1700000001, 1, 0, v, "bench", sql);
    b.WriteTo(log);
    return 0;
}

int MakeRedo(const fs::path& dir, std::size_t rows) {
    const test::RedoTableDef t = RedoTable();
    // About 130 bytes a row in the log: two files that hold them all with room to spare.
    const std::uint64_t blocks = (rows * 160) / 2 / 496 + 64;
    test::RedoTableLog log(2048 + 512 * blocks);
    log.builder.AddGroup(test::RedoLogBuilder::Filler(40));
    log.Create(t);
    for (std::size_t i = 1; i <= rows; ++i) {
        const std::string name = "item number " + std::to_string(i);
        log.Insert(t, {SignedInt(static_cast<std::uint32_t>(i))},
                   {{SignedInt(static_cast<std::uint32_t>(i % 1000))}, {name}});
    }
    log.builder.AddGroup(test::RedoLogBuilder::Filler(30));
    fs::create_directories(dir);
    log.WriteTo(dir);
    return 0;
}

// The scan run of the redo log with the table's definition handed to the engine (the log is the tests'
// builder's, with no .frm beside it), then the click on the table in the tree.
int RedoClick(const fs::path& dir) {
    test::ResetApp();
    Path p;
    SelectAndScan(p, dir, "redo",
                  [](CRecoveryEngine& e) { e.Redo().m_fnLoadTableDefinition = test::RedoDefLoader(e, {RedoTable()}); });
    const double c = Now();
    if (!ClickTable(p, kMarkerRedo, "benchredo", "items")) return 1;
    Report(p, Now() - c, static_cast<long long>(p.window.Rows().size()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) Usage();
    const std::string what = argv[1];
    const fs::path input = argv[2];
    if (what == "make-bigstmt" && argc == 4) return MakeBigStatement(input, std::strtoull(argv[3], nullptr, 10));
    if (what == "make-redo" && argc == 4) return MakeRedo(input, std::strtoull(argv[3], nullptr, 10));
    if (what == "redo-click") return RedoClick(input);
    if (argc < 4) Usage();
    const std::string kind = argv[3];
    if (what == "scan") return RunPath(what, input, kind, "", "", "");
    if (argc < 6) Usage();
    if (what == "click" || what == "save") return RunPath(what, input, kind, argv[4], argv[5], "");
    if (what == "csv" && argc == 7) return RunPath(what, input, kind, argv[4], argv[5], argv[6]);
    Usage();
}
