// The replay's rows off memory: the paged key tree against std::map, the row store's rows as written (a row
// larger than its cache among them), a long replay whose trees split and whose store is compacted against the
// rows the server kept, and an export whose scratch writes fail.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <random>

#include "../genlog/GenlogScanSupport.h"
#include "ReplayHarness.h"
#include "TestSupport.h"
#include "replay/RowStore.h"
#include "replay/TableReplay.h"
#include "schema/SqlDefinition.h"

using namespace velquor;
using namespace velquor::replay;
namespace fs = std::filesystem;

namespace {

// Sets, erases and reads keys in the tree and in a std::map alike, with a cache of a few pages so that pages
// leave it and are read back from the file.
TEST(KeyTree, HoldsWhatAStdMapHolds) {
    test::TempDir dir;
    struct Pattern {
        const char* name;
        std::function<std::int64_t(int)> key;
    } patterns[] = {
        {"ascending", [](int i) { return static_cast<std::int64_t>(i); }},
        {"descending", [](int i) { return static_cast<std::int64_t>(1000000 - i); }},
        {"scattered, repeated and at the ends",
         [](int i) {
             if (i % 97 == 0) return i % 2 ? INT64_MAX - i : INT64_MIN + i;
             return static_cast<std::int64_t>((static_cast<std::uint64_t>(i) * 2654435761u) % 15000) - 7000;
         }},
    };
    for (const Pattern& p : patterns) {
        SCOPED_TRACE(p.name);
        KeyTree tree(8);
        ASSERT_TRUE(tree.Open(dir.Path()));
        std::map<std::int64_t, std::uint64_t> truth;
        std::mt19937 random(7);
        for (int i = 0; i < 40000; ++i) {
            const std::int64_t k = p.key(i);
            tree.Set(k, static_cast<std::uint64_t>(i));
            truth[k] = static_cast<std::uint64_t>(i);
            // every third step takes a key out again, and an erase of a key under another value does nothing
            if (i % 3 == 0) {
                const std::int64_t gone = p.key(static_cast<int>(random() % static_cast<unsigned>(i + 1)));
                auto it = truth.find(gone);
                const std::uint64_t held = it == truth.end() ? 0 : it->second;
                tree.Erase(gone, held + 1);
                tree.Erase(gone, held);
                if (it != truth.end()) truth.erase(it);
            }
        }
        ASSERT_FALSE(tree.Failed()) << tree.Error();
        EXPECT_EQ(tree.Size(), truth.size());
        for (int i = 0; i < 40000; i += 7) {
            const std::int64_t k = p.key(i);
            auto it = truth.find(k);
            EXPECT_EQ(tree.Find(k), it == truth.end() ? std::nullopt : std::optional<std::uint64_t>(it->second)) << k;
        }
        for (auto [lo, hi] : {std::pair<std::int64_t, std::int64_t>{INT64_MIN, INT64_MAX}, {-50, 2500}, {900000, 999990},
                              {17, 17}, {5, 4}}) {
            std::vector<std::pair<std::int64_t, std::uint64_t>> got, want;
            tree.Range(lo, hi, [&](std::int64_t k, std::uint64_t v) {
                got.push_back({k, v});
                return true;
            });
            for (auto it = truth.lower_bound(lo); lo <= hi && it != truth.end() && it->first <= hi; ++it)
                want.push_back(*it);
            EXPECT_EQ(got, want) << lo << ".." << hi;
        }
    }
}

Cell Typed(std::string text, Cell::Form form, std::int64_t exact = 0, double real = 0, std::uint8_t scale = 0) {
    Cell c;
    c.text = std::move(text);
    c.form = form;
    c.exact = exact;
    c.real = real;
    c.scale = scale;
    return c;
}

void ExpectSameCells(const std::vector<Cell>& got, const std::vector<Cell>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].null, want[i].null);
        EXPECT_TRUE(got[i].text == want[i].text) << got[i].text.size() << " bytes against " << want[i].text.size();
        EXPECT_EQ(got[i].form, want[i].form);
        EXPECT_EQ(got[i].scale, want[i].scale);
        EXPECT_EQ(got[i].exact, want[i].exact);
        EXPECT_EQ(got[i].real, want[i].real);
    }
}

