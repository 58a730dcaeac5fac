// A real MySQL 5.7.22 binary log of one table per valid CREATE TABLE form (tests/data/README.md,
// mysql-5.7.22-create-forms): the scan defines each table by its logged CREATE TABLE alone (no .frm beside it),
// and every rows event decodes under that definition to what the reference decoder (`mysqlbinlog -vv`) prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "BinlogTestUtil.h"
#include "binlog/BinLogInfo.h"
#include "platform/Text.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

TEST(CreateFormsLog, EveryTableIsDefinedByItsLoggedCreateAndItsRowsDecodeAsTheReferencePrintsThem) {
    ResetApp();
    setenv("TZ", "UTC", 1);
    tzset();
    TempDir dir;
    ASSERT_TRUE(ExtractTar(fs::path(VELQUOR_TEST_DATA) / "mysql-5.7.22-create-forms.tar.xz", dir.Path()));
    const fs::path log = dir / "data" / "mysql-bin.000001";
    const std::optional<std::vector<RefRow>> ref = ReferenceRows(log);
    if (!ref) GTEST_SKIP() << "mysqlbinlog could not be run";
    ScanRun run;
    run.Scan({log});
    // The tables and their column counts as the server made them; f19 (CREATE TABLE ... LIKE, whose columns no
    // text of the log gives) is not followed, and the temporary f21 writes no rows events
    const std::set<std::string> tree(run.treeTables.begin(), run.treeTables.end());
    const std::vector<std::pair<std::string, std::size_t>> tables = {
        {"f01", 12}, {"f02", 5}, {"f03", 10}, {"f04", 5}, {"f05", 8},  {"f06", 2}, {"f07", 2},
        {"f08", 2},  {"f09", 3}, {"f10", 3},  {"f11", 2}, {"f12", 2},  {"f13", 2}, {"f 14", 3},
        {"f15", 1},  {"f16", 7}, {"f17", 5},  {"f18", 2}, {"f20", 3}};
    for (const auto& [table, columns] : tables) {
        SCOPED_TRACE(table);
        EXPECT_TRUE(tree.count("forms." + table + " (" + std::to_string(columns) + " columns)"))
            << testing::PrintToString(run.treeTables);
        TheApp().m_arrBinLogTables.clear();
        run.engine->Binlog().m_arrBinStatements.clear();
        const DecodedTable d = DecodeTable(*run.engine, "forms", table);
        ASSERT_FALSE(TheApp().m_arrBinLogTables.empty());
        const BinLogInfo& t = *TheApp().m_arrBinLogTables.back();
        ASSERT_EQ(t.m_arrColumns.size(), columns);
        std::vector<const RefRow*> want;
        for (const RefRow& r : *ref)
            if (r.table == "`forms`.`" + table + "`") want.push_back(&r);
        ASSERT_FALSE(want.empty());
        ASSERT_EQ(d.rows.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            const RowAsLogged got = AsLogged(d.rows[i], t);
            ASSERT_EQ(got.values->size(), want[i]->values.size());
            for (std::size_t c = 0; c < got.values->size(); ++c) {
                const BinColumnInfo* col = nullptr;
                for (const auto* k : t.m_arrColumns)
                    if (EqualsNoCase(k->m_strName, got.names[c])) col = k;
                ASSERT_TRUE(col) << got.names[c];
                // (a YEAR is left to the decoder's own tests: it shows its value quoted)
                if (want[i]->comments[c].rfind("YEAR", 0) == 0) continue;
                // The reference prints a latin1 column's bytes, which the decoder shows as UTF-8
                std::string reference = want[i]->values[c];
                if (col->m_strCharset == "latin1") {
                    std::string utf8;
                    for (unsigned char ch : reference)
                        if (ch < 0x80) utf8 += static_cast<char>(ch);
                        else utf8 += {static_cast<char>(0xC0 | ch >> 6), static_cast<char>(0x80 | (ch & 0x3F))};
                    reference = utf8;
                }
                std::string why;
                EXPECT_TRUE(SameAsReference((*got.values)[c], reference, want[i]->comments[c],
                                            col->m_strAttr.find("unsigned") != std::string::npos, why,
                                            col->m_arrValues.empty() ? nullptr : &col->m_arrValues))
                    << "row " << i << ", " << got.names[c] << ": " << why;
            }
        }
    }
}

}  // namespace
