// The real MySQL 5.6.40 and 5.7.22 data folders after a session of user DML (killed, and after a clean
// shutdown): a click on each table lists the statements the workload ran, the DELETE and UPDATE texts naming
// the row by its whole key (by every column, IS NULL for a null, in a table without one), the values as the
// server returns them.
#include <gtest/gtest.h>

#include "RedoPassTestSupport.h"

namespace velquor::test {
namespace {
namespace fs = std::filesystem;

// Plays a user's click on a table of the shop database and returns the statements it lists, which
// the test compares for four real data folders. The scan must come first, since it fills the app's
// table list that Click searches. The click then sets the app's view state and lets the engine
// send its rows to the listing. A table that is not found gives an empty list, so the comparison
// fails instead of reading a wrong table.
std::vector<std::string> Click(CRecoveryEngine& e, Listing& seen, const std::string& table) {
    CVelquorApp& app = TheApp();
    for (std::size_t i = 0; i < app.m_arrTables.size(); ++i) {
        if (app.m_arrTables[i]->m_strDatabase != "shop" || app.m_arrTables[i]->m_strTable != table) continue;
        // One listing serves all the clicks of a folder; without this the statements of the table
        // before would head the result.
        seen.Clear();
        app.m_bViewRedo = 1;
        app.m_nCurTable = static_cast<int>(i);
        // The redo view and the current table are set before this call, as they are part of the
        // state a real click leaves.
        e.RecoverSelectedTable(static_cast<int>(i));
        std::vector<std::string> out;
        for (const auto& en : seen.entries) out.push_back(en.m_strQuery);
        return out;
    }
    return {};
}

TEST(RedoDmlFolders, DeletesAndUpdatesNameTheirRowByItsWholeKeyAndValuesReadAsTheServerGivesThem) {
    // Killed and cleanly stopped servers share one set of expected texts: the shutdown must make
    // no difference to what is listed.
    for (const auto& [archive, folder] : std::vector<std::pair<std::string, std::string>>{
             {"mysql-5.6.40-dml-killed.tar.gz", "data-killed"}, {"mysql-5.6.40-dml-clean.tar.gz", "data-clean"},
             {"mysql-5.7.22-dml-killed.tar.gz", "data-killed"}, {"mysql-5.7.22-dml-clean.tar.gz", "data-clean"}}) {
        SCOPED_TRACE(archive);
        const fs::path* data = RealDataFolder(archive, folder);
        // The skip leaves the whole test, so the first missing archive also ends the run for those
        // after it.
        if (!data) GTEST_SKIP() << "the DML data folder fixtures are absent";
        RecordingTarget target;
        Listing seen(target);
        CRecoveryEngine& e = ScanReal5717(*data, target);
        // The key has two columns, and both stand in each WHERE; `line` = 2 alone could also match
        // a row of another order.
        EXPECT_EQ(Click(e, seen, "orders"),
                  (std::vector<std::string>{
                      "insert into `orders`( `order_id` , `line` , `item` , `amount` )  values  ( 100 , 1 , 1 , 12.50 ) ",
                      "insert into `orders`( `order_id` , `line` , `item` , `amount` )  values  ( 100 , 2 , 3 , 0.99 ) ",
                      "insert into `orders`( `order_id` , `line` , `item` , `amount` )  values  ( 101 , 1 , 2 , 5.00 ) ",
                      "UPDATE `orders` set `amount` = 6.00   where `order_id` = 101 and `line` = 1 ; ",
                      "Delete from `orders` where `order_id` = 100 and `line` = 2 ; "}));
        // Without a key the WHERE holds the old values: n is set to 20 where it is still 2. The
        // null row needs IS NULL, because a comparison with = NULL matches no row.
        EXPECT_EQ(Click(e, seen, "notes"),
                  (std::vector<std::string>{"insert into `notes`( `txt` , `n` )  values  ( 'first note' , 1 ) ",
                                            "insert into `notes`( `txt` , `n` )  values  ( 'second note' , 2 ) ",
                                            "insert into `notes`( `txt` , `n` )  values  ( NULL , NULL ) ",
                                            "UPDATE `notes` set `n` = 20   where `txt` = 'second note' and `n` = 2 ; ",
                                            "Delete from `notes` where `txt` IS NULL and `n` IS NULL ; "}));
        const std::vector<std::string> items = Click(e, seen, "items");
        // Stops here on a short list, because the entries up to items[4] are read below.
        ASSERT_GE(items.size(), 5u);
        const std::string cols = "insert into `items`( `id` , `code` , `name` , `price` , `qty` , `weight` , `ratio` , "
                                 "`added` , `stamp` , `day` , `t` , `yr` , `kind` , `flags` , `big` , `tiny` , `raw` , "
                                 "`note` )  values  ( ";
        // Row 2 holds the awkward values: a negative time, an empty text beside real NULLs, and a
        // zero byte that is written as X'00'.
        EXPECT_EQ(items[1], cols + "2 , 'B-002' , 'pear' , 2.50 , 5 , 1.75 , 1.5 , '2024-02-03 04:05:06' , NULL , "
                                   "'2024-02-03' , '-04:05:06' , '1999' , 'b' , '' , -1 , 127 , X'00' , NULL ) ");
        // Only the three changed columns are set, and the key alone finds the row.
        EXPECT_EQ(items[3], "UPDATE `items` set `name` = 'green apple' , `price` = 1.30 , `qty` = 7   where `id` = 1 ; ");
        EXPECT_EQ(items[4], "Delete from `items` where `id` = 2 ; ");
    }
}

}  // namespace
}  // namespace velquor::test
