// The redo-log branch of the per-table pass and of the per-record driver, end to end on a log built with the
// redo log builder: two tables made by CREATE TABLE (one with a primary key and a column of every kind of type,
// one without a key), their inserts, one of which crosses from ib_logfile0 into ib_logfile1. A click on a table
// lists its transactions, a click on an entry shows its row in the "Data View", and a file save writes every row
// into CSV, HTML and XLS: every row comes back exactly as it was inserted. Then the real 5.7.17 log.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <optional>

#include "RedoPassTestSupport.h"
#include "app/EnginePassAdapter.h"
#include "app/TreeModelList.h"
#include "schema/FrmFile.h"

namespace velquor::test {
namespace {

namespace fs = std::filesystem;

// The cells of the data rows of an export HTML page (the header row's cells are <th>).
std::vector<std::vector<std::string>> ReadHtml(const std::string& bytes) {
    const std::string page = Utf16LEToUtf8(bytes);
    std::vector<std::vector<std::string>> rows;
    for (std::size_t at = page.find("<tr>"); at != std::string::npos; at = page.find("<tr>", at + 4)) {
        const std::size_t end = page.find("</tr>", at);
        const std::string tr = page.substr(at, end - at);
        if (tr.find("<td>") == std::string::npos) continue;
        std::vector<std::string> row;
        for (std::size_t td = tr.find("<td>"); td != std::string::npos; td = tr.find("<td>", td + 4)) {
            const std::size_t close = tr.find("</td>", td);
            std::string cell = tr.substr(td + 4, close - td - 4);
            for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
                     {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
                for (std::size_t p = cell.find(from); p != std::string::npos; p = cell.find(from, p + to.size()))
                    cell.replace(p, from.size(), to);
            }
            row.push_back(cell);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(RedoPass, AClickOnATableListsItsInsertsAndAClickOnAnEntryShowsItsRow) {
    TwoTableLog log;
    RecordingTarget target;
    Listing seen(target);
    CRecoveryEngine& e = log.Scan(target);
    CVelquorApp& app = TheApp();
    ASSERT_EQ(app.m_arrTables.size(), 2u);
    const int items = log.IndexOf("items"), notes = log.IndexOf("notes");
    ASSERT_GE(items, 0);
    ASSERT_GE(notes, 0);
    EXPECT_EQ(app.m_arrTables[static_cast<std::size_t>(items)]->m_arrRecOffset.size(), log.itemRows.size());

    for (const auto& [index, rows, name] :
         {std::tuple{items, log.itemRows, "items"}, std::tuple{notes, log.noteRows, "notes"}}) {
        SCOPED_TRACE(name);
        seen.Clear();
        ClickRedoTableLabel(index);  // the user's click on the table in the log tree
        app.m_bSaving = 0;
        app.m_nCurTable = index;
        e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), index);
        const TableInfo& t = *app.m_arrTables[static_cast<std::size_t>(index)];
        ASSERT_EQ(seen.entries.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            const structQueryListAll& entry = seen.entries[i];
            EXPECT_EQ(entry.m_nType, 1);
            EXPECT_EQ(entry.m_strTransactionName, "INSERT");
            EXPECT_EQ(entry.m_strTime, "");
            EXPECT_EQ(entry.m_strTableName, name);
            EXPECT_EQ(entry.m_strQuery, InsertText(t, SqlTexts(rows[i])));
            EXPECT_EQ(entry.m_strRecordId, log.RecordIds(name)[i]);
        }
        // A bar over the tables, one step per table up to the clicked one, then a bar over its operations
        std::vector<std::pair<std::uintptr_t, std::intptr_t>> progress;
        for (const auto& m : target.Messages())
            if (m.msg == WM_PROGRESS_UPDATE) progress.push_back({m.wParam, m.lParam});
        std::vector<std::pair<std::uintptr_t, std::intptr_t>> want = {{kProgressCreate, 2}};
        for (int k = 0; k <= index; ++k) want.push_back({kProgressStep, 0});
        want.push_back({kProgressCreate, static_cast<std::intptr_t>(rows.size())});
        for (std::size_t k = 0; k < rows.size(); ++k) want.push_back({kProgressStep, 0});
        want.push_back({kProgressFinish, 0});
        want.push_back({kProgressFinish, 0});
        ASSERT_GE(progress.size(), want.size());
        EXPECT_EQ(std::vector(progress.end() - static_cast<std::ptrdiff_t>(want.size()), progress.end()), want);
        EXPECT_FALSE(e.m_pRowValues);
        EXPECT_FALSE(e.m_fileLog.IsOpen());

        // The entries as rows of the record list, and their rows in the Data View, clicked in any order: the
        // last one first.
        for (std::size_t k = rows.size(); k-- > 0;) {
            SCOPED_TRACE("click " + std::to_string(k));
            const RecordRow row = MakeRecordRow(RecordListKind::REDO, seen.entries[k], 5);
            EXPECT_EQ(row.m_arrCells, (std::vector<std::string>{"Insert", "INSERT", name, seen.entries[k].m_strQuery,
                                                                 seen.entries[k].m_strRecordId}));
            const RowClickPlan plan = PlanRowClick(app, row.m_arrCells);
            ASSERT_EQ(plan.action, RowClickPlan::DECODE_REDO);
            seen.dataRows.clear();
            e.ProcessTableRecords(RunRequest::Browse(LogKind::Redo), plan.record, plan.text);
            ASSERT_EQ(seen.dataRows.size(), 1u);
            EXPECT_EQ(seen.dataRows[0], Texts(rows[k], &RowCell::text));
        }
        EXPECT_FALSE(e.m_pRowValues);
    }
    // The insert that crosses into ib_logfile1 and the one after it.
    EXPECT_EQ(log.RecordIds("items")[2], "0$2");
    EXPECT_EQ(log.RecordIds("items")[3], "1$3");
    // The server version from the log's header: "MySQL 5.7.17" gives 5.7
    EXPECT_EQ(e.m_strServerVersion, "5.7");
}

TEST(RedoPass, AClickOnARecordOfAnotherTableReadsThatTablesRecordsFirst) {
    TwoTableLog log;
    RecordingTarget target;
    Listing seen(target);
    CRecoveryEngine& e = log.Scan(target);
    CVelquorApp& app = TheApp();
    const int items = log.IndexOf("items"), notes = log.IndexOf("notes");
    app.m_nCurTable = notes;
    e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), notes);
    // The list still shows "items" from before: its last entry
    app.m_nCurTable = items;
    seen.dataRows.clear();
    e.ProcessTableRecords(RunRequest::Browse(LogKind::Redo), 3, "1");
    ASSERT_EQ(seen.dataRows.size(), 1u);
    EXPECT_EQ(seen.dataRows[0], Texts(log.itemRows[3], &RowCell::text));
    // Record ids that name no redo log read nothing
    seen.dataRows.clear();
    e.ProcessTableRecords(RunRequest::Browse(LogKind::Redo), 0, "../x");
    e.ProcessTableRecords(RunRequest::Browse(LogKind::Redo), -1, "0");
    EXPECT_TRUE(seen.dataRows.empty());
}

// The update and delete path leaves a deleted row's key; the builder names the row by the INSERT of that key, and
// its record is read again for the Data View and, while saving, for the INSERT that keeps the deleted row.
TEST(RedoPass, ADeletedRowIsReadAgainFromTheInsertOfItsKey) {
    TwoTableLog log;
    RecordingTarget target;
    Listing seen(target);
    CRecoveryEngine& e = log.Scan(target);
    CVelquorApp& app = TheApp();
    const int items = log.IndexOf("items");
    TableInfo& t = *app.m_arrTables[static_cast<std::size_t>(items)];
    app.m_nCurTable = items;
    e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), items);
    ASSERT_EQ(seen.entries.size(), 4u);

    // A DELETE met while the table is read: the history as the pass holds it then (it lets the first column's
    // texts go at the table's end)
    RedoStatement deleted;  // the last DELETE built
    RunRequest request;  // the run the statement is built for: none at first
    auto deleteOf = [&](const std::string& key) {
        e.Pass().m_redoState.m_arrRecKeyTexts = {"1", "2", "3", "4"};
        e.m_pCurTable = &t;
        e.Pass().m_nPassTableIndex = items;
        app.m_strCurTableName = "items";
        app.m_strLogFile = app.m_strDataDir + "ib_logfile1";
        e.m_pRowValues = std::make_unique<RowValues>();
        e.m_pRowValues->m_lstDeleteMarks = {"Delete"};
        e.Pass().m_redoState.m_arrDelKeyTexts.push_back(key);
        e.Pass().m_redoState.m_nRecordCounter = 4;
        deleted = BuildRedoStatement(e, request);
        return deleted.text;
    };
    EXPECT_EQ(deleteOf("80000002"), "Delete from `items` where `id` = 2 ; ");
    // The Data View row of the DELETE: the row its INSERT made
    e.Pass().m_redoState.m_nSelectedRecord = 4;
    const RedoRowRead shown = ReadRedoRecordRows(e);
    EXPECT_EQ(shown.shownRows, std::vector<std::vector<std::string>>{Texts(log.itemRows[1], &RowCell::text)});
    EXPECT_EQ(shown.from, 1);

    // Saving into a file: the text of the DELETE becomes the INSERT of the row it removed, its values in their
    // SQL forms as every INSERT text has them; the file's cells keep their file forms
    // The builder is handed the save's own request.
    request = RedoSaveRequest(kTargetCsv, kLayoutRecord);
    EXPECT_EQ(deleteOf("80000002"), InsertText(t, SqlTexts(log.itemRows[1])));
    EXPECT_EQ(deleted.rowBefore, Texts(log.itemRows[1], &RowCell::file));
    ASSERT_TRUE(deleted.entry.has_value());
    EXPECT_EQ(deleted.entry->m_strTransactionName, "DELETE");
    request = RedoSaveRequest(kTargetCsv, kLayoutTransaction);
    EXPECT_EQ(deleteOf("80000003"), "Delete from `items` where `id` = 3 ; ");
    // Into a server: the INSERT names the new database, and its text and binary values travel with it, one
    // parameter per marker, for the row writer to bind; nothing is bound on the save's command
    request = RedoSaveRequest(kTargetServer, kLayoutRecord);
    e.Save().m_strSaveDbName = "Redo_recovered_redoshop";
    e.Save().Server().SetCommand(std::make_unique<DbCommand>());
    const std::string sql = deleteOf("80000004");
    EXPECT_EQ(sql.rfind("insert into `Redo_recovered_redoshop`.`items`( `id` , ", 0), 0u) << sql;
    const auto markers = static_cast<std::size_t>(std::count(sql.begin(), sql.end(), '?'));
    EXPECT_EQ(markers, 6u);  // code, name, raw, tag, data, body
    EXPECT_EQ(deleted.params.size(), markers);
    EXPECT_EQ(deleted.params.at(1).m_bytes, "h\xC3\xA9llo 4");
    EXPECT_TRUE(e.Save().Server().Command()->Parameters().empty());
    e.Save().Server().SetCommand(nullptr);
    e.Save().m_strSaveDbName.clear();
    e.m_pRowValues.reset();
}

