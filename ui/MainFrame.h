// The main window.
#pragma once
#include <wx/frame.h>

#include <memory>

#include "platform/Messages.h"

namespace velquor {

class CMainFrame : public wxFrame {
public:
    CMainFrame();
    ~CMainFrame() override;
    // Where the worker's messages go.
    MessageTarget* NotifyTarget() { return m_bridge.get(); }
    std::intptr_t OnRunMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

private:
    std::unique_ptr<MessageBridge> m_bridge;
};

}  // namespace velquor
