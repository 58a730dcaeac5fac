// The real MySQL 5.6.40 and 5.7.22 data folders after a session of user DML (killed, and after a clean
// shutdown): a click on each table lists the statements the workload ran, the DELETE and UPDATE texts naming
// the row by its whole key (by every column, IS NULL for a null, in a table without one), the values as the
// server returns them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "RedoPassTestSupport.h"
#include "platform/MySqlValues.h"

namespace velquor::test {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> Click(CRecoveryEngine& e, Listing& seen, const std::string& table) {
    CVelquorApp& app = TheApp();
    for (std::size_t i = 0; i < app.m_arrTables.size(); ++i) {
        if (app.m_arrTables[i]->m_strDatabase != "shop" || app.m_arrTables[i]->m_strTable != table) continue;
        seen.Clear();
        app.m_nCurTable = static_cast<int>(i);
        e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), static_cast<int>(i));
        std::vector<std::string> out;
        for (const auto& en : seen.entries) out.push_back(en.m_strQuery);
        return out;
    }
    return {};
}

// The rows of one table in the folder's final_select.txt (the server's SELECT at the end): the lines after its
// header line, each cut at its tabs, up to the next header or the end.
std::vector<std::vector<std::string>> FinalRows(const std::string& archive, const std::string& header) {
    const auto fixtures = FixturesDir();
    if (!fixtures) return {};
    const std::string version = archive.substr(0, archive.find("-dml"));
    const std::string text = ReadWholeFile(*fixtures / "datadir" / (version + "-dml") / "final_select.txt");
    std::vector<std::vector<std::string>> rows;
    bool in = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line == header) {
            in = true;
            continue;
        }
        if (!in) continue;
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) break;
        std::vector<std::string> cells;
        for (std::size_t from = 0;;) {
            const std::size_t tab = line.find('\t', from);
            cells.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

TEST(RedoDmlFolders, DeletesAndUpdatesNameTheirRowByItsWholeKeyAndValuesReadAsTheServerGivesThem) {
    for (const auto& [archive, folder] : DmlDataFolders()) {
        SCOPED_TRACE(archive);
        const fs::path* data = RealDataFolder(archive, folder);
        if (!data) GTEST_SKIP() << "the DML data folder fixtures are absent";
        RecordingTarget target;
        Listing seen(target);
        CRecoveryEngine& e = ScanReal5717(*data, target);
        {
            // The scan's summary: the ROLLBACK'd INSERT and DELETE are counted apart, never as done; every filed
            // operation is in one of the counts.
            const CVelquorApp& app = TheApp();
            std::size_t filed = 0;
            for (const auto& t : app.m_arrTables) filed += t->m_arrRecOffset.size();
            EXPECT_EQ(app.m_nRedoRolledBack, 2);
            EXPECT_EQ(static_cast<std::size_t>(app.m_nRedoInserts + app.m_nRedoUpdates + app.m_nRedoDeletes +
                                               app.m_nRedoRolledBack),
                      filed);
        }
        EXPECT_EQ(Click(e, seen, "orders"),
                  (std::vector<std::string>{
                      "insert into `orders`( `order_id` , `line` , `item` , `amount` )  values  ( 100 , 1 , 1 , 12.50 ) ",
                      "insert into `orders`( `order_id` , `line` , `item` , `amount` )  values  ( 100 , 2 , 3 , 0.99 ) ",
                      "insert into `orders`( `order_id` , `line` , `item` , `amount` )  values  ( 101 , 1 , 2 , 5.00 ) ",
                      "UPDATE `orders` set `amount` = 6.00   where `order_id` = 101 and `line` = 1 ; ",
                      "Delete from `orders` where `order_id` = 100 and `line` = 2 ; "}));
        EXPECT_EQ(Click(e, seen, "notes"),
                  (std::vector<std::string>{"insert into `notes`( `txt` , `n` )  values  ( 'first note' , 1 ) ",
                                            "insert into `notes`( `txt` , `n` )  values  ( 'second note' , 2 ) ",
                                            "insert into `notes`( `txt` , `n` )  values  ( NULL , NULL ) ",
                                            "UPDATE `notes` set `n` = 20   where `txt` = 'second note' and `n` = 2 LIMIT 1 ; ",
                                            "Delete from `notes` where `txt` IS NULL and `n` IS NULL LIMIT 1 ; "}));
        const std::vector<std::string> items = Click(e, seen, "items");
        ASSERT_GE(items.size(), 5u);
        const std::string cols = "insert into `items`( `id` , `code` , `name` , `price` , `qty` , `weight` , `ratio` , "
                                 "`added` , `stamp` , `day` , `t` , `yr` , `kind` , `flags` , `big` , `tiny` , `raw` , "
                                 "`note` )  values  ( ";
        EXPECT_EQ(items[1], cols + "2 , 'B-002' , 'pear' , 2.50 , 5 , 1.75 , 1.5 , '2024-02-03 04:05:06' , NULL , "
                                   "'2024-02-03' , '-04:05:06' , '1999' , 'b' , '' , -1 , 127 , X'00' , NULL ) ");
        EXPECT_EQ(items[3], "UPDATE `items` set `name` = 'green apple' , `price` = 1.30 , `qty` = 7   where `id` = 1 ; ");
        EXPECT_EQ(items[4], "Delete from `items` where `id` = 2 ; ");
        // The ROLLBACK'd INSERT of id 9 and DELETE of id 3 are listed as rolled back, then the INSERT of id 4.
        ASSERT_EQ(items.size(), 8u);
        std::vector<std::string> kinds;
        for (const auto& en : seen.entries) kinds.push_back(en.m_strTransactionName);
        EXPECT_EQ(kinds, (std::vector<std::string>{"INSERT", "INSERT", "INSERT", "UPDATE", "DELETE", "ROLLED BACK INSERT",
                                                   "ROLLED BACK DELETE", "INSERT"}));
        EXPECT_EQ(items[5].substr(cols.size(), 20), "9 , 'Z-009' , 'rolle");
        EXPECT_EQ(items[6], "Delete from `items` where `id` = 3 ; ");
        EXPECT_EQ(items[7].substr(cols.size(), 20), "4 , 'D-004' , 'kiwi'");
        EXPECT_EQ(TheApp().m_nRecordCount, 6);  // the operations done
        const std::vector<std::string> lines = target.LogLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Redo log: 2 operations of shop.items were rolled back by the server; they are listed as such."),
                  lines.end());
        // The 20 KB LONGTEXT lies off the record; its BLOB pages are in the log, so the value is the workload's.
        std::string body;
        for (int k = 0; k < 1300; ++k) body += "0123456789abcdef";
        const std::vector<std::string> big = Click(e, seen, "big");
        ASSERT_FALSE(big.empty());
        EXPECT_EQ(big[0], "insert into `big`( `id` , `body` )  values  ( 1 , '" + body + "' ) ");
        for (const std::string& q : big) EXPECT_EQ(q.find(kRedoExternalValueText), std::string::npos) << q.substr(0, 200);
        // Its UPDATE stored a new off-page value (the undo record's type carries the external flag): the value
        // is rebuilt from the new BLOB pages, as long as the server's final row and ending as it does.
        const auto bigRows = FinalRows(archive, "id\tlength(body)\tright(body,8)");
        ASSERT_EQ(bigRows.size(), 1u);
        ASSERT_EQ(bigRows[0].size(), 3u);
        ASSERT_EQ(big.size(), 2u);
        EXPECT_EQ(big[1], "UPDATE `big` set `body` = '" + body + "tail'   where `id` = 1 ; ");
        EXPECT_EQ(std::to_string(body.size() + 4), bigRows[0][1]);
        EXPECT_EQ(big[1].substr(big[1].find("tail'") - 4, 8), bigRows[0][2]);
        if (archive.starts_with("mysql-5.7")) {
            // A JSON column beside a VIRTUAL one, which has no bytes in the record: the JSON values as text.
            const auto docRows = FinalRows(archive, "id\tdoc\tv");
            ASSERT_EQ(docRows.size(), 1u);
            ASSERT_EQ(docRows[0].size(), 3u);
            EXPECT_EQ(Click(e, seen, "docs"),
                      (std::vector<std::string>{
                          "insert into `docs`( `id` , `doc` )  values  ( 1 , " +
                              QuoteLiteral(R"({"n": 1, "tags": ["a", "b"]})") + " ) ",
                          "insert into `docs`( `id` , `doc` )  values  ( 2 , " + QuoteLiteral(R"({"n": 2, "name": "two"})") +
                              " ) ",
                          "UPDATE `docs` set `doc` = " + QuoteLiteral(docRows[0][1]) + "   where `id` = 1 ; ",
                          "Delete from `docs` where `id` = 2 ; "}));
        }
        const std::vector<std::string> lines2 = target.LogLines();
        for (const std::string& l : lines2) EXPECT_EQ(l.find("shop."), l.find("shop.items were rolled back")) << l;
    }
}

