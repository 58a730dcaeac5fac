// The file writers on their own: a host of the test's gives them the request, the folders, the records and the log,
// with no application object and no engine. The part files are read back by independent readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "output/ExportWriter.h"
#include "schema/TableInfo.h"

using namespace velquor;
using velquor::test::TempDir;
namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// A run of a file save of the redo table shop.orders (id, note), the table's record at index 0.
struct Host final : ExportHost {
    explicit Host(int target) {
        request.kind = LogKind::Redo;
        request.target = target;
        request.layout = kLayoutRecord;
        request.saving = true;
        table.m_strDatabase = "shop";
        table.m_strTable = "orders";
        table.m_lstColumnNames = {"id", "note"};
    }
    RunRequest request;
    TableInfo table;
    std::string redoFolder;
    std::vector<int> recordsAsked;
    std::vector<std::string> log;

    std::string OutputFolder(ExportKind kind) override { return kind == ExportKind::Redo ? redoFolder : ""; }
    const TableInfo* RedoTable(int index) override {
        recordsAsked.push_back(index);
        return index == 0 ? &table : nullptr;
    }
    const BinLogInfo* BinaryTable(int) override { return nullptr; }
    const GeneralLogInfo* GeneralTable(int) override { return nullptr; }
    void Log(const std::string& line) override { log.push_back(line); }
};

struct Target {
    int target;
    const char* extension;
};
const Target kTargets[] = {{kTargetCsv, ".csv"}, {kTargetHtml, ".html"}, {kTargetXls, ".xls"}};

// Opens part 0 of the table in the format of the request's target, writes the rows and finishes the last part;
// true when all worked.
bool SaveTable(ExportWriter& writer, const RunRequest& request, const TableInfo& table, const Rows& rows) {
    writer.BeginTable(request);
    const bool header = writer.WriteHeader(&table, kLayoutRecord);
    for (const auto& row : rows) writer.WriteRow(row, kLayoutRecord, 0);
    const bool footer = writer.FinishTable(&table);
    return header && footer && !writer.TableFailed();
}

}  // namespace

// A full part and one row more: the second part repeats the header of the record the host gives for the table's
// index, and both parts hold their rows exactly as the readers read them.
TEST(ExportWriter, WritesEachTargetsPartsFromWhatItsHostGives) {
    Rows rows;
    for (unsigned i = 0; i <= ExportWriter::kPartRows; ++i)
        rows.push_back({std::to_string(i), i % 2 ? "say \"hi\", <b>&</b>" : "line one\nline two \xF0\x9F\x98\x80"});
    for (const Target& t : kTargets) {
        SCOPED_TRACE(t.extension);
        TempDir dir;
        Host host(t.target);
        host.redoFolder = (dir / "Redo Logs").string() + "/";
        fs::create_directories(dir / "Redo Logs");
        ExportWriter writer(host);

        ASSERT_TRUE(SaveTable(writer, host.request, host.table, rows));
        EXPECT_EQ(writer.PartNumber(), 1u);
        EXPECT_EQ(writer.Failures(), 0);
        EXPECT_EQ(host.recordsAsked, std::vector<int>{0});
        EXPECT_TRUE(host.log.empty()) << host.log.front();

        for (unsigned part = 0; part < 2; ++part) {
            SCOPED_TRACE("part " + std::to_string(part));
            Rows expected = {{"id", "note"}};
            expected.insert(expected.end(), rows.begin() + part * ExportWriter::kPartRows,
                            part ? rows.end() : rows.begin() + ExportWriter::kPartRows);
            if (t.target == kTargetCsv)
                for (auto& r : expected) r.push_back("");  // every field is followed by its comma
            if (t.target == kTargetHtml) expected[0] = {"\"id\"", "\"note\""};
            const Rows got =
                test::ReadExportRows(dir / "Redo Logs" / "shop" / ("orders_" + std::to_string(part) + t.extension));
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "row " << i;
        }
        EXPECT_FALSE(fs::exists(dir / "Redo Logs" / "shop" / (std::string("orders_2") + t.extension)));
    }

    // A target that is no file format (the server's) has no header and writes no file
    TempDir dir;
    Host host(kTargetServer);
    host.redoFolder = dir.Path().string() + "/";
    ExportWriter writer(host);
    EXPECT_FALSE(SaveTable(writer, host.request, host.table, rows));
    EXPECT_TRUE(fs::is_empty(dir.Path()));
    EXPECT_EQ(writer.Failures(), 0);
}

