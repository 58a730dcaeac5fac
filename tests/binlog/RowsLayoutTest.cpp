// Rows events of built logs through the scan and the per-table decoding: null bitmaps sized from the present
// columns, several rows per event, partial row images, fractional seconds, the definition's signedness,
// damaged rows, layouts that change within a log, the display placeholders and the statement texts, and the
// rows written before an ALTER TABLE of a table only the data folder defines.
#include <gtest/gtest.h>

#include "BinlogBuilder.h"
#include "BinlogTestUtil.h"
#include "binlog/BinLogInfo.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

class BinlogRowLayouts : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApp();
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override { ResetApp(); }

    // A log with the CREATE TABLE and the events the caller adds, scanned, and the table decoded.
    // (the transaction the log ends in is committed, as a server ends it: else its rows are not committed)
    DecodedTable Run(BinlogBuilder& b, const std::string& table = "t") {
        b.Xid(2000, 99);
        b.WriteTo(dir / "t.000001");
        run = std::make_unique<ScanRun>();
        run->Scan({dir / "t.000001"});
        return DecodeTable(*run->engine, "db", table);
    }
    static StatusVars Vars() {
        StatusVars v;
        v.Flags2(0).SqlMode(0).Catalog("std").Charset(33, 33, 45);
        return v;
    }
    static BinlogBuilder Log(const std::string& create) {
        BinlogBuilder b(true);
        b.FormatDescription(1000);
        b.Query(1001, 1, 0, Vars(), "db", create);
        b.Query(1002, 1, 0, Vars(), "db", "BEGIN", 8);
        return b;
    }
    std::vector<std::string> Texts(const std::vector<BinValue>& row) {
        std::vector<std::string> out;
        for (const auto& v : row) out.push_back(v.m_strText);
        return out;
    }
    std::vector<std::string> Sql(const std::vector<BinValue>& row) {
        std::vector<std::string> out;
        for (const auto& v : row) out.push_back(v.m_strSql);
        return out;
    }
    TempDir dir;
    std::unique_ptr<ScanRun> run;
};

enum Col { kInt, kVarchar };  // INT, VARCHAR(10) in latin1

struct Case {
    const char* what;
    std::vector<std::pair<std::string, Col>> frm;  // the table's last shape
    std::vector<Col> before;                       // the layout of the rows events before the change
    std::string alter;                             // "" where the logs hold none
    std::vector<std::string> namesBefore;          // what those rows are shown under
    std::string logged;                            // part of the table's one log line; "" when there is none
    // The table's columns where they are more than its last shape's: those the rows before hold besides
    std::vector<std::string> listed;
    // The rows event after the change, where it is not laid out as the .frm says (a change after these logs),
    // with what its row is shown under and how many rows events the log line counts.
    std::vector<Col> afterLayout = {};
    std::vector<std::string> namesAfter = {};
    int untold = 2;
};

std::string TableFrm(const std::vector<std::pair<std::string, Col>>& cols) {
    std::vector<std::pair<std::string, bool>> columns;
    for (const auto& [name, type] : cols) columns.emplace_back(name, type == kVarchar);
    return IntAndVarcharFrm(columns);
}

// One transaction writing one row of the layout: column k holds k + 1 (INT) or "v" and k + 1 (VARCHAR).
void WriteRow(BinlogBuilder& b, const StatusVars& v, std::uint32_t ts, std::uint64_t tableId,
              const std::vector<Col>& layout) {
    b.Query(ts, 1, 0, v, "db", "BEGIN", 8);
    std::vector<std::uint8_t> types;
    Bytes meta, row;
    row.U8(0);  // no NULLs
    for (std::size_t k = 0; k < layout.size(); ++k) {
        if (layout[k] == kInt) {
            types.push_back(3);
            row.Le(k + 1, 4);
        } else {
            types.push_back(15);
            meta.Le(10, 2);
            row.Str("v" + std::to_string(k + 1), 1);
        }
    }
    b.TableMap(ts, tableId, "db", "t", types, meta, std::vector<bool>(layout.size(), true));
    b.Rows(ts, 30, tableId, layout.size(), std::vector<bool>(layout.size(), true), {}, row);
    b.Xid(ts, tableId);
}

std::vector<std::string> Written(const std::vector<Col>& layout) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < layout.size(); ++k)
        out.push_back(layout[k] == kInt ? std::to_string(k + 1) : "v" + std::to_string(k + 1));
    return out;
}

}  // namespace

