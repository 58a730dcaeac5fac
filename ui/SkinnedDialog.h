// The one look of the program's dialogs: a white client area with white controls, and a thin blue band across
// the top. The window manager's title bar carries the caption; the band keeps it only for the dialog's users. Esc cancels; Enter presses the focused button, else the dialog's default button when it has one.
#pragma once
#include <wx/dialog.h>

namespace velquor {

class MyMFCButton;

// The blue band; it keeps the caption the title bar shows.
class CCaptionBand : public wxWindow {
public:
    CCaptionBand(wxWindow* parent, const wxString& caption);
    void SetCaption(const wxString& caption);
    wxString Caption() const { return m_caption; }

private:
    void OnPaint(wxPaintEvent&);
    wxString m_caption;
};

class CSkinnedDialog : public wxDialog {
public:
    CSkinnedDialog() = default;
    // Loads the dialog template `name` from the resources and dresses it; false when it is missing.
    bool LoadTemplate(wxWindow* parent, const wxString& name);

    void SetTitle(const wxString& title) override;
    CCaptionBand* Band() const { return m_band; }
    // The button Enter presses when no button has the focus (none by default).
    void SetDefaultButton(MyMFCButton* button) { m_pDefault = button; }

    // Finds a control of the template by its resource name.
    template <class T>
    T* Ctrl(const char* name) const {
        return wxDynamicCast(FindWindow(wxXmlResourceIdOf(name)), T);
    }

protected:
    // Esc, and the window manager's close: ends with wxID_CANCEL unless overridden.
    virtual void OnCancel();

private:
    static int wxXmlResourceIdOf(const char* name);
    void OnCharHook(wxKeyEvent&);
    void OnClose(wxCloseEvent&);
    void Whiten(wxWindow* w);

    CCaptionBand* m_band = nullptr;
    MyMFCButton* m_pDefault = nullptr;
};

}  // namespace velquor
