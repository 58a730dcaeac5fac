// The scan run end to end on the worker thread: the log-selection dialog, the chosen readers, the summaries in
// the log pane, the final progress message, the message box, stop, and the single completion.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>

#include "BinlogBuilder.h"
#include "RedoLogBuilder.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/TreeModel.h"
#include "app/VelquorApp.h"

using namespace velquor;
namespace fs = std::filesystem;

namespace {

const std::string kRule(62, '-');
const std::string kGeneralLogHead =
    "/usr/sbin/mysqld, Version: 5.7.40-log (MySQL Community Server (GPL)). started with:\n"
    "Tcp port: 3306  Unix socket: /var/run/mysqld/mysqld.sock\n"
    "Time                 Id Command    Argument\n";

// The Select command: the folder as "Analyze" leaves it, a new engine, the starter's fields.
void Select(const fs::path& dir) {
    CVelquorApp& app = TheApp();
    test::SelectDataFolder(dir);
    app.m_bScanRedo = app.m_bScanBinary = app.m_bScanGeneral = 0;
    app.m_bDictRead = app.m_bBinlogResults = app.m_bTreeReset = app.m_bTreeBinaryAdded = app.m_bTreeRedoAdded = 0;
    delete app.m_pEngine;
    app.m_pEngine = new CRecoveryEngine();
    app.m_nSaveTarget = 0;
}

// Starts the scan run by the start protocol with the Select command's request (none of a save unless said) and
// waits for its end.
void StartAndWait(test::RecordingTarget& target, RunRequest request = {}) {
    CVelquorApp& app = TheApp();
    CRecoverThread* t = CRecoverThread::Begin();
    t->m_hNotifyWnd = &target;
    app.m_bIdle = 0;
    app.m_bStop = 0;
    t->Resume(std::move(request));
    ASSERT_TRUE(target.WaitForCompletion());
}

// The log-selection dialog's "Start" with these kinds ticked.
test::ScriptedDialogs::Script Start(int redo, int binary, int general) {
    return [=](DialogProxy&) {
        TheApp().m_bScanRedo = redo;
        TheApp().m_bScanBinary = binary;
        TheApp().m_bScanGeneral = general;
        return IDOK;
    };
}

std::string Line(const char* label, int n) { return std::string(label) + "  " + std::to_string(n); }

// The summaries the run must write for the kinds chosen, from what the readers left behind.
std::vector<std::string> ExpectedSummaries(bool stopped) {
    const CVelquorApp& app = TheApp();
    const CRecoveryEngine& e = *app.m_pEngine;
    std::vector<std::string> s;
    auto head = [&](const std::string& name, const std::string& size, int tables) {
        s.insert(s.end(), {"", "Selected Log file name: " + name, "", "Detected Log file size : " + size, "",
                           "Reading database structures..."});
        if (stopped) s.push_back("Scanning stopped by user: the counts below are of what was read before the stop.");
        s.push_back(Line("Total Tables present  :", tables));
    };
    auto tail = [&](const char* kind, std::time_t when) {
        s.push_back("");
        if (!stopped) s.insert(s.end(), {std::string(kind) + "scanning process completed on " + FormatLogTime(when), kRule});
    };
    if (app.m_bScanRedo == 1) {
        head(e.m_strRedoLogName, e.m_strLogSizeText, app.m_nRedoTables);
        s.insert(s.end(), {Line("Total transactions present    :", app.m_nRedoTransactions),
                           Line("Total create transactions present    :", 0),
                           Line("Total insert transactions present    :", app.m_nRedoInserts),
                           Line("Total update transactions present    :", app.m_nRedoUpdates),
                           Line("Total delete transactions present    :", app.m_nRedoDeletes)});
        if (app.m_nRedoRolledBack > 0) s.push_back(Line("Total rolled back transactions present    :", app.m_nRedoRolledBack));
        tail("Redo Logs ", app.m_timeRedoScan);
    }
    if (app.m_bScanBinary == 1) {
        head(e.m_strBinLogName, EngineDiscoveryPart::BinaryLogSizeText(e.m_ullLogSize), app.m_nBinaryTables);
        const int sum = app.m_nBinaryCreates + app.m_nBinaryInserts + app.m_nBinaryUpdates + app.m_nBinaryDeletes;
        if (!app.m_bBinlogRowEvents) s.push_back(Line("Total transactions present    :", sum));
        s.push_back(Line("Total create transactions present    :", app.m_nBinaryCreates));
        if (!app.m_bBinlogRowEvents)
            s.insert(s.end(), {Line("Total insert transactions present    :", app.m_nBinaryInserts),
                               Line("Total update transactions present    :", app.m_nBinaryUpdates),
                               Line("Total delete transactions present    :", app.m_nBinaryDeletes)});
        tail("Binary Logs ", app.m_timeBinaryScan);
    }
    if (app.m_bScanGeneral == 1) {
        head(e.m_strGenLogName, e.m_strGenLogSizeText, app.m_nGeneralTables);
        const int sum = app.m_nGeneralCreates + app.m_nGeneralInserts + app.m_nGeneralUpdates +
                        app.m_nGeneralDeletes + app.m_nGeneralOther;
        s.insert(s.end(), {Line("Total transactions present    :", sum),
                           Line("Total create transactions present    :", app.m_nGeneralCreates),
                           Line("Total insert transactions present    :", app.m_nGeneralInserts),
                           Line("Total update transactions present    :", app.m_nGeneralUpdates),
                           Line("Total delete transactions present    :", app.m_nGeneralDeletes),
                           Line("Total other transactions present :", app.m_nGeneralOther)});
        tail("General Logs ", app.m_timeGeneralScan);
    }
    return s;
}

// The log lines from the first summary on (the readers may write lines of their own before it).
std::vector<std::string> SummaryLines(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].empty() && lines[i + 1].rfind("Selected Log file name: ", 0) == 0)
            return std::vector<std::string>(lines.begin() + static_cast<long>(i), lines.end());
    return {};
}