TEST_F(BinlogRowLayouts, SeveralRowsWithNullsEachRecordedAtItsOwnPosition) {
    // 12 columns, the first row NULL in its first eight nullable columns (its first null-bitmap byte all ones)
    std::string create = "CREATE TABLE t (a INT NOT NULL";
    for (int i = 1; i < 12; ++i) create += ", c" + std::to_string(i) + " INT";
    create += ")";
    BinlogBuilder b = Log(create);
    std::vector<std::uint8_t> types(12, 3);
    std::vector<bool> nullable(12, true);
    nullable[0] = false;
    b.TableMap(1002, 5, "db", "t", types, "", nullable);
    Bytes rows;
    rows.Bits({false, true, true, true, true, true, true, true, true, false, false, false}).Le(1, 4);
    for (int i = 9; i < 12; ++i) rows.Le(static_cast<unsigned>(i), 4);
    std::size_t second = rows.b.size();
    rows.Bits(std::vector<bool>(12, false));
    for (int i = 0; i < 12; ++i) rows.Le(static_cast<unsigned>(100 + i), 4);
    std::size_t third = rows.b.size();
    rows.Bits({false, false, false, false, false, false, false, false, false, false, false, true});
    for (int i = 0; i < 11; ++i) rows.Le(0xFFFFFFFFu, 4);
    std::uint64_t ev = b.Rows(1002, 30, 5, 12, std::vector<bool>(12, true), {}, rows);
    DecodedTable d = Run(b);
    ASSERT_EQ(d.rows.size(), 3u);
    EXPECT_EQ(Texts(d.rows[0].m_arrValues), (std::vector<std::string> {"1", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL",
                                                                        "NULL", "NULL", "9", "10", "11"}));
    EXPECT_EQ(d.rows[1].m_arrValues[11].m_strText, "111");
    EXPECT_EQ(d.rows[2].m_arrValues[10].m_strText, "-1");
    EXPECT_EQ(d.rows[2].m_arrValues[11].m_strSql, "NULL");
    const std::uint64_t rowsStart = ev + 19 + 10 + 1 + 2;
    EXPECT_EQ(d.positions, (std::vector<std::uint64_t> {ev, rowsStart + second, rowsStart + third}));
    EXPECT_TRUE(run->Log().empty());
}

TEST_F(BinlogRowLayouts, PartialRowImagesLeaveOutTheirAbsentColumns) {
    BinlogBuilder b = Log("CREATE TABLE t (id INT NOT NULL PRIMARY KEY, a VARCHAR(10), b INT)");
    b.TableMap(1002, 5, "db", "t", {3, 15, 3}, Bytes().Le(40, 2), {false, true, true});
    // binlog_row_image=MINIMAL: the before image has the key alone, the after image the changed column alone;
    // the null bitmaps count only the present columns
    std::string rows = Bytes().U8(0).Le(7, 4).U8(0).Str("new", 1);
    b.Rows(1002, 31, 5, 3, {true, false, false}, {false, true, false}, rows);
    DecodedTable d = Run(b);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(Sql(d.rows[0].m_arrBefore), (std::vector<std::string> {"7", "DEFAULT", "DEFAULT"}));
    EXPECT_EQ(Sql(d.rows[0].m_arrValues), (std::vector<std::string> {"DEFAULT", "'new'", "DEFAULT"}));
    EXPECT_FALSE(d.rows[0].m_arrValues[0].m_bPresent);
    EXPECT_EQ(d.texts[0], "update `t` set `a` = 'new' where `id` = 7 ; ");
    EXPECT_TRUE(run->Log().empty());
}

TEST_F(BinlogRowLayouts, FractionsSignsAndLengthPrefixesKeepTheFollowingColumnsRight) {
    BinlogBuilder b = Log(
        "CREATE TABLE t (u TINYINT UNSIGNED, d DATETIME(3), n INT, tm TIME(2), s VARCHAR(300) CHARACTER SET latin1, "
        "m VARCHAR(100), z INT) DEFAULT CHARSET=utf8mb4");
    b.TableMap(1002, 5, "db", "t", {1, 18, 3, 19, 15, 15, 3}, Bytes().U8(3).U8(2).Le(300, 2).Le(400, 2),
               std::vector<bool>(7, true));
    std::string rows = Bytes()
                           .U8(0x80)  // bit 7: no column
                           .U8(200)
                           .Be(0x99A54A979E, 5).Be(1230, 2)
                           .Le(42, 4)
                           .Be(0x7FFFFF, 3).U8(0xCE)  // -00:00:00.50
                           .Str("caf\xE9", 2)
                           .Str("x", 2)
                           .Le(7, 4);
    b.Rows(1002, 30, 5, 7, std::vector<bool>(7, true), {}, rows);
    DecodedTable d = Run(b);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(Texts(d.rows[0].m_arrValues),
              (std::vector<std::string> {"200", "'2020-01-05 09:30:30.123'", "42", "'-00:00:00.50'", "caf\xC3\xA9", "x", "7"}));
}

