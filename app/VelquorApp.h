// The application object: the state that every part of the program shares (the user's choices, the log
// files found, the per-kind scan results and selections, the summary counters, the pending log text and the
// message dialog, the stop flag, the current engine and worker). One instance, reached through TheApp().
//
// Threads: the UI thread changes the run's inputs only while no run is active; the worker hands results to the
// UI through MessageTarget::Send, which waits for the handler, so the hand-over members are never used by two
// threads at once. The flags that one thread writes while another polls them are atomic.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/Records.h"
#include "output/RunRequest.h"
#include "platform/File.h"

namespace velquor {

class CRecoverThread;
class CRecoveryEngine;
struct TableInfo;
struct BinLogInfo;
struct GeneralLogInfo;
struct OtherTransactionGeneral;

// What a scan passed over, per log kind, each thing also named by its own line in the log pane: events,
// operations or statements that could not be read, and log files that were found but not read. The scan's
// closing message says so when any is non-zero, so that a user never takes a partial result for a whole one.
struct PassedOver {
    int redo = 0;     // redo-log operations not rebuilt
    int binary = 0;   // binary-log events not read
    int general = 0;  // general-log statements not read
    int files = 0;    // log files found but not read
    int binarySuspect = 0;  // binary-log events read although their checksum does not match their bytes
    std::uint64_t redoBlocks = 0;         // redo-log blocks the log lacks
    std::uint64_t redoDamagedBlocks = 0;  // redo-log blocks read as they stand though their checksum fails
    std::uint64_t Total() const {
        return static_cast<std::uint64_t>(redo + binary + general + files) + redoBlocks + redoDamagedBlocks;
    }
};

// The scan's closing text: the plain success text when nothing was passed over, else what was, pointing at the
// log pane.
std::string ScanClosingText(const PassedOver& passed);

class CVelquorApp {
public:
    CVelquorApp();
    ~CVelquorApp();
    CVelquorApp(const CVelquorApp&) = delete;
    CVelquorApp& operator=(const CVelquorApp&) = delete;

    // The size text of a byte count: "%.2f GB", "MB", "KB" or "bytes".
    static std::string FormatFileSize(std::int64_t size);
    // Lets the UI thread dispatch its waiting events while it waits in a loop; false when the program quits.
    bool PumpWaitingMessages();

    // Frees the scan results of the last selection (the per-kind records, their arrays, the log lists).
    void ReleaseScanResults();

    // The local MySQL servers (app/MySqlServices.cpp): rebuilds m_arrServices (non-zero when one was found, as
    // left in m_bServiceFound), and the data folders of those servers into m_arrServerDataLocations.
    int FindMySqlServices();
    void ReadMySqlDataLocation();

