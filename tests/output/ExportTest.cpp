// The export writers, driven as a file save drives them: a header for part 0, the rows through WriteExportRow,
// then the closer or the save. The files are read back by independent readers: the tests' CSV parser, the decoded
// UTF-16 text of the HTML pages, and Debian's python3-xlrd for the workbooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/Text.h"
#include "schema/TableInfo.h"

using namespace velquor;
using velquor::test::ParseCsv;
using velquor::test::TempDir;
namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

namespace {

enum Target { kCsv = 2, kHtml = 3, kXls = 4 };
enum class Kind { Redo, Binary, General };

const char* KindFolder(Kind k) {
    return k == Kind::Redo ? "Redo Logs" : k == Kind::Binary ? "Binary Logs" : "General Logs";
}
const char* Extension(int target) { return target == kCsv ? ".csv" : target == kHtml ? ".html" : ".xls"; }

// ---- Readers ----

std::string DecodeHtml(const std::string& bytes) {
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(bytes.size() % 2, 0u);
    return Utf16LEToUtf8(bytes);  // drops the byte-order mark
}

std::string Escaped(const std::string& v) {
    std::string out;
    for (char c : v) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// What xlrd reads: per sheet "sheet NAME ROWS COLUMNS", the widths set, then one line per row with its cells
// joined by "|", a bold (weight 700) cell marked by a leading "*".
std::string DumpXls(const fs::path& xls) {
    return test::DescribeWorkbook(xls, [](const test::WorkbookSheet& s, std::size_t r) {
        std::string line;
        for (std::size_t c = 0; c < s.columns; ++c) {
            const test::WorkbookCell& cell = s.At(r, c);
            line += std::string(c ? "|" : "") + (cell.bold && cell.weight == 700 ? "*" : "") + Escaped(cell.value);
        }
        return line + "\n";
    });
}

std::string ExpectedXls(const std::vector<std::string>& header, const Rows& rows) {
    std::size_t cols = header.size();
    for (const auto& r : rows) cols = std::max(cols, r.size());
    std::string out = "sheet Sheet1 " + std::to_string(header.empty() && rows.empty() ? 0 : rows.size() + 1) + " " +
                      std::to_string(cols) + "\n";
    for (std::size_t i = 0; i < header.size(); ++i) out += "width " + std::to_string(i) + " 5000\n";
    if (header.empty() && rows.empty()) return out;
    auto line = [&](const std::vector<std::string>& cells, bool bold) {
        std::string l;
        for (std::size_t i = 0; i < cols; ++i) {
            if (i) l += "|";
            if (i < cells.size()) l += (bold ? "*" : "") + Escaped(cells[i]);
        }
        return l + "\n";
    };
    out += line(header, true);
    for (const auto& r : rows) out += line(r, false);
    return out;
}

const std::string kHtmlHead =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><html><head><title>session</title>"
    "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-16LE\"><meta name=\"author\" "
    "content=\"Mirethorn\"></head><body bgcolor=\"#C0C0C0\" text=\"#000000\" link=\"#0000ee\" alink=\"#0000ee\" "
    "vlink=\"#551a8b\"><table width=\"95%\" border=\"1\" cellspacing=\"2\" cellpadding=\"2\" bgcolor=\"#ffffcc\" "
    "align=\"center\"><caption><big><big><b><u><font color=\"#000000\">";

std::string ExpectedHtml(const std::string& caption, const std::vector<std::string>& headerCells,
                         const std::vector<std::string>& rowTexts) {
    std::string s = kHtmlHead + caption + "</font><br></u></b></big></big><br></caption><tbody><tr>";
    for (const auto& h : headerCells)
        s += "<th valign=\"bottom\" bgcolor=\"#EEEEEE\" align=\"center\"><big>" + h + "<br></big></th>";
    s += "</tr>";
    for (const auto& r : rowTexts) s += r;
    return s + "</table></body></html>";
}

// ---- The save, as the save run drives the writers ----

struct Fixture {
    TempDir dest;
    fs::path run;
    CRecoveryEngine engine;
    test::RecordingTarget target;

    Fixture() {
        test::ResetApp();
        CVelquorApp& app = TheApp();
        // The run folder, named as the save options dialog names it: month-day-year at hour.minute.second and
        // the milliseconds with at least two digits.
        std::tm tm{};
        tm.tm_year = 2016 - 1900;
        tm.tm_mon = 2;
        tm.tm_mday = 7;
        tm.tm_hour = 14;
        tm.tm_min = 5;
        tm.tm_sec = 9;
        char name[64];
        std::snprintf(name, sizeof name, "%02u-%02u-%04u at %02u.%02u.%02u.%02u", tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, 42u);
        run = dest.Path() / name;
        for (Kind k : {Kind::Redo, Kind::Binary, Kind::General}) fs::create_directories(run / KindFolder(k));
        app.m_strDestination = run.string() + "/";
        app.m_strRedoOutDir = (run / "Redo Logs").string() + "/";
        app.m_strBinaryOutDir = (run / "Binary Logs").string() + "/";
        app.m_strGeneralOutDir = (run / "General Logs").string() + "/";
        app.m_nRecordCount = 0;
        engine.m_hNotifyWnd = &target;
    }
    ~Fixture() {
        test::ResetApp();
    }

    // Adds the synthetic table "orders" of database "shop" with these columns to the kind's array.
    int AddTable(Kind kind, const std::vector<std::string>& columns, const std::string& db = "shop",
                 const std::string& table = "orders") {
        CVelquorApp& app = TheApp();
        if (kind == Kind::Redo) {
            auto t = std::make_unique<TableInfo>();
            t->m_strDatabase = db;
            t->m_strTable = table;
            t->m_lstColumnNames.assign(columns.begin(), columns.end());
            app.m_arrTables.push_back(std::move(t));
            return static_cast<int>(app.m_arrTables.size() - 1);
        }
        if (kind == Kind::Binary) {
            auto t = std::make_unique<BinLogInfo>();
            t->m_strDatabase = db;
            t->m_strTable = table;
            BinColumnInfo** link = &t->m_pFirstColumn;
            for (const auto& c : columns) {
                *link = new BinColumnInfo();
                (*link)->m_strName = c;
                t->m_arrColumns.push_back(*link);
                link = &(*link)->m_pNext;
            }
            app.m_arrBinLogTables.push_back(std::move(t));
            return static_cast<int>(app.m_arrBinLogTables.size() - 1);
        }
        auto t = std::make_unique<GeneralLogInfo>();
        t->m_strDatabase = db;
        t->m_strTable = table;
        t->m_arrColumnNames = columns;
        app.m_arrGeneralTables.push_back(std::move(t));
        return static_cast<int>(app.m_arrGeneralTables.size() - 1);
    }

    // The request of a file save of one kind (the other transactions: General with `other`).
    static RunRequest FileRun(Kind kind, int fileTarget, int layout, bool other = false) {
        RunRequest r;
        r.kind = kind == Kind::Redo     ? LogKind::Redo
                 : kind == Kind::Binary ? LogKind::Binary
                 : other                ? LogKind::Other
                                        : LogKind::General;
        r.target = fileTarget;
        r.layout = layout;
        r.saving = true;
        return r;
    }

    // One table's save: header of part 0, every row, then the closer of a header that worked (always the XLS
    // save). For the other transactions pass index -1: the run hands them an empty record of their own.
    bool Save(Kind kind, int fileTarget, int layout, int index, const Rows& rows,
              const std::function<void(std::size_t)>& beforeRow = {}) {
        CVelquorApp& app = TheApp();
        EngineExportPart& part = engine.Export();
        part.BeginExportTable(FileRun(kind, fileTarget, layout, index < 0));
        GeneralLogInfo other;
        const TableInfo* redo = kind == Kind::Redo ? app.m_arrTables.at(index).get() : nullptr;
        const BinLogInfo* bin = kind == Kind::Binary ? app.m_arrBinLogTables.at(index).get() : nullptr;
        const GeneralLogInfo* gen =
            kind == Kind::General ? (index < 0 ? &other : app.m_arrGeneralTables.at(index).get()) : nullptr;
        bool ok = false;
        if (fileTarget == kCsv)
            ok = redo ? part.WriteCsvHeaderRedo(redo, layout)
                 : bin ? part.WriteCsvHeaderBinary(bin, layout)
                       : part.WriteCsvHeaderGeneral(gen, layout);
        else if (fileTarget == kHtml)
            ok = redo ? part.WriteHtmlHeaderRedo(redo, layout)
                 : bin ? part.WriteHtmlHeaderBinary(bin, layout)
                       : part.WriteHtmlHeaderGeneral(gen, layout);
        else
            ok = redo ? part.WriteXlsHeaderRedo(redo, layout)
                 : bin ? part.WriteXlsHeaderBinary(bin, layout)
                       : part.WriteXlsHeaderGeneral(gen, layout);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (beforeRow) beforeRow(i);
            part.WriteExportRow(rows[i], layout, index < 0 ? 0 : index);
        }
        if (fileTarget == kXls) {
            bool saved = redo ? part.SaveXlsRedo(redo) : bin ? part.SaveXlsBinary(bin) : part.SaveXlsGeneral(gen);
            ok = ok && saved;
        } else if (ok) {
            if (fileTarget == kCsv) redo ? part.CloseCsvRedo() : bin ? part.CloseCsvBinary() : part.CloseCsvGeneral();
            else redo ? part.CloseHtmlRedo() : bin ? part.CloseHtmlBinary() : part.CloseHtmlGeneral();
        }
        return ok && !part.ExportTableFailed();
    }

    fs::path PartFile(Kind kind, int fileTarget, unsigned part, const std::string& db = "shop",
                      const std::string& table = "orders") const {
        return run / KindFolder(kind) / db / (table + "_" + std::to_string(part) + Extension(fileTarget));
    }

    // Every file below the run folder, relative to it, sorted.
    std::vector<std::string> Tree() const {
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(run))
            files.push_back(fs::relative(e.path(), run).string() + (e.is_directory() ? "/" : ""));
        std::sort(files.begin(), files.end());
        return files;
    }
};

