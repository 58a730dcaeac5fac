#include <gtest/gtest.h>
#include <wx/frame.h>

#include "UiTestSupport.h"
#include "ui/ColorControls.h"
#include "ui/MainFrame.h"

using namespace velquor;

namespace {
void Hover(wxWindow* w, bool enter) {
    wxMouseEvent e(enter ? wxEVT_ENTER_WINDOW : wxEVT_LEAVE_WINDOW);
    e.SetEventObject(w);
    w->ProcessWindowEvent(e);
}
const wxColour kText(10, 20, 30), kBk(200, 210, 220), kHoverText(1, 2, 3), kHoverBk(90, 91, 92), kOffText(5, 5, 5),
    kOffBk(6, 6, 6);
}  // namespace

TEST(ColorControls, EachControlShowsItsNormalHoverAndDisabledColoursByItsOwnRule) {
    auto* frame = new wxFrame(uitest::Frame(), wxID_ANY, "colours");
    auto* edit = new CColorEdit(frame, wxID_ANY, "text");
    auto* combo = new CColorComboBox(frame, wxID_ANY);
    auto* label = new CColorStatic(frame, wxID_ANY, "label");
    auto* button = new CColorButton(frame, wxID_ANY, "Go");
    for (CColorControl* c : std::initializer_list<CColorControl*>{edit, combo, label, button}) {
        c->SetColors(kText, kBk, kHoverText, kHoverBk);
        c->SetDisabledColors(kOffText, kOffBk);
    }
    frame->Show();
    // The button takes the mouse while pressed, which the desktop grants only once the frame is on screen.
    uitest::PumpFor(std::chrono::milliseconds(200));

    // The edit box shows its hover colours only with tracking on.
    Hover(edit, true);
    EXPECT_EQ(edit->ShownText(), kText);
    Hover(edit, false);
    edit->SetTrackHover(true);
    Hover(edit, true);
    EXPECT_EQ(edit->ShownText(), kHoverText);
    EXPECT_EQ(edit->ShownBk(), kHoverBk);
    EXPECT_EQ(edit->GetBackgroundColour(), kHoverBk);
    Hover(edit, false);
    EXPECT_EQ(edit->ShownBk(), kBk);
    edit->Enable(false);
    EXPECT_EQ(edit->ShownText(), kOffText);
    EXPECT_EQ(edit->GetBackgroundColour(), kOffBk);

    // The combo box: hover whenever the pointer is over it; no disabled colours.
    Hover(combo, true);
    EXPECT_EQ(combo->ShownText(), kHoverText);
    combo->Enable(false);
    Hover(combo, false);
    EXPECT_EQ(combo->ShownBk(), kBk);
    // The static text: its normal colours always.
    label->Enable(false);
    EXPECT_EQ(label->ShownText(), kText);

    // The button: white to the dark end, reversed while pressed, to the disabled colour when disabled; hover
    // (tracking is on for a button) uses the lighter dark end.
    EXPECT_EQ(button->GradientEnds(), std::make_pair(wxColour(255, 255, 255), wxColour(163, 167, 220)));
    Hover(button, true);
    EXPECT_EQ(button->GradientEnds().second, wxColour(183, 186, 227));
    EXPECT_EQ(button->ShownText(), kHoverText);
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetEventObject(button);
    button->ProcessWindowEvent(down);
    EXPECT_EQ(button->GradientEnds(), std::make_pair(wxColour(183, 186, 227), wxColour(255, 255, 255)));
    int clicks = 0;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(wxPoint(2, 2));
    up.SetEventObject(button);
    button->ProcessWindowEvent(up);
    EXPECT_EQ(clicks, 1);
    button->Enable(false);
    EXPECT_EQ(button->GradientEnds().second, kOffBk);
    EXPECT_EQ(button->ShownText(), kOffText);
    uitest::SaveScreenshot(frame, "colour-controls");
    frame->Destroy();
}
