// The engine's genlog part: the members and operations that live in genlog/.
//
// The general-log scan cuts the log into entries, keeps the current database of every connection, sorts the
// CREATE TABLE, INSERT, DELETE and UPDATE statements by database and table, keeps every other statement as an
// Other Transaction, and writes each kept statement's place in the log (offset, length, time, kind, database,
// table) to a working store in the engine's private folder. The table list the tree shows is built from that
// store at the end of the scan; a table's statements are read back from it when the table is saved.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "genlog/GeneralLogInfo.h"
#include "platform/File.h"
#include "schema/SqlDefinition.h"

namespace velquor {

class CRecoveryEngine;

struct EngineGenlogPart {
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

    OtherTransactionGeneral* m_pOtherGeneral = nullptr;  // the scan's one record; owned by the application
    GenTableInfo* m_pCurGenTableInfo = nullptr;           // the newest of m_arrGenCreatedTables
    GeneralLogInfo* m_pScanGenTable = nullptr;            // the record being matched while the store is read
    // The scan's tables created by CREATE TABLE, in log order (a table created twice is listed twice).
    std::vector<std::unique_ptr<GenTableInfo>> m_arrGenCreatedTables;
    // The definition the log's own CREATE TABLE gave each stored table ("database.table" in lower case), as the
    // ALTER TABLEs after it left it: an ALTER that changes it is stored with the table's new columns.
    std::map<std::string, sql::TableDefinition> m_mapGenLogDefinitions;
    std::string m_strGenLogPath;  // the general log the scan read, which later passes reopen
    std::uint64_t m_ullLogBytesRead = 0;
    std::uint64_t m_ullLogBytesLeft = 0;
    int m_nGenInserts = 0;
    int m_nGenDeletes = 0;
    int m_nGenUpdates = 0;
    OutputFile m_fileStoreOut;       // the store while the scan writes it
    OutputFile m_fileStoreIndexOut;  // its index while the scan writes it
    ReadOnlyFile m_fileStoreIndex;   // the index while the readers read it (the store: m_fileStore)
    int m_bGenStoreFailed = 0;       // a store write failed or the store is full: nothing more is kept

    // Offsets of the statements whose transaction was rolled back, in log order (the scan fills it)
    std::vector<std::uint64_t> m_arrGenRolledBack;

private:
    struct GenTransaction {
        bool m_bExplicit = false;       // BEGIN or START TRANSACTION
        bool m_bAutocommitOff = false;  // SET autocommit=0
        std::vector<std::uint64_t> m_arrOffsets;  // the changing statements of the open transaction
    };
    std::unordered_map<std::uint64_t, GenTransaction> m_mapGenTransactions;  // per connection
    std::unique_ptr<OtherTransactionGeneral> m_pOtherGeneralOwned;  // until the first Other Transaction
    void ScanGeneralLogFile(const std::string& path);
    void AppendGeneralRecord(const std::string& database, const std::string& table, const std::string& command,
                             const std::string& time, std::uint64_t offset, std::int32_t length, bool columns);
    std::vector<std::uint32_t> ReadGeneralStoreIndex(const std::string& indexPath);
};

}  // namespace velquor
