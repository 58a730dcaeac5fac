// The benchmark's driver of the engine: one path per call, headless, on inputs bench/run.py made. It prints one
// line "seconds=... rows=... peak_kib=..." for the measured step only (the scan a step needs before it is not
// timed, but it counts in the process's peak memory, as it does in the program).
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BinlogBuilder.h"
#include "RedoTableLog.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/ListRowSink.h"
#include "app/TreeModel.h"
#include "app/TreeModelList.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/Messages.h"
#include "schema/MySqlTypeNames.h"
#include "schema/TableInfo.h"

using namespace velquor;
namespace fs = std::filesystem;

namespace {

// The window's side of the messages, as cheap as it can be: entries are counted and dropped, nothing is kept.
class CountingTarget : public MessageTarget {
public:
    std::intptr_t Send(std::uint32_t msg, std::uintptr_t, std::intptr_t l) override {
        if (msg == WM_ADD_QUERY_ROWS)
            if (const ListRowBatch* batch = ListRowBatchOf(l)) entries += batch->m_arrEntries.size();
        return 0;
    }
    void Post(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override { Send(msg, w, l); }
    std::size_t entries = 0;
};

// The window's side as the program has it: the engine runs on a worker thread and its messages cross a
// MessageBridge to the thread that made the window (here the main thread, as in the program), which does with
// them what the record list does: each batch goes into the list's row store (RecordRowStore, which the record
// list keeps its rows in), and the batch's record count is taken. Only the drawing is left out (a virtual list
// draws the rows in view, whatever their number, asking the store for their texts then).
class Window {
public:
    Window() : m_nColumns(static_cast<int>(ParseColumnLayout(kSpecLogTable).size())) {
        m_bridge = std::make_unique<MessageBridge>(
            [this](std::uint32_t msg, std::uintptr_t, std::intptr_t l) { return Handle(msg, l); },
            [this](std::function<void()> job) { Schedule(std::move(job)); });
    }
    MessageTarget& Target() { return *m_bridge; }
    // Handles the messages on this thread until Quit, and every one queued before it.
    void Run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            if (!job) return;
            job();
        }
    }
    void Quit() { Schedule({}); }
    std::size_t Rows() const { return m_rows.size(); }

private:
    std::intptr_t Handle(std::uint32_t msg, std::intptr_t l) {
        // Only these two carry a batch; the others' lParam is a number or nothing
        if (msg != WM_ADD_QUERY_ROWS && msg != WM_UPDATE_RECORD_COUNT) return 0;
        ListRowBatch* batch = ListRowBatchOf(l);
        if (!batch) return 0;
        if (msg == WM_ADD_QUERY_ROWS) m_rows.Append(CurrentListKind(TheApp()), m_nColumns, std::move(batch->m_arrEntries));
        m_nShownCount = batch->m_nRecordCount;
        return 0;
    }
    void Schedule(std::function<void()> job) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    RecordRowStore m_rows;
    std::int64_t m_nShownCount = 0;
    int m_nColumns = 0;
    std::unique_ptr<MessageBridge> m_bridge;
};

long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: velquor-bench binlog-scan LOG\n"
                 "       velquor-bench binlog-click|binlog-click-window|binlog-csv|binlog-save LOG DATABASE TABLE "
                 "[OUTDIR]\n"
                 "       velquor-bench genlog-scan LOG [DATAFOLDER]\n"
                 "       velquor-bench genlog-replay LOG DATABASE TABLE OUTDIR [DATAFOLDER]\n"
                 "       velquor-bench make-redo DIR ROWS\n"
                 "       velquor-bench redo-click DIR ROWS\n");
    std::exit(2);
}

