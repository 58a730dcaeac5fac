/*
 * Builds the search row and turns its clicks and edits into messages passed to a sender the owner
 * plugs in. Button clicks and text changes run a handler that ends in Send, while key presses
 * touch only the application's forward flag. Find's label doubles as state: it decides whether a
 * click swaps Find for the "<" and ">" pair, and Reset brings Find back.
 */
#include "ui/SearchBar.h"

#include <wx/sizer.h>

#include "app/VelquorApp.h"
#include "platform/Messages.h"
#include "ui/UiCommon.h"

namespace velquor {

namespace {
constexpr const char* kFindNext = "Find Next";
}  // namespace

CSearch::CSearch(wxWindow* parent) : wxPanel(parent, 1000) {
    TheApp().m_bSearchForward = 1;
    SetBackgroundColour(colours::kPanel);
    SetFont(UiFont());
    m_editText = new wxTextCtrl(this, IDC_SEARCH_EDIT, wxEmptyString, wxDefaultPosition, wxSize(180, -1));
    m_btnFind = new MyMFCButton(this, IDC_FIND, "Find", wxDefaultPosition, wxSize(70, -1));
    m_btnBack = new MyMFCButton(this, IDC_FIND_BACK, "<", wxDefaultPosition, wxSize(32, -1));
    m_btnForward = new MyMFCButton(this, IDC_FIND_FORWARD, ">", wxDefaultPosition, wxSize(32, -1));
    m_chkMatchCase = new wxCheckBox(this, IDC_MATCH_CASE, "Match case");
    m_chkWholeWord = new wxCheckBox(this, IDC_WHOLE_WORD, "Match whole word");
    m_btnBack->Hide();
    m_btnForward->Hide();

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(m_editText, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    row->Add(m_btnFind, 0, wxEXPAND | wxRIGHT, 2);
    row->Add(m_btnBack, 0, wxEXPAND | wxRIGHT, 2);
    row->Add(m_btnForward, 0, wxEXPAND);
    auto* checks = new wxBoxSizer(wxHORIZONTAL);
    checks->Add(m_chkMatchCase, 0, wxRIGHT, 12);
    checks->Add(m_chkWholeWord, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 6);
    sizer->Add(checks, 0, wxALL, 6);
    // No fixed minimum: the check boxes' natural height is known only once they are on the screen.
    SetSizer(sizer);

    m_toolTip.Create(this);
    m_toolTip.AddTool(m_btnForward, "Next");
    m_toolTip.AddTool(m_btnBack, "Back");

    m_btnFind->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedFind(); });
    m_btnBack->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedBack(); });
    m_btnForward->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedNext(); });
    m_editText->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnEnChangeSearchText(); });
    m_editText->Bind(wxEVT_KEY_DOWN, &CSearch::OnEditKey, this);
    // Comes last because it uses the controls made above. No sender is set yet, so the text change
    // it reports goes nowhere.
    Reset("Find", false);
}

void CSearch::Send(std::uint32_t msg, std::uintptr_t wParam) {
    // Calling an empty std::function would throw, so messages are dropped until SetSender has run.
    if (m_fnSend) m_fnSend(msg, wParam);
}

void CSearch::ShowFind(bool find) {
    m_btnFind->Show(find);
    m_btnBack->Show(!find);
    m_btnForward->Show(!find);
    // Hidden windows take no room in a sizer, so the row must be laid out again for the shown
    // buttons to take the freed place.
    Layout();
}

void CSearch::Reset(const wxString& findText, bool enableInputs) {
    m_chkMatchCase->SetValue(false);
    m_chkWholeWord->SetValue(false);
    // ChangeValue raises no wxEVT_TEXT, hence the explicit handler call below, which reports the
    // change exactly once, even if the edit was already empty.
    m_editText->ChangeValue(wxEmptyString);
    OnEnChangeSearchText();
    m_btnFind->SetLabel(findText);
    m_btnFind->Enable(false);
    ShowFind(true);
    m_editText->Enable(enableInputs);
    m_chkMatchCase->Enable(enableInputs);
    m_chkWholeWord->Enable(enableInputs);
}

void CSearch::OnBnClickedFind() {
    // The comparison ignores case. After the first click the label is "Find Next", so a further
    // direct call skips the swap and only sends the message.
    if (m_btnFind->GetLabel().IsSameAs("Find", false)) {
        m_btnFind->SetLabel(kFindNext);
        ShowFind(false);
    }
    Send(WM_SEARCH_FIND, 1);
}

void CSearch::OnBnClickedBack() { Send(WM_SEARCH_BACK, 0); }

// Same message as Find, but with wParam 0 instead of 1.
void CSearch::OnBnClickedNext() { Send(WM_SEARCH_FIND, 0); }

void CSearch::OnEnChangeSearchText() { Send(WM_SEARCH_TEXT_CHANGED, 0); }

void CSearch::OnEditKey(wxKeyEvent& e) {
    // F3 keeps the search going forward; Enter and Esc neither search nor close anything.
    switch (e.GetKeyCode()) {
    case WXK_F3:
        TheApp().m_bSearchForward = 1;
        break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_ESCAPE:
        // Returning without Skip swallows the key. Other keys, F3 included, reach Skip below,
        // without which typing would not arrive in the edit.
        return;
    default:
        break;
    }
    e.Skip();
}

}  // namespace velquor
