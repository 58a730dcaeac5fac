// The engine's side of the file writers: what the writer asks of the run (the kind's output folder,
// the kind's table records, the log pane) and the engine's operations that forward to it.
#include "app/EngineCore.h"
#include "app/EngineExportPart.h"
#include "app/VelquorApp.h"

namespace velquor {
namespace {

template <class Record>
const Record* RecordAt(const std::vector<std::unique_ptr<Record>>& records, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= records.size()) return nullptr;
    return records[static_cast<std::size_t>(index)].get();
}

}  // namespace

std::string EngineExportPart::ExportOwner::OutputFolder(ExportKind kind) {
    return kind == ExportKind::Redo     ? m_app.m_strRedoOutDir
           : kind == ExportKind::Binary ? m_app.m_strBinaryOutDir
                                        : m_app.m_strGeneralOutDir;
}
const TableInfo* EngineExportPart::ExportOwner::RedoTable(int index) { return RecordAt(m_app.m_arrTables, index); }
const BinLogInfo* EngineExportPart::ExportOwner::BinaryTable(int index) {
    return RecordAt(m_app.m_arrBinLogTables, index);
}
const GeneralLogInfo* EngineExportPart::ExportOwner::GeneralTable(int index) {
    return RecordAt(m_app.m_arrGeneralTables, index);
}
void EngineExportPart::ExportOwner::Log(const std::string& line) { m_core.AppendLog(line); }

void EngineExportPart::BeginExportTable(const RunRequest& request) { m_exportWriter.BeginTable(request); }
bool EngineExportPart::ExportTableFailed() const { return m_exportWriter.TableFailed(); }
void EngineExportPart::WriteExportRow(const std::vector<std::string>& cells, int nLayout, int nTableIndex) {
    m_exportWriter.WriteRow(cells, nLayout, nTableIndex);
}

bool EngineExportPart::WriteCsvHeaderRedo(const TableInfo* table, int nLayout) {
    return m_exportWriter.WriteCsvHeader(table, nLayout);
}
bool EngineExportPart::WriteCsvHeaderBinary(const BinLogInfo* table, int nLayout) {
    return m_exportWriter.WriteCsvHeader(table, nLayout);
}
bool EngineExportPart::WriteCsvHeaderGeneral(const GeneralLogInfo* table, int nLayout) {
    return m_exportWriter.WriteCsvHeader(table, nLayout);
}
bool EngineExportPart::WriteHtmlHeaderRedo(const TableInfo* table, int nLayout) {
    return m_exportWriter.WriteHtmlHeader(table, nLayout);
}
bool EngineExportPart::WriteHtmlHeaderBinary(const BinLogInfo* table, int nLayout) {
    return m_exportWriter.WriteHtmlHeader(table, nLayout);
}
bool EngineExportPart::WriteHtmlHeaderGeneral(const GeneralLogInfo* table, int nLayout) {
    return m_exportWriter.WriteHtmlHeader(table, nLayout);
}
bool EngineExportPart::WriteXlsHeaderRedo(const TableInfo* table, int nLayout) {
    return m_exportWriter.WriteXlsHeader(table, nLayout);
}
bool EngineExportPart::WriteXlsHeaderBinary(const BinLogInfo* table, int nLayout) {
    return m_exportWriter.WriteXlsHeader(table, nLayout);
}
bool EngineExportPart::WriteXlsHeaderGeneral(const GeneralLogInfo* table, int nLayout) {
    return m_exportWriter.WriteXlsHeader(table, nLayout);
}

void EngineExportPart::CloseCsvRedo() { m_exportWriter.CloseCsv(); }
void EngineExportPart::CloseCsvBinary() { m_exportWriter.CloseCsv(); }
void EngineExportPart::CloseCsvGeneral() { m_exportWriter.CloseCsv(); }
void EngineExportPart::CloseHtmlRedo() { m_exportWriter.CloseHtml(); }
void EngineExportPart::CloseHtmlBinary() { m_exportWriter.CloseHtml(); }
void EngineExportPart::CloseHtmlGeneral() { m_exportWriter.CloseHtml(); }
bool EngineExportPart::SaveXlsRedo(const TableInfo* table) { return m_exportWriter.SaveXls(table); }
bool EngineExportPart::SaveXlsBinary(const BinLogInfo* table) { return m_exportWriter.SaveXls(table); }
bool EngineExportPart::SaveXlsGeneral(const GeneralLogInfo* table) { return m_exportWriter.SaveXls(table); }

}  // namespace velquor
