// The per-table pass over a binary-log table. The scan recorded, per table, every event that touched it (time,
// position, size, file, format); the pass goes back to them one by one. A statement-format event (and the
// table's first event, its CREATE TABLE) is read as text; a rows event is decoded into one statement per row.
//
// Browsing lists one entry per statement and writes the position store alongside: one record per listed entry,
// numbered as the list's "Record Id" from 0 (the CREATE TABLE), so that a click on an entry finds its event, or
// its row inside a rows event, again. Saving applies the save's date and kind filters and hands every row, or
// every statement that passes the kind filter, to the output stage.
#include <algorithm>

#include "app/BinlogTablePass.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"

namespace velquor {

namespace {

void CollectColumns(CRecoveryEngine& e, const BinLogInfo& t) {
    CVelquorApp& app = TheApp();
    e.m_arrRowColumnTypes.clear();
    e.m_arrRowColumnNames.clear();
    for (const BinColumnInfo* c : t.m_arrColumns) {
        if (app.m_bStop) break;
        e.m_arrRowColumnTypes.push_back(c->m_strType);
        e.m_arrRowColumnNames.push_back(c->m_strName);
    }
}

void EndOfTable(CRecoveryEngine& e) {
    e.ClearBinlogAffectedRows();
    e.PassClearDecodedRows();
    e.ClearBinlogRows();
    e.m_fileLog.Close();
    e.m_nBinInsertCount = 0;
}

// The browse pass is an object of its own (app/BinlogTablePass.h), handed the table's event reader, the engine's
// rows decoder and log file, and the program's pass sink; what it could not read again is counted with the rest.
void BrowseTable(CRecoveryEngine& e, BinLogInfo& t, int nIndex) {
    CVelquorApp& app = TheApp();
    e.m_bMultiRowEvent = 0;
    e.m_pCurBinTable = &t;
    e.m_bBinRecordPass = 0;
    e.m_bKindSelected = 0;
    e.m_nEventRowIndex = 0;
    e.m_strPositionStorePath.clear();
    e.ClearBinlogRows();
    e.PassClearDecodedRows();
    CollectColumns(e, t);
    binlog::TableEventReader events;
    const std::size_t n = e.OpenBinlogTableEvents(nIndex, t.m_strDatabase, t.m_strTable, events);
    e.m_nBinInsertCount = 0;
    e.m_strPositionStorePath = e.PositionStorePath();
    BinlogTablePass pass(e.Run(), t, {events, n, e.BinlogRowsDecoder(), e.m_fileLog, app.m_bStop}, e.PassSink());
    if (!pass.Browse(e.m_strPositionStorePath)) e.m_strPositionStorePath.clear();
    if (pass.StatementsNotRead()) {
        if (e.m_nStatementsNotRead == 0) e.m_strFirstNotRead = pass.FirstNotRead();
        e.m_nStatementsNotRead += pass.StatementsNotRead();
    }
    EndOfTable(e);
}

void SaveTable(CRecoveryEngine& e, BinLogInfo& t, int nIndex) {
    CVelquorApp& app = TheApp();
    binlog::TableEventReader events;
    const std::size_t n = e.OpenBinlogTableEvents(nIndex, e.m_strSaveDatabase, e.m_strSaveTable, events);
    app.m_nCurTable = nIndex;
    e.m_nPassTableIndex = nIndex;
    e.m_pCurBinTable = &t;
    app.m_strCurTableName = t.m_strTable;
    app.m_strCurDatabase = t.m_strDatabase;

    e.PassClearDecodedRows();
    e.m_bBinRecordPass = 0;
    e.m_bMultiRowEvent = 0;
    e.m_nEventRowIndex = 0;
    CollectColumns(e, t);
    app.m_nRecordCount = 0;
    if (!t.m_arrColumns.empty()) {
        e.PassProgressBegin(n);
        e.m_nBinInsertCount = 0;
        bool replaying = false;
        int suspectRows = 0;
        binlog::TableEvent ev;
        while (events.Next(ev, app.m_bStop)) {
            e.PassProgressStep();
            if (app.m_bStop) break;
            e.m_arrBeforeRow.clear();
            if (!e.PassOpenEvent(ev)) continue;
            e.m_bKindSelected = 0;
            e.m_bEventSuspect = ev.suspect;
            const std::string& f = ev.format;
            if (EqualsNoCase(f, "ROW")) {
                e.m_bMultiRowEvent = 0;
                e.m_nEventRowIndex = 0;
                e.PassClearDecodedRows();
                const std::string time = e.DecodeBinlogRowsEvent();
                e.m_bInDateRange = EnginePassPart::PassInDateRange(e.Run(), time);
                const std::size_t c = e.m_arrBinStatements.size();
                e.m_bMultiRowEvent = c >= 2;
                // The rows of an event are of one kind: its filter is looked up again only when the kind changes
                std::string lastKind;
                int lastSelected = 0;
                for (std::size_t k = 0; k < c && !app.m_bStop; ++k) {
                    e.m_nEventRowIndex = static_cast<int>(k);
                    binlog::DecodedStatement& row = e.m_arrBinStatements[k];
                    const std::string& kind = row.kind;
                    if (k == 0 || kind != lastKind) {
                        lastSelected = EnginePassPart::PassKindSelected(e.Run(), kind, true);
                        lastKind = kind;
                    }
                    e.m_bKindSelected = lastSelected;
                    suspectRows += e.m_bEventSuspect && e.m_bKindSelected && e.m_bInDateRange;
                    e.PassHandOverRow(row, time);
                }
                e.PassClearDecodedRows();
            } else if (EqualsNoCase(f, "STATEMENT")) {
                const std::string& time = ev.time;
                e.m_bInDateRange = EnginePassPart::PassInDateRange(e.Run(), time);
                std::string raw;
                const std::string text =
                    e.PassReadStatementText(static_cast<std::uint64_t>(std::max(ev.size, 0)), &raw);
                const std::string k = EnginePassPart::PassKindWord(text);
                // A REPLACE writes its rows as an INSERT does (the rows it removed go with them)
                const std::string rowKind = k == "replace" ? std::string("insert") : k;
                e.m_bKindSelected = EnginePassPart::PassKindSelected(e.Run(), rowKind, true);
                // Every statement is replayed, whatever the filters let through: the rows of the ones saved
                // depend on those before them. The statement itself is written as it stands only where the
                // layout shows statements.
                if (!replaying) {
                    e.PassStartReplay(true, EnginePassPart::PassBinlogServerVersion(ev.file));
                    replaying = true;
                }
                // (a LOAD DATA's rows are not in the log: it is not replayed; the scan said so)
                if (!text.empty() && k != "load")
                    e.PassReplay(true, EnginePassPart::PassLoggedBytes(text, raw), k, static_cast<int>(ev.index), time);
                suspectRows += e.m_bEventSuspect && e.m_bKindSelected && e.m_bInDateRange && !text.empty();
                if (e.m_bKindSelected == 1 && !text.empty()) {
                    e.m_arrDataViewRow.clear();
                    if (e.m_bInDateRange) {
                        // A file save writes the values and is done with them: they move into its rows
                        const bool file = e.Run().FileTarget();
                        e.EmitDataViewRows(file ? e.PassShownValues(std::move(e.m_arrBinReplayValues), true)
                                                : e.PassShownValues(e.m_arrBinReplayValues, true),
                                           file ? e.PassShownValues(std::move(e.m_arrBinReplayNewValues), true)
                                                : e.PassShownValues(e.m_arrBinReplayNewValues, true),
                                           t.m_arrColumns.size());
                        e.SaveBinlogRecord(rowKind, time, text, t.m_arrColumns.size(), nullptr, true);
                    }
                    e.m_arrDataViewRow.clear();
                }
            }
        }
        e.ClearBinlogRows();
        e.ResetReplayState();
        e.m_bEventSuspect = 0;
        if (suspectRows)
            e.AppendLog(Format("%d of the records saved of the table %s.%s come from events whose checksum does not "
                               "match their bytes (marked \"(checksum failed)\" in the list)", suspectRows,
                               t.m_strDatabase.c_str(), t.m_strTable.c_str()));
    }
    EndOfTable(e);
    e.m_arrBeforeRow.clear();
    e.m_arrRowColumnTypes.clear();
    e.m_arrRowColumnNames.clear();
    e.m_bMultiRowEvent = 0;
    e.m_nEventRowIndex = 0;
}

}  // namespace

void EnginePassPart::RecoverBinlogTable(int nIndex) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= app.m_arrBinLogTables.size()) return;
    e.m_pCurBinTable = app.m_arrBinLogTables[static_cast<std::size_t>(nIndex)].get();
    m_bInDateRange = 0;
    m_nPassTableIndex = 0;
    const std::size_t count = app.m_arrBinLogTables.size();
    PassProgressBegin(count);
    for (std::size_t k = 0; k < count; ++k) {
        if (app.m_bStop) break;
        PassProgressStep();
        if (k != static_cast<std::size_t>(nIndex)) continue;
        BinLogInfo& t = *app.m_arrBinLogTables[k];
        if (!e.Run().saving)
            BrowseTable(e, t, nIndex);
        else if (EqualsNoCase(t.m_strDatabase, e.m_strSaveDatabase) && EqualsNoCase(t.m_strTable, e.m_strSaveTable))
            SaveTable(e, t, nIndex);
        break;
    }
}

