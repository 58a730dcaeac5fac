#include "ui/UiBridge.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/thread.h>

#include <condition_variable>
#include <mutex>

#include "ui/LogDetail.h"
#include "ui/MessageDialogs.h"
#include "ui/QueryDetails.h"
#include "ui/SaveAsDlg.h"

namespace velquor {

void RunOnUiThread(const std::function<void()>& fn) {
    if (wxThread::IsMain()) {
        fn();
        return;
    }
    if (!wxTheApp) return;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    wxTheApp->CallAfter([&] {
        fn();
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
}

namespace {

// The bridge calls held while HoldBridgeCalls is in force (UI thread only).
struct HeldCalls {
    int depth = 0;
    std::deque<std::function<void()>> calls;
};

HeldCalls& Held() {
    static HeldCalls held;
    return held;
}

}  // namespace

void HoldBridgeCalls() { ++Held().depth; }

void ReleaseBridgeCalls() {
    HeldCalls& held = Held();
    if (held.depth == 0 || --held.depth > 0) return;
    // A call may hold again or add to the queue: each is taken off before it runs.
    while (held.depth == 0 && !held.calls.empty()) {
        std::function<void()> call = std::move(held.calls.front());
        held.calls.pop_front();
        call();
    }
}

std::unique_ptr<MessageBridge> MakeUiBridge(MessageBridge::Handler handler) {
    return std::make_unique<MessageBridge>(std::move(handler), [](std::function<void()> fn) {
        if (!wxTheApp) return;
        wxTheApp->CallAfter([fn = std::move(fn)] {
            HeldCalls& held = Held();
            // Behind the calls already held, in order.
            if (held.depth > 0 || !held.calls.empty()) held.calls.push_back(fn);
            else fn();
        });
    });
}

void InstallUiMessagePump() {
    SetMessagePump([] {
        if (!wxTheApp) return false;
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        if (loop && !loop->IsYielding()) {
            wxTheApp->Yield(true);
        } else {
            // Inside a yield wx dispatches no further events, and before the main loop there is no loop to yield
            // to; the bridge's calls are pending events, and those can always be served.
            wxTheApp->ProcessPendingEvents();
        }
        return true;
    });
}

int UiDialogService::Show(DialogProxy& dialog, const Runner& runner) {
    ++m_nShowing;
    int result = runner ? runner(dialog) : IDCANCEL;
    --m_nShowing;
    if (m_nShowing == 0 && !m_waiting.empty() && wxTheApp) wxTheApp->CallAfter([this] { RunNextWaiting(); });
    return result;
}

void UiDialogService::RunNextWaiting() {
    if (m_nShowing > 0 || m_waiting.empty()) return;
    auto job = std::move(m_waiting.front());
    m_waiting.pop_front();
    job();
}

void UiDialogService::Gate(std::function<void()> job) {
    if (m_nShowing > 0) m_waiting.push_back(std::move(job));
    else job();
}

int UiDialogService::DoModal(DialogProxy& dialog) {
    Runner runner = Find(dialog.DialogId());
    if (wxThread::IsMain()) return Show(dialog, runner);
    if (!wxTheApp) return IDCANCEL;

    // A worker: the dialog is shown on the UI thread, not while another one is open, and the worker waits.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int result = IDCANCEL;
    std::function<void()> job = [&] {
        result = Show(dialog, runner);
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    };
    wxTheApp->CallAfter([this, job] { Gate(job); });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
    return result;
}

int UiDialogService::ShowOwn(const std::function<int()>& show) {
    Runner runner = [&show](DialogProxy&) { return show(); };
    DialogProxy none(0);
    return Show(none, runner);
}

void UiDialogService::SetRunner(unsigned id, Runner runner) {
    for (auto& [k, r] : m_runners)
        if (k == id) {
            r = std::move(runner);
            return;
        }
    m_runners.emplace_back(id, std::move(runner));
}

UiDialogService::Runner UiDialogService::Find(unsigned id) const {
    for (const auto& [k, r] : m_runners)
        if (k == id) return r;
    return {};
}

UiDialogService& TheUiDialogService() {
    static UiDialogService service;
    return service;
}

void RegisterUiDialogRunners() {
    RegisterMessageDialogRunners();
    RegisterLogDetailRunners();
    RegisterSaveAsDialog();
    RegisterQueryDetailsRunner();
}

}  // namespace velquor
