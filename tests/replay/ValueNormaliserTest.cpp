// Replayed values come back as the server stores them: every literal below is inserted on the test server
// and replayed, and the stored value (or the refusal) is the same; the normaliser's own entry points give the
// same text for the same column type and value.
#include <map>

#include <gtest/gtest.h>

#include "ReplayHarness.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"

namespace velquor::test {
namespace {

// The columns other than k may be NULL, so an INSERT can name k and one more column and leave the
// rest out. The TIMESTAMP says so explicitly, because a server may otherwise make such a column
// NOT NULL and fill in the current time.
const char* const kCreate =
    "CREATE TABLE v (k INT PRIMARY KEY, i INT, iu INT UNSIGNED, ti TINYINT, dec2 DECIMAL(10,2), dec0 DECIMAL(5,0), "
    "f FLOAT, f2 FLOAT(7,2), db DOUBLE, dt DATE, dtm DATETIME, dtm3 DATETIME(3), tm TIME, yr YEAR, "
    "ts TIMESTAMP NULL DEFAULT NULL, ch CHAR(5), vc VARCHAR(10), e ENUM('Red','Green'), st SET('a','b','c'))";

struct Literal {
    const char* column;
    // Placed in the INSERT as it stands, so the quotes of a string belong to it. This keeps '0'
    // and 0 apart, which a YEAR column stores differently.
    const char* sql;
};
// No expected value is given: the server supplies it, be it a stored text or a refusal. A
// literal's place in the list decides its key, the first one taking k = 1, so entries can be added
// anywhere without other changes.
const Literal kLiterals[] = {
    {"i", "'007'"}, {"i", "' 12 '"}, {"i", "'1.5'"}, {"i", "'-2.5'"}, {"i", "'1e3'"}, {"i", "0x41"}, {"i", "true"},
    {"i", "'abc'"}, {"i", "''"}, {"iu", "-1"}, {"iu", "4294967295"}, {"ti", "128"}, {"ti", "-128"},
    {"dec2", "'1.239'"}, {"dec2", "'5'"}, {"dec2", "'-0.001'"}, {"dec2", "'007'"}, {"dec2", "1.235"},
    {"dec2", "-1.235"}, {"dec2", "12345678.9"}, {"dec2", "123456789"}, {"dec2", "'0.5'"}, {"dec0", "5.7"},
    {"dec0", "'-5.5'"}, {"f", "1.500"}, {"f", "0.1"}, {"f", "2.0"}, {"f", "'1e10'"}, {"f", "-0.0"}, {"f", "1e20"}, {"f", "123456789"}, {"f", "0.000012345"}, {"f", "-1.5e-7"},
    {"f", "3.14159265"}, {"f", "1e-5"}, {"f", "100000"}, {"f", "1234567"}, {"db", "1e20"}, {"db", "1e15"}, {"db", "1e16"},
    {"db", "1.2345678901234567"}, {"db", "5e-5"}, {"db", "0.0001"}, {"db", "123456789012345678"}, {"db", "-2.5e-10"},
    {"f2", "5.129"}, {"f2", "5"}, {"db", "1.50"}, {"db", "2.000"}, {"db", "0.1"}, {"db", "123.456"},
    {"dt", "'19-3-5'"}, {"dt", "'2019/3/5'"}, {"dt", "'20190305'"}, {"dt", "20190305"}, {"dt", "'70-1-1'"},
    {"dt", "'69-12-31'"}, {"dt", "'2019-02-30'"}, {"dt", "'2019-3-5 10:00:00'"}, {"dt", "'2019.03.05'"},
    {"dt", "'0000-00-00'"}, {"dt", "'2020-02-29'"}, {"dt", "'2019-13-01'"}, {"dt", "'3/5/19'"},
    {"dtm", "'2019-3-5 1:2:3'"}, {"dtm", "'2019-03-05'"}, {"dtm", "'2019-03-05T10:20:30'"},
    {"dtm", "'2019-03-05  10:20:30'"}, {"dtm", "20190305102030"}, {"dtm", "'2019-03-05 10:20:30.789'"},
    {"dtm", "'2019-03-05 24:00:00'"}, {"dtm3", "'2019-03-05 10:20:30.78951'"}, {"dtm3", "'2019-03-05 10:20:30'"},
    {"tm", "'1:2:3'"}, {"tm", "'12:3'"}, {"tm", "'10:20:30'"}, {"tm", "'-1:00:00'"}, {"tm", "'100:00:00'"},
    {"tm", "'1 02:03:04'"}, {"tm", "102030"}, {"tm", "'2019-03-05 10:20:30'"}, {"tm", "'10:60:00'"},
    {"yr", "'99'"}, {"yr", "'5'"}, {"yr", "'0'"}, {"yr", "0"}, {"yr", "5"}, {"yr", "2019"}, {"yr", "'2019'"},
    {"yr", "1900"}, {"ts", "'2019-03-05 10:20:30'"}, {"ts", "NOW()"}, {"ts", "current_timestamp"},
    {"ch", "'ab  '"}, {"ch", "'Ab'"}, {"vc", "'ab  '"}, {"vc", "'a\\nb'"}, {"e", "'red'"}, {"e", "2"},
    {"e", "'blue'"}, {"st", "'c,a'"}, {"st", "'B,a,b'"}, {"st", "5"}, {"st", "'x'"}, {"st", "''"},
    // Numbers too long for any machine integer, as a damaged log may hold them: refused as the server refuses
    // them, never thrown on
    {"yr", "123456789012345678901234567890"}, {"yr", "'123456789012345678901234567890'"},
    {"dt", "'123456789012345678901234567890-01-01'"}, {"dtm", "'2019-03-05 99999999999999999999:00:00'"},
    {"tm", "'99999999999999999999:00:00'"}, {"tm", "'123456789012345678901234567890 01:00:00'"},
    {"tm", "123456789012345678901234567890"}, {"e", "123456789012345678901234567890"},
    {"e", "18446744073709551616"}, {"st", "123456789012345678901234567890"}, {"st", "18446744073709551615"},
    {"i", "123456789012345678901234567890"}, {"iu", "18446744073709551616"}, {"dec2", "1e30"},
};

// The parameter is the half of the replay under test, so the same literals run once through the
// binary log's and once through the general log's.
class StoredValues : public ::testing::TestWithParam<ReplayRun::Half> {};

TEST_P(StoredValues, AreTheServersForEveryLiteral) {
    VELQUOR_REQUIRE_SERVER(s);
    ReferenceServer server(s);
    std::string err;
    ASSERT_TRUE(server.Run(kCreate, &err)) << err;
    ReplayRun run(GetParam());
    // The definition is read from the server, so the table must have been created there first.
    run.DefineFrom(server, "v");
    int k = 0;
    for (const Literal& lit : kLiterals) {
        // Raised for refused literals too, so k stays the literal's index plus one. The comparison
        // below relies on this to find the literal again.
        ++k;
        const std::string sql = "INSERT INTO v (k, " + std::string(lit.column) + ") VALUES (" + std::to_string(k) +
                                ", " + lit.sql + ")";
        std::string why;
        // A refusal is a valid outcome here and no failure of the test, so the result is kept and
        // compared with the replay's.
        const bool accepted = server.Run(sql, &why);
        run.Replay(sql);
        // An empty problem text must go with an accepted statement, and a filled one with a
        // refused statement. Since refused and accepted literals alternate, the text has to
        // describe the last statement alone: one that lingered would fail the next accepted
        // literal.
        EXPECT_EQ(run.engine->Replay().m_strReplayProblem.empty(), accepted)
            << sql << ": server " << (accepted ? "accepted" : "refused (" + why + ")") << ", replay "
            << run.engine->Replay().m_strReplayProblem;
    }
    const Rows mine = Sorted(run.Current()), theirs = Sorted(server.Select("v"));
    // Compare row by row, named by the literal, so that a difference shows which value it is
    std::map<std::string, std::vector<std::string>> byKey;
    for (const auto& r : mine) byKey[r[0]] = r;
    for (const auto& r : theirs) {
        // The way back from key to literal: a row with k = 3 belongs to kLiterals[2], the '1.5'
        // for column i.
        const int idx = std::stoi(r[0]) - 1;
        // Asked before byKey is indexed, because operator[] would add an empty row for a missing
        // key and report a difference in values instead of a missing row.
        ASSERT_TRUE(byKey.count(r[0])) << kLiterals[idx].sql << " is missing from the replay";
        EXPECT_EQ(byKey[r[0]], r) << kLiterals[idx].column << " = " << kLiterals[idx].sql;
    }
    // The loop follows the server's rows, so a row that only the replay kept would pass it unseen.
    // As k is unique, equal counts rule that out.
    EXPECT_EQ(mine.size(), theirs.size());
}

// The function names each run, so a failure shows binlog or genlog in place of the parameter's
// index.
INSTANTIATE_TEST_SUITE_P(Halves, StoredValues, ::testing::Values(ReplayRun::Half::Binlog, ReplayRun::Half::Genlog),
                         [](const auto& info) { return info.param == ReplayRun::Half::Binlog ? "binlog" : "genlog"; });

// The normaliser's entry points on the forms a value arrives in (without its quotes).
TEST(ValueNormaliser, EntryPointsGiveTheStoredForm) {
    // One engine serves all the cases, with no log scanned and no server asked: the result has to
    // come from the type, the length and the value alone.
    CRecoveryEngine e;
    struct {
        const char* type;
        // As a definition writes it: "10,2" is the precision and the scale, and an empty text
        // means none is given.
        const char* length;
        const char* value;
        // A slashed date is read year first, so 3/5/19 becomes 0003-05-19. These entry points
        // return text and have no refusal to give: 2019-02-30, a day that does not exist, comes
        // back as it was. Leading zeros go from an int but stay in a varchar.
        const char* expected;
    } cases[] = {
        {"int", "11", "007", "7"},         {"varchar", "10", "007", "007"},     {"decimal", "10,2", "1.239", "1.24"},
        {"decimal", "10,2", "5", "5.00"},  {"decimal", "10", "5", "5"},         {"double", "", "2.000", "2"},
        {"float", "12,31", "0.50", "0.5"}, {"date", "", "19-3-5", "2019-03-05"}, {"date", "", "3/5/19", "0003-05-19"},
        {"datetime", "", "2019-3-5", "2019-03-05 00:00:00"}, {"time", "", "12:3", "12:03:00"},
        {"year", "", "5", "2005"},         {"any", "", "NULL", "NULL"},         {"date", "", "2019-02-30", "2019-02-30"},
        {"timestamp", "", "2019-3-5 1:2:3", "2019-03-05 01:02:03"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(e.Replay().NormaliseGeneralLogValue(c.type, c.length, c.value), c.expected)
            << c.type << " " << c.value;
        // A compared value must take the same form as a stored one: 5 against a decimal(10,2) has
        // to read 5.00, or the two texts would not match.
        EXPECT_EQ(e.Replay().NormalizeGenlogCompareValue(c.type, "scratch", c.length, c.value), c.expected);
        BinColumnInfo col;
        col.m_strType = c.type;
        const std::string len = c.length;
        const auto comma = len.find(',');
        // The binary log's column holds numbers where the general log's holds text, so "10,2" is
        // split into length 10 and scale 2, and "11" gives length 11 and scale 0. The empty text
        // is handled first because std::stoi throws on it.
        col.m_nLength = static_cast<std::uint16_t>(len.empty() ? 0 : std::stoi(len.substr(0, comma)));
        col.m_nScale = static_cast<std::uint16_t>(comma == std::string::npos ? 0 : std::stoi(len.substr(comma + 1)));
        EXPECT_EQ(e.Replay().NormaliseBinlogValue(col, c.value), c.expected) << c.type << " " << c.value;
        StructColumnDataINfo d;
        d.m_strThird = c.value;
        EXPECT_EQ(e.Replay().NormalizeBinlogInsertValue(col, d), c.expected);
    }
    GeneralLogInfo t;
    // The three arrays run in parallel, and the last argument of the calls below is the index into
    // them: 0 finds decimal with 10,2 and pads 5 to 5.00, while 1 lies past their end.
    t.m_arrColumnNames = {"a"};
    t.m_arrColumnTypes = {"decimal"};
    t.m_arrColumnLengths = {"10,2"};
    StructColumnDataINfo d;
    d.m_strThird = "5";
    EXPECT_EQ(e.Replay().NormaliseGeneralLogInsertValue(t, d, 0), "5.00");
    EXPECT_EQ(e.Replay().NormaliseGeneralLogInsertValue(t, d, 1), "5");  // no such column: unchanged
}

}  // namespace
}  // namespace velquor::test
