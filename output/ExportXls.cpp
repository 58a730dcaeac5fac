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

// Builds each part in a single workbook object that is kept between parts. OpenPart starts the
// sheet and writes the header, WriteRow adds data under it, and FinishPart saves and closes the
// book. OpenPart also stores the table name for later messages and resets the flags that keep
// WriteRow from repeating a report within a part.
constexpr std::uint16_t kHeaderColumnWidth = 5000;

}  // namespace

XlsExport::XlsExport(ExportPartSite& site) : ExportFormat(site) {}
XlsExport::~XlsExport() = default;

XlsBook& XlsExport::Book() {
    // Created on first use; later parts get the same object back.
    if (!m_book) m_book = std::make_unique<XlsBook>();
    return *m_book;
}

bool XlsExport::OpenPart(ExportKind kind, const ExportNames& names, int layout) {
    XlsBook& book = Book();
    book.CreateNew(1);
    XlsSheet* sheet = book.SheetAt(0);
    m_bPartOpen = true;
    m_bCutReported = false;
    m_bWideReported = false;
    m_strTable = names.m_bOther ? std::string("Other Transaction") : names.m_strTable;

    XlsFormatManager manager(book);
    XlsFont font;  // Arial, 10 points
    font.m_nWeight = 700;
    XlsCellFormat bold(manager);
    bold.SetFont(font);
    const std::vector<std::string> texts = ExportHeaderTexts(kind, names, layout, false);
    // With 300 header texts, columns 0 to 255 are written and 44 are dropped.
    const std::size_t shown = std::min<std::size_t>(texts.size(), XlsSheet::kMaxColumns);
    for (std::size_t i = 0; i < shown; ++i) {
        sheet->SetColumnWidth(static_cast<unsigned>(i), kHeaderColumnWidth);
        XlsCell* cell = sheet->CellAt(0, static_cast<unsigned>(i));
        cell->SetText(ExportWriter::ValidUtf8(texts[i]));
        cell->SetFormat(bold);
    }
    if (texts.size() > shown) {
        // Set even when the part number is not 0 and nothing is reported here, so WriteRow stays
        // silent about the same surplus in later parts.
        m_bWideReported = true;
        if (m_site.PartNumber() == 0)
            m_site.Failed("The table " + m_strTable + " has " + std::to_string(texts.size()) +
                   " columns; an XLS sheet holds 256, so the columns after the 256th are left out.");
    }
    return true;
}

void XlsExport::WriteRow(const std::vector<std::string>& cells, unsigned rowInPart) {
    XlsSheet* sheet = Book().SheetAt(0);
    if (!sheet) return;
    const unsigned row = rowInPart + 1;  // row 0 holds the header
    const std::size_t shown = std::min<std::size_t>(cells.size(), XlsSheet::kMaxColumns);
    for (std::size_t k = 0; k < shown; ++k) {
        XlsCell* cell = sheet->CellAt(row, static_cast<unsigned>(k));
        if (!cell) return;
        // SetText must stay first in this condition: after the first report the flag would
        // otherwise short-circuit it and leave later cells unwritten.
        if (!cell->SetText(cells[k]) && !m_bCutReported) {
            m_bCutReported = true;
            m_site.Failed("A value of the table " + m_strTable + " in part " + std::to_string(m_site.PartNumber()) +
                   " is longer than the 32767 characters an XLS cell holds; the rest of it is left out.");
        }
    }
    // Reached when the header fitted but a row is wider: 260 values under 10 headers lose 4,
    // reported once.
    if (cells.size() > shown && !m_bWideReported) {
        m_bWideReported = true;
        m_site.Failed("A row of the table " + m_strTable + " has " + std::to_string(cells.size()) +
               " values; an XLS sheet holds 256, so the values after the 256th are left out.");
    }
}

bool XlsExport::FinishPart(ExportKind kind, const ExportNames& names) {
    // With no part open there is nothing to save, which counts as success.
    if (!m_bPartOpen) return true;
    // Cleared before saving, so a second call does not retry a failed save.
    m_bPartOpen = false;
    XlsBook& book = Book();
    std::string path = m_site.PartPath(kind, names, ".xls");
    if (path.empty()) return false;
    bool ok = book.SaveToFile(path);
    // The error text is taken before CloseFile, which runs whether or not the save succeeded.
    if (!ok) m_site.Failed("Could not save the workbook " + path + ": " + book.LastError());
    book.CloseFile();
    return ok;
}

}  // namespace velquor