// Rows of every cell form, a row far larger than the store's cache, enough rows that the slot table's pages
// leave their cache, rows written again, taken out and dropped from the end.
TEST(RowStore, GivesBackEachRowAsItWasLastWritten) {
    test::TempDir dir;
    RowStore store(64 * 1024);
    ASSERT_TRUE(store.Open(dir.Path()));
    std::string large(3u << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 % 251);
    const std::vector<Cell> forms = {Typed("-12.50", Cell::Form::Exact, -1250, 0, 2),
                                     Typed("1.5e300", Cell::Form::Real, 0, 1.5e300),
                                     Typed("2024-05-06 07:08:09", Cell::Form::Temporal, 20240506070809),
                                     Typed(std::string("bytes\0with NUL", 14), Cell::Form::Text),
                                     Cell{"NULL", true},
                                     Typed("", Cell::Form::Text)};
    const std::vector<Cell> big = {Typed("7", Cell::Form::Exact, 7), Typed(large, Cell::Form::Text),
                                   Typed(large.substr(0, 70000), Cell::Form::Text)};
    auto small = [](std::size_t i) { return std::vector<Cell>{Typed(std::to_string(i), Cell::Form::Exact, static_cast<std::int64_t>(i))}; };

    EXPECT_EQ(store.Push(forms, 3), 0u);
    EXPECT_EQ(store.Push(big, 4), 1u);
    const std::size_t rows = 60000;  // more slots than the slot table's cache holds
    for (std::size_t i = 2; i < rows; ++i) store.Push(small(i), i);
    for (int pass = 0; pass < 2; ++pass) {  // the large row is read from its file each time
        ExpectSameCells(store.Get(1), big);
        ExpectSameCells(store.Get(0), forms);
    }
    for (std::size_t i = 2; i < rows; i += 997) ExpectSameCells(store.Get(i), small(i));
    EXPECT_EQ(store.Tag(1), 4u);
    EXPECT_EQ(store.Tag(rows - 1), rows - 1);

    // written again: the new cells, the same slot and tag; taken out and put back
    store.Put(0, big);
    store.Put(1, forms);
    ExpectSameCells(store.Get(0), big);
    ExpectSameCells(store.Get(1), forms);
    EXPECT_EQ(store.Tag(0), 3u);
    store.SetLive(5, false);
    EXPECT_FALSE(store.Live(5));
    EXPECT_EQ(store.Dead(), 1u);
    store.SetLive(5, true);
    EXPECT_TRUE(store.Live(5));
    EXPECT_EQ(store.Dead(), 0u);
    store.Shrink(10);
    EXPECT_EQ(store.Size(), 10u);
    EXPECT_EQ(store.Push(small(42), 1), 10u);
    ExpectSameCells(store.Get(10), small(42));
    EXPECT_FALSE(store.Failed()) << store.Error();
    // the cache holds no more than it was given
    EXPECT_LE(store.MemoryBytes(), 64u * 1024);
}

// A replay long enough that its key trees split, a unique text key of its own, the key itself updated, rows
// replaced through the text key and most rows deleted (the store is compacted): both halves leave the rows the
// server kept.
TEST(RowStoreReplay, ALongReplayLeavesTheRowsTheServerKept) {
    VELQUOR_REQUIRE_SERVER(s);
    test::ReferenceServer server(s);
    std::string err;
    ASSERT_TRUE(server.Run("CREATE TABLE t (id INT PRIMARY KEY, code VARCHAR(20) NOT NULL, qty INT, note TEXT, "
                           "UNIQUE KEY (code))", &err)) << err;
    std::vector<std::string> statements;
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
        const int id = static_cast<int>((static_cast<long>(i) * 1237) % n) + 1;  // every id once, out of order
        statements.push_back("INSERT INTO t VALUES (" + std::to_string(id) + ", 'Code-" + std::to_string(id) + "', " +
                             std::to_string(id % 50) + ", '" + std::string(static_cast<std::size_t>(id % 300), 'x') + "')");
    }
    for (int i = 1; i <= n; i += 7)
        statements.push_back("UPDATE t SET qty = qty + 1, code = 'moved-" + std::to_string(i) + "' WHERE id = " +
                             std::to_string(i));
    // the key itself, beyond every id there is, and a row replaced through its text key in another letter case
    statements.push_back("UPDATE t SET id = id + 100000 WHERE id BETWEEN 100 AND 400");
    for (int i = 2; i <= n; i += 11)
        statements.push_back("REPLACE INTO t VALUES (" + std::to_string(i + 200000) + ", 'CODE-" + std::to_string(i) +
                             "', 1, 'replaced')");
    statements.push_back("DELETE FROM t WHERE qty = 3");  // no key: every row is read
    for (int i = 1; i <= n; ++i)
        if (i % 5 != 0) statements.push_back("DELETE FROM t WHERE id = " + std::to_string(i));
    statements.push_back("DELETE FROM t WHERE id < 20");
    statements.push_back("INSERT INTO t VALUES (5, 'again', 5, NULL)");
    statements.push_back("UPDATE t SET note = CONCAT(note, '!') WHERE id > 100000 AND qty > 10");
    for (const std::string& st : statements) ASSERT_TRUE(server.Run(st, &err)) << st << ": " << err;
    const test::Rows kept = test::Sorted(server.Select("t"));
    ASSERT_GT(kept.size(), 500u);

    for (auto half : {test::ReplayRun::Half::Genlog, test::ReplayRun::Half::Binlog}) {
        SCOPED_TRACE(half == test::ReplayRun::Half::Genlog ? "general log" : "binary log");
        test::ReplayRun run(half);
        run.DefineFrom(server, "t");
        // the PRIMARY KEY and the UNIQUE KEY, as a table's definition gives them
        if (half == test::ReplayRun::Half::Genlog) {
            run.engine->m_pCurGenTable->m_arrUniqueKeys = {{0}, {1}};
            run.engine->m_pCurGenTable->m_bHasPrimaryKey = true;
        } else {
            run.engine->m_pCurBinTable->m_arrUniqueKeys = {{0}, {1}};
            run.engine->m_pCurBinTable->m_bHasPrimaryKey = true;
        }
        for (const std::string& st : statements) {
            run.Replay(st);
            ASSERT_EQ(run.engine->Replay().m_strReplayProblem, "") << st;
        }
        EXPECT_EQ(test::Sorted(run.Current()), kept);
    }
}