TEST_F(BinlogRowLayouts, ADamagedRowEndsItsEventAndKeepsTheRowsBeforeIt) {
    BinlogBuilder b = Log("CREATE TABLE t (id INT, s VARCHAR(10))");
    b.TableMap(1002, 5, "db", "t", {3, 15}, Bytes().Le(10, 2), {true, true});
    std::string rows = Bytes().U8(0).Le(1, 4).Str("ok", 1).U8(0).Le(2, 4).U8(9).Raw("ab").b;  // 9 bytes claimed, 2 there
    std::uint64_t ev = b.Rows(1002, 30, 5, 2, {true, true}, {}, rows);
    b.Xid(1002, 3);
    b.Query(1003, 1, 0, Vars(), "db", "BEGIN", 8);
    b.TableMap(1003, 5, "db", "t", {3, 15}, Bytes().Le(10, 2), {true, true});
    b.Rows(1003, 32, 5, 2, {true, true}, {}, Bytes().U8(0).Le(3, 4).Str("z", 1));
    DecodedTable d = Run(b);
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(Sql(d.rows[0].m_arrValues), (std::vector<std::string> {"1", "'ok'"}));
    EXPECT_EQ(Sql(d.rows[1].m_arrValues), (std::vector<std::string> {"3", "'z'"}));  // the next event is read
    bool said = false;
    for (const auto& l : run->Log())
        said = said || l.find("row 2 of the Write_rows event at " + std::to_string(ev) + " cannot be read") != std::string::npos;
    EXPECT_TRUE(said);
}

TEST_F(BinlogRowLayouts, EachEventIsReadByTheLayoutItsOwnTableMapGave) {
    // the column's type changes within the log (an ALTER TABLE the server logged as a statement of its own)
    BinlogBuilder b = Log("CREATE TABLE t (id INT, v INT)");
    b.TableMap(1002, 5, "db", "t", {3, 3}, "", {true, true});
    b.Rows(1002, 30, 5, 2, {true, true}, {}, Bytes().U8(0).Le(1, 4).Le(10, 4));
    b.Xid(1002, 1);
    b.Query(1003, 1, 0, Vars(), "db", "ALTER TABLE t MODIFY v BIGINT");
    b.Query(1004, 1, 0, Vars(), "db", "BEGIN", 8);
    b.TableMap(1004, 6, "db", "t", {3, 8}, "", {true, true});
    b.Rows(1004, 30, 6, 2, {true, true}, {}, Bytes().U8(0).Le(2, 4).Le(1ULL << 40, 8));
    b.Rows(1004, 32, 6, 2, {true, true}, {}, Bytes().U8(0).Le(1, 4).Le(10, 8));
    DecodedTable d = Run(b);
    ASSERT_EQ(d.rows.size(), 3u);
    EXPECT_EQ(Sql(d.rows[0].m_arrValues), (std::vector<std::string> {"1", "10"}));
    EXPECT_EQ(Sql(d.rows[1].m_arrValues), (std::vector<std::string> {"2", "1099511627776"}));
    EXPECT_EQ(Sql(d.rows[2].m_arrValues), (std::vector<std::string> {"1", "10"}));
}

TEST_F(BinlogRowLayouts, BinaryValuesAreShownAsTheirHexadecimalBytesAndKeepThem) {
    BinlogBuilder b = Log("CREATE TABLE t (id INT, bl BLOB, vb VARBINARY(8), tx TEXT)");
    b.TableMap(1002, 5, "db", "t", {3, 252, 15, 252}, Bytes().U8(2).Le(8, 2).U8(2), std::vector<bool>(4, true));
    std::string row = Bytes().U8(0).Le(1, 4).Str(std::string("\0\1", 2), 2).Str("ab", 1).Str("hi", 2);
    b.Rows(1002, 30, 5, 4, std::vector<bool>(4, true), {}, row);
    b.Rows(1002, 32, 5, 4, std::vector<bool>(4, true), {}, row);
    DecodedTable d = Run(b);
    ASSERT_EQ(d.rows.size(), 2u);
    // printable bytes too: a binary value's text never depends on what its bytes happen to spell
    EXPECT_EQ(Texts(d.rows[0].m_arrValues), (std::vector<std::string> {"1", "0x0001", "0x6162", "hi"}));
    EXPECT_EQ(d.rows[0].m_arrValues[1].m_strBytes, std::string("\0\1", 2));
    EXPECT_EQ(Sql(d.rows[0].m_arrValues), (std::vector<std::string> {"1", "?", "?", "'hi'"}));
    EXPECT_EQ(Texts(d.rows[1].m_arrValues), (std::vector<std::string> {"1", "0x0001", "0x6162", "hi"}));
    // the same whatever the target
    run->engine->Binlog().m_arrBinStatements.clear();
    TheApp().m_arrBinLogTables.clear();
    RunRequest server;
    server.target = kTargetServer;
    DecodedTable s = DecodeTable(*run->engine, "db", "t", server);
    ASSERT_EQ(s.rows.size(), 2u);
    EXPECT_EQ(Texts(s.rows[0].m_arrValues), (std::vector<std::string> {"1", "0x0001", "0x6162", "hi"}));
}

