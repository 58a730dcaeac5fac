/*
 * Checks how a dialog is dragged and how its font is scaled. The clamping arithmetic is tested
 * through a static function that needs no window, then one shown dialog is taken through
 * BeginDrag, DragTo and EndDrag while its position and opacity are compared. The scaler test
 * applies and restores fonts on a dialog with a single label.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "UiTestSupport.h"
#include "ui/DialogFontScaler.h"
#include "ui/DragDialog.h"
#include "ui/MainFrame.h"

using namespace velquor;
using namespace std::chrono_literals;

TEST(DragDialog, TheKeepOnScreenClampsOfADragStep) {
    const wxSize screen(1600, 1000);
    // With keep on, a negative position is raised to 0, then the far edges are applied: 1200 + 300
    // = 1500 is cut to 1600 - 300 = 1300. For the 2000 wide window that limit is 1600 - 2000 =
    // -400, so its left edge ends off screen.
    struct Case { wxRect window; wxPoint delta; bool keep; wxPoint at; } cases[] = {
        {{100, 100, 300, 200}, {50, -20}, false, {150, 80}},
        {{100, 100, 300, 200}, {-500, -500}, false, {-400, -400}},
        {{100, 100, 300, 200}, {-500, -500}, true, {0, 0}},
        {{1200, 700, 300, 200}, {300, 300}, true, {1300, 800}},   // flush with the right and bottom edges
        {{0, 0, 2000, 1200}, {-10, -10}, true, {-400, -200}},     // wider and taller: the right and bottom win
        {{1300, 800, 300, 200}, {0, 0}, true, {1300, 800}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDragDialog::StepPosition(c.window, c.delta, c.keep, screen), c.at)
            << c.window.x << "," << c.window.y << " by " << c.delta.x << "," << c.delta.y;
}

TEST(DragDialog, ADragMovesTheDialogAndItsOpacityComesBack) {
    CDragDialog dlg(uitest::Frame(), wxID_ANY, "drag");
    dlg.SetSize(wxRect(200, 200, 300, 200));
    dlg.Show();
    uitest::PumpFor(100ms);
    EXPECT_EQ(dlg.Alpha(), 255);
    EXPECT_FALSE(dlg.SetTransparency(-1));
    EXPECT_FALSE(dlg.SetTransparency(256));
    EXPECT_TRUE(dlg.SetTransparency(128));
    // A refused value leaves the last accepted one in place, hence 128 below.
    EXPECT_FALSE(dlg.SetTransparency(300));
    EXPECT_EQ(dlg.Alpha(), 128);

    // Read back rather than assumed to be (200, 200), since the window manager may place the
    // dialog elsewhere.
    wxPoint start = dlg.GetPosition();
    ASSERT_TRUE(dlg.BeginDrag(wxPoint(250, 250)));
    EXPECT_TRUE(dlg.IsDragging());
    EXPECT_EQ(dlg.AppliedAlpha(), 128);
    // The dialog moves by the pointer's distance from the grab point: (280, 240) - (250, 250) =
    // (30, -10).
    dlg.DragTo(wxPoint(280, 240));
    uitest::PumpFor(50ms);
    EXPECT_EQ(dlg.GetPosition(), start + wxPoint(30, -10));
    dlg.EndDrag();
    EXPECT_FALSE(dlg.IsDragging());
    EXPECT_EQ(dlg.AppliedAlpha(), 255);
    dlg.DragTo(wxPoint(500, 500));  // no drag: no move
    EXPECT_EQ(dlg.GetPosition(), start + wxPoint(30, -10));

    // Both buttons enabled: a drag started with the right one ends on the left one's release.
    dlg.SetDragButtons(true, true);
    wxMouseEvent down(wxEVT_RIGHT_DOWN), up(wxEVT_LEFT_UP);
    down.SetEventObject(&dlg);
    up.SetEventObject(&dlg);
    dlg.ProcessWindowEvent(down);
    EXPECT_TRUE(dlg.IsDragging());
    dlg.ProcessWindowEvent(up);
    EXPECT_FALSE(dlg.IsDragging());
    dlg.Hide();
}

TEST(DialogFontScaler, TheFontIsMadeForTheResolutionAndRestored) {
    // Points are 1/72 inch: 8 * 96 / 72 = 10.67 rounds to 11, and 8 * 120 / 72 = 13.33 to 13. The
    // sign of the size is dropped.
    EXPECT_EQ(CDialogFontScaler::PixelHeight(8, 96), 11);
    EXPECT_EQ(CDialogFontScaler::PixelHeight(8, 120), 13);
    EXPECT_EQ(CDialogFontScaler::PixelHeight(-8, 96), 11);
    { CDialogFontScaler never; }  // destroying one never applied does nothing

    wxDialog dlg(uitest::Frame(), wxID_ANY, "scaled");
    auto* text = new wxStaticText(&dlg, wxID_ANY, "Some text");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(text);
    dlg.SetSizer(sizer);
    wxFont before = text->GetFont();
    wxFont font = dlg.GetFont();
    font.SetPointSize(8);
    dlg.SetFont(font);
    text->SetFont(font);
    {
        CDialogFontScaler scaler;
        scaler.Apply(&dlg, 96);
        int at96 = text->GetFont().GetPixelSize().y;
        scaler.Apply(&dlg, 192);  // applying again restores first
        EXPECT_TRUE(scaler.Attached());
        EXPECT_TRUE(text->GetFont() == scaler.NewFont());
        // The toolkit measures the pixel size back only roughly: twice the resolution, about twice the height.
        EXPECT_GT(text->GetFont().GetPixelSize().y, at96 * 3 / 2);
        scaler.Restore();
        EXPECT_FALSE(scaler.Attached());
        EXPECT_EQ(text->GetFont().GetPointSize(), 8);
        // Applied once more because Restore has just detached the scaler, which would leave the
        // destructor nothing to undo.
        scaler.Apply(&dlg, 96);
    }  // the destructor restores
    EXPECT_EQ(text->GetFont().GetPointSize(), 8);
}