std::vector<std::string> Layout2Titles(Kind kind, bool html, bool other = false) {
    std::string time = html ? "Time" : "Transaction Time";
    if (kind == Kind::Redo) return {"Transaction Type", "Transaction Name", "Table Name", "Query"};
    if (other) return {"Transaction Type", time, "Transaction Name", "Query"};
    return {"Transaction Type", time, "Transaction Name", "Table Name", "Query"};
}

// Values that each format must carry exactly: quotes, commas, line breaks, mark-up characters, question marks,
// characters beyond Latin-1 and beyond the BMP, an empty value, the decoders' placeholder texts.
const Rows kRecordRows = {
    {"1", "say \"hi\", then go", "Why?"},
    {"2", "line one\nline two\r\nthree", "a<b>c & d"},
    {"3", "Привет 中文 \xF0\x9F\x98\x80", ""},
    {"4", "<Binary Data>", "??"},
};
const std::vector<std::string> kColumns = {"id", "na\"me", "note & <more>"};

Rows TransactionRows(Kind kind) {
    if (kind == Kind::Redo)
        return {{"INSERT", "INSERT", "orders", "INSERT INTO `orders` VALUES (1, 'say \"hi\"')"},
                {"DELETE", "DELETE", "orders", "DELETE FROM `orders` WHERE id < 2"}};
    return {{"INSERT", "03/07/2016  14:05:09", "INSERT", "orders", "INSERT INTO orders VALUES (1, 'a,b')"},
            {"UPDATE", "03/07/2016  14:05:10", "UPDATE", "orders", "UPDATE orders SET note = '<x>\n' WHERE id = 1"}};
}

