// Damaged, cut and unusual binary logs: each gives its log line, and everything read before the fault stays.
#include <gtest/gtest.h>

#include <algorithm>

#include "BinlogBuilder.h"
#include "BinlogTestUtil.h"

using namespace velquor;
using namespace velquor::test;

namespace {

class BinlogDamage : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApp();
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override { ResetApp(); }
    TempDir dir;
};

bool HasLine(const std::vector<std::string>& log, const std::string& part) {
    for (const auto& l : log)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

StatusVars Vars() {
    StatusVars v;
    v.Flags2(0).SqlMode(0x55a00020).Catalog("std").Charset(33, 33, 45);
    return v;
}

// FDE, CREATE TABLE shop.orders (id INT, note VARCHAR(20)), then one transaction inserting (1, 'a').
BinlogBuilder OrdersLog(bool checksum, std::uint64_t* rowsPos = nullptr) {
    BinlogBuilder b(checksum);
    b.FormatDescription(1000, "5.7.30-log", 1000);
    b.Query(1001, 1, 0, Vars(), "shop", "CREATE TABLE orders (id INT, note VARCHAR(20))");
    b.Query(1002, 1, 0, Vars(), "shop", "BEGIN", 8);
    b.TableMap(1002, 70, "shop", "orders", {3, 15}, Bytes().Le(20, 2), {true, true});
    std::uint64_t p = b.Rows(1002, 30, 70, 2, {true, true}, {}, Bytes().U8(0xfc).Le(1, 4).Str("a", 1));
    if (rowsPos) *rowsPos = p;
    b.Xid(1002, 9);
    return b;
}

}  // namespace

TEST_F(BinlogDamage, TheBadFixturesEachGiveTheirLineAndKeepWhatCameBefore) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    struct {
        const char* file;
        const char* line;
        std::vector<std::string> kinds;  // of the store below
        const char* store;
    } cases[] = {
        // zero-padded after offset 316: the CREATE before the cut is kept
        {"binlog/bad/truncated-5.5.17.000001", "the Write_rows_v1 event at 316 claims 65567 bytes", {"CREATE@170"},
         "test@t"},
        {"binlog/bad/invalid-row-v2-tag.001", "the Write_rows event at 256 is damaged", {}, nullptr},
        {"binlog/bad/unknown-event-100-5.7.12.000001", "the event at 281 is of type 100", {}, nullptr},
        {"binlog/bad/compressed-payload-8.0.28.000001", "the Transaction_payload event at 236 holds a compressed", {},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScanRun run;
        run.Scan({fx / c.file});
        EXPECT_TRUE(HasLine(run.Log(), c.line)) << (run.Log().empty() ? std::string("no log line") : run.Log()[0]);
        if (c.store) EXPECT_EQ(run.Kinds(c.store), c.kinds);
        else EXPECT_TRUE(run.stores.empty());
    }
    // The three malformed rows events each get their line, the walk passing each by its size
    ScanRun run;
    run.Scan({fx / "binlog/bad/invalid-row-v2-tag.001"});
    EXPECT_TRUE(HasLine(run.Log(), "event at 287 is damaged"));
    EXPECT_TRUE(HasLine(run.Log(), "event at 320 is damaged"));
}

TEST_F(BinlogDamage, ALogCutInsideAnEventKeepsTheEventsBeforeIt) {
    for (bool checksum : {true, false}) {
        SCOPED_TRACE(checksum ? "crc32" : "none");
        std::uint64_t rowsPos = 0;
        BinlogBuilder b = OrdersLog(checksum, &rowsPos);
        b.Query(1003, 1, 0, Vars(), "shop", "BEGIN", 8);
        b.TableMap(1003, 70, "shop", "orders", {3, 15}, Bytes().Le(20, 2), {true, true});
        std::uint64_t second = b.Rows(1003, 30, 70, 2, {true, true}, {}, Bytes().U8(0xfc).Le(2, 4).Str("b", 1));
        std::string bytes = b.Data().substr(0, second + 25);  // cut inside the second rows event
        WriteFile(dir / "cut.000001", bytes);
        ScanRun run;
        run.Scan({dir / "cut.000001"});
        EXPECT_EQ(run.Kinds("shop@orders"),
                  (std::vector<std::string> {"CREATE@" + std::to_string(123 + 19 + 13 + 26 + 5), "INSERT@" + std::to_string(rowsPos)}));
        EXPECT_TRUE(HasLine(run.Log(), "the Write_rows event at " + std::to_string(second) + " claims"));
    }
}