TEST(RedoPass, StopEndsTheTableAfterTheCurrentRecord) {
    TwoTableLog log;
    RecordingTarget target;
    CRecoveryEngine& e = log.Scan(target);
    CVelquorApp& app = TheApp();
    int listed = 0;
    target.onSend = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        if (msg == WM_ADD_QUERY_ROWS && ++listed == 2) app.m_bStop = 1;
        return 0;
    };
    const int items = log.IndexOf("items");
    app.m_nCurTable = items;
    e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), items);
    app.m_bStop = 0;
    EXPECT_EQ(listed, 2);
    EXPECT_FALSE(e.m_pRowValues);
    EXPECT_FALSE(e.m_fileLog.IsOpen());
    EXPECT_TRUE(e.Pass().m_redoState.m_arrRecKeyTexts.empty());
    const auto messages = target.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().msg, static_cast<std::uint32_t>(WM_PROGRESS_UPDATE));
    EXPECT_EQ(messages.back().wParam, kProgressFinish);
}

TEST(RedoPass, AFileSaveWritesEveryRowIntoEachFormat) {
    TwoTableLog log;
    RecordingTarget target;
    CRecoveryEngine& e = log.Scan(target);
    CVelquorApp& app = TheApp();
    TempDir out;
    app.m_strRedoOutDir = (out.Path() / "Redo Logs").string() + "/";
    fs::create_directories(app.m_strRedoOutDir);
    for (const char* name : {"items", "notes"}) {
        const int index = log.IndexOf(name);
        TableInfo& t = *app.m_arrTables[static_cast<std::size_t>(index)];
        const auto& rows = std::string(name) == "items" ? log.itemRows : log.noteRows;
        const std::vector<std::string> header(t.m_lstColumnNames.begin(), t.m_lstColumnNames.end());
        for (int target2 : {2, 3, 4}) {
            for (int layout : {1, 2}) {
                SCOPED_TRACE(std::string(name) + " target " + std::to_string(target2) + " layout " + std::to_string(layout));
                app.m_nRecordCount = 0;
                e.Export().Exporter().SetPartNumber(0);
                const RunRequest save = RedoSaveRequest(target2, layout);
                e.Export().BeginExportTable(save);
                e.m_strSaveDatabase = "redoshop";
                e.m_strSaveTable = name;
                const bool header0 = target2 == 2   ? e.Export().WriteCsvHeaderRedo(&t, layout)
                                     : target2 == 3 ? e.Export().WriteHtmlHeaderRedo(&t, layout)
                                                    : e.Export().WriteXlsHeaderRedo(&t, layout);
                ASSERT_TRUE(header0);
                e.Save().RowWriter().ResetCounts();
                e.RecoverSelectedTable(save, index);
                if (target2 == 2) e.Export().CloseCsvRedo();
                else if (target2 == 3) e.Export().CloseHtmlRedo();
                else ASSERT_TRUE(e.Export().SaveXlsRedo(&t));
                EXPECT_FALSE(e.Export().ExportTableFailed());
                EXPECT_EQ(e.Save().RowWriter().Saved(), static_cast<int>(rows.size()));
                EXPECT_EQ(app.m_nRecordCount, static_cast<std::int64_t>(rows.size()));

                std::vector<std::vector<std::string>> want;
                for (const auto& r : rows) {
                    if (layout == 1) want.push_back(Texts(r, &RowCell::file));
                    else want.push_back({"INSERT", "INSERT", name, InsertText(t, SqlTexts(r))});
                }
                const fs::path file = fs::path(app.m_strRedoOutDir) / "redoshop" /
                                      (std::string(name) + "_0" + (target2 == 2 ? ".csv" : target2 == 3 ? ".html" : ".xls"));
                ASSERT_TRUE(fs::exists(file)) << file;
                std::vector<std::vector<std::string>> got;
                if (target2 == 2) {
                    got = WithoutClosingCommas(ParseCsv(ReadWholeFile(file)));
                    ASSERT_FALSE(got.empty());
                    if (layout == 1) {
                        EXPECT_EQ(got.front(), header);
                    }
                    got.erase(got.begin());
                } else if (target2 == 3) {
                    got = ReadHtml(ReadWholeFile(file));
                } else {
                    got = WorkbookRows(file);
                    ASSERT_FALSE(got.empty());
                    got.erase(got.begin());  // the header
                }
                EXPECT_EQ(got, want);
            }
        }
    }
}

