// The worker thread that runs every scan, save and browse, and the pulse thread that keeps the progress bar
// moving while a save retries its connection.
//
// Start protocol (UI thread, only while no run is active): Begin() makes the thread object suspended and
// stores it in CVelquorApp::m_pRecoverThread; the starter sets m_hNotifyWnd and the run's other parameters;
// Resume(request, pass) starts it and hands it the request (a starter that gives none hands an empty one: no
// kind, no save) and the per-table pass a save hands its tables to. The run is given both as arguments; the
// thread object keeps neither. The object owns itself: it is destroyed exactly once, after its run has posted
// WM_PROCESS_COMPLETE.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "output/RunRequest.h"
#include "platform/Messages.h"

namespace velquor {

class CRecoveryEngine;
class CVelquorApp;

// The per-table pass a file save hands each ticked table to, with the request of the table's kind and the
// table's index in its kind's list. The program's is the engine's own pass (EngineTablePass); a test of the
// save run hands one of its own to the command that starts it.
using PerTablePass = std::function<void(CRecoveryEngine& engine, const RunRequest& request, int index)>;
PerTablePass EngineTablePass();

class CRecoverThread {
public:
    static CRecoverThread* Begin();
    // request: what the run is asked to do: the kind clicked, or the kinds and entries ticked for a save (whose
    // target, layout and filters the save dialog's answer adds). pass: what a file save runs for each table.
    void Resume(RunRequest request = RunRequest{}, PerTablePass pass = EngineTablePass());

    MessageTarget* m_hNotifyWnd = nullptr;
    std::string m_strSourceTable;
    std::string m_strSourceDatabase;
    int m_bLoadRow = 0;
    int m_nRow = 0;
    std::string m_strRowKey;
    int m_nTableIndex = 0;

    // The dispatch common to every run; always ends by posting one WM_PROCESS_COMPLETE.
    int Run(const RunRequest& request, const PerTablePass& pass);

    // The three runs, each in its own file.
    void RunScan(const RunRequest& request);
    void RunSave(CVelquorApp& app, const RunRequest& request, const PerTablePass& pass);
    void RunBrowse(CVelquorApp& app, const RunRequest& request);

    // Whether a running MySQL server holds the logs of `dataFolder`: the folder lies at or inside one of the
    // known server data folders (compared as canonical paths), or its ibdata1 is locked by another process.
    static bool LogsInUse(const std::string& dataFolder, const std::vector<std::string>& serverDataLocations);
    // Whether another process holds a lock on the file (a running server locks its ibdata1).
    static bool FileLockedByOther(const std::string& path);

    // Which of the three runs the last dispatch chose (None when it ended before the dispatch).
    enum class RunKind { None, Scan, Save, Browse };
    static RunKind LastRun() { return s_lastRun.load(); }

    // Worker runs started and not yet finished (their objects not yet destroyed).
    static int ActiveRuns();
    // Waits (pumping the UI's events) until no run is active; false if the program quits meanwhile.
    static bool WaitForRuns();

    // Stop and the end of a run meet here, so that a run is reported once, as what it was. While the Stop
    // question is open the run is held: its end, and any box it would show, wait for the answer. A Yes reaches
    // only a run that has not ended by then: the stop flag is set and the run ends as stopped, with no report of
    // its own. A run that ended first keeps its own report, and the Stop says nothing.
    static void HoldForStopQuestion();  // UI thread: the question opens
    // UI thread: the question was answered (yes: the user asked to stop); true when the stop reached the run.
    static bool AnswerStopQuestion(bool yes);
    // On the run's thread: its work is over. Waits while the Stop question is open; true when the run ended by
    // itself (a Stop from now on finds it ended and says nothing), false when it was stopped. Elsewhere: whether
    // the stop flag is clear.
    static bool EndRun();
    // On the run's thread: waits while the Stop question is open; true when the run goes on (was not stopped).
    static bool PassStopQuestion();
    // Whether the run in hand has ended by itself.
    static bool Ended();

private:
    CRecoverThread() = default;
    ~CRecoverThread() = default;
    // Writes a log pane line (WM_APPEND_LOG_TEXT with the line as its payload).
    void Log(const std::string& line);
    static std::atomic<int> s_active;
    static std::atomic<RunKind> s_lastRun;
    bool m_started = false;
};

class ShowProgressThread {
public:
    static ShowProgressThread* Begin();
    // Starts the thread. The object then owns itself and is destroyed when its Run returns, unless `joined`:
    // then the starter must call Join().
    void Resume(bool joined = false);
    // Waits until Run has returned (its last message handled) and destroys the object. For a starter whose
    // window may be gone once it returns: no pulse outlives it.
    void Join();

    MessageTarget* m_hNotifyWnd = nullptr;
    std::atomic<int> m_bRunning{0};

    // Every 100 ms while m_bRunning: WM_PROGRESS_UPDATE kProgressStep; then kProgressFinish once and the thread ends.
    int Run();

    static int ActiveThreads();

private:
    ShowProgressThread() = default;
    static std::atomic<int> s_active;
    std::thread m_thread;
};

}  // namespace velquor
