// The redo transaction builder and its history on decoded operations handed to it as the redo readers leave
// them in the value holder: INSERT, DELETE, UPDATE and DROP texts, the rows a DELETE or UPDATE finds by key, the
// history kept of the rows still present, keys of two fields and tables without key fields, and the counts.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/Engine.h"
#include "app/EnginePassAdapter.h"
#include "app/VelquorApp.h"
#include "platform/Odbc.h"
#include "platform/Text.h"

namespace velquor::test {
namespace {

// The update or delete mark the reader leaves when it knows only the key its undo record names the row by.
RedoModifyRow KeySqlRow(std::vector<std::string> keySql) {
    RedoModifyRow row;
    row.m_arrKeySql = std::move(keySql);
    return row;
}

struct Builder {
    explicit Builder(std::vector<std::string> columns, int keyFields = 1, const std::string& table = "t") {
        ResetApp();
        CVelquorApp& app = TheApp();
        app.m_bSaving = 0;
        app.m_nRecordCount = 0;
        app.m_strCurTableName = table;
        app.m_strLogFile = "/data/ib_logfile0";
        t.m_strTable = table;
        t.m_lstColumnNames.assign(columns.begin(), columns.end());
        e.m_pCurTable = &t;
        e.m_pRowValues = std::make_unique<RowValues>();
        e.Redo().Reader().SetKeyFieldCount(keyFields);
        // The rows still present are kept only for a reader that asks for them: these tests read them.
        e.Pass().m_redoState.m_redoHistory.KeepRowImages(true);
        e.Pass().m_redoState.m_redoOneTextHistory.KeepRowImages(true);
    }
    std::string Run() {
        e.Pass().m_redoState.m_nRecordCounter = next++;
        RedoStatement s = BuildRedoStatement(e);
        listed += s.entry ? 1 : 0;
        if (s.entry) last = *s.entry;
        row = s.rowBefore;
        where = s.where;
        *e.m_pRowValues = RowValues();
        return s.text;
    }
    // As the decoder leaves an insert: each value's text and its SQL form (the same unless given apart).
    std::string Insert(std::vector<std::string> key, std::vector<std::string> values,
                       std::vector<std::string> sql = {}) {
        e.m_pRowValues->m_arrKeyTexts = std::move(key);
        e.Pass().m_redoState.m_arrRecKeyTexts.push_back(values.front());
        e.m_pRowValues->m_arrSqlValues = sql.empty() ? values : std::move(sql);
        e.m_pRowValues->m_arrValues = std::move(values);
        return Run();
    }
    std::string Delete(std::vector<std::string> key) {
        e.m_pRowValues->m_lstDeleteMarks = {"Delete"};
        e.Pass().m_redoState.m_arrDelKeyTexts.insert(e.Pass().m_redoState.m_arrDelKeyTexts.end(), key.begin(),
                                                     key.end());
        return Run();
    }
    std::string Update(std::vector<std::string> key, std::vector<int> fields, std::vector<std::string> values) {
        e.Pass().m_redoState.m_arrUpdKeyTexts = std::move(key);
        e.Redo().Reader().SetUpdateFieldNos(std::move(fields));
        e.m_pRowValues->m_arrUpdateValues = std::move(values);
        return Run();
    }
    std::string Drop(std::vector<std::string> names) {
        e.m_pRowValues->m_arrDroppedTables = std::move(names);
        return Run();
    }
    std::vector<std::vector<std::string>> RowImages() const {
        std::vector<std::vector<std::string>> out;
        for (const auto& r : e.Pass().m_redoState.m_arrRowImages) out.push_back(r->m_arrValues);
        return out;
    }

