#include "ui/SearchBar.h"

#include <wx/sizer.h>

#include "ui/Controls.h"
#include "ui/UiCommon.h"

namespace velquor {

CSearch::CSearch(wxWindow* parent) : wxPanel(parent, 1000) {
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
    SetSizerAndFit(sizer);
    Reset("Find", false);
}

void CSearch::Reset(const wxString& findText, bool enableInputs) {
    m_chkMatchCase->SetValue(false);
    m_chkWholeWord->SetValue(false);
    m_editText->ChangeValue(wxEmptyString);
    m_btnFind->SetLabel(findText);
    m_btnFind->Enable(false);
    m_editText->Enable(enableInputs);
    m_chkMatchCase->Enable(enableInputs);
    m_chkWholeWord->Enable(enableInputs);
}

}  // namespace velquor