double Time(const std::function<void()>& step) {
    const auto t0 = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Report(double seconds, std::size_t rows) {
    std::printf("seconds=%.3f rows=%zu peak_kib=%ld\n", seconds, rows, PeakKiB());
}

CRecoveryEngine& NewEngine(CountingTarget& target) {
    test::ResetApp();
    TheApp().m_pEngine = new CRecoveryEngine();
    TheApp().m_pEngine->m_hNotifyWnd = &target;
    return *TheApp().m_pEngine;
}

void ScanBinlog(CRecoveryEngine& e, const fs::path& log) {
    CVelquorApp& app = TheApp();
    app.m_arrBinaryLogs = {log.string()};
    app.m_strBinlogPath = log.string();
    e.ParseBinaryLogs(log.parent_path().string());
    app.m_bBinlogResults = 1;
}

void SetFileTarget(const fs::path& out, int target, int layout) {
    CVelquorApp& app = TheApp();
    app.m_bSaving = 1;
    app.m_nSaveTarget = static_cast<std::uint8_t>(target);
    app.m_nSaveLayout = static_cast<std::uint8_t>(layout);
    app.m_bSaveInserts = app.m_bSaveDeletes = app.m_bSaveUpdates = 1;
    app.m_bDateFilter = 0;
    app.m_strDestination = out.string() + "/";
    app.m_strRedoOutDir = app.m_strDestination + "Redo Logs/";
    app.m_strBinaryOutDir = app.m_strDestination + "Binary Logs/";
    app.m_strGeneralOutDir = app.m_strDestination + "General Logs/";
    for (const auto* d : {&app.m_strRedoOutDir, &app.m_strBinaryOutDir, &app.m_strGeneralOutDir})
        fs::create_directories(*d);
}

// The timed CSV export of one table of a binary log (`binary`) or a general log, as the Save dialog's CSV target
// writes it: its header, the per-table pass, then the file closed.
template <class Table>
double TimeCsvExport(CRecoveryEngine& e, int index, const Table& t, bool /*binary*/, const std::function<void()>& header,
                     const std::function<void()>& close) {
    return Time([&] {
        e.BeginExportTable();
        header();
        e.m_strSaveDatabase = t.m_strDatabase;
        e.m_strSaveTable = t.m_strTable;
        e.RecoverSelectedTable(index);
        close();
    });
}

int BinlogTablePath(const std::string& what, const fs::path& log, const std::string& db, const std::string& table,
                    const fs::path& out) {
    CountingTarget target;
    CRecoveryEngine& e = NewEngine(target);
    CVelquorApp& app = TheApp();
    ScanBinlog(e, log);
    app.m_bViewRedo = app.m_bViewGeneral = 0;
    app.m_bViewBinary = 1;
    if (what == "binlog-save") {
        const auto server = test::TestMariaDb();
        if (!server) {
            std::fprintf(stderr, "no server: source the test server's env file\n");
            return 1;
        }
        app.m_strServer = server->host;
        app.m_strUser = server->user;
        app.m_strPassword = server->password;
        app.m_strPort = server->port;
        app.m_nSaveTarget = 1;
        app.m_nSaveLayout = 1;
        app.m_bSaving = 1;
        app.m_bSaveInserts = app.m_bSaveDeletes = app.m_bSaveUpdates = 1;
        app.m_bDateFilter = 0;
        app.m_arrBinaryTableSel = {{table, db}};
        app.m_bViewBinary = 1;
        if (e.ConnectToServer() != 1) {
            std::fprintf(stderr, "no connection: %s\n", EngineSavePart::FormatComError(e.Server().LastError()).c_str());
            return 1;
        }
        bool ok = false;
        const double s = Time([&] { ok = e.SaveToServer(); });
        if (!ok || e.RowWriter().Failed() != 0) std::fprintf(stderr, "the save failed\n");
        Report(s, static_cast<std::size_t>(e.RowWriter().Saved()));
        std::printf("database=%s\n", e.m_strSaveDbName.c_str());
        return ok ? 0 : 1;
    }
    app.m_arrBinLogTables.clear();
    e.LoadBinlogTableColumns("", table, db);
    if (app.m_arrBinLogTables.empty()) {
        std::fprintf(stderr, "no table %s.%s in the log\n", db.c_str(), table.c_str());
        return 1;
    }
    BinLogInfo* t = app.m_arrBinLogTables.front().get();
    app.m_nCurTable = 0;
    if (what == "binlog-click") {
        app.m_bSaving = 0;
        const double s = Time([&] { e.RecoverSelectedTable(0); });
        Report(s, target.entries);
        return 0;
    }
    if (what == "binlog-click-window") {
        // The same click run as the program runs it, timed until the window has every row
        app.m_bSaving = 0;
        Window window;
        e.m_hNotifyWnd = &window.Target();
        double engine = 0;
        const double s = Time([&] {
            std::thread worker([&] {
                engine = Time([&] { e.RecoverSelectedTable(0); });
                window.Quit();
            });
            window.Run();
            worker.join();
        });
        e.m_hNotifyWnd = &target;
        Report(s, window.Rows());
        std::printf("engine_seconds=%.3f\n", engine);
        return 0;
    }
    SetFileTarget(out, 2, 1);
    const double s = TimeCsvExport(e, 0, *t, true, [&] { e.WriteCsvHeaderBinary(t, 1); }, [&] { e.CloseCsvBinary(); });
    Report(s, static_cast<std::size_t>(app.m_nRecordCount));
    return e.ExportTableFailed() ? 1 : 0;
}

// The table definitions of a general log come from the server's data folder, as in the program.
void ScanGeneral(CRecoveryEngine& e, const fs::path& log, const fs::path& dataFolder) {
    CVelquorApp& app = TheApp();
    app.m_arrGeneralLogs = {log.string()};
    app.m_strGeneralLabel = log.string() + "(GENERAL LOGS)";
    app.m_strDataFolder = dataFolder.string();
    e.ParseGeneralLog();
}

int GeneralReplay(const fs::path& log, const std::string& db, const std::string& table, const fs::path& out,
                  const fs::path& dataFolder) {
    CountingTarget target;
    CRecoveryEngine& e = NewEngine(target);
    CVelquorApp& app = TheApp();
    ScanGeneral(e, log, dataFolder);
    int index = -1;
    for (std::size_t i = 0; i < app.m_arrGeneralTables.size(); ++i)
        if (app.m_arrGeneralTables[i]->m_strTable == table && app.m_arrGeneralTables[i]->m_strDatabase == db)
            index = static_cast<int>(i);
    if (index < 0) {
        std::fprintf(stderr, "no table %s.%s in the general log\n", db.c_str(), table.c_str());
        return 1;
    }
    GeneralLogInfo* t = app.m_arrGeneralTables[static_cast<std::size_t>(index)].get();
    app.m_bViewRedo = app.m_bViewBinary = 0;
    app.m_bViewGeneral = 1;
    app.m_bOtherTransactions = 0;
    SetFileTarget(out, 2, 1);
    const double s = TimeCsvExport(e, index, *t, false, [&] { e.WriteCsvHeaderGeneral(t, 1); },
                                   [&] { e.CloseCsvGeneral(); });
    Report(s, static_cast<std::size_t>(app.m_nRecordCount));
    return 0;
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

// A binary log of a CREATE TABLE and one statement-format INSERT of `mb` megabytes: the scan's peak memory next
// to the statement's size shows what one large statement costs.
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

int RedoClick(const fs::path& dir) {
    CountingTarget target;
    CRecoveryEngine& e = test::ScanRedoTables(dir, {RedoTable()}, &target);
    CVelquorApp& app = TheApp();
    int index = -1;
    for (std::size_t i = 0; i < app.m_arrTables.size(); ++i)
        if (app.m_arrTables[i]->m_strTable == "items") index = static_cast<int>(i);
    if (index < 0) {
        std::fprintf(stderr, "the redo scan found no table items\n");
        return 1;
    }
    app.m_bViewRedo = 1;
    app.m_bViewBinary = app.m_bViewGeneral = 0;
    app.m_bSaving = 0;
    app.m_nCurTable = index;
    const double s = Time([&] { e.RecoverSelectedTable(index); });
    Report(s, target.entries);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) Usage();
    const std::string what = argv[1];
    const fs::path input = argv[2];
    if (what == "binlog-scan") {
        CountingTarget target;
        CRecoveryEngine& e = NewEngine(target);
        const double s = Time([&] { ScanBinlog(e, input); });
        Report(s, TheApp().m_arrBinaryLogs.size());
        return 0;
    }
    if (what == "genlog-scan") {
        CountingTarget target;
        CRecoveryEngine& e = NewEngine(target);
        const double s = Time([&] { ScanGeneral(e, input, argc > 3 ? fs::path(argv[3]) : input.parent_path()); });
        Report(s, TheApp().m_arrGeneralTables.size());
        return 0;
    }
    if (what == "make-bigstmt" && argc == 4) return MakeBigStatement(input, std::strtoull(argv[3], nullptr, 10));
    if (what == "make-redo" && argc == 4) return MakeRedo(input, std::strtoull(argv[3], nullptr, 10));
    if (what == "redo-click") return RedoClick(input);
    if (argc < 5) Usage();
    const fs::path out = argc > 5 ? fs::path(argv[5]) : fs::temp_directory_path();
    if (what == "genlog-replay")
        return GeneralReplay(input, argv[3], argv[4], out, argc > 6 ? fs::path(argv[6]) : input.parent_path());
    if (what == "binlog-click" || what == "binlog-click-window" || what == "binlog-csv" || what == "binlog-save")
        return BinlogTablePath(what, input, argv[3], argv[4], out);
    Usage();
}
