/*
 * Runs the recovery worker and the progress thread through their start protocol, with a recording
 * target in place of the main window, and checks which messages arrive and which kind of run was
 * chosen. A run is prepared by setting fields of the global app object, started by StartAndWait
 * and judged from LastRun and the recorded messages. That app object is shared, so the fixture
 * resets it around each test, and the table-driven tests reset it again for each case. The last
 * test uses a plain thread that logs through an engine into a message bridge whose queue is served
 * later.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "schema/TableInfo.h"

using namespace velquor;
using Kind = CRecoverThread::RunKind;

namespace {

// Starts one run by the start protocol and waits for its completion.
void StartAndWait(test::RecordingTarget& target, bool stopBeforeStart = false, RunRequest request = {}) {
    // Target, idle flag and stop flag are set between Begin and Resume, so they are in place
    // before the request is handed over.
    CVelquorApp& app = TheApp();
    CRecoverThread* t = CRecoverThread::Begin();
    EXPECT_EQ(app.m_pRecoverThread, t);
    t->m_hNotifyWnd = &target;
    app.m_bIdle = 0;
    app.m_bStop = stopBeforeStart ? 1 : 0;
    t->Resume(std::move(request));
    // A failed ASSERT returns from this helper alone; the calling test still goes on to its own
    // checks.
    ASSERT_TRUE(target.WaitForCompletion());
}

class WorkerThread : public ::testing::Test {
protected:
    void SetUp() override { test::ResetApp(); }
    void TearDown() override { test::ResetApp(); }
    // Being a member, it is built before SetUp and destroyed after TearDown, so it outlives both
    // resets.
    test::ScriptedDialogs dialogs;
};

}  // namespace

TEST_F(WorkerThread, DispatchesEachRunWithExactlyOneCompletion) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        Kind expected;
        bool saving = false;  // the run's request is the Save command's
    } cases[] = {
        {"no results: scan", [] {}, Kind::Scan},
        {"results and saving: save",
         [] {
             // One empty entry is enough to make the result list non-empty, which the save case
             // needs beside the saving flag.
             TheApp().m_arrTables.push_back(std::make_unique<TableInfo>());
             TheApp().m_bSaving = 1;
         },
         Kind::Save, true},
        {"binary results, not saving: browse", [] { TheApp().m_bBinlogResults = 1; }, Kind::Browse},
        {"saving but loading a table's records: browse",
         [] {
             // The same saving flag and saving request as in the case above, yet the
             // record-loading flag must win and give a browse.
             TheApp().m_bBinlogResults = 1;
             TheApp().m_bSaving = 1;
             TheApp().m_bLoadTableRecords = 1;
         },
         Kind::Browse, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset the saving flag of the second case would still be set in the third,
        // which expects a browse because nothing is being saved.
        test::ResetApp();
        c.setup();
        test::RecordingTarget target;
        RunRequest request;
        request.saving = c.saving;
        StartAndWait(target, false, request);
        EXPECT_EQ(CRecoverThread::LastRun(), c.expected);
        EXPECT_EQ(target.Count(WM_PROCESS_COMPLETE), 1);
        auto msgs = target.Messages();
        ASSERT_FALSE(msgs.empty());
        // Completion has to be the last message as well as the single one of its kind, and posted
        // rather than sent.
        EXPECT_EQ(msgs.back().msg, WM_PROCESS_COMPLETE);
        EXPECT_TRUE(msgs.back().posted);
    }
}

TEST_F(WorkerThread, StoppedBeforeItStartsEndsSilently) {
    test::RecordingTarget target;
    StartAndWait(target, /*stopBeforeStart=*/true);
    EXPECT_EQ(CRecoverThread::LastRun(), Kind::None);
    // Exactly one message in total: a stopped run may not log a line or report progress before its
    // completion.
    ASSERT_EQ(target.Messages().size(), 1u);
    EXPECT_EQ(target.Messages()[0].msg, WM_PROCESS_COMPLETE);
    EXPECT_TRUE(dialogs.Shown().empty());
}

TEST_F(WorkerThread, FolderOfAKnownServerIsInUse) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "data" / "db");
    struct Case {
        std::string folder;
        bool inUse;
    } cases[] = {
        {(dir / "data").string(), true},
        {(dir / "data" / "db").string(), true},
        {(dir / "data2").string(), false},  // a sibling that shares the prefix
        {dir.Path().string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        test::ResetApp();
        // The known location ends in a slash and the chosen folders do not, so comparing the two
        // as plain strings would miss the first case. The empty entry must match nothing: taken as
        // a prefix it would fit each folder, and the last two cases would fail.
        TheApp().m_arrServerDataLocations = {"", (dir / "data").string() + "/"};
        TheApp().m_strDataFolder = c.folder;
        TheApp().m_strRedoFolder = c.folder;
        test::RecordingTarget target;
        StartAndWait(target);
        EXPECT_EQ(TheApp().m_bLogsInUse, c.inUse ? 1 : 0);
        // A folder in use ends the run before a kind is recorded, but the window still gets its
        // one completion.
        EXPECT_EQ(CRecoverThread::LastRun(), c.inUse ? Kind::None : Kind::Scan);
        EXPECT_EQ(target.Count(WM_PROCESS_COMPLETE), 1);
        if (c.inUse) {
            EXPECT_TRUE(TheApp().m_strRedoFolder.empty());
            EXPECT_EQ(dialogs.MessageTexts().back(), "\n\nSelected MySQL server logs are in use.");
            EXPECT_EQ(TheApp().m_dlgMessage.m_strCaption, "Log Files in Use");
        }
    }
}