std::size_t IndexOf(const std::vector<test::RecordingTarget::Message>& msgs, std::uint32_t msg) {
    for (std::size_t i = 0; i < msgs.size(); ++i)
        if (msgs[i].msg == msg) return i;
    return msgs.size();
}

class ScanRun : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        test::ResetSelection();
        CVelquorApp& app = TheApp();
        app.m_nSaveTarget = 0;
        app.m_bScanRedo = app.m_bScanBinary = app.m_bScanGeneral = 0;
        app.m_bBinlogRowEvents = 0;
        app.m_nRedoTables = app.m_nRedoTransactions = app.m_nRedoInserts = app.m_nRedoUpdates = app.m_nRedoDeletes = 0;
        app.m_nBinaryTables = app.m_nBinaryInserts = app.m_nBinaryUpdates = app.m_nBinaryDeletes = 0;
        app.m_nGeneralTables = app.m_nGeneralCreates = app.m_nGeneralInserts = app.m_nGeneralUpdates = 0;
        app.m_nGeneralDeletes = app.m_nGeneralOther = 0;
    }
    // A MySQL 5.7 folder with one log of each kind: redo logs with a real header and no table in them, a
    // binary log and its index, a general log that has only its header.
    void MakeFolder(const test::TempDir& dir, bool mysql80 = false) {
        test::RedoLogBuilder redo;
        redo.PadToBlockByte(100);
        redo.WriteTo(dir.Path(), 2);
        test::WriteFile(dir / "mysql-bin.index", "");
        // a binary log as a server starts it: its magic number and format description, no event yet (an empty
        // file is a log that lost even those)
        test::BinlogBuilder binlog(true);
        binlog.FormatDescription(1000);
        binlog.WriteTo(dir / "mysql-bin.000001");
        test::WriteFile(dir / "host.log", kGeneralLogHead);
        if (mysql80) test::WriteFile(dir / "mysql.ibd", "");
    }
    // The Stop question, opened just before the readers, held open while the scan goes on and answered Yes:
    // once the scan has read its logs (late) or while the run is still inside (early).
    void StopQuestionDuringScan(test::RecordingTarget& target, bool late);
    test::ScriptedDialogs dialogs;
};

}  // namespace

