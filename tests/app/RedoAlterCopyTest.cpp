// A table that a copying ALTER TABLE rebuilt, in real redo logs of MySQL 5.6.40 and 5.7.22 (tests/data/README.md):
// the server copies the rows into a new table "#sql-...", moves the old table away as "#sql2-...", renames the new
// one into the name and drops the old one. The list shows one table: its rows before, the ALTER, its rows after;
// never a DROP, which a replay of the statements would run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "RedoPassTestSupport.h"

namespace velquor::test {
namespace {
namespace fs = std::filesystem;

const std::string kAlter =
    "/* ALTER TABLE `keel`: a copying ALTER TABLE rebuilt the table here; its statement is not in the redo log */";

// The ALTER TABLE statements of a folder's general log, in order: the truth a replay runs where the list has its
// ALTER entries (the redo log holds their effect, not their text).
std::vector<std::string> LoggedAlters(const fs::path& data) {
    std::vector<std::string> out;
    static const std::regex alter("\\bQuery\\t(ALTER TABLE .*)$");
    std::istringstream in(ReadWholeFile(data / "general.log"));
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, alter)) out.push_back(m[1].str());
    }
    return out;
}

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
        e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), static_cast<int>(keel.back()));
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

// What the list and the save of statements hold of fjd.hull in the alter-copy-twice folders (tests/data/README.md):
// the workload's row operations with an ALTER where each ALTER TABLE ran.
const std::vector<std::pair<std::string, std::string>>& TwiceWorkloadEntries() {
    const std::string alter =
        "/* ALTER TABLE `hull`: a copying ALTER TABLE rebuilt the table here; its statement is not in the redo log */";
    static const std::vector<std::pair<std::string, std::string>> want = {
        {"INSERT", "insert into `hull`( `id` , `v` , `d` )  values  ( 1 , 'oak' , 14.14 ) "},
        {"INSERT", "insert into `hull`( `id` , `v` , `d` )  values  ( 2 , 'pine' , -3.50 ) "},
        {"INSERT", "insert into `hull`( `id` , `v` , `d` )  values  ( 3 , 'ash' , NULL ) "},
        {"UPDATE", "UPDATE `hull` set `v` = 'elm' , `d` = 7.25   where `id` = 2 ; "},
        {"ALTER", alter},
        {"INSERT", "insert into `hull`( `id` , `v` , `d` , `w` )  values  ( 4 , 'teak' , 1234.56 , 40 ) "},
        {"INSERT", "insert into `hull`( `id` , `v` , `d` , `w` )  values  ( 5 , 'fir' , 0.01 , 50 ) "},
        {"UPDATE", "UPDATE `hull` set `d` = 99.99 , `w` = 11   where `id` = 1 and `d` = 14.14 and `w` IS NULL ; "},
        {"DELETE", "Delete from `hull` where `id` = 3 ; "},
        {"ALTER", alter},
        {"INSERT", "insert into `hull`( `id` , `v` , `d` )  values  ( 6 , 'yew' , 66.60 ) "},
        {"INSERT", "insert into `hull`( `id` , `v` , `d` )  values  ( 7 , 'box' , -0.07 ) "},
        {"UPDATE", "UPDATE `hull` set `d` = 5.55   where `id` = 4 and `d` = 1234.56 ; "},
        {"DELETE", "Delete from `hull` where `id` = 5 ; "}};
    return want;
}

// The entries of database.table that a scan of the folder lists when the table's last generation is clicked;
// `places` gets the places of the tables of that name in the tree. With programLoader, the scan reads the .frm
// files with the program's own loader, as the user's scan does.
std::vector<std::pair<std::string, std::string>> ListedTable(const fs::path& data, const std::string& database,
                                                             const std::string& table, RecordingTarget& target,
                                                             std::vector<std::size_t>& places, bool programLoader = false) {
    Listing seen(target);
    CRecoveryEngine& e = programLoader ? FreshEngine(data, &target) : ScanReal5717(data, target);
    if (programLoader) {
        TheApp().m_nServerVersion = 5;
        e.Redo().ScanRedoLogForSchema((data / "ib_logfile0").string());
    }
    CVelquorApp& app = TheApp();
    places.clear();
    for (std::size_t i = 0; i < app.m_arrTables.size(); ++i) {
        EXPECT_NE(app.m_arrTables[i]->m_strTable.rfind("#sql", 0), 0u) << app.m_arrTables[i]->m_strTable;
        if (app.m_arrTables[i]->m_strDatabase == database && app.m_arrTables[i]->m_strTable == table) places.push_back(i);
    }
    std::vector<std::pair<std::string, std::string>> listed;
    if (!places.empty()) {
        seen.Clear();
        app.m_nCurTable = static_cast<int>(places.back());
        e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), static_cast<int>(places.back()));
        for (const auto& en : seen.entries) listed.emplace_back(en.m_strTransactionName, en.m_strQuery);
    }
    target.onSend = {};  // the listing ends here
    return listed;
}