TEST(RedoPass, SavingATableWhoseNamesMatchNoRedoTableSavesNothing) {
    TwoTableLog log;
    RecordingTarget target;
    CRecoveryEngine& e = log.Scan(target);
    CVelquorApp& app = TheApp();
    e.m_strSaveDatabase = "redoshop";
    e.m_strSaveTable = "nothing";
    e.Save().RowWriter().ResetCounts();
    const int before = target.Count(WM_PROGRESS_UPDATE);
    e.RecoverSelectedTable(RedoSaveRequest(kTargetCsv, kLayoutRecord), 0);
    EXPECT_EQ(e.Save().RowWriter().Saved(), 0);
    const auto messages = target.Messages();
    ASSERT_GT(static_cast<int>(messages.size()), before);
    EXPECT_EQ(messages.back().msg, static_cast<std::uint32_t>(WM_PROGRESS_UPDATE));
    EXPECT_EQ(messages.back().wParam, kProgressFinish);
    // Inserts unticked: the rows are read and nothing is written or counted
    e.m_strSaveTable = "items";
    e.RecoverSelectedTable(RedoSaveRequest(kTargetCsv, kLayoutRecord, false), 0);
    EXPECT_EQ(e.Save().RowWriter().Saved(), 0);
    EXPECT_EQ(app.m_nRecordCount, 0);
}

