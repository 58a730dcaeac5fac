// Modal dialogs that a run asks for. The engine builds a dialog object (a DialogProxy carrying the dialog's
// resource id and its fields) and calls DoModal on it from whatever thread it runs on; the installed service
// shows the real window on the UI thread and returns its result to the waiting caller.
#pragma once
#include <functional>

namespace velquor {

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class DialogProxy {
public:
    explicit DialogProxy(unsigned id) : m_nDialogId(id) {}
    virtual ~DialogProxy() = default;
    unsigned DialogId() const { return m_nDialogId; }
    // Shows the dialog through the installed service; IDCANCEL when none is installed.
    int DoModal();

private:
    unsigned m_nDialogId;
};

class DialogService {
public:
    virtual ~DialogService() = default;
    virtual int DoModal(DialogProxy& dialog) = 0;
};

// The one service of the process (the UI's, or a scripted one in tests). Not owned.
void SetDialogService(DialogService* service);
DialogService* GetDialogService();

// Lets the UI thread go on dispatching its events while it waits in a loop (for a run to end).
// Returns false when the application is quitting. Without a UI it does nothing and returns true.
using MessagePump = std::function<bool()>;
void SetMessagePump(MessagePump pump);
bool PumpMessages();

}  // namespace velquor