TEST_F(BinlogRowLayouts, AnEventThatNamesNoColumnsEndsWithoutRows) {
    // a row image of no columns takes no bytes: the walk must not stand on the same byte for ever
    BinlogBuilder b = Log("CREATE TABLE t (id INT, s VARCHAR(10))");
    b.TableMap(1002, 5, "db", "t", {3, 15}, Bytes().Le(10, 2), {true, true});
    b.Rows(1002, 30, 5, 2, {false, false}, {}, Bytes().U8(0).Le(1, 4).b);
    b.Xid(1002, 3);
    b.Query(1003, 1, 0, Vars(), "db", "BEGIN", 8);
    b.TableMap(1003, 5, "db", "t", {3, 15}, Bytes().Le(10, 2), {true, true});
    b.Rows(1003, 30, 5, 2, {true, true}, {}, Bytes().U8(0).Le(3, 4).Str("z", 1));
    DecodedTable d = Run(b);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(Sql(d.rows[0].m_arrValues), (std::vector<std::string> {"3", "'z'"}));
    bool said = false;
    for (const auto& l : run->Log()) said = said || l.find("names no columns") != std::string::npos;
    EXPECT_TRUE(said);
}

TEST_F(BinlogRowLayouts, StatementTextsWriteLoggedValuesAsLiterals) {
    // a logged text that looks like SQL stays one quoted value in the listed statement; bytes are hex literals
    BinlogBuilder b = Log("CREATE TABLE `we``ird` (s VARCHAR(40), v VARBINARY(4))");
    b.TableMap(1002, 5, "db", "we`ird", {15, 15}, Bytes().Le(40, 2).Le(4, 2), {true, true});
    b.Rows(1002, 30, 5, 2, {true, true}, {},
           Bytes().U8(0).Str("x'); DROP TABLE t; -- ", 1).Str(std::string("\0\xFF", 2), 1));
    DecodedTable d = Run(b, "we`ird");
    ASSERT_EQ(d.texts.size(), 1u);
    EXPECT_EQ(d.texts[0], "insert into `we``ird`( `s` , `v` )  values  ( 'x\\'); DROP TABLE t; -- ' , X'00FF' ) ");
}

TEST_F(BinlogRowLayouts, StatementTextsOfTheRowHandlers) {
    BinlogBuilder b = Log("CREATE TABLE t (a INT, b INT)");
    b.TableMap(1002, 5, "db", "t", {3, 3}, "", {true, true});
    b.Rows(1002, 30, 5, 2, {true, true}, {}, Bytes().U8(0).Le(1, 4).Le(2, 4));
    b.Rows(1002, 31, 5, 2, {true, true}, {true, true}, Bytes().U8(0).Le(1, 4).Le(2, 4).U8(0).Le(1, 4).Le(5, 4));
    b.Rows(1002, 31, 5, 2, {true, true}, {true, true}, Bytes().U8(0).Le(1, 4).Le(5, 4).U8(0).Le(1, 4).Le(5, 4));
    b.Rows(1002, 32, 5, 2, {true, true}, {}, Bytes().U8(0).Le(1, 4).Le(5, 4));
    DecodedTable d = Run(b);
    // no primary key: the row changed is the first of those with every value the row had; an update whose new
    // image changes nothing is listed as a comment, never as an UPDATE without a SET
    EXPECT_EQ(d.texts, (std::vector<std::string> {"insert into `t`( `a` , `b` )  values  ( 1 , 2 ) ",
                                                   "update `t` set `b` = 5 where `a` = 1 and `b` = 2 LIMIT 1 ; ",
                                                   binlog::kUnchangedUpdateText,
                                                   "delete from `t` where `a` = 1 and `b` = 5 LIMIT 1 ; "}));
    // the statements' shown values: the row (an update's row after it), and an update's row before it
    CRecoveryEngine& e = *run->engine;
    ASSERT_EQ(e.Binlog().m_arrBinStatements.size(), 4u);
    const binlog::DecodedStatement& upd = e.Binlog().m_arrBinStatements[1];
    EXPECT_EQ(upd.values, (std::vector<std::string> {"1", "5"}));
    EXPECT_TRUE(e.Binlog().m_arrBinStatements[0].before.empty());
    EXPECT_EQ(upd.before, (std::vector<std::string> {"1", "2"}));
    for (const binlog::DecodedStatement& s : e.Binlog().m_arrBinStatements) {
        EXPECT_EQ(s.rowCount, 1);
        EXPECT_TRUE(s.full);
    }
    // another table's rows are not decoded while the application shows this one
    TheApp().m_strCurTableName = "other";
    std::size_t before = e.Binlog().m_arrBinStatements.size();
    e.Binlog().DecodeBinlogInsertRow("t", {});
    EXPECT_EQ(e.Binlog().m_arrBinStatements.size(), before);
}