// ---- helpers ----

std::string EnginePassPart::PassKindWord(const std::string& text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t b = 0;
    while (b < text.size() && space(text[b])) ++b;
    std::size_t e = b;
    while (e < text.size() && !space(text[e])) ++e;
    if (e >= text.size()) return {};
    return ToLowerAscii(text.substr(b, e - b));
}

std::string EnginePassPart::PassEventFormat(std::size_t i) const {
    const BinLogInfo* t = SelfOf(const_cast<EnginePassPart*>(this)).m_pCurBinTable;
    if (!t) return {};
    if (t->EventFactsKnown(i)) return t->EventFormat(i);
    return i == 0 ? std::string("STATEMENT") : t->m_strFormat;
}

namespace {

bool OpenEventAt(CRecoveryEngine& e, const std::string& file, std::uint64_t pos) {
    e.m_strBinLogPath = file;
    if (!e.m_fileLog.IsOpen() || e.m_fileLog.Path() != file) {
        e.m_fileLog.Close();
        if (file.empty() || !e.m_fileLog.Open(file)) return false;
    }
    const std::uint64_t size = e.m_fileLog.Size();
    e.m_ullBinPos = pos;
    e.m_ullBinBytesLeft = pos < size ? size - pos : 0;
    e.m_fileLog.Seek(pos);
    return true;
}

}  // namespace

