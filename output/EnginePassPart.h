// The engine's output part (pass): the per-table pass that turns a table's logged records into transaction
// entries and rows, for the list view and the "Data View" while browsing, and for the open output while saving.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

struct EnginePassPart {
    // The pass over one table: the record at nIndex of the array of the current kind (CVelquorApp::m_arrTables,
    // m_arrBinLogTables or m_arrGeneralTables, chosen by the kind flags m_bViewRedo, m_bViewBinary,
    // m_bViewGeneral; 0 for the other transactions, CVelquorApp::m_bOtherTransactions set). While no save target
    // is set it loads the table's entries and rows for the views; while a file target is set it writes the rows
    // through the output the header writer opened (WriteExportRow) and counts them in
    // CVelquorApp::m_nRecordCount. It skips the binary kind while m_arrBinLogTables is empty, applies the
    // kinds and the date range of the save options, and returns early when CVelquorApp::m_bStop is set.
    void RecoverSelectedTable(int nIndex);
};

}  // namespace velquor
