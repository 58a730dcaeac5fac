// The engine's shared context: the files the readers read, the notify target, the field readers, the scan
// summary texts and the row stores. The other folders add their own parts to the engine (see app/Engine.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ListRowSink.h"
#include "app/Records.h"
#include "platform/DiskObject.h"
#include "platform/File.h"
#include "platform/Messages.h"
#include "platform/WorkFolder.h"
#include "output/RunRequest.h"
#include "redo/RedoRowValues.h"

namespace velquor {

class CRecoveryEngine;
class ShowProgressThread;
struct TableInfo;
struct BinLogInfo;
struct GeneralLogInfo;
struct tempBinColumnInfo;
struct RowValues;

struct EngineCorePart {
    EngineCorePart();
    ~EngineCorePart();

    // Field readers.
    // Reads 1..8 bytes big-endian at the position of m_fileLog (source 1) or m_hDictFile (source 2); bytes past the
    // end read as 0 (they become the low-order bytes); a length above 8 reads 8.
    std::uint64_t ReadBigEndian(int nBytes, char source);
    // The width-bit field starting `start` bits below the top of a `total`-bit packed value.
    static int ExtractBits(std::uint64_t value, int start, int width, int total);

    // Reporting to the main window (no-ops without a notify target).
    void AppendLog(const std::string& line);                         // a log pane line
    std::intptr_t Notify(std::uint32_t msg, std::uintptr_t w = 0, std::intptr_t l = 0);
    // A pass's rows and record count: batched for a window on another thread (see ListRowSink).
    void ListQueryRows(const structQueryListAll& entry) { m_rowSink.ListQueryRows(m_hNotifyWnd, entry); }
    void ListDataRow(std::vector<std::string> row) { m_rowSink.ListDataRow(m_hNotifyWnd, std::move(row)); }
    void ShowRecordCount() { m_rowSink.ShowRecordCount(m_hNotifyWnd); }
    void BeginListing() { m_rowSink.BeginListing(); }
    int ShowMessage(const std::string& caption, const std::string& text);  // the program's message box

    // Row stores.
    void AppendBinlogRow() { m_lstBinlogRows.Append(); }
    void AppendGeneralLogRow() { m_lstGenlogRows.Append(); }
    void AppendGeneralLogAffectedRows() { m_lstGenlogAffected.Append(); }
    void AppendBinlogAffectedRows() { m_lstBinlogAffected.Append(); }
    void AppendEnumValueList() { m_lstEnumLists.Append(); }
    void ClearBinlogRows() { m_lstBinlogRows.Clear(); }
    void ClearGeneralLogRows() { m_lstGenlogRows.Clear(); }
    void ClearGeneralLogAffectedRows() { m_lstGenlogAffected.Clear(); }
    void ClearBinlogAffectedRows() { m_lstBinlogAffected.Clear(); }

    // The private folder of this engine's working files (made on first use, removed with the engine).
    const std::string& TempFolder();
    void RemoveTempFolder();

    // Shared context.
    ShowProgressThread* m_pProgressThread = nullptr;  // not owned
    TableInfo* m_pCurTable = nullptr;                 // not owned
    TableInfo* m_pMatchedTable = nullptr;             // not owned
    std::unique_ptr<RowValues> m_pRowValues;
    BinLogInfo* m_pCurBinTable = nullptr;             // not owned
    tempBinColumnInfo* m_pCurBinColumn = nullptr;     // not owned
    GeneralLogInfo* m_pCurGenTable = nullptr;         // not owned
    std::string m_strTempFolder;
    CDiskObject m_diskObject;  // folder tests and removals of the engine's own folders
    MessageTarget* m_hNotifyWnd = nullptr;  // the main window; not owned
    ReadOnlyFile m_hDictFile;               // ibdata1 or mysql.ibd
    std::uint64_t m_ullDictPos = 0;
    ReadOnlyFile m_fileLog;  // the log being read
    ReadOnlyFile m_fileFrm;
    ReadOnlyFile m_fileStore;
    std::uint64_t m_ullFilePos = 0;
    std::uint32_t m_dwDictBytesRead = 0;
    std::string m_strServerVersion;
    int m_nColumnIndex = 0;
    int m_bDictReadOk = 0;

    // Discovery, service control and the scan summary.
    std::string m_strMyIniPath;
    std::string m_strIbdataPath;
    std::string m_strInstallDir;
    std::string m_strIniPort;
    std::string m_strSaveTable;
    std::string m_strSaveDatabase;
    std::string m_strLogSizeText;
    std::string m_strBinLogSizeText;
    std::string m_strGenLogSizeText;
    std::string m_strRedoLogName;
    std::string m_strBinLogName;
    std::string m_strGenLogName;
    std::string m_strServerDataDir;
    std::uint64_t m_ullLogSize = 0;

    // Row stores.
    NodeList<StatementRowNode> m_lstBinlogRows;
    NodeList<StatementRowNode> m_lstGenlogRows;
    StatementRowNode m_rowGenlogWork;
    NodeList<StatementRowNode> m_lstGenlogAffected;
    StatementRowNode m_rowBinlogWork;
    NodeList<StatementRowNode> m_lstBinlogAffected;
    NodeList<EnumValueListNode> m_lstEnumLists;
    StructColumnInfoTable m_curColumnInfo;
    StructColumnDataINfo m_curColumnData;
    std::vector<StructColumnInfoTable> m_arrColumnInfo;
    std::vector<StructColumnDataINfo> m_arrColumnData;

private:
    std::unique_ptr<WorkFolder> m_workFolder;
    ListRowSink m_rowSink;
};

}  // namespace velquor

namespace velquor {
// Orders two MM/DD/YYYY date texts by year, month, day: -1, 0 or 1.
int CompareDateStrings(const std::string& a, const std::string& b);
}  // namespace velquor
