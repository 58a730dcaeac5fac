// The engine's side of the redo record reader: what the reader asks of the run (the current table, the log's
// folder, the stop flag, the save, the row's holder), the engine's operations that forward to it, and the filing
// of the operations the record walk saw.
#include <optional>
#include <vector>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "redo/RedoText.h"

namespace velquor {

// Answers the record reader from live state: RecordOwner looks values up in the engine or the
// application at the moment of the call, so the reader sees a changed table, path or run at once.
// The part's decoding operations pass their arguments unchanged to m_recordReader. The real work
// here is in FileWalkedUndoRecords, which matches a walk of the log folder with the application's
// tables, adds what it filed to the schema reader's counts and keeps a reduced walk for the
// rollbacks. It needs the table list filled beforehand, as it returns at once on an empty one.
TableInfo* EngineRedoPart::RecordOwner::RecordTable() { return SelfOf(&m_part).m_pCurTable; }
const std::vector<tempColInfo>& EngineRedoPart::RecordOwner::RecordColumns() { return SelfOf(&m_part).m_arrRedoTempCols; }
std::string EngineRedoPart::RecordOwner::LogFilePath() { return TheApp().m_strLogFile; }
std::string EngineRedoPart::RecordOwner::DataFolderPath() { return TheApp().m_strDataDir; }
const std::atomic<int>* EngineRedoPart::RecordOwner::StopFlag() { return &TheApp().m_bStop; }
// Exactly 8 counts; any other value answers false.
bool EngineRedoPart::RecordOwner::ServerIsMySql8() { return TheApp().m_nServerVersion == 8; }
bool EngineRedoPart::RecordOwner::Saving() { return SelfOf(&m_part).Run().saving; }
bool EngineRedoPart::RecordOwner::SavingToServer() { return SelfOf(&m_part).Run().ServerTarget(); }
DbCommand* EngineRedoPart::RecordOwner::SaveCommand() { return SelfOf(&m_part).Server().Command(); }
// The engine keeps ownership, and the pointer is null while it has no row values, so a caller must
// test it.
RowValues* EngineRedoPart::RecordOwner::RowHolder() { return SelfOf(&m_part).m_pRowValues.get(); }
// A view of the engine's own buffer, not a copy: flags written through it land in the engine, and
// it must not be kept across a resize of the buffer.
std::span<std::uint8_t> EngineRedoPart::RecordOwner::NullFlags() { return SelfOf(&m_part).m_abyRecordBuf; }
// The engine's own list, the same one BindEngineReadContext gives to the read context, so what is
// added by reference here is visible there.
std::vector<std::string>& EngineRedoPart::RecordOwner::DeletedKeyTexts() { return SelfOf(&m_part).m_arrDelKeyTexts; }
std::vector<std::string>& EngineRedoPart::RecordOwner::UpdatedKeyTexts() { return SelfOf(&m_part).m_arrUpdKeyTexts; }
// Goes into the same list as the names from SchemaOwner::DroppedTableNamed, but is not copied to
// the row values as it is there.
void EngineRedoPart::RecordOwner::TableDropped(const std::string& name) { m_part.m_arrDroppedTableNames.push_back(name); }
void EngineRedoPart::RecordOwner::ClearRecordBuffers() { SelfOf(&m_part).m_lstRecordBuffers.Clear(); }
void EngineRedoPart::RecordOwner::Log(const std::string& line) { SelfOf(&m_part).AppendLog(line); }

void EngineRedoPart::DecodeUndoInsertRecord(std::uint16_t wTableTag) { m_recordReader.DecodeUndoInsertRecord(wTableTag); }
void EngineRedoPart::ParseInsertUndoRecord() { m_recordReader.ParseInsertUndoRecord(); }
void EngineRedoPart::SkipInsertRecordAddress() { m_recordReader.SkipInsertRecordAddress(); }
bool EngineRedoPart::ReadInsertRecordAtCursor() { return m_recordReader.ReadInsertRecordAtCursor(); }
void EngineRedoPart::ReadRecordLengthHeader() { m_recordReader.ReadRecordLengthHeader(); }
void EngineRedoPart::SkipInsertRecordPrefix() { m_recordReader.SkipInsertRecordPrefix(); }
void EngineRedoPart::ParseCompactInsertRecordBody() { m_recordReader.ParseCompactInsertRecordBody(); }
void EngineRedoPart::DecodeRecordColumns() { m_recordReader.DecodeRecordColumns(); }
RedoValue EngineRedoPart::DecodeRedoColumnValue(const tempColInfo& column, int nColumn, std::string_view stored,
                                                bool isNull, bool external) {
    return m_recordReader.DecodeRedoColumnValue(column, nColumn, stored, isNull, external);
}
RedoValue EngineRedoPart::DecodeRedoColumnValue(const tempColInfo& column, int nColumn, const RedoColumnType& type,
                                                std::string_view stored, bool isNull, bool external, std::string& err) {
    return m_recordReader.DecodeRedoColumnValue(column, nColumn, type, stored, isNull, external, err);
}
std::string EngineRedoPart::RedoValueText(const RedoValue& value) { return m_recordReader.RedoValueText(value); }
void EngineRedoPart::ReadFollowingInsertRecords() { m_recordReader.ReadFollowingInsertRecords(); }
std::pair<int, std::uint64_t> EngineRedoPart::RedoRecordPlace() const { return m_recordReader.RedoRecordPlace(); }
void EngineRedoPart::ProcessDeleteMarkRecord(std::uint16_t wTableTag, std::uint16_t columns) {
    m_recordReader.ProcessDeleteMarkRecord(wTableTag, columns);
}
void EngineRedoPart::ParseUndoUpdateRecordCmpl() { m_recordReader.ParseUndoUpdateRecordCmpl(); }
void EngineRedoPart::ParseUndoUpdateRecord() { m_recordReader.ParseUndoUpdateRecord(); }
bool EngineRedoPart::ParseModifyUndo(RedoModifyUndo& out, std::string& err) { return m_recordReader.ParseModifyUndo(out, err); }
void EngineRedoPart::DecodeModifyRecord() { m_recordReader.DecodeModifyRecord(); }
void EngineRedoPart::ForgetRowVersions(int recordIndex) { m_recordReader.ForgetRowVersions(recordIndex); }
bool EngineRedoPart::DecodeRowFields(const std::vector<RedoStoredField>& fields, std::vector<RedoValue>& out) {
    return m_recordReader.DecodeRowFields(fields, out);
}
void EngineRedoPart::ResetInsertPathState() { m_recordReader.ResetInsertPathState(); }

// Files the undo records of the log's folder under the known tables and brings the counts up to
// date. Afterwards m_pRecordWalk holds a walk with its rollbacks and totals but marked as not
// whole, so another call for the same folder walks the log again.
void EngineRedoPart::FileWalkedUndoRecords(const std::string& firstRedoLog) {
    CVelquorApp& app = TheApp();
    // Cleared before the early return, so a stopped scan or one without tables does not show the
    // rollbacks of the scan before.
    app.m_nRedoRolledBack = 0;
    if (app.m_arrTables.empty() || app.m_bStop) return;
    // A walk of this folder kept whole from before is read where it is; else the walk is made for the filing
    // alone, and what is read after it (the rollbacks) is moved out of it, not copied.
    const std::string folder = RedoFolderOf(firstRedoLog);
    std::optional<RedoRecordWalk> own;
    const RedoRecordWalk* walk = nullptr;
    // All three must hold: a walk exists, it is of this folder, and it still has its undo records.
    // A reduced walk left by an earlier call fails the last test.
    if (m_pRecordWalk && folder == m_strRecordWalkFolder && m_bRecordWalkWhole) {
        walk = m_pRecordWalk.get();
    } else {
        // The old walk is let go before the new one is built, so that this part does not hold both
        // in memory.
        m_pRecordWalk.reset();
        // The pointer leads into the optional, so own must stay filled until the last read through
        // walk.
        walk = &own.emplace(WalkRedoRecords(folder, &app.m_bStop));
    }
    std::vector<TableInfo*> tables;
    for (const auto& t : app.m_arrTables) tables.push_back(t.get());
    // The table lookup is keyed by the id in its compressed encoding, so the plain id from the
    // walk is encoded first.
    const RedoWalkFiling filed = velquor::FileWalkedUndoRecords(
        *walk, tables, [this](std::uint64_t id) { return FindTableByEncodedId(EncodeCompressed(id)); }, firstRedoLog,
        &app.m_bStop);
    // Only the rollbacks are read from here on (a million inserts walked hold a hundred megabytes of undo records).
    auto kept = std::make_shared<RedoRecordWalk>();
    // Only a walk made here may be emptied by moving. One kept from before is read through a const
    // pointer and may have other holders, so its rollbacks are copied.
    if (own)
        kept->rolledBack = std::move(own->rolledBack);
    else
        kept->rolledBack = walk->rolledBack;
    // Still valid after the move above, which took only rolledBack out of the walk.
    kept->records = walk->records;
    kept->lostRuns = walk->lostRuns;
    kept->read = walk->read;
    own.reset();
    m_pRecordWalk = std::move(kept);
    m_strRecordWalkFolder = folder;
    m_bRecordWalkWhole = false;
    RedoScanCounts& counts = m_schemaReader.Counts();
    // Added to what the scan has counted, not put in its place: 5 inserts scanned and 3 filed give
    // 8.
    counts.inserts += filed.inserts;
    counts.deletes += filed.deletes;
    counts.updates += filed.updates;
    app.m_nRedoRolledBack = filed.rolledBack;
    // An unfinished filing leaves the insert, delete and update numbers of the window as they were
    // and writes no log lines, though the reader's counts and the rollback count have already
    // changed.
    if (!filed.finished) return;
    app.m_nRedoInserts = counts.inserts;
    app.m_nRedoDeletes = counts.deletes;
    app.m_nRedoUpdates = counts.updates;
    for (const std::string& line : filed.logLines) SelfOf(this).AppendLog(line);
    app.m_passedOver.redo += filed.notRebuilt;  // the scan's closing message says so
}

}  // namespace velquor
