// The scan's rules on built logs: attribution of rows events by table id, every DML statement of a
// transaction, status variables read by their length, event times, the stop flag, the working-store names
// and the registration of repeated CREATE TABLE statements.
#include <gtest/gtest.h>

#include "BinlogBuilder.h"
#include "BinlogTestUtil.h"
#include "binlog/BinlogFormat.h"

using namespace velquor;
using namespace velquor::test;

namespace {

// Gives each test a freshly reset application object, the UTC time zone and its own directory for
// the logs it builds. The reset matters because the tests read and write process-wide state
// through TheApp(), such as the statement counters, the list of logs and the stop flag.
class BinlogRules : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApp();
        setenv("TZ", "UTC", 1);
        // Changing TZ in the environment is not enough: tzset makes the C library take it up, and
        // localtime_r is not obliged to do so by itself.
        tzset();
    }
    // Runs even when an ASSERT leaves a test early, so a zone set by the time test cannot leak
    // into whatever runs next in the process.
    void TearDown() override {
        ResetApp();
        setenv("TZ", "UTC", 1);
        tzset();
    }
    TempDir dir;
};

// Status variables shared by most query events here. They take 26 bytes: flags2 1+4, sql_mode 1+8,
// catalog 1+1+3, charset 1+6. The text offsets computed in the statement test depend on that sum,
// so adding a variable here shifts them.
StatusVars Vars() {
    StatusVars v;
    v.Flags2(0).SqlMode(0x55a00020).Catalog("std").Charset(33, 33, 45);
    return v;
}

// A row image for (INT, VARCHAR(9)): the null bitmap, four little-endian bytes of id, then the
// string behind a one-byte length. In 0xfc the two low bits are clear, so neither column is NULL;
// the six unused bits are set.
std::string Row(int id, const std::string& s) { return Bytes().U8(0xfc).Le(static_cast<unsigned>(id), 4).Str(s, 1); }

}  // namespace

TEST_F(BinlogRules, RowsEventsGoToTheTableTheirTableIdMapped) {
    BinlogBuilder b(true);
    b.FormatDescription(1000);
    b.Query(1001, 1, 0, Vars(), "shop", "CREATE TABLE a (id INT, s VARCHAR(9))");
    b.Query(1001, 1, 0, Vars(), "shop", "CREATE TABLE b (id INT, s VARCHAR(9))");
    b.Query(1002, 1, 0, Vars(), "shop", "BEGIN", 8);
    // one transaction on two tables: both maps first, then the rows events of each
    b.TableMap(1002, 80, "shop", "a", {3, 15}, Bytes().Le(9, 2), {true, true});
    b.TableMap(1002, 81, "shop", "b", {3, 15}, Bytes().Le(9, 2), {true, true});
    // Table 81 was mapped last, yet the next event names 80. A scan that simply used the latest
    // map would put the DELETE under b as well.
    std::uint64_t rb = b.Rows(1002, 30, 81, 2, {true, true}, {}, Row(1, "x"), 0);
    std::uint64_t ra = b.Rows(1002, 32, 80, 2, {true, true}, {}, Row(2, "y"), 0);
    std::uint64_t rb2 = b.Rows(1002, 30, 81, 2, {true, true}, {}, Row(3, "z"), 1);
    b.Xid(1002, 5);
    // a new transaction reuses table id 80 for b: attribution follows the map of its own transaction
    b.Query(1003, 1, 0, Vars(), "shop", "BEGIN", 8);
    b.TableMap(1003, 80, "shop", "b", {3, 15}, Bytes().Le(9, 2), {true, true});
    // An update carries two column bitmaps and a before and after image per row; the pair (3,"z")
    // and (3,"w") is one event and gives one record.
    std::uint64_t rb3 = b.Rows(1003, 31, 80, 2, {true, true}, {true, true}, Row(3, "z") + Row(3, "w"));
    b.Xid(1003, 6);
    b.WriteTo(dir / "two.000001");
    ScanRun run;
    run.Scan({dir / "two.000001"});
    // Drops the leading CREATE record so that only the rows events are compared. The emptiness
    // check keeps erase valid when a table has no records, and the comparison then fails normally.
    auto kinds = [&](const char* s) {
        auto k = run.Kinds(s);
        if (!k.empty()) k.erase(k.begin());  // the CREATE
        return k;
    };
    EXPECT_EQ(kinds("shop@a"), (std::vector<std::string> {"DELETE@" + std::to_string(ra)}));
    EXPECT_EQ(kinds("shop@b"), (std::vector<std::string> {"INSERT@" + std::to_string(rb), "INSERT@" + std::to_string(rb2),
                                                           "UPDATE@" + std::to_string(rb3)}));
    EXPECT_TRUE(run.Log().empty());
}

