// Gives a dialog its font at a chosen screen resolution: the dialog's font re-made at that resolution (pixel
// height = point size × dpi / 72, rounded), set on the dialog and its controls, and the dialog laid out again
// by its sizers. Restore puts the old fonts back. The update wizard holds one and never applies it.
#pragma once
#include <wx/font.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <utility>
#include <vector>

namespace velquor {

class CDialogFontScaler {
public:
    CDialogFontScaler() = default;
    ~CDialogFontScaler() { Restore(); }
    CDialogFontScaler(const CDialogFontScaler&) = delete;
    CDialogFontScaler& operator=(const CDialogFontScaler&) = delete;

    void Apply(wxWindow* dialog, double dpi);
    void Restore();
    bool Attached() const { return m_hWnd != nullptr; }
    const wxFont& NewFont() const { return m_hNewFont; }
    // The pixel height of a font of `points` at `dpi`: v + 0.5 truncated.
    static int PixelHeight(int points, double dpi);

private:
    wxWeakRef<wxWindow> m_hWnd;
    wxFont m_hNewFont;
    std::vector<std::pair<wxWeakRef<wxWindow>, wxFont>> m_hOldFonts;
};

}  // namespace velquor