// The statement texts are built where they are read: the list and an export in the transaction layout. A save
// into a server and an export of the records get the same rows without them.
TEST_F(BinlogRowLayouts, StatementTextsOnlyForTheListAndTheTransactionLayout) {
    BinlogBuilder b = Log("CREATE TABLE t (a INT, b VARBINARY(4))");
    b.TableMap(1002, 5, "db", "t", {3, 15}, Bytes().Le(4, 2), {true, true});
    b.Rows(1002, 30, 5, 2, {true, true}, {}, Bytes().U8(0).Le(1, 4).Str("ab", 1));
    b.Rows(1002, 31, 5, 2, {true, true}, {true, true}, Bytes().U8(0).Le(1, 4).Str("ab", 1).U8(0).Le(1, 4).Str("cd", 1));
    b.Rows(1002, 32, 5, 2, {true, true}, {}, Bytes().U8(0).Le(1, 4).Str("cd", 1));
    b.WriteTo(dir / "t.000001");
    const std::vector<std::string> texts = {"insert into `t`( `a` , `b` )  values  ( 1 , X'6162' ) ",
                                            "update `t` set `b` = X'6364' where `a` = 1 and `b` = X'6162' LIMIT 1 ; ",
                                            "delete from `t` where `a` = 1 and `b` = X'6364' LIMIT 1 ; "};
    struct Case {
        const char* what;
        int saving, target, layout;
        bool texts;
        bool fullValues;  // the rows' values in every form; an export of the records writes the shown cells alone
    } cases[] = {
        {"the list", 0, kTargetServer, kLayoutRecord, true, true},
        {"a save into the server", 1, kTargetServer, kLayoutRecord, false, true},
        {"a CSV export of the records", 1, kTargetCsv, kLayoutRecord, false, false},
        {"a CSV export of the transactions", 1, kTargetCsv, kLayoutTransaction, true, true},
        {"an XLS export of the transactions", 1, kTargetXls, kLayoutTransaction, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetApp();
        ScanRun scan;
        scan.Scan({dir / "t.000001"});
        RunRequest request = RunRequest::Browse(LogKind::Binary);
        request.saving = c.saving != 0;
        request.target = c.target;
        request.layout = c.layout;
        DecodedTable d = DecodeTable(*scan.engine, "db", "t", request);
        EXPECT_EQ(d.texts, c.texts ? texts : std::vector<std::string>(3));
        EXPECT_EQ(d.kinds, (std::vector<std::string> {"insert", "update", "delete"}));
        if (c.fullValues) {
            ASSERT_EQ(d.rows.size(), 3u);
            EXPECT_EQ(d.rows[1].m_arrValues[1].m_strBytes, "cd");
            EXPECT_EQ(d.rows[1].m_arrBefore[1].m_strBytes, "ab");
        } else {
            EXPECT_TRUE(d.rows.empty());
        }
        ASSERT_EQ(d.imageValues.size(), 3u);
        EXPECT_EQ(d.imageValues[0], (std::vector<std::string> {"1", "0x6162"}));
        EXPECT_EQ(d.imageValues[1], (std::vector<std::string> {"1", "0x6364"}));
        EXPECT_EQ(d.imageValues[2], (std::vector<std::string> {"1", "0x6364"}));
        EXPECT_EQ(d.imageBefore[1], (std::vector<std::string> {"1", "0x6162"}));
    }
}

TEST_F(BinlogRowLayouts, AnEventOfAnotherShapeThanTheTableIsReadByItsOwnColumns) {
    BinlogBuilder b = Log("CREATE TABLE t (a INT, b INT)");
    b.TableMap(1002, 5, "db", "t", {3, 3}, "", {true, true});
    b.Rows(1002, 30, 5, 2, {true, true}, {}, Bytes().U8(0).Le(1, 4).Le(2, 4));
    DecodedTable d = Run(b);
    ASSERT_EQ(d.rows.size(), 1u);
    // the table as loaded has three columns (a later shape): the event of two is read by its own layout and
    // names, and the table's cells take its values by name
    BinLogInfo* t = run->engine->m_pCurBinTable;
    t->AppendColumn();
    t->m_pLastColumn->m_strName = "c";
    t->m_pLastColumn->m_byBinlogType = 3;
    t->m_arrColumns.push_back(t->m_pLastColumn);
    CRecoveryEngine& e = *run->engine;
    e.m_fileLog.Open(dir / "t.000001");
    e.Binlog().m_strBinLogPath = (dir / "t.000001").string();
    e.Binlog().m_ullBinPos = t->m_arrEventOffsets[1];
    e.m_fileLog.Seek(e.Binlog().m_ullBinPos);
    e.Binlog().m_arrBinStatements.clear();
    EXPECT_FALSE(e.Binlog().DecodeBinlogRowsEvent().empty());
    ASSERT_EQ(e.Binlog().m_arrBinStatements.size(), 1u);
    ASSERT_TRUE(e.Binlog().m_arrBinStatements.back().full);
    const BinDecodedRow& r = *e.Binlog().m_arrBinStatements.back().full;
    // (a column its shape did not have holds NULL in the row)
    EXPECT_EQ(Sql(r.m_arrValues), (std::vector<std::string> {"1", "2", "NULL"}));
    EXPECT_TRUE(r.m_arrValues[2].m_bNull);
    EXPECT_EQ(r.m_arrEventNames, (std::vector<std::string> {"a", "b"}));
    EXPECT_EQ(Sql(r.m_arrEventValues), (std::vector<std::string> {"1", "2"}));
    EXPECT_EQ(e.Binlog().m_arrBinStatements.back().text.find("`c`"), std::string::npos) << e.Binlog().m_arrBinStatements.back().text;
    // and a position where no event lies gives its line too
    e.Binlog().m_ullBinPos = 1u << 20;
    EXPECT_TRUE(e.Binlog().DecodeBinlogRowsEvent().empty());
    EXPECT_NE(run->Log().back().find("no event lies at"), std::string::npos);
}

// A table whose CREATE TABLE is not in the logs but whose ALTER TABLEs are: its .frm gives the shape after the
// last of them, and the rows events written before each ALTER are named by undoing it, each undo checked against
// the column types of those events' Table_map. Where that cannot be done for sure the rows keep their values
// under @1, @2, ... and the log says so once for the table.
TEST_F(BinlogRowLayouts, RowsBeforeAnAlterAreNamedByUndoingItOrByTheirOwnColumnNumbers) {
    const Case cases[] = {
        {"a dropped column is put back where the types show it stood",
         {{"a", kInt}, {"b", kVarchar}}, {kInt, kVarchar, kInt}, "ALTER TABLE t DROP COLUMN c", {"a", "b", "c"}, "",
         {"a", "b", "c"}},
        {"a dropped column that fits several places",
         {{"a", kInt}, {"b", kInt}}, {kInt, kInt, kInt}, "ALTER TABLE t DROP COLUMN c", {"@1", "@2", "@3"},
         "the column `c` fits 3 places", {"@1", "@2", "@3", "a", "b"}},
        {"two dropped columns cannot be told apart",
         {{"a", kInt}}, {kInt, kVarchar, kInt}, "ALTER TABLE t DROP COLUMN b, DROP COLUMN c", {"@1", "@2", "@3"},
         "cannot be told apart", {"@1", "@2", "@3", "a"}},
        {"an added column is taken away",
         {{"a", kInt}, {"c", kVarchar}, {"b", kInt}}, {kInt, kInt}, "ALTER TABLE t ADD COLUMN c VARCHAR(10) AFTER a",
         {"a", "b"}, "", {}},
        {"a changed column takes back its name",
         {{"a", kInt}, {"bb", kVarchar}}, {kInt, kVarchar}, "ALTER TABLE t CHANGE b bb VARCHAR(10)", {"a", "b"}, "", {}},
        {"a renamed column takes back its name",
         {{"a", kInt}, {"bb", kVarchar}}, {kInt, kVarchar}, "ALTER TABLE t RENAME COLUMN b TO bb", {"a", "b"}, "", {}},
        {"a modified column is read by the type its rows events give",
         {{"a", kInt}, {"b", kVarchar}}, {kInt, kInt}, "ALTER TABLE t MODIFY b VARCHAR(10)", {"a", "b"}, "", {}},
        {"a column moved first is put back where the types show",
         {{"b", kVarchar}, {"a", kInt}}, {kInt, kVarchar}, "ALTER TABLE t MODIFY b VARCHAR(10) FIRST", {"a", "b"}, "",
         {}},
        {"a change of layout that no logged ALTER explains",
         {{"a", kInt}, {"b", kInt}}, {kInt, kInt, kInt}, "", {"@1", "@2", "@3"}, "lay the columns out otherwise",
         {"@1", "@2", "@3", "a", "b"}},
        {"an ALTER that renames the table",
         {{"a", kInt}, {"b", kInt}}, {kInt, kInt}, "ALTER TABLE t RENAME TO u", {"@1", "@2"}, "renames the table",
         {"@1", "@2", "a", "b"}},
        {"a .frm that is not the shape of the rows events after the last ALTER",
         {{"a", kInt}, {"b", kInt}}, {kInt}, "ALTER TABLE t ADD COLUMN b INT", {"@1"},
         "do not fit the data folder's definition", {}, {kInt, kInt, kInt}, {"@1", "@2", "@3"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetApp();
        fs::create_directories(dir / "data" / "db");
        WriteFile(dir / "data" / "db" / "t.frm", TableFrm(c.frm));
        TheApp().m_strDataFolder = (dir / "data").string();
        std::vector<Col> after;
        std::vector<std::string> lastNames;
        for (const auto& [name, type] : c.frm) after.push_back(type), lastNames.push_back(name);
        if (!c.afterLayout.empty()) after = c.afterLayout;
        BinlogBuilder b(true);
        b.FormatDescription(1000);
        WriteRow(b, Vars(), 1001, 5, c.before);
        WriteRow(b, Vars(), 1002, 5, c.before);
        if (!c.alter.empty()) b.Query(1003, 1, 0, Vars(), "db", c.alter);
        WriteRow(b, Vars(), 1004, 6, after);
        DecodedTable d = Run(b);
        ASSERT_FALSE(TheApp().m_arrBinLogTables.empty());
        const BinLogInfo& t = *TheApp().m_arrBinLogTables.back();
        std::vector<std::string> tableNames;
        for (const auto* col : t.m_arrColumns) tableNames.push_back(col->m_strName);
        // the table as its last rows event lays it out, with the columns only the rows before it hold
        EXPECT_EQ(tableNames, !c.listed.empty() ? c.listed : c.namesAfter.empty() ? lastNames : c.namesAfter);
        ASSERT_EQ(d.rows.size(), 3u);
        for (std::size_t i = 0; i < d.rows.size(); ++i) {
            SCOPED_TRACE(i);
            const BinDecodedRow& r = d.rows[i];
            const bool own = !r.m_arrEventNames.empty();  // the event's columns are not the table's
            EXPECT_EQ(own ? r.m_arrEventNames : tableNames,
                      i < 2 ? c.namesBefore : c.namesAfter.empty() ? lastNames : c.namesAfter);
            std::vector<std::string> texts;
            for (const auto& val : own ? r.m_arrEventValues : r.m_arrValues) texts.push_back(val.m_strText);
            EXPECT_EQ(texts, Written(i < 2 ? c.before : after));
        }
        std::vector<std::string> lines;
        for (const auto& line : run->Log())
            if (line.find("db.t") != std::string::npos) lines.push_back(line);
        if (c.logged.empty()) {
            EXPECT_EQ(run->Log(), std::vector<std::string>{});
        } else {
            ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(run->Log());
            EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("its " + std::to_string(c.untold) + " rows events"), std::string::npos)
                << lines[0];
        }
    }
}

// A table whose last word in the logs is an ALTER TABLE after its last rows event is listed (tree, header,
// exports, the CREATE of a save) with the shape in force at the end of the logs: the .frm's where only the data
// folder defines it, the logged definition after that ALTER where the logs create it. Its rows keep the names
// of the shape they were written in and stand in the listed columns by name.
TEST_F(BinlogRowLayouts, ATableChangedAfterItsLastRowsIsListedInItsShapeAtTheEndOfTheLogs) {
    struct Shape {
        std::vector<Col> layout;         // one rows event of this layout
        std::vector<std::string> names;  // what its row is shown under
        std::string alter;               // then this ALTER TABLE
    };
    struct EndCase {
        const char* what;
        std::string create;                                // "" where only the .frm defines the table
        std::vector<std::pair<std::string, Col>> frm;      // the .frm, where there is one
        std::vector<Shape> shapes;
        std::vector<std::string> listed;                   // the table's columns
        std::vector<std::vector<std::string>> cells;       // each row's cells in the listed columns
    };
    // a column a row's shape did not have holds NULL in it
    const std::string absent = "<absent>", null = "NULL";
    const EndCase cases[] = {
        {"an added column of a .frm-only table", "", {{"a", kInt}, {"b", kVarchar}, {"c", kInt}},
         {{{kInt, kVarchar}, {"a", "b"}, "ALTER TABLE t ADD COLUMN c INT"}},
         {"a", "b", "c"}, {{"1", "v2", null}}},
        {"two ALTERs of a .frm-only table, rows between them", "", {{"a", kInt}, {"b", kVarchar}, {"c", kInt}},
         {{{kInt}, {"a"}, "ALTER TABLE t ADD COLUMN b VARCHAR(10)"},
          {{kInt, kVarchar}, {"a", "b"}, "ALTER TABLE t ADD COLUMN c INT"}},
         {"a", "b", "c"}, {{"1", null, null}, {"1", "v2", null}}},
        {"a changed column of a .frm-only table", "", {{"a", kInt}, {"bb", kVarchar}},
         {{{kInt, kVarchar}, {"a", "b"}, "ALTER TABLE t CHANGE b bb VARCHAR(10)"}}, {"a", "bb"}, {{"1", "v2"}}},
        {"an added column of a table the logs create", "CREATE TABLE t (a INT, b VARCHAR(10)) DEFAULT CHARSET=latin1",
         {}, {{{kInt, kVarchar}, {"a", "b"}, "ALTER TABLE t ADD COLUMN c INT FIRST"}},
         {"c", "a", "b"}, {{null, "1", "v2"}}},
        {"a renamed column of a table the logs create", "CREATE TABLE t (a INT, b VARCHAR(10)) DEFAULT CHARSET=latin1",
         {}, {{{kInt, kVarchar}, {"a", "b"}, "ALTER TABLE t RENAME COLUMN b TO bb"}},
         {"a", "bb"}, {{"1", "v2"}}},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetApp();
        fs::remove_all(dir / "data");
        if (!c.frm.empty()) {
            fs::create_directories(dir / "data" / "db");
            WriteFile(dir / "data" / "db" / "t.frm", TableFrm(c.frm));
            TheApp().m_strDataFolder = (dir / "data").string();
        }
        BinlogBuilder b(true);
        b.FormatDescription(1000);
        if (!c.create.empty()) b.Query(1000, 1, 0, Vars(), "db", c.create);
        std::uint32_t ts = 1001;
        std::uint64_t tableId = 5;
        for (const Shape& s : c.shapes) {
            WriteRow(b, Vars(), ts++, tableId++, s.layout);
            b.Query(ts++, 1, 0, Vars(), "db", s.alter);
        }
        DecodedTable d = Run(b);
        EXPECT_EQ(run->Log(), std::vector<std::string>{});
        // the store says it whatever else it holds: its registrations, then the definition after the last ALTER
        const auto& recs = run->stores.at("db@t");
        ASSERT_FALSE(recs.empty());
        EXPECT_TRUE(recs.back().shape);
        EXPECT_EQ(recs.back().columnNames, c.listed);
        ASSERT_FALSE(TheApp().m_arrBinLogTables.empty());
        const BinLogInfo& t = *TheApp().m_arrBinLogTables.back();
        std::vector<std::string> listed;
        for (const auto* col : t.m_arrColumns) listed.push_back(col->m_strName);
        EXPECT_EQ(listed, c.listed);
        // no event is listed for the shape record: the rows events and the CREATE where there is one
        EXPECT_EQ(t.m_arrEventOffsets.size(), c.shapes.size() + (c.create.empty() ? 0 : 1));
        ASSERT_EQ(d.rows.size(), c.shapes.size());
        for (std::size_t i = 0; i < d.rows.size(); ++i) {
            SCOPED_TRACE(i);
            const BinDecodedRow& r = d.rows[i];
            EXPECT_EQ(r.m_arrEventNames, c.shapes[i].names);
            EXPECT_EQ(Texts(r.m_arrEventValues), Written(c.shapes[i].layout));
            std::vector<std::string> cells;
            for (const auto& v : r.m_arrValues) cells.push_back(v.m_bPresent ? v.m_strText : absent);
            EXPECT_EQ(cells, c.cells[i]);
        }
    }
}
