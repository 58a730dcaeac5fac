// The progress bar of a run: a bar drawn inside one pane of the main window's status bar, to the right of the
// pane's text (the label), leaving a tenth of the pane's height free above and below. The label is the pane's
// text; clearing the bar puts the pane's text back ("Ready" for pane 0).
#pragma once
#include <wx/statusbr.h>
#include <wx/window.h>

namespace velquor {

class CProgressBar : public wxWindow {
public:
    // Creates the bar in `pane` of the main window's status bar (no window when there is none).
    CProgressBar(const wxString& label, int sizePercent, int maxValue, bool smooth, int pane);
    ~CProgressBar() override;

    bool HasBar() const { return m_bCreated; }
    bool SetText(const wxString& label);
    using wxWindow::SetSize;
    bool SetSize(int percent);
    wxColour SetBarColor(const wxColour& colour);
    wxColour SetBkColor(const wxColour& colour);
    bool SetRange(int lower, int upper, int step);
    int SetPos(int pos);
    int OffsetPos(int delta);
    int SetStep(int step);
    int StepIt();
    void Clear();
    bool Resize();

    int GetPos() const { return m_nPos; }
    int GetLower() const { return m_nLower; }
    int GetUpper() const { return m_nUpper; }
    wxRect BarRect() const { return m_rcBar; }
    // The status bar of the main window, or null.
    static wxStatusBar* GetStatusBar();

private:
    void ShowBar();
    void OnPaint(wxPaintEvent&);
    void OnBarSize(wxSizeEvent&);

    bool m_bCreated = false;
    int m_nSizePercent = 100;
    int m_nPane = 0;
    wxString m_strMessage;
    wxString m_strSavedPaneText;
    wxRect m_rcBar;
    int m_nLower = 0, m_nUpper = 100, m_nStep = 10, m_nPos = 0;
    wxColour m_barColour{0, 120, 215};
    wxColour m_bkColour{230, 230, 230};
    wxStatusBar* m_pStatus = nullptr;
};

}  // namespace velquor
