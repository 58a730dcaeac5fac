// A table the redo log holds twice (a TRUNCATE gives it a new id): the real 5.7.17 log holds mysql.help_keyword
// so. The tree keeps both records and shows the table once; a click on it lists the rows of both, in log order,
// and a click on a listed row decodes it from the record it came from; a file save writes the rows of both.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "RedoPassTestSupport.h"
#include "app/Dialogs.h"
#include "app/RecoverThread.h"
#include "app/TreeModel.h"
#include "app/TreeModelList.h"

namespace velquor::test {
namespace {

std::vector<std::size_t> Copies(const std::string& db, const std::string& table) {
    std::vector<std::size_t> out;
    const auto& tables = TheApp().m_arrTables;
    for (std::size_t i = 0; i < tables.size(); ++i)
        if (tables[i]->m_strDatabase == db && tables[i]->m_strTable == table) out.push_back(i);
    return out;
}

TEST(RedoTableCopies, BothRecordsOfATruncatedTableAreBrowsedAndExported) {
    const std::filesystem::path* data = Real5717DataDir();
    if (!data) GTEST_SKIP() << "the 5.7.17 data folder fixture is absent";
    RecordingTarget target;
    Listing seen(target);
    CRecoveryEngine& e = ScanReal5717(*data, target);
    CVelquorApp& app = TheApp();
    ASSERT_EQ(Copies("mysql", "help_keyword").size(), 2u);

    // The tree's build keeps every record of the log.
    MemoryTree tree;
    CLogTree model(tree);
    app.m_bTreeReset = app.m_bTreeRedoAdded = app.m_bTreeBinaryAdded = 0;
    model.BuildLogTree(app);
    const std::vector<std::size_t> copies = Copies("mysql", "help_keyword");
    ASSERT_EQ(copies.size(), 2u);
    // The first record has no operation of its own: every row of the table is in the second.
    const TableInfo& second = *app.m_arrTables[copies[1]];
    ASSERT_GT(second.m_arrRecOffset.size(), 600u);

    // The click on the table (the first record of its names, as the label click finds it) lists the TRUNCATE that
    // ended the first record's table, then every row.
    ClickRedoTableLabel(static_cast<int>(copies[0]));  // the user's click on the table in the log tree
    app.m_bSaving = 0;
    app.m_nCurTable = static_cast<int>(copies[0]);
    e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), static_cast<int>(copies[0]));
    ASSERT_GT(seen.entries.size(), 600u);
    EXPECT_EQ(seen.entries.front().m_strQuery, "TRUNCATE TABLE `help_keyword` ; ");
    EXPECT_EQ(seen.entries[1].m_strQuery.find("insert into `help_keyword`("), 0u) << seen.entries[1].m_strQuery;
    std::set<std::string> ids;
    for (const auto& entry : seen.entries) ids.insert(entry.m_strRecordId);
    EXPECT_EQ(ids.size(), seen.entries.size());  // every listed row has a key of its own

    // A click on a listed row decodes it from the record it came from.
    const structQueryListAll entry = seen.entries[5];
    seen.dataRows.clear();
    const RowClickPlan plan = PlanRowClick(app, MakeRecordRow(RecordListKind::REDO, entry, 5).m_arrCells);
    ASSERT_EQ(plan.action, RowClickPlan::DECODE_REDO);
    EXPECT_EQ(app.m_nCurTable, static_cast<int>(copies[1]));
    e.ProcessTableRecords(RunRequest::Browse(LogKind::Redo), plan.record, plan.text);
    ASSERT_EQ(seen.dataRows.size(), 1u);
    EXPECT_NE(entry.m_strQuery.find(" ( " + seen.dataRows[0].at(0) + " , "), std::string::npos)
        << entry.m_strQuery << " / " << seen.dataRows[0].at(0);
    const std::size_t listed = seen.entries.size() - 1;  // the rows: the TRUNCATE is none

    // The save into a CSV file, the table ticked as the tree's collection does it: every row of it.
    TempDir dest;
    ScriptedDialogs dialogs;
    AnswerFileSave(dialogs, dest.Path() / "run", kTargetCsv, kLayoutRecord);
    ASSERT_TRUE(RunSaveToEnd(target, {{"mysql", "help_keyword"}}));
    const std::string csv = ReadWholeFile(dest.Path() / "run" / "Redo Logs" / "mysql" / "help_keyword_0.csv");
    std::size_t lines = 0;
    for (char c : csv) lines += c == '\n';
    EXPECT_EQ(lines, listed + 1);  // the header and every row listed
    const auto log = target.LogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "Total records saved  :  " + std::to_string(listed)), log.end())
        << testing::PrintToString(log);
    ResetApp();
}

// Two records of one name that both hold rows (the built log's second table renamed stands in for the record of
// the new id): the click lists the first record's rows, then the second's, numbered on, with the count of both;
// a row of each decodes from its own record.
TEST(RedoTableCopies, TheRowsOfBothRecordsAreListedInLogOrderAndNumberedOn) {
    TwoTableLog log("redocopies");
    RecordingTarget target;
    Listing seen(target);
    CRecoveryEngine& e = log.Scan(target);
    CVelquorApp& app = TheApp();
    const int items = log.IndexOf("items"), notes = log.IndexOf("notes");
    ASSERT_LT(items, notes);
    app.m_arrTables[static_cast<std::size_t>(notes)]->m_strTable = "items";

    ClickRedoTableLabel(items);  // the user's click on the table in the log tree
    app.m_bSaving = 0;
    app.m_nRecordCount = 0;
    app.m_nCurTable = items;
    e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), items);
    ASSERT_EQ(seen.entries.size(), 7u);
    const auto itemIds = log.RecordIds("items");
    const auto noteIds = log.RecordIds("notes");
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(seen.entries[i].m_strRecordId, itemIds[i]);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(seen.entries[4 + i].m_strRecordId, noteIds[i].substr(0, 2) + std::to_string(4 + i));
    EXPECT_EQ(app.m_nRecordCount, 7);
    EXPECT_EQ(app.m_nCurTable, items);

    struct Case {
        std::size_t entry;
        int table;
        std::string firstCell;
    };
    for (const Case& c : {Case{5, notes, "NULL"}, Case{1, items, "2"}, Case{6, notes, log.noteRows[2][0].text}}) {
        SCOPED_TRACE(c.entry);
        seen.dataRows.clear();
        const RowClickPlan plan =
            PlanRowClick(app, MakeRecordRow(RecordListKind::REDO, seen.entries[c.entry], 5).m_arrCells);
        ASSERT_EQ(plan.action, RowClickPlan::DECODE_REDO);
        EXPECT_EQ(app.m_nCurTable, c.table);
        e.ProcessTableRecords(RunRequest::Browse(LogKind::Redo), plan.record, plan.text);
        ASSERT_EQ(seen.dataRows.size(), 1u);
        EXPECT_EQ(seen.dataRows[0].at(0), c.firstCell);
    }
    ResetApp();
}

}  // namespace
}  // namespace velquor::test
