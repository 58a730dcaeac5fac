// The workbook writer, read back by an independent reader: Debian's python3-xlrd.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "platform/Xls.h"

using namespace velquor;
using velquor::test::TempDir;
namespace fs = std::filesystem;

namespace {

// What xlrd sees: per sheet its name and size, the column widths set, and every cell that is not empty with its
// kind, its font (bold or not, name, height, weight) and its text (backslashes and line feeds escaped); "!"
// and the reader's own error text when it cannot read the file.
std::string DumpWithXlrd(const fs::path& xls) {
    return test::DescribeWorkbook(xls, [](const test::WorkbookSheet& s, std::size_t r) {
        std::string lines;
        for (std::size_t c = 0; c < s.columns; ++c) {
            const test::WorkbookCell& cell = s.At(r, c);
            if (cell.kind == "empty") continue;
            std::string v;
            for (char ch : cell.value) v += ch == '\\' ? "\\\\" : ch == '\n' ? "\\n" : std::string(1, ch);
            lines += "cell " + std::to_string(r) + " " + std::to_string(c) + " " + cell.kind + " " +
                     (cell.bold ? "bold " : "plain ") + cell.font + " " + std::to_string(cell.height) + " " +
                     std::to_string(cell.weight) + " " + v + "\n";
        }
        return lines;
    });
}

XlsFont BoldArial() {
    XlsFont f;
    f.m_nWeight = 700;
    return f;
}

}  // namespace

TEST(XlsBook, SheetBoldHeaderWidthsAndTextReadBack) {
    TempDir dir;
    XlsBook book;
    book.CreateNew(1);
    XlsSheet* sheet = book.SheetAt(0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(book.SheetAt(1), nullptr);
    {
        XlsFormatManager manager(book);
        XlsCellFormat bold(manager);
        bold.SetFont(BoldArial());
        const char* names[] = {"id", "name"};
        for (unsigned i = 0; i < 2; ++i) {
            sheet->SetColumnWidth(i, 5000);
            XlsCell* cell = sheet->CellAt(0, i);
            ASSERT_NE(cell, nullptr);
            cell->SetText(names[i]);
            cell->SetFormat(bold);
        }
        // An equal font and an equal format are registered once.
        XlsCellFormat again(manager);
        again.SetFont(BoldArial());
        EXPECT_EQ(again.XfIndex(), bold.XfIndex());
        EXPECT_EQ(manager.FontIndex(XlsFont{}), 0);  // the default font is font 0
        EXPECT_EQ(manager.FontIndex(BoldArial()), 5);  // index 4 does not exist in BIFF
    }
    sheet->CellAt(1, 0)->SetText("1");
    sheet->CellAt(1, 1)->SetText("Grüße, Привет, 中文, \xF0\x9F\x98\x80 a<b>\"c\"");
    sheet->CellAt(2, 0)->SetText("line one\nline two");
    sheet->CellAt(2, 255)->SetText("last column");
    sheet->CellAt(3, 1)->SetText("1");  // a text used twice is stored once, read in both cells
    sheet->CellAt(4, 0)->SetText("");   // an empty text makes no cell
    EXPECT_EQ(sheet->CellAt(0, 256), nullptr);
    EXPECT_EQ(sheet->CellAt(65536, 0), nullptr);
    EXPECT_NE(sheet->CellAt(65535, 0), nullptr);

    // Replaces an existing file.
    test::WriteFile(dir / "t.xls", std::string(100000, 'x'));
    ASSERT_TRUE(book.SaveToFile(dir / "t.xls")) << book.LastError();
    book.CloseFile();
    std::string bytes = test::ReadWholeFile(dir / "t.xls");
    ASSERT_GE(bytes.size(), 512u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));  // a compound file
    EXPECT_LT(bytes.size(), 100000u);

    EXPECT_EQ(DumpWithXlrd(dir / "t.xls"),
              "sheet Sheet1 4 256\n"
              "width 0 5000\n"
              "width 1 5000\n"
              "cell 0 0 text bold Arial 200 700 id\n"
              "cell 0 1 text bold Arial 200 700 name\n"
              "cell 1 0 text plain Arial 200 400 1\n"
              "cell 1 1 text plain Arial 200 400 Grüße, Привет, 中文, \xF0\x9F\x98\x80 a<b>\"c\"\n"
              "cell 2 0 text plain Arial 200 400 line one\\nline two\n"
              "cell 2 255 text plain Arial 200 400 last column\n"
              "cell 3 1 text plain Arial 200 400 1\n");
}

