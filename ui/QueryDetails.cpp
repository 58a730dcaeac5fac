#include "ui/QueryDetails.h"

#include <wx/sizer.h>

#include "app/Dialogs.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"
#include "ui/Controls.h"
#include "ui/UiBridge.h"
#include "ui/UiCommon.h"

namespace velquor {

namespace {
constexpr const char* kTypePrefix = "Transaction Type : ";
constexpr const char* kNamePrefix = "Transaction Name : ";
constexpr const char* kTimePrefix = "Transaction Time : ";
constexpr const char* kTablePrefix = "Transaction Table : ";

// The line shows the prefixed text, which the caller's text then holds.
void Fill(wxStaticText* label, const char* prefix, std::string& text) {
    text = prefix + text;
    if (label) label->SetLabelText(U(text));
}
}  // namespace

CQueryDetailsDlg::CQueryDetailsDlg(wxWindow* parent, CQueryDetails& texts) {
    if (!LoadTemplate(parent, "IDD_QUERY_DETAILS")) return;
    m_txtType = Ctrl<wxStaticText>("IDC_TRANSACTION_TYPE");
    m_txtName = Ctrl<wxStaticText>("IDC_TRANSACTION_NAME");
    m_txtTime = Ctrl<wxStaticText>("IDC_TRANSACTION_TIME");
    m_txtTable = Ctrl<wxStaticText>("IDC_TABLE_NAME");
    m_editQuery = Ctrl<wxTextCtrl>("IDC_QUERY");
    m_btnOK = Ctrl<MyMFCButton>("wxID_OK");
    for (wxWindow* w : {static_cast<wxWindow*>(m_txtType), static_cast<wxWindow*>(m_txtName),
                        static_cast<wxWindow*>(m_txtTime), static_cast<wxWindow*>(m_txtTable),
                        static_cast<wxWindow*>(m_editQuery), static_cast<wxWindow*>(m_btnOK)})
        if (w) w->SetFont(UiFont());
    if (m_btnOK) SetDefaultButton(m_btnOK);

    // The lines the kind being viewed has; the labels of the others stay as they are.
    const CVelquorApp& app = TheApp();
    if (!app.m_arrTables.empty() && app.m_bViewRedo) {
        Fill(m_txtType, kTypePrefix, texts.m_strKind);
        Fill(m_txtName, kNamePrefix, texts.m_strTransaction);
        Fill(m_txtTable, kTablePrefix, texts.m_strTable);
    } else if (!app.m_arrBinLogTables.empty() && app.m_bViewBinary) {
        Fill(m_txtType, kTypePrefix, texts.m_strKind);
        Fill(m_txtTime, kTimePrefix, texts.m_strTime);
        Fill(m_txtName, kNamePrefix, texts.m_strTransaction);
        Fill(m_txtTable, kTablePrefix, texts.m_strTable);
    } else if (!app.m_arrGeneralTables.empty() && app.m_bViewGeneral) {
        Fill(m_txtType, kTypePrefix, texts.m_strKind);
        Fill(m_txtTime, kTimePrefix, texts.m_strTime);
        Fill(m_txtName, kNamePrefix, texts.m_strTransaction);
        if (app.m_bOtherTransactions) {
            // A statement without a table: its table line shows nothing.
            texts.m_strTable.clear();
            if (m_txtTable) m_txtTable->SetLabelText(wxEmptyString);
        } else {
            Fill(m_txtTable, kTablePrefix, texts.m_strTable);
        }
    }
    if (m_editQuery) {
        m_editQuery->ChangeValue(U(texts.m_strQuery));
        m_editQuery->SetInsertionPoint(0);
        m_editQuery->ShowPosition(0);
        // The statement can be selected and read, never copied out (the keys and the box's own menu).
        m_editQuery->Bind(wxEVT_TEXT_COPY, [](wxClipboardTextEvent&) {});
        m_editQuery->Bind(wxEVT_TEXT_CUT, [](wxClipboardTextEvent&) {});
    }
    Bind(wxEVT_CHAR_HOOK, &CQueryDetailsDlg::OnCharHook, this);
    if (m_btnOK) m_btnOK->SetFocus();
}

void CQueryDetailsDlg::OnCharHook(wxKeyEvent& e) {
    // Ctrl+C is dropped before any control sees it; everything else goes on to the dialog's own keys.
    if (e.ControlDown() && (e.GetKeyCode() == 'C' || e.GetKeyCode() == 'c')) return;
    e.Skip();
}

int CQueryDetailsDlg::DoModal() {
    if (!m_btnOK) return kIdCancel;
    return ShowModal() == wxID_OK ? kIdOk : kIdCancel;
}

void RegisterQueryDetailsRunner() {
    TheUiDialogService().SetRunner(IDD_QUERY_DETAILS, [](DialogProxy& proxy) {
        auto* texts = dynamic_cast<CQueryDetails*>(&proxy);
        if (!texts) return kIdCancel;
        CQueryDetailsDlg dlg(nullptr, *texts);
        return dlg.DoModal();
    });
}

}  // namespace velquor
