// The statements of real statement-format binary logs, replayed as the binary-log half replays them: the
// statement texts are cut from the Query events of the files (event by event, by their sizes), the table's
// columns come from its logged CREATE TABLE, and the rows are those the writing server stored.
#include <gtest/gtest.h>

#include "ReplayHarness.h"
#include "binlog/BinLogInfo.h"

namespace velquor::test {
namespace {

std::uint32_t Le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The statement texts of the Query events of a binary log with CRC32 checksums.
std::vector<std::string> QueryTexts(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t pos = 4;  // after the magic number
    while (pos + 19 <= bytes.size()) {
        const std::uint32_t size = Le32(bytes, pos + 9);
        if (size < 19 || pos + size > bytes.size()) break;
        if (static_cast<unsigned char>(bytes[pos + 4]) == 2) {  // QUERY_EVENT
            const std::size_t post = pos + 19;
            const std::size_t dbLen = static_cast<unsigned char>(bytes[post + 8]);
            const std::size_t statusLen = static_cast<unsigned char>(bytes[post + 11]) |
                                          static_cast<std::size_t>(static_cast<unsigned char>(bytes[post + 12])) << 8;
            const std::size_t text = post + 13 + statusLen + dbLen + 1;
            const std::size_t end = pos + size - 4;  // the checksum
            if (text <= end) out.push_back(bytes.substr(text, end - text));
        }
        pos += size;
    }
    return out;
}

TEST(FixtureReplay, StatementFormatTemporalRoundingAsTheMySqlServerStoredIt) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    for (const char* name : {"mysql-5.7.11-stm-temporal-round-binlog.000001", "mysql-8.0.13-stm-temporal-round-binlog.000001"}) {
        const std::string bytes = ReadWholeFile(fixtures / "binlog" / "statement" / name);
        ASSERT_FALSE(bytes.empty()) << name;
        ReplayRun run(ReplayRun::Half::Binlog);
        run.engine->m_strServerVersion = std::string(name).substr(6, 3);  // "5.7", "8.0"
        // The logs hold the INSERTs only; the table was CREATE TABLE t1 (id SERIAL, a DATETIME(3))
        BinLogInfo& t = *run.engine->m_pCurBinTable;
        t.m_strTable = "t1";
        for (const char* c : {"id", "a"}) {
            t.AppendColumn();
            t.m_pLastColumn->m_strName = c;
            t.m_arrColumns.push_back(t.m_pLastColumn);
            run.engine->m_arrRowColumnNames.push_back(c);
        }
        t.m_arrColumns[0]->m_strType = "bigint";
        t.m_arrColumns[0]->m_strAttr = "unsigned";
        t.m_arrColumns[0]->m_bAutoIncrement = 1;
        t.m_arrColumns[1]->m_strType = "datetime";
        t.m_arrColumns[1]->m_nLength = 3;
        run.Replay("CREATE TABLE t1 (id SERIAL, a DATETIME(3))");
        Rows expected;
        for (const std::string& text : QueryTexts(bytes)) {
            run.Replay(text);
            if (text.rfind("INSERT", 0) != 0) continue;
            EXPECT_EQ(run.engine->m_strReplayProblem, "") << text;
            // '2001-01-01 00:00:00.999999' is rounded up into the next second
            expected.push_back({std::to_string(expected.size() + 1), "2001-01-01 00:00:01.000"});
        }
        EXPECT_FALSE(expected.empty()) << name;
        EXPECT_EQ(run.Current(), expected) << name;
    }
}

}  // namespace
}  // namespace velquor::test
