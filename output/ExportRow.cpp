// The export row writer: one row the pass hands over into the open part, a new part every 5000 rows.
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/Text.h"
#include "schema/TableInfo.h"

namespace velquor {
namespace {


template <class Record>
const Record* RecordAt(const std::vector<std::unique_ptr<Record>>& records, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= records.size()) return nullptr;
    return records[static_cast<std::size_t>(index)].get();
}

}  // namespace

void EngineExportPart::WriteExportRow(const std::vector<std::string>& cells, int nLayout, int nTableIndex) {
    CVelquorApp& app = TheApp();
    const RunRequest& run = SelfOf(this).Run();
    ExportKind kind;
    if (run.IsRedo())
        kind = ExportKind::Redo;
    else if (run.IsBinary())
        kind = ExportKind::Binary;
    else if (run.IsGeneral())
        kind = ExportKind::General;
    else
        return;

    const int target = run.target;
    bool open = target == kTargetCsv    ? app.m_fileCsv.IsOpen()
                : target == kTargetHtml ? app.m_fileHtml.IsOpen()
                : target == kTargetXls  ? m_bXlsPartOpen != 0
                                        : false;
    // No open part: its header or an earlier write failed, which was reported then; the row is not written.
    if (!open) return;
    if (m_nPartRows >= kExportPartRows && !NextExportPart(kind, target, nLayout, nTableIndex)) return;

    if (target == kTargetCsv)
        WriteCsvRow(cells);
    else if (target == kTargetHtml)
        WriteHtmlRow(cells);
    else
        WriteXlsRow(cells);
    ++m_nPartRows;
}

bool EngineExportPart::NextExportPart(ExportKind kind, int target, int nLayout, int nTableIndex) {
    CVelquorApp& app = TheApp();
    CRecoveryEngine& self = SelfOf(this);
    // The record of the next part's header; the other transactions have no record in the array.
    static const GeneralLogInfo kOtherTransactions;
    const TableInfo* redo = nullptr;
    const BinLogInfo* binary = nullptr;
    const GeneralLogInfo* general = nullptr;
    if (kind == ExportKind::Redo)
        redo = RecordAt(app.m_arrTables, nTableIndex);
    else if (kind == ExportKind::Binary)
        binary = RecordAt(app.m_arrBinLogTables, nTableIndex);
    else
        general = self.Run().IsOther() ? &kOtherTransactions : RecordAt(app.m_arrGeneralTables, nTableIndex);
    if (!redo && !binary && !general) {
        ExportFailed("The export has no table record at index " + std::to_string(nTableIndex) +
                     "; the rows from here on are not written.");
        if (target == kTargetCsv) FinishCsvPart();
        else if (target == kTargetHtml) FinishHtmlPart();
        else m_bXlsPartOpen = 0;
        return false;
    }

    if (target == kTargetCsv) {
        FinishCsvPart();
        ++self.m_nPartNumber;
        return redo ? WriteCsvHeaderRedo(redo, nLayout)
               : binary ? WriteCsvHeaderBinary(binary, nLayout)
                        : WriteCsvHeaderGeneral(general, nLayout);
    }
    if (target == kTargetHtml) {
        FinishHtmlPart();
        ++self.m_nPartNumber;
        return redo ? WriteHtmlHeaderRedo(redo, nLayout)
               : binary ? WriteHtmlHeaderBinary(binary, nLayout)
                        : WriteHtmlHeaderGeneral(general, nLayout);
    }
    if (redo) SaveXlsRedo(redo);
    else if (binary) SaveXlsBinary(binary);
    else SaveXlsGeneral(general);
    ++self.m_nPartNumber;
    return redo ? WriteXlsHeaderRedo(redo, nLayout)
           : binary ? WriteXlsHeaderBinary(binary, nLayout)
                    : WriteXlsHeaderGeneral(general, nLayout);
}

void EngineExportPart::WriteCsvRow(const std::vector<std::string>& cells) {
    OutputFile& file = TheApp().m_fileCsv;
    // The file buffers the rows and writes them in large blocks; a stop closes the part, which writes the rest,
    // and a write that fails is reported at the row whose block it was, or when the part is closed.
    std::string& line = m_strRowBuffer;
    line.clear();
    for (const std::string& cell : cells) AppendCsvField(line, cell);
    line += "\r\n";
    if (!file.Write(line)) {
        ExportFailed("Could not write the export file " + m_strCsvPartPath + ": " + file.LastError());
        file.Close();
    }
}

void EngineExportPart::WriteHtmlRow(const std::vector<std::string>& cells) {
    OutputFile& file = TheApp().m_fileHtml;
    std::string row = "<tr>";
    for (const std::string& cell : cells) row += "<td>" + ExportHtmlText(cell) + "</td>";
    row += "</tr>";
    if (!file.Write(Utf8ToUtf16LE(row))) {
        ExportFailed("Could not write the export file " + m_strHtmlPartPath + ": " + file.LastError());
        file.Close();
    }
}

}  // namespace velquor