    unsigned m_nAppLook = 0;
    int m_bHiColorIcons = 0;
    int m_nUpdateKind = 0;
    std::atomic<int> m_bServerConnected{0};
    int m_bConnectFailed = 0;  // the save into a server could not connect
    int m_bSaving = 0;
    int m_bSaveStopped = 0;
    int m_bDataDirSelected = 0;
    std::atomic<int> m_bIdle{0};
    std::atomic<int> m_bStop{0};
    int m_bSaveDone = 0;
    int m_bServiceStopped = 0;
    int m_bScanRedo = 0;
    int m_bScanBinary = 0;
    int m_bScanGeneral = 0;
    int m_bBinlogRowEvents = 0;
    int m_bViewRedo = 0;
    int m_bViewBinary = 0;
    int m_bViewGeneral = 0;
    int m_bServiceFound = 0;
    int m_bTreeReset = 0;
    int m_bTreeBinaryAdded = 0;
    int m_bTreeRedoAdded = 0;
    std::int64_t m_nRecordCount = 0;
    std::uint8_t m_nSaveTarget = 0;  // kTargetNone ... kTargetXls
    std::uint8_t m_bSaveInserts = 0;
    std::uint8_t m_bSaveDeletes = 0;
    std::uint8_t m_bSaveUpdates = 0;
    std::uint8_t m_nSaveLayout = 0;  // kLayoutRecord or kLayoutTransaction
    std::uint8_t m_bDateFilter = 0;
    int m_bLoadTableRecords = 0;
    float m_fDpiX = 96.0f;
    int m_bLogsInUse = 0;
    CRecoverThread* m_pRecoverThread = nullptr;  // not owned: the worker owns itself
    CRecoveryEngine* m_pEngine = nullptr;        // owned; replaced by every confirmed Select
    std::string m_strNotice;
    std::string m_strMessage;
    std::string m_strDataDir;  // the selected data folder, ending in "/"
    std::string m_strDateFrom;
    std::string m_strDateTo;
    std::time_t m_timeRedoScan = 0;
    std::time_t m_timeBinaryScan = 0;
    std::time_t m_timeGeneralScan = 0;
    std::string m_strSelectedPath;
    std::string m_strLogFile;
    std::string m_strRedoLog;
    std::string m_strRedoLogCurrent;
    std::string m_strSelectedFile;
    std::string m_strRedoFolder;
    std::string m_strDestination;
    std::string m_strRedoOutDir;
    std::string m_strBinaryOutDir;
    std::string m_strGeneralOutDir;
    std::string m_strRedoLog0Path;
    std::string m_strFolderCopy;
    std::string m_strIbdataPath;
    std::string m_strChosenFolder;
    std::string m_strDataFolder;
    std::string m_strBinlogBaseName;
    std::string m_strBinlogFolder;
    std::string m_strBinlogPath;
    std::string m_strGeneralFolder;
    std::string m_strGeneralLog;
    std::string m_strGeneralLabel;
    std::string m_strCurrentTable;
    std::vector<std::string> m_arrServerDataLocations;
    std::vector<std::string> m_arrRedoLogs;
    std::vector<std::string> m_arrBinaryLogs;
    std::vector<std::string> m_arrGeneralLogs;
    std::vector<std::string> m_arrSkippedLogs;  // logs the discovery found but does not read: "name: why"
    PassedOver m_passedOver;                    // of the last scan; reset when a scan starts
    std::string m_strServer;
    std::string m_strPassword;  // only ever used to build the connection; never logged, shown or stored
    std::string m_strUser;
    std::string m_strPort;
    int m_nRedoTables = 0;
    int m_nRedoTransactions = 0;
    int m_nRedoInserts = 0;
    int m_nRedoDeletes = 0;
    int m_nRedoUpdates = 0;
    int m_nBinaryRolledBack = 0, m_nBinaryNotCommitted = 0;  // transactions (binlog::ScanResult)
    int m_nRedoRolledBack = 0;  // operations a rollback undid: not among the inserts, updates and deletes above
    int m_nBinaryTreeTables = 0;
    int m_nBinaryTransactions = 0;
    int m_nBinaryTables = 0;
    int m_nBinaryCreates = 0;  // CREATE TABLE statements of the binary logs
    int m_nBinaryInserts = 0;
    int m_nBinaryDeletes = 0;
    int m_nBinaryUpdates = 0;
    int m_nGeneralTables = 0;
    int m_nGeneralTransactions = 0;
    int m_nGeneralCreates = 0;
    int m_nGeneralInserts = 0;
    int m_nGeneralDeletes = 0;
    int m_nGeneralUpdates = 0;
    int m_nGeneralOther = 0;
    int m_nSaveDlgLayout = 0;
    int m_bSearchForward = 1;
    int m_bOpenFolder = 0;
    std::uint8_t m_bLastRedo = 0;
    std::uint8_t m_bLastBinary = 0;
    std::uint8_t m_bLastGeneral = 0;
    std::uint8_t m_bLastOther = 0;
    CQueryDetails m_dlgQueryDetails;
    std::vector<StructTableSel> m_arrRedoTableSel;
    std::vector<StructTableSel> m_arrBinaryTableSel;
    std::vector<StructTableSel> m_arrGeneralTableSel;
    LogKind m_nSaveKind = LogKind::None;  // the kind of the table being saved, whose tick the tree clears
    std::vector<std::string> m_arrOtherSel;
    std::vector<std::unique_ptr<TableInfo>> m_arrTables;
    std::vector<std::unique_ptr<BinLogInfo>> m_arrBinLogTables;
    std::vector<std::unique_ptr<GeneralLogInfo>> m_arrGeneralTables;
    std::vector<std::unique_ptr<OtherTransactionGeneral>> m_arrOtherTransactions;
    int m_bOtherTransactions = 0;
    int m_bSearchActive = 0;
    int m_nCurTable = 0;
    std::string m_strCurTableName;
    std::string m_strCurDatabase;
    int m_bBinlogResults = 0;
    std::string m_strServiceImagePath;
    int m_bServiceRunning = 0;
    UserMessage m_dlgMessage;
    MYSQL_SERVICE m_curService;
    std::vector<MYSQL_SERVICE> m_arrServices;
    int m_nServerVersion = 0;  // 8 for a MySQL 8.0 folder, 5 otherwise, 0 before the first discovery
    std::string m_strDictFilePath;
    int m_bDictRead = 0;
    std::atomic<int> m_bUpdateBusy{0};
    std::atomic<int> m_bUpdateCancel{1};
    std::string m_strSetupPath;
    std::string m_strUpdateVersion;
};

// The one application object of the process.
CVelquorApp& TheApp();

// The save dialog's answer (target, layout, kinds of change, dates, as it left them on the application) into a
// request.
void TakeSaveAnswer(RunRequest& request, const CVelquorApp& app);

// The log pane's date and time: "%A, %B %d, %Y, %I:%M:%S %p" in the local time zone.
std::string FormatLogTime(std::time_t t);

}  // namespace velquor
