// What a replayed statement leaves for its caller: the row lists, the per-statement lists, the reported values,
// the replay row; and what happens with statements the replay cannot interpret.
#include <gtest/gtest.h>

#include "ReplayHarness.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/File.h"
#include "platform/Text.h"

namespace velquor::test {
namespace {

using Strings = std::vector<std::string>;

// A replay of table t (id INT auto-increment, name VARCHAR(20), n INT) in the chosen half, without a server.
struct Fixture {
    explicit Fixture(ReplayRun::Half h) : run(h) {
        const char* names[] = {"id", "name", "n"};
        const char* types[] = {"int", "varchar", "int"};
        for (int i = 0; i < 3; ++i) {
            run.engine->Binlog().m_arrRowColumnNames.push_back(names[i]);
            if (h == ReplayRun::Half::Binlog) {
                BinLogInfo& t = *run.engine->m_pCurBinTable;
                t.m_strTable = "t";
                t.AppendColumn();
                t.m_pLastColumn->m_strName = names[i];
                t.m_pLastColumn->m_strType = types[i];
                t.m_pLastColumn->m_bAutoIncrement = i == 0;
                t.m_arrColumns.push_back(t.m_pLastColumn);
            } else {
                GeneralLogInfo& t = *run.engine->m_pCurGenTable;
                t.m_strTable = "t";
                t.m_arrColumnNames.push_back(names[i]);
                t.m_arrColumnTypes.push_back(types[i]);
                t.m_arrColumnLengths.push_back("");
                t.m_arrColumnFlags.push_back(i == 0);
            }
        }
    }
    ReplayRun run;
    CRecoveryEngine& e() { return *run.engine; }
    std::vector<Strings> Nodes(bool bin) {
        std::vector<Strings> out;
        const auto& list = bin ? e().m_lstBinlogRows : e().m_lstGenlogRows;
        for (auto* n = list.m_pHead; n; n = n->m_pNext) {
            Strings s = n->m_arrValues;
            s.push_back("|");
            s.insert(s.end(), n->m_arrNewValues.begin(), n->m_arrNewValues.end());
            out.push_back(s);
        }
        return out;
    }
};

// The rows live in the replay: the list only marks that the replay's rows are the list's
TEST(ReplayOutputs, BinaryLogHalfKeepsItsRowsInTheReplayAndReturnsItsRowCounts) {
    Fixture f(ReplayRun::Half::Binlog);
    f.run.Replay("CREATE TABLE t (id INT AUTO_INCREMENT, name VARCHAR(20), n INT)");
    f.run.Replay("Insert into t (name, n) values ('Ann', 1), ('Bob', 2)");
    EXPECT_EQ(f.run.last.values, (Strings{"1", "Ann", "1", "2", "Bob", "2"}));
    f.run.Replay("DELETE FROM t WHERE name = 'ann'");
    EXPECT_EQ(f.run.last.values, (Strings{"1", "Ann", "1"}));
    f.run.Replay("UPDATE t SET n = 5 WHERE id = 2");
    EXPECT_EQ(f.run.last.values, (Strings{"2", "Bob", "2"}));
    EXPECT_EQ(f.run.last.newValues, (Strings{"2", "Bob", "5"}));
    f.run.Replay("SELECT 1");

    EXPECT_EQ(f.Nodes(true), (std::vector<Strings>{{"|"}}));
    EXPECT_EQ(f.run.rowCounts, (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(f.run.Current(), (std::vector<Strings>{{"2", "Bob", "5"}}));
}

// The general half keeps its rows in the replay: its list only marks that the replay's rows are the list's
TEST(ReplayOutputs, GeneralLogHalfKeepsItsRowsInTheReplayAndOneNodeInItsList) {
    Fixture f(ReplayRun::Half::Genlog);
    // The log's CREATE defines the columns the later statements meet, so it is the fixture's own table
    f.run.Replay("create table t (id int auto_increment, name varchar(20), n int)");
    f.run.Replay("INSERT INTO t VALUES (7, 'x', NULL)");
    f.run.Replay("insert into t (name) values ('y')");  // the auto-increment value follows the highest one given
    f.run.Replay("delete from t where id = 7");
    f.run.Replay("update t set n = 1 where id = 99");
    f.run.Replay("update t set n = -1 where id = 8");
    EXPECT_EQ(f.Nodes(false), (std::vector<Strings>{{"|"}}));
    EXPECT_EQ(f.run.Current(), (std::vector<Strings>{{"8", "y", "-1"}}));
    EXPECT_EQ(f.run.last.newValues, (Strings{"8", "y", "-1"}));
    EXPECT_EQ(f.run.rowCounts, (std::vector<int>{1, 1, 1, 1, 0, 1}));
    EXPECT_EQ(f.run.last.values, (Strings{"8", "y", "NULL"}));
    EXPECT_EQ(f.e().Replay().m_nAutoIncrement, 8);
}

TEST(ReplayOutputs, OmittedColumnsTakeTheDefinitionsDefault) {
    Fixture f(ReplayRun::Half::Binlog);
    BinLogInfo& t = *f.e().m_pCurBinTable;
    t.m_arrColumns[2]->m_strDefault = "42";
    for (const char* name : {"at", "b"}) {
        t.AppendColumn();
        t.m_pLastColumn->m_strName = name;
        t.m_arrColumns.push_back(t.m_pLastColumn);
        f.e().Binlog().m_arrRowColumnNames.push_back(name);
    }
    t.m_arrColumns[3]->m_strType = "timestamp";
    t.m_arrColumns[3]->m_strDefault = "CURRENT_TIMESTAMP";
    t.m_arrColumns[4]->m_strType = "bit";
    t.m_arrColumns[4]->m_strDefault = "b'101'";
    f.run.Replay("insert into t (name) values ('a')", "2024-05-06  07:08:09");
    f.run.Replay("insert into t values (default, 'b', default, default, default)", "2024-05-06  07:08:10");
    EXPECT_EQ(f.run.Current(), (std::vector<Strings>{{"1", "a", "42", "2024-05-06 07:08:09", "5"},
                                                     {"2", "b", "42", "2024-05-06 07:08:10", "5"}}));
}

TEST(ReplayOutputs, WithoutAHalfToReplayNothingChanges) {
    Fixture f(ReplayRun::Half::Genlog);
    f.run.request = RunRequest{};  // no run: no kind to replay for
    f.run.Replay("insert into t values (1, 'a', 2)");
    EXPECT_TRUE(f.e().m_lstGenlogRows.Empty());
    EXPECT_TRUE(f.run.rowCounts.empty());
}

TEST(ReplayOutputs, StatementsItCannotInterpretAreLoggedAndChangeNoRow) {
    for (auto half : {ReplayRun::Half::Binlog, ReplayRun::Half::Genlog}) {
        Fixture f(half);
        f.run.Replay("insert into t values (1, 'a', 2), (2, 'b', 3)");
        const auto before = f.run.Current();
        const char* bad[] = {
            "update t set name = md5(name) where id = 1",
            "delete from t where id in (select id from u)",
            "update t set n = 1 where name = 'unterminated",
            "delete from t where id = 1 limit",
            "update t set n = n / 0 where id = 1",
            "insert into t values (1, 'a')",
            "delete t from t join u using (id)",
            "update t set nosuch = 1",
        };
        // Each statement not applied is said once, when it is first replayed: replaying the table's statements
        // again (the next click) adds no line, and the run's end adds none either
        const std::size_t lines = f.run.target.LogLines().size();
        for (int pass = 0; pass < 2; ++pass) {
            f.run.index = 1;
            for (const char* sql : bad) {
                f.run.Replay(sql);
                EXPECT_EQ(f.run.Current(), before) << sql;
                EXPECT_FALSE(f.e().Replay().m_strReplayProblem.empty()) << sql;
            }
            ASSERT_EQ(f.run.target.LogLines().size(), lines + std::size(bad));
        }
        f.e().Replay().ResetReplayState();
        const auto& log = f.run.target.LogLines();
        ASSERT_EQ(log.size(), lines + std::size(bad));
        // A limit of the replay says the rows after it may differ; a refusal the server shares says it changed nothing
        std::size_t limits = 0, refused = 0;
        for (std::size_t i = lines; i < log.size(); ++i) {
            limits += log[i].find("is not replayed") != std::string::npos &&
                      log[i].find("the table's rows after it may not be the server's") != std::string::npos;
            refused += log[i].find("as the server refused it; it changed no rows") != std::string::npos;
        }
        EXPECT_EQ(limits + refused, std::size(bad));
        EXPECT_EQ(refused, 3u);  // the duplicate key, the unknown column, the division by zero's strict refusal
    }
}

TEST(ReplayOutputs, ValuesKeepTheirCaseWhenTheCallerLowersTheText) {
    TempDir dir;
    const std::string ins = "INSERT INTO t VALUES (1, 'MiXed, Case', 2)", upd = "UPDATE t SET name = 'NEW' WHERE name = 'mixed, case'";
    const std::string log = "noise\n" + ins + "\n" + upd + "\n";
    WriteFile(dir / "the.log", log);
    for (auto half : {ReplayRun::Half::Binlog, ReplayRun::Half::Genlog}) {
        Fixture f(half);
        const std::vector<std::uint64_t> offsets = {log.find(ins), log.find(upd)};
        const std::vector<int> sizes = {static_cast<int>(ins.size()), static_cast<int>(upd.size())};
        if (half == ReplayRun::Half::Binlog) {
            f.e().m_pCurBinTable->m_arrEventOffsets = offsets;
            f.e().m_pCurBinTable->m_arrEventSizes = sizes;
        } else {
            f.e().m_pCurGenTable->m_arrStatementOffsets = offsets;
            f.e().m_pCurGenTable->m_arrStatementSizes = {sizes[0], sizes[1]};
        }
        ASSERT_TRUE(f.e().m_fileLog.Open(dir / "the.log"));
        f.e().Replay().ReplayLoggedStatement(f.run.request, ToLowerAscii(ins), "insert", 3, 0, "", 0);
        EXPECT_EQ(f.run.Current(), (std::vector<Strings>{{"1", "MiXed, Case", "2"}}));
        f.e().Replay().ReplayLoggedStatement(f.run.request, ToLowerAscii(upd), "update", 3, 1, "", 0);
        EXPECT_EQ(f.run.Current(), (std::vector<Strings>{{"1", "NEW", "2"}}));
        EXPECT_EQ(f.e().m_fileLog.Tell(), 0u);  // the caller's read position is kept
        // A text that is not the one at the recorded place is replayed as given
        f.e().Replay().ReplayLoggedStatement(f.run.request, "update t set name = 'other' where id = 1", "update", 3, 1,
                                             "", 0);
        EXPECT_EQ(f.run.Current(), (std::vector<Strings>{{"1", "other", "2"}}));
    }
}

TEST(ReplayOutputs, AnEmptiedRowListStartsTheReplayAfresh) {
    Fixture f(ReplayRun::Half::Genlog);
    f.run.Replay("insert into t values (1, 'a', 2)");
    f.run.Replay("delete from t where id = 1");
    f.e().ClearGeneralLogRows();
    f.run.Replay("insert into t values (5, 'b', 3)");
    EXPECT_EQ(f.run.Current(), (std::vector<Strings>{{"5", "b", "3"}}));
}

// Rows of a row list made elsewhere are taken as the server would take them as INSERTs: a second row with a key
// a row already holds is refused with the reason an INSERT gets, and said once at the run's end
TEST(ReplayOutputs, ARowListsDuplicateKeyIsRefusedAsAnInsertWouldBe) {
    for (auto half : {ReplayRun::Half::Binlog, ReplayRun::Half::Genlog}) {
        Fixture f(half);
        const bool bin = half == ReplayRun::Half::Binlog;
        if (bin) {
            f.e().m_pCurBinTable->m_arrUniqueKeys = {{0}};
            f.e().m_pCurBinTable->m_bHasPrimaryKey = true;
        } else {
            f.e().m_pCurGenTable->m_arrUniqueKeys = {{0}};
            f.e().m_pCurGenTable->m_bHasPrimaryKey = true;
        }
        auto& list = bin ? f.e().m_lstBinlogRows : f.e().m_lstGenlogRows;
        for (const Strings& values : {Strings{"1", "a", "2"}, Strings{"1", "b", "3"}, Strings{"2", "c", "4"},
                                      Strings{"1", "e", "9"}})
            list.Append()->m_arrValues = values;
        f.run.Replay("insert into t values (3, 'd', 5)");
        EXPECT_EQ(f.e().Replay().m_strReplayProblem, "");
        EXPECT_EQ(Sorted(f.run.Current()), (std::vector<Strings>{{"1", "a", "2"}, {"2", "c", "4"}, {"3", "d", "5"}}));
        // The row kept answers the key as a scan of the rows does
        f.run.Replay("update t set n = 7 where id = 1");
        f.run.Replay("update t set n = 8 where name = 'a'");
        EXPECT_EQ(Sorted(f.run.Current()), (std::vector<Strings>{{"1", "a", "8"}, {"2", "c", "4"}, {"3", "d", "5"}}));
        f.run.Replay("insert into t values (1, 'x', 0)");
        EXPECT_EQ(f.e().Replay().m_strReplayProblem, "Duplicate entry '1' for key 1");
        EXPECT_FALSE(f.e().Replay().m_bReplayCannotTell);  // the server refuses it too
        // The statement is named when it is replayed, the rows of the list when the replay ends
        ASSERT_FALSE(f.run.target.LogLines().empty());
        EXPECT_EQ(f.run.target.LogLines().back(),
                  "Statement replay: the INSERT of table t at 2024-05-06 07:08:09 is not applied (Duplicate entry '1' "
                  "for key 1), as the server refused it; it changed no rows.");
        const std::size_t lines = f.run.target.LogLines().size();
        f.e().Replay().ResetReplayState();
        const auto& log = f.run.target.LogLines();
        ASSERT_EQ(log.size(), lines + 1);
        EXPECT_EQ(log[lines], "Statement replay: 2 rows of table t in the row list not taken (Duplicate entry '1' for "
                              "key 1); the table keeps the row that came first.") << log[lines];
    }
}

// The replay's request while a "Log Transaction" file is written.
RunRequest TransactionFile() {
    RunRequest r = RunRequest::Browse(LogKind::General);
    r.target = kTargetCsv;
    r.layout = kLayoutTransaction;
    return r;
}

TEST(ReplayOutputs, TheReplayRowFollowsTheSaveChoices) {
    Fixture f(ReplayRun::Half::Genlog);
    f.run.Replay("insert into t values (1, 'a', 2), (2, 'b', 3)");
    f.run.Replay("update t set n = 9 where id = 1");
    f.run.request = TransactionFile();
    f.run.Replay("update t set n = 8 where id = 2");
    EXPECT_EQ(f.run.last.values, (Strings{"2", "b", "3"}));
    const auto rows = f.e().Replay().BuildPreviousValueRows("2024-05-06 07:08:09");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (Strings{"PREVIOUS VALUE", "2024-05-06 07:08:09", "insert", "t",
                                "insert into `t` (`id`, `name`, `n`) values ('2', 'b', '3')"}));
    f.run.Replay("delete from t where id = 2");
    EXPECT_EQ(f.run.last.values, (Strings{"2", "b", "8"}));
}

// The previous values are written as the server reads them back; a double quote stays bare, as these rows
// have always had it
TEST(ReplayOutputs, PreviousValueRowsEscapeTheValuesTheServerReadsSpecially) {
    Fixture f(ReplayRun::Half::Genlog);
    f.run.Replay("insert into t values (1, 'it''s \\\\ \"q\"\\n', NULL)");
    f.run.request = TransactionFile();
    f.run.Replay("update t set n = 8 where id = 1");
    const auto rows = f.e().Replay().BuildPreviousValueRows("2024-05-06 07:08:09");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at(4), "insert into `t` (`id`, `name`, `n`) values ('1', 'it\\'s \\\\ \"q\"\\n', NULL)");
}

TEST(ReplayOutputs, TheSingleRecordPassSeesOnlyTheRowsOfEarlierStatements) {
    Fixture f(ReplayRun::Half::Binlog);
    f.run.Replay("create table t (id int, name varchar(20), n int)");  // statement 0, no node
    f.run.Replay("insert into t values (1, 'a', 2)");      // statement 1, node 0
    f.run.Replay("insert into t values (2, 'b', 3)");      // statement 2, node 1
    f.e().Binlog().m_bBinRecordPass = 1;
    const ReplayResult rows =
        f.e().Replay().ReplayLoggedStatement(f.run.request, "delete from t", "delete", 3, 2, "", 0);
    f.e().Binlog().m_bBinRecordPass = 0;
    EXPECT_EQ(rows.values, (Strings{"1", "a", "2"}));
}

TEST(ReplayOutputs, ARowUpdatedManyTimesEndsWithItsLastImage) {
    Fixture f(ReplayRun::Half::Genlog);
    f.run.Replay("insert into t values (1, 'a', 0), (2, 'b', 0)");
    for (int i = 0; i < 3000; ++i) f.run.Replay("update t set n = n + 1 where id = 1");
    f.run.Replay("delete from t where id = 2");
    EXPECT_EQ(f.run.Current(), (std::vector<Strings>{{"1", "a", "3000"}}));
    EXPECT_EQ(f.e().m_lstGenlogRows.Count(), 1u);  // the rows' images are not kept statement by statement
}

TEST(ReplayOutputs, TheStopFlagLeavesTheRowsAsTheyWere) {
    Fixture f(ReplayRun::Half::Binlog);
    f.run.Replay("insert into t values (1, 'a', 2)");
    TheApp().m_bStop = 1;
    f.run.Replay("delete from t");
    TheApp().m_bStop = 0;
    EXPECT_EQ(f.run.Current(), (std::vector<Strings>{{"1", "a", "2"}}));
}

}  // namespace
}  // namespace velquor::test