TEST_F(ScanRun, AllThreeKindsGiveTheSummariesInOrderAndOneMessageBox) {
    test::TempDir dir;
    MakeFolder(dir);
    Select(dir.Path());
    // What the readers would leave behind; the stand-in readers leave it as it is.
    CVelquorApp& app = TheApp();
    CRecoveryEngine& e = *app.m_pEngine;
    e.m_strRedoLogName = "ib_logfile0";
    e.m_strLogSizeText = "48.00 MB";
    e.m_strBinLogName = "mysql-bin.000001";
    e.m_ullLogSize = 1030;
    e.m_strGenLogName = "host.log";
    e.m_strGenLogSizeText = "1.00 KB";
    app.m_nRedoTables = 2, app.m_nRedoTransactions = 9, app.m_nRedoInserts = 5, app.m_nRedoUpdates = 3,
    app.m_nRedoDeletes = 1;
    app.m_nBinaryTables = 1, app.m_nBinaryInserts = 4, app.m_nBinaryUpdates = 2, app.m_nBinaryDeletes = 1;
    app.m_nGeneralTables = 3, app.m_nGeneralCreates = 3, app.m_nGeneralInserts = 6, app.m_nGeneralUpdates = 2,
    app.m_nGeneralDeletes = 1, app.m_nGeneralOther = 7;
    app.m_nRecordCount = 42;

    std::int64_t countShown = -1;
    test::RecordingTarget target;
    target.onSend = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        if (msg == WM_UPDATE_RECORD_COUNT) countShown = TheApp().m_nRecordCount;
        return 0;
    };
    dialogs.On(IDD_LOG_DETAIL, Start(1, 1, 1));
    StartAndWait(target);

    // The discovery ran before the dialog.
    EXPECT_EQ(app.m_arrRedoLogs.size(), 2u);
    EXPECT_EQ(app.m_arrBinaryLogs.size(), 1u);
    EXPECT_EQ(app.m_arrGeneralLogs.size(), 1u);
    EXPECT_EQ(app.m_strDataFolder, app.m_strRedoFolder);
    EXPECT_EQ(dialogs.Shown(), (std::vector<unsigned>{IDD_LOG_DETAIL, IDD_USER_MESSAGE}));
    EXPECT_EQ(dialogs.MessageTexts(), std::vector<std::string>{"\n\nSelected MySQL database analyzed successfully."});
    EXPECT_EQ(app.m_dlgMessage.m_strCaption, "Scan Complete");
    EXPECT_EQ(countShown, 0);
    EXPECT_EQ(e.m_hNotifyWnd, &target);

    const auto lines = target.LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1].rfind("Scanning process started on ", 0), 0u) << lines[1];
    const auto expected = ExpectedSummaries(false);
    EXPECT_EQ(expected.size(), 15u + 15u + 16u);
    EXPECT_EQ(SummaryLines(lines), expected);
    if (e.m_ullLogSize == 1030) {
        EXPECT_EQ(e.m_strBinLogSizeText, "1.6 KB");
    }
    if (app.m_nBinaryTables == 1) {
        EXPECT_EQ(app.m_nBinaryTransactions, 8);
    }
    if (app.m_nGeneralCreates == 3) {
        EXPECT_EQ(app.m_nGeneralTransactions, 19);
    }

    // Record count before the readers, the progress bar finished after the last line, one completion last.
    const auto msgs = target.Messages();
    const std::size_t count = IndexOf(msgs, WM_UPDATE_RECORD_COUNT), progress = IndexOf(msgs, WM_PROGRESS_UPDATE);
    ASSERT_LT(count, msgs.size());
    EXPECT_EQ(msgs[count - 1].text.rfind("Scanning process started on ", 0), 0u);
    std::size_t lastProgress = 0;
    for (std::size_t i = 0; i < msgs.size(); ++i)
        if (msgs[i].msg == WM_PROGRESS_UPDATE) lastProgress = i;
    ASSERT_LT(progress, msgs.size());
    EXPECT_EQ(msgs[lastProgress].wParam, kProgressFinish);
    EXPECT_EQ(msgs[lastProgress - 1].text, kRule);
    EXPECT_EQ(target.Count(WM_PROCESS_COMPLETE), 1);
    EXPECT_EQ(msgs.back().msg, WM_PROCESS_COMPLETE);
    EXPECT_TRUE(msgs.back().posted);
}

TEST_F(ScanRun, BinarySummaryOfRowAndStatementLogs) {
    for (int rowEvents : {0, 1}) {
        SCOPED_TRACE(rowEvents);
        Reset();
        test::TempDir dir;
        MakeFolder(dir);
        Select(dir.Path());
        TheApp().m_bBinlogRowEvents = rowEvents;
        TheApp().m_nBinaryTables = 2;
        TheApp().m_nBinaryCreates = 1;
        TheApp().m_nBinaryInserts = 3;
        dialogs.On(IDD_LOG_DETAIL, Start(0, 1, 0));
        test::RecordingTarget target;
        StartAndWait(target);
        const auto summary = SummaryLines(target.LogLines());
        EXPECT_EQ(summary, ExpectedSummaries(false));
        // Lines 1-7, 9 and 13-15 of a row-format log; all fifteen of a statement-format log.
        if (TheApp().m_bBinlogRowEvents == rowEvents) {
            EXPECT_EQ(summary.size(), rowEvents ? 11u : 15u);
        }
        EXPECT_EQ(summary.size() > 1 ? summary[1] : "", "Selected Log file name: " + TheApp().m_pEngine->m_strBinLogName);
    }
}