// Two copying ALTER TABLEs in one connection (tests/data/README.md): both copies are "#sql-P_T" of the same name and
// both move the table they replace away as "#sql2-P-T". On 5.6 a copy's SYS_TABLES row follows the bootstrap's
// SYS_TABLESPACES row, of the same length as a three-letter database's copy name, so its insert writes the row's
// data without its header. The list shows three generations of one table with an ALTER between each, every row
// operation of the workload, its DECIMALs as numbers, and no DROP.
TEST(RedoAlterCopy, TwoCopiesOfOneConnectionListEveryOperationAndNoDrop) {
    const auto& want = TwiceWorkloadEntries();
    for (const char* archive : {"mysql-5.6.40-alter-copy-twice.tar.xz", "mysql-5.7.22-alter-copy-twice.tar.xz"}) {
        SCOPED_TRACE(archive);
        const fs::path* data = TestDataFolder(archive, "data");
        ASSERT_TRUE(data) << "the archive could not be extracted";
        RecordingTarget target;
        std::vector<std::size_t> hull;
        const auto listed = ListedTable(*data, "fjd", "hull", target, hull);
        CVelquorApp& app = TheApp();
        ASSERT_EQ(hull.size(), 3u);
        // Each generation is read with its own columns: the first and the last have three, the middle one four.
        EXPECT_EQ(app.m_arrTables[hull[0]]->m_lstColumnNames.size(), 3u);
        EXPECT_EQ(app.m_arrTables[hull[1]]->m_lstColumnNames.size(), 4u);
        EXPECT_EQ(app.m_arrTables[hull[2]]->m_lstColumnNames.size(), 3u);
        EXPECT_EQ(listed, want);
        for (const std::string& line : target.LogLines()) {
            // The copies are named by the table they became, never as tables of their own.
            EXPECT_EQ(line.find("fjd.#sql"), std::string::npos) << line;
            EXPECT_EQ(line.find("table #sql"), std::string::npos) << line;
            EXPECT_EQ(line.find("stored bytes"), std::string::npos) << line;
            EXPECT_EQ(line.find("have no definition"), std::string::npos) << line;
        }

        // The save of statements, nothing clicked before: the same, with no DROP.
        const auto csv = ParseCsv(SaveRedoTableToCsv(target, "fjd", "hull", kLayoutTransaction, true));
        std::vector<std::pair<std::string, std::string>> saved;
        for (std::size_t k = 1; k < csv.size(); ++k) {
            ASSERT_GE(csv[k].size(), 4u);
            if (csv[k][0] != "PREVIOUS VALUE") saved.emplace_back(csv[k][0], csv[k][3]);
        }
        EXPECT_EQ(saved, want);

        // The statements replayed into an empty copy of the schema, the workload's ALTERs run where the list has
        // them, give the rows the crash-recovered server holds (the 5.6 and 5.7 folders restarted).
        const auto server = TestMariaDb();
        if (!server) {
            ResetApp();
            continue;
        }
        const std::vector<std::string> alters = LoggedAlters(*data);
        ASSERT_EQ(alters.size(), 2u);
        DbConnection check;
        ASSERT_TRUE(check.Open(TestServerConnectionString(*server)));
        const std::string db = "alter_twice_" + std::to_string(::getpid());
        RunChecked(check, "DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
        RunChecked(check, "CREATE DATABASE " + QuoteIdentifier(db));
        RunChecked(check, "USE " + QuoteIdentifier(db));
        RunChecked(check, "CREATE TABLE hull (id INT NOT NULL PRIMARY KEY, v VARCHAR(20) NOT NULL, d DECIMAL(6,2) NULL)");
        std::size_t nextAlter = 0;
        for (const auto& [kind, query] : saved) RunChecked(check, kind == "ALTER" ? alters.at(nextAlter++) : query);
        DbResult rows;
        RunChecked(check, "SELECT id, v, d FROM hull ORDER BY id", &rows);
        const std::vector<std::vector<std::optional<std::string>>> recovered = {
            {"1", "oak", "99.99"}, {"2", "elm", "7.25"}, {"4", "teak", "5.55"}, {"6", "yew", "66.60"}, {"7", "box", "-0.07"}};
        EXPECT_EQ(rows.m_rows, recovered);
        RunChecked(check, "DROP DATABASE " + QuoteIdentifier(db));
        ResetApp();
    }
}

// A .frm file that is there but gives no column (cut short in its header, empty, of another version) says so in its
// line, and the table is then defined, as for a missing file, by the dictionary rows its CREATE wrote into the
// log: it lists what it does with the whole file (DECIMALs from the folder's general or binary log). On the
// alter-copy-twice folders and on the dml2 folders' beacon, a table of one generation.
TEST(RedoDamagedFrm, AFrmFileThatGivesNoColumnLeavesTheTableToTheDictionaryRows) {
    struct Damage {
        const char* name;
        std::function<std::string(std::string)> apply;
        const char* line;
    };
    const std::vector<Damage> damages = {
        {"cut short", [](std::string b) { return b.substr(0, 40); },
         "is damaged: the file is cut short: 40 bytes, where its header alone needs 64"},
        {"empty", [](std::string) { return std::string(); }, "was not read: the file is empty"},
        {"wrong version", [](std::string b) { b[2] = 99; return b; },
         "was not read: its version byte 99 is not that of a table definition"},
    };
    struct Folder {
        const fs::path* data;
        const char* name;
        const char* database;
        const char* table;
    };
    std::vector<Folder> folders;
    for (const char* archive : {"mysql-5.6.40-alter-copy-twice.tar.xz", "mysql-5.7.22-alter-copy-twice.tar.xz"}) {
        folders.push_back({TestDataFolder(archive, "data"), archive, "fjd", "hull"});
        ASSERT_TRUE(folders.back().data) << "the archive could not be extracted";
    }
    for (const char* archive : {"mysql-5.6.40-dml2-killed.tar.gz", "mysql-5.7.22-dml2-killed.tar.gz"})
        if (const fs::path* data = RealDataFolder(archive, "data-killed")) folders.push_back({data, archive, "harbor", "beacon"});
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.name);
        std::vector<std::size_t> places;
        std::vector<std::pair<std::string, std::string>> whole;
        {
            RecordingTarget target;
            whole = ListedTable(*folder.data, folder.database, folder.table, target, places, true);
            ASSERT_FALSE(whole.empty());
            ResetApp();
        }
        for (const Damage& damage : damages) {
            SCOPED_TRACE(damage.name);
            TempDir copy;
            fs::copy(*folder.data, copy.Path(), fs::copy_options::recursive);
            const fs::path frm = copy.Path() / folder.database / (std::string(folder.table) + ".frm");
            const std::string bytes = damage.apply(ReadWholeFile(frm));
            {
                std::ofstream out(frm, std::ios::binary | std::ios::trunc);
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            }
            RecordingTarget target;
            const auto listed = ListedTable(copy.Path(), folder.database, folder.table, target, places, true);
            ASSERT_FALSE(places.empty());
            // Each has its columns, so that a click on it lists its rows, never a notice of a missing file.
            for (const std::size_t i : places) EXPECT_FALSE(TheApp().m_arrTables[i]->m_lstColumnNames.empty());
            EXPECT_EQ(listed, whole);
            const auto lines = target.LogLines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find(std::string(folder.table) + ".frm " + damage.line) != std::string::npos;
            })) << testing::PrintToString(lines);
            for (const std::string& line : lines) {
                EXPECT_EQ(line.find("have no definition"), std::string::npos) << line;
                EXPECT_EQ(line.find("stored bytes"), std::string::npos) << line;
            }
            ResetApp();
        }
    }
}

}  // namespace
}  // namespace velquor::test