TEST(XlsBook, LongAndManyTextsSpanContinueRecords) {
    TempDir dir;
    XlsBook book;
    book.CreateNew(1);
    XlsSheet* sheet = book.SheetAt(0);
    // Texts longer than one record (8224 bytes), some with characters beyond the BMP at the record edges, and
    // enough short distinct ones to fill many records and index buckets.
    std::string expected = "sheet Sheet1 2003 2\n";
    std::string longAscii(9000, 'a');
    std::string longMixed;
    for (int i = 0; i < 3000; ++i) longMixed += (i % 3 == 0) ? "\xF0\x9F\x98\x80" : (i % 3 == 1) ? "ж" : "z";
    sheet->CellAt(0, 0)->SetText(longAscii);
    sheet->CellAt(0, 1)->SetText(longMixed);
    expected += "cell 0 0 text plain Arial 200 400 " + longAscii + "\n";
    expected += "cell 0 1 text plain Arial 200 400 " + longMixed + "\n";
    // More than a cell holds: cut to 32767 UTF-16 units, never in the middle of a surrogate pair.
    std::string tooLong = std::string(32766, 'q') + "\xF0\x9F\x98\x80" + "tail";
    EXPECT_FALSE(sheet->CellAt(1, 0)->SetText(tooLong));
    EXPECT_TRUE(sheet->CellAt(1, 1)->SetText(std::string(32767, 'r')));
    expected += "cell 1 0 text plain Arial 200 400 " + std::string(32766, 'q') + "\n";
    expected += "cell 1 1 text plain Arial 200 400 " + std::string(32767, 'r') + "\n";
    for (int r = 2; r < 2003; ++r) {
        std::string v = "value " + std::to_string(r) + " Ω";
        sheet->CellAt(r, 0)->SetText(v);
        expected += "cell " + std::to_string(r) + " 0 text plain Arial 200 400 " + v + "\n";
    }
    ASSERT_TRUE(book.SaveToFile(dir / "long.xls")) << book.LastError();
    EXPECT_EQ(DumpWithXlrd(dir / "long.xls"), expected);
}

TEST(XlsBook, NewWorkbookDropsThePreviousOneAndFailuresAreReported) {
    TempDir dir;
    XlsBook book;
    book.CreateNew(1);
    {
        XlsFormatManager manager(book);
        XlsCellFormat bold(manager);
        bold.SetFont(BoldArial());
        book.SheetAt(0)->CellAt(0, 0)->SetText("old");
        book.SheetAt(0)->CellAt(0, 0)->SetFormat(bold);
        book.SheetAt(0)->SetColumnWidth(3, 9000);
    }
    book.CreateNew(2);
    ASSERT_EQ(book.SheetCount(), 2u);
    {
        // A formatted cell without text is a blank cell that keeps its format.
        XlsFormatManager manager(book);
        XlsCellFormat bold(manager);
        bold.SetFont(BoldArial());
        book.SheetAt(1)->CellAt(2, 1)->SetFormat(bold);
    }
    ASSERT_TRUE(book.SaveToFile(dir / "two.xls")) << book.LastError();
    EXPECT_EQ(DumpWithXlrd(dir / "two.xls"),
              "sheet Sheet1 0 0\n"
              "sheet Sheet2 3 2\n"
              "cell 2 1 blank bold Arial 200 700 \n");

    // A missing folder and a symbolic link in place of the file: false, with the reason.
    EXPECT_FALSE(book.SaveToFile(dir / "missing" / "x.xls"));
    EXPECT_FALSE(book.LastError().empty());
    test::WriteFile(dir / "target.txt", "keep");
    fs::create_symlink(dir / "target.txt", dir / "link.xls");
    EXPECT_FALSE(book.SaveToFile(dir / "link.xls"));
    EXPECT_EQ(test::ReadWholeFile(dir / "target.txt"), "keep");
}
