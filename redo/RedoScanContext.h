// What the redo log's schema scan reads with and whom it tells what it found, handed in by whoever runs it: the
// folder and log file it reads, the stop flag, the list the tables found go to, where the definitions are, and
// the reports of what the window shows (the file being read, its size, the counts, what was passed over, the
// progress, the scan's end). The engine keeps one that points at the application's fields; a scan of a caller's
// own is handed one of its own.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "redo/RedoSchemaReader.h"

namespace velquor {

struct TableInfo;

struct RedoScanContext {
    // The log file read now and the data folder (ending with its separator), as the readers read with them.
    const std::string* logFile = nullptr;
    const std::string* dataFolder = nullptr;
    const std::atomic<int>* stop = nullptr;
    // The major version of the folder's server (5 or 8).
    const int* serverVersion = nullptr;
    // The folder's binary logs as discovery found them (none: those beside the redo log are read) and its
    // general logs (the first one's CREATE TABLE texts give column shapes).
    const std::vector<std::string>* binaryLogs = nullptr;
    const std::vector<std::string>* generalLogs = nullptr;
    // Where the tables found go.
    std::vector<std::unique_ptr<TableInfo>>* tables = nullptr;
    // The folder the .frm files of the tables are looked for in (its databases' folders).
    const std::string* frmFolder = nullptr;
    // The log file noted last as the one being read: its group's dictionary rows define tables.
    const std::string* redoLogPath = nullptr;
    // The system tablespace of the data folder the user chose (none when no data folder was chosen): its tables
    // are matched by id when the log names none.
    std::function<std::optional<std::string>()> chosenIbdata;
    std::function<void(const std::string&)> log;
    // Told of each log file the readers read on (a switch to the next file of the group), and of the one the scan
    // opened to start with.
    std::function<void(const std::string& path)> logFileInUse;
    std::function<void(const std::string& path)> scanOpened;
    // The log file the scan reads on is the one selected now.
    std::function<void(const std::string& path)> logFileSelected;
    // The row operations filed so far (firstPass: the pass over the log's own names), those a rollback undid,
    // and the log blocks or operations that could not be read and are counted as passed over.
    std::function<void(const RedoScanCounts& counts, bool firstPass)> counted;
    std::function<void(int operations)> rolledBack;
    std::function<void(int count)> passedOver;
    // The log's blocks that are not there (a file cut short, blocks between its oldest and newest no file holds),
    // and those read as they stand though their checksum fails: blocks, not operations.
    std::function<void(std::uint64_t missing, std::uint64_t damaged)> blocksPassedOver;
    // The size in bytes of the log file the scan opened to start with; the table a dictionary record of the log
    // matched last; the progress of the scan's long steps (what the progress message carries: create with its
    // step count, step, finish); and the scan's end, once its tables are all in the list.
    std::function<void(std::uint64_t bytes)> logSize;
    std::function<void(TableInfo* table)> matchedTable;
    std::function<void(std::uintptr_t what, std::intptr_t steps)> progress;
    std::function<void()> finished;

    bool Stopped() const { return stop && *stop != 0; }
};

// The fields a scan context and a read context share (the folder and log file read, the stop flag, the server,
// the binary logs, the log pane and the report of the file in use), copied from one to the other.
template <class To, class From>
void CopySharedReadFields(To& to, const From& from) {
    to.logFile = from.logFile;
    to.dataFolder = from.dataFolder;
    to.stop = from.stop;
    to.serverVersion = from.serverVersion;
    to.binaryLogs = from.binaryLogs;
    to.log = from.log;
    to.logFileInUse = from.logFileInUse;
}

// The stop flag of a context that has none: never set.
inline const std::atomic<int>& StopFlagOr(const std::atomic<int>* stop) {
    static const std::atomic<int> never{0};
    return stop ? *stop : never;
}

}  // namespace velquor
