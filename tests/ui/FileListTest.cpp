/*
 * Checks how a CTrulFileList sorts, colours and unticks its rows, using live list controls inside
 * throwaway wx frames. The sorting test fills four columns, creates the sort records with
 * InitColumnSort, gives columns a value type with SetColumnSort and then calls SortByColumn,
 * reading the cells back after each sort. That order matters, because a sort asked for before the
 * records exist is refused. CompareTexts and RowColour are also called directly, without any rows.
 * The second test sends a mouse press to the list's inner window and looks at the check boxes.
 */
#include <gtest/gtest.h>
#include <wx/frame.h>

#include "UiTestSupport.h"
#include "ui/FileList.h"
#include "ui/MainFrame.h"

using namespace velquor;

namespace {
// Reads the cells from the top row down, so comparing the result with a literal vector checks the
// row order as well as the texts.
std::vector<std::string> Column(CTrulFileList& l, int col) {
    std::vector<std::string> out;
    for (long i = 0; i < l.GetItemCount(); ++i) out.push_back(std::string(l.GetItemText(i, col).utf8_str()));
    return out;
}
}  // namespace

TEST(FileList, HeaderClicksSortByTheColumnsTypeAndTheBandsFollowThePosition) {
    auto* frame = new wxFrame(uitest::Frame(), wxID_ANY, "list");
    auto* list = new CTrulFileList(frame, wxID_ANY);
    list->AppendColumn("Size");
    list->AppendColumn("Name");
    list->AppendColumn("Date");
    list->AppendColumn("Unsorted");
    const char* rows[][3] = {{"10", "b", "2024-03-01 10:00:00"}, {"9", "a", "not a date"}, {"-3", "c", "2023-01-01 00:00:00"}};
    for (long i = 0; i < 3; ++i) {
        list->InsertItem(i, rows[i][0]);
        list->SetItem(i, 1, rows[i][1]);
        list->SetItem(i, 2, rows[i][2]);
        // The values 100, 101 and 102 tie each row to its insertion position, which lets the test
        // tell after sorting where a row came from.
        list->SetItemData(i, 100 + i);
    }
    frame->Show();
    EXPECT_FALSE(list->SortByColumn(0, true));  // no record yet: nothing happens
    EXPECT_EQ(list->GetSortIndicator(), -1);
    EXPECT_EQ(list->InitColumnSort(), 4);
    list->SetColumnSort(0, CTrulFileList::kToggle, CTrulFileList::kNumber);
    list->SetColumnSort(2, CTrulFileList::kToggle, CTrulFileList::kDate);
    list->SetColumnSort(3, 0, CTrulFileList::kNumber);  // no sort bit: the record is left as it was
    EXPECT_EQ(list->FindColumnSortInfo(3)->valueType, CTrulFileList::kText);

    // With the toggle bit set the first sort is ascending and each repeat reverses it: -3, 9, 10,
    // then 10, 9, -3, then ascending again.
    EXPECT_TRUE(list->SortByColumn(0, true));
    EXPECT_EQ(Column(*list, 0), (std::vector<std::string>{"-3", "9", "10"}));
    EXPECT_TRUE(list->IsAscendingSortIndicator());
    EXPECT_EQ(list->GetSortIndicator(), 0);
    EXPECT_TRUE(list->SortByColumn(0, true));
    EXPECT_EQ(Column(*list, 0), (std::vector<std::string>{"10", "9", "-3"}));
    EXPECT_FALSE(list->IsAscendingSortIndicator());
    EXPECT_TRUE(list->SortByColumn(0, true));
    // "-3" was inserted third, so its 102 is now at the top, and the 100 of "10" is at the bottom.
    EXPECT_EQ(Column(*list, 0), (std::vector<std::string>{"-3", "9", "10"}));
    // The caller's values travel with their rows.
    EXPECT_EQ(list->ItemValue(0), 102);
    EXPECT_EQ(list->ItemValue(2), 100);

    // As text, "10" comes before "9" (its first byte is smaller).
    list->SetColumnSort(0, CTrulFileList::kAscending, CTrulFileList::kText);
    EXPECT_TRUE(list->SortByColumn(0, true));  // without the toggle bit the direction stays
    EXPECT_EQ(Column(*list, 0), (std::vector<std::string>{"-3", "10", "9"}));

    EXPECT_EQ(CTrulFileList::CompareTexts("2024-03-01 10:00:00", "2023-01-01 00:00:00", CTrulFileList::kDate), 1);
    EXPECT_EQ(CTrulFileList::CompareTexts("2023-01-01 00:00:00", "2024-03-01 10:00:00", CTrulFileList::kDate), -1);
    EXPECT_EQ(CTrulFileList::CompareTexts("not a date", "2024-03-01 10:00:00", CTrulFileList::kDate), 1);
    EXPECT_EQ(CTrulFileList::CompareTexts("2024-03-01 10:00:00", "not a date", CTrulFileList::kDate), 1);
    EXPECT_EQ(CTrulFileList::CompareTexts("2024-03-01 10:00:00", "2024-03-01 10:00:00", CTrulFileList::kDate), 0);
    // Numbers compare by difference, not just by sign: " 12x" reads as 12 despite the blank and
    // the letter, and 12 - 3 is 9.
    EXPECT_EQ(CTrulFileList::CompareTexts(" 12x", "3", CTrulFileList::kNumber), 9);
    EXPECT_EQ(CTrulFileList::CompareTexts("x", "y", CTrulFileList::kNone), 0);

    // Runs after several sorts, so a colour that had moved along with its row would break the
    // alternation expected here.
    for (long i = 0; i < list->GetItemCount(); ++i) EXPECT_EQ(list->GetItemBackgroundColour(i), CTrulFileList::RowColour(i));
    EXPECT_EQ(CTrulFileList::RowColour(0), *wxWHITE);
    EXPECT_EQ(CTrulFileList::RowColour(1), wxColour(252, 207, 167));

    // Setting a row's value twice keeps one record.
    list->SetItemData(0, 7);
    list->SetItemData(0, 8);
    EXPECT_EQ(list->ItemValue(0), 8);
    // Destroying the frame also destroys its child list, so the list pointer must not be used
    // afterwards.
    frame->Destroy();
}

TEST(FileList, AClickClearsEveryTick) {
    auto* frame = new wxFrame(uitest::Frame(), wxID_ANY, "list");
    auto* list = new CTrulFileList(frame, wxID_ANY);
    list->AppendColumn("Name");
    list->EnableCheckBoxes();
    for (long i = 0; i < 3; ++i) list->InsertItem(i, "row");
    list->CheckItem(0, true);
    list->CheckItem(2, true);
    frame->Show();
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetPosition(wxPoint(200, 200));
    // A wxListCtrl is a composite control whose mouse events arrive at its inner window, so the
    // press is addressed and delivered there. ProcessWindowEvent handles it before returning, and
    // the ticks can be checked at once.
    down.SetEventObject(list->GetMainWindowOfCompositeControl());
    list->GetMainWindowOfCompositeControl()->ProcessWindowEvent(down);
    for (long i = 0; i < 3; ++i) EXPECT_FALSE(list->IsItemChecked(i));
    frame->Destroy();
}
