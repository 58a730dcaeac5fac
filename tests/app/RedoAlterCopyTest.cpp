// A table that a copying ALTER TABLE rebuilt, in real redo logs of MySQL 5.6.40 and 5.7.22 (tests/data/README.md):
// the server copies the rows into a new table "#sql-...", moves the old table away as "#sql2-...", renames the new
// one into the name and drops the old one. The list shows one table: its rows before, the ALTER, its rows after;
// never a DROP, which a replay of the statements would run.
#include <gtest/gtest.h>

#include "RedoPassTestSupport.h"

namespace velquor::test {
namespace {
namespace fs = std::filesystem;

const std::string kAlter =
    "/* ALTER TABLE `keel`: a copying ALTER TABLE rebuilt the table here; its statement is not in the redo log */";

TEST(RedoAlterCopy, TheRowsBeforeAndAfterStayUnderTheTableWithTheAlterBetween) {
    // The workload's statements on dock.keel (the folders' binary logs hold the same rows).
    const std::vector<std::pair<std::string, std::string>> before = {
        {"INSERT", "insert into `keel`( `id` , `v` )  values  ( 1 , 'oak' ) "},
        {"INSERT", "insert into `keel`( `id` , `v` )  values  ( 2 , 'pine' ) "},
        {"INSERT", "insert into `keel`( `id` , `v` )  values  ( 3 , 'ash' ) "},
        {"UPDATE", "UPDATE `keel` set `v` = 'elm'   where `id` = 2 ; "}};
    const std::vector<std::pair<std::string, std::string>> after = {
        {"INSERT", "insert into `keel`( `id` , `v` , `w` )  values  ( 4 , 'teak' , 40 ) "},
        {"INSERT", "insert into `keel`( `id` , `v` , `w` )  values  ( 5 , 'fir' , 50 ) "},
        {"UPDATE", "UPDATE `keel` set `w` = 11   where `id` = 1 and `w` IS NULL ; "},
        {"DELETE", "Delete from `keel` where `id` = 3 ; "}};
    // 5.6's newest log block holds, past the bytes written into it, two insert undo records of keel that no
    // statement made (see the folders' README): they are no part of the log, and the list of each folder
    // ends at its last DELETE.
    for (const char* archive : {"mysql-5.6.40-alter-copy.tar.xz", "mysql-5.7.22-alter-copy.tar.xz"}) {
        SCOPED_TRACE(archive);
        const fs::path* data = TestDataFolder(archive, "data");
        ASSERT_TRUE(data) << "the archive could not be extracted";
        RecordingTarget target;
        Listing seen(target);
        CRecoveryEngine& e = ScanReal5717(*data, target);
        CVelquorApp& app = TheApp();
        // Both of the table's ids are listed as keel, and a click on either shows its whole history.
        std::vector<std::size_t> keel;
        for (std::size_t i = 0; i < app.m_arrTables.size(); ++i) {
            EXPECT_NE(app.m_arrTables[i]->m_strTable.rfind("#sql", 0), 0u) << app.m_arrTables[i]->m_strTable;
            if (app.m_arrTables[i]->m_strDatabase == "dock" && app.m_arrTables[i]->m_strTable == "keel") keel.push_back(i);
        }
        ASSERT_EQ(keel.size(), 2u);
        seen.Clear();
        app.m_nCurTable = static_cast<int>(keel.back());
        e.Pass().RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), static_cast<int>(keel.back()));
        std::vector<std::pair<std::string, std::string>> listed;
        for (const auto& en : seen.entries) listed.emplace_back(en.m_strTransactionName, en.m_strQuery);
        std::vector<std::pair<std::string, std::string>> want = before;
        want.emplace_back("ALTER", kAlter);
        want.insert(want.end(), after.begin(), after.end());
        EXPECT_EQ(listed, want);
        const auto lines = target.LogLines();
        const auto says = [&](const std::string& start) {
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
        };
        EXPECT_EQ(says("The table keel of database dock was rebuilt by a copying ALTER TABLE with other columns: the "
                       "rows of the table of id " + std::to_string(app.m_arrTables[keel.front()]->m_ullTableId) +
                       " are read with the definition the dictionary rows of the redo log give it"),
                  1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "Redo log: 3 row operations of dock.keel are the copy a copying ALTER TABLE made of the "
                             "rows listed before it; they are not listed again."),
                  1)
            << testing::PrintToString(lines);
        // The save of statements writes the ALTER where the list has it, and no DROP.
        const auto csv = ParseCsv(SaveRedoTableToCsv(target, "dock", "keel", kLayoutTransaction, true));
        int alters = 0;
        for (const auto& row : csv) {
            ASSERT_GE(row.size(), 4u);
            EXPECT_NE(row[0], "DROP");
            if (row[0] != "ALTER") continue;
            ++alters;
            EXPECT_EQ(row[3], kAlter);
        }
        EXPECT_EQ(alters, 1);
        ResetApp();
    }
}

}  // namespace
}  // namespace velquor::test