TEST_F(ScanRun, SizeTextOfTheBinarySummary) {
    struct {
        std::uint64_t size;
        const char* text;
    } cases[] = {
        {0, "0 BYTE"},           {999, "999 BYTE"},          {1000, "0.1000 KB"},        {1030, "1.6 KB"},
        {999999, "976.575 KB"},  {1000000, "0 MB"},          {999999999, "953 MB"},      {1000000000, "0.93 GB"},
        {5368709120ull, "5.00 GB"}, {18446744073709551615ull, "17179869184.00 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(EngineDiscoveryPart::BinaryLogSizeText(c.size), c.text) << c.size;
}

TEST_F(ScanRun, NothingIsScannedWithoutAChosenFolderOrWhenTheDialogIsCancelled) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::vector<unsigned> shown;
        int target = kTargetNone;  // of the run's request
    } cases[] = {
        {"no data folder chosen", [] { TheApp().m_bDataDirSelected = 0; }, {}},
        {"a request with a save target", [] {}, {}, kTargetCsv},
        {"dialog cancelled",
         [] {
             TheApp().m_bScanRedo = TheApp().m_bScanBinary = TheApp().m_bScanGeneral = 1;  // stale choices
         },
         {IDD_LOG_DETAIL}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        test::TempDir dir;
        MakeFolder(dir);
        Select(dir.Path());
        c.setup();
        test::ScriptedDialogs scripted;  // every dialog cancelled
        test::RecordingTarget target;
        RunRequest request;
        request.target = c.target;
        StartAndWait(target, request);
        EXPECT_EQ(scripted.Shown(), c.shown);
        EXPECT_TRUE(target.LogLines().empty());
        const auto msgs = target.Messages();
        ASSERT_EQ(msgs.size(), 2u);
        EXPECT_EQ(msgs[0].msg, WM_PROGRESS_UPDATE);
        EXPECT_EQ(msgs[0].wParam, kProgressFinish);
        EXPECT_EQ(msgs[1].msg, WM_PROCESS_COMPLETE);
        EXPECT_EQ(TheApp().m_bScanRedo + TheApp().m_bScanBinary + TheApp().m_bScanGeneral, 0);
    }
}

TEST_F(ScanRun, MySql80FolderShowsTheDialogWithoutRedo) {
    test::TempDir dir;
    MakeFolder(dir, /*mysql80=*/true);
    Select(dir.Path());
    dialogs.On(IDD_LOG_DETAIL_VER8, Start(0, 1, 1));
    test::RecordingTarget target;
    StartAndWait(target);
    EXPECT_EQ(TheApp().m_nServerVersion, 8);
    EXPECT_EQ(dialogs.Shown(), (std::vector<unsigned>{IDD_LOG_DETAIL_VER8, IDD_USER_MESSAGE}));
    const auto summary = SummaryLines(target.LogLines());
    EXPECT_EQ(summary, ExpectedSummaries(false));
    for (const auto& l : summary) EXPECT_EQ(l.rfind("Redo Logs ", 0), std::string::npos);
}

// Stop pressed while the readers run: they return, the summaries are written without their completion
// lines, no message box, and exactly one completion.
TEST_F(ScanRun, StopDuringTheRunEndsItWithOneCompletion) {
    test::TempDir dir;
    MakeFolder(dir);
    Select(dir.Path());
    dialogs.On(IDD_LOG_DETAIL, Start(1, 1, 1));
    test::RecordingTarget target;
    target.onSend = [](std::uint32_t msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        if (msg == WM_UPDATE_RECORD_COUNT) TheApp().m_bStop = 1;  // the Stop command, just before the readers
        return 0;
    };
    StartAndWait(target);
    EXPECT_EQ(dialogs.Shown(), std::vector<unsigned>{IDD_LOG_DETAIL});  // no "Scan Complete"
    const auto summary = SummaryLines(target.LogLines());
    EXPECT_EQ(summary, ExpectedSummaries(true));
    EXPECT_EQ(summary.size(), 14u + 14u + 15u);
    for (const auto& l : target.LogLines()) EXPECT_EQ(l.find("scanning process completed on "), std::string::npos);
    const auto msgs = target.Messages();
    EXPECT_EQ(target.Count(WM_PROCESS_COMPLETE), 1);
    EXPECT_EQ(msgs.back().msg, WM_PROCESS_COMPLETE);
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_EQ(msgs[msgs.size() - 2].msg, WM_PROGRESS_UPDATE);
    EXPECT_EQ(msgs[msgs.size() - 2].wParam, kProgressFinish);
}

void ScanRun::StopQuestionDuringScan(test::RecordingTarget& target, bool late) {
    test::TempDir dir;
    MakeFolder(dir);
    Select(dir.Path());
    dialogs.On(IDD_LOG_DETAIL, Start(1, 1, 1));
    std::mutex mutex;
    std::condition_variable cv;
    bool asked = false, answered = false;
    target.onSend = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        if (msg != WM_UPDATE_RECORD_COUNT || asked) return 0;
        CRecoverThread::HoldForStopQuestion();
        std::unique_lock<std::mutex> lock(mutex);
        asked = true;
        cv.notify_all();
        if (!late) cv.wait(lock, [&] { return answered; });
        return 0;
    };
    CRecoverThread* t = CRecoverThread::Begin();
    t->m_hNotifyWnd = &target;
    TheApp().m_bIdle = 0;
    TheApp().m_bStop = 0;
    t->Resume();
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return asked; });
    }
    if (late) {
        // The run reaches its end and waits there for the answer, its summary not yet written.
        for (int i = 0; i < 2000 && !CRecoverThread::Ended(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(CRecoverThread::Ended());
        EXPECT_TRUE(SummaryLines(target.LogLines()).empty()) << "the run wrote its summary before the answer";
        EXPECT_FALSE(CRecoverThread::AnswerStopQuestion(true)) << "the stop reached a run that had ended";
    } else {
        EXPECT_TRUE(CRecoverThread::AnswerStopQuestion(true));
        std::lock_guard<std::mutex> lock(mutex);
        answered = true;
        cv.notify_all();
    }
    ASSERT_TRUE(target.WaitForCompletion());
    target.onSend = nullptr;
}

// Answered after the scan has ended: the scan reports itself complete, once, and the stop does not reach it.
TEST_F(ScanRun, StopAnsweredAfterTheScanEndedLeavesItsOwnReport) {
    test::RecordingTarget target;
    StopQuestionDuringScan(target, true);
    if (HasFatalFailure()) return;
    EXPECT_EQ(TheApp().m_bStop.load(), 0);
    EXPECT_EQ(target.Count(WM_PROCESS_COMPLETE), 1);
    EXPECT_EQ(SummaryLines(target.LogLines()), ExpectedSummaries(false));
    EXPECT_EQ(dialogs.Shown(), (std::vector<unsigned>{IDD_LOG_DETAIL, IDD_USER_MESSAGE}));
}

// Answered Yes inside the run: it stops, with no "Scan Complete", and each kind's counts are said to be partial.
TEST_F(ScanRun, StopAnsweredInsideTheScanStopsItAndItsCountsArePartial) {
    test::RecordingTarget target;
    StopQuestionDuringScan(target, false);
    if (HasFatalFailure()) return;
    EXPECT_EQ(TheApp().m_bStop.load(), 1);
    EXPECT_EQ(target.Count(WM_PROCESS_COMPLETE), 1);
    EXPECT_EQ(SummaryLines(target.LogLines()), ExpectedSummaries(true));
    EXPECT_EQ(dialogs.Shown(), std::vector<unsigned>{IDD_LOG_DETAIL});
}

// Stop pressed before the dialog could be shown: no dialog, nothing read or written, the working folder gone.
TEST_F(ScanRun, StopBeforeTheDialogRemovesTheWorkingFolder) {
    test::TempDir dir;
    MakeFolder(dir);
    Select(dir.Path());
    CRecoveryEngine& e = *TheApp().m_pEngine;
    const fs::path work = e.TempFolder();
    ASSERT_TRUE(fs::is_directory(work));
    test::WriteFile(work / "tmp" / "db@t", "x");

    test::RecordingTarget target;
    CRecoverThread* t = CRecoverThread::Begin();
    t->m_hNotifyWnd = &target;
    TheApp().m_bIdle = 0;
    TheApp().m_bStop = 1;  // set between the start of the run and the dialog
    t->RunScan(RunRequest{});
    EXPECT_TRUE(dialogs.Shown().empty());
    EXPECT_FALSE(fs::exists(work));
    EXPECT_TRUE(e.m_strTempFolder.empty());
    EXPECT_TRUE(target.LogLines().empty());
    EXPECT_EQ(TheApp().m_arrRedoLogs.size(), 2u);  // the discovery itself ran
    t->Resume();  // the run then ends at once, as a stopped run does, and frees its object
    ASSERT_TRUE(target.WaitForCompletion());
    EXPECT_EQ(target.Count(WM_PROCESS_COMPLETE), 1);
    EXPECT_TRUE(fs::exists(dir / "ib_logfile0"));  // the data folder is untouched
}

// The real data folder of a MySQL 5.7.17 server, scanned for its redo logs.
TEST_F(ScanRun, RealMySql57DataFolder) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    test::TempDir tmp;
    ASSERT_TRUE(test::ExtractTarGz(fixtures / "datadir" / "mysql-5.7.17-initialized.tar.gz", tmp.Path()));
    Select(tmp / "data");
    dialogs.On(IDD_LOG_DETAIL, Start(1, 0, 0));
    test::RecordingTarget target;
    StartAndWait(target);
    EXPECT_EQ(TheApp().m_arrRedoLogs.size(), 2u);
    EXPECT_TRUE(TheApp().m_arrBinaryLogs.empty());
    EXPECT_EQ(TheApp().m_nServerVersion, 5);
    EXPECT_EQ(dialogs.Shown(), (std::vector<unsigned>{IDD_LOG_DETAIL, IDD_USER_MESSAGE}));
    EXPECT_EQ(SummaryLines(target.LogLines()), ExpectedSummaries(false));
    EXPECT_EQ(target.Count(WM_PROCESS_COMPLETE), 1);
}

