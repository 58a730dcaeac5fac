// The parts the redo log's scan and the redo pass read with, linked to one another: the shared context (the log
// and dictionary files, the current table, the row's holder), the table definitions and their key order, the
// redo cursor with its schema and record readers, and the save's connection and row writer. The engine is made of
// these same parts (as its bases) and links them with LinkRedoReaders; a caller with no engine and no application
// owns a set of its own in a RedoReaderParts and hands the scan and the passes its own contexts.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/EngineCore.h"
#include "app/EngineSchemaPart.h"
#include "app/redo/RedoTablePass.h"
#include "output/EngineSavePart.h"
#include "redo/EngineRedoPart.h"

namespace velquor {

// Tells each part where the others are (what the scan's owner, the loaders and the save's owners read and
// report through) and binds the redo cursor to the shared context's log file and position.
void LinkRedoReaders(EngineCorePart& core, EngineSchemaPart& schema, EngineRedoPart& redo, EngineSavePart& save);

struct RedoReaderParts {
    // stop: what the readers and the save's connection stop at outside a scan or pass of the caller's own.
    explicit RedoReaderParts(const std::atomic<int>& stop);
    RedoReaderParts(const RedoReaderParts&) = delete;
    RedoReaderParts& operator=(const RedoReaderParts&) = delete;

    // The readers of a pass over these parts, reading the ib_logfileN of dataFolder (ending with its
    // separator) from logFile on; the caller sets what else the pass is to read with or tell.
    RedoPassReaders PassReaders(const std::string& dataFolder, const std::string& logFile);

    EngineCorePart core;
    EngineSchemaPart schema;
    EngineRedoPart redo;
    EngineSavePart save;

    // Where the tables go of a scan with the parts' own context (a caller's scan hands its own list).
    std::vector<std::unique_ptr<TableInfo>> tables;

private:
    // The key lists the record reader fills when no pass hands it those of its state.
    std::vector<std::string> m_deletedKeys;
    std::vector<std::string> m_updatedKeys;
};

}  // namespace velquor