// ---- the real log 5.7.17 wrote while it initialised a data folder ----

TEST(RedoPassReal5717, TheServerCostTableListsTheSixRowsTheServerShips) {
    const fs::path* data = Real5717DataDir();
    if (!data) GTEST_SKIP() << "the 5.7.17 data folder fixture is absent";
    RecordingTarget target;
    Listing seen(target);
    CRecoveryEngine& e = ScanReal5717(*data, target);
    CVelquorApp& app = TheApp();
    int index = -1;
    for (std::size_t i = 0; i < app.m_arrTables.size(); ++i)
        if (app.m_arrTables[i]->m_strDatabase == "mysql" && app.m_arrTables[i]->m_strTable == "server_cost")
            index = static_cast<int>(i);
    ASSERT_GE(index, 0);
    app.m_nCurTable = index;
    e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), index);
    const std::string when = "'2017-04-18 22:45:30'";
    const std::vector<std::string> names = {"row_evaluate_cost", "key_compare_cost", "memory_temptable_create_cost",
                                            "memory_temptable_row_cost", "disk_temptable_create_cost",
                                            "disk_temptable_row_cost"};
    ASSERT_EQ(seen.entries.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(seen.entries[i].m_strQuery,
                  "insert into `server_cost`( `cost_name` , `cost_value` , `last_update` , `comment` )  values  ( '" +
                      names[i] + "' , NULL , " + when + " , NULL ) ");
        EXPECT_EQ(seen.entries[i].m_strRecordId.substr(0, 2), "0$");
    }
    seen.dataRows.clear();
    const std::string& id = seen.entries[4].m_strRecordId;
    e.ProcessTableRecords(RunRequest::Browse(LogKind::Redo), std::stoi(id.substr(2)), "0");
    ASSERT_EQ(seen.dataRows.size(), 1u);
    EXPECT_EQ(seen.dataRows[0], (std::vector<std::string>{names[4], "NULL", when, "NULL"}));
}

