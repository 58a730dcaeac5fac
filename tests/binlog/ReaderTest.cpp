// The binary-log readers on their own, without the engine or the application object: a real server's session
// (../shared/fixtures/workload) scanned into working stores, every table read back from its store and every rows
// event decoded. The reference is the mysqlbinlog text stored beside the logs: every row image it prints must come
// out once, at its event, with its values; which columns are UNSIGNED and the ENUM/SET members come from the
// session's SQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>

#include "BinlogBuilder.h"
#include "BinlogTestUtil.h"
#include "RecordingScanHost.h"
#include "binlog/BinlogReader.h"
#include "platform/Messages.h"
#include "platform/Text.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

using RecordingHost = RecordingScanHost;

// workload.sql: the UNSIGNED columns and the members of the ENUM and SET columns.
const std::set<std::string> kUnsigned = {"id", "stock", "tiny", "oid", "product"};
const std::map<std::string, std::vector<std::string>> kMembers = {{"mood", {"calm", "busy"}},
                                                                  {"colours", {"cyan", "magenta", "yellow"}}};

// A decoded row under the columns of its own event, with the table it was listed under.
struct RowOfEvent : RowAsLogged {
    std::string table;
    const BinDecodedRow* row = nullptr;
};

struct ReaderCase {
    const char* name;
    std::vector<const char*> logs;
    bool dataFolder;  // the .frm files of the folder define the tables whose CREATE the logs do not hold
};