// UPDATEs and DELETEs that name their rows by a composite or a text unique key, in the forms logs hold (AND of
// the key's columns in either order, a row of values, IN lists, another letter case or trailing spaces the
// collation ignores): each reads only the rows its key values name, not every row of the table, and the rows
// left are the server's.
TEST(RowStoreReplay, ConditionsOnAnyUniqueKeyReadOnlyTheRowsTheyName) {
    VELQUOR_REQUIRE_SERVER(s);
    test::ReferenceServer server(s);
    const std::vector<std::string> creates = {
        "CREATE TABLE c (region INT NOT NULL, code VARCHAR(20) COLLATE utf8mb4_general_ci NOT NULL, qty INT, "
        "PRIMARY KEY (region, code))",
        "CREATE TABLE v (name VARCHAR(30) COLLATE utf8mb4_general_ci NOT NULL PRIMARY KEY, n INT NOT NULL, "
        "tag CHAR(8) COLLATE utf8mb4_bin NOT NULL, UNIQUE KEY (tag, n))"};
    std::map<std::string, TableReplayer> replay;
    std::string err;
    for (const std::string& create : creates) {
        ASSERT_TRUE(server.Run(create, &err)) << err;
        sql::TableDefinition d;
        ASSERT_TRUE(sql::ParseCreateTableDefinition(create, d, err)) << err;
        replay[d.table].Define(d);
    }
    std::size_t tag = 0;
    auto apply = [&](const std::string& table, const std::string& text) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(server.Run(text, &err)) << err;
        SqlStatement st;
        ASSERT_TRUE(ParseSqlStatement(text, st, err)) << err;
        const ReplayOutcome o = replay[table].Apply(st, "2024-05-06 07:08:09", ++tag);
        ASSERT_EQ(o.problem, "");
    };
    const int n = 2000;
    for (int from = 0; from < n; from += 500) {
        std::string c = "INSERT INTO c VALUES ", v = "INSERT INTO v VALUES ";
        for (int i = from; i < from + 500; ++i) {
            const std::string k = std::to_string(i);
            c += (i > from ? ", (" : "(") + std::to_string(i % 40) + ", 'K-" + k + "', " + k + ")";
            v += (i > from ? ", ('Name-" : "('Name-") + k + "', " + std::to_string(i % 7) + ", 'T" + k + "')";
        }
        apply("c", c);
        apply("v", v);
    }
    struct Case {
        std::string table;
        std::string statement;
        std::size_t rowsRead;  // the rows its key values name
    };
    const Case cases[] = {
        {"c", "UPDATE c SET qty = qty + 1 WHERE region = 7 AND code = 'K-7'", 1},
        {"c", "UPDATE c SET qty = 0 WHERE code = 'k-8' AND region = 8", 1},
        {"c", "DELETE FROM c WHERE (region, code) = (9, 'K-9')", 1},
        {"c", "UPDATE c SET qty = 5 WHERE (region, code) IN ((10, 'K-10'), (11, 'K-11'), (3, 'none'))", 2},
        {"c", "DELETE FROM c WHERE region IN (12, 13) AND code IN ('K-12', 'K-13', 'K-52')", 3},
        {"c", "UPDATE c SET code = 'moved' WHERE region = 14 AND code = 'K-14' AND qty > 10", 1},
        {"c", "UPDATE c SET region = 1, code = 'K-15' WHERE code = 'K-16' AND region = 16", 1},
        {"c", "DELETE FROM c WHERE region = 17 AND code = NULL", 0},
        {"v", "UPDATE v SET n = n + 7 WHERE name = 'Name-20 '", 1},
        {"v", "DELETE FROM v WHERE name IN ('NAME-21', 'name-22', 'Name-9999')", 2},
        {"v", "UPDATE v SET name = 'renamed' WHERE 'T24' = tag AND n = 3", 1},
        {"v", "DELETE FROM v WHERE tag = 't25' AND n = 4", 0},  // a binary collation: no row
        {"v", "UPDATE v SET n = 100 WHERE name = 'renamed' OR name = 'Name-30'", 2},
    };
    for (const Case& c : cases) {
        const std::size_t before = replay[c.table].RowsVisited();
        apply(c.table, c.statement);
        EXPECT_EQ(replay[c.table].RowsVisited() - before, c.rowsRead) << c.statement;
    }
    for (auto& [table, r] : replay) {
        test::Rows rows;
        for (const CellRow& row : r.Rows()) {
            rows.emplace_back();
            for (const Cell& cell : row) rows.back().push_back(cell.null ? "NULL" : cell.text);
        }
        EXPECT_EQ(test::Sorted(rows), test::Sorted(server.Select(table))) << table;
    }
}

