// The export row writer: one row the pass hands over into the open part, a new part every 5000 rows.
#include "output/ExportWriter.h"

#include <algorithm>

#include "genlog/GeneralLogInfo.h"
#include "platform/Text.h"

namespace velquor {

void ExportWriter::WriteRow(const std::vector<std::string>& cells, int layout, int tableIndex) {
    ExportKind kind;
    if (m_kind == LogKind::Redo)
        kind = ExportKind::Redo;
    else if (m_kind == LogKind::Binary)
        kind = ExportKind::Binary;
    else if (m_kind == LogKind::General || m_kind == LogKind::Other)
        kind = ExportKind::General;
    else
        return;

    // No open part: its header or an earlier write failed, which was reported then; the row is not written.
    if (!m_format || !m_format->PartOpen()) return;
    if (m_nPartRows >= kPartRows && !NextPart(kind, layout, tableIndex)) return;
    m_format->WriteRow(cells, m_nPartRows);
    ++m_nPartRows;
}

bool ExportWriter::NextPart(ExportKind kind, int layout, int tableIndex) {
    // The record of the next part's header; the other transactions have no record in the array.
    static const GeneralLogInfo kOtherTransactions;
    ExportFormat& format = *m_format;
    const TableInfo* redo = nullptr;
    const BinLogInfo* binary = nullptr;
    const GeneralLogInfo* general = nullptr;
    if (kind == ExportKind::Redo)
        redo = m_host.RedoTable(tableIndex);
    else if (kind == ExportKind::Binary)
        binary = m_host.BinaryTable(tableIndex);
    else
        general = m_kind == LogKind::Other ? &kOtherTransactions : m_host.GeneralTable(tableIndex);
    if (!redo && !binary && !general) {
        Failed("The export has no table record at index " + std::to_string(tableIndex) +
               "; the rows from here on are not written.");
        format.AbandonPart();
        return false;
    }
    if (redo) Finish(format, redo);
    else if (binary) Finish(format, binary);
    else Finish(format, general);
    ++m_nPartNumber;
    return redo ? OpenPart(format, redo, layout)
           : binary ? OpenPart(format, binary, layout)
                    : OpenPart(format, general, layout);
}

void CsvExport::WriteRow(const std::vector<std::string>& cells, unsigned) {
    OutputFile& file = m_file;
    // The rows gather into one block that goes to the file as it is once it is large enough; closing the part
    // writes the rest. A write that fails is reported at the row whose block it was, or when the part is closed.
    std::string& block = m_strRowBuffer;
    bool ok = true;
    // Most rows go into the block in one piece; a row with a quote, a character beyond ASCII or a large value
    // field by field
    if (!AppendPlainRow(block, cells)) {
        for (const std::string& cell : cells) {
            if (cell.size() < kPiece) {
                ExportWriter::AppendCsvField(block, cell);
                continue;
            }
            // A large value goes to the file from where it lies, a piece at a time: not copied whole into the
            // block first
            ok = file.Write(block) && ok;
            block.clear();
            std::string converted;
            std::string_view value = cell;
            if (!IsValidUtf8(value)) {
                converted = ExportWriter::ValidUtf8(value);
                value = converted;
            }
            block += '"';
            for (std::size_t at = 0; at < value.size();) {
                // Pieces end where a character does, so that each is valid UTF-8 as the whole is
                std::size_t end = std::min(value.size(), at + kPiece);
                while (end < value.size() && end > at + 1 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
                    --end;
                // the piece quoted and escaped: its quotes and comma go
                std::string field;
                ExportWriter::AppendCsvField(field, value.substr(at, end - at));
                block.append(std::string_view(field).substr(1, field.size() - 3));
                ok = file.Write(block) && ok;
                block.clear();
                at = end;
            }
            block += "\",";
        }
        block += "\r\n";
    }
    if (ok && block.size() < kBlock) return;
    ok = file.Write(block) && ok;
    block.clear();
    if (!ok) {
        m_site.Failed("Could not write the export file " + m_strPartPath + ": " + file.LastError());
        file.Close();
    }
}

void HtmlExport::WriteRow(const std::vector<std::string>& cells, unsigned) {
    OutputFile& file = m_file;
    std::string& row = m_strRow;
    row.assign("<tr>");
    for (const std::string& cell : cells) {
        row += "<td>";
        row += ExportWriter::HtmlText(cell);
        row += "</td>";
    }
    row += "</tr>";
    if (!file.Write(Utf8ToUtf16LE(row))) {
        m_site.Failed("Could not write the export file " + m_strPartPath + ": " + file.LastError());
        file.Close();
    }
}

}  // namespace velquor