TEST_F(BinlogRules, EveryStatementOfATransactionIsRegisteredWithItsTableAndKind) {
    BinlogBuilder b(false);
    b.FormatDescription(1000, "5.6.40-log");
    b.Query(1001, 1, 0, Vars(), "shop", "BEGIN", 8);
    // The kind is recorded in lower case whatever the statement's spelling, while rows events give
    // upper-case kinds such as INSERT.
    std::uint64_t q1 = b.Query(1001, 1, 0, Vars(), "shop", "INSERT INTO orders(id) VALUES (1)");
    std::uint64_t q2 = b.Query(1001, 1, 0, Vars(), "shop", "insert low_priority ignore into `shop`.`orders` values (2)");
    std::uint64_t q3 = b.Query(1001, 1, 0, Vars(), "shop", "/* app */ UPDATE `orders` SET id = 3 WHERE id = 2");
    // The session database is "other", but the qualified name wins and the record belongs to
    // shop.orders.
    std::uint64_t q4 = b.Query(1001, 1, 0, Vars(), "other", "DELETE FROM shop.orders WHERE id = 1");
    // The doubled backtick stands for one backtick in the name, which the store name writes as
    // @0060. The word "from" inside the quoted value must not be taken for the clause that names
    // the table.
    std::uint64_t q5 = b.Query(1001, 1, 0, Vars(), "shop", "delete quick from `we``ird` where x = 'from y'");
    b.Query(1001, 1, 0, Vars(), "mysql", "INSERT INTO user VALUES (1)");  // the server's own tables: not recorded
    b.Query(1001, 1, 0, Vars(), "shop", "COMMIT");
    b.WriteTo(dir / "stmt.000001");
    ScanRun run;
    run.Scan({dir / "stmt.000001"});
    // Offset of the SQL text within a query event: 19 bytes of common header, 13 of query header,
    // 26 of status variables, then "shop" and its terminating NUL. For q4 the database is "other",
    // one letter longer, hence 6 instead of 5.
    auto textAt = [&](std::uint64_t eventPos) { return std::to_string(eventPos + 19 + 13 + 26 + 5); };
    EXPECT_EQ(run.Kinds("shop@orders"),
              (std::vector<std::string> {"insert@" + textAt(q1), "insert@" + textAt(q2), "update@" + textAt(q3),
                                         "delete@" + std::to_string(q4 + 19 + 13 + 26 + 6)}));
    EXPECT_EQ(run.Kinds("shop@we@0060ird"), (std::vector<std::string> {"delete@" + textAt(q5)}));
    EXPECT_EQ(run.stores.size(), 2u);
    CVelquorApp& app = TheApp();
    EXPECT_EQ(app.m_nBinaryInserts, 2);
    EXPECT_EQ(app.m_nBinaryUpdates, 1);
    EXPECT_EQ(app.m_nBinaryDeletes, 2);
    // the statement's text is where the record says, and no checksum is assumed in a 5.6 log without one
    auto recs = run.stores["shop@orders"];
    // The size must cover the whole text: taking a four-byte checksum off the end of the event
    // would cut the statement short.
    EXPECT_EQ(b.Data().substr(recs[2].position, recs[2].size), "/* app */ UPDATE `orders` SET id = 3 WHERE id = 2");
}

TEST_F(BinlogRules, StatusVariablesAreReadByTheirLengthWhateverTheyHold) {
    // invoker, time zone, microseconds, the 8.0 variables: the database and statement are found all the same
    StatusVars v;
    // The explicit 16 counts the raw invoker entry: one code byte, a length byte and "root", a
    // length byte and "localhost" (1+1+4+1+9). A name starting with a hex digit letter would be
    // swallowed by the \x escape before it.
    v.Flags2(0).SqlMode(0).Catalog("std").Charset(255, 255, 255).TimeZone("SYSTEM").Raw(std::string("\x0b\x04root\x09localhost", 16))
        .Microseconds(5).DdlLoggedWithXid(77).DefaultCollationForUtf8mb4(255).SqlRequirePrimaryKey(0)
        .DefaultTableEncryption(0).UpdatedDbNames({"shop"});
    BinlogBuilder b(true);
    b.FormatDescription(1000, "8.0.36");
    std::uint64_t q = b.Query(1001, 1, 0, v, "shop", "CREATE TABLE IF NOT EXISTS `shop`.`Orders` (`id` INT UNSIGNED NOT NULL)");
    b.WriteTo(dir / "vars.000001");
    ScanRun run;
    run.Scan({dir / "vars.000001"});
    // The store is found under the lower-case name although the statement says Orders; the
    // spelling survives only in the record.
    auto recs = run.stores["shop@orders"];
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].table, "Orders");  // as the statement writes it
    EXPECT_EQ(recs[0].columnNames, (std::vector<std::string> {"id"}));
    EXPECT_EQ(recs[0].position, q + 19 + 13 + v.b.size() + 5);
    EXPECT_EQ(run.engine->m_strServerVersion, "8.0");
}