// What fails is said through the host's log and counted; a request of no log kind writes nothing.
TEST(ExportWriter, FailuresGoToTheHostsLog) {
    for (const Target& t : kTargets) {
        SCOPED_TRACE(t.extension);
        TempDir dir;
        Host host(t.target);
        ExportWriter writer(host);

        // No folder for the kind: the part cannot be made; the rows are dropped without further lines.
        EXPECT_FALSE(SaveTable(writer, host.request, host.table, {{"1", "a"}, {"2", "b"}}));
        EXPECT_EQ(writer.Failures(), 1);
        ASSERT_EQ(host.log.size(), 1u);
        EXPECT_EQ(host.log[0], "No output folder is set for the export of orders.");

        // The next table starts afresh; rows of a request of no log kind are not written into its part.
        host.redoFolder = dir.Path().string() + "/";
        writer.BeginTable(host.request);
        EXPECT_FALSE(writer.TableFailed());
        host.request.kind = LogKind::None;
        EXPECT_TRUE(SaveTable(writer, host.request, host.table, {{"1", "a"}}));
        EXPECT_EQ(writer.Failures(), 1);
        EXPECT_EQ(host.log.size(), 1u);
        Rows header = {{"id", "note"}};
        if (t.target == kTargetCsv) header[0].push_back("");
        if (t.target == kTargetHtml) header[0] = {"\"id\"", "\"note\""};
        EXPECT_EQ(test::ReadExportRows(dir / "shop" / (std::string("orders_0") + t.extension)), header);
    }
}

// CSV rows are written in large blocks: rows of many blocks come back whole and in order, whether the part is
// closed or the writer goes away with the part still open. The plain rows (laid into the block in one piece) fill
// several blocks of a megabyte between the rows with quotes (written field by field).
TEST(ExportWriter, CsvRowsOfManyBlocksComeBackWholeHoweverThePartEnds) {
    Rows rows;
    for (int i = 0; i < 3000; ++i) {
        const std::string note(static_cast<std::size_t>(i % 2000), 'x');
        rows.push_back({std::to_string(i), i % 7 ? note : note + "\"q\""});
    }
    // Values larger than a block go to the file a piece at a time: quotes and characters of two, three and four
    // bytes come back whole wherever a piece ends (each offset of the repeated run meets a piece's end once),
    // and a value that is no UTF-8 comes back as the writer makes any such value valid.
    const std::string run = "ab\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 ";
    for (std::size_t shift = 0; shift < run.size(); ++shift) {
        std::string big(shift, 'y');
        while (big.size() < 3 * 64 * 1024) big += run;
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(10 * shift), {"big" + std::to_string(shift), big});
    }
    rows.push_back({"not utf-8", std::string(70000, 'z') + "\xff\xfe" + std::string(10, '"')});
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "writer gone");
        TempDir dir;
        Host host(kTargetCsv);
        host.redoFolder = (dir / "Redo Logs").string() + "/";
        fs::create_directories(dir / "Redo Logs");
        {
            ExportWriter writer(host);
            writer.BeginTable(host.request);
            ASSERT_TRUE(writer.WriteCsvHeader(&host.table, kLayoutRecord));
            for (const auto& row : rows) writer.WriteRow(row, kLayoutRecord, 0);
            if (closed) writer.CloseCsv();
            EXPECT_FALSE(writer.TableFailed());
        }
        Rows expected = {{"id", "note", ""}};
        for (const auto& r : rows) expected.push_back({r[0], ExportWriter::ValidUtf8(r[1]), ""});
        const Rows got = test::ReadExportRows(dir / "Redo Logs" / "shop" / "orders_0.csv");
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "row " << i;
        EXPECT_TRUE(host.log.empty());
    }
}

// A database folder that leads out of the output folder is refused, also when it became one after an earlier
// table of the same writer was written there.
TEST(ExportWriter, RefusesAFolderThatLeadsOutOfTheOutputFolder) {
    TempDir dir;
    Host host(kTargetCsv);
    host.redoFolder = (dir / "Redo Logs").string() + "/";
    fs::create_directories(dir / "Redo Logs");
    fs::create_directories(dir / "outside");
    ExportWriter writer(host);
    ASSERT_TRUE(SaveTable(writer, host.request, host.table, {{"1", "a"}}));
    EXPECT_TRUE(fs::exists(dir / "Redo Logs" / "shop" / "orders_0.csv"));

    fs::remove_all(dir / "Redo Logs" / "shop");
    fs::create_directory_symlink(dir / "outside", dir / "Redo Logs" / "shop");
    EXPECT_FALSE(SaveTable(writer, host.request, host.table, {{"2", "b"}}));
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_NE(host.log[0].find("would lie outside"), std::string::npos) << host.log[0];
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
}
