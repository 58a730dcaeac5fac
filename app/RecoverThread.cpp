/*
 * Runs a scan, a save or a browse on a detached worker thread, and has a second kind of thread
 * that sends progress steps to a window. Resume starts the worker, Run picks the work from what
 * the application already holds, and the window is told when it is over. The Stop question and the
 * run's end meet under one mutex: whichever comes first decides, so a run is either stopped or
 * ended by itself. Static counts tell how many threads are still active, since detached objects
 * delete themselves.
 */
#include "app/RecoverThread.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/VelquorApp.h"
#include "platform/LogLine.h"
#include "platform/WorkFolder.h"

namespace velquor {

std::atomic<int> CRecoverThread::s_active{0};
std::atomic<int> ShowProgressThread::s_active{0};
std::atomic<CRecoverThread::RunKind> CRecoverThread::s_lastRun{CRecoverThread::RunKind::None};

namespace {

// Where the Stop question and the end of the run meet (one run at a time).
struct RunEnd {
    std::mutex mutex;
    std::condition_variable answered;
    bool questionOpen = false;
    bool ended = false;  // the run in hand has ended by itself
};

RunEnd& TheRunEnd() {
    static RunEnd end;
    return end;
}

// Whether this thread is a run's worker: only there does the end of a run wait for the Stop question.
thread_local bool t_onRun = false;

}  // namespace

CRecoverThread* CRecoverThread::Begin() {
    auto* t = new CRecoverThread();
    TheApp().m_pRecoverThread = t;
    return t;
}

// From here on the object belongs to its thread, which deletes it, so the caller must not use it
// once the run may be over. A second call does nothing.
void CRecoverThread::Resume(RunRequest request, PerTablePass pass) {
    if (m_started) return;
    m_started = true;
    {
        // From now on a Stop finds a run that has not ended.
        std::lock_guard<std::mutex> lock(TheRunEnd().mutex);
        TheRunEnd().ended = false;
    }
    // Counted before the thread starts, so a WaitForRuns right after Resume already sees this run.
    ++s_active;
    std::thread([this, request = std::move(request), pass = std::move(pass)] {
        t_onRun = true;
        Run(request, pass);
        delete this;
        // The count drops last: once it reads 0, the object is gone too.
        --s_active;
    }).detach();
}

int CRecoverThread::ActiveRuns() { return s_active.load(); }

bool CRecoverThread::WaitForRuns() {
    while (s_active.load() > 0) {
        if (!TheApp().PumpWaitingMessages()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void CRecoverThread::HoldForStopQuestion() {
    std::lock_guard<std::mutex> lock(TheRunEnd().mutex);
    TheRunEnd().questionOpen = true;
}

// Returns true only when the stop reached a run still going. A yes after the run has ended leaves
// m_bStop as it is; the waiting worker is woken either way.
bool CRecoverThread::AnswerStopQuestion(bool yes) {
    RunEnd& end = TheRunEnd();
    bool reached = false;
    {
        std::lock_guard<std::mutex> lock(end.mutex);
        end.questionOpen = false;
        // The flag is set under the lock, so the run's end sees either the stop or none.
        if (yes && !end.ended && s_active.load() > 0) {
            TheApp().m_bStop = 1;
            reached = true;
        }
    }
    end.answered.notify_all();
    return reached;
}

// Marks the end before waiting, so a yes given during the wait comes too late and is refused. A
// stop set earlier leaves `ended` false, and the caller then skips its closing report.
bool CRecoverThread::EndRun() {
    if (!t_onRun) return !TheApp().m_bStop;
    RunEnd& end = TheRunEnd();
    std::unique_lock<std::mutex> lock(end.mutex);
    if (!TheApp().m_bStop) end.ended = true;
    end.answered.wait(lock, [&] { return !end.questionOpen; });
    return end.ended;
}

// Waits like EndRun but does not mark the end, so a yes given during this wait still stops the run
// and the result is false.
bool CRecoverThread::PassStopQuestion() {
    if (!t_onRun) return !TheApp().m_bStop;
    RunEnd& end = TheRunEnd();
    std::unique_lock<std::mutex> lock(end.mutex);
    end.answered.wait(lock, [&] { return !end.questionOpen; });
    return end.ended || !TheApp().m_bStop;
}

bool CRecoverThread::Ended() {
    std::lock_guard<std::mutex> lock(TheRunEnd().mutex);
    return TheRunEnd().ended;
}

void CRecoverThread::Log(const std::string& line) {
    if (m_hNotifyWnd) PostLogLine(*m_hNotifyWnd, LogLineShown(line));
}

// F_GETLK only asks: it sets l_type to F_UNLCK when nothing conflicts, and length 0 reaches to the
// end of the file. Locks of this process do not show. A file that cannot be opened counts as not
// locked.
bool CRecoverThread::FileLockedByOther(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;  // would a write lock be refused? then someone holds a lock
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    bool locked = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

bool CRecoverThread::LogsInUse(const std::string& dataFolder, const std::vector<std::string>& locations) {
    if (dataFolder.empty()) return false;
    for (const std::string& d : locations)
        if (!d.empty() && PathIsInside(dataFolder, d)) return true;
    return FileLockedByOther((std::filesystem::path(dataFolder) / "ibdata1").string());
}

int CRecoverThread::Run(const RunRequest& request, const PerTablePass& pass) {
    CVelquorApp& app = TheApp();
    app.m_bLogsInUse = 0;
    app.m_bSaveStopped = 0;
    s_lastRun = RunKind::None;

    if (!app.m_bStop) {
        if (LogsInUse(app.m_strDataFolder, app.m_arrServerDataLocations)) {
            if (EndRun()) {
                app.m_dlgMessage.m_strCaption = "Log Files in Use";
                app.m_dlgMessage.DoModal("\n\nSelected MySQL server logs are in use.");
            }
            app.m_bIdle = 1;
            app.m_bLogsInUse = 1;
            app.m_strRedoFolder.clear();
            app.m_strLogFile.clear();
            app.m_strSelectedFile.clear();
            app.m_strBinlogFolder.clear();
            app.m_strGeneralFolder.clear();
            app.m_strSelectedPath.clear();
        } else {
            bool hasResults = !app.m_arrTables.empty() || app.m_bBinlogResults || !app.m_arrGeneralTables.empty();
            // Without results the run is a scan, even when the request is for a save.
            if (!hasResults) {
                s_lastRun = RunKind::Scan;
                RunScan(request);
            } else if (request.saving && app.m_bLoadTableRecords == 0) {
                s_lastRun = RunKind::Save;
                RunSave(app, request, pass);
            } else {
                s_lastRun = RunKind::Browse;
                RunBrowse(app, request);
            }
        }
    }
    // A run without a closing report of its own ends here; the window hears of the end after the Stop question.
    EndRun();
    if (m_hNotifyWnd) m_hNotifyWnd->Post(WM_PROCESS_COMPLETE, 0, 0);
    return 0;
}

ShowProgressThread* ShowProgressThread::Begin() { return new ShowProgressThread(); }

// A joined thread must be ended with Join, which frees the object; a detached one frees itself and
// must not be joined.
void ShowProgressThread::Resume(bool joined) {
    ++s_active;
    if (joined) {
        m_thread = std::thread([this] {
            Run();
            --s_active;
        });
        return;
    }
    std::thread([this] {
        Run();
        delete this;
        --s_active;
    }).detach();
}

// Returns only after Run has seen m_bRunning false, so the flag must be cleared for the wait to
// end.
void ShowProgressThread::Join() {
    if (m_thread.joinable()) m_thread.join();
    delete this;
}

int ShowProgressThread::ActiveThreads() { return s_active.load(); }

int ShowProgressThread::Run() {
    while (m_bRunning.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Asked again after the sleep, so that no step is sent once the flag was cleared during
        // those 100 ms.
        if (!m_bRunning.load()) break;
        if (m_hNotifyWnd) m_hNotifyWnd->Send(WM_PROGRESS_UPDATE, kProgressStep, 0);
    }
    if (m_hNotifyWnd) m_hNotifyWnd->Send(WM_PROGRESS_UPDATE, kProgressFinish, 0);
    return 0;
}

}  // namespace velquor
