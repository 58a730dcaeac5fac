// The rows events of the real fixtures decoded the way the per-table pass does it, row image by row image and
// value by value, against the generating SQL and against a reference decoder written by others
// (mysqlbinlog -vv --base64-output=decode-rows of Debian's mariadb-client); and one recorded row decoded again
// from its stored position.
#include <gtest/gtest.h>

#include <cmath>

#include "BinlogBuilder.h"
#include "BinlogTestUtil.h"
#include "binlog/BinLogInfo.h"
#include "binlog/BinlogValues.h"
#include "platform/Text.h"

using namespace velquor;
using namespace velquor::test;

namespace {

class BinlogRows : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApp();
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override { ResetApp(); }
    TempDir dir;
};

// What a comparison covered: the tables listed, the rows and the row images (an UPDATE holds two) that agreed.
struct Agreement {
    std::size_t tables = 0, rows = 0, images = 0;
};

// Decodes every table of `files` that the scan registered, created in the logs or known only by its Table_map, and
// compares with the reference rows of `refFile`; the reference itself must hold `expectRows` rows, so that a row or
// a whole table the scan passes over shows as a shortfall.
void ExpectAgreementWithReference(const std::vector<std::filesystem::path>& files,
                                  const std::filesystem::path& refFile, std::size_t expectRows,
                                  Agreement* covered = nullptr) {
    Agreement seen;
    if (covered) *covered = seen;
    auto ref = ReferenceRows(refFile);
    ASSERT_TRUE(ref) << "mysqlbinlog (mariadb-client) could not be run";
    EXPECT_EQ(ref->size(), expectRows);
    ScanRun run;
    run.Scan(files);
    std::size_t compared = 0;
    for (const auto& [store, recs] : run.stores) {
        if (recs.empty()) continue;
        SCOPED_TRACE(store);
        TheApp().m_arrBinLogTables.clear();
        CRecoveryEngine& e = *run.engine;
        e.Binlog().m_arrBinStatements.clear();
        DecodedTable d = DecodeTable(e, recs[0].database, recs[0].table);
        if (TheApp().m_arrBinLogTables.empty()) continue;
        ++seen.tables;
        const BinLogInfo& t = *TheApp().m_arrBinLogTables.back();
        std::string name = "`" + t.m_strDatabase + "`.`" + t.m_strTable + "`";
        std::vector<const RefRow*> want;
        for (const auto& r : *ref)
            if (r.table == name) want.push_back(&r);
        ASSERT_EQ(d.rows.size(), want.size()) << (run.Log().empty() ? std::string() : run.Log().back());
        for (std::size_t i = 0; i < want.size(); ++i) {
            const RefRow& r = *want[i];
            const BinDecodedRow& got = d.rows[i];
            SCOPED_TRACE("row " + std::to_string(i) + " of the event at " + std::to_string(r.eventPos));
            EXPECT_EQ(ToUpperAscii(got.m_strKind), r.kind);
            EXPECT_EQ(got.m_ullEventPos, r.eventPos);
            const auto& vals = r.kind == "UPDATE" ? got.m_arrBefore : got.m_arrValues;
            ASSERT_EQ(vals.size(), r.values.size());
            std::string why;
            for (std::size_t c = 0; c < vals.size(); ++c) {
                bool u = ToLowerAscii(t.m_arrColumns[c]->m_strAttr).find("unsigned") != std::string::npos;
                EXPECT_TRUE(SameAsReference(vals[c], r.values[c], r.comments[c], u, why)) << "column " << c + 1 << ": " << why;
            }
            if (r.kind == "UPDATE") {
                ASSERT_EQ(got.m_arrValues.size(), r.after.size());
                for (std::size_t c = 0; c < r.after.size(); ++c) {
                    bool u = ToLowerAscii(t.m_arrColumns[c]->m_strAttr).find("unsigned") != std::string::npos;
                    EXPECT_TRUE(SameAsReference(got.m_arrValues[c], r.after[c], r.comments[c], u, why))
                        << "after image, column " << c + 1 << ": " << why;
                }
            }
            ++compared;
            seen.images += r.kind == "UPDATE" ? 2 : 1;
        }
    }
    EXPECT_EQ(compared, ref->size());
    seen.rows = compared;
    if (covered) *covered = seen;
    // nothing but the summary of tables the scan could not define (tables created before these logs) and the
    // LOAD DATA whose rows are not in rows events
    for (const auto& line : run.Log())
        EXPECT_TRUE(line.find("have no definition") != std::string::npos || line.find("the LOAD DATA at") != std::string::npos)
            << line;
}