    CRecoveryEngine e;
    TableInfo t;
    int next = 0;
    std::size_t listed = 0;
    structQueryListAll last;
    std::vector<std::string> row;  // the row (cells) of the last operation
    std::string where;             // the WHERE naming the row of the last operation
};

TEST(RedoTransaction, InsertAndDeleteOfAKeyAndTheFirstInsertedRowOfItWins) {
    Builder b({"a", "b"});
    EXPECT_EQ(b.Insert({"80000001"}, {"1", "'x'"}), "insert into `t`( `a` , `b` )  values  ( 1 , 'x' ) ");
    EXPECT_EQ(b.last.m_nType, 1);
    EXPECT_EQ(b.last.m_strTransactionName, "INSERT");
    EXPECT_EQ(b.last.m_strRecordId, "0$0");
    EXPECT_EQ(b.Delete({"80000001"}), "Delete from `t` where `a` = 1 ; ");
    EXPECT_EQ(b.last.m_nType, 2);
    EXPECT_EQ(b.last.m_strTransactionName, "DELETE");
    EXPECT_TRUE(b.RowImages().empty());
    // The same key inserted again: a DELETE names it by the first row inserted with it
    b.Insert({"80000001"}, {"one", "'y'"});
    EXPECT_EQ(b.Delete({"80000001"}), "Delete from `t` where `a` = 1 ; ");
    EXPECT_EQ(b.e.Pass().m_redoState.m_arrInsertedRows.size(), 2u);
    EXPECT_EQ(b.e.Pass().m_redoState.m_arrOperations.size(), 4u);
    EXPECT_EQ(b.e.Pass().m_redoState.m_arrOperations[1]->m_strKind, "DELETE");
    EXPECT_EQ(b.e.Pass().m_redoState.m_arrOperations[1]->m_arrValues, std::vector<std::string>{""});
    EXPECT_EQ(TheApp().m_nRecordCount, 4);
}

TEST(RedoTransaction, UpdatesFindTheirRowAndAChangedKeyNamesTheRowFromThenOn) {
    Builder b({"a", "b", "c"});
    b.e.Redo().Reader().SetKeyColumnOrdinals({0});
    b.Insert({"80000001"}, {"1", "'x'", "2"});
    EXPECT_EQ(b.Update({"80000001"}, {1, 2}, {"'y'", "3"}), "UPDATE `t` set `b` = 'y' , `c` = 3   where `a` = 1 ; ");
    EXPECT_EQ(b.last.m_nType, 3);
    EXPECT_EQ(b.Update({"80000001"}, {0}, {"5"}), "UPDATE `t` set `a` = 5   where `a` = 1 ; ");
    EXPECT_EQ(b.Update({"80000001"}, {2}, {"4"}), "UPDATE `t` set `c` = 4   where `a` = 5 ; ");
    EXPECT_EQ(b.where, "`a` = 5");  // the statement names the row by its WHERE
    // More field numbers than values: one item per value; fewer: the first column for the rest
    EXPECT_EQ(b.Update({"80000001"}, {1, 2}, {"'z'"}), "UPDATE `t` set `b` = 'z'   where `a` = 5 ; ");
    EXPECT_EQ(b.Update({"80000001"}, {}, {"7"}), "UPDATE `t` set `a` = 7   where `a` = 5 ; ");
    // An update of a row inserted before the log's start is listed by the key its own undo record holds
    b.e.Redo().Reader().SetModifyRow(KeySqlRow({"9"}));
    EXPECT_EQ(b.Update({"80000009"}, {1}, {"'q'"}), "UPDATE `t` set `b` = 'q'   where `a` = 9 ; ");
    EXPECT_EQ(b.listed, 7u);
    // Without that key nothing names the row: no entry (the pass counts it as not rebuilt)
    b.e.Redo().Reader().SetModifyRow(RedoModifyRow());
    EXPECT_EQ(b.Update({"80000009"}, {1}, {"'r'"}), "");
    EXPECT_EQ(b.listed, 7u);
}

TEST(RedoTransaction, ADeleteOfARowTheLogNeverInsertedIsListedByItsOwnKey) {
    Builder b({"a", "b"});
    b.Insert({"80000001"}, {"1", "'x'"});
    // The delete mark's undo record names the row
    b.e.Redo().Reader().SetModifyRow(KeySqlRow({"2"}));
    EXPECT_EQ(b.Delete({"80000002"}), "Delete from `t` where `a` = 2 ; ");
    EXPECT_EQ(b.last.m_strTransactionName, "DELETE");
    EXPECT_TRUE(b.e.Pass().m_redoState.m_arrDelKeyTexts.empty());  // no inserted row to forget it by
    EXPECT_EQ(b.e.Pass().m_redoState.m_arrOperations.size(), 1u);  // no row of the history is touched
    EXPECT_EQ(b.RowImages().size(), 1u);
    // Neither an inserted row nor a key of its own: nothing names the row, no entry
    b.e.Redo().Reader().SetModifyRow(RedoModifyRow());
    EXPECT_EQ(b.Delete({"80000003"}), "");
    b.Update({"80000001"}, {1}, {"'y'"});
    // An INSERT, a DELETE by its own key and an UPDATE: three counted and listed
    EXPECT_EQ(TheApp().m_nRecordCount, 3);
    EXPECT_EQ(b.listed, 3u);
    // A table without a key: every column of the record, a NULL by IS NULL (a builder of its own resets the app)
    Builder n({"a", "b"}, 0);
    n.e.Redo().Reader().SetModifyRow(KeySqlRow({"'u'", "NULL"}));
    EXPECT_EQ(n.Delete({"77"}), "Delete from `t` where `a` = 'u' and `b` IS NULL ; ");
}

TEST(RedoTransaction, DropIsListedForItsFirstTableAndNeverCounted) {
    Builder b({"a"});
    EXPECT_EQ(b.Drop({"t1", "t2"}), "DROP Table  `t1` ; ");
    EXPECT_EQ(b.last.m_nType, 2);
    EXPECT_EQ(b.last.m_strTransactionName, "DROP");
    EXPECT_EQ(TheApp().m_nRecordCount, 0);
    EXPECT_EQ(b.listed, 1u);
    // The kind filter knows no DROP: it is never saved
    EXPECT_EQ(EnginePassPart::PassKindSelected(test::SaveRequest(LogKind::Redo, kTargetCsv, kLayoutRecord), "DROP", false), 0);
}

TEST(RedoTransaction, ATwoFieldKeyMatchesOnBothFields) {
    Builder b({"a", "b", "v"}, 2);
    b.Insert({"80000001", "x"}, {"1", "x", "10"}, {"1", "'x'", "10"});
    b.Insert({"80000001", "y"}, {"1", "y", "20"}, {"1", "'y'", "20"});
    // Both key columns name the row, the value column does not
    EXPECT_EQ(b.Delete({"80000001", "y"}), "Delete from `t` where `a` = 1 and `b` = 'y' ; ");
    EXPECT_EQ(b.RowImages(), (std::vector<std::vector<std::string>>{{"80000001", "x"}}));
    EXPECT_EQ(b.e.Pass().m_redoState.m_arrInsertedRows.size(), 2u);
    ASSERT_EQ(b.e.Pass().m_redoState.m_arrOperations.size(), 3u);
    EXPECT_EQ(b.e.Pass().m_redoState.m_arrOperations[2]->m_strKind, "DELETE");
    EXPECT_EQ(b.e.Pass().m_redoState.m_arrOperations[2]->m_arrValues, (std::vector<std::string>{"", ""}));
    // Only the first field matching is no match
    EXPECT_EQ(b.Delete({"80000001", "z"}), "");
}

TEST(RedoTransaction, ADeleteRemovesTheRowImagesOfItsInsertAndOfItsUpdates) {
    Builder b({"a", "b"});
    b.Insert({"80000005"}, {"5", "'x'"});
    b.Update({"80000005"}, {1}, {"'y'"});
    EXPECT_EQ(b.RowImages().size(), 2u);
    b.Delete({"80000005"});
    EXPECT_TRUE(b.RowImages().empty());
}

TEST(RedoTransaction, TablesWithoutKeyFieldsMatchOneText) {
    Builder b({"note", "qty"}, 0);
    b.Insert({"201"}, {"'first'", "1"});
    b.Insert({"202"}, {"'second'", "2"});
    // Without a key every column names the row
    EXPECT_EQ(b.Delete({"202"}), "Delete from `t` where `note` = 'second' and `qty` = 2 LIMIT 1 ; ");
    EXPECT_EQ(b.e.Pass().m_redoState.m_arrInsertedKeyTexts, (std::vector<std::string>{"201", "202"}));
    EXPECT_EQ(b.e.Pass().m_redoState.m_arrRowImageKeyTexts, std::vector<std::string>{"201"});
    EXPECT_EQ(b.e.Pass().m_redoState.m_arrOperationKeyTexts, (std::vector<std::string>{"201", "202", ""}));
    EXPECT_TRUE(b.e.Pass().m_redoState.m_arrOperations.empty());
    EXPECT_EQ(b.Update({"201", "x"}, {1}, {"9"}), "UPDATE `t` set `qty` = 9   where `note` = 'first' and `qty` = 1 LIMIT 1 ; ");
}

TEST(RedoTransaction, NamesAreQuotedAndTheRecordIdNamesTheLogFile) {
    Builder b({"we`ird", "b"}, 1, "ta`ble");
    TheApp().m_strLogFile = "/data/ib_logfile0_dir/ib_logfile1";
    b.next = 17;
    EXPECT_EQ(b.Insert({"1"}, {"1", "2"}), "insert into `ta``ble`( `we``ird` , `b` )  values  ( 1 , 2 ) ");
    EXPECT_EQ(b.last.m_strRecordId, "1$17");
    EXPECT_EQ(b.Delete({"1"}), "Delete from `ta``ble` where `we``ird` = 1 ; ");
}

TEST(RedoTransaction, StatementTextsTakeTheValuesSqlFormsAndTheRowKeepsTheirTexts) {
    // A logged string that reads as SQL, and binary bytes: the texts listed and exported must not run it.
    const std::string evil = "x'); DROP TABLE t; -- ";
    Builder b({"name", "data"});
    EXPECT_EQ(b.Insert({"1"}, {evil, "\\x00\\xFF"}, {QuoteLiteral(evil), "0x00FF"}),
              "insert into `t`( `name` , `data` )  values  ( 'x\\'); DROP TABLE t; -- ' , 0x00FF ) ");
    EXPECT_EQ(b.row, (std::vector<std::string>{evil, "\\x00\\xFF"}));
    EXPECT_EQ(b.Update({"1"}, {1}, {"0x01"}), "UPDATE `t` set `data` = 0x01   where `name` = 'x\\'); DROP TABLE t; -- ' ; ");
    EXPECT_EQ(b.Delete({"1"}), "Delete from `t` where `name` = 'x\\'); DROP TABLE t; -- ' ; ");

    // A key an update replaced has no decoded SQL form: a number stays a number, any other text becomes a literal.
    Builder c({"a", "b"});
    c.Insert({"80000001"}, {"1", "'x'"});
    c.Update({"80000001"}, {0}, {"o'k"});
    EXPECT_EQ(c.Delete({"80000001"}), "Delete from `t` where `a` = 'o\\'k' ; ");

    // A dropped table's name is an identifier.
    EXPECT_EQ(b.Drop({"t` ; DROP DATABASE d ; -- "}), "DROP Table  `t`` ; DROP DATABASE d ; -- ` ; ");
}

TEST(RedoTransaction, NothingDecodedGivesNoEntry) {
    Builder b({"a"});
    EXPECT_EQ(b.Run(), "");
    EXPECT_EQ(b.listed, 0u);
    // The stop flag: an INSERT gives nothing
    TheApp().m_bStop = 1;
    EXPECT_EQ(b.Insert({"1"}, {"1"}), "");
    TheApp().m_bStop = 0;
}

// Many rows whose key texts share a prefix, one of them deleted, inserted again and updated: each DELETE and UPDATE
// names its own row (a DELETE the first row inserted with the key, an UPDATE the last one before it), the re-read
// finds the key's last operation, and only the rows still present keep an image.
TEST(RedoTransaction, ManyKeysOfOnePrefixAndAKeyInsertedAgainAfterItsDelete) {
    Builder b({"a", "b"});
    constexpr int kRows = 300;
    auto key = [](int i) { return "8000" + std::to_string(i); };
    for (int i = 1; i <= kRows; ++i) b.Insert({key(i)}, {std::to_string(i), "'r'"});
    EXPECT_EQ(b.Delete({key(150)}), "Delete from `t` where `a` = 150 ; ");
    // Inserted again: its row's first column tells which of the two inserts a statement names
    const int reinserted = b.next;
    b.Insert({key(150)}, {"1150", "'again'"});
    struct Case {
        int row;
        std::string where;
    };
    for (const Case& c : {Case{150, "`a` = 1150"}, Case{1, "`a` = 1"}, Case{15, "`a` = 15"}, Case{1500, ""},
                          Case{kRows, "`a` = 300"}}) {
        SCOPED_TRACE(c.row);
        const std::string text = b.Update({key(c.row)}, {1}, {"'u'"});
        EXPECT_EQ(text, c.where.empty() ? "" : "UPDATE `t` set `b` = 'u'   where " + c.where + " ; ");
    }
    EXPECT_EQ(b.Delete({key(150)}), "Delete from `t` where `a` = 150 ; ");  // the first row of the key
    EXPECT_EQ(FindRedoOperation(b.e, {key(150)}, "", b.next), reinserted);
    EXPECT_EQ(FindRedoOperation(b.e, {key(150)}, "", reinserted), 149);
    EXPECT_EQ(FindRedoOperation(b.e, {key(1500)}, "", b.next), -1);
    EXPECT_EQ(b.e.Pass().m_redoState.m_arrInsertedRows.size(), static_cast<std::size_t>(kRows + 1));
    EXPECT_EQ(b.e.Pass().m_redoState.m_arrOperations.size(), static_cast<std::size_t>(kRows + 1 + 2 + 4));
    // The images: every row but 150, and the updates of rows 1, 15 and 300
    std::vector<std::vector<std::string>> images;
    for (int i = 1; i <= kRows; ++i)
        if (i != 150) images.push_back({key(i)});
    for (int i : {1, 15, kRows}) images.push_back({key(i)});
    EXPECT_EQ(b.RowImages(), images);
}

// A history whose records have more key texts than the key looked up (the key's field count changed between
// records): a record matches on the key's texts alone.
TEST(RedoTransaction, AKeyOfFewerTextsMatchesOnItsOwnTexts) {
    Builder b({"a", "b", "v"}, 2);
    b.Insert({"80000001", "x"}, {"1", "x", "10"}, {"1", "'x'", "10"});
    b.Insert({"80000002", "y"}, {"2", "y", "20"}, {"2", "'y'", "20"});
    b.e.Redo().Reader().SetKeyFieldCount(1);
    EXPECT_EQ(FindRedoOperation(b.e, {"80000002"}, "", b.next), 1);
    // The row is named as it was inserted: by both key columns
    EXPECT_EQ(b.Delete({"80000002"}), "Delete from `t` where `a` = 2 and `b` = 'y' ; ");
    EXPECT_EQ(b.RowImages(), (std::vector<std::vector<std::string>>{{"80000001", "x"}}));
}

}  // namespace
}  // namespace velquor::test
