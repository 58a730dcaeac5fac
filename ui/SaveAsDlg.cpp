/*
 * Builds the save options dialog with wxWidgets and keeps it in step with a SaveAsDlgModel. The
 * click, text and browse handlers share one order: ReadControls copies texts and dates into the
 * model, the model applies its rules, and ShowState writes the resulting enabled, shown and
 * checked states back. ShowState walks m_controls, keyed by model id, so a new control has to be
 * entered there to follow the model. OK stores the model's answer before the modal loop ends, and
 * the runner set by RegisterSaveAsDialog then copies answer and login into the proxy while the
 * window still exists.
 */
#include "ui/SaveAsDlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/dirdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <chrono>

#include "app/Dialogs.h"
#include "app/VelquorApp.h"
#include "ui/UiBridge.h"

namespace velquor {

namespace {

using M = SaveAsDlgModel;

const wxColour kBlue(2, 121, 255);
const wxColour kHeadingLine(43, 83, 154);

// wxDateTime counts months from 0 while the model's dates count from 1, so March arrives as 2 and
// is handed on as 3.
SaveAsDlgModel::Date Today() {
    wxDateTime now = wxDateTime::Today();
    return {now.GetYear(), static_cast<int>(now.GetMonth()) + 1, now.GetDay()};
}

// A picker without a valid date yields today, so the fields of an invalid wxDateTime are never
// read.
SaveAsDlgModel::Date DateOf(const wxDatePickerCtrl* picker) {
    wxDateTime d = picker->GetValue();
    if (!d.IsValid()) return Today();
    return {d.GetYear(), static_cast<int>(d.GetMonth()) + 1, d.GetDay()};
}

}  // namespace

// OK and Cancel take wx's own ids because wxDialog ties its standard behaviour to them, such as
// closing on Cancel. The other model ids serve as wx ids unchanged, which lets OnClick pass
// event.GetId() straight to the model.
int CSaveAsDlgWindow::WxId(int modelId) {
    if (modelId == M::IDC_OK) return wxID_OK;
    if (modelId == M::IDC_CANCEL) return wxID_CANCEL;
    return modelId;
}

// Looks the id up without inserting, so an id that has no control gives null and leaves the map as
// it was.
wxWindow* CSaveAsDlgWindow::ControlOf(int modelId) const {
    auto it = m_controls.find(modelId);
    return it == m_controls.end() ? nullptr : it->second;
}

// The order matters: ShowState needs the controls, the sizer and m_okReason from BuildControls,
// and the states that OnInitDialog settles from the application's current selection.
CSaveAsDlgWindow::CSaveAsDlgWindow(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Save", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, kWindowName),
      m_model(TheApp()) {
    SetBackgroundColour(*wxWHITE);
    BuildControls();
    m_model.OnInitDialog(Today());
    // The rule that every message of the dialog runs: it settles OK from the first one on.
    m_model.ApplyOkRule();
    ShowState();
    GetSizer()->SetSizeHints(this);
    CentreOnParent();
}

// Runs once, from the constructor. The dialog, as parent, owns every control made here and deletes
// it; m_controls and the pointer members merely refer to them.
void CSaveAsDlgWindow::BuildControls() {
    wxFont bold = GetFont().Bold();
    auto* top = new wxBoxSizer(wxVERTICAL);

    // A bold heading with the line beside it.
    auto heading = [&](int id, const wxString& text) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        auto* label = new wxStaticText(this, id, text);
        label->SetFont(bold);
        m_controls[id] = label;
        row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        auto* line = new wxStaticLine(this, wxID_ANY);
        line->SetForegroundColour(kHeadingLine);
        row->Add(line, 1, wxALIGN_CENTER_VERTICAL);
        top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    };
    // wxRB_GROUP on the first button opens a group that the following radio buttons join until the
    // next one with that style. The handler is bound on the dialog by id, which works because
    // command events travel up from the control to its parent.
    auto radio = [&](wxSizer* row, int id, const wxString& text, bool first) {
        auto* r = new wxRadioButton(this, id, text, wxDefaultPosition, wxDefaultSize, first ? wxRB_GROUP : 0);
        m_controls[id] = r;
        row->Add(r, 0, wxRIGHT, 18);
        Bind(wxEVT_RADIOBUTTON, &CSaveAsDlgWindow::OnClick, this, id);
    };
    auto check = [&](wxSizer* row, int id, const wxString& text) {
        auto* c = new wxCheckBox(this, id, text);
        m_controls[id] = c;
        row->Add(c, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 18);
        Bind(wxEVT_CHECKBOX, &CSaveAsDlgWindow::OnClick, this, id);
        return c;
    };
    auto label = [&](wxSizer* s, int id, const wxString& text) {
        auto* l = new wxStaticText(this, id, text);
        m_controls[id] = l;
        s->Add(l, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    };
    auto edit = [&](wxSizer* s, int id, long style, int proportion = 1) {
        auto* e = new wxTextCtrl(this, id, wxEmptyString, wxDefaultPosition, wxSize(240, -1), style);
        m_controls[id] = e;
        s->Add(e, proportion, wxEXPAND);
        return e;
    };

    heading(M::IDC_SAVE_LOG_HEAD, "Save Log");
    auto* layouts = new wxBoxSizer(wxHORIZONTAL);
    radio(layouts, M::IDC_LOG_RECORD, "Log Record", true);
    radio(layouts, M::IDC_LOG_TRANSACTION, "Log Transaction", false);
    top->Add(layouts, 0, wxLEFT | wxTOP, 14);

    heading(M::IDC_KINDS_HEAD, "Select Transacations");
    auto* kinds = new wxBoxSizer(wxHORIZONTAL);
    check(kinds, M::IDC_INSERT, "Insert");
    check(kinds, M::IDC_DELETE, "Delete");
    check(kinds, M::IDC_UPDATE, "Update");
    top->Add(kinds, 0, wxLEFT | wxTOP, 14);

    auto* rangeRow = new wxBoxSizer(wxHORIZONTAL);
    // Made with its bold font from the start: GTK sizes a check box by the font it was created with.
    auto* range = new wxCheckBox();
    range->SetFont(bold);
    range->Create(this, M::IDC_DATE_RANGE, "Select date range");
    m_controls[M::IDC_DATE_RANGE] = range;
    rangeRow->Add(range, 0, wxALIGN_CENTER_VERTICAL);
    Bind(wxEVT_CHECKBOX, &CSaveAsDlgWindow::OnClick, this, M::IDC_DATE_RANGE);
    range->SetToolTip("Only Binary log and General log");
    top->Add(rangeRow, 0, wxLEFT | wxTOP, 10);
    auto* dates = new wxBoxSizer(wxHORIZONTAL);
    label(dates, M::IDC_FROM_LABEL, "From");
    // No handler is bound to the pickers: ReadControls fetches their dates whenever another event
    // or OK runs, so a changed date reaches the model by then at the latest.
    m_dtpFrom = new wxDatePickerCtrl(this, M::IDC_DATE_FROM, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize,
                                     wxDP_DROPDOWN | wxDP_SHOWCENTURY);
    m_controls[M::IDC_DATE_FROM] = m_dtpFrom;
    dates->Add(m_dtpFrom, 0, wxRIGHT, 18);
    label(dates, M::IDC_TO_LABEL, "To");
    m_dtpTo = new wxDatePickerCtrl(this, M::IDC_DATE_TO, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize,
                                   wxDP_DROPDOWN | wxDP_SHOWCENTURY);
    m_controls[M::IDC_DATE_TO] = m_dtpTo;
    dates->Add(m_dtpTo, 0);
    top->Add(dates, 0, wxLEFT | wxTOP, 14);

    heading(M::IDC_SAVE_AS_HEAD, "Save As");
    auto* targets = new wxBoxSizer(wxHORIZONTAL);
    // Passing true here opens a second radio group; without it the targets would join the layout
    // buttons, and picking CSV would clear "Log Record".
    radio(targets, M::IDC_MYSQL, "MySQL", true);
    radio(targets, M::IDC_CSV, "CSV", false);
    radio(targets, M::IDC_HTML, "HTML", false);
    radio(targets, M::IDC_XLS, "XLS", false);
    top->Add(targets, 0, wxLEFT | wxTOP, 14);

    // The login rows and the destination rows take the same place; one set is shown at a time.
    auto* login = new wxFlexGridSizer(2, 6, 8);
    login->AddGrowableCol(1, 1);
    label(login, M::IDC_USER_LABEL, "User Name");
    edit(login, M::IDC_USER, 0);
    label(login, M::IDC_HOST_LABEL, "Host Name\\Server IP ");
    edit(login, M::IDC_HOST, 0);
    label(login, M::IDC_PASSWORD_LABEL, "Password");
    edit(login, M::IDC_PASSWORD, wxTE_PASSWORD);  // the input is masked
    label(login, M::IDC_PORT_LABEL, "Port");
    wxTextCtrl* port = edit(login, M::IDC_PORT, 0);
    // The filter and the length limit keep out most bad input while typing, but "0" or "99999"
    // still pass; the range is tested by the model's PortAcceptable. The hint is no text: an
    // untouched field reads as empty, which the model accepts.
    port->SetValidator(wxTextValidator(wxFILTER_DIGITS));
    port->SetMaxLength(5);
    port->SetHint("3306");
    // Each keystroke in a login field runs the OK rule again, so the button and the reason beside
    // it follow the typing.
    for (int id : {M::IDC_USER, M::IDC_HOST, M::IDC_PORT, M::IDC_PASSWORD})
        Bind(wxEVT_TEXT, &CSaveAsDlgWindow::OnText, this, id);
    top->Add(login, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 14);

    auto* destination = new wxBoxSizer(wxHORIZONTAL);
    label(destination, M::IDC_DESTINATION_LABEL, "Destination Path:");
    edit(destination, M::IDC_DESTINATION, wxTE_READONLY);
    auto* browse = new wxButton(this, M::IDC_BROWSE, "Browse");
    m_controls[M::IDC_BROWSE] = browse;
    destination->Add(browse, 0, wxLEFT, 8);
    Bind(wxEVT_BUTTON, &CSaveAsDlgWindow::OnBrowse, this, M::IDC_BROWSE);
    top->Add(destination, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 14);
    auto* note = new wxStaticText(this, M::IDC_DESTINATION_NOTE, SaveAsDlgModel::kDestinationRefused);
    note->SetForegroundColour(wxColour(192, 0, 0));
    m_controls[M::IDC_DESTINATION_NOTE] = note;
    top->Add(note, 0, wxLEFT | wxTOP, 14);
    auto* openRow = new wxBoxSizer(wxHORIZONTAL);
    check(openRow, M::IDC_OPEN_FOLDER, "Automatically open the destination folder after saving.");
    top->Add(openRow, 0, wxLEFT | wxTOP, 14);

    auto* separator = new wxStaticLine(this, M::IDC_SEPARATOR);
    m_controls[M::IDC_SEPARATOR] = separator;
    top->Add(separator, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // Not entered in m_controls: the model holds no state for it, and ShowState sets its text from
    // OkBlockedReason instead.
    m_okReason = new wxStaticText(this, M::IDC_OK_REASON, wxEmptyString);
    m_okReason->SetForegroundColour(wxColour(192, 0, 0));
    buttons->Add(m_okReason, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    buttons->AddStretchSpacer();
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    ok->SetBackgroundColour(kBlue);
    ok->SetForegroundColour(*wxWHITE);
    // Stored under the model's id although the button itself has wxID_OK, since ShowState passes
    // the map's key to the model.
    m_controls[M::IDC_OK] = ok;
    buttons->Add(ok, 0, wxRIGHT, 8);
    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    cancel->SetBackgroundColour(*wxWHITE);
    cancel->SetForegroundColour(kBlue);
    m_controls[M::IDC_CANCEL] = cancel;
    buttons->Add(cancel, 0);
    // This handler takes the place of wxDialog's own handling of OK, which would close the dialog
    // at once. Cancel has no handler here and keeps the standard one, which ends the modal loop
    // with wxID_CANCEL.
    Bind(wxEVT_BUTTON, &CSaveAsDlgWindow::OnOk, this, wxID_OK);
    top->Add(buttons, 0, wxEXPAND | wxALL, 10);

    SetSizer(top);
}

// Has to run before any model rule that looks at the login, because the model has no other source
// for these texts. The casts rely on BuildControls having made these four ids as wxTextCtrl.
void CSaveAsDlgWindow::ReadControls() {
    auto text = [this](int id) { return static_cast<wxTextCtrl*>(m_controls.at(id))->GetValue().utf8_string(); };
    m_model.m_strUser = text(M::IDC_USER);
    m_model.m_strHost = text(M::IDC_HOST);
    m_model.m_strPassword = text(M::IDC_PASSWORD);
    m_model.m_strPort = text(M::IDC_PORT);
    m_model.m_dateFrom = DateOf(m_dtpFrom);
    m_model.m_dateTo = DateOf(m_dtpTo);
}

// Writes to a control just where it differs from the model, which avoids flicker and needless
// layout. It can be called after any change to the model.
void CSaveAsDlgWindow::ShowState() {
    bool shownChanged = false;
    for (auto& [id, window] : m_controls) {
        const SaveAsDlgModel::Control& c = m_model.At(id);
        if (window->IsEnabled() != c.enabled) window->Enable(c.enabled);
        // m_lastShown is empty on the first call, so every control is shown or hidden once and the
        // dialog is laid out; later calls act on changes alone.
        if (m_lastShown.find(id) == m_lastShown.end() || m_lastShown[id] != c.shown) {
            window->Show(c.shown);
            m_lastShown[id] = c.shown;
            shownChanged = true;
        }
        if (auto* box = dynamic_cast<wxCheckBox*>(window)) {
            // SetValue on a check box or radio button sends no command event, so this does not
            // lead back into OnClick.
            if (box->GetValue() != c.checked) box->SetValue(c.checked);
        } else if (auto* r = dynamic_cast<wxRadioButton*>(window)) {
            // A radio button is cleared by checking another of its group.
            if (c.checked && !r->GetValue()) r->SetValue(true);
        }
    }
    auto* destination = static_cast<wxTextCtrl*>(m_controls.at(M::IDC_DESTINATION));
    const wxString dest = wxString::FromUTF8(m_model.m_strDestinationText);
    // ChangeValue, unlike SetValue, sends no wxEVT_TEXT.
    if (destination->GetValue() != dest) destination->ChangeValue(dest);
    destination->SetToolTip(dest);
    const wxString reason = wxString::FromUTF8(m_model.OkBlockedReason());
    // A new reason can be wider or narrower than the old one, so it also calls for a new layout.
    if (m_okReason->GetLabel() != reason) {
        m_okReason->SetLabel(reason);
        shownChanged = true;
    }
    if (shownChanged) {
        // The dialog takes the height of the rows it shows: shorter with the destination rows.
        GetSizer()->SetSizeHints(this);
        Layout();
    }
}

// The texts are read first because Model().Click ends with the OK rule, which tests user, host and
// port.
void CSaveAsDlgWindow::OnClick(wxCommandEvent& event) {
    ReadControls();
    // A radio button's event means it was chosen, so it counts as checked whatever IsChecked says;
    // for a check box the event carries the new state.
    m_model.Click(event.GetId(), event.IsChecked() || dynamic_cast<wxRadioButton*>(event.GetEventObject()));
    ShowState();
}

void CSaveAsDlgWindow::OnText(wxCommandEvent&) {
    ReadControls();
    m_model.ApplyOkRule();
    ShowState();
}

void CSaveAsDlgWindow::OnBrowse(wxCommandEvent&) {
    ReadControls();
    wxDirDialog picker(this, "Select destination to store saved database.",
                       wxString::FromUTF8(TheApp().m_strDestination), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    // Stays empty when the picker is cancelled, which tells the model to keep the present folder.
    std::optional<std::string> picked;
    if (picker.ShowModal() == wxID_OK) picked = picker.GetPath().utf8_string();
    m_model.OnBnClickedBrowse(picked);
    ShowState();
}

// Applies the rule once more to the latest texts. While it still blocks OK, the dialog stays open
// and shows the reason.
void CSaveAsDlgWindow::OnOk(wxCommandEvent&) {
    ReadControls();
    m_model.ApplyOkRule();
    if (!m_model.At(M::IDC_OK).enabled) {
        ShowState();
        return;
    }
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // Taken from the same instant as the seconds above, so both parts of the run folder's name
    // belong together. The remainder lies in 0 to 999: 1700000000123 ms since the epoch gives 123.
    const int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    // localtime_r fills the caller's buffer, whereas std::localtime shares a static one that
    // another thread could overwrite.
    std::tm local{};
    localtime_r(&t, &local);
    // Must come before EndModal, since the runner reads m_answer through GetLogin as soon as
    // ShowModal returns.
    m_answer = m_model.OnBnClickedOk(local, millis);
    EndModal(wxID_OK);
}

// Meaningful once ShowModal has returned wxID_OK; before that m_answer has not been filled in by
// OnOk.
void CSaveAsDlgWindow::GetLogin(CSaveAsDlg& proxy) const {
    proxy.m_answer = m_answer;
    proxy.m_strUser = m_model.m_strUser;
    proxy.m_strHost = m_model.m_strHost;
    proxy.m_strPassword = m_model.m_strPassword;
    proxy.m_strPort = m_model.m_strPort;
}

void RegisterSaveAsDialog() {
    TheUiDialogService().SetRunner(IDD_SAVE_AS, [](DialogProxy& dialog) -> int {
        auto* proxy = dynamic_cast<CSaveAsDlg*>(&dialog);
        // A proxy of another type has nowhere to put the answer, so the request counts as
        // cancelled and no window opens.
        if (!proxy) return IDCANCEL;
        // The window lives on the stack and is destroyed when the runner returns, so GetLogin has
        // to copy everything out before that. After a cancel the proxy is left untouched.
        CSaveAsDlgWindow window(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
        if (window.ShowModal() != wxID_OK) return IDCANCEL;
        window.GetLogin(*proxy);
        return IDOK;
    });
}

}  // namespace velquor
