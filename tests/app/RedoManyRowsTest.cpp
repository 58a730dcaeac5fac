// A transaction of many thousand inserts whose records run over many blocks and on from ib_logfile0 into
// ib_logfile1: every insert is filed by the scan and listed by the pass, each with its own row.
#include <gtest/gtest.h>

#include "RedoPassTestSupport.h"

namespace velquor::test {
namespace {

using B = RedoLogBuilder;

TEST(RedoManyRows, EveryInsertOfABigTransactionAcrossBothFilesIsListed) {
    constexpr int kRows = 10000;
    RedoTableDef t;
    t.database = "redobig";
    t.table = "rows";
    t.id = 740;
    t.keys = {Col("id", kTypeLong, "int", "signed", 4, 11)};
    t.others = {Col("n", kTypeLong, "int", "signed", 4, 11)};
    RedoTableLog log(2048 + 512 * 1000);
    log.Create(t);
    for (int i = 1; i <= kRows; ++i)
        log.Insert(t, {B::BigEndian(0x80000000u | static_cast<std::uint32_t>(i), 4)},
                   {{B::BigEndian(0x80000000u | static_cast<std::uint32_t>(i * 7), 4)}});
    ASSERT_GT(log.builder.Size(), 496 * log.builder.BlocksPerFile()) << "the rows must reach ib_logfile1";
    TempDir dir;
    log.WriteTo(dir.Path());

    RecordingTarget target;
    Listing seen(target);
    CRecoveryEngine& e = ScanRedoTables(dir.Path(), {t}, &target);
    CVelquorApp& app = TheApp();
    ASSERT_EQ(app.m_arrTables.size(), 1u);
    EXPECT_EQ(app.m_arrTables[0]->m_arrRecOffset.size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(app.m_nRedoInserts, kRows);

    app.m_bSaving = 0;
    app.m_nCurTable = 0;
    e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), 0);
    ASSERT_EQ(seen.entries.size(), static_cast<std::size_t>(kRows));
    for (int i = 1; i <= kRows; ++i) {
        const std::string want = "insert into `rows`( `id` , `n` )  values  ( " + std::to_string(i) + " , " +
                                 std::to_string(i * 7) + " ) ";
        if (seen.entries[static_cast<std::size_t>(i - 1)].m_strQuery != want) {
            ADD_FAILURE() << "row " << i << ": " << seen.entries[static_cast<std::size_t>(i - 1)].m_strQuery;
            break;
        }
    }
    EXPECT_EQ(app.m_nRecordCount, kRows);

    // Saved into CSV files: one row per insert written, each with its own values.
    std::vector<std::vector<std::string>> rows;
    for (auto& row : ParseCsv(SaveRedoTableToCsv(target, "redobig", "rows", kLayoutRecord, true)))
        if (row.empty() || row[0] != "id") rows.push_back(std::move(row));  // each part's header left out
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows)) << "one row per insert";
    for (int i = 1; i <= kRows; ++i) {
        const auto& row = rows[static_cast<std::size_t>(i - 1)];
        if (row.size() < 2 || row[0] != std::to_string(i) || row[1] != std::to_string(i * 7)) {
            ADD_FAILURE() << "saved row " << i << ": " << ::testing::PrintToString(row);
            break;
        }
    }
    ResetApp();
}

}  // namespace
}  // namespace velquor::test
