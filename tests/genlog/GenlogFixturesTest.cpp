// The scan on general logs written by real servers (../shared/fixtures/genlog).
#include "GenlogScanSupport.h"

using namespace velquor;
using velquor::test::KeptStatement;

namespace {

// Scans logs of several layouts and compares the statements that belong to no table, as pairs of
// time and text, along with the counters, the size text and the server version. Some tests scan
// several files one after another with the same engine, and each check expects the results of the
// latest scan alone.
class GenlogFixtures : public test::GenlogScanTest {};

// Compared byte for byte: the blank before the first line feed and the indentation of the later
// lines belong to the logged statement, and no line feed follows the last line.
const std::string kSelectFoo =
    "SELECT foo \n"
    "                         FROM tbl\n"
    "                         WHERE col=12345\n"
    "                         ORDER BY col";

TEST_F(GenlogFixtures, OldLayoutWithMultiLineQueries) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    Scan(fx / "genlog/genlog001.txt");
    EXPECT_EQ(Others(), (std::vector<KeptStatement>{
                            {"2005-10-07 21:55:24", kSelectFoo},
                            {"2006-12-26 15:42:36", "SELECT DISTINCT col FROM tbl WHERE foo=20061219"},
                        }));
    // Both statements are SELECTs, so they count as other and create no table entry.
    EXPECT_EQ(App().m_nGeneralOther, 2);
    EXPECT_TRUE(Tables().empty());
    EXPECT_EQ(App().m_nGeneralCreates + App().m_nGeneralInserts + App().m_nGeneralDeletes + App().m_nGeneralUpdates, 0);
    EXPECT_EQ(Engine().m_strGenLogSizeText, "464 BYTE");

    // The second scan must replace the first one's results: two statements are expected here, not
    // four.
    Scan(fx / "genlog/genlog002.txt");
    auto others = Others();
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0], (KeptStatement{"2010-02-11 00:55:24",
                                        "SELECT category_id\n"
                                        "                FROM auction_category_map \n"
                                        "                WHERE auction_id = '3015563'"}));
    EXPECT_EQ(others[1].time, "2010-02-11 00:55:24");
    EXPECT_TRUE(others[1].text.starts_with("SELECT auction_id, auction_title_en AS title, close_time,\n"
                                           "                                         number_of_items_per_lot, \n"))
        << others[1].text;
    // the last statement runs to the end of the file, without its final line feed
    EXPECT_TRUE(others[1].text.ends_with("\n                ORDER BY close_time ASC\n                LIMIT 500"))
        << others[1].text;
    // Twelve line feeds separate thirteen lines; keeping the file's final line feed would give
    // thirteen.
    EXPECT_EQ(std::count(others[1].text.begin(), others[1].text.end(), '\n'), 12);
}

TEST_F(GenlogFixtures, EditedOldLayoutsMissingStampsAndRefusedLogins) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    // a stamp with extra blanks, and entries without stamps keep the time of the last stamped entry
    Scan(fx / "genlog/genlog003.txt");
    // The second statement has its own time, 2006-12-26 15:42:36, in the first fixture; here it
    // takes 2005-10-07 21:55:24 from the entry before it.
    EXPECT_EQ(Others(), (std::vector<KeptStatement>{
                            {"2005-10-07 21:55:24", kSelectFoo},
                            {"2005-10-07 21:55:24", "SELECT DISTINCT col FROM tbl WHERE foo=20061219"},
                        }));
    // no stamp at all: the statement is kept with an empty time
    Scan(fx / "genlog/genlog004.txt");
    // The empty time also shows that the last stamp of the previous scan is not carried over into
    // the next file.
    EXPECT_EQ(Others(), (std::vector<KeptStatement>{{"", "BEGIN"}}));
    EXPECT_TRUE(Tables().empty());
}

TEST_F(GenlogFixtures, Mysql57IsoStampsAndLinuxHeader) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    // Emptied first so that the version checked below must have been read from this log's header.
    Engine().m_strServerVersion.clear();
    Scan(fx / "genlog/genlog005.txt");
    EXPECT_EQ(Engine().m_strServerVersion, "5.7");
    auto others = Others();
    ASSERT_EQ(others.size(), 11u);
    // Times are stored in the same form as for the old layout: date, one blank, then the time to
    // the second.
    for (const auto& o : others) EXPECT_EQ(o.time, "2016-06-07 19:07:02");
    EXPECT_EQ(others[0].text, "SET CHARACTER SET 'utf8mb4'");
    EXPECT_EQ(others[1].text, "SET collation_connection = 'utf8mb4_unicode_ci'");
    EXPECT_EQ(others[2].text, "SELECT 1 FROM mysql.user LIMIT 1");
    EXPECT_EQ(others[5].text, "SELECT USER()");
    EXPECT_EQ(others[10].text,
              "SELECT `tab` FROM `phpmyadmin`.`pma__usergroups` WHERE `allowed` = 'N' AND `tab` LIKE 'server%' AND "
              "`usergroup` = (SELECT usergroup FROM `phpmyadmin`.`pma__users` WHERE `username` = 'root')");
    // every Query line of the file is one statement, none has a line feed
    for (const auto& o : others) EXPECT_EQ(o.text.find('\n'), std::string::npos) << o.text;
    // Equal to the number of statements kept above, so each one counted as other was also listed
    // without a table.
    EXPECT_EQ(App().m_nGeneralOther, 11);
    EXPECT_TRUE(Tables().empty());
    // Larger sizes are shown in KB with one decimal, where the 464 bytes of the first fixture are
    // shown as BYTE.
    EXPECT_EQ(Engine().m_strGenLogSizeText, "2.2 KB");
    EXPECT_EQ(Engine().GeneralLog().m_strGenLogPath, (fx / "genlog/genlog005.txt").string());
}

}  // namespace
