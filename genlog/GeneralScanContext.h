// What the general-log scan and its store's loaders read with and whom they tell what they found, handed in by
// whoever runs them: the logs of the selection, the private folder the working store goes in, the stop flag, the
// lists the tables and the statements of no table go to, where a table's definition is looked up when the log
// has none that can be read, and the reports of what the window shows (the log pane, the progress, the counts,
// the tree's build). The program makes one from its engine and application; a scan of a caller's own is handed
// one of its own.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "genlog/GeneralLogInfo.h"
#include "genlog/GeneralLogReader.h"

namespace velquor {

struct GeneralScanContext {
    // The general logs of the selection: the first one is scanned.
    const std::vector<std::string>* generalLogs = nullptr;
    // The private folder of the working files ("" when there is none); the store is made in it.
    std::function<std::string()> privateFolder;
    const std::atomic<int>* stop = nullptr;
    // Where the tables found go (in store order) and the statements that belong to no table.
    std::vector<std::unique_ptr<GeneralLogInfo>>* tables = nullptr;
    std::vector<std::unique_ptr<OtherTransactionGeneral>>* others = nullptr;

    // The data folder's definition of a table whose CREATE TABLE text cannot be read, its member lists kept
    // under the name `stored` (genlog::ScanHooks::folderDefinition).
    std::function<genlog::StoredColumns(const std::string& database, const std::string& table,
                                        const std::string& stored)>
        folderDefinition;
    // A member list of a table the log defines, under the name it is stored with.
    std::function<void(const std::string& database, const std::string& table, const genlog::MemberList& list)>
        memberList;
    // The data folder's databases that have a table of this name (genlog::ScanHooks::databasesWithTable).
    std::function<std::vector<std::string>(const std::string& table)> databasesWithTable;
    // The columns a CREATE or ALTER record appended by hand carries: the definition read last.
    std::function<genlog::StoredColumns()> definitionNow;

    std::function<void(const std::string& line)> log;
    // A scan starts: what refers to an earlier scan is forgotten.
    std::function<void()> scanStarting;
    // The scan is about to read the log through a file of its own.
    std::function<void()> readingLog;
    // The log is open (its size text) and is read in `steps` steps; one more step; the scan is over.
    std::function<void(const std::string& sizeText, int steps)> progressBegin;
    std::function<void()> progressStep;
    std::function<void()> progressFinish;
    // What is read now is the general log (the window names it by the selection's label).
    std::function<void()> logInUse;
    // The table the store listed last, the one the tree shows as current.
    std::function<void(GeneralLogInfo* table)> currentTable;
    // The server version the log's header names (not told when it names none).
    std::function<void(const std::string& version)> serverVersion;
    // What the scan counted, once the lists are filled.
    std::function<void(const genlog::ScanCounts& counts)> counted;
    // The lists are ready: the tree is to be built from them.
    std::function<void()> buildTree;
};

}  // namespace velquor
