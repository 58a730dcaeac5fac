// What a newly confirmed data folder starts from: the reset the Select command makes before its scan run, on
// the state a scanned, browsed and half-saved folder before it left.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/Engine.h"
#include "app/SelectionReset.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "schema/TableInfo.h"

using namespace velquor;
namespace fs = std::filesystem;

namespace {

class SelectionReset : public ::testing::Test {
protected:
    void SetUp() override { test::ResetApp(); }
    void TearDown() override { test::ResetApp(); }
};

// Each field the folder before left set, and whether the new folder starts without it. What the reset leaves
// belongs to the folder dialog's OK (paths, the tree's and the dictionary's marks) or to the next run's start
// (the stop flag), or is read only together with a kind flag the reset clears (the "other" mark, the kind
// browsed last).
TEST_F(SelectionReset, ClearsTheFolderBeforesChoicesViewsSelectionsAndResultsAndLeavesTheRest) {
    struct Field {
        const char* name;
        std::function<int&(CVelquorApp&)> flag;
        bool cleared;
    };
    const std::vector<Field> fields = {
        {"scan redo", [](CVelquorApp& a) -> int& { return a.m_bScanRedo; }, true},
        {"scan binary", [](CVelquorApp& a) -> int& { return a.m_bScanBinary; }, true},
        {"scan general", [](CVelquorApp& a) -> int& { return a.m_bScanGeneral; }, true},
        {"view redo", [](CVelquorApp& a) -> int& { return a.m_bViewRedo; }, true},
        {"view binary", [](CVelquorApp& a) -> int& { return a.m_bViewBinary; }, true},
        {"view general", [](CVelquorApp& a) -> int& { return a.m_bViewGeneral; }, true},
        {"redo tables", [](CVelquorApp& a) -> int& { return a.m_nRedoTables; }, true},
        {"search active", [](CVelquorApp& a) -> int& { return a.m_bSearchActive; }, true},
        {"other transactions", [](CVelquorApp& a) -> int& { return a.m_bOtherTransactions; }, false},
        {"data folder selected", [](CVelquorApp& a) -> int& { return a.m_bDataDirSelected; }, false},
        {"binary-log results", [](CVelquorApp& a) -> int& { return a.m_bBinlogResults; }, false},
        {"dictionary read", [](CVelquorApp& a) -> int& { return a.m_bDictRead; }, false},
    };
    test::TempDir data;
    CVelquorApp& app = TheApp();
    for (const Field& f : fields) f.flag(app) = 1;
    app.m_bStop = 1;
    app.m_nSaveTarget = kTargetCsv;
    app.m_nSaveLayout = 2;
    app.m_bLastRedo = app.m_bLastGeneral = 0;
    app.m_bLastBinary = app.m_bLastOther = 1;
    app.m_strDataFolder = data.Path().string() + "/";
    app.m_arrRedoTableSel = {{"orders", "shop"}};
    app.m_arrBinaryTableSel = {{"people", "crm"}};
    app.m_arrGeneralTableSel = {{"posts", "blog"}};
    app.m_arrOtherSel = {"FLUSH TABLES"};
    app.m_arrRedoLogs = {data.Path().string() + "/ib_logfile0"};
    app.m_arrBinaryLogs = {data.Path().string() + "/mysql-bin.000001"};
    app.m_arrGeneralLogs = {data.Path().string() + "/host.log"};
    app.m_arrTables.push_back(std::make_unique<TableInfo>());
    app.m_arrBinLogTables.push_back(std::make_unique<BinLogInfo>());
    app.m_arrGeneralTables.push_back(std::make_unique<GeneralLogInfo>());
    app.m_pEngine = new CRecoveryEngine();
    app.m_pEngine->m_strSaveTable = "the folder before's";
    const fs::path working = app.m_pEngine->TempFolder();  // the binary-log reader's per-table stores
    ASSERT_TRUE(fs::is_directory(working));

    ResetForNewSelection(app);

    for (const Field& f : fields) EXPECT_EQ(f.flag(app), f.cleared ? 0 : 1) << f.name;
    EXPECT_EQ(app.m_nSaveTarget, kTargetNone);
    EXPECT_EQ(app.m_bStop.load(), 1);
    EXPECT_EQ(app.m_nSaveLayout, 2);
    EXPECT_EQ(std::vector<int>({app.m_bLastRedo, app.m_bLastBinary, app.m_bLastGeneral, app.m_bLastOther}),
              std::vector<int>({0, 1, 0, 1}));
    EXPECT_EQ(app.m_strDataFolder, data.Path().string() + "/");
    EXPECT_TRUE(app.m_arrRedoTableSel.empty());
    EXPECT_TRUE(app.m_arrBinaryTableSel.empty());
    EXPECT_TRUE(app.m_arrGeneralTableSel.empty());
    EXPECT_TRUE(app.m_arrOtherSel.empty());
    EXPECT_TRUE(app.m_arrTables.empty());
    EXPECT_TRUE(app.m_arrBinLogTables.empty());
    EXPECT_TRUE(app.m_arrGeneralTables.empty());
    EXPECT_TRUE(app.m_arrRedoLogs.empty());
    EXPECT_TRUE(app.m_arrBinaryLogs.empty());
    EXPECT_TRUE(app.m_arrGeneralLogs.empty());
    EXPECT_EQ(app.m_pRecoverThread, nullptr);
    // A new, empty engine; the one before took its working files with it.
    ASSERT_NE(app.m_pEngine, nullptr);
    EXPECT_TRUE(app.m_pEngine->m_strSaveTable.empty());
    EXPECT_TRUE(app.m_pEngine->m_strTempFolder.empty());
    EXPECT_FALSE(fs::exists(working));
}

// The first Select of the program: no engine yet, nothing to release; the new folder gets its engine.
TEST_F(SelectionReset, TheFirstSelectionMakesTheEngine) {
    CVelquorApp& app = TheApp();
    ASSERT_EQ(app.m_pEngine, nullptr);
    ResetForNewSelection(app);
    EXPECT_NE(app.m_pEngine, nullptr);
}

}  // namespace