std::string HtmlEscaped(const std::string& v) {
    std::string e;
    for (char c : v) {
        if (c == '&') e += "&amp;";
        else if (c == '<') e += "&lt;";
        else if (c == '>') e += "&gt;";
        else if (c == '"') e += "&quot;";
        else e += c;
    }
    return e;
}

std::string HtmlRows(const Rows& rows) {
    std::string s;
    for (const auto& r : rows) {
        s += "<tr>";
        for (const auto& v : r) s += "<td>" + HtmlEscaped(v) + "</td>";
        s += "</tr>";
    }
    return s;
}

}  // namespace

TEST(Export, EachKindFormatAndLayoutWritesItsFileAndReadsBack) {
    for (Kind kind : {Kind::Redo, Kind::Binary, Kind::General}) {
        for (int layout : {1, 2}) {
            for (int fileTarget : {kCsv, kHtml, kXls}) {
                SCOPED_TRACE(std::string(KindFolder(kind)) + " layout " + std::to_string(layout) + " " +
                             Extension(fileTarget));
                Fixture f;
                int index = f.AddTable(kind, kColumns);
                const Rows rows = layout == 1 ? kRecordRows : TransactionRows(kind);
                ASSERT_TRUE(f.Save(kind, fileTarget, layout, index, rows));
                EXPECT_TRUE(f.target.LogLines().empty());

                // The run folder by date and time, the kind folders, one folder per database, one file per part.
                EXPECT_EQ(f.run.filename(), "03-07-2016 at 14.05.09.42");
                const std::string file = std::string("orders_0") + Extension(fileTarget);
                std::vector<std::string> tree = {"Binary Logs/", "General Logs/", "Redo Logs/",
                                                 std::string(KindFolder(kind)) + "/shop/",
                                                 std::string(KindFolder(kind)) + "/shop/" + file};
                std::sort(tree.begin(), tree.end());
                EXPECT_EQ(f.Tree(), tree);
                const fs::path path = f.PartFile(kind, fileTarget, 0);
                const std::string bytes = test::ReadWholeFile(path);
                const std::vector<std::string> header =
                    layout == 1 ? kColumns : Layout2Titles(kind, fileTarget == kHtml);

                if (fileTarget == kCsv) {
                    ASSERT_FALSE(bytes.empty());
                    EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");  // no byte-order mark
                    const std::string first = layout == 1 ? "\"id\",\"na\"\"me\",\"note & <more>\",\r\n" : "Transaction Type,";
                    EXPECT_EQ(bytes.substr(0, first.size()), first);
                    // Every line ends with a comma, so every record has one empty field more than its values.
                    Rows expected;
                    expected.push_back(header);
                    for (const auto& r : rows) expected.push_back(r);
                    for (auto& r : expected) r.push_back("");
                    EXPECT_EQ(ParseCsv(bytes), expected);
                } else if (fileTarget == kHtml) {
                    std::vector<std::string> cells;
                    for (const auto& h : header)
                        cells.push_back(layout == 1 ? "\"" + HtmlEscaped(h) + "\"" : h);
                    EXPECT_EQ(DecodeHtml(bytes), ExpectedHtml("orders", cells, {HtmlRows(rows)}));
                } else {
                    EXPECT_EQ(DumpXls(path), ExpectedXls(header, rows));
                }
            }
        }
    }
}