namespace {

// The log lines that say a log was found but is not read.
std::vector<std::string> NotReadLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind("Log file not read: ", 0) == 0) out.push_back(l);
    return out;
}

// The tables of the tree's redo branch, as "database.table".
std::vector<std::string> RedoTreeTables(const MemoryTree& tree) {
    std::vector<std::string> out;
    for (TreeItem branch : Children(tree, tree.Root())) {
        if (KindMarker(tree.Text(branch)) != kMarkerRedo) continue;
        for (TreeItem folder : Children(tree, branch))
            for (TreeItem db : Children(tree, folder))
                for (TreeItem tables : Children(tree, db))
                    for (TreeItem t : Children(tree, tables)) out.push_back(tree.Text(db) + "." + tree.Text(t));
    }
    return out;
}

}  // namespace

// A data folder of the private MariaDB 10.11 server: its redo log is of a layout the reader does not know, so
// the run says so in one line, offers no redo log and writes no redo summary; its binary logs are still read,
// and its binary ddl_recovery.log is not taken for a general log.
TEST_F(ScanRun, MariaDbFolderGivesOneClearRedoLine) {
    const char* datadir = std::getenv("VELQUOR_TEST_DB_DATADIR");
    if (!datadir || !*datadir) GTEST_SKIP() << "no test MariaDB server (run the tests through ./test.sh)";
    const fs::path live(datadir);
    test::TempDir dir;
    {
        // The header and first blocks of the live log are all the probe reads.
        std::ifstream in(live / "ib_logfile0", std::ios::binary);
        std::string head(64 * 1024, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(in.gcount()));
        test::WriteFile(dir / "ib_logfile0", head);
    }
    for (const auto& e : fs::directory_iterator(live)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("binlog.", 0) == 0 || name.rfind("ddl_recovery", 0) == 0) fs::copy_file(e.path(), dir / name);
    }
    ASSERT_TRUE(fs::exists(dir / "ddl_recovery.log"));
    EXPECT_TRUE(EngineDiscoveryPart::FolderHoldsLogs(dir.Path().string()));
    Select(dir.Path());
    bool redoOffered = true;
    dialogs.On(IDD_LOG_DETAIL, [&](DialogProxy& d) {
        redoOffered = !TheApp().m_arrRedoLogs.empty();
        return Start(1, 1, 0)(d);  // even a redo choice left over reads no redo log
    });
    test::RecordingTarget target;
    StartAndWait(target);
    EXPECT_FALSE(redoOffered);
    EXPECT_FALSE(TheApp().m_arrBinaryLogs.empty());
    EXPECT_TRUE(TheApp().m_arrGeneralLogs.empty());
    const auto lines = target.LogLines();
    const auto notRead = NotReadLines(lines);
    ASSERT_EQ(notRead.size(), 1u);
    EXPECT_EQ(notRead[0].rfind("Log file not read: ib_logfile0: a MariaDB 10.5 or later redo log (written by MariaDB 10.",
                               0),
              0u)
        << notRead[0];
    for (const auto& l : lines) {
        EXPECT_EQ(l.rfind("Redo Logs ", 0), std::string::npos) << l;
        EXPECT_NE(l, "Selected Log file name: " + TheApp().m_strRedoLog) << l;
    }
    EXPECT_EQ(TheApp().m_bScanRedo, 0);
    EXPECT_EQ(SummaryLines(lines), ExpectedSummaries(false));
    // A redo log that is not offered is named, but no log the scan passed over.
    EXPECT_EQ(TheApp().m_passedOver.files, 0);
}