class BinlogReaders : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(BinlogReaders, EveryRowImageOfTheLogsComesOutOnceWithTheValuesTheServerLogged) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const ReaderCase& c = GetParam();
    const fs::path w = fx / "workload";
    // The reference: every row image mysqlbinlog prints for the logs the case reads
    std::vector<RefRow> ref;
    for (const char* log : c.logs) {
        std::string text = ReadWholeFile(w / "mysqlbinlog" / (std::string(log) + ".txt"));
        std::size_t images = 0;
        for (std::size_t p = 0; (p = text.find("\n### ", p)) != std::string::npos; ++p)
            images += text.compare(p + 5, 7, "INSERT ") == 0 || text.compare(p + 5, 7, "UPDATE ") == 0 ||
                      text.compare(p + 5, 7, "DELETE ") == 0;
        std::vector<RefRow> rows = ParseReferenceRows(text);
        ASSERT_EQ(rows.size(), images) << log;
        ref.insert(ref.end(), rows.begin(), rows.end());
    }
    ASSERT_EQ(ref.size(), 13u);  // the row-format part of the session

    TempDir dir;
    const std::atomic<int> stop {0};
    RecordingHost host;
    binlog::ScanSettings settings;
    settings.storeFolder = binlog::StoreFolder(dir.Path().string());
    if (c.dataFolder) settings.dataFolder = (w / "data").string();
    std::vector<std::string> logs;
    for (const char* log : c.logs) logs.push_back((w / log).string());

    binlog::BinlogScanner scanner;
    const binlog::ScanResult scan = scanner.Scan(logs, settings, host, stop);
    EXPECT_EQ(host.filesScanned, static_cast<int>(logs.size()));
    EXPECT_TRUE(scan.tableMaps);
    EXPECT_EQ(scan.serverVersion, "5.7");
    EXPECT_EQ(scan.lastFile, logs.back());
    EXPECT_EQ(scan.lastBytesLeft, 0u);
    std::uint64_t bytes = 0;
    for (const auto& l : logs) bytes += fs::file_size(l);
    EXPECT_EQ(scan.bytes, bytes);
    EXPECT_TRUE(scanner.CreatedTables().empty());  // they are the scan's own
    ASSERT_FALSE(host.shown.empty());

    // Every table the scan showed, read back from its store and decoded event by event
    std::vector<std::unique_ptr<BinLogInfo>> tables;
    binlog::RowsDecoder decoder;
    std::vector<std::string> columnNames;
    std::vector<std::vector<binlog::DecodedStatement>> decoded;
    for (const std::string& shown : host.shown) {
        SCOPED_TRACE(shown);
        const std::string database = shown.substr(0, shown.find('.')), table = shown.substr(shown.find('.') + 1);
        auto t = binlog::LoadTableColumns(binlog::StorePath(settings.storeFolder, database, table), table, database,
                                          stop);
        ASSERT_TRUE(t);
        decoder.UseLayouts(binlog::LoadTableStatements(binlog::StorePath(settings.storeFolder, database, table),
                                                       t.get(), host, stop));
        decoded.emplace_back();
        binlog::RowLists out {decoded.back(), columnNames};
        const binlog::RowsContext context {t.get(), t->m_strDatabase, t->m_strTable, true, stop};
        for (std::size_t i = 0; i < t->m_arrEventOffsets.size(); ++i) {
            if (t->EventFormat(i) != "ROW") continue;
            ReadOnlyFile f;
            ASSERT_TRUE(f.Open(t->EventFile(i)));
            const binlog::RowsEventEnd end =
                decoder.DecodeRowsEvent({f, t->EventFile(i), t->m_arrEventOffsets[i], false}, context, out, host);
            EXPECT_TRUE(end.passed);
            EXPECT_EQ(end.position, t->m_arrEventOffsets[i] + static_cast<std::uint64_t>(t->m_arrEventSizes[i]));
            EXPECT_FALSE(end.timeText.empty());
        }
        for (const binlog::DecodedStatement& s : decoded.back()) EXPECT_TRUE(s.full);
        tables.push_back(std::move(t));
    }
    EXPECT_TRUE(host.lines.empty()) << host.lines.front();

    // Read again for the shown texts alone, as a file export reads them, by two decoders over every table: one
    // whose rows are dropped after each event, and one that is handed each event's rows back before the next and
    // builds the next rows in their storage (of this table or of one with other columns). Both read the same.
    binlog::RowsDecoder fresh, reused;
    std::size_t rows = 0;
    for (std::size_t k = 0; k < tables.size(); ++k) {
        const BinLogInfo& t = *tables[k];
        SCOPED_TRACE(t.m_strTable + ", read again");
        const std::string store = binlog::StorePath(settings.storeFolder, t.m_strDatabase, t.m_strTable);
        fresh.UseLayouts(binlog::LoadTableStatements(store, tables[k].get(), host, stop));
        reused.UseLayouts(binlog::LoadTableStatements(store, tables[k].get(), host, stop));
        binlog::RowsContext context {&t, t.m_strDatabase, t.m_strTable, false, stop};
        context.shownTextsOnly = true;
        std::vector<binlog::DecodedStatement> first, again;
        binlog::RowLists outFirst {first, columnNames}, outAgain {again, columnNames};
        for (std::size_t i = 0; i < t.m_arrEventOffsets.size(); ++i) {
            if (t.EventFormat(i) != "ROW") continue;
            ReadOnlyFile f;
            ASSERT_TRUE(f.Open(t.EventFile(i)));
            fresh.DecodeRowsEvent({f, t.EventFile(i), t.m_arrEventOffsets[i], false}, context, outFirst, host);
            reused.DecodeRowsEvent({f, t.EventFile(i), t.m_arrEventOffsets[i], false}, context, outAgain, host);
            ASSERT_EQ(again.size(), first.size());
            for (std::size_t r = 0; r < first.size(); ++r) {
                EXPECT_EQ(again[r].kind, first[r].kind);
                EXPECT_EQ(again[r].values, first[r].values);
                EXPECT_EQ(again[r].before, first[r].before);
                EXPECT_EQ(again[r].position, first[r].position);
                EXPECT_EQ(again[r].partial, first[r].partial);
                EXPECT_TRUE(again[r].text.empty() && again[r].previousText.empty() && !again[r].full);
            }
            rows += first.size();
            first.clear();
            reused.GiveBackStatements(again);
            EXPECT_TRUE(again.empty());
        }
    }
    EXPECT_GT(rows, 0u);

    // The decoded rows in the order of the logs, each under its event's own columns
    std::vector<RowOfEvent> got;
    for (std::size_t k = 0; k < tables.size(); ++k)
        for (const binlog::DecodedStatement& s : decoded[k]) {
            const BinDecodedRow& r = *s.full;
            RowOfEvent g;
            static_cast<RowAsLogged&>(g) = AsLogged(r, *tables[k]);
            g.table = tables[k]->m_strTable;
            g.row = &r;
            got.push_back(std::move(g));
        }
    std::stable_sort(got.begin(), got.end(), [](const RowOfEvent& a, const RowOfEvent& b) {
        return std::tie(a.row->m_strFile, a.row->m_ullEventPos, a.row->m_ullRowPos) <
               std::tie(b.row->m_strFile, b.row->m_ullEventPos, b.row->m_ullRowPos);
    });
    ASSERT_EQ(got.size(), ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i) {
        const RefRow& r = ref[i];
        const RowOfEvent& g = got[i];
        SCOPED_TRACE("row " + std::to_string(i) + " at " + std::to_string(r.eventPos) + " of " + r.table);
        EXPECT_EQ(g.row->m_ullEventPos, r.eventPos);
        EXPECT_EQ(ToLowerAscii(r.kind), g.row->m_strKind);
        // a table created again is listed as name_2; its rows are still the rows of the name the log gives
        std::string listed = g.table;
        if (listed.size() > 2 && listed.compare(listed.size() - 2, 2, "_2") == 0) listed.resize(listed.size() - 2);
        EXPECT_EQ(r.table, "`shop`.`" + listed + "`");
        const std::vector<BinValue>& first = r.kind == "UPDATE" ? *g.before : *g.values;
        ASSERT_EQ(first.size(), r.values.size());
        ASSERT_EQ(g.names.size(), r.values.size());
        auto same = [&](const BinValue& v, const std::string& text, std::size_t col, const char* image) {
            std::string why;
            auto m = kMembers.find(g.names[col]);
            EXPECT_TRUE(SameAsReference(v, text, r.comments[col], kUnsigned.count(g.names[col]) > 0, why,
                                        m == kMembers.end() ? nullptr : &m->second))
                << image << ", " << g.names[col] << ": " << why;
        };
        for (std::size_t col = 0; col < first.size(); ++col) same(first[col], r.values[col], col, "row");
        if (r.kind == "UPDATE") {
            ASSERT_EQ(g.values->size(), r.after.size());
            for (std::size_t col = 0; col < r.after.size(); ++col)
                same((*g.values)[col], r.after[col], col, "after image");
        } else {
            EXPECT_TRUE(r.after.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Workload, BinlogReaders,
    ::testing::Values(ReaderCase {"EveryLog", {"mysql-bin.000001", "mysql-bin.000002", "mysql-bin.000003",
                                               "mysql-bin.000004"}, false},
                      // the CREATEs are in the first log only: the tables take the .frm files' definitions
                      ReaderCase {"WithoutTheCreates", {"mysql-bin.000002", "mysql-bin.000003", "mysql-bin.000004"},
                                  true}),
    [](const ::testing::TestParamInfo<ReaderCase>& i) { return std::string(i.param.name); });

// A decoder asked for the row of a table the window does not show keeps nothing; asked where no rows event
// lies, it says so and gives the file up.
TEST(BinlogRowsDecoder, RowsOfAnotherTableAndAPositionWithoutAnEventKeepNothing) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const fs::path log = fx / "workload" / "mysql-bin.000003";
    const std::atomic<int> stop {0};
    RecordingHost host;
    BinLogInfo table;
    table.m_strDatabase = "shop";
    table.m_strTable = "orders";
    binlog::RowsDecoder decoder;
    DecoderLists lists;
    auto& statements = lists.statements;
    auto& out = lists.out;
    const std::string shown = "other";
    decoder.InsertRow({&table, table.m_strDatabase, shown, true, stop}, out, host, "t", {});
    EXPECT_TRUE(statements.empty());
    EXPECT_EQ(host.columnStarts, 0);

    ReadOnlyFile f;
    ASSERT_TRUE(f.Open(log));
    const std::uint64_t size = f.Size();
    const binlog::RowsEventEnd end =
        decoder.DecodeRowsEvent({f, log.string(), size + 10, false},
                                {&table, table.m_strDatabase, table.m_strTable, true, stop}, out, host);
    EXPECT_TRUE(end.timeText.empty());
    EXPECT_TRUE(end.moved);
    EXPECT_FALSE(end.passed);
    EXPECT_EQ(end.position, size);
    EXPECT_EQ(end.bytesLeft, 0u);
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_NE(host.lines[0].find("no event lies at"), std::string::npos) << host.lines[0];
    EXPECT_TRUE(statements.empty());
}

// A row recorded inside its event (every row after the first) is found again by its position alone, also in a
// log of more events than the decoder keeps the places of: after a pass over all of them, before any pass, and
// for rows of the first events as of the last.
TEST(BinlogRowsDecoder, ARowInsideItsEventIsFoundAgainInALogOfMoreEventsThanAreKept) {
    TempDir dir;
    const fs::path log = dir / "big.000001";
    constexpr std::uint32_t kEvents = 70000;  // more than the decoder keeps
    std::uint64_t first = 0;  // the first rows event
    {
        BinlogBuilder b(true);
        b.FormatDescription(1000);
        first = b.Size();
        for (std::uint32_t e = 0; e < kEvents; ++e)
            b.Rows(1000 + e, binlog::kWriteRows, 7, 1, {true}, {},
                   Bytes().U8(0xfe).Le(2 * e, 4).U8(0xfe).Le(2 * e + 1, 4));
        b.WriteTo(log);
    }
    BinLogInfo table;
    table.m_strDatabase = "db";
    table.m_strTable = "t";
    table.AppendColumn();
    table.m_pLastColumn->m_strName = "id";
    table.m_pLastColumn->m_strType = "int";
    table.m_pLastColumn->m_byBinlogType = binlog::kTypeLong;
    table.m_arrColumns.push_back(table.m_pLastColumn);

    const std::atomic<int> stop {0};
    RecordingHost host;
    DecoderLists lists;
    auto& statements = lists.statements;
    auto& out = lists.out;
    const binlog::RowsContext context {&table, table.m_strDatabase, table.m_strTable, false, stop};
    ReadOnlyFile f;
    ASSERT_TRUE(f.Open(log));
    auto rowAt = [&](binlog::RowsDecoder& decoder, std::uint64_t position) {
        statements.clear();
        decoder.DecodeRowsEvent({f, log.string(), position, true}, context, out, host);
        const std::vector<BinDecodedRow> decoded = lists.Decoded();
        return decoded.size() == 1 && decoded[0].m_arrValues.size() == 1 ? decoded[0].m_arrValues[0].m_strText
                                                                          : std::string("(no row)");
    };

    // The pass: every event from its first byte; the second row's place in each
    binlog::RowsDecoder decoder;
    std::vector<std::uint64_t> second;
    for (std::uint64_t at = first; at < f.Size() && second.size() < kEvents;) {
        statements.clear();
        const binlog::RowsEventEnd end = decoder.DecodeRowsEvent({f, log.string(), at, false}, context, out, host);
        ASSERT_TRUE(end.passed);
        const std::vector<BinDecodedRow> decoded = lists.Decoded();
        ASSERT_EQ(decoded.size(), 2u);
        EXPECT_EQ(decoded[1].m_arrValues[0].m_strText, std::to_string(2 * second.size() + 1));
        second.push_back(decoded[1].m_ullRowPos);
        EXPECT_GT(second.back(), at);
        at = end.position;
    }
    ASSERT_EQ(second.size(), kEvents);

    binlog::RowsDecoder fresh;
    for (std::uint32_t e : {0u, 1u, 2u, 4097u, 40001u, kEvents - 2, kEvents - 1}) {
        SCOPED_TRACE(e);
        const std::string value = std::to_string(2 * e + 1);
        EXPECT_EQ(rowAt(decoder, second[e]), value);
        EXPECT_EQ(rowAt(fresh, second[e]), value);
    }
    EXPECT_TRUE(host.lines.empty()) << host.lines.front();
}

}  // namespace