TEST(Export, PartsOfFiveThousandRowsByTheWritersOwnCount) {
    // 10,001 rows: parts 0 and 1 of 5000 rows, part 2 of one. The caller's record count is left alone and does
    // not place rows: here it runs ahead as if records had been filtered out between the rows written.
    Rows rows;
    for (int i = 0; i < 10001; ++i) rows.push_back({std::to_string(i), "value " + std::to_string(i)});
    const std::vector<std::string> columns = {"id", "v"};
    for (int fileTarget : {kCsv, kHtml, kXls}) {
        SCOPED_TRACE(Extension(fileTarget));
        Fixture f;
        int index = f.AddTable(Kind::Binary, columns);
        ASSERT_TRUE(f.Save(Kind::Binary, fileTarget, 1, index, rows,
                           [](std::size_t i) { TheApp().m_nRecordCount = static_cast<std::int64_t>(3 * i + 1); }));
        EXPECT_EQ(TheApp().m_nRecordCount, 3 * 10000 + 1);
        EXPECT_EQ(f.engine.Export().Exporter().PartNumber(), 2u);
        EXPECT_FALSE(fs::exists(f.PartFile(Kind::Binary, fileTarget, 3)));
        for (unsigned part = 0; part < 3; ++part) {
            SCOPED_TRACE("part " + std::to_string(part));
            Rows expected(rows.begin() + part * 5000, rows.begin() + std::min<std::size_t>(part * 5000 + 5000, 10001));
            const fs::path path = f.PartFile(Kind::Binary, fileTarget, part);
            ASSERT_TRUE(fs::exists(path));
            if (fileTarget == kCsv) {
                Rows got = ParseCsv(test::ReadWholeFile(path));
                ASSERT_EQ(got.size(), expected.size() + 1);
                EXPECT_EQ(got[0], (std::vector<std::string>{"id", "v", ""}));
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    expected[i].push_back("");
                    ASSERT_EQ(got[i + 1], expected[i]);
                }
            } else if (fileTarget == kHtml) {
                EXPECT_EQ(DecodeHtml(test::ReadWholeFile(path)),
                          ExpectedHtml("orders", {"\"id\"", "\"v\""}, {HtmlRows(expected)}));
            } else {
                EXPECT_EQ(DumpXls(path), ExpectedXls(columns, expected));
            }
        }
    }
}

