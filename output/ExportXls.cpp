// XLS part workbooks: one workbook per part in CVelquorApp::m_xlsBook, a bold header in row 0, rows below it.
#include <algorithm>
#include <memory>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/Xls.h"
#include "schema/TableInfo.h"

namespace velquor {
namespace {

XlsBook& Book() {
    CVelquorApp& app = TheApp();
    if (!app.m_xlsBook) app.m_xlsBook = std::make_unique<XlsBook>();
    return *app.m_xlsBook;
}

constexpr std::uint16_t kHeaderColumnWidth = 5000;

}  // namespace

bool EngineExportPart::StartXlsPart(const ExportNames& names, int nLayout, ExportKind kind) {
    XlsBook& book = Book();
    book.CreateNew(1);
    XlsSheet* sheet = book.SheetAt(0);
    m_bXlsPartOpen = 1;
    m_nPartRows = 0;
    m_bXlsCutReported = 0;
    m_bXlsWideReported = 0;
    m_strXlsTable = names.m_bOther ? std::string("Other Transaction") : names.m_strTable;

    XlsFormatManager manager(book);
    XlsFont font;  // Arial, 10 points
    font.m_nWeight = 700;
    XlsCellFormat bold(manager);
    bold.SetFont(font);
    const std::vector<std::string> texts = HeaderTexts(kind, names, nLayout, false);
    const std::size_t shown = std::min<std::size_t>(texts.size(), XlsSheet::kMaxColumns);
    for (std::size_t i = 0; i < shown; ++i) {
        sheet->SetColumnWidth(static_cast<unsigned>(i), kHeaderColumnWidth);
        XlsCell* cell = sheet->CellAt(0, static_cast<unsigned>(i));
        cell->SetText(ExportValidUtf8(texts[i]));
        cell->SetFormat(bold);
    }
    if (texts.size() > shown) {
        m_bXlsWideReported = 1;
        if (SelfOf(this).m_nPartNumber == 0)
            ExportFailed("The table " + m_strXlsTable + " has " + std::to_string(texts.size()) +
                         " columns; an XLS sheet holds 256, so the columns after the 256th are left out.");
    }
    return true;
}

void EngineExportPart::WriteXlsRow(const std::vector<std::string>& cells) {
    XlsSheet* sheet = Book().SheetAt(0);
    if (!sheet) return;
    const unsigned row = m_nPartRows + 1;  // row 0 holds the header
    const std::size_t shown = std::min<std::size_t>(cells.size(), XlsSheet::kMaxColumns);
    for (std::size_t k = 0; k < shown; ++k) {
        XlsCell* cell = sheet->CellAt(row, static_cast<unsigned>(k));
        if (!cell) return;
        if (!cell->SetText(cells[k]) && !m_bXlsCutReported) {
            m_bXlsCutReported = 1;
            ExportFailed("A value of the table " + m_strXlsTable + " in part " +
                         std::to_string(SelfOf(this).m_nPartNumber) +
                         " is longer than the 32767 characters an XLS cell holds; the rest of it is left out.");
        }
    }
    if (cells.size() > shown && !m_bXlsWideReported) {
        m_bXlsWideReported = 1;
        ExportFailed("A row of the table " + m_strXlsTable + " has " + std::to_string(cells.size()) +
                     " values; an XLS sheet holds 256, so the values after the 256th are left out.");
    }
}

bool EngineExportPart::SaveXlsPart(ExportKind kind, const ExportNames& names) {
    if (!m_bXlsPartOpen) return true;
    m_bXlsPartOpen = 0;
    XlsBook& book = Book();
    std::string path = PartPath(kind, names, ".xls");
    if (path.empty()) return false;
    bool ok = book.SaveToFile(path);
    if (!ok) ExportFailed("Could not save the workbook " + path + ": " + book.LastError());
    book.CloseFile();
    return ok;
}

bool EngineExportPart::WriteXlsHeaderRedo(const TableInfo* table, int nLayout) {
    return StartXlsPart(NamesOf(table), nLayout, ExportKind::Redo);
}
bool EngineExportPart::WriteXlsHeaderBinary(const BinLogInfo* table, int nLayout) {
    return StartXlsPart(NamesOf(table), nLayout, ExportKind::Binary);
}
bool EngineExportPart::WriteXlsHeaderGeneral(const GeneralLogInfo* table, int nLayout) {
    return StartXlsPart(NamesOf(table), nLayout, ExportKind::General);
}
bool EngineExportPart::SaveXlsRedo(const TableInfo* table) { return SaveXlsPart(ExportKind::Redo, NamesOf(table)); }
bool EngineExportPart::SaveXlsBinary(const BinLogInfo* table) {
    return SaveXlsPart(ExportKind::Binary, NamesOf(table));
}
bool EngineExportPart::SaveXlsGeneral(const GeneralLogInfo* table) {
    return SaveXlsPart(ExportKind::General, NamesOf(table));
}

}  // namespace velquor
