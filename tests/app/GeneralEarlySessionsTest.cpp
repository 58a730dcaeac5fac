// Real general logs of MySQL 5.7.22 and 5.6.40 that begin while sessions already ran (tests/data/README.md): one
// switched on mid-session (SET GLOBAL general_log=ON), one rotated (the file moved away, then FLUSH LOGS). Three
// sessions had chosen their database before the log began; every statement they ran after it is listed under its
// table, the database taken from the session's later USE, else from the only database of the folder with a table
// of the name, else under a branch that says the database is unknown, with one line in the log pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "../genlog/GenlogScanSupport.h"
#include "RedoTestSupport.h"
#include "app/TreeModel.h"
#include "genlog/GeneralLogReader.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

using Listed = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

class GeneralEarlySessions : public GenlogScanTest {
protected:
    // Every table's statements as the tree's click lists them: "database.table" -> (kind, text)
    Listed ListAll() {
        Listed out;
        std::vector<structQueryListAll> entries;
        std::vector<std::vector<std::string>> rows;
        ListInto(target, entries, rows);
        for (std::size_t i = 0; i < App().m_arrGeneralTables.size(); ++i) {
            const GeneralLogInfo& t = *App().m_arrGeneralTables[i];
            entries.clear();
            App().m_nCurTable = static_cast<int>(i);
            Engine().RecoverSelectedTable(RunRequest::Browse(LogKind::General), static_cast<int>(i));
            auto& list = out[t.m_strDatabase + "." + t.m_strTable];
            for (const auto& e : entries) list.emplace_back(e.m_strTransactionName, e.m_strQuery);
        }
        return out;
    }
};

TEST_F(GeneralEarlySessions, StatementsOfSessionsThatBeganBeforeTheLogAreListedUnderTheirTables) {
    const std::string unknown = std::string(genlog::kUnknownDatabase);
    const std::string guessed = " (rows uncertain)";
    // The workload's statements after the log began (the servers' final rows agree with them: README)
    const Listed want = {
        {"shop.item",
         {{"insert" + guessed, "INSERT INTO item VALUES (2,'two'),(3,'three')"},
          {"update" + guessed, "UPDATE item SET name='TWO' WHERE id=2"},
          {"insert", "INSERT INTO item VALUES (4,'four')"}}},
        {"depot.crate",
         {{"insert" + guessed, "INSERT INTO crate VALUES (1,10)"},
          {"insert" + guessed, "INSERT INTO crate VALUES (2,20),(3,30)"},
          {"delete" + guessed, "DELETE FROM crate WHERE id=1"},
          {"insert", "INSERT INTO crate VALUES (9,90)"}}},
        {unknown + ".note",
         {{"insert" + guessed, "INSERT INTO note VALUES (1,'n1')"},
          {"update" + guessed, "UPDATE note SET t='n1b' WHERE id=1"},
          {"insert" + guessed, "INSERT INTO note VALUES (2,'n2')"}}},
    };
    for (const auto& [archive, log] : {std::pair<std::string, std::string>{"mysql-5.7.22-genlog-mid-session.tar.xz", "mid.log"},
                                       {"mysql-5.6.40-genlog-rotated.tar.xz", "general.log"}}) {
        SCOPED_TRACE(archive);
        const fs::path* root = TestDataArchive(archive);
        ASSERT_TRUE(root) << "the archive could not be extracted";
        const fs::path folder = *root / "data";
        const fs::path* data = &folder;
        App().m_strDataFolder = data->string();
        App().m_strDataDir = data->string() + "/";
        const std::size_t before = target.LogLines().size();
        Scan(*data / log);
        const Listed got = ListAll();
        // Each table's CREATE-less define record lists nothing of its own: only the statements
        Listed statements;
        for (const auto& [name, list] : got)
            if (!list.empty()) statements[name] = list;
        EXPECT_EQ(statements, want);
        auto lines = target.LogLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "General log: 8 statements came from sessions that chose their database before the log "
                             "began (the log was switched on or rotated while they ran): 2 are listed under the "
                             "database of the session's later USE, 3 under the only database that has a table of the "
                             "name and 3 under \"" + unknown + "\", as nothing tells which database has their table; "
                             "the database is inferred and those statements are marked."),
                  1)
            << testing::PrintToString(lines);
        // Counted as what they are
        EXPECT_EQ(App().m_nGeneralInserts, 7);
        EXPECT_EQ(App().m_nGeneralUpdates, 2);
        EXPECT_EQ(App().m_nGeneralDeletes, 1);
    }
}

// Every statement of a real 5.7.22 log is listed (tests/data/README.md): a table the log never creates and the
// folder has no .frm of keeps its statements, CREATE TABLE ... AS SELECT (with and without a column list) makes a
// table that lists its later statements, and a log of statements of no table has them as Other Transactions.
TEST_F(GeneralEarlySessions, EveryTableAndStatementOfTheLogIsListed) {
    const fs::path* root = TestDataArchive("mysql-5.7.22-genlog-listing.tar.xz");
    ASSERT_TRUE(root) << "the archive could not be extracted";
    const fs::path allFolder = *root / "all", noneFolder = *root / "none";
    const fs::path* all = &allFolder;
    App().m_strDataFolder = all->string();
    Scan(*all / "all.log");
    const Listed want = {
        {"ghost.shade",
         {{"insert", "INSERT INTO shade VALUES (1,'a'),(2,'b')"},
          {"update", "UPDATE shade SET v='B' WHERE id=2"},
          {"insert", "INSERT INTO shade VALUES (3,'c')"},
          {"delete", "DELETE FROM shade WHERE id=1"}}},
        {"ghost.copy1",
         {{"create", "CREATE TABLE copy1 AS SELECT id, v FROM shade"},
          {"insert", "INSERT INTO copy1 VALUES (10,'x')"},
          {"update", "UPDATE copy1 SET v='y' WHERE id=10"}}},
        {"ghost.copy2",
         {{"create", "CREATE TABLE copy2 (n INT PRIMARY KEY) SELECT id AS n FROM shade WHERE id > 2"},
          {"insert", "INSERT INTO copy2 VALUES (20)"}}},
    };
    Listed got = ListAll();
    for (auto& [name, list] : got)
        for (auto& [kind, text] : list) kind = kind.substr(0, kind.find(' '));
    EXPECT_EQ(got, want);

    const fs::path* none = &noneFolder;
    App().m_strDataFolder = none->string();
    Scan(*none / "none.log");
    EXPECT_TRUE(App().m_arrGeneralTables.empty());
    std::vector<std::string> others;
    for (const KeptStatement& k : Others()) others.push_back(k.text);
    EXPECT_EQ(others, (std::vector<std::string>{"SELECT 1", "SELECT @@version", "SET @a=5", "SELECT @a", "SHOW DATABASES",
                                                "SET GLOBAL general_log=OFF"}));
    // ... which the tree shows, so that they can be clicked and saved
    MemoryTree tree;
    CLogTree model{tree};
    App().m_bDataDirSelected = 1;
    App().m_bTreeReset = App().m_bTreeRedoAdded = App().m_bTreeBinaryAdded = 0;
    App().m_strRedoLog.clear();
    App().m_strRedoLogCurrent.clear();
    App().m_strBinlogPath.clear();
    model.BuildLogTree(App());
    TreeItem branch = FindChild(tree, tree.Root(), App().m_strGeneralLabel);
    ASSERT_TRUE(branch);
    std::vector<std::string> children;
    for (TreeItem c : Children(tree, branch)) children.push_back(tree.Text(c));
    EXPECT_EQ(children, std::vector<std::string>{"Other Transaction"});
}

}  // namespace