TEST_F(BinlogDamage, FilesThatAreNoBinaryLogsAndTailsOfZerosAreSaidSo) {
    WriteFile(dir / "empty.000001", "");
    WriteFile(dir / "text.000001", "this is not a binary log at all, just text");
    BinlogBuilder v3;
    v3.Event(1, 1, std::string(56, '\0'));  // a Start_v3 event: a log of the old format
    WriteFile(dir / "old.000001", v3.Data());
    BinlogBuilder b = OrdersLog(true);
    std::string zeros = b.Data() + std::string(4096, '\0');  // a preallocated tail
    WriteFile(dir / "zeros.000001", zeros);
    ScanRun run;
    run.Scan({dir / "empty.000001", dir / "text.000001", dir / "old.000001", dir / "zeros.000001"});
    auto log = run.Log();
    EXPECT_TRUE(HasLine(log, "empty.000001 is not read: it is empty (0 bytes)"));
    EXPECT_TRUE(HasLine(log, "text.000001 is not read: it does not start with the binary log magic number"));
    EXPECT_TRUE(HasLine(log, "old.000001 is not read: it is written in a binary log format older than version 4"));
    EXPECT_TRUE(HasLine(log, "holds only zero bytes"));
    EXPECT_EQ(run.Kinds("shop@orders").size(), 2u);
}

TEST_F(BinlogDamage, ADamagedChecksumIsReportedAndTheEventStillRead) {
    std::uint64_t rowsPos = 0;
    BinlogBuilder b = OrdersLog(true, &rowsPos);
    std::string bytes = b.Data();
    bytes[rowsPos + 19 + 12] ^= 0x01;  // a bit of the row's id
    WriteFile(dir / "crc.000001", bytes);
    ScanRun run;
    run.Scan({dir / "crc.000001"});
    EXPECT_TRUE(HasLine(run.Log(), "the checksum of the Write_rows event at " + std::to_string(rowsPos) + " does not match"));
    EXPECT_EQ(run.Kinds("shop@orders").size(), 2u);
}

TEST_F(BinlogDamage, EventsOfUnknownTypesAndUnmappedRowsEventsArePassedOverByTheirSize) {
    BinlogBuilder b = OrdersLog(true);
    b.Event(1004, 100, std::string(50, '*'), 0x80);
    b.Event(1004, 169, std::string(40, '\x01'));  // MariaDB's compressed Write_rows
    b.Query(1005, 1, 0, Vars(), "shop", "BEGIN", 8);
    std::uint64_t lone = b.Rows(1005, 30, 71, 2, {true, true}, {}, Bytes().U8(0xfc).Le(3, 4).Str("c", 1));
    b.TableMap(1005, 70, "shop", "orders", {3, 15}, Bytes().Le(20, 2), {true, true});
    std::uint64_t after = b.Rows(1005, 32, 70, 2, {true, true}, {}, Bytes().U8(0xfc).Le(1, 4).Str("a", 1));
    WriteFile(dir / "odd.000001", b.Data());
    TheApp().m_passedOver = PassedOver{};
    ScanRun run;
    run.Scan({dir / "odd.000001"});
    // the tally of the scan run's closing message: the unknown event, the compressed one and the unmapped one
    EXPECT_EQ(TheApp().m_passedOver.binary, 3);
    EXPECT_TRUE(HasLine(run.Log(), "is of type 100, which no server defines"));
    EXPECT_TRUE(HasLine(run.Log(), "is a MariaDB Write_rows event, compressed, which is not read"));
    EXPECT_TRUE(HasLine(run.Log(), "the Write_rows event at " + std::to_string(lone) + " names table id 71"));
    auto kinds = run.Kinds("shop@orders");
    ASSERT_EQ(kinds.size(), 3u);
    EXPECT_EQ(kinds[2], "DELETE@" + std::to_string(after));
}

TEST_F(BinlogDamage, AMixedEightZeroLogKeepsItsRowsEventsAndSaysWhatItDoesNotRead) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    auto f = fx / "binlog/mysql-8.0.40-mixed/mdev35643_mysql_80_binlog.000001";
    ScanRun run;
    run.Scan({f});
    auto kinds = run.Kinds("test@t1");
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front().substr(0, 7), "CREATE@");
    int rows = 0;
    for (const auto& k : kinds) rows += k.rfind("INSERT@", 0) == 0;
    EXPECT_GE(rows, 4);
    EXPECT_TRUE(HasLine(run.Log(), "holds a compressed transaction, which is not read"));
    // and its rows decode
    DecodedTable d = DecodeTable(*run.engine, "test", "t1");
    EXPECT_EQ(d.rows.size(), static_cast<std::size_t>(rows));
}

TEST_F(BinlogDamage, RandomlyDamagedLogsAreReadWithoutFault) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    // Bytes of real logs changed at random (a fixed seed): every scan and decode must end, whatever it finds
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (const char* f : {"binlog/mysql-5.7.20-nochecksum.000001", "binlog/mysql-5.7.30-events/31_update_rows_v2/log.bin",
                          "binlog/mysql-8.2.0-int_table/32_delete_rows_v2/binlog.000001"}) {
        std::string original = ReadWholeFile(fx / f);
        for (int round = 0; round < 40; ++round) {
            std::string bytes = original;
            for (int k = 0; k < 1 + round % 8; ++k) bytes[(next() >> 8) % bytes.size()] = static_cast<char>(next() >> 16);
            if (round % 5 == 4) bytes.resize((next() >> 8) % bytes.size());
            WriteFile(dir / "fuzz.000001", bytes);
            ScanRun run;
            run.Scan({dir / "fuzz.000001"});
            for (const auto& [name, recs] : run.stores)
                if (!recs.empty()) {
                    TheApp().m_arrBinLogTables.clear();
                    DecodeTable(*run.engine, recs[0].database, recs[0].table);
                }
            ResetApp();
        }
    }
}

