// What the redo record reader reads with, handed in by whoever runs it: where the values it needs live while it
// reads (the log's folder, the stop flag, the table and its columns, the row's holder, the key lists), and what
// it asks of the run (whether it saves, the save's statement, the log pane). The engine keeps one that points at
// its own fields; a redo pass hands the reader one of its own while it lives.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Odbc.h"
#include "redo/RedoRowValues.h"
#include "redo/RedoText.h"
#include "schema/TableInfo.h"

namespace velquor {

struct RedoReadContext {
    // The log file read now (its folder holds ib_logfile0, ib_logfile1, ...) and the data folder (ending with its
    // separator), where the logs are looked for when that path names no folder.
    const std::string* logFile = nullptr;
    const std::string* dataFolder = nullptr;
    const std::atomic<int>* stop = nullptr;
    // The major version of the folder's server (5 or 8).
    const int* serverVersion = nullptr;
    // The folder's binary logs as discovery found them (none: those beside the redo log are read).
    const std::vector<std::string>* binaryLogs = nullptr;
    // The table whose filed operations are read, and its columns in record order (key columns first).
    TableInfo* const* table = nullptr;
    const std::vector<tempColInfo>* columns = nullptr;
    // The value texts of the row being read (an empty holder: nobody collects them), the null flags of its
    // columns by their ordinals, the key texts of the rows deleted and of the row updated.
    const std::unique_ptr<RowValues>* rowHolder = nullptr;
    std::span<std::uint8_t> nullFlags;
    std::vector<std::string>* deletedKeys = nullptr;
    std::vector<std::string>* updatedKeys = nullptr;
    // Whether the run saves the rows, and whether into a server (whose values then go as parameters).
    std::function<bool()> saving;
    std::function<bool()> savingToServer;
    std::function<void()> clearRecordBuffers;
    std::function<void(const std::string&)> log;
    // Told of each log file the readers open to read on (a seek to a filed operation, a switch to the next file
    // of the group): what the window shows as the file being read. None: nobody is told.
    std::function<void(const std::string& path)> logFileInUse;

    // The folder of the log group: the log file's, else the data folder ("" when neither is known).
    std::string LogFolder() const {
        std::string folder = logFile ? RedoFolderOf(*logFile) : std::string();
        return folder.empty() && dataFolder ? *dataFolder : folder;
    }
};

}  // namespace velquor
