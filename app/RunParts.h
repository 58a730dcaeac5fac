// What the run's drivers are handed instead of reaching for the whole engine or the application object: the
// per-table dispatch gets the parts of the engine it uses, the pass sink and which lists of the selection hold
// entries; the save loop into a server gets the parts it uses and the application, whose stop flag, counts,
// selection lists and current table it reads and writes as the window's handlers do. The engine's entry points
// (EngineRuns.cpp) build them from the engine they belong to.
#pragma once
#include <string>

#include "output/RunRequest.h"

namespace velquor {

class CRecoveryEngine;
class CVelquorApp;
class TablePassSink;
struct EngineBinlogPart;
struct EngineCorePart;
struct EnginePassPart;
struct EngineSavePart;

struct SelectedTableParts {
    CRecoveryEngine& engine;  // for the kinds' adapters (app/EnginePassAdapter.h), which build their passes
    EnginePassPart& pass;  // the kinds' passes, and the count of statements they could not read again
    EngineSavePart& save;  // a server save counts those statements with the ones it could not save
    TablePassSink& sink;   // the log pane and the progress bar
    // The table the pass showed, as the sink named it: the line about statements not read names it.
    const std::string& database;
    const std::string& table;
    // Which lists of the selection hold entries when the pass starts.
    bool redoTables = false;
    bool binaryTables = false;
    bool generalTables = false;
    bool otherTransactions = false;
};

// The per-table pass of one table: the kind's pass for the request's kind, then the line about the statements
// it could not read again, then the progress bar's end. See CRecoveryEngine::RecoverSelectedTable.
void RunSelectedTable(const SelectedTableParts& parts, const RunRequest& request, int index);
// The line of the statements the last pass could not read again (none when it read them all); a server save
// counts them as not saved.
void ReportStatementsNotRead(const SelectedTableParts& parts, const RunRequest& request);

// The store through which a listed binary-log entry is found again, for the engine's private folder `folder`
// and the first binary log `binlogPath` (see EnginePassPart::PositionStorePath).
std::string BinlogPositionStorePath(const std::string& folder, const std::string& binlogPath);

struct ServerSaveParts {
    CRecoveryEngine& engine;   // for the kinds' adapters, which build their passes from its readers
    EngineSavePart& save;      // the connection, the save loop's steps and counts
    EngineCorePart& core;      // the log pane, the messages, the current binary-log table, the save's names
    EngineBinlogPart& binlog;  // the binary-log tables' working stores
    CVelquorApp& app;
};

// The save loop into a server over the request's ticked kinds (EngineSavePart::SaveToServer), and its
// binary-log kind (EngineSavePart::SaveBinlogTablesToServer); false when the connection was lost for good.
bool SaveTickedKindsToServer(const ServerSaveParts& parts, const RunRequest& request);
bool SaveBinlogTablesToServer(const ServerSaveParts& parts, const RunRequest& request);

}  // namespace velquor