bool EnginePassPart::PassOpenEvent(std::size_t i) {
    CRecoveryEngine& e = SelfOf(this);
    const BinLogInfo* t = e.m_pCurBinTable;
    if (!t || !t->EventFactsKnown(i)) return false;
    return OpenEventAt(e, t->EventFile(i), t->m_arrEventOffsets[i]);
}

bool EnginePassPart::PassOpenEvent(const binlog::TableEvent& event) {
    return OpenEventAt(SelfOf(this), event.file, event.offset);
}

std::string EnginePassPart::PassReadStatementText(std::uint64_t size, std::string* raw) {
    CRecoveryEngine& e = SelfOf(this);
    if (raw) raw->clear();
    m_strNotReadHead.clear();
    constexpr std::uint64_t kLargestEvent = 1u << 30;  // a server sends no larger packet
    if (e.m_ullBinBytesLeft < size || size > kLargestEvent) {
        PassNoteStatementNotRead(e.m_ullBinPos, size, e.m_strBinLogPath, size > kLargestEvent);
        // Its first word still tells what it is
        if (e.m_ullBinBytesLeft >= size) m_strNotReadHead = e.m_fileLog.ReadString(kNotReadHead);
        e.m_ullBinPos += e.m_ullBinBytesLeft;
        e.m_ullBinBytesLeft = 0;
        return {};
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size && !e.m_fileLog.ReadExact(text.data(), text.size())) {
        PassNoteStatementNotRead(e.m_ullBinPos, size, e.m_strBinLogPath, false);
        e.m_ullBinPos += e.m_ullBinBytesLeft;
        e.m_ullBinBytesLeft = 0;
        return {};
    }
    e.m_ullBinPos += size;
    e.m_ullBinBytesLeft -= size;
    if (IsValidUtf8(text)) return text;
    std::string shown = EngineExportPart::ExportValidUtf8(text);
    if (raw) *raw = std::move(text);
    return shown;
}

void EnginePassPart::PassClearDecodedRows() {
    CRecoveryEngine& e = SelfOf(this);
    e.m_arrBinStatements.clear();
    e.m_arrBinStmtTexts.clear();
    e.m_arrBinStmtKinds.clear();
    e.m_arrBinStmtTimes.clear();
    e.m_arrBinStmtRowCounts.clear();
}

}  // namespace velquor
