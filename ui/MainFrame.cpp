#include "ui/MainFrame.h"

#include "ui/UiBridge.h"

namespace velquor {

CMainFrame::CMainFrame() : wxFrame(nullptr, wxID_ANY, "Velquor", wxDefaultPosition, wxSize(1024, 700)) {
    m_bridge = MakeUiBridge([this](std::uint32_t m, std::uintptr_t w, std::intptr_t l) { return OnRunMessage(m, w, l); });
}

CMainFrame::~CMainFrame() = default;

std::intptr_t CMainFrame::OnRunMessage(std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

}  // namespace velquor