TEST_F(WorkerThread, RunningServerHoldsItsIbdata) {
    const char* datadir = std::getenv("VELQUOR_TEST_DB_DATADIR");
    if (!datadir || !*datadir) GTEST_SKIP() << "no test MariaDB server (run the tests through ./test.sh)";
    EXPECT_TRUE(CRecoverThread::FileLockedByOther(std::string(datadir) + "/ibdata1"));
    EXPECT_TRUE(CRecoverThread::LogsInUse(datadir, {}));
    test::TempDir copy;
    // The copy has the same bytes as the held file, so a different answer can come only from who
    // has the file open, not from its content.
    std::filesystem::copy_file(std::string(datadir) + "/ibdata1", copy / "ibdata1");
    EXPECT_FALSE(CRecoverThread::LogsInUse(copy.Path().string(), {}));  // a copy is not held by anyone
}

TEST_F(WorkerThread, ProgressPulseSendsOnlyTheFinishWhenClearedAtOnce) {
    test::RecordingTarget target;
    ShowProgressThread* p = ShowProgressThread::Begin();
    p->m_hNotifyWnd = &target;
    // Cleared before Resume, so the thread finds nothing to pulse for and its finish is the single
    // message.
    p->m_bRunning = 0;
    p->Resume();
    while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto msgs = target.Messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].msg, WM_PROGRESS_UPDATE);
    EXPECT_EQ(msgs[0].wParam, kProgressFinish);

    // A fresh recorder keeps the first thread's finish out of the counts below.
    test::RecordingTarget pulsed;
    p = ShowProgressThread::Begin();
    p->m_hNotifyWnd = &pulsed;
    p->m_bRunning = 1;
    p->Resume();
    while (pulsed.Count(WM_PROGRESS_UPDATE) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Cleared after two updates have been seen. The wait for the thread count to reach zero then
    // makes sure the finish has arrived before the last message is read.
    p->m_bRunning = 0;
    while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto last = pulsed.Messages().back();
    EXPECT_EQ(last.wParam, kProgressFinish);
    EXPECT_GE(pulsed.Messages().front().wParam, kProgressStep);
}

// A line the worker logs goes with its message: the window, serving its queue only after the worker has gone on
// to the next lines and ended, still shows each line as it was written.
TEST_F(WorkerThread, EachLoggedLineArrivesWholeAfterTheWorkerWentOn) {
    // Guards the queue while the worker pushes to it. After the join no other thread touches it,
    // so the jobs are then run without the lock.
    std::mutex mutex;
    std::vector<std::function<void()>> queued;  // the window's queue, served when the test says
    std::vector<std::string> shown;
    MessageBridge window(
        [&](std::uint32_t msg, std::uintptr_t, std::intptr_t l) -> std::intptr_t {
            const LogLinePayload* line = msg == WM_APPEND_LOG_TEXT ? LogLineOf(l) : nullptr;
            // The marker tells a message without a payload from an empty logged line, which is one
            // of the inputs.
            shown.push_back(line ? line->m_strText : "(no line)");
            return 0;
        },
        [&](std::function<void()> job) {
            std::lock_guard<std::mutex> lock(mutex);
            queued.push_back(std::move(job));
        });
    CRecoveryEngine engine;
    engine.m_hNotifyWnd = &window;
    // The literal is split before the "e" because a hex escape takes in each hex digit that
    // follows, so "\x9fe" would be read as one escape. The other lines try an empty text and one
    // of 5000 characters.
    const std::vector<std::string> lines = {"Scanning process started", "Gr\xc3\xb6\xc3\x9f" "e: 3", "", std::string(5000, 'x')};
    std::thread worker([&] {
        for (const std::string& line : lines) {
            std::string written = line;  // the worker's buffer, reused for its next line
            engine.AppendLog(written);
            // Overwrites the buffer as soon as AppendLog returns. A message that merely pointed at
            // it would show question marks when the queue is served.
            written.assign(written.size(), '?');
        }
    });
    worker.join();
    for (auto& job : queued) job();
    EXPECT_EQ(shown, lines);
}
