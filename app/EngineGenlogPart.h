// The engine's genlog part: the engine's operations on genlog/'s reader, which it holds.
//
// The general-log scan cuts the log into entries, keeps the current database of every connection, sorts the
// CREATE TABLE, INSERT, DELETE and UPDATE statements by database and table, keeps every other statement as an
// Other Transaction, and writes each kept statement's place in the log (offset, length, time, kind, database,
// table) to a working store in the engine's private folder. The table list the tree shows is built from that
// store at the end of the scan; a table's statements are read back from it when the table is saved.
#pragma once
#include <cstdint>
#include <string>

#include "genlog/GeneralLogInfo.h"
#include "genlog/GeneralLogReader.h"
#include "schema/SqlDefinition.h"

namespace velquor {

class CRecoveryEngine;

struct EngineGenlogPart {
    EngineGenlogPart();

    // Reads the general query log of the selection (fills CVelquorApp::m_arrGeneralTables,
    // CVelquorApp::m_arrOtherTransactions and the counters, and asks for the log tree).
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
    // The definition a CREATE TABLE text gives, into the m_arrGenCol* lists; false (nothing added) when the
    // text holds none that can be read.
    bool LoadStatementGeneralLogDefinition(const std::string& statement, const std::string& database,
                                           const std::string& table);
    // Puts a definition read from the log into the scan's column lists (m_arrGenCol*, keys, value lists).
    void PutGeneralLogDefinition(const sql::TableDefinition& d, const std::string& database, const std::string& table);

    // The definition of a table of a MySQL 8 folder, from its data dictionary (read by LoadDictionary80), into
    // the m_arrGenCol* lists; nothing when the dictionary has no such table.
    void LoadDictionaryGeneralLogDefinition(const std::string& database, const std::string& table);

    // The working store: records appended during the scan, read back by the two readers below.
    std::string GeneralStorePath();
    std::string GeneralStoreIndexPath();
    bool CreateGeneralStore();
    void CloseGeneralStore();
    // A CREATE record with the columns of the m_arrGenCol* lists (EngineSchemaPart), or a DML record (no
    // columns) whose command is "insert", "delete" or "update".
    void AppendGeneralCreateRecord(const std::string& database, const std::string& table, const std::string& time,
                                   std::uint64_t offset, std::int32_t length);
    // An ALTER TABLE record that carries the table's columns after it (as a CREATE record does).
    void AppendGeneralAlterRecord(const std::string& database, const std::string& table, const std::string& time,
                                  std::uint64_t offset, std::int32_t length);
    void AppendGeneralDmlRecord(const std::string& database, const std::string& table, const std::string& command,
                                const std::string& time, std::uint64_t offset, std::int32_t length);

    // Builds the general-log table list (CVelquorApp::m_arrGeneralTables) from the store.
    void BuildGeneralTableList(const std::string& storePath, const std::string& indexPath);
    // Fills the statement lists of the table at `index` of CVelquorApp::m_arrGeneralTables from the store (and
    // empties those of every other table).
    void ReadGeneralTableInfo(int index);
    // The statements of `table` read back from the store one at a time, with the scan's rolled-back flags and
    // auto-increment steps: what a pass walks instead of the statement lists.
    genlog::StatementCursor GeneralStatementCursor(const GeneralLogInfo& table);

    std::string m_strGenLogPath;  // the general log the scan read, which later passes reopen

private:
    genlog::StoredColumns GenColumnsNow() const;     // the m_arrGenCol* lists, keys included
    void AppendGenColumns(const genlog::StoredColumns& c);
    void ClearGenColumns();
    genlog::StoredColumns FolderGeneralLogDefinition(const std::string& database, const std::string& table,
                                                     const std::string& stored);
    genlog::GeneralLogReader m_genlogReader;
};

}  // namespace velquor