// The statistics rows of the 5.7.17 log are written again and again: each is delete-marked, then written over its
// delete-marked record (undo type 13), whose undo record keeps the values the deleted record held in the columns
// it changes. So the row a delete removed is known apart from the rows' versions: the next such write of its key,
// its changed columns put back. A file save of rows writes every delete's row as the row was then.
TEST(RedoPassReal5717, EachDeletedStatisticsRowIsSavedAsTheUndoRecordsHaveIt) {
    const fs::path* data = Real5717DataDir();
    if (!data) GTEST_SKIP() << "the 5.7.17 data folder fixture is absent";
    int checked = 0, differFromFirst = 0;
    for (const char* name : {"innodb_index_stats", "innodb_table_stats"}) {
        SCOPED_TRACE(name);
        RecordingTarget target;
        CRecoveryEngine& e = ScanReal5717(*data, target);
        CVelquorApp& app = TheApp();
        TableInfo* t = nullptr;
        for (const auto& table : app.m_arrTables)
            if (table->m_strDatabase == "mysql" && table->m_strTable == name) t = table.get();
        ASSERT_TRUE(t);
        // The log's operations of the table, read one by one: kind, key, the values written, the old values.
        struct Op {
            int type = 0;
            std::string key;
            std::vector<std::string> values;  // an insert's row
            std::vector<int> columns;         // type 13: the changed columns and their values before
            std::vector<std::string> old;
        };
        std::vector<Op> ops;
        e.m_pCurTable = t;
        e.Schema().BuildKeyInfo();
        e.Redo().ResetInsertPathState();
        for (std::size_t i = 0; i < t->m_arrRecOffset.size(); ++i) {
            e.Redo().Reader().SetRecordIndex(static_cast<int>(i));
            ASSERT_TRUE(e.Redo().SeekRedoOperation(*t, i));
            e.m_pRowValues = std::make_unique<RowValues>();
            e.Redo().Reader().ClearModifyRow();
            e.Redo().DecodeUndoInsertRecord(static_cast<std::uint16_t>(t->m_ullTableId & 0xFFFF));
            if (e.Redo().RedoOperationRolledBack(*t, i)) continue;  // never saved
            Op op;
            op.type = e.Redo().Reader().InsertUndo().m_byUndoType & 0x0F;
            const std::vector<std::string>& keyTexts = op.type == 11 ? e.Redo().Reader().InsertRow().m_arrKeyTexts
                                                                     : e.Redo().Reader().ModifyRow().m_arrKeyTexts;
            for (const std::string& k : keyTexts) op.key += k + "|";
            if (op.type == 11 || op.type == 13)
                for (const RedoValue& v : e.Redo().Reader().InsertRow().m_arrValues)
                    op.values.push_back(e.Redo().RedoValueText(v));
            if (op.type == 13) {
                op.columns = e.Redo().Reader().ModifyRow().m_arrColumns;
                for (const RedoValue& v : e.Redo().Reader().ModifyRow().m_arrOldValues)
                    op.old.push_back(e.Redo().RedoValueText(v));
            }
            ops.push_back(std::move(op));
        }
        e.m_pRowValues.reset();
        ASSERT_FALSE(ops.empty());

        const auto csv = ParseCsv(SaveRedoTableToCsv(target, "mysql", name, kLayoutRecord));
        ASSERT_EQ(csv.size(), ops.size() + 1);  // the header, then one row per operation (the log has no update)
        for (std::size_t i = 0; i < ops.size(); ++i) {
            if (ops[i].type != 14) continue;
            std::size_t next = i + 1;
            while (next < ops.size() && ops[next].key != ops[i].key) ++next;
            if (next == ops.size() || ops[next].type != 13) continue;
            std::vector<std::string> removed = ops[next].values;
            ASSERT_EQ(ops[next].columns.size(), ops[next].old.size());
            for (std::size_t c = 0; c < ops[next].columns.size(); ++c)
                removed.at(static_cast<std::size_t>(ops[next].columns[c])) = ops[next].old[c];
            removed.push_back("");  // the empty field after the row's closing comma
            EXPECT_EQ(csv[i + 1], removed) << "operation " << i;
            ++checked;
            std::size_t first = 0;
            while (first < i && (ops[first].key != ops[i].key || ops[first].type != 11)) ++first;
            differFromFirst += first < i && ops[first].values != removed;
        }
        ResetApp();
    }
    std::cout << "deleted statistics rows checked against the next write of their key: " << checked << " ("
              << differFromFirst << " differ from the row's first insert)\n";
    EXPECT_GT(checked, 0);
    EXPECT_GT(differFromFirst, 0);
}

}  // namespace
}  // namespace velquor::test
