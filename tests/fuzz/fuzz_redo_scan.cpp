// The redo log scan, and for every table it filed each operation read again through the insert and update
// decoders (tables have the columns the log itself names; no .frm is there to give more).
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    fuzz::ResetApp();
    const std::string path = fuzz::WriteInput("ib_logfile0", data, size).string();
    TheApp().m_nServerVersion = 5;
    CRecoveryEngine e;
    e.m_hNotifyWnd = &fuzz::Window();
    e.m_fnLoadTableDefinition = [](const std::string&, const std::string&) { return std::string(); };
    e.ScanRedoLogForSchema(path);
    for (const auto& t : TheApp().m_arrTables) {
        e.m_pCurTable = t.get();
        e.BuildKeyInfo();
        e.ResetInsertPathState();
        for (std::size_t i = 0; i < t->m_arrRecOffset.size() && i < 256; ++i) {
            e.Reader().SetRecordIndex(static_cast<int>(i));
            if (!e.SeekRedoOperation(*t, i)) continue;
            e.m_pRowValues = std::make_unique<RowValues>();
            e.Reader().ClearModifyRow();
            e.DecodeUndoInsertRecord(static_cast<std::uint16_t>(t->m_ullTableId & 0xFFFF));
        }
    }
    fuzz::ResetApp();
    return 0;
}