// A decimal text as a DECIMAL(p,s) column of a server in the default (not strict) mode keeps it: rounded half
// away from zero to s digits, and out-of-range values clipped to the largest the column holds.
std::string AsDecimalColumn(std::string v, int p, int s) {
    bool neg = !v.empty() && v[0] == '-';
    if (neg) v.erase(0, 1);
    std::size_t dot = v.find('.');
    std::string ip = dot == std::string::npos ? v : v.substr(0, dot), fp = dot == std::string::npos ? "" : v.substr(dot + 1);
    bool up = fp.size() > static_cast<std::size_t>(s) && fp[static_cast<std::size_t>(s)] >= '5';
    fp.resize(static_cast<std::size_t>(s), '0');
    std::string digits = ip + fp;
    if (up) {
        int i = static_cast<int>(digits.size()) - 1;
        for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i) digits[static_cast<std::size_t>(i)] = '0';
        if (i < 0) digits.insert(0, "1");
        else ++digits[static_cast<std::size_t>(i)];
    }
    ip = digits.substr(0, digits.size() - static_cast<std::size_t>(s));
    fp = digits.substr(digits.size() - static_cast<std::size_t>(s));
    ip.erase(0, std::min(ip.find_first_not_of('0'), ip.size()));
    if (static_cast<int>(ip.size()) > p - s) ip = std::string(static_cast<std::size_t>(p - s), '9'), fp = std::string(static_cast<std::size_t>(s), '9');
    if (ip.empty()) ip = "0";
    bool zero = ip == "0" && fp.find_first_not_of('0') == std::string::npos;
    return (neg && !zero ? "-" : "") + ip + (s ? "." + fp : "");
}

std::vector<std::string> Sql(const std::vector<BinValue>& row) {
    std::vector<std::string> out;
    for (const auto& v : row) out.push_back(v.m_strSql);
    return out;
}

const char* kBoxercrab31 =
    "CREATE TABLE `boxercrab` (`id` INT UNSIGNED AUTO_INCREMENT, `varchar_l` VARCHAR(100) NOT NULL, `varchar_s` "
    "VARCHAR(40) NOT NULL, `text_s` TEXT NOT NULL, `text_m` MEDIUMTEXT NOT NULL, `text_l` LONGTEXT NOT NULL, "
    "`num_float` FLOAT NOT NULL, `num_double` DOUBLE NOT NULL, `num_decimal` DECIMAL(10, 4), PRIMARY KEY (`id`)) "
    "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";

}  // namespace

TEST_F(BinlogRows, EveryRowAndValueAgreesWithTheReferenceDecoder) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    if (!ReferenceRows(fx / "binlog/mysql-8.2.0-int_table/32_delete_rows_v2/binlog.000001"))
        GTEST_SKIP() << "mysqlbinlog (mariadb-client) is not installed";
    {
        SCOPED_TRACE("5.7.20 without checksums: the tables created in it");
        auto f = fx / "binlog/mysql-5.7.20-nochecksum.000001";
        ExpectAgreementWithReference({f}, f, 36);
    }
    ResetApp();
    {
        SCOPED_TRACE("5.6.4 rows events v2");
        auto f = fx / "binlog/mysql-5.6.4-row-v2/ver_trunk_row_v2.001";
        ExpectAgreementWithReference({f}, f, 5);
    }
    ResetApp();
    {
        SCOPED_TRACE("5.7.21 with checksums: 17 tables created elsewhere, read by their Table_map events alone");
        auto f = fx / "binlog/mysql-5.7.21-crc32.000001";
        Agreement a;
        ExpectAgreementWithReference({f}, f, 63, &a);
        EXPECT_EQ(a.tables, 17u);
        EXPECT_EQ(a.images, 86u);
    }
    ResetApp();
    {
        SCOPED_TRACE("percona 5.6.16 decimals");
        auto f = fx / "binlog/percona-5.6.16-decimal/tcb-eval002c-bin.003320";
        std::string sql = ReadWholeFile(fx / "binlog/percona-5.6.16-decimal/ddsql.sql");
        std::size_t b = sql.find("CREATE TABLE"), e = sql.find(';', b);
        ExpectAgreementWithReference({WriteCreatePrelude(dir.Path(), {{"test", sql.substr(b, e - b)}}), f}, f, 17);
    }
    ResetApp();
    {
        SCOPED_TRACE("5.7.30 update, its table created before the log");
        auto f = fx / "binlog/mysql-5.7.30-events/31_update_rows_v2/log.bin";
        ExpectAgreementWithReference({WriteCreatePrelude(dir.Path(), {{"default", kBoxercrab31}}), f}, f, 1);
    }
    ResetApp();
    {
        auto f = fx / "binlog/mysql-8.2.0-int_table/32_delete_rows_v2/binlog.000001";
        ExpectAgreementWithReference({f}, f, 3);
    }
}

