// The worker-to-UI bridge on wxWidgets: messages sent by a worker run their handler on the UI thread while the
// worker waits; dialogs the worker asks for run modally on the UI thread and hand their result back.
#pragma once
#include <functional>
#include <memory>

#include "platform/DialogService.h"
#include "platform/Messages.h"

namespace velquor {

// Runs fn on the UI thread and waits for it; inline when already on the UI thread.
void RunOnUiThread(const std::function<void()>& fn);
// Makes a bridge whose handler runs on the UI thread (the calling thread must be the UI thread).
std::unique_ptr<MessageBridge> MakeUiBridge(MessageBridge::Handler handler);
// Installs the message pump used while the UI thread waits in a loop.
void InstallUiMessagePump();

// The dialog service of the windows: each dialog kind has a runner that shows it on the UI thread.
class UiDialogService : public DialogService {
public:
    using Runner = std::function<int(DialogProxy&)>;
    int DoModal(DialogProxy& dialog) override;
    void SetRunner(unsigned dialogId, Runner runner);

private:
    std::function<int(DialogProxy&)> Find(unsigned id) const;
    std::vector<std::pair<unsigned, Runner>> m_runners;
};

UiDialogService& TheUiDialogService();

}  // namespace velquor
