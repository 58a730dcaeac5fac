// XLS part workbooks: one workbook per part, a bold header in row 0, rows below it.
#include "output/ExportWriter.h"

#include <algorithm>
#include <memory>

#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/Xls.h"
#include "schema/TableInfo.h"

namespace velquor {
namespace {

constexpr std::uint16_t kHeaderColumnWidth = 5000;

}  // namespace

XlsBook& ExportWriter::Book() {
    if (!m_book) m_book = std::make_unique<XlsBook>();
    return *m_book;
}

bool ExportWriter::StartXlsPart(ExportKind kind, const Names& names, int layout) {
    XlsBook& book = Book();
    book.CreateNew(1);
    XlsSheet* sheet = book.SheetAt(0);
    m_bXlsPartOpen = true;
    m_nPartRows = 0;
    m_bXlsCutReported = false;
    m_bXlsWideReported = false;
    m_strXlsTable = names.m_bOther ? std::string("Other Transaction") : names.m_strTable;

    XlsFormatManager manager(book);
    XlsFont font;  // Arial, 10 points
    font.m_nWeight = 700;
    XlsCellFormat bold(manager);
    bold.SetFont(font);
    const std::vector<std::string> texts = HeaderTexts(kind, names, layout, false);
    const std::size_t shown = std::min<std::size_t>(texts.size(), XlsSheet::kMaxColumns);
    for (std::size_t i = 0; i < shown; ++i) {
        sheet->SetColumnWidth(static_cast<unsigned>(i), kHeaderColumnWidth);
        XlsCell* cell = sheet->CellAt(0, static_cast<unsigned>(i));
        cell->SetText(ValidUtf8(texts[i]));
        cell->SetFormat(bold);
    }
    if (texts.size() > shown) {
        m_bXlsWideReported = true;
        if (m_nPartNumber == 0)
            Failed("The table " + m_strXlsTable + " has " + std::to_string(texts.size()) +
                   " columns; an XLS sheet holds 256, so the columns after the 256th are left out.");
    }
    return true;
}

void ExportWriter::WriteXlsRow(const std::vector<std::string>& cells) {
    XlsSheet* sheet = Book().SheetAt(0);
    if (!sheet) return;
    const unsigned row = m_nPartRows + 1;  // row 0 holds the header
    const std::size_t shown = std::min<std::size_t>(cells.size(), XlsSheet::kMaxColumns);
    for (std::size_t k = 0; k < shown; ++k) {
        XlsCell* cell = sheet->CellAt(row, static_cast<unsigned>(k));
        if (!cell) return;
        if (!cell->SetText(cells[k]) && !m_bXlsCutReported) {
            m_bXlsCutReported = true;
            Failed("A value of the table " + m_strXlsTable + " in part " + std::to_string(m_nPartNumber) +
                   " is longer than the 32767 characters an XLS cell holds; the rest of it is left out.");
        }
    }
    if (cells.size() > shown && !m_bXlsWideReported) {
        m_bXlsWideReported = true;
        Failed("A row of the table " + m_strXlsTable + " has " + std::to_string(cells.size()) +
               " values; an XLS sheet holds 256, so the values after the 256th are left out.");
    }
}

bool ExportWriter::SaveXlsPart(ExportKind kind, const Names& names) {
    if (!m_bXlsPartOpen) return true;
    m_bXlsPartOpen = false;
    XlsBook& book = Book();
    std::string path = PartPath(kind, names, ".xls");
    if (path.empty()) return false;
    bool ok = book.SaveToFile(path);
    if (!ok) Failed("Could not save the workbook " + path + ": " + book.LastError());
    book.CloseFile();
    return ok;
}

bool ExportWriter::WriteXlsHeader(const TableInfo* table, int layout) {
    return StartXlsPart(ExportKind::Redo, NamesOf(table), layout);
}
bool ExportWriter::WriteXlsHeader(const BinLogInfo* table, int layout) {
    return StartXlsPart(ExportKind::Binary, NamesOf(table), layout);
}
bool ExportWriter::WriteXlsHeader(const GeneralLogInfo* table, int layout) {
    return StartXlsPart(ExportKind::General, NamesOf(table), layout);
}
bool ExportWriter::SaveXls(const TableInfo* table) { return SaveXlsPart(ExportKind::Redo, NamesOf(table)); }
bool ExportWriter::SaveXls(const BinLogInfo* table) { return SaveXlsPart(ExportKind::Binary, NamesOf(table)); }
bool ExportWriter::SaveXls(const GeneralLogInfo* table) { return SaveXlsPart(ExportKind::General, NamesOf(table)); }

}  // namespace velquor
