// An insert onto a delete-marked record (undo type 13). When a row is inserted with the key of a row that was
// deleted and not yet purged, InnoDB writes the new row over the delete-marked record: the undo record is that of
// an update (the key, and the old values of the columns that differ), and the page change is an in-place update
// of the record or a new version of it. To the user it is an INSERT: the row is back with its new values. The
// update path reads it against the version the delete left on the page; the row after is the inserted row.
#include "app/Engine.h"
#include "app/VelquorApp.h"

namespace velquor {

void EngineRedoPart::ReadReinsertedRow() {
    auto& e = SelfOf(this);
    DecodeModifyRecord();
    const RedoModifyRow& row = m_modifyRow;
    m_insertRow.m_arrKeyTexts = row.m_arrKeyTexts;
    if (!row.m_bDecoded) {
        m_insertRow.m_strError = row.m_strError;
        return;
    }
    if (!row.m_bRowKnown || row.m_arrRowAfter.empty()) {
        // Only the changed columns are in the log: the others were the deleted row's, which it does not hold.
        m_insertRow.m_strError =
            "a row inserted onto its deleted record: the deleted row is not in the log, so only the columns the insert "
            "changed are known";
        return;
    }
    m_insertRow.m_arrValues = row.m_arrRowAfter;
    m_insertRow.m_bDecoded = !m_insertRow.m_bBindFailed;
    if (!m_insertRow.m_bDecoded || !e.m_pRowValues) return;
    for (const RedoValue& v : m_insertRow.m_arrValues) {
        e.m_pRowValues->m_arrValues.push_back(RedoValueText(v));
        e.m_pRowValues->m_arrSqlValues.push_back(v.m_strSql);
    }
}

}  // namespace velquor