// A MySQL 8.0.30+ style folder: the redo log in #innodb_redo/, a binary log and its index. It is accepted, its
// binary log is offered, and the redo log is named as not read.
TEST_F(ScanRun, MySql8030FolderIsAcceptedWithItsBinaryLog) {
    test::TempDir dir;
    std::string redo = test::RedoFileHeaderBlock(6, 0x2200, "MySQL 8.0.33") + std::string(1536, '\0') +
                       test::RedoBlock(test::RedoBlockNumber(0x2200), 100, 12, 1, std::string(88, '\x01'));
    test::WriteFile(dir / "#innodb_redo" / "#ib_redo7", redo);
    test::WriteFile(dir / "binlog.000001", std::string("\xFE" "bin", 4));
    test::WriteFile(dir / "binlog.index", "./binlog.000001\n");
    ASSERT_TRUE(EngineDiscoveryPart::FolderHoldsLogs(dir.Path().string()));
    Select(dir.Path());
    std::size_t redoOffered = 9, binaryOffered = 0;
    dialogs.On(IDD_LOG_DETAIL, [&](DialogProxy& d) {
        redoOffered = TheApp().m_arrRedoLogs.size();
        binaryOffered = TheApp().m_arrBinaryLogs.size();
        return Start(0, 1, 0)(d);
    });
    test::RecordingTarget target;
    StartAndWait(target);
    EXPECT_EQ(redoOffered, 0u);
    EXPECT_EQ(binaryOffered, 1u);
    EXPECT_EQ(NotReadLines(target.LogLines()),
              std::vector<std::string>{"Log file not read: #innodb_redo: the redo log of MySQL 8.0.30 or later "
                                       "(written by MySQL 8.0.33), whose format this program does not read; no redo "
                                       "log is scanned"});
}