// Moves TZ within one process, so each change needs its tzset before the next call. Expected
// strings have two spaces between date and time. 951849000 is 18:30 UTC on a leap day, and
// Kolkata's +5:30 carries it exactly to midnight of 1 March.
TEST_F(BinlogRules, EventTimesAreInTheLocalTimeZone) {
    EXPECT_EQ(EngineBinlogPart::FormatUnixTime(0), "1970-01-01  00:00:00");
    EXPECT_EQ(EngineBinlogPart::FormatUnixTime(951849000), "2000-02-29  18:30:00");
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    EXPECT_EQ(EngineBinlogPart::FormatUnixTime(0), "1970-01-01  05:30:00");
    EXPECT_EQ(EngineBinlogPart::FormatUnixTime(951849000), "2000-03-01  00:00:00");
    setenv("TZ", "America/New_York", 1);
    tzset();
    // 23:45 UTC less four hours; the winter offset of five would give 18:45.
    EXPECT_EQ(EngineBinlogPart::FormatUnixTime(1554075900), "2019-03-31  19:45:00");  // daylight saving time
}

TEST_F(BinlogRules, TheStopFlagEndsTheWalkBeforeTheNextEvent) {
    BinlogBuilder b(true);
    b.FormatDescription(1000);
    b.Query(1001, 1, 0, Vars(), "shop", "CREATE TABLE a (id INT)");
    b.Query(1002, 1, 0, Vars(), "shop", "INSERT INTO a VALUES (1)");
    b.Query(1003, 1, 0, Vars(), "shop", "INSERT INTO a VALUES (2)");
    b.WriteTo(dir / "stop.000001");
    b.WriteTo(dir / "stop.000002");
    ScanRun run;
    CVelquorApp& app = TheApp();
    // the tree message of the CREATE sets the flag, as the Stop command would meanwhile
    run.target.onSend = nullptr;
    run.engine->m_hNotifyWnd = &run.target;
    app.m_arrBinaryLogs = {(dir / "stop.000001").string(), (dir / "stop.000002").string()};
    RecordingTarget t;
    // The flag is raised from inside the scan, while the CREATE is being handled. That record is
    // therefore still stored, and the INSERT right after it is neither stored nor counted.
    t.onSend = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        if (msg == WM_BUILD_LOG_TREE) app.m_bStop = 1;
        return 0;
    };
    run.engine->m_hNotifyWnd = &t;
    run.engine->Binlog().ParseBinaryLogs(dir.Path().string());
    auto recs = ReadStore(run.engine->Binlog().BinlogStorePath("shop", "a"));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].kind, "CREATE");
    EXPECT_EQ(app.m_nBinaryInserts, 0);
    int steps = 0, finished = 0;
    // The comma joins both additions into one statement, so the message check guards them both.
    for (const auto& m : t.Messages())
        if (m.msg == WM_PROGRESS_UPDATE) steps += m.wParam == kProgressStep, finished += m.wParam == kProgressFinish;
    EXPECT_EQ(steps, 1);  // the second file is not opened
    // A stopped scan still reports its end, exactly once.
    EXPECT_EQ(finished, 1);
}

TEST_F(BinlogRules, AnEmptySelectionStillMakesTheWorkingFolderAndFinishesTheProgress) {
    ScanRun run;
    // A leftover count from an earlier scan; it must be back at zero even though no log is read.
    TheApp().m_nBinaryInserts = 7;
    run.Scan({});
    EXPECT_TRUE(std::filesystem::is_directory(run.engine->Binlog().BinlogStoreFolder()));
    EXPECT_TRUE(run.stores.empty());
    EXPECT_EQ(TheApp().m_nBinaryInserts, 0);
    std::vector<std::uintptr_t> w;
    for (const auto& m : run.target.Messages())
        if (m.msg == WM_PROGRESS_UPDATE) w.push_back(m.wParam);
    // The order counts too: create, then finish, with no step between because there is no file.
    EXPECT_EQ(w, (std::vector<std::uintptr_t> {kProgressCreate, kProgressFinish}));
}

