// The scan run: what the worker does right after a data folder was chosen. It finds the folder's log files,
// lets the user choose the kinds in the log-selection dialog, runs the chosen readers in the order redo, binary,
// general, writes one summary per kind to the log pane and says when the analysis is done. The readers fill
// the application's per-kind arrays and ask for the tree themselves; a stopped reader returns early and the
// run still writes its summaries (without their completion lines).
#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"
#include "redo/RedoLogFormat.h"

namespace velquor {

namespace {

// The string table's texts of the scan summary.
constexpr const char* kScanStarted = "Scanning process started on ";
constexpr const char* kLogFileName = "Selected Log file name: ";
constexpr const char* kLogFileSize = "Detected Log file size : ";
constexpr const char* kReadingStructures = "Reading database structures...";
constexpr const char* kTotalTables = "Total Tables present  :";
constexpr const char* kTotalTransactions = "Total transactions present    :";
constexpr const char* kTotalCreates = "Total create transactions present    :";
constexpr const char* kTotalInserts = "Total insert transactions present    :";
constexpr const char* kTotalUpdates = "Total update transactions present    :";
constexpr const char* kTotalDeletes = "Total delete transactions present    :";
constexpr const char* kTotalRolledBack = "Total rolled back transactions present    :";
constexpr const char* kTotalNotCommitted = "Total transactions never committed present    :";
constexpr const char* kTotalOther = "Total other transactions present :";
constexpr const char* kScanCompleted = "scanning process completed on ";
constexpr const char* kPartialCounts = "Scanning stopped by user: the counts below are of what was read before the stop.";
constexpr const char* kNotRead = "Log file not read: ";
constexpr const char* kAnalyzed = "\n\nSelected MySQL database analyzed successfully.";
constexpr const char* kAnalyzedPartly = "\n\nSelected MySQL database analyzed; ";
const std::string kRule(62, '-');

// A label and a number, joined by two spaces.
std::string Count(const char* label, int n) { return std::string(label) + "  " + Format("%d", n); }

// "1 binary-log event", "2 binary-log events".
std::string Things(int n, const char* one, const char* many) { return Format("%d ", n) + (n == 1 ? one : many); }

}  // namespace

std::string ScanClosingText(const PassedOver& passed) {
    if (passed.Total() == 0 && passed.binarySuspect == 0) return kAnalyzed;
    // Events read in spite of a checksum that does not match are a doubt of their own
    const std::string suspect =
        passed.binarySuspect > 0
            ? Things(passed.binarySuspect, "binary-log event was read although its checksum does not match its bytes",
                     "binary-log events were read although their checksums do not match their bytes")
            : std::string();
    if (passed.Total() == 0) return kAnalyzedPartly + suspect + ": see the log.";
    std::vector<std::string> parts;
    if (passed.redo > 0) parts.push_back(Things(passed.redo, "redo-log operation", "redo-log operations"));
    if (passed.redoBlocks > 0)
        parts.push_back(Things(static_cast<int>(std::min<std::uint64_t>(passed.redoBlocks, INT32_MAX)),
                               "redo-log block", "redo-log blocks"));
    if (passed.binary > 0) parts.push_back(Things(passed.binary, "binary-log event", "binary-log events"));
    if (passed.general > 0) parts.push_back(Things(passed.general, "general-log statement", "general-log statements"));
    if (passed.files > 0) parts.push_back(Things(passed.files, "log file", "log files"));
    std::string list;
    for (std::size_t i = 0; i < parts.size(); ++i)
        list += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    // Blocks read as they stand though damaged: what comes of them is listed, marked, and in doubt.
    std::string damaged;
    if (passed.redoDamagedBlocks > 0)
        damaged = Things(static_cast<int>(std::min<std::uint64_t>(passed.redoDamagedBlocks, INT32_MAX)),
                         "redo-log block fails its checksum", "redo-log blocks fail their checksum") +
                  " (read as they stand: what is listed from them is marked and may be wrong)";
    if (list.empty())
        return kAnalyzedPartly + suspect + (suspect.empty() || damaged.empty() ? "" : "; ") + damaged +
               ": see the log.";
    return kAnalyzedPartly + list + " could not be read" + (suspect.empty() ? "" : ", and " + suspect) +
           (damaged.empty() ? "" : "; " + damaged) + ": see the log.";
}

void CRecoverThread::RunScan(const RunRequest& request) {
    CVelquorApp& app = TheApp();
    CRecoveryEngine* engine = app.m_pEngine;

    app.m_arrRedoLogs.clear();
    app.m_arrBinaryLogs.clear();
    app.m_arrGeneralLogs.clear();
    app.m_passedOver = PassedOver{};
    if (engine) engine->m_hNotifyWnd = m_hNotifyWnd;  // the readers report to the same window

    // Only a freshly chosen data folder is scanned (a request of no save); without an engine there is nothing to
    // scan with.
    bool partRedo = false, partBinary = false, partGeneral = false;
    if (engine && app.m_bDataDirSelected && request.target == kTargetNone) {
        app.m_strDataFolder = app.m_strRedoFolder;
        engine->Discovery().FindLogFiles(app.m_strLogFile);
        // The redo log's header first: a layout the reader does not know is named, and not offered.
        const RedoLogProbe redo = app.m_arrRedoLogs.empty() ? ProbeDataFolderRedo(app.m_strDataFolder)
                                                            : ProbeRedoLogHeader(app.m_arrRedoLogs.front());
        const bool redoReadable = redo.format == RedoLogFormat::Readable;
        // A redo log of a layout the reader does not know is not offered: its notice is no log passed over.
        std::size_t notices = 0;
        if (const std::string notice = RedoFormatNotice(redo); !notice.empty()) {
            ++notices;
            app.m_arrRedoLogs.clear();
            app.m_arrSkippedLogs.insert(app.m_arrSkippedLogs.begin(), notice);
        }

        std::unique_ptr<DialogProxy> dialog;
        if (app.m_nServerVersion == 8)
            dialog = std::make_unique<LogDetailVer8>();
        else
            dialog = std::make_unique<CLogDetail>();

        if (app.m_bStop) {
            // Stopped before the user chose anything: nothing is read, and the working files go.
            if (!engine->m_strTempFolder.empty() && EngineDiscoveryPart::DirectoryExists(engine->m_strTempFolder))
                engine->RemoveTempFolder();
        } else if (dialog->DoModal() != IDOK) {
            app.m_bScanRedo = 0;
            app.m_bScanGeneral = 0;
            app.m_bScanBinary = 0;
        } else {
            Log("");
            Log(kScanStarted + FormatLogTime(std::time(nullptr)));
            for (const std::string& skipped : app.m_arrSkippedLogs) Log(kNotRead + skipped);
            app.m_passedOver.files += static_cast<int>(app.m_arrSkippedLogs.size() - notices);
            if (!redoReadable) app.m_bScanRedo = 0;
            app.m_nRecordCount = 0;
            if (m_hNotifyWnd) m_hNotifyWnd->Send(WM_UPDATE_RECORD_COUNT, 0, 0);
            // A kind whose reading the stop cut short (or left unread) has counts of what was read before it.
            if (app.m_bScanRedo == 1) engine->Redo().ScanRedoLogForSchema(app.m_strLogFile);
            partRedo = app.m_bStop != 0;
            if (app.m_bScanBinary == 1) engine->Binlog().ParseBinaryLogs(app.m_strBinlogFolder);
            partBinary = app.m_bStop != 0;
            if (app.m_bScanGeneral == 1) engine->GeneralLog().ParseGeneralLog();
            partGeneral = app.m_bStop != 0;
        }
    }
    // The logs are read: the scan has ended unless Stop reached it first.
    const bool complete = EndRun();

    // The summary texts the readers left on the engine.
    auto text = [engine](std::string EngineCorePart::*field) { return engine ? engine->*field : std::string(); };

    if (app.m_bScanRedo == 1) {
        Log("");
        Log(kLogFileName + text(&EngineCorePart::m_strRedoLogName));
        Log("");
        Log(kLogFileSize + text(&EngineCorePart::m_strLogSizeText));
        Log("");
        Log(kReadingStructures);
        if (partRedo) Log(kPartialCounts);
        Log(Count(kTotalTables, app.m_nRedoTables));
        Log(Count(kTotalTransactions, app.m_nRedoTransactions));
        Log(Count(kTotalCreates, 0));  // the redo log yields no creates
        Log(Count(kTotalInserts, app.m_nRedoInserts));
        Log(Count(kTotalUpdates, app.m_nRedoUpdates));
        Log(Count(kTotalDeletes, app.m_nRedoDeletes));
        if (app.m_nRedoRolledBack > 0) Log(Count(kTotalRolledBack, app.m_nRedoRolledBack));
        Log("");
        if (complete) {
            Log(std::string("Redo Logs ") + kScanCompleted + FormatLogTime(app.m_timeRedoScan));
            Log(kRule);
        }
    }

    if (app.m_bScanBinary == 1) {
        if (engine) engine->m_strBinLogSizeText = EngineDiscoveryPart::BinaryLogSizeText(engine->m_ullLogSize);
        Log("");
        Log(kLogFileName + text(&EngineCorePart::m_strBinLogName));
        Log("");
        Log(kLogFileSize + text(&EngineCorePart::m_strBinLogSizeText));
        Log("");
        Log(kReadingStructures);
        if (partBinary) Log(kPartialCounts);
        Log(Count(kTotalTables, app.m_nBinaryTables));
        // A row-format log counts its tables only; the statement counts belong to statement-format logs.
        const bool statements = app.m_bBinlogRowEvents == 0;
        // The CREATE TABLE statements the logs hold: a table known from its rows events or its .frm has none.
        const int creates = app.m_nBinaryCreates;
        if (statements) {
            app.m_nBinaryTransactions = creates + app.m_nBinaryInserts + app.m_nBinaryUpdates + app.m_nBinaryDeletes;
            Log(Count(kTotalTransactions, app.m_nBinaryTransactions));
        }
        Log(Count(kTotalCreates, creates));
        if (statements) {
            Log(Count(kTotalInserts, app.m_nBinaryInserts));
            Log(Count(kTotalUpdates, app.m_nBinaryUpdates));
            Log(Count(kTotalDeletes, app.m_nBinaryDeletes));
        }
        if (app.m_nBinaryRolledBack > 0) Log(Count(kTotalRolledBack, app.m_nBinaryRolledBack));
        if (app.m_nBinaryNotCommitted > 0) Log(Count(kTotalNotCommitted, app.m_nBinaryNotCommitted));
        Log("");
        if (complete) {
            Log(std::string("Binary Logs ") + kScanCompleted + FormatLogTime(app.m_timeBinaryScan));
            Log(kRule);
        }
    }

    if (app.m_bScanGeneral == 1) {
        Log("");
        Log(kLogFileName + text(&EngineCorePart::m_strGenLogName));
        Log("");
        Log(kLogFileSize + text(&EngineCorePart::m_strGenLogSizeText));
        Log("");
        Log(kReadingStructures);
        if (partGeneral) Log(kPartialCounts);
        Log(Count(kTotalTables, app.m_nGeneralTables));
        app.m_nGeneralTransactions = app.m_nGeneralCreates + app.m_nGeneralInserts + app.m_nGeneralUpdates +
                                     app.m_nGeneralDeletes + app.m_nGeneralOther;
        Log(Count(kTotalTransactions, app.m_nGeneralTransactions));
        Log(Count(kTotalCreates, app.m_nGeneralCreates));
        Log(Count(kTotalInserts, app.m_nGeneralInserts));
        Log(Count(kTotalUpdates, app.m_nGeneralUpdates));
        Log(Count(kTotalDeletes, app.m_nGeneralDeletes));
        Log(Count(kTotalOther, app.m_nGeneralOther));
        Log("");
        if (complete) {
            Log(std::string("General Logs ") + kScanCompleted + FormatLogTime(app.m_timeGeneralScan));
            Log(kRule);
        }
    }

    if (m_hNotifyWnd) m_hNotifyWnd->Send(WM_PROGRESS_UPDATE, kProgressFinish, 0);

    if ((app.m_bScanRedo == 1 || app.m_bScanBinary == 1 || app.m_bScanGeneral == 1) && complete) {
        app.m_dlgMessage.m_strCaption = "Scan Complete";
        app.m_dlgMessage.DoModal(ScanClosingText(app.m_passedOver));
    }
}

}  // namespace velquor
