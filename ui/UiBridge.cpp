#include "ui/UiBridge.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include <condition_variable>
#include <mutex>

#include "app/Dialogs.h"

namespace velquor {

void RunOnUiThread(const std::function<void()>& fn) {
    if (wxThread::IsMain()) {
        fn();
        return;
    }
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

std::unique_ptr<MessageBridge> MakeUiBridge(MessageBridge::Handler handler) {
    return std::make_unique<MessageBridge>(
        std::move(handler), [](std::function<void()> fn) { wxTheApp->CallAfter(std::move(fn)); });
}

void InstallUiMessagePump() {
    SetMessagePump([] {
        if (!wxTheApp) return false;
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        // A nested yield is refused by wx; the outer one is already dispatching.
        if (loop && !loop->IsYielding()) wxTheApp->Yield(true);
        return wxTheApp->IsMainLoopRunning() || !loop;
    });
}

int UiDialogService::DoModal(DialogProxy& dialog) {
    int result = IDCANCEL;
    Runner runner = Find(dialog.DialogId());
    RunOnUiThread([&] {
        if (runner) {
            result = runner(dialog);
        } else if (auto* msg = dynamic_cast<UserMessage*>(&dialog)) {
            wxMessageDialog box(nullptr, wxString::FromUTF8(msg->m_strShownText), wxString::FromUTF8(msg->m_strCaption),
                                wxOK | (msg->m_strCaption == "Error" ? wxICON_ERROR : wxICON_INFORMATION));
            box.ShowModal();
            result = IDOK;
        }
    });
    return result;
}

void UiDialogService::SetRunner(unsigned id, Runner runner) {
    for (auto& [k, r] : m_runners)
        if (k == id) {
            r = std::move(runner);
            return;
        }
    m_runners.emplace_back(id, std::move(runner));
}

std::function<int(DialogProxy&)> UiDialogService::Find(unsigned id) const {
    for (const auto& [k, r] : m_runners)
        if (k == id) return r;
    return {};
}

UiDialogService& TheUiDialogService() {
    static UiDialogService service;
    return service;
}

}  // namespace velquor