// The redo results of the 5.7.17 folder do not depend on a binary log beside it that creates no table: the
// summary and the tree give the same tables and transactions with and without it, and agree with each other.
TEST_F(ScanRun, RedoResultsSurviveABinaryLogWithoutCreate) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    struct Result {
        int tables = -1, transactions = -1, inserts = -1, updates = -1, deletes = -1;
        std::vector<std::string> tree;
    };
    auto scan = [&](bool withBinlog) {
        Reset();
        test::TempDir tmp;
        EXPECT_TRUE(test::ExtractTarGz(fixtures / "datadir" / "mysql-5.7.17-initialized.tar.gz", tmp.Path()));
        if (withBinlog) fs::copy_file(fixtures / "binlog" / "mysql-5.7.21-crc32.000001", tmp / "data" / "mysql-bin.000001");
        Select(tmp / "data");
        dialogs.On(IDD_LOG_DETAIL, Start(1, withBinlog ? 1 : 0, 0));
        MemoryTree tree;
        CLogTree logTree(tree);
        test::RecordingTarget target;
        target.onSend = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
            if (msg == WM_BUILD_LOG_TREE) logTree.BuildLogTree(TheApp());
            return 0;
        };
        StartAndWait(target);
        EXPECT_EQ(TheApp().m_arrBinaryLogs.size(), withBinlog ? 1u : 0u);
        const CVelquorApp& app = TheApp();
        Result r{app.m_nRedoTables, app.m_nRedoTransactions, app.m_nRedoInserts, app.m_nRedoUpdates,
                 app.m_nRedoDeletes, RedoTreeTables(tree)};
        const auto lines = target.LogLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), Line("Total Tables present  :", r.tables)), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), Line("Total transactions present    :", r.transactions)),
                  lines.end());
        // The binary log holds rows events of its tables and no CREATE TABLE: its summary says none.
        if (withBinlog) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), Line("Total create transactions present    :", 0)),
                      lines.end())
                << testing::PrintToString(lines);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), Line("Total create transactions present    :", 0)), 2);
        }
        return r;
    };
    const Result alone = scan(false), beside = scan(true);
    // The 5.7.17 log changes one table of the server's own sys schema, six times, and holds the rows of test.t1
    // and its copies, created and dropped while the folder was initialised (three rows into each of 11 tables),
    // which the log's dictionary rows define.
    EXPECT_EQ(alone.tables, 4);
    EXPECT_EQ(alone.transactions, 6 + 33);
    EXPECT_EQ(alone.tree, (std::vector<std::string>{"sys.sys_config", "test.__t1_new", "test.t1", "test._t1_new"}));
    EXPECT_EQ(static_cast<std::size_t>(alone.tables), alone.tree.size());
    EXPECT_EQ(beside.tables, alone.tables);
    EXPECT_EQ(beside.transactions, alone.transactions);
    EXPECT_EQ(beside.inserts, alone.inserts);
    EXPECT_EQ(beside.updates, alone.updates);
    EXPECT_EQ(beside.deletes, alone.deletes);
    EXPECT_EQ(beside.tree, alone.tree);
}