TEST(Export, OtherTransactionsGoToTheGeneralLogFolder) {
    for (int layout : {1, 2}) {
        for (int fileTarget : {kCsv, kHtml, kXls}) {
            SCOPED_TRACE("layout " + std::to_string(layout) + Extension(fileTarget));
            Fixture f;
            f.AddTable(Kind::General, kColumns);  // a table's columns must not show in these files
            // In layout 2 the rows are the four transaction columns; 5001 of them make a second part, whose
            // header is again that of the other transactions.
            Rows rows;
            if (layout == 2)
                for (int i = 0; i < 5001; ++i) rows.push_back({"0", "03/07/2016  14:05:09", "SET", "SET x = " + std::to_string(i)});
            ASSERT_TRUE(f.Save(Kind::General, fileTarget, layout, -1, rows));
            const std::string stem = fileTarget == kXls ? "OtherTransaction_" : "Other Transaction_";
            std::vector<std::string> tree = {"Binary Logs/", "General Logs/", "General Logs/" + stem + "0" +
                                             Extension(fileTarget), "Redo Logs/"};
            if (layout == 2) tree.push_back("General Logs/" + stem + "1" + Extension(fileTarget));
            std::sort(tree.begin(), tree.end());
            EXPECT_EQ(f.Tree(), tree);

            const std::vector<std::string> header = layout == 1 ? std::vector<std::string>{}
                                                                : Layout2Titles(Kind::General, fileTarget == kHtml, true);
            for (unsigned part = 0; part < (layout == 2 ? 2u : 1u); ++part) {
                Rows expected(rows.begin() + std::min<std::size_t>(part * 5000, rows.size()),
                              rows.begin() + std::min<std::size_t>(part * 5000 + 5000, rows.size()));
                const fs::path path = f.run / "General Logs" / (stem + std::to_string(part) + Extension(fileTarget));
                const std::string bytes = test::ReadWholeFile(path);
                if (fileTarget == kCsv) {
                    Rows want;
                    want.push_back(header);
                    for (const auto& r : expected) want.push_back(r);
                    for (auto& r : want) r.push_back("");
                    if (layout == 1) want[0].clear();  // the empty header line is CR LF alone
                    EXPECT_EQ(ParseCsv(bytes), want);
                } else if (fileTarget == kHtml) {
                    EXPECT_EQ(DecodeHtml(bytes), ExpectedHtml(" Other Transaction ", header, {HtmlRows(expected)}));
                } else {
                    EXPECT_EQ(DumpXls(path), ExpectedXls(header, expected));
                }
            }
        }
    }
}

TEST(Export, NamesStayInsideTheirFoldersAndPartsNeverWrap) {
    Fixture f;
    // Names that would leave the folder or that a file name cannot hold become single, safe components; the
    // names inside the file stay as they are.
    int index = f.AddTable(Kind::Redo, {"c"}, "..", "a/b\\c:d");
    ASSERT_TRUE(f.Save(Kind::Redo, kCsv, 1, index, {{"x"}}));
    EXPECT_TRUE(fs::exists(f.run / "Redo Logs" / "__" / "a_b_c_d_0.csv"));
    index = f.AddTable(Kind::Redo, {"c"}, "../../outside", "t");
    ASSERT_TRUE(f.Save(Kind::Redo, kHtml, 1, index, {{"x"}}));
    EXPECT_TRUE(fs::exists(f.run / "Redo Logs" / ".._.._outside" / "t_0.html"));
    EXPECT_NE(DecodeHtml(test::ReadWholeFile(f.run / "Redo Logs" / ".._.._outside" / "t_0.html")).find("<font color=\"#000000\">t</font>"),
              std::string::npos);

    // Two tables of one name in two databases, and the same table in two kinds, land in different folders.
    int a = f.AddTable(Kind::Binary, {"c"}, "db1", "same");
    int b = f.AddTable(Kind::Binary, {"c"}, "db2", "same");
    ASSERT_TRUE(f.Save(Kind::Binary, kCsv, 1, a, {{"from db1"}}));
    ASSERT_TRUE(f.Save(Kind::Binary, kCsv, 1, b, {{"from db2"}}));
    int g = f.AddTable(Kind::General, {"c"}, "db1", "same");
    ASSERT_TRUE(f.Save(Kind::General, kCsv, 1, g, {{"from general"}}));
    EXPECT_EQ(ParseCsv(test::ReadWholeFile(f.PartFile(Kind::Binary, kCsv, 0, "db1", "same")))[1][0], "from db1");
    EXPECT_EQ(ParseCsv(test::ReadWholeFile(f.PartFile(Kind::Binary, kCsv, 0, "db2", "same")))[1][0], "from db2");
    EXPECT_EQ(ParseCsv(test::ReadWholeFile(f.PartFile(Kind::General, kCsv, 0, "db1", "same")))[1][0], "from general");

    // An existing part file is replaced, not appended to.
    ASSERT_TRUE(f.Save(Kind::Binary, kCsv, 1, a, {{"again"}}));
    EXPECT_EQ(ParseCsv(test::ReadWholeFile(f.PartFile(Kind::Binary, kCsv, 0, "db1", "same"))).size(), 2u);

    // Past part 255 the numbers go on: 256 never reuses part 0's name.
    f.engine.Export().BeginExportTable(Fixture::FileRun(Kind::Binary, kCsv, 1));
    f.engine.Export().Exporter().SetPartNumber(255);
    ASSERT_TRUE(f.engine.Export().WriteCsvHeaderBinary(TheApp().m_arrBinLogTables[a].get(), 1));
    for (int i = 0; i < 5001; ++i) {
        f.engine.Export().WriteExportRow({std::to_string(i)}, 1, a);
    }
    f.engine.Export().CloseCsvBinary();
    EXPECT_EQ(f.engine.Export().Exporter().PartNumber(), 256u);
    EXPECT_EQ(ParseCsv(test::ReadWholeFile(f.PartFile(Kind::Binary, kCsv, 256, "db1", "same")))[1][0], "5000");
    EXPECT_EQ(ParseCsv(test::ReadWholeFile(f.PartFile(Kind::Binary, kCsv, 0, "db1", "same")))[1][0], "again");
    EXPECT_TRUE(f.target.LogLines().empty());
}

