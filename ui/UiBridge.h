// The worker-to-UI bridge on wxWidgets: messages sent by a worker run their handler on the UI thread while the
// worker waits; dialogs the worker asks for run modally on the UI thread and hand their result back.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/DialogService.h"
#include "platform/Messages.h"

namespace velquor {

// Runs fn on the UI thread and waits for it; inline when already on the UI thread.
void RunOnUiThread(const std::function<void()>& fn);
// Makes a bridge whose handler runs on the UI thread (the calling thread must be the UI thread).
std::unique_ptr<MessageBridge> MakeUiBridge(MessageBridge::Handler handler);
// While held (UI thread), the calls of every bridge wait, in the order they came, and a worker that sends a
// message waits with them; released, they run at once, before anything that comes later. Holds nest.
void HoldBridgeCalls();
void ReleaseBridgeCalls();
// Installs the message pump used while the UI thread waits in a loop (CVelquorApp::PumpWaitingMessages):
// it dispatches the UI's events, and always the bridge's calls, so that a worker the UI waits for can go on.
void InstallUiMessagePump();

// The dialog service of the windows: each dialog kind has a runner that shows it on the UI thread.
// Dialogs are shown one at a time: a worker's dialog that arrives while another one of the service is open
// waits until that one has closed (the message box is one object that every thread shows).
class UiDialogService : public DialogService {
public:
    using Runner = std::function<int(DialogProxy&)>;
    int DoModal(DialogProxy& dialog) override;
    void SetRunner(unsigned dialogId, Runner runner);
    // Shows a dialog of the window's own (UI thread) as one of the service's: a worker's dialog waits for it.
    int ShowOwn(const std::function<int()>& show);
    // How many of the service's dialogs are open now (UI thread).
    int Showing() const { return m_nShowing; }

private:
    Runner Find(unsigned id) const;
    int Show(DialogProxy& dialog, const Runner& runner);
    void Gate(std::function<void()> job);
    void RunNextWaiting();

    std::vector<std::pair<unsigned, Runner>> m_runners;
    int m_nShowing = 0;                              // UI thread only
    std::deque<std::function<void()>> m_waiting;     // UI thread only
};

UiDialogService& TheUiDialogService();
// Installs the runners of every dialog the engine and its runs may ask for.
void RegisterUiDialogRunners();

}  // namespace velquor
