// Small built redo logs, one per hard case of the redo log, each scanned and its table clicked as the user does it:
// what the list shows must be what the server committed. The builder's records for each case are checked against
// the real logs of the dml2 workload (RedoLogBuilderTest), where a real server wrote the same statements.
#include <gtest/gtest.h>

#include "BinlogBuilder.h"
#include "RedoPassTestSupport.h"
#include "RedoTableLog.h"

namespace velquor::test {
namespace {
namespace fs = std::filesystem;
using B = RedoLogBuilder;

// shop.t: id INT (the key) and v INT.
RedoTableDef IntTable() {
    RedoTableDef t;
    t.database = "shop";
    t.table = "t";
    t.id = 610;
    t.keys = {Col("id", kTypeLong, "int", "signed", 4, 11)};
    t.others = {Col("v", kTypeLong, "int", "signed", 4, 11)};
    return t;
}

std::string Int(std::int32_t v) { return B::BigEndian(static_cast<std::uint32_t>(v) ^ 0x80000000u, 4); }

// The entries a click on the folder's only table lists: each kind and text.
std::vector<std::pair<std::string, std::string>> ClickOnly(const fs::path& folder, const RedoTableDef& t,
                                                           RecordingTarget& target) {
    Listing seen(target);
    CRecoveryEngine& e = ScanRedoTables(folder, {t}, &target);
    CVelquorApp& app = TheApp();
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < app.m_arrTables.size(); ++i) {
        if (app.m_arrTables[i]->m_strTable != t.table) continue;
        app.m_bViewRedo = 1;
        app.m_nCurTable = static_cast<int>(i);
        e.RecoverSelectedTable(static_cast<int>(i));
        for (const auto& en : seen.entries) out.emplace_back(en.m_strTransactionName, en.m_strQuery);
        break;
    }
    return out;
}

std::string InsertOf(int id, int v) {
    return "insert into `t`( `id` , `v` )  values  ( " + std::to_string(id) + " , " + std::to_string(v) + " ) ";
}

// How a transaction ends in the log, and what the folder's binary log says of it: work open at the log's end is
// not committed; a prepared transaction is committed when a binary log of the folder holds its Xid.
TEST(RedoBuiltCases, TransactionsTheLogDoesNotEndAreCommittedOnlyByTheirBinaryLog) {
    struct Case {
        const char* name;
        bool prepare;                      // the second transaction is prepared (else left open)
        std::optional<std::uint64_t> binlogXid;  // a binary log in the folder, with this Xid
        std::vector<std::string> kinds;    // of the three inserts
        int notDone;                       // operations the scan counts apart
    };
    const Case cases[] = {
        {"open, then a later commit", false, std::nullopt, {"NOT COMMITTED INSERT", "NOT COMMITTED INSERT", "INSERT"}, 2},
        {"prepared, its Xid in the binary log", true, 77, {"INSERT", "INSERT", "INSERT"}, 0},
        {"prepared, another Xid in the binary log", true, 76, {"NOT COMMITTED INSERT", "NOT COMMITTED INSERT", "INSERT"}, 2},
        {"prepared, no binary log", true, std::nullopt, {"NOT COMMITTED INSERT", "NOT COMMITTED INSERT", "INSERT"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RedoTableDef t = IntTable();
        RedoTableLog log;
        log.Create(t);
        // The first transaction: two inserts, prepared or left open, never committed in the log. The second, after
        // it: an insert, prepared and committed.
        log.BeginTransaction();
        log.Insert(t, {Int(1)}, {{Int(10)}});
        log.Insert(t, {Int(2)}, {{Int(20)}});
        if (c.prepare) log.Prepare(77);
        log.EndTransaction();
        log.BeginTransaction();
        log.Insert(t, {Int(3)}, {{Int(30)}});
        log.Prepare(78);
        log.Commit();
        log.EndTransaction();
        TempDir dir;
        log.WriteTo(dir.Path());
        if (c.binlogXid) {
            BinlogBuilder binlog;
            binlog.FormatDescription(1700000000);
            binlog.Xid(1700000001, 78);
            binlog.Xid(1700000002, *c.binlogXid);
            binlog.WriteTo(dir.Path() / "mysql-bin.000001");
        }
        RecordingTarget target;
        const auto listed = ClickOnly(dir.Path(), t, target);
        ASSERT_EQ(listed.size(), 3u);
        for (std::size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].first, c.kinds[i]) << i;
            EXPECT_EQ(listed[i].second, InsertOf(static_cast<int>(i + 1), static_cast<int>(10 * (i + 1))));
        }
        EXPECT_EQ(TheApp().m_nRedoRolledBack, c.notDone);
        EXPECT_EQ(TheApp().m_nRedoInserts, 3 - c.notDone);
        ResetApp();
    }
}

}  // namespace
}  // namespace velquor::test
