// The "Query Detail" dialog: which label lines it fills for the log kind being viewed, how it ends, and that the
// statement can be read but not copied out; shown through the dialog service as the record list shows it.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <functional>
#include <memory>
#include <string>

#include "UiTestSupport.h"
#include "app/Dialogs.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "schema/TableInfo.h"
#include "ui/Controls.h"
#include "ui/MainFrame.h"
#include "ui/QueryDetails.h"

using namespace velquor;
using namespace std::chrono_literals;

namespace {

class QueryDetails : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::Frame();
        uitest::ResetFrame();
        Clear();
    }
    void TearDown() override {
        Clear();
        uitest::ResetFrame();
    }
    static void Clear() {
        CVelquorApp& app = TheApp();
        app.m_arrTables.clear();
        app.m_arrBinLogTables.clear();
        app.m_arrGeneralTables.clear();
        app.m_bViewRedo = app.m_bViewBinary = app.m_bViewGeneral = 0;
        app.m_bOtherTransactions = 0;
    }
    // The texts a double click on a row would have copied.
    static CQueryDetails& Texts() {
        CQueryDetails& d = TheApp().m_dlgQueryDetails;
        d.m_strKind = "Update";
        d.m_strTime = "2023-12-26  17:01:29";
        d.m_strTransaction = "update";
        d.m_strTable = "int_table";
        d.m_strQuery = "update int_table set `col2` = 22 , `col3` = 222 where `col1` = 1 ;";
        return d;
    }
};

}  // namespace

// The lines shown for each log kind (and for none), and the prefixed texts the dialog leaves in the caller's
// texts.
TEST_F(QueryDetails, TheLogKindViewedDecidesTheLinesShown) {
    struct Case {
        const char* name;
        std::function<void(CVelquorApp&)> set;
        const char* type;
        const char* name_;
        const char* time;
        const char* table;
    };
    const Case cases[] = {
        {"redo log",
         [](CVelquorApp& a) {
             a.m_arrTables.push_back(std::make_unique<TableInfo>());
             a.m_bViewRedo = 1;
         },
         "Transaction Type : Update", "Transaction Name : update", "Transaction Time  :",
         "Transaction Table : int_table"},
        {"binary log",
         [](CVelquorApp& a) {
             a.m_arrBinLogTables.push_back(std::make_unique<BinLogInfo>());
             a.m_bViewBinary = 1;
         },
         "Transaction Type : Update", "Transaction Name : update", "Transaction Time : 2023-12-26  17:01:29",
         "Transaction Table : int_table"},
        {"general log table",
         [](CVelquorApp& a) {
             a.m_arrGeneralTables.push_back(std::make_unique<GeneralLogInfo>());
             a.m_bViewGeneral = 1;
         },
         "Transaction Type : Update", "Transaction Name : update", "Transaction Time : 2023-12-26  17:01:29",
         "Transaction Table : int_table"},
        {"general log, other statements",
         [](CVelquorApp& a) {
             a.m_arrGeneralTables.push_back(std::make_unique<GeneralLogInfo>());
             a.m_bViewGeneral = 1;
             a.m_bOtherTransactions = 1;
         },
         "Transaction Type : Update", "Transaction Name : update", "Transaction Time : 2023-12-26  17:01:29", ""},
        // A kind flag without its tables, and no flag at all: the template's labels.
        {"binary flag without tables", [](CVelquorApp& a) { a.m_bViewBinary = 1; }, "Transaction Type :",
         "Transaction Name :", "Transaction Time  :", "Table Name          :"},
        {"no kind", [](CVelquorApp&) {}, "Transaction Type :", "Transaction Name :", "Transaction Time  :",
         "Table Name          :"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        c.set(TheApp());
        CQueryDetails& texts = Texts();
        CQueryDetailsDlg dlg(nullptr, texts);
        ASSERT_NE(dlg.m_btnOK, nullptr);
        EXPECT_EQ(dlg.GetTitle(), "Query Detail");
        EXPECT_FALSE(dlg.HasFlag(wxCLOSE_BOX));
        EXPECT_EQ(dlg.m_txtType->GetLabelText(), c.type);
        EXPECT_EQ(dlg.m_txtName->GetLabelText(), c.name_);
        EXPECT_EQ(dlg.m_txtTime->GetLabelText(), c.time);
        EXPECT_EQ(dlg.m_txtTable->GetLabelText(), c.table);
        // The statement whole, read-only, whatever the kind.
        EXPECT_EQ(dlg.m_editQuery->GetValue(), "update int_table set `col2` = 22 , `col3` = 222 where `col1` = 1 ;");
        EXPECT_FALSE(dlg.m_editQuery->IsEditable());
        // What a line shows is what its text now holds.
        if (std::string(c.type) != "Transaction Type :") {
            EXPECT_EQ(texts.m_strKind, c.type);
            EXPECT_EQ(texts.m_strTable, c.table);
        } else {
            EXPECT_EQ(texts.m_strKind, "Update");
        }
    }
}

// Shown as the record list shows it (the application's texts through the dialog service): OK and Enter end it
// with 1, Esc with 2; Ctrl+C never reaches the statement box.
TEST_F(QueryDetails, ItEndsWithOkEnterOrEscAndCopiesNothing) {
    CVelquorApp& app = TheApp();
    app.m_arrBinLogTables.push_back(std::make_unique<BinLogInfo>());
    app.m_bViewBinary = 1;
    struct Case {
        const char* name;
        std::function<void(CQueryDetailsDlg*)> act;
        int result;
    } cases[] = {
        {"OK", [](CQueryDetailsDlg* d) { d->m_btnOK->Click(); }, IDOK},
        {"Enter", [](CQueryDetailsDlg* d) { uitest::PressKey(d, WXK_RETURN); }, IDOK},
        {"Esc", [](CQueryDetailsDlg* d) { uitest::PressKey(d, WXK_ESCAPE); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texts();
        bool copied = false, stillOpen = false, focused = false;
        std::string shot;
        uitest::ModalDriver driver([](wxDialog* d) { return dynamic_cast<CQueryDetailsDlg*>(d) != nullptr; },
                                   [&](wxDialog* d) {
                                       auto* dlg = static_cast<CQueryDetailsDlg*>(d);
                                       // Ctrl+C with the whole statement selected in its box.
                                       dlg->m_editQuery->SetFocus();
                                       dlg->m_editQuery->SelectAll();
                                       dlg->m_editQuery->Bind(wxEVT_TEXT_COPY, [&](wxClipboardTextEvent& e) {
                                           copied = true;
                                           e.Skip();
                                       });
                                       focused = uitest::PumpUntil(
                                           [&] { return wxWindow::FindFocus() == dlg->m_editQuery; }, 3s);
                                       uitest::PumpFor(100ms);
                                       wxUIActionSimulator sim;
                                       sim.Char('c', wxMOD_CONTROL);
                                       uitest::PumpFor(200ms);
                                       stillOpen = dlg->IsModal();
                                       if (shot.empty()) shot = uitest::SaveScreenshot(dlg, "query-detail");
                                       c.act(dlg);
                                   });
        EXPECT_EQ(app.m_dlgQueryDetails.DoModal(), c.result);
        EXPECT_TRUE(driver.Done());
        EXPECT_TRUE(focused);
        EXPECT_FALSE(copied);
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(app.m_dlgQueryDetails.m_strTime, "Transaction Time : 2023-12-26  17:01:29");
        if (std::string(c.name) == "OK") {
            EXPECT_FALSE(shot.empty());
        }
    }
}