TEST(Export, TablesWhoseFileNamesClashKeepTheirOwnFiles) {
    // `a/b`, `a?b` and `a_b` all become a_b in a file name; tables of one name in databases `x/y` and `x?y` share
    // the folder x_y. Within the save each later table gets a numbered name, said in the log, and keeps it for all
    // its parts; saving a table again uses its own name again.
    for (int fileTarget : {kCsv, kHtml, kXls}) {
        Fixture f;
        const std::string ext = Extension(fileTarget);
        const int ab = f.AddTable(Kind::Redo, {"c"}, "shop", "a/b");
        const int aq = f.AddTable(Kind::Redo, {"c"}, "shop", "a?b");
        const int au = f.AddTable(Kind::Redo, {"c"}, "shop", "a_b");
        const int x1 = f.AddTable(Kind::Redo, {"c"}, "x/y", "t");
        const int x2 = f.AddTable(Kind::Redo, {"c"}, "x?y", "t");
        Rows many(EngineExportPart::kExportPartRows + 1, {"from a?b"});
        ASSERT_TRUE(f.Save(Kind::Redo, fileTarget, 1, ab, {{"from a/b"}}));
        ASSERT_TRUE(f.Save(Kind::Redo, fileTarget, 1, aq, many));
        ASSERT_TRUE(f.Save(Kind::Redo, fileTarget, 1, au, {{"from a_b"}}));
        ASSERT_TRUE(f.Save(Kind::Redo, fileTarget, 1, x1, {{"from x/y"}}));
        ASSERT_TRUE(f.Save(Kind::Redo, fileTarget, 1, x2, {{"from x?y"}}));
        ASSERT_TRUE(f.Save(Kind::Redo, fileTarget, 1, ab, {{"a/b again"}}));
        EXPECT_EQ(f.Tree(), (std::vector<std::string>{
                                "Binary Logs/", "General Logs/", "Redo Logs/", "Redo Logs/shop/",
                                "Redo Logs/shop/a_b (2)_0" + ext, "Redo Logs/shop/a_b (2)_1" + ext,
                                "Redo Logs/shop/a_b (3)_0" + ext, "Redo Logs/shop/a_b_0" + ext, "Redo Logs/x_y/",
                                "Redo Logs/x_y/t (2)_0" + ext, "Redo Logs/x_y/t_0" + ext}))
            << ext;
        if (fileTarget == kCsv) {
            auto first = [&](const std::string& rel) {
                return ParseCsv(test::ReadWholeFile(f.run / "Redo Logs" / rel))[1][0];
            };
            EXPECT_EQ(first("shop/a_b_0.csv"), "a/b again");
            EXPECT_EQ(first("shop/a_b (2)_0.csv"), "from a?b");
            EXPECT_EQ(first("shop/a_b (2)_1.csv"), "from a?b");
            EXPECT_EQ(first("shop/a_b (3)_0.csv"), "from a_b");
            EXPECT_EQ(first("x_y/t_0.csv"), "from x/y");
            EXPECT_EQ(first("x_y/t (2)_0.csv"), "from x?y");
        }
        const auto lines = f.target.LogLines();
        ASSERT_EQ(lines.size(), 3u) << ext;
        EXPECT_EQ(lines[0], "The table shop.a?b is exported as a_b (2): another table's export already has the "
                            "name a_b.");
        EXPECT_NE(lines[1].find("shop.a_b is exported as a_b (3)"), std::string::npos) << lines[1];
        EXPECT_NE(lines[2].find("x?y.t is exported as t (2)"), std::string::npos) << lines[2];
    }
}

