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

    const int target = m_target;
    bool open = target == kTargetCsv    ? m_fileCsv.IsOpen()
                : target == kTargetHtml ? m_fileHtml.IsOpen()
                : target == kTargetXls  ? m_bXlsPartOpen
                                        : false;
    // No open part: its header or an earlier write failed, which was reported then; the row is not written.
    if (!open) return;
    if (m_nPartRows >= kPartRows && !NextPart(kind, target, layout, tableIndex)) return;

    if (target == kTargetCsv)
        WriteCsvRow(cells);
    else if (target == kTargetHtml)
        WriteHtmlRow(cells);
    else
        WriteXlsRow(cells);
    ++m_nPartRows;
}

bool ExportWriter::NextPart(ExportKind kind, int target, int layout, int tableIndex) {
    // The record of the next part's header; the other transactions have no record in the array.
    static const GeneralLogInfo kOtherTransactions;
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
        if (target == kTargetCsv) CloseCsv();
        else if (target == kTargetHtml) CloseHtml();
        else m_bXlsPartOpen = false;
        return false;
    }

    if (target == kTargetCsv) {
        CloseCsv();
        ++m_nPartNumber;
        return redo ? WriteCsvHeader(redo, layout)
               : binary ? WriteCsvHeader(binary, layout)
                        : WriteCsvHeader(general, layout);
    }
    if (target == kTargetHtml) {
        CloseHtml();
        ++m_nPartNumber;
        return redo ? WriteHtmlHeader(redo, layout)
               : binary ? WriteHtmlHeader(binary, layout)
                        : WriteHtmlHeader(general, layout);
    }
    if (redo) SaveXls(redo);
    else if (binary) SaveXls(binary);
    else SaveXls(general);
    ++m_nPartNumber;
    return redo ? WriteXlsHeader(redo, layout)
           : binary ? WriteXlsHeader(binary, layout)
                    : WriteXlsHeader(general, layout);
}

void ExportWriter::WriteCsvRow(const std::vector<std::string>& cells) {
    OutputFile& file = m_fileCsv;
    // The rows gather into one block that goes to the file as it is once it is large enough; closing the part
    // writes the rest. A write that fails is reported at the row whose block it was, or when the part is closed.
    std::string& block = m_strRowBuffer;
    bool ok = true;
    // Most rows go into the block in one piece; a row with a quote, a character beyond ASCII or a large value
    // field by field
    if (!AppendPlainCsvRow(block, cells)) {
        for (const std::string& cell : cells) {
            if (cell.size() < kCsvPiece) {
                AppendCsvField(block, cell);
                continue;
            }
            // A large value goes to the file from where it lies, a piece at a time: not copied whole into the
            // block first
            ok = file.Write(block) && ok;
            block.clear();
            std::string converted;
            std::string_view value = cell;
            if (!IsValidUtf8(value)) {
                converted = ValidUtf8(value);
                value = converted;
            }
            block += '"';
            for (std::size_t at = 0; at < value.size();) {
                // Pieces end where a character does, so that each is valid UTF-8 as the whole is
                std::size_t end = std::min(value.size(), at + kCsvPiece);
                while (end < value.size() && end > at + 1 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
                    --end;
                // the piece quoted and escaped: its quotes and comma go
                std::string field;
                AppendCsvField(field, value.substr(at, end - at));
                block.append(std::string_view(field).substr(1, field.size() - 3));
                ok = file.Write(block) && ok;
                block.clear();
                at = end;
            }
            block += "\",";
        }
        block += "\r\n";
    }
    if (ok && block.size() < kCsvBlock) return;
    ok = file.Write(block) && ok;
    block.clear();
    if (!ok) {
        Failed("Could not write the export file " + m_strCsvPartPath + ": " + file.LastError());
        file.Close();
    }
}

void ExportWriter::WriteHtmlRow(const std::vector<std::string>& cells) {
    OutputFile& file = m_fileHtml;
    std::string row = "<tr>";
    for (const std::string& cell : cells) row += "<td>" + HtmlText(cell) + "</td>";
    row += "</tr>";
    if (!file.Write(Utf8ToUtf16LE(row))) {
        Failed("Could not write the export file " + m_strHtmlPartPath + ": " + file.LastError());
        file.Close();
    }
}

}  // namespace velquor
