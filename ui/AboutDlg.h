// The about box: the product, its installed version, the system's name and version, the "Contact Support"
// link (blue, purple once clicked) and the agreement viewer, which shows the install folder's eula.dat and
// closes only by its OK button.
#pragma once
#include <string>

#include "ui/SkinnedDialog.h"

class wxStaticText;

namespace velquor {

class SettingsStore;

class CAboutDlg : public CSkinnedDialog {
public:
    explicit CAboutDlg(wxWindow* parent = nullptr, SettingsStore* store = nullptr);
    int DoModal() { return ShowModal(); }
    void OnSupportLink();
    void OnViewLicense();
    bool SupportVisited() const { return m_bSupportVisited; }
    wxString RowText(const char* control) const;

    // The system's name: PRETTY_NAME of an os-release text when it has 7 characters or more, else its NAME;
    // "Error" when there is no text. The version: the kernel release's numbers as "%ld. %ld.%ld".
    static std::string SystemName(const std::string& osRelease, bool found);
    static std::string SystemVersion(const std::string& kernelRelease);

private:
    SettingsStore* m_store;
    bool m_bSupportVisited = false;
    wxStaticText* m_lnkSupport = nullptr;
};

class CEula : public CSkinnedDialog {
public:
    explicit CEula(wxWindow* parent = nullptr, SettingsStore* store = nullptr);
    int DoModal() { return ShowModal(); }
    wxString Text() const;
    // The agreement text: every line of the file followed by a line end; empty when it cannot be read.
    static std::string ReadAgreement(const std::string& path);

private:
    void OnCancel() override {}  // Esc and the window manager's close do nothing
};

}  // namespace velquor