// What a crash leaves, on a real log: the workload's row-format log zeroed from inside the second row of orders'
// first rows event to its end. The zeros give no row (the row they cut included); the row before them is listed,
// marked as read from an event whose checksum failed; the scan says so and counts the event as passed over. A
// real log with one flipped byte in a value: its row is read as it stands, marked, and counted in one line.
TEST_F(BinlogDamage, ZerosACrashLeftGiveNoRowsAndRowsOfAFailedChecksumAreMarked) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const std::filesystem::path w = fx / "workload";
    const std::string original = ReadWholeFile(w / "mysql-bin.000003");
    std::vector<std::uint64_t> orders;  // where each row of orders' rows events lies
    {
        ScanRun run;
        run.Scan({w / "mysql-bin.000001", w / "mysql-bin.000003"});
        orders = DecodeTable(*run.engine, "shop", "orders").positions;
    }
    ASSERT_GE(orders.size(), 2u);
    // The scanned table's listed kinds, and the log of the scan, the click and a CSV save of its transactions
    // (whose names in the file are returned last)
    std::vector<std::string> savedNames;
    auto scan = [&](const std::string& bytes, const char* table) {
        ResetApp();
        TheApp().m_passedOver = PassedOver{};
        WriteFile(dir / "mysql-bin.000003", bytes);
        ScanRun run;
        run.Scan({w / "mysql-bin.000001", dir / "mysql-bin.000003"});
        const PassedOver passed = TheApp().m_passedOver;
        RecordingTarget window;
        const auto listed = ListTable(*run.engine, window, "shop", table);
        std::vector<std::string> kinds;
        for (const auto& entry : listed) kinds.push_back(entry.m_strTransactionName);
        std::vector<std::string> log = run.Log();
        for (const auto& line : window.LogLines()) log.push_back(line);
        TempDir out;
        for (const auto& line :
             SaveBinaryTables(*run.engine, {{table, "shop"}}, kTargetCsv, kLayoutTransaction, out.Path()))
            log.push_back(line);
        savedNames.clear();
        const auto file = out / "Binary Logs" / "shop" / (std::string(table) + "_0.csv");
        for (const auto& row : WithoutClosingCommas(ReadExportRows(file)))
            if (row.size() > 2) savedNames.push_back(row[2]);
        TheApp().m_passedOver = passed;
        return std::make_pair(kinds, log);
    };

    // the zeros from inside orders' second row on
    std::string cut = original;
    std::fill(cut.begin() + static_cast<std::ptrdiff_t>(orders[1] + 2), cut.end(), '\0');
    const auto [cutKinds, cutLog] = scan(cut, "orders");
    // (the crash cut the transaction before its end: it was never committed)
    EXPECT_EQ(cutKinds, (std::vector<std::string>{"create", "NOT COMMITTED insert (checksum failed)"}));
    EXPECT_TRUE(HasLine(cutLog, "is cut short by zero bytes from its byte")) << ::testing::PrintToString(cutLog);
    EXPECT_TRUE(HasLine(cutLog, "holds only zero bytes"));
    EXPECT_TRUE(HasLine(cutLog, "1 entries of the table shop.orders come from events whose checksum does not match"));
    EXPECT_EQ(TheApp().m_passedOver.binary, 1);

    // one byte of products' first row flipped (a byte of its memo text, which only that row holds)
    std::string flipped = original;
    const std::size_t memo = original.find("unicode");
    ASSERT_NE(memo, std::string::npos);
    flipped[memo] = 'U';
    const auto [flipKinds, flipLog] = scan(flipped, "products");
    ASSERT_FALSE(flipKinds.empty());
    EXPECT_EQ(std::count(flipKinds.begin(), flipKinds.end(), "insert (checksum failed)"), 1);
    EXPECT_TRUE(HasLine(flipLog, "Binary logs: 1 events were read although their checksum does not match"));
    EXPECT_TRUE(HasLine(flipLog, "1 entries of the table shop.products come from events whose checksum"));
    EXPECT_EQ(TheApp().m_passedOver.binary, 0);
    // the save says how many of its records they are, and the transaction's name in its file carries the mark
    EXPECT_TRUE(HasLine(flipLog, "1 of the records saved of the table shop.products come from events whose checksum"));
    EXPECT_EQ(std::count(savedNames.begin(), savedNames.end(), "insert (checksum failed)"), 1)
        << ::testing::PrintToString(savedNames);
}
