// The replay follows the sql_mode of the server that wrote the log (tests/data/README.md): real logs of MySQL
// 5.6.40, whose default mode is not strict (a value out of a column's range is stored clipped, with a warning),
// and of 5.7.22, whose default is strict (the statement is refused), each with a session that sets a mode of its
// own. The rows each INSERT's replay gives are the rows the server kept.
#include <gtest/gtest.h>

#include <algorithm>

#include "../genlog/GenlogScanSupport.h"
#include "RedoTestSupport.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

class GeneralServerRules : public GenlogScanTest {
protected:
    // The rows a CSV export of a table's inserts writes in the Log Record layout, as the Save window runs it.
    Rows ExportedInserts(const std::string& db, const std::string& table) {
        const int index = IndexOf(db, table);
        EXPECT_GE(index, 0) << db << "." << table;
        if (index < 0) return {};
        GeneralCsvSave save(Engine(), index);
        EXPECT_TRUE(save.header);
        Engine().RecoverSelectedTable(save.request, index);
        Engine().Export().CloseCsvGeneral();
        Rows rows = WithoutClosingCommas(ParseCsv(ReadWholeFile(save.File())));
        if (!rows.empty()) rows.erase(rows.begin());  // the header
        return rows;
    }
};

TEST_F(GeneralServerRules, TheReplayFollowsTheSqlModeOfTheServerThatWroteTheLog) {
    const fs::path* root = TestDataArchive("mysql-genlog-sql-modes.tar.xz");
    ASSERT_TRUE(root) << "the archive could not be extracted";
    struct Case {
        const char* version;
        Rows inserted;  // the rows the server inserted (its final rows, the UPDATEd one as inserted)
        std::string line;
    } cases[] = {
        {"5.6.40",
         {{"1", "127", "0", "abcd", "0000-00-00", "7"},
          {"2", "-128", "255", "xy", "2021-01-01", "12"},
          {"3", "5", "5", "ok", "2022-02-02", "3"},
          {"6", "127", "1", "tool", "2022-01-01", "1"}},
         "General log: the statements are replayed under the default sql_mode of the server version 5.6 the log's "
         "header names, which is not strict (a value out of a column's range is stored clipped, as the server did "
         "with a warning); 3 statements ran in sessions that set a sql_mode of their own and are replayed under it."},
        {"5.7.22",
         {{"3", "5", "5", "ok", "2022-02-02", "3"}, {"6", "127", "1", "tool", "2022-01-01", "1"}},
         "General log: the statements are replayed under the default sql_mode of the server version 5.7 the log's "
         "header names, which is strict (a value out of a column's range is refused); 3 statements ran in sessions "
         "that set a sql_mode of their own and are replayed under it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::size_t before = target.LogLines().size();
        Scan(*root / c.version / "modes.log");
        Rows got = ExportedInserts("modes", "clip");
        for (auto& row : got)
            if (row.size() > 6) row.resize(6);
        EXPECT_EQ(got, c.inserted);
        auto lines = target.LogLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1) << testing::PrintToString(lines);
    }
}

}  // namespace
