// The engine's genlog part: the engine's operations on genlog/'s reader, which it holds.
//
// The general-log scan cuts the log into entries, keeps the current database of every connection, sorts the
// CREATE TABLE, INSERT, DELETE and UPDATE statements by database and table, keeps every other statement as an
// Other Transaction, and writes each kept statement's place in the log (offset, length, time, kind, database,
// table) to a working store in the private folder. The table list the tree shows is built from that store at
// the end of the scan; a table's statements are read back from it when the table is saved.
//
// The part reads and reports only through the context it is handed (genlog/GeneralScanContext.h): the program's
// comes from GeneralScanContextOf, which points it at the engine and the application.
#pragma once
#include <cstdint>
#include <string>

#include "genlog/GeneralLogInfo.h"
#include "genlog/GeneralLogReader.h"
#include "genlog/GeneralScanContext.h"

namespace velquor {

class CRecoveryEngine;
class CVelquorApp;

struct EngineGenlogPart {
    explicit EngineGenlogPart(GeneralScanContext context);
    EngineGenlogPart(const EngineGenlogPart&) = delete;
    EngineGenlogPart& operator=(const EngineGenlogPart&) = delete;

    // Reads the first general log of the context (fills its table and Other Transaction lists, tells the
    // counts and asks for the log tree).
    void ParseGeneralLog();

    // Decides what one statement of a Query entry is and keeps it: `text` is (at least the start of) the
    // statement, `offset` and `length` its extent in the log, `time` its entry time text, `currentDatabase`
    // the current database of the statement's connection (a USE changes it).
    void ClassifyGeneralStatement(const std::string& text, std::uint64_t offset, std::int32_t length,
                                  const std::string& time, std::string& currentDatabase);
    // The same for a statement of connection `connection`, whose transactions are followed.
    void ClassifyGeneralStatement(const std::string& text, std::uint64_t offset, std::int32_t length,
                                  const std::string& time, std::string& currentDatabase, std::uint64_t connection);
    // A connection ended (its open transaction rolled back when `rolledBack`, as the server does at a quit).
    void EndGeneralConnection(std::uint64_t connection, bool rolledBack);
    // True when the statement at this offset of the log was rolled back by its connection.
    bool IsGeneralStatementRolledBack(std::uint64_t offset) const;

    // The working store: records appended during the scan, read back by the two readers below.
    std::string GeneralStorePath();
    std::string GeneralStoreIndexPath();
    bool CreateGeneralStore();
    void CloseGeneralStore();
    // A CREATE record with the columns of the definition read last (the context's definitionNow), or a DML
    // record (no columns) whose command is "insert", "delete" or "update".
    void AppendGeneralCreateRecord(const std::string& database, const std::string& table, const std::string& time,
                                   std::uint64_t offset, std::int32_t length);
    // An ALTER TABLE record that carries the table's columns after it (as a CREATE record does).
    void AppendGeneralAlterRecord(const std::string& database, const std::string& table, const std::string& time,
                                  std::uint64_t offset, std::int32_t length);
    void AppendGeneralDmlRecord(const std::string& database, const std::string& table, const std::string& command,
                                const std::string& time, std::uint64_t offset, std::int32_t length);

    // Builds the general-log table list (the context's tables) from the store.
    void BuildGeneralTableList(const std::string& storePath, const std::string& indexPath);
    // Fills the statement lists of the table at `index` of the context's tables from the store (and empties
    // those of every other table).
    void ReadGeneralTableInfo(int index);
    // The statements of `table` read back from the store one at a time, with the scan's rolled-back flags and
    // auto-increment steps: what a pass walks instead of the statement lists.
    genlog::StatementCursor GeneralStatementCursor(const GeneralLogInfo& table);

    // Whether the statement at this offset of the log ran under a strict sql_mode (the writing server's default,
    // or its session's SET sql_mode).
    bool IsGeneralStatementStrict(std::uint64_t offset) const { return m_genlogReader.StrictAt(offset); }

    std::string m_strGenLogPath;  // the general log the scan read, which later passes reopen

private:
    GeneralScanContext m_context;
    genlog::GeneralLogReader m_genlogReader;
};

// The program's context: the engine's log pane, messages, private folder, definitions (the data folder's .frm
// files, or the dictionary of a MySQL 8 folder) and member lists, and the application's selection, stop flag,
// general-log lists and counters, as the window reads them.
GeneralScanContext GeneralScanContextOf(CRecoveryEngine& engine, CVelquorApp& app);

}  // namespace velquor
