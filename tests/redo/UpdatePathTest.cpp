// The update and delete path on logs the builder writes as the server does: an insert, then updates (the modify
// undo record, then the change on the page: in place, or the record deleted and its new version inserted) and a
// delete mark, read again through DecodeUndoInsertRecord.
#include <gtest/gtest.h>

#include "InsertPathTestSupport.h"

namespace velquor::test {
namespace {

TestColumn Col(std::uint8_t type, const std::string& name, const std::string& attr, std::uint16_t field,
               std::uint16_t length = 0, std::uint16_t scale = 0, bool nullable = false) {
    TestColumn c;
    c.name = "v";
    c.type = type;
    c.typeName = name;
    c.attr = attr;
    c.field = field;
    c.length = length;
    c.scale = scale;
    c.nullable = nullable;
    return c;
}

constexpr std::uint64_t kTable = 500;
constexpr std::uint32_t kInsertUndoPage = 300, kUpdateUndoPage = 301;
constexpr std::uint16_t kRowOffset = 0x80;

// A table (id INT primary key, v), its row 1 inserted with `before`, then the operations the case adds.
struct UpdateLog {
    Table t;
    InsertLog log{kTable};
    std::uint64_t undoNo = 0;
    std::uint16_t rollOffset = 0x100;

    explicit UpdateLog(const std::vector<TestColumn>& others) {
        t.keys = {IntColumn("id")};
        t.others = others;
    }
    std::vector<B::Value> Row(std::int32_t id, const std::vector<B::Value>& values, std::uint64_t trx, std::uint64_t roll) const {
        std::vector<B::Value> rec = {{Int(id)}, {B::BigEndian(trx, 6)}, {B::BigEndian(roll, 7)}};
        rec.insert(rec.end(), values.begin(), values.end());
        return rec;
    }
    void Insert(std::int32_t id, const std::vector<B::Value>& values) {
        const B::CompactRec rec = t.Record({{Int(id)}}, values, 2);
        log.Add(undoNo++, {Int(id)}, B::CompactInsert(9, 3, t.Fields(), 1, 99, rec));
    }
    std::uint64_t NextRoll() { return B::RollPtr(false, 9, kUpdateUndoPage, rollOffset += 0x40); }
    void Op(const std::vector<std::string>& groups) {
        const std::size_t at = log.size;
        for (const std::string& g : groups) log.Group(g);
        log.ops.push_back(at);
    }
    // An update in place of the fields (numbers in the clustered index: v is field 3).
    void UpdateInPlace(std::int32_t id, const std::vector<B::UpdField>& oldValues, const std::vector<B::UpdField>& newValues) {
        const std::uint64_t roll = NextRoll();
        Op({B::UndoInsertRecord(kUpdateUndoPage, B::UpdateUndo(12 + 16, undoNo++, kTable, 0x700, 0, {Int(id)}, oldValues)),
            B::CompactUpdateInPlace(9, 3, t.Fields(), 1, roll, 0x701, kRowOffset, newValues)});
    }
    // An update that changes a field's size: the record deleted and its new version (whole) inserted.
    void UpdateByInsert(std::int32_t id, const std::vector<B::UpdField>& oldValues, const std::vector<B::Value>& newRow) {
        const std::uint64_t roll = NextRoll();
        const B::CompactRec rec = B::CompactRecord(t.Fields(), Row(id, newRow, 0x702, roll), 3);
        // Type 12: an ordering field of some index may change, so the ordering fields follow the update vector.
        Op({B::UndoInsertRecord(kUpdateUndoPage, B::UpdateUndo(12, undoNo++, kTable, 0x700, 0, {Int(id)}, oldValues, {{0, Int(id)}})),
            B::CompactDelete(9, 3, t.Fields(), 1, kRowOffset) + B::CompactInsert(9, 3, t.Fields(), 1, 99, rec, 0, true, false)});
    }
    void DeleteMark(std::int32_t id) {
        const std::uint64_t roll = NextRoll();
        Op({B::UndoInsertRecord(kUpdateUndoPage, B::UpdateUndo(14, undoNo++, kTable, 0x701, 0, {Int(id)}, {}, {{0, Int(id)}})),
            B::CompactDeleteMark(9, 3, t.Fields(), 1, roll, 0x703, kRowOffset)});
    }
};

std::vector<std::string> Texts(const std::vector<RedoValue>& values) {
    std::vector<std::string> out;
    for (const auto& v : values) out.push_back(v.m_strText);
    return out;
}

struct Read {
    std::unique_ptr<Decoded> d;
    std::vector<RedoModifyRow> rows;           // per operation (the insert's stays empty)
    std::vector<RowValues> holders;            // what the builder reads, per operation
    std::vector<std::vector<int>> fieldNos;
    std::vector<std::vector<std::string>> updKeys, delKeys;
};

Read ReadLog(UpdateLog& u) {
    Read r;
    r.d = std::make_unique<Decoded>();
    CRecoveryEngine& e = FreshEngine(r.d->dir.Path());
    TheApp().m_nServerVersion = 5;
    r.d->engine = &e;
    r.d->table = &MakeTestTable(e, kTable, u.t.keys, u.t.others);
    u.log.WriteAndFile(r.d->dir.Path(), *r.d->table);
    for (std::size_t i = 0; i < u.log.ops.size(); ++i) {
        e.m_pRowValues = std::make_unique<RowValues>();
        e.Redo().Reader().ClearModifyRow();
        e.Pass().m_redoState.m_arrDelKeyTexts.clear();
        ReadOperation(e, *r.d->table, i);
        r.rows.push_back(e.Redo().Reader().ModifyRow());
        r.holders.push_back(*e.m_pRowValues);
        r.fieldNos.push_back(e.Redo().Reader().UpdateFieldNos());
        r.updKeys.push_back(e.Pass().m_redoState.m_arrUpdKeyTexts);
        r.delKeys.push_back(e.Pass().m_redoState.m_arrDelKeyTexts);
    }
    e.m_pRowValues.reset();
    return r;
}

// One update of column v from each type group: in place for the fixed sizes, by a new version of the record for a
// variable value whose length changes.
TEST(RedoUpdatePath, EveryTypeGroupDecodedBeforeAndAfter) {
    TestColumn en = Col(kTypeEnum, "enum", "", 1, 1, 0, true);
    en.members = {"a", "b", "c"};
    TestColumn st = Col(kTypeSet, "set", "", 1, 1);
    st.members = {"a", "b", "c", "d"};
    TestColumn latin = Col(kTypeString, "char", "", 4, 4, 0, true);
    latin.collation = 8;
    TestColumn blob = Col(kOwnBlob, "blob", "", B::kLongVar, 65535, 0, true);
    blob.collation = 63;
    auto dec = Col(kTypeNewDecimal, "decimal", "", 5, 10, 2);
    struct Case {
        const char* what;
        TestColumn col;
        B::Value before, after;
        std::string beforeText, afterText;
    };
    const std::vector<Case> cases = {
        {"tinyint", Col(kTypeTiny, "tinyint", "signed", 1), {Hex("80")}, {Hex("FF")}, "0", "127"},
        {"smallint", Col(kTypeShort, "smallint", "signed", 2), {Hex("80 01")}, {Hex("7F FF")}, "1", "-1"},
        {"mediumint", Col(kTypeInt24, "mediumint", "signed", 3), {Hex("80 00 01")}, {Hex("00 00 00")}, "1", "-8388608"},
        {"int unsigned", Col(kTypeLong, "int", "unsigned", 4), {Hex("00 00 00 05")}, {Hex("FF FF FF FF")}, "5", "4294967295"},
        {"bigint", Col(kTypeLongLong, "bigint", "signed", 8), {Hex("00 00 00 00 00 00 00 00")},
         {Hex("FF FF FF FF FF FF FF FF")}, "-9223372036854775808", "9223372036854775807"},
        {"int to NULL", Col(kTypeLong, "int", "signed", 4, 11, 0, true), {Int(7)}, B::Value::Null(), "7", "NULL"},
        {"year", Col(kTypeYear, "year", "unsigned zerofill", 1, 4), {Hex("00")}, {Hex("77")}, "'0000'", "'2019'"},
        {"float", Col(kTypeFloat, "float", "signed", 4, 12), {Hex("00 00 C0 3F")}, {Hex("00 00 20 C1")}, "1.5", "-10"},
        {"double", Col(kTypeDouble, "double", "signed", 8, 22, 2), {Hex("00 00 00 00 00 00 F0 3F")},
         {Hex("CD CC CC CC CC DC 5E 40")}, "1.00", "123.45"},
        {"decimal", dec, {Hex("80 00 00 7B 2D")}, {Hex("7F FF FF 84 D2")}, "123.45", "-123.45"},
        {"bit", Col(kTypeBit, "bit", "", 2, 10), {Hex("00 01")}, {Hex("01 00")}, "TRUE", "256"},
        {"date", Col(kTypeNewDate, "date", "", 3, 10, 0, true), {Hex("80 00 00")}, {Hex("8F BE 21")}, "'0000-00-00'", "'2015-01-01'"},
        {"time", Col(kTypeTime, "time", "", 3, 10), {Hex("81 E2 40")}, {Hex("7E 1D C0")}, "'12:34:56'", "'-12:34:56'"},
        {"datetime", Col(kTypeDatetime, "datetime", "", 8, 19), {Hex("80 00 00 00 00 00 00 00")},
         {Hex("80 00 12 53 8F 9E 4D CE")}, "'0000-00-00 00:00:00'", "'2015-01-01 10:20:30'"},
        {"datetime2", Col(kTypeDatetime2, "datetime", "", 5, 19), {Hex("80 00 00 00 00")}, {Hex("99 95 02 A5 1E")},
         "'0000-00-00 00:00:00'", "'2015-01-01 10:20:30'"},
        {"timestamp2", Col(kTypeTimestamp2, "timestamp", "", 4, 19), {Hex("00 00 00 01")}, {Hex("7F FF FF FF")},
         "'1970-01-01 00:00:01'", "'2038-01-19 03:14:07'"},
        {"enum", en, {Hex("01")}, {Hex("02")}, "a", "b"},
        {"set", st, {Hex("05")}, {Hex("0F")}, "a,c", "a,b,c,d"},
        {"char", latin, {"abcd"}, {"wxyz"}, "abcd", "wxyz"},
        {"binary", Col(kOwnBinary, "binary", "", 4, 4), {Hex("41 42 43 44")}, {Hex("41 00 43 44")}, "ABCD", "0x41004344"},
        {"varchar same length", Varchar("v", 20), {"abc"}, {"xyz"}, "abc", "xyz"},
        {"varchar longer", Varchar("v", 20), {"abc"}, {"abcdefgh"}, "abc", "abcdefgh"},
        {"varchar from NULL", Varchar("v", 20), B::Value::Null(), {"now"}, "NULL", "now"},
        {"blob", blob, {Hex("00 01 02")}, {Hex("FF")}, "0x000102", "0xFF"},
        {"text 300 bytes", Col(kTypeBlob, "text", "", B::kLongVar, 65535, 0, true), {std::string(300, 's')},
         {std::string(301, 't')}, std::string(300, 's'), std::string(301, 't')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateLog u({c.col});
        u.Insert(1, {c.before});
        const bool sameSize = c.before.isNull == c.after.isNull && c.before.bytes.size() == c.after.bytes.size();
        if (sameSize)
            u.UpdateInPlace(1, {{3, c.before}}, {{3, c.after}});
        else
            u.UpdateByInsert(1, {{3, c.before}}, {c.after});
        Read r = ReadLog(u);
        const RedoModifyRow& row = r.rows[1];
        ASSERT_TRUE(row.m_bDecoded) << row.m_strError;
        EXPECT_EQ(row.m_byPageChange, sameSize ? 0x29 : 0x26);
        ASSERT_TRUE(row.m_bRowKnown);
        EXPECT_EQ(Texts(row.m_arrRowBefore), std::vector<std::string>({"1", c.beforeText}));
        EXPECT_EQ(Texts(row.m_arrRowAfter), std::vector<std::string>({"1", c.afterText}));
        EXPECT_EQ(Texts(row.m_arrNewValues), std::vector<std::string>({c.afterText}));
        EXPECT_EQ(Texts(row.m_arrOldValues), std::vector<std::string>({c.beforeText}));
        EXPECT_EQ(row.m_nBeforeFrom, 0);
        // What the transaction builder reads: the changed column, its new value, the row after, the key.
        EXPECT_EQ(r.fieldNos[1], std::vector<int>({1}));
        EXPECT_EQ(r.holders[1].m_arrUpdateValues, std::vector<std::string>({c.afterText}));
        EXPECT_EQ(r.holders[1].m_arrUpdatedRow, std::vector<std::string>({"1", c.afterText}));
        EXPECT_TRUE(r.holders[1].m_arrValues.empty());
        EXPECT_EQ(r.updKeys[1], std::vector<std::string>({"80000001"}));
    }
}

// Updates of one row follow each other: each starts from the row the one before left; a delete mark names the
// row and takes its last version; a later update of another row is not taken for it.
TEST(RedoUpdatePath, UpdatesChainAndDeleteMark) {
    UpdateLog u({IntColumn("a"), Varchar("b", 20)});
    u.Insert(1, {{Int(10)}, {"one"}});
    u.Insert(2, {{Int(20)}, {"two"}});
    u.UpdateInPlace(1, {{3, {Int(10)}}}, {{3, {Int(11)}}});                       // op 2: a = 11
    u.UpdateByInsert(1, {{4, {"one"}}}, {{Int(11)}, {"uno!"}});                  // op 3: b = 'uno!'
    u.UpdateInPlace(2, {{3, {Int(20)}}, {4, {"two"}}}, {{3, {Int(21)}}, {4, {"owt"}}});  // op 4
    u.DeleteMark(1);                                                              // op 5
    u.UpdateInPlace(1, {{3, {Int(11)}}}, {{3, {Int(12)}}});                       // op 6: the row is gone
    Read r = ReadLog(u);
    ASSERT_EQ(r.rows.size(), 7u);
    EXPECT_EQ(Texts(r.rows[2].m_arrRowAfter), std::vector<std::string>({"1", "11", "one"}));
    EXPECT_EQ(Texts(r.rows[3].m_arrRowBefore), std::vector<std::string>({"1", "11", "one"}));
    EXPECT_EQ(Texts(r.rows[3].m_arrRowAfter), std::vector<std::string>({"1", "11", "uno!"}));
    EXPECT_EQ(r.rows[3].m_nBeforeFrom, 2);
    EXPECT_EQ(Texts(r.rows[4].m_arrRowBefore), std::vector<std::string>({"2", "20", "two"}));
    EXPECT_EQ(Texts(r.rows[4].m_arrRowAfter), std::vector<std::string>({"2", "21", "owt"}));
    EXPECT_EQ(r.fieldNos[4], std::vector<int>({1, 2}));
    EXPECT_EQ(r.holders[4].m_arrUpdateValues, std::vector<std::string>({"21", "owt"}));
    // The delete mark.
    EXPECT_TRUE(r.rows[5].m_bDecoded);
    EXPECT_EQ(r.rows[5].m_byPageChange, 0x27);
    EXPECT_EQ(Texts(r.rows[5].m_arrRowBefore), std::vector<std::string>({"1", "11", "uno!"}));
    EXPECT_EQ(r.delKeys[5], std::vector<std::string>({"80000001"}));
    EXPECT_EQ(r.holders[5].m_lstDeleteMarks, std::vector<std::string>({"Delete"}));
    EXPECT_TRUE(r.holders[5].m_arrUpdateValues.empty());
    // After the delete mark the row has no version: the new values alone.
    EXPECT_TRUE(r.rows[6].m_bDecoded);
    EXPECT_FALSE(r.rows[6].m_bRowKnown);
    EXPECT_EQ(Texts(r.rows[6].m_arrNewValues), std::vector<std::string>({"12"}));
    EXPECT_TRUE(r.holders[6].m_arrUpdatedRow.empty());
}

// The records of an update lie across block ends wherever the log puts them.
TEST(RedoUpdatePath, AcrossBlockBoundaries) {
    for (std::size_t before : {1u, 5u, 17u, 40u, 70u, 120u}) {
        SCOPED_TRACE(before);
        UpdateLog u({Varchar("b", 100)});
        u.Insert(1, {{"first value"}});
        u.log.PlaceNext(0, before);
        u.UpdateByInsert(1, {{3, {"first value"}}}, {{std::string(60, 'x')}});
        u.log.PlaceNext(0, before + 3);
        u.UpdateInPlace(1, {{3, {std::string(60, 'x')}}}, {{3, {std::string(60, 'y')}}});
        Read r = ReadLog(u);
        ASSERT_TRUE(r.rows[1].m_bDecoded) << r.rows[1].m_strError;
        EXPECT_EQ(Texts(r.rows[1].m_arrRowAfter), std::vector<std::string>({"1", std::string(60, 'x')}));
        ASSERT_TRUE(r.rows[2].m_bDecoded) << r.rows[2].m_strError;
        EXPECT_EQ(Texts(r.rows[2].m_arrRowAfter), std::vector<std::string>({"1", std::string(60, 'y')}));
    }
}

// Damaged and missing records: the undo record cut short, its page change absent (the log ends, or another
// transaction's change of another undo page comes instead), an update vector naming a field the index lacks.
TEST(RedoUpdatePath, DamagedRecordsEndCleanly) {
    UpdateLog u({IntColumn("a")});
    u.Insert(1, {{Int(10)}});
    const std::string good = B::UpdateUndo(12 + 16, 9, kTable, 0x700, 0, {Int(1)}, {{3, {Int(10)}}});
    u.Op({B::UndoInsertRecord(kUpdateUndoPage, good.substr(0, good.size() - 3))});  // op 1: cut short
    u.Op({B::UndoInsertRecord(kUpdateUndoPage, good),                               // op 2: another undo page's change
          B::CompactUpdateInPlace(9, 3, u.t.Fields(), 1, B::RollPtr(false, 9, 999, 0x40), 0x701, kRowOffset, {{3, {Int(11)}}})});
    u.Op({B::UndoInsertRecord(kUpdateUndoPage, B::UpdateUndo(28, 10, kTable, 0x700, 0, {Int(1)}, {{40, {Int(10)}}})),
          B::CompactUpdateInPlace(9, 3, u.t.Fields(), 1, u.NextRoll(), 0x701, kRowOffset, {{40, {Int(11)}}})});
    u.Op({B::UndoInsertRecord(kUpdateUndoPage, good)});  // op 4: the log ends
    Read r = ReadLog(u);
    for (std::size_t i = 1; i < r.rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(r.rows[i].m_bDecoded);
        EXPECT_FALSE(r.rows[i].m_strError.empty());
        // Without its page change, a whole undo record still gives the row's key, the changed column and its old
        // value: the update is listed with them, its new value left empty.
        const bool undoWhole = i == 2 || i == 4;
        EXPECT_EQ(r.rows[i].m_bNewValuesMissing, undoWhole);
        EXPECT_EQ(r.holders[i].m_arrUpdateValues, undoWhole ? std::vector<std::string>{""} : std::vector<std::string>{});
        if (undoWhole) {
            EXPECT_EQ(Texts(r.rows[i].m_arrOldValues), std::vector<std::string>{"10"});
        }
    }
}

// The log ends inside the row's change on its page, before the last three bytes of its new value (zeros, as
// the value 0 of an INT stores them): the change is not completed with bytes the log does not hold, and the
// update is listed without its new value.
TEST(RedoUpdatePath, AChangeTheLogEndsInsideIsNotCompletedWithZeros) {
    UpdateLog u({IntColumn("a")});
    u.Insert(1, {{Int(10)}});
    const std::string change =
        B::CompactUpdateInPlace(9, 3, u.t.Fields(), 1, u.NextRoll(), 0x701, kRowOffset, {{3, {Int(0)}}});
    ASSERT_EQ(change.substr(change.size() - 3), std::string(3, '\0'));
    u.Op({B::UndoInsertRecord(kUpdateUndoPage, B::UpdateUndo(12 + 16, u.undoNo++, kTable, 0x700, 0, {Int(1)}, {{3, {Int(10)}}})),
          change.substr(0, change.size() - 3)});
    Read r = ReadLog(u);
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_FALSE(r.rows[1].m_bDecoded);
    EXPECT_EQ(r.rows[1].m_strError, "the change of the row on its page was not found after its undo record");
    EXPECT_TRUE(r.rows[1].m_bNewValuesMissing);
    EXPECT_EQ(Texts(r.rows[1].m_arrOldValues), std::vector<std::string>{"10"});
    EXPECT_EQ(r.holders[1].m_arrUpdateValues, std::vector<std::string>{""});
}

TEST(RedoUpdatePath, TheStopFlagEndsTheSearch) {
    UpdateLog u({IntColumn("a")});
    u.Insert(1, {{Int(10)}});
    u.UpdateInPlace(1, {{3, {Int(10)}}}, {{3, {Int(11)}}});
    Read r = ReadLog(u);
    ASSERT_TRUE(r.rows[1].m_bDecoded) << r.rows[1].m_strError;
    CRecoveryEngine& e = *r.d->engine;
    e.m_pRowValues = std::make_unique<RowValues>();
    TheApp().m_bStop = 1;
    ReadOperation(e, *r.d->table, 1);
    TheApp().m_bStop = 0;
    EXPECT_FALSE(e.Redo().Reader().ModifyRow().m_bDecoded);
    EXPECT_EQ(e.Redo().Reader().ModifyRow().m_strError, "stopped");
    EXPECT_TRUE(e.m_pRowValues->m_arrUpdateValues.empty());
    e.m_pRowValues.reset();
}

}  // namespace
}  // namespace velquor::test