TEST(Export, FailuresAreReportedCountedAndLoseNothingAlreadyWritten) {
    // A kind folder that is gone: the CSV and HTML headers fail, the XLS save fails; each is one log line, the
    // table counts as failed, and the rows that follow are dropped without further lines.
    for (int fileTarget : {kCsv, kHtml, kXls}) {
        SCOPED_TRACE(Extension(fileTarget));
        Fixture f;
        int index = f.AddTable(Kind::Binary, {"c"});
        fs::remove_all(f.run / "Binary Logs");
        EXPECT_FALSE(f.Save(Kind::Binary, fileTarget, 1, index, {{"1"}, {"2"}}));
        EXPECT_TRUE(f.engine.Export().ExportTableFailed());
        EXPECT_EQ(f.engine.Export().Exporter().Failures(), 1);
        auto lines = f.target.LogLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find((f.run / "Binary Logs" / "shop" / (std::string("orders_0") + Extension(fileTarget))).string()),
                  std::string::npos)
            << lines[0];
        // The next table starts afresh.
        fs::create_directories(f.run / "Binary Logs");
        EXPECT_TRUE(f.Save(Kind::Binary, fileTarget, 1, index, {{"1"}}));
        EXPECT_EQ(f.engine.Export().Exporter().Failures(), 1);
    }
    {
        // A failure at a change of part keeps the complete first part; later rows are dropped, reported once.
        Fixture f;
        int index = f.AddTable(Kind::Redo, {"c"});
        fs::create_directories(f.run / "Redo Logs" / "shop");
        fs::create_symlink(f.dest.Path() / "elsewhere.csv", f.PartFile(Kind::Redo, kCsv, 1));
        Rows rows;
        for (int i = 0; i < 5003; ++i) rows.push_back({std::to_string(i)});
        EXPECT_FALSE(f.Save(Kind::Redo, kCsv, 1, index, rows));
        EXPECT_EQ(f.engine.Export().Exporter().Failures(), 1);
        EXPECT_EQ(f.target.LogLines().size(), 1u);
        EXPECT_FALSE(fs::exists(f.dest.Path() / "elsewhere.csv"));
        EXPECT_EQ(ParseCsv(test::ReadWholeFile(f.PartFile(Kind::Redo, kCsv, 0))).size(), 5001u);
    }
    {
        // No output folder at all: reported, nothing written anywhere.
        Fixture f;
        int index = f.AddTable(Kind::General, {"c"});
        TheApp().m_strGeneralOutDir.clear();
        EXPECT_FALSE(f.Save(Kind::General, kHtml, 2, index, {{"1"}}));
        ASSERT_EQ(f.target.LogLines().size(), 1u);
        EXPECT_NE(f.target.LogLines()[0].find("No output folder"), std::string::npos);
    }
    {
        // An XLS sheet holds 256 columns and a cell 32767 characters: what does not fit is reported (once per
        // table for the columns, once per part for the cut values), and what fits is written.
        Fixture f;
        std::vector<std::string> columns;
        for (int i = 0; i < 300; ++i) columns.push_back("c" + std::to_string(i));
        int index = f.AddTable(Kind::Binary, columns);
        std::vector<std::string> row(300, "v");
        row[1] = std::string(40000, 'x');
        Rows rows(2, row);
        EXPECT_FALSE(f.Save(Kind::Binary, kXls, 1, index, rows));
        EXPECT_EQ(f.engine.Export().Exporter().Failures(), 2);
        auto lines = f.target.LogLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("300 columns"), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find("32767"), std::string::npos) << lines[1];
        std::string dump = DumpXls(f.PartFile(Kind::Binary, kXls, 0));
        EXPECT_EQ(dump.substr(0, dump.find('\n')), "sheet Sheet1 3 256");
        EXPECT_NE(dump.find("|" + std::string(32767, 'x') + "|"), std::string::npos);
    }
}

TEST(Export, RowWriterWritesOnlyIntoAnOpenPartOfItsKindAndTarget) {
    Fixture f;
    CVelquorApp& app = TheApp();
    int index = f.AddTable(Kind::Binary, {"c"});
    const std::vector<std::string> row = {"x"};
    // No part open: nothing happens, whatever the count, and the part number stays.
    for (int fileTarget : {int(kCsv), int(kHtml), int(kXls), 1, 0}) {
        f.engine.Export().BeginExportTable(Fixture::FileRun(Kind::Binary, fileTarget, 1));
        f.engine.Export().Exporter().SetPartRows(5000);
        f.engine.Export().WriteExportRow(row, 1, index);
        EXPECT_EQ(f.engine.Export().Exporter().PartNumber(), 0u);
    }
    f.engine.Export().BeginExportTable(Fixture::FileRun(Kind::Binary, kCsv, 1));
    ASSERT_TRUE(f.engine.Export().WriteCsvHeaderBinary(app.m_arrBinLogTables[index].get(), 1));
    // An empty row is an empty record, CR LF alone.
    f.engine.Export().WriteExportRow({}, 1, index);
    f.engine.Export().CloseCsvBinary();
    EXPECT_EQ(test::ReadWholeFile(f.PartFile(Kind::Binary, kCsv, 0)), "\"c\",\r\n\r\n");
    // A table begun for a request of no log kind: nothing is written into its open part.
    RunRequest none = Fixture::FileRun(Kind::Binary, kCsv, 1);
    none.kind = LogKind::None;
    f.engine.Export().BeginExportTable(none);
    ASSERT_TRUE(f.engine.Export().WriteCsvHeaderBinary(app.m_arrBinLogTables[index].get(), 1));
    f.engine.Export().WriteExportRow(row, 1, index);
    f.engine.Export().CloseCsvBinary();
    EXPECT_EQ(test::ReadWholeFile(f.PartFile(Kind::Binary, kCsv, 0)), "\"c\",\r\n");
    EXPECT_TRUE(f.target.LogLines().empty());
}

