// The program's pass sink: each call goes where the passes wrote before they had a sink.
#include "app/TablePassSink.h"

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/Messages.h"

namespace velquor {

// Both names go straight to the application and nothing is kept here, so the sink has no table
// state to clear between two tables.
void EngineTablePassSink::TableShown(const std::string& database, const std::string& table) {
    m_app.m_strCurDatabase = database;
    m_app.m_strCurTableName = table;
}

void EngineTablePassSink::ListEntry(const structQueryListAll& entry) { m_engine.ListQueryRows(entry); }

// The row arrives by value and is moved on, so this step copies no cells.
void EngineTablePassSink::DataRow(std::vector<std::string> row) { m_engine.ListDataRow(std::move(row)); }

// The count is stored on each call, even when it is not shown, so the application's number stays
// current between two displays.
void EngineTablePassSink::RecordCount(std::int64_t count, bool show) {
    m_app.m_nRecordCount = count;
    if (show) m_engine.ShowRecordCount();
}

void EngineTablePassSink::ExportRow(const std::vector<std::string>& cells, int layout, int tableIndex) {
    m_engine.Export().WriteExportRow(cells, layout, tableIndex);
}

void EngineTablePassSink::Log(const std::string& line) { m_engine.AppendLog(line); }

// The step count travels in the message's signed, pointer-sized parameter, hence the cast.
void EngineTablePassSink::ProgressBegin(std::uint64_t steps) {
    m_engine.Notify(WM_PROGRESS_UPDATE, kProgressCreate, static_cast<std::intptr_t>(steps));
}

void EngineTablePassSink::ProgressStep() { m_engine.Notify(WM_PROGRESS_UPDATE, kProgressStep, 0); }

void EngineTablePassSink::ProgressFinish() { m_engine.Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0); }

bool EngineTablePassSink::Stopped() const { return m_app.m_bStop != 0; }

// Replaces the base class's own m_result, so a pass's marks stay with the engine after the sink is
// gone.
TableResult& EngineTablePassSink::Result() { return m_engine.Save().m_tableResult; }

}  // namespace velquor
