// The per-record driver on a redo-log record: one recorded operation of the current redo table read again and
// shown in the "Data View" (a click on its entry), or, while a save runs, the row a DELETE or UPDATE removed or
// changed, re-read from the INSERT that created it (the transaction builder asks for it).
//
// An insert shows its values. A delete mark and an update carry only the row's key: the row before is the
// version their own reading found (the row after every earlier operation of the log on it); when that is not
// known, the history of the table names the INSERT of that key, whose record is read again. Its values are the
// row as it was before (and, while saving, its INSERT text is what the save runs for it).
#include <algorithm>

#include "app/EngineCore.h"
#include "app/EngineSchemaPart.h"
#include "app/redo/RedoTablePass.h"
#include "app/TablePassSink.h"
#include "output/EngineSavePart.h"
#include "platform/Text.h"
#include "redo/EngineRedoPart.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {

bool KnownSuffix(const std::string& s) { return RedoFileNumberOf(s) >= 0; }

std::vector<std::string> LastTexts(const std::vector<std::string>& list, std::size_t k) {
    std::vector<std::string> key(k);
    const std::size_t have = std::min(k, list.size());
    for (std::size_t i = 0; i < have; ++i) key[k - have + i] = list[list.size() - have + i];
    return key;
}

}  // namespace

RedoRowRead RedoTablePass::ReadRecordRows() {
    const RedoPassReaders& r = m_readers;
    EngineRedoPart& redo = r.redo;
    RedoPassState& st = m_state;
    RedoRowRead out;
    RowValues* h = r.core.m_pRowValues.get();
    TableInfo& t = m_table;
    if (!h) return out;
    const bool saving = m_request.saving;
    const int keyFields = redo.Reader().KeyFieldCount();
    const std::size_t K = keyFields > 0 ? static_cast<std::size_t>(keyFields) : 0;
    std::vector<std::string> shown;
    for (const std::string& v : h->m_arrValues) {
        if (Stopped()) break;
        shown.push_back(v);
    }

    // The earlier operation of the key, read again: its values replace the holder's.
    auto reread = [&](const std::vector<std::string>& keyList, bool update, bool lastText) -> bool {
        const std::string one = keyList.empty() ? std::string() : lastText ? keyList.back() : keyList.front();
        const int n = FindOperation(LastTexts(keyList, K), one, st.m_nSelectedRecord);
        st.m_nSavedRecIndex = out.from = n;
        // No earlier operation has the key (its INSERT lies before the part of the log that was read): there
        // is no row to rebuild.
        if (n < 0) return false;
        if (update) {
            redo.Reader().ClearUpdateFieldNos();
            st.m_bUpdFieldNosSaved = 0;
        }
        redo.Reader().ForgetOperationMarks();
        h->m_arrValues.clear();
        h->m_arrSqlValues.clear();
        h->m_arrSqlParams.clear();
        redo.Reader().SetRecordIndex(n);
        if (redo.SeekRedoOperation(t, static_cast<std::size_t>(n))) redo.DecodeUndoInsertRecord(0);
        r.core.m_fileLog.Close();
        return !h->m_arrValues.empty();
    };
    // The statement text takes the values' SQL forms, as an INSERT's does (strings quoted, bytes as hex)
    auto rowText = [&](const char* keyword) {
        const bool sql = h->m_arrSqlValues.size() == h->m_arrValues.size();
        std::string text = InsertText(sql ? h->m_arrSqlValues : h->m_arrValues);
        out.insertParams = h->m_arrSqlParams;
        return keyword + text.substr(std::string("insert into ").size());
    };
    auto takeRow = [&] {
        for (const std::string& v : h->m_arrValues) {
            if (Stopped()) break;
            shown.push_back(v);
            out.rowBefore.push_back(v);
        }
    };

    // The row a delete removed or an update changed as it was then: the version its own reading found (the values
    // of the updates and of an insert onto its deleted record since its INSERT, or the row after the update with
    // the old values its undo record keeps), the values bound anew while saving.
    auto lastVersion = [&](const std::vector<std::string>& keyList, bool update) -> bool {
        const RedoModifyRow& row = redo.Reader().ModifyRow();
        if ((row.m_byUndoType & 0x0F) != (update ? 12 : 14) || !row.m_bDecoded || !row.m_bRowKnown ||
            row.m_arrBeforeFields.empty() || row.m_arrRowBefore.empty())
            return false;
        // Only the reading of this operation: its key is the one the history names the row by.
        if (row.m_arrKeyTexts.empty() || LastTexts(keyList, row.m_arrKeyTexts.size()) != row.m_arrKeyTexts)
            return false;
        // An off-page value of a version logged with a zero reference is rebuilt by the INSERT's own read.
        for (const RedoValue& v : row.m_arrRowBefore)
            if (v.m_bExternal) return false;
        std::vector<RedoValue> values = row.m_arrRowBefore;
        // Saved, the row takes the save form of its values (a server's parameters).
        if (saving && !redo.DecodeRowFields(row.m_arrBeforeFields, values)) return false;
        h->m_arrValues.clear();
        h->m_arrSqlValues.clear();
        h->m_arrSqlParams.clear();
        for (const RedoValue& v : values) {
            h->m_arrValues.push_back(redo.RedoValueText(v));
            h->m_arrSqlValues.push_back(v.m_strSql);
            if (v.m_bParam) h->m_arrSqlParams.push_back(v.m_param);
        }
        redo.Reader().SetInsertRowValues(std::move(values));  // the save's off-page check reads them here
        st.m_nSavedRecIndex = out.from = row.m_nBeforeFrom;
        return true;
    };

    if (!h->m_lstDeleteMarks.empty()) {
        if (lastVersion(st.m_arrDelKeyTexts, false) || reread(st.m_arrDelKeyTexts, false, true)) {
            if (saving) out.insertText = rowText("insert into ");
            takeRow();
        }
        h->m_arrValues.clear();
        h->m_arrUpdateValues.clear();
        h->m_arrUpdatedRow.clear();
        out.shownRows.push_back(std::move(shown));
        return out;
    }
    if (!h->m_arrUpdateValues.empty()) {
        if (!saving) {
            // The row after the update first: the whole row when the reader gave it, else the new values
            const std::vector<std::string>& after = !h->m_arrUpdatedRow.empty() ? h->m_arrUpdatedRow : h->m_arrUpdateValues;
            shown.insert(shown.end(), after.begin(), after.end());
            out.shownRows.push_back(std::move(shown));
        }
        shown.clear();
        if (lastVersion(st.m_arrUpdKeyTexts, true) || reread(st.m_arrUpdKeyTexts, true, false)) {
            if (saving) out.insertText = rowText("Insert into ");
            takeRow();
        }
        h->m_arrValues.clear();
        h->m_arrUpdateValues.clear();
    }
    out.shownRows.push_back(std::move(shown));
    return out;
}