TEST(ScanClosing, NamesWhatWasPassedOverPerKind) {
    struct Case {
        PassedOver passed;
        const char* text;
    };
    const Case cases[] = {
        {{}, "\n\nSelected MySQL database analyzed successfully."},
        {{0, 1, 0, 0}, "\n\nSelected MySQL database analyzed; 1 binary-log event could not be read: see the log."},
        {{2, 0, 3, 0},
         "\n\nSelected MySQL database analyzed; 2 redo-log operations and 3 general-log statements could not be "
         "read: see the log."},
        {{1, 4, 1, 2},
         "\n\nSelected MySQL database analyzed; 1 redo-log operation, 4 binary-log events, 1 general-log statement "
         "and 2 log files could not be read: see the log."},
    };
    for (const Case& c : cases) EXPECT_EQ(ScanClosingText(c.passed), c.text);
}

// A scan that passed events over says so in its closing message and points at the log pane, where each has its
// line: a real MySQL 8.0 log whose compressed transaction and partial JSON update the reader does not read, in
// the folder of a MySQL 5.7 server with a 5.7 log whose 17 tables have no CREATE TABLE and no .frm. The folder is
// no 8.0 one: no data dictionary is looked for them.
TEST_F(ScanRun, TheClosingMessageOfAScanThatPassedEventsOverSaysSo) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    test::TempDir dir;
    MakeFolder(dir);
    fs::copy_file(fixtures / "binlog/mysql-8.0.40-mixed/mdev35643_mysql_80_binlog.000001", dir / "mysql-bin.000001",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fixtures / "binlog/mysql-5.7.21-crc32.000001", dir / "mysql-bin.000002");
    test::WriteFile(dir / "mysql-bin.index", "./mysql-bin.000001\n./mysql-bin.000002\n");
    Select(dir.Path());
    dialogs.On(IDD_LOG_DETAIL, Start(0, 1, 0));
    test::RecordingTarget target;
    StartAndWait(target);
    EXPECT_EQ(TheApp().m_nServerVersion, 5);
    const auto lines = target.LogLines();
    int passed = 0;
    for (const auto& l : lines) {
        passed += l.find("Transaction_payload event at") != std::string::npos ||
                  l.find("Partial_update_rows event at") != std::string::npos;
        EXPECT_EQ(l.find("data dictionary"), std::string::npos) << l;
    }
    EXPECT_EQ(passed, 2) << testing::PrintToString(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Binary logs: 17 tables have no definition in the logs or the data folder; their columns are "
                        "named @1, @2, ... by their rows events"),
              lines.end());
    EXPECT_EQ(dialogs.MessageTexts(), std::vector<std::string>{"\n\nSelected MySQL database analyzed; 2 binary-log "
                                                               "events could not be read: see the log."});
}

// A general log that goes between the discovery and its reading cannot be read: the closing message says so.
TEST_F(ScanRun, AGeneralLogThatCannotBeReadIsNamedInTheClosingMessage) {
    test::TempDir dir;
    MakeFolder(dir);
    Select(dir.Path());
    dialogs.On(IDD_LOG_DETAIL, [&](DialogProxy& d) {
        fs::remove(dir / "host.log");
        return Start(0, 0, 1)(d);
    });
    test::RecordingTarget target;
    StartAndWait(target);
    const auto lines = target.LogLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("host.log could not be opened") != std::string::npos;
    })) << testing::PrintToString(lines);
    EXPECT_EQ(dialogs.MessageTexts(),
              std::vector<std::string>{"\n\nSelected MySQL database analyzed; 1 log file could not be read: see the log."});
}