TEST_F(BinlogRules, StoreNamesUseTheFileNameEncodingAndStayInTheWorkingFolder) {
    EXPECT_EQ(binlog::EncodeFileName("orders_2"), "orders_2");
    // Letters, digits and the underscore stay as they are; other characters become @ and four
    // lower-case hex digits for each UTF-16 unit. A character beyond the basic plane therefore
    // gives two groups, its surrogate pair, and a byte that is not valid UTF-8 is written by its
    // own value, as 0xFF becomes @00ff.
    EXPECT_EQ(binlog::EncodeFileName("a-b.c"), "a@002db@002ec");
    EXPECT_EQ(binlog::EncodeFileName("../etc/passwd"), "@002e@002e@002fetc@002fpasswd");
    EXPECT_EQ(binlog::EncodeFileName("caf\xC3\xA9"), "caf@00e9");
    EXPECT_EQ(binlog::EncodeFileName("\xF0\x9F\x98\x80"), "@d83d@de00");
    // The length is given because the text holds a NUL, where the plain literal would end.
    EXPECT_EQ(binlog::EncodeFileName(std::string("a\0b\xFF", 4)), "a@0000b@00ff");
    CRecoveryEngine engine;
    EngineBinlogPart& e = engine.Binlog();
    std::string folder = e.BinlogStoreFolder();
    // Each name serves as both database and table. The parent must be the working folder itself,
    // so no separator or dot-dot may survive in the file name.
    for (const char* name : {"..", "../../x", "a/b", "with space", "@0040"}) {
        std::string p = e.BinlogStorePath(name, name);
        ASSERT_FALSE(p.empty()) << name;
        EXPECT_EQ(std::filesystem::path(p).parent_path().string(), folder) << name;
    }
    // Names differing only in case share a store; a very long name is shortened but stays unique
    EXPECT_EQ(e.BinlogStorePath("Shop", "Orders"), e.BinlogStorePath("shop", "orders"));
    // Each stray 0xE4 byte expands to five characters, so 64 of them make 320, above the usual 255
    // limit for a file name. The two names differ only in length, so cutting them at a fixed point
    // would make them collide.
    std::string a = e.BinlogStorePath("db", std::string(64, '\xE4')), b2 = e.BinlogStorePath("db", std::string(63, '\xE4'));
    EXPECT_LT(std::filesystem::path(a).filename().string().size(), 255u);
    EXPECT_NE(a, b2);
}

TEST_F(BinlogRules, RepeatedCreateRegistrationsOfATableAreNumberedAsTheyCome) {
    ScanRun run;
    // An empty scan creates the working folder that the stores below are written to.
    run.Scan({});
    EngineBinlogPart& e = run.engine->Binlog();
    // Numbering ignores case: "Orders" counts as the third orders, yet keeps its own spelling in
    // front of the suffix.
    for (const char* t : {"orders", "orders", "Orders", "orders"}) e.RegisterBinlogStatement("shop", t, "t", 1, 2, "STATEMENT", "Create");
    e.RegisterBinlogStatement("shop", "orders", "t", 3, 4, "STATEMENT", "insert");
    std::vector<std::string> names;
    for (const auto& c : e.m_arrBinCreatedTables) names.push_back(c.m_strTable);
    // every CREATE after the first makes a table of its own, with its own store
    EXPECT_EQ(names, (std::vector<std::string> {"orders", "orders_2", "Orders_3", "orders_4"}));
    // Closes the stores before they are read back from disk.
    e.CloseStores();
    auto first = ReadStore(e.BinlogStorePath("shop", "orders"));
    // Only its own CREATE: the insert was registered under the plain name "orders" but did not
    // land here.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].table, "orders");
    auto third = ReadStore(e.BinlogStorePath("shop", "Orders_3"));
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].table, "Orders_3");
    // later statements go to the table that stands: the last one created
    auto last = ReadStore(e.BinlogStorePath("shop", "orders_4"));
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[1].kind, "insert");
    EXPECT_EQ(last[1].table, "orders_4");
}