// A CSV field is its value in double quotes with each quote doubled, then a comma; text that is no UTF-8 is
// converted, other bytes stay as they are. The cases put quotes, high bytes and quote's neighbours ('!', '#')
// on either side of each eight-byte step of the scan and in the tail after it.
TEST(Export, CsvFieldsDoubleEveryQuoteAndKeepEveryOtherByte) {
    struct Case {
        std::string value, field;
    };
    const std::vector<Case> cases = {
        {"", "\"\","},
        {"plain", "\"plain\","},
        {"12345678", "\"12345678\","},
        {"!#!#!#!#!#!#!#!#!", "\"!#!#!#!#!#!#!#!#!\","},
        {"\"", "\"\"\"\","},
        {"abcdefg\"", "\"abcdefg\"\"\","},
        {"abcdefgh\"", "\"abcdefgh\"\"\","},
        {"\"abcdefghijklmno\"", "\"\"\"abcdefghijklmno\"\"\","},
        {"a \"b\" c", "\"a \"\"b\"\" c\","},
        {"say \"hi\" to \"all\" now", "\"say \"\"hi\"\" to \"\"all\"\" now\","},
        {"tab\tand\r\nnewline", "\"tab\tand\r\nnewline\","},
        {"na\xC3\xAFve \"\xC3\xBC\"", "\"na\xC3\xAFve \"\"\xC3\xBC\"\"\","},
        {"abcdefg\xE2\x82\xAC", "\"abcdefg\xE2\x82\xAC\","},
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\","},
    };
    for (const Case& c : cases) EXPECT_EQ(EngineExportPart::ExportCsvField(c.value), c.field) << c.value;
}

// The scan for values that go into their field as they are reads whole blocks and then the value's last block
// again: a quote or a non-ASCII character at any place of a value of any length up to three blocks is found.
TEST(Export, CsvFieldsFindAQuoteOrAHighByteAtEveryPlace) {
    for (std::size_t length = 1; length <= 48; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            std::string value(length, 'x');
            value[at] = '"';
            std::string field = "\"" + value.substr(0, at) + "\"\"" + value.substr(at + 1) + "\",";
            EXPECT_EQ(EngineExportPart::ExportCsvField(value), field) << length << " " << at;
            // a byte that is no ASCII and no UTF-8 on its own: converted, not copied
            value[at] = '\xE9';
            field = "\"" + value.substr(0, at) + "\xEF\xBF\xBD" + value.substr(at + 1) + "\",";
            EXPECT_EQ(EngineExportPart::ExportCsvField(value), field) << length << " " << at;
        }
    }
}

// The CSV reader of these tests reads what Python's csv module reads: after a record's last comma comes one more,
// empty field, a line with nothing on it is a record of no fields, and quoted fields keep commas, quotes and line
// breaks.
TEST(Export, TheTestsCsvReaderReadsAsPythonsCsvModule) {
    const std::vector<std::string> texts = {
        "a,b,\r\n",
        "\"a\",\"b\",\r\n",
        "\"a\",\"\"\r\n",
        "\"id\",\r\n\r\n\"x\",\r\n",
        ",,\r\n",
        "\"say \"\"hi\"\", then\r\ngo\",plain,\r\n",
        "\"\xD0\x9F\xD1\x80\xD0\xB8\",\"\xF0\x9F\x98\x80\",\r\n",
    };
    TempDir dir;
    for (const std::string& text : texts) {
        test::WriteFile(dir / "t.csv", text);
        EXPECT_EQ(ParseCsv(text), test::ReadExportRows(dir / "t.csv")) << text;
    }
}