TEST_F(BinlogRows, DecimalsAreTheValuesTheGeneratingInsertStored) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    std::string sql = ReadWholeFile(fx / "binlog/percona-5.6.16-decimal/ddsql.sql");
    std::size_t b = sql.find("CREATE TABLE"), e = sql.find(';', b);
    ScanRun run;
    run.Scan({WriteCreatePrelude(dir.Path(), {{"test", sql.substr(b, e - b)}}),
              fx / "binlog/percona-5.6.16-decimal/tcb-eval002c-bin.003320"});
    DecodedTable d = DecodeTable(*run.engine, "test", "decodedecimal");
    ASSERT_EQ(d.rows.size(), 17u);
    const int cols[11][2] = {{4, 2}, {5, 0}, {7, 3}, {10, 2}, {10, 3}, {13, 2}, {15, 14}, {20, 10}, {30, 5}, {30, 20}, {30, 25}};
    // the value lists of the INSERT, in order: each row's text 11 times, then prec and scale
    std::size_t p = sql.find("VALUES");
    for (std::size_t r = 0; r < 17; ++r) {
        std::size_t q = sql.find("(\"", p);
        std::size_t qe = sql.find('"', q + 2);
        std::string text = sql.substr(q + 2, qe - q - 2);
        p = sql.find(')', qe);
        const auto& row = d.rows[r].m_arrValues;
        ASSERT_EQ(row.size(), 14u);
        EXPECT_EQ(row[0].m_strText, std::to_string(r + 1));
        for (int c = 0; c < 11; ++c)
            EXPECT_EQ(row[static_cast<std::size_t>(c + 1)].m_strText, AsDecimalColumn(text, cols[c][0], cols[c][1]))
                << "row " << r + 1 << " (" << text << ") as DECIMAL(" << cols[c][0] << "," << cols[c][1] << ")";
    }
}

TEST_F(BinlogRows, RowImagesStatementsAndSqlValuesOfTheGeneratingStatements) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    {
        // INSERT INTO boxercrab (title) VALUES ('abcde'); DELETE FROM boxercrab
        ScanRun run;
        run.Scan({fx / "binlog/mysql-5.7.30-events/32_delete_rows_v2/log.bin"});
        DecodedTable d = DecodeTable(*run.engine, "default", "boxercrab");
        EXPECT_EQ(d.texts, (std::vector<std::string> {"insert into `boxercrab`( `id` , `title` )  values  ( 1 , 'abcde' ) ",
                                                       "delete from `boxercrab` where `id` = 1 ; "}));
        EXPECT_EQ(d.kinds, (std::vector<std::string> {"insert", "delete"}));
        EXPECT_EQ(d.positions, (std::vector<std::uint64_t> {934, 1256}));
        EXPECT_EQ(d.times, (std::vector<std::string> {"2020-07-31  07:31:25", "2020-07-31  07:31:25"}));
        EXPECT_EQ(Sql(d.rows[0].m_arrValues), (std::vector<std::string> {"1", "'abcde'"}));
        EXPECT_EQ(d.imageValues, (std::vector<std::vector<std::string>> {{"1", "abcde"}, {"1", "abcde"}}));
        EXPECT_EQ(d.imageBefore, (std::vector<std::vector<std::string>> {{}, {}}));
    }
    ResetApp();
    {
        // ... VALUES ('abc', 'abc', 'abc', 'abc', 'abc', 1.0, 2.0, 3.0); UPDATE ... set 'xd' ..., 4.0, 4.0, 4.0
        ScanRun run;
        run.Scan({WriteCreatePrelude(dir.Path(), {{"default", kBoxercrab31}}),
                  fx / "binlog/mysql-5.7.30-events/31_update_rows_v2/log.bin"});
        DecodedTable d = DecodeTable(*run.engine, "default", "boxercrab");
        ASSERT_EQ(d.rows.size(), 1u);
        EXPECT_EQ(Sql(d.rows[0].m_arrBefore),
                  (std::vector<std::string> {"1", "'abc'", "'abc'", "'abc'", "'abc'", "'abc'", "1", "2", "3.0000"}));
        EXPECT_EQ(Sql(d.rows[0].m_arrValues),
                  (std::vector<std::string> {"1", "'xd'", "'xd'", "'xd'", "'xd'", "'xd'", "4", "4", "4.0000"}));
        EXPECT_EQ(d.texts[0],
                  "update `boxercrab` set `varchar_l` = 'xd' , `varchar_s` = 'xd' , `text_s` = 'xd' , `text_m` = 'xd' , `text_l` = "
                  "'xd' , `num_float` = 4 , `num_double` = 4 , `num_decimal` = 4.0000 where `id` = 1 ; ");
        // the node holds the after image first and the before image third
        EXPECT_EQ(d.imageValues[0][1], "xd");
        EXPECT_EQ(d.imageBefore[0][1], "abc");
    }
    ResetApp();
    {
        // insert (1,11,111,1111,11111,true); update set col2=22, col3=222; delete
        ScanRun run;
        run.Scan({fx / "binlog/mysql-8.2.0-int_table/32_delete_rows_v2/binlog.000001"});
        DecodedTable d = DecodeTable(*run.engine, "test", "int_table");
        ASSERT_EQ(d.rows.size(), 3u);
        EXPECT_EQ(Sql(d.rows[0].m_arrValues), (std::vector<std::string> {"1", "11", "111", "1111", "11111", "1"}));
        EXPECT_EQ(Sql(d.rows[1].m_arrValues), (std::vector<std::string> {"1", "22", "222", "1111", "11111", "1"}));
        // no primary key: the row is found by every value it had, and only one row of those that share them
        EXPECT_EQ(d.texts[1], "update `int_table` set `col2` = 22 , `col3` = 222 where `col1` = 1 and `col2` = 11 and "
                              "`col3` = 111 and `col4` = 1111 and `col5` = 11111 and `col6` = 1 LIMIT 1 ; ");
        EXPECT_EQ(Sql(d.rows[2].m_arrValues), Sql(d.rows[1].m_arrValues));
    }
}