// A session log of a table whose rows the scratch files cannot take: the export of its inserts fails with the
// reason in the log pane, instead of leaving a part file without them. The files may grow to a limit the log's
// table store and the CSV part stay under but the replay's rows, written again by each update, pass.
class ReplayScratchFull : public test::GenlogScanTest {
protected:
    void TearDown() override {
        ::setrlimit(RLIMIT_FSIZE, &m_limit);
        std::signal(SIGXFSZ, SIG_DFL);
        GenlogScanTest::TearDown();
    }
    rlimit m_limit{};
    test::TempDir dir;
};

TEST_F(ReplayScratchFull, TheExportFailsWithTheReason) {
    const std::string note(2000, 'n');
    std::string log =
        "/usr/sbin/mariadbd, Version: 10.11.6-MariaDB-0+deb12u1-log (Debian 12). started with:\n"
        "Tcp port: 3306  Unix socket: /run/mysqld/mysqld.sock\n"
        "Time\t\t    Id Command\tArgument\n"
        "240506  7:08:09\t    5 Connect\troot@localhost on shop using Socket\n"
        "\t\t    5 Query\tCREATE TABLE t (id INT PRIMARY KEY, note TEXT)\n";
    for (int i = 1; i <= 5; ++i)
        log += "\t\t    5 Query\tINSERT INTO t VALUES (" + std::to_string(i) + ", '" + note + "')\n";
    for (int k = 0; k < 600; ++k)
        log += "\t\t    5 Query\tUPDATE t SET note = '" + std::to_string(k) + note + "' WHERE id = " +
               std::to_string(1 + k % 5) + "\n";
    log += "\t\t    5 Query\tINSERT INTO t VALUES (6, 'the last row')\n";
    test::WriteFile(dir / "general.log", log);
    App().m_strDataFolder = dir.Path().string();
    Scan(dir / "general.log");
    const int index = IndexOf("shop", "t");
    ASSERT_GE(index, 0);

    test::GeneralCsvSave save(Engine(), index);
    ASSERT_TRUE(save.header);
    // From here no file of the process may grow past 512 KiB (a write past it fails, as on a full disk)
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &m_limit), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit low = m_limit;
    low.rlim_cur = 512 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
    Engine().RecoverSelectedTable(save.request, index);
    Engine().Export().CloseCsvGeneral();
    ::setrlimit(RLIMIT_FSIZE, &m_limit);

    EXPECT_TRUE(Engine().Export().ExportTableFailed());
    const std::vector<std::string> lines = target.LogLines();
    const auto said = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Statement replay of table t: the replay's working file cannot be written (File too large)") !=
               std::string::npos;
    });
    EXPECT_EQ(said, 1) << ::testing::PrintToString(lines);
    // the part holds the rows written before the failure, and not the insert after it
    const test::Rows rows = test::WithoutClosingCommas(
        test::ParseCsv(test::ReadWholeFile(save.out / "General Logs" / "shop" / "t_0.csv")));
    EXPECT_EQ(rows.size(), 1u + 5u);
}

}  // namespace
