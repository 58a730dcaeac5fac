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

}  // namespace velquor