TEST_F(BinlogRows, ARecordedRowDecodesAgainFromItsStoredPosition) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    auto f = fx / "binlog/mysql-5.6.4-row-v2/ver_trunk_row_v2.001";
    ScanRun run;
    run.Scan({f});
    DecodedTable listed = DecodeTable(*run.engine, "test", "t1");
    // the INSERT and the UPDATE events each hold two rows: the second is recorded inside its event
    ASSERT_EQ(listed.positions, (std::vector<std::uint64_t> {569, 609, 799, 849, 1048}));
    for (bool freshEngine : {false, true}) {
        for (std::size_t k : {1u, 3u, 2u}) {
            SCOPED_TRACE(std::string(freshEngine ? "a new engine, " : "after the listing, ") + "row " + std::to_string(k));
            std::unique_ptr<CRecoveryEngine> other;
            CRecoveryEngine* e = run.engine.get();
            if (freshEngine) {
                other = std::make_unique<CRecoveryEngine>();
                e = other.get();
                e->m_pCurBinTable = run.engine->m_pCurBinTable;
            }
            e->Binlog().m_arrBinStatements.clear();
            e->Binlog().m_bBinRecordPass = 1;
            e->m_fileLog.Close();
            ASSERT_TRUE(e->m_fileLog.Open(f));
            e->Binlog().m_strBinLogPath = f.string();
            e->Binlog().m_ullBinPos = listed.positions[k];
            e->Binlog().m_ullBinBytesLeft = e->m_fileLog.Size() - e->Binlog().m_ullBinPos;
            e->m_fileLog.Seek(e->Binlog().m_ullBinPos);
            EXPECT_EQ(e->Binlog().DecodeBinlogRowsEvent(), listed.times[k]);
            ASSERT_EQ(e->Binlog().m_arrBinStatements.size(), 1u);
            EXPECT_EQ(e->Binlog().m_arrBinStatements[0].text, listed.texts[k]);
            EXPECT_EQ(e->Binlog().m_arrBinStatements[0].kind, listed.kinds[k]);
            ASSERT_TRUE(e->Binlog().m_arrBinStatements[0].full);
            EXPECT_EQ(Sql(e->Binlog().m_arrBinStatements[0].full->m_arrValues), Sql(listed.rows[k].m_arrValues));
            EXPECT_EQ(e->Binlog().m_ullBinPos, listed.rows[k].m_ullEventPos + (k < 2 ? 49u : 68u));  // at the event's end
        }
    }
}
