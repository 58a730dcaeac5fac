// The working stores and the position store read back: definitions that do not fit the one-byte fields, stores
// cut short, and the records of the position store up to the picked one.
#include <gtest/gtest.h>

#include "BinlogBuilder.h"
#include "BinlogTestUtil.h"
#include "binlog/BinLogInfo.h"

using namespace velquor;
using namespace velquor::test;

namespace {

// Both ends of a test reset TheApp(), because its table list and current-table index are shared by
// the whole process and a table left by one test would upset the size checks of the next.
class BinlogStores : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApp();
        // tzset makes the C library take up the new TZ at once, so local-time conversions give the
        // same text on any machine.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override { ResetApp(); }
    TempDir dir;
};

// The low n bytes of v, lowest first: Le(3, 4) gives 03 00 00 00. n may be at most 8, since a
// shift by 64 bits or more is undefined.
std::string Le(std::uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// One record: number (4 bytes), position (8), then file, format and time each behind a 4-byte
// length, with the 8-byte size between format and time. The casts through uint32 keep a negative
// int from filling the upper bytes with FF.
std::string PositionRecord(int number, std::uint64_t pos, const std::string& file, int size, const std::string& time) {
    return Le(static_cast<std::uint32_t>(number), 4) + Le(pos, 8) + Le(file.size(), 4) + file + Le(3, 4) + "ROW" +
           Le(static_cast<std::uint32_t>(size), 8) + Le(time.size(), 4) + time;
}

}  // namespace

TEST_F(BinlogStores, ADefinitionBeyondTheOneByteFieldsComesBackWhole) {
    std::string members;
    // Gives 'v0','v1',...,'v299' with a comma before each member but the first: 300 members in
    // 1989 characters, so neither the count nor the text length fits one byte.
    for (int i = 0; i < 300; ++i) members += (i ? ",'v" : "'v") + std::to_string(i) + "'";
    BinlogBuilder b(true);
    b.FormatDescription(1000);
    StatusVars v;
    v.Flags2(0).SqlMode(0).Catalog("std").Charset(33, 33, 45);
    std::string longName(64, 'n');
    b.Query(1001, 1, 0, v, "db", "CREATE TABLE t (`" + longName + "` ENUM(" + members + ") NOT NULL, `it's` INT)");
    b.WriteTo(dir / "e.000001");
    ScanRun run;
    run.Scan({dir / "e.000001"});
    run.engine->Binlog().LoadBinlogTableColumns("", "t", "db");
    ASSERT_EQ(TheApp().m_arrBinLogTables.size(), 1u);
    const BinLogInfo& t = *TheApp().m_arrBinLogTables[0];
    ASSERT_EQ(t.m_arrColumns.size(), 2u);
    EXPECT_EQ(t.m_arrColumns[0]->m_strName, longName);
    // A count held in one byte would come back as 44, which is 300 - 256.
    ASSERT_EQ(t.m_arrColumns[0]->m_arrValues.size(), 300u);
    EXPECT_EQ(t.m_arrColumns[0]->m_arrValues[299], "v299");
    EXPECT_EQ(t.m_arrColumns[0]->m_strNull, "NOT NULL");
    EXPECT_EQ(t.m_arrColumns[1]->m_strName, "it's");
    // a store that does not exist gives nothing
    run.engine->Binlog().LoadBinlogTableColumns("", "none", "db");
    EXPECT_EQ(TheApp().m_arrBinLogTables.size(), 1u);
}

TEST_F(BinlogStores, AStoreCutShortKeepsTheRecordsBeforeTheCut) {
    BinlogBuilder b(true);
    b.FormatDescription(1000);
    StatusVars v;
    v.Flags2(0).SqlMode(0).Catalog("std").Charset(33, 33, 45);
    b.Query(1001, 1, 0, v, "db", "CREATE TABLE t (a INT)");
    for (int i = 0; i < 3; ++i) b.Query(1002, 1, 0, v, "db", "INSERT INTO t VALUES (" + std::to_string(i) + ")");
    b.WriteTo(dir / "s.000001");
    ScanRun run;
    run.Scan({dir / "s.000001"});
    std::string store = run.engine->Binlog().BinlogStorePath("db", "t");
    std::string bytes = ReadWholeFile(store);
    // The write bit is added first so that the rewrite can open the store even where the scan left
    // it read-only; the other permission bits stay.
    std::filesystem::permissions(store, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    // Ten bytes less ends the file inside its fourth and last record, the third INSERT.
    WriteFile(store, bytes.substr(0, bytes.size() - 10));
    // The columns go first: this call puts the table into the list, and the statements are then
    // loaded into entry 0.
    run.engine->Binlog().LoadBinlogTableColumns("", "t", "db");
    run.engine->Binlog().LoadBinlogTableStatements(0, "db", "t");
    const BinLogInfo& t = *TheApp().m_arrBinLogTables[0];
    EXPECT_EQ(t.m_arrEventOffsets.size(), 3u);  // the CREATE and two INSERTs
    EXPECT_TRUE(t.EventFactsKnown(2));
    EXPECT_NE(run.Log().back().find("ends inside a record"), std::string::npos);
}

TEST_F(BinlogStores, TheTransactionsOfThePositionStoreUpToThePickedRecord) {
    CRecoveryEngine e;
    CVelquorApp& app = TheApp();
    app.m_arrBinLogTables.push_back(std::make_unique<BinLogInfo>());
    // The load fills the table this index selects, so a table must be in the list beforehand.
    app.m_nCurTable = 0;
    std::string data;
    for (int r = 1; r <= 5; ++r) data += PositionRecord(r, 100u * r, "/logs/bin.000001", 40 + r, "2021-03-0" + std::to_string(r) + "  10:00:00");
    // Ten bytes of the sixth record hold its number and six of the eight position bytes, so the
    // number can be read but the record cannot.
    WriteFile(dir / "binPosition_binary", data + PositionRecord(6, 600, "/logs/x", 1, "t").substr(0, 10));
    e.Binlog().m_strPositionStorePath = (dir / "binPosition_binary").string();
    BinLogInfo& t = *app.m_arrBinLogTables[0];
    // The argument is a record number and is itself included: 3 takes records 1, 2 and 3.
    e.Binlog().LoadBinlogTransactions(3);
    EXPECT_EQ(t.m_arrEventOffsets, (std::vector<std::uint64_t> {100, 200, 300}));
    EXPECT_EQ(t.m_arrEventSizes, (std::vector<int> {41, 42, 43}));
    EXPECT_EQ(t.EventTime(2), "2021-03-03  10:00:00");
    EXPECT_EQ(t.EventFile(2), "/logs/bin.000001");
    EXPECT_TRUE(t.EventFactsKnown(2));
    // Emptied so that the count below comes from the next load alone.
    t.ClearEvents();
    e.Binlog().LoadBinlogTransactions(9);  // never met: every whole record; the cut one is not taken
    EXPECT_EQ(t.m_arrEventOffsets.size(), 5u);
    t.ClearEvents();
    app.m_nCurTable = 4;  // no such table: nothing taken
    e.Binlog().LoadBinlogTransactions(1);
    EXPECT_TRUE(t.m_arrEventOffsets.empty());
}