RedoRowRead RedoTablePass::RereadRow(int nRecord, const std::string& strLogSuffix) {
    EngineRedoPart& redo = m_readers.redo;
    RedoRowRead out;
    redo.Reader().SetRecordPass(1);
    m_state.m_bUpdFieldNosSaved = 0;
    m_state.m_nSelectedRecord = nRecord;
    redo.m_nRecHeapNo = 0;
    redo.Reader().ForgetOperationMarks();
    redo.Reader().SetRecordIndex(nRecord);
    if (KnownSuffix(strLogSuffix) && nRecord >= 0) {
        UseLogFile(strLogSuffix);
        m_readers.core.m_pCurTable = &m_table;
        m_sink.TableShown(m_table.m_strDatabase, m_table.m_strTable);
        if (m_readers.core.m_pRowValues) out = ReadRecordRows();
        redo.Reader().ClearKeyLists();
    }
    m_readers.core.m_fileLog.Close();
    redo.Reader().SetRecordPass(0);
    return out;
}

void RedoTablePass::ShowRecord(int nRecord) {
    const RedoPassReaders& r = m_readers;
    EngineRedoPart& redo = r.redo;
    TableInfo& t = m_table;
    redo.Reader().SetRecordPass(1);
    m_state.m_bUpdFieldNosSaved = 0;
    m_state.m_nSelectedRecord = nRecord;
    redo.m_nRecHeapNo = 0;
    redo.Reader().ForgetOperationMarks();
    m_state.m_arrUpdKeyTexts.clear();
    m_state.m_arrSavedUpdFieldNos.clear();
    redo.Reader().SetRecordIndex(nRecord);
    r.core.m_pCurTable = &t;
    m_sink.TableShown(t.m_strDatabase, t.m_strTable);
    // The rows an insert is rebuilt from, and the history, are those of this table's records before it
    if (m_state.m_pRedoContextTable != &t) ReadContext(nRecord);
    r.schema.BuildKeyInfo();
    r.core.m_pRowValues = std::make_unique<RowValues>();
    redo.Reader().SetRecordPass(1);
    redo.Reader().ForgetOperationMarks();
    redo.Reader().SetRecordIndex(nRecord);
    if (redo.SeekRedoOperation(t, static_cast<std::size_t>(nRecord))) {
        redo.DecodeUndoInsertRecord(static_cast<std::uint16_t>(t.m_ullTableId & 0xFFFF));
        const RedoRecordReader& reader = redo.Reader();
        if (reader.InsertUndo().m_byUndoType == 11 && !reader.InsertRow().m_bDecoded)
            m_sink.Log("Redo log: the row of record " + std::to_string(nRecord) + " of " + t.m_strTable +
                       " could not be read from the log: " + reader.InsertRow().m_strError);
    }
    const RedoRowRead rows = ReadRecordRows();
    for (const auto& row : rows.shownRows) {
        if (!row.empty()) m_sink.DataRow(row);
        ++m_count;
        m_sink.RecordCount(m_count, true);
    }
    redo.Reader().ClearKeyLists();
    r.core.m_pRowValues.reset();
}

}  // namespace velquor
