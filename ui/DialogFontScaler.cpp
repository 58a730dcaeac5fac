/*
 * Swaps the fonts of a dialog and its child controls for one re-made at a given resolution,
 * remembering the old ones so that they can be put back.
 */
#include "ui/DialogFontScaler.h"

#include <wx/sizer.h>

#include <cstdlib>
#include <functional>

namespace velquor {

// 8 points at 96 dpi are 10.67 pixels, which gives 11.
int CDialogFontScaler::PixelHeight(int points, double dpi) {
    return static_cast<int>(std::abs(points) * dpi / 72.0 + 0.5);
}

void CDialogFontScaler::Apply(wxWindow* dialog, double dpi) {
    // Without this, a second call would save the scaled fonts as the old ones.
    if (m_hWnd) Restore();
    if (!dialog) return;
    m_hWnd = dialog;
    wxFont base = dialog->GetFont().IsOk() ? dialog->GetFont() : *wxNORMAL_FONT;
    int points = base.GetPointSize() > 0 ? base.GetPointSize() : 8;
    m_hNewFont = base;
    m_hNewFont.SetPixelSize(wxSize(0, PixelHeight(points, dpi)));
    std::function<void(wxWindow*)> set = [&](wxWindow* w) {
        m_hOldFonts.emplace_back(w, w->GetFont());
        w->SetFont(m_hNewFont);
        for (wxWindow* c : w->GetChildren())
            if (!c->IsTopLevel()) set(c);
    };
    set(dialog);
    if (wxSizer* s = dialog->GetSizer()) s->SetSizeHints(dialog);
    dialog->Layout();
}

void CDialogFontScaler::Restore() {
    if (!m_hWnd) return;
    // The weak reference is null for a control destroyed meanwhile.
    for (auto& [w, font] : m_hOldFonts)
        if (w) w->SetFont(font);
    m_hOldFonts.clear();
    m_hNewFont = wxFont();
    m_hWnd = nullptr;
}

}  // namespace velquor