// Saving shop.items into a CSV file of rows: the rows the workload left, and none that the rolled-back
// transaction wrote (its INSERT of id 9 saved, or its DELETE of id 3 saving row 3 a second time as the row
// a DELETE removed).
TEST(RedoDmlFolders, ARolledBackTransactionIsNeverSaved) {
    struct Case {
        const char* archive;
        const char* folder;
        int layout;
    };
    for (const Case& c : {Case{"mysql-5.6.40-dml-clean.tar.gz", "data-clean", kLayoutRecord},
                          Case{"mysql-5.7.22-dml-killed.tar.gz", "data-killed", kLayoutRecord},
                          Case{"mysql-5.7.22-dml-killed.tar.gz", "data-killed", kLayoutTransaction}}) {
        SCOPED_TRACE(std::string(c.archive) + " layout " + std::to_string(c.layout));
        const fs::path* data = RealDataFolder(c.archive, c.folder);
        if (!data) GTEST_SKIP() << "the DML data folder fixtures are absent";
        RecordingTarget target;
        ScanReal5717(*data, target);
        const std::string csv = SaveRedoTableToCsv(target, "shop", "items", c.layout);
        ASSERT_FALSE(csv.empty());
        auto count = [&](const std::string& what) {
            std::size_t n = 0;
            for (std::size_t at = csv.find(what); at != std::string::npos; at = csv.find(what, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("Z-009"), 0u);
        EXPECT_EQ(count("C-003"), 1u);
        EXPECT_EQ(count("D-004"), 1u);
        if (c.layout == kLayoutTransaction) {
            // The update's own row, then the row before it, its strings quoted as an INSERT's are
            EXPECT_EQ(count("\"UPDATE\",\"UPDATE\",\"items\",\"UPDATE `items` set `name` = 'green apple'"), 1u) << csv;
            EXPECT_EQ(count("\"PREVIOUS VALUE\",\"INSERT\",\"items\",\"Insert into `items`("), 1u) << csv;
            EXPECT_EQ(count("values  ( 1 , 'A-001' , 'apple' , 1.25"), 2u) << csv;  // the insert and the row before
        }
        const std::vector<std::string> lines = target.LogLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Redo log: 2 operations of shop.items were rolled back by the server and are not saved."),
                  lines.end());
        ResetApp();
    }
}


}  // namespace
}  // namespace velquor::test
