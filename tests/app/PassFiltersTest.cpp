// The save's kind and date filters of the per-table pass, and the name of its position store.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"

using namespace velquor;

namespace {

class PassFilters : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        test::ResetApp();
        CVelquorApp& app = TheApp();
        app.m_bSaveInserts = app.m_bSaveDeletes = app.m_bSaveUpdates = 0;
        app.m_nSaveLayout = 1;
        app.m_bDateFilter = 0;
        app.m_strDateFrom.clear();
        app.m_strDateTo.clear();
        app.m_strBinlogPath.clear();
    }
};

}  // namespace

TEST_F(PassFilters, KindFilter) {
    struct Case {
        const char* word;
        bool statementLog;  // binary or general log
        int inserts, deletes, updates, layout;
        int selected;
    } cases[] = {
        {"insert", true, 1, 0, 0, 1, 1},
        {"INSERT", false, 1, 0, 0, 1, 1},  // without regard to case
        {"insert", true, 0, 1, 1, 1, 0},
        {"delete", true, 0, 1, 0, 1, 1},
        {"Delete", true, 1, 0, 1, 2, 0},
        {"update", false, 0, 0, 1, 1, 1},
        {"update", true, 1, 1, 0, 2, 0},
        // a CREATE TABLE passes in the "Log Transaction" layout even with no kind ticked, in the binary and
        // general logs only
        {"create", true, 0, 0, 0, 2, 1},
        {"CREATE", true, 1, 1, 1, 1, 0},
        {"create", false, 0, 0, 0, 2, 0},
        {"", true, 1, 1, 1, 2, 0},  // a statement without a kind word
        {"replace", true, 1, 1, 1, 2, 0},
        {"inserts", true, 1, 1, 1, 1, 0},
        // the flags are tested for 1 exactly
        {"insert", true, 2, 0, 0, 1, 0},
    };
    CVelquorApp& app = TheApp();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + (c.statementLog ? " (statement log)" : " (redo)"));
        app.m_bSaveInserts = static_cast<std::uint8_t>(c.inserts);
        app.m_bSaveDeletes = static_cast<std::uint8_t>(c.deletes);
        app.m_bSaveUpdates = static_cast<std::uint8_t>(c.updates);
        app.m_nSaveLayout = static_cast<std::uint8_t>(c.layout);
        // The save options' answer as the Save command takes it into its request
        RunRequest request;
        TakeSaveAnswer(request, app);
        EXPECT_EQ(EnginePassPart::PassKindSelected(request, c.word, c.statementLog), c.selected);
    }
}

TEST_F(PassFilters, DateFilter) {
    struct Case {
        const char* time;
        int filter;
        const char* from;
        const char* to;
        const char* key;
        int inRange;
    } cases[] = {
        // both ends of the range lie inside it
        {"2020-12-31  23:59:59", 1, "01/01/2020", "12/31/2020", "12/31/2020", 1},
        {"2021-01-01  00:00:00", 1, "01/01/2020", "12/31/2020", "01/01/2021", 0},
        {"2020-01-01  00:00:00", 1, "01/01/2020", "12/31/2020", "01/01/2020", 1},
        {"2019-12-31  23:59:59", 1, "01/01/2020", "12/31/2020", "12/31/2019", 0},
        {"2021-04-01  00:00:01", 1, "03/01/2021", "03/31/2021", "04/01/2021", 0},
        {"2021-03-15  12:00:00", 1, "03/01/2021", "03/31/2021", "03/15/2021", 1},
        // years weigh before months, months before days
        {"2020-02-01  00:00:00", 1, "01/31/2020", "12/01/2020", "02/01/2020", 1},
        {"2021-01-05  00:00:00", 1, "12/01/2020", "12/31/2020", "01/05/2021", 0},
        // no filter: every date passes
        {"1999-01-01  00:00:00", 0, "01/01/2020", "12/31/2020", "01/01/1999", 1},
        // a time text without a blank has no date and passes
        {"2021-01-01T00:00:00", 1, "01/01/2020", "12/31/2020", "", 1},
        {"", 1, "01/01/2020", "12/31/2020", "", 1},
    };
    CVelquorApp& app = TheApp();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        app.m_bDateFilter = static_cast<std::uint8_t>(c.filter);
        app.m_strDateFrom = c.from;
        app.m_strDateTo = c.to;
        EXPECT_EQ(EnginePassPart::PassDateKey(c.time), c.key);
        RunRequest request;
        TakeSaveAnswer(request, app);
        EXPECT_EQ(EnginePassPart::PassInDateRange(request, c.time), c.inRange);
    }
}

TEST_F(PassFilters, ThePositionStoreLiesInThePrivateFolderNamedAfterTheFirstBinaryLog) {
    test::TempDir dir;
    TheApp().m_strDataFolder = dir.Path().string();
    CRecoveryEngine e;
    const std::filesystem::path folder = e.TempFolder();
    struct Case {
        std::string binlogPath;
        const char* name;
    } cases[] = {
        {(dir / "bin.000001").string(), "binPosition_binary"},
        {(dir / "mysql-bin.00000(BINARY LOGS)").string(), "mysql-binPosition_binary"},
        {(dir / "host").string(), "hostPosition_binary"},
        {"", "Position_binary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.binlogPath);
        EXPECT_EQ(e.Pass().PositionStorePath(c.binlogPath), (folder / c.name).string());
    }
}
