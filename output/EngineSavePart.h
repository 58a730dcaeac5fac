// The engine's output part (save): members and operations that live in output/.
//
// Saving into a MySQL server goes through one connection (output/ServerConnection.h), which the part holds and
// whose login comes from the Save dialog (CVelquorApp::m_strServer, m_strUser, m_strPassword) and the server found
// for it (m_curService.m_strPort). The password lives only in CVelquorApp::m_strPassword and in the connection
// text handed to the driver: it is never logged, shown or written, and the connection scrubs it from every error
// text.
//
// The save loop (SaveToServer) gives every checked binary-log table a database "Binary_recovered_" + its logged
// database (CHARACTER SET utf8mb4; a taken name gets a number: "Binary_recovered_1_" + database, ...), creates the
// table there without keys and inserts its rows. Every statement of the loop names the new database itself
// (`db`.`table`), so that nothing can land in whatever database the connection has selected; a database that
// cannot be created or selected has its table written nowhere. Database names compare exactly (as the server on
// Linux keeps them) everywhere in the loop.
//
// The rows of a binary-log table: each decoded row of its rows events becomes one INSERT of the recovered table
// (an update two: the row after the update, then the row before it), the same rows the Data View shows, so that
// the recovered table keeps the deleted and the overwritten rows too. Text and binary values, NULL and the numbers
// of numeric columns are bound as parameters (binary bytes as SQL_C_BINARY), so that a table's rows share one
// statement text; an empty value is written '', a number of another column (BIT, YEAR, ...) as it is.
// The table's pass writes them through the save's connection and row writer (SaveBinlogTableRows hands it
// them). A logged statement (statement format, and the general log) gives the rows its replay gives
// (SaveReplayedRows); the statement itself is never executed.
//
// A checked redo-log table gets a database "Redo_recovered_" + its logged database, is created there without keys
// from its column records (BuildRedoCreateTableText), and the per-table pass inserts its rows: each INSERT names
// the new database itself and binds its text and binary values as parameters. A table the log holds twice (a
// TRUNCATE gives it a new id) is saved whole into the one table made for it.
#pragma once
#include "output/RunRequest.h"
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/RowBatchWriter.h"
#include "output/SaveHost.h"
#include "output/TableResult.h"
#include "output/ServerConnection.h"
#include "platform/Odbc.h"

namespace velquor {

class SaveSession;
class SettingsStore;
struct EngineBinlogPart;
struct EngineCorePart;
struct EngineServicesPart;
struct TableInfo;
struct BinLogInfo;
struct BinColumnInfo;
struct BinValue;
struct GeneralLogInfo;
struct EnumValueListNode;

// The prefix of the databases made for binary-log tables.
inline constexpr const char* kBinaryRecoveredPrefix = "Binary_recovered_";
// The prefix of the databases made for redo-log tables.
inline constexpr const char* kRedoRecoveredPrefix = "Redo_recovered_";

// The prefix of the databases made for general-log tables.
inline constexpr const char* kGeneralRecoveredPrefix = "General_recovered_";

// What the general-log kind of the save loop is handed of the session: its general-log tables, the stop flag,
// the database the window shows as current and the record count, and the per-table pass that saves one table's
// rows (the request of the general-log kind, the table's index).
struct GeneralServerSave {
    std::vector<std::unique_ptr<GeneralLogInfo>>& tables;
    const std::atomic<int>& stop;
    std::string& currentTable;
    std::int64_t& recordCount;
    std::function<void(const RunRequest&, int)> pass;
};

struct EngineSavePart {
    // Its connection's waits end at this stop flag (in the engine: the application's).
    explicit EngineSavePart(const std::atomic<int>& stop);
    ~EngineSavePart();

    EngineSavePart(const EngineSavePart&) = delete;
    EngineSavePart& operator=(const EngineSavePart&) = delete;

    // The driver ladder of the first connection (ServerConnection::OdbcDriverLadder).
    using OdbcDriver = ServerConnection::OdbcDriver;
    static std::vector<OdbcDriver> OdbcDriverLadder(const SettingsStore& settings) {
        return ServerConnection::OdbcDriverLadder(settings);
    }
    static std::vector<OdbcDriver> OdbcDriverLadder();  // with the process's settings

    // The connection of a save into a server (CRecoveryEngine::ConnectAndSaveToServer runs the save loop after
    // it): the start lines, the login check, the server, the driver ladder, the command, the checked redo
    // tables. Leaves the connection open and the session's connected flag set; non-zero when the connection was
    // made, 0 when not, which has shown its message box.
    int ConnectToServer();
    // What the last save loop left: the checked tables not saved completely, and whether it ended because the
    // connection to the server was lost for good (not at a Stop).
    int ServerTablesFailed() const { return m_nServerTablesFailed; }
    // Why the last ConnectToServer made no connection ("" when it made one): the driver's message for a refused
    // connection, else the step that failed.
    const std::string& ConnectFailure() const { return m_strConnectFailure; }
    bool ServerSaveLost() const { return m_bServerSaveLost; }

    // ---- the save loop's steps, shared by the log kinds ----
    // The name of the new database for a logged database: prefix + database, or, when the server's data folder
    // (m_strServerDataDir, when known) already holds that database, prefix + k + "_" + database for the first
    // k from 1 whose folder is not there.
    std::string ChooseSaveDatabaseName(const std::string& prefix, const std::string& database);
    // Creates the new database (CHARACTER SET utf8mb4); a name the server reports as taken is followed by the
    // numbered names from 1 on. True with m_strSaveDbName holding the name it created; false (after a log line)
    // when none could be created.
    bool CreateSaveDatabase(const std::string& prefix, const std::string& database);
    // "use" the database, kept as the connection's LastUse() for every reconnect; false (after a log line, with
    // LastUse() emptied) when the server refuses it.
    bool SelectSaveDatabase(const std::string& name);
    // The engine ladder: the table text (without its closing parenthesis) with InnoDB, whose rows count only once
    // committed, then MyISAM for a table InnoDB refuses, then InnoDB once more followed by a reconnect. True when
    // one of them created the table.
    bool CreateSaveTable(const std::string& tableText);
    // Close and open the connection again; true when it is open with the save's database selected.
    bool ReconnectSave();
    // True when the save has no open connection left (a reconnect failed).
    bool SaveConnectionLost() const;

    // ---- binary-log tables ----
    // The binary-log kind of the loop: one cycle per binary-log entry of the request. False when the
    // connection was lost for good.
    // "create table `db`.`table`(" and the column definitions, without the closing parenthesis; "" (with `why`
    // set) when a column's type is not a MySQL type word.
    static std::string BuildBinlogCreateTableText(const std::string& database, const BinLogInfo& table,
                                                  std::string* why = nullptr);
    // Re-declares the binary, varbinary and tinyblob columns after the rows (failures are ignored).
    void ModifyBinlogBinaryColumns(const std::string& database, const BinLogInfo& table);
    // The rows of CVelquorApp::m_arrBinLogTables[index] into `m_strSaveDbName`.`m_strSaveTable`, saved by the
    // table's pass (BinlogTablePass::SaveToServer) through the save's connection and row writer, with the Save
    // request's kind and date filters. A statement the replay could not apply is counted in m_nStatementsNotSaved.
    // The INSERT of one row image: the columns with a name whose value the image holds, values as "?" with their
    // parameter appended to `params`, or as '' or the decoder's number (of a column that reads a text otherwise,
    // savesql::NumberBindsAsText). "" when the image does not have one value per column.
    static std::string BuildBinlogRowInsert(const std::string& database, const std::string& table,
                                            const std::vector<BinColumnInfo*>& columns,
                                            const std::vector<BinValue>& values, std::vector<DbParam>& params);
    // ---- rows of replayed statements ----
    // The rows a replayed statement touched, into `m_strSaveDbName`.`m_strSaveTable`: an INSERT's rows, the rows
    // a DELETE removed as they were before it, an UPDATE's rows after the update, then the same rows before it.
    // `rows` and `newRows` hold the replay's values, row after row, one per column of `names` (NULL as the
    // text NULL); `types` the columns' type names. Each row is one INSERT whose values are bound as parameters
    // (a binary column's bytes as binary, NULL and the numbers of numeric columns too), an empty value written ''
    // and a number of a BIT column as it is. Each saved
    // row raises RowWriter().Saved() and CVelquorApp::m_nRecordCount; a refused one (or a short last row) raises
    // RowWriter().Failed() and is logged. Returns the rows saved. `nulls` / `newNulls`, when given, say per value
    // whether it is NULL (1), so that a text 'NULL' is saved as that text.
    int SaveReplayedRows(const std::string& kind, const std::vector<std::string>& names,
                         const std::vector<std::string>& types, const std::vector<std::string>& rows,
                         const std::vector<std::string>& newRows, const std::vector<std::uint8_t>* nulls = nullptr,
                         const std::vector<std::uint8_t>* newNulls = nullptr);
    // The same through this connection and row writer, into `database`.`table`.
    static int SaveReplayedRowsInto(ServerConnection& server, RowBatchWriter& writer, const std::string& database,
                                    const std::string& table, const std::string& kind,
                                    const std::vector<std::string>& names, const std::vector<std::string>& types,
                                    const std::vector<std::string>& rows, const std::vector<std::string>& newRows,
                                    const std::vector<std::uint8_t>* nulls = nullptr,
                                    const std::vector<std::uint8_t>* newNulls = nullptr);
    // The INSERT of one replayed row (values[at ... at + names.size()) into `database`.`table`, its parameters
    // in `params`.
    static std::string BuildReplayedRowInsert(const std::string& database, const std::string& table,
                                              const std::vector<std::string>& names,
                                              const std::vector<std::string>& types,
                                              const std::vector<std::string>& values, std::size_t at,
                                              std::vector<DbParam>& params, const std::vector<std::uint8_t>* nulls = nullptr);
    // ---- general-log tables ----
    // The general-log kind of the loop: one cycle per logged database with a table among the request's
    // general-log entries, each table's rows saved by session.pass. False when the connection was lost for good.
    bool SaveGeneralTablesToServer(const RunRequest& request, const GeneralServerSave& session);
    // "create table `db`.`table`(" and the column definitions built from the table's recorded definition,
    // without the closing parenthesis; ENUM and SET members come from the value lists at `enumLists`. "" (with
    // `why` set) when the table has no definition, or a column's type, size or options are not MySQL's words.
    static std::string BuildGeneralCreateTableText(const std::string& database, const GeneralLogInfo& table,
                                                   const EnumValueListNode* enumLists, std::string* why = nullptr);
    // Re-declares the binary, varbinary and tinyblob columns after the rows (failures are ignored).
    void ModifyGeneralBinaryColumns(const std::string& database, const GeneralLogInfo& table);
    // ---- redo-log tables ----
    // The redo-log kind of the loop: one cycle per logged database with checked tables (CVelquorApp::m_arrTables
    // entries marked selected, "sys" left out): its new database "Redo_recovered_" + database, its tables created
    // without keys, then the per-table pass for each, which inserts the rows. False when the connection was lost
    // for good.
    // "create table `T`(" (`db`.`T` when a database is given) and the column definitions, without the closing
    // parenthesis; replaces some stored defaults of the columns by fixed ones (and keeps the replacement in the
    // column record). "" (with `why` set) when a column's type is not a MySQL type word.
    static std::string BuildRedoCreateTableText(TableInfo& table, const std::string& database = std::string(),
                                                std::string* why = nullptr);

    // How the loop compares database names: exactly.
    static bool SameDatabaseName(const std::string& a, const std::string& b) { return a == b; }

    // Opens the connection again with the driver that opened the first one (after a lost connection): on a failed
    // open the server is started and the open tried once more; then a new command, and the database of the save
    // selected again (Server().LastUse()). 1 when the connection is open with its database selected, else 0 (the
    // connection is then closed, so that no statement runs in another database), with Server().LastError() set
    // and one log line. CVelquorApp::m_bServerConnected is left as it is.
    int OpenConnection();
    // Clears CVelquorApp::m_bServerConnected and closes the connection; 1 when it was open. Only the worker that
    // owns the connection calls it.
    int CloseConnection();
    // Stop's part, from the UI thread after it set CVelquorApp::m_bStop: ends the statement the save is running
    // on the server (it fails, and no statement starts after it); the worker then ends its loops and closes the
    // connection itself. True when a statement was running.
    bool CancelServerStatement() { return m_server.Cancel(); }
    // The four-line text of a failed database call ("Message : ", "Code : 0x%08lx", "Source : ", "Description : ").
    static std::string FormatComError(const DbError& error) { return ServerConnection::FormatError(error); }
    // The "Description" part of that text (the whole text when it has none), without its line break.
    static std::string ErrorDescription(const DbError& error) { return ServerConnection::ErrorDescription(error); }

    // Runs one statement on the save's command with the parameters appended to it, then deletes them. A lost
    // connection is answered by one reconnect and one more run with the same parameters bound again. False with
    // Server().LastError() set when the statement did not run.
    bool ExecuteServerStatement(const std::string& sql, DbResult* result = nullptr);
    // A failure that means the session is gone: the MySQL client codes DbError knows, and those the MariaDB client
    // gives when the socket of a killed session breaks under it.
    static bool IsLostConnectionError(const DbError& e) { return ServerConnection::IsLostConnectionError(e); }

    // ---- the rows of a table in batches (output/RowBatchWriter.h) ----
    // A row counts as saved (RowWriter().Saved(), CVelquorApp::m_nRecordCount) once the server acknowledged it
    // for good (its transaction's COMMIT on an InnoDB table); no row is lost and none is saved twice when the
    // connection is lost in between, and rows whose fate cannot be learnt are counted as unknown.
    void BeginRowBatch(const std::string& database, const std::string& table) { m_rowWriter.Begin(database, table); }
    // The closing lines of a table's rows: the rows not saved, those of unknown fate, the logged statements
    // without rows, the saved ones and the rule. True when every row the table's log held is saved.
    // A doubtful row counts as saved (it is in the table, and marked in the log pane), but the table is then in the
    // run's verdict as doubtful. The table's result goes into the run's verdict (m_verdict).
    bool LogTableCounts();
    // Before a table's rows: the writer's counts, the statements not saved and the table's result start from 0.
    void BeginTableCounts();
    // Sends what is queued and commits; the batch is closed. False when rows of it could not be saved.
    bool EndRowBatch() { return m_rowWriter.End(); }
    // One row's INSERT whose values the decoders bound on the save's command, saved as RowBatchWriter::SaveRow
    // saves it (queued while a batch is open). False, with nothing counted, for an empty text or without a command.
    bool SaveBoundRow(const std::string& sql) { return m_rowWriter.SaveBoundRow(sql); }

    // The connection text for a driver: the server, port, user and password of the save, brace-quoted. nullopt
    // when the driver name is empty or the port is not a number from 1 to 65535. The text holds the password: it
    // goes to the driver and nowhere else.
    std::optional<std::string> BuildConnectionText(const std::string& driver, const char* option) const {
        return m_server.BuildConnectionText(driver, option);
    }

    // Where the save's server is and whether it runs. These stand in for the local server discovery and service
    // control, which will take their place: today the login and port come from the Save dialog.
    // LocateSaveServer: 1 when a server to save into is known (CVelquorApp::m_curService.m_strPort then holds its
    // port), 0 when none is (after its own message). StartSaveServer: 1 when the server runs or was started.
    int LocateSaveServer();
    int StartSaveServer();
    // Whether the save's target is the discovered local server that was not seen running (the one a refused
    // connection may start): its record is selected and the Save dialog's host names this machine.
    bool SaveTargetIsLocalService() const;

    // The connection of the save (its driver, last error, "use" statement and tries) and the writer of a table's
    // rows (the table's saved and refused counts).
    ServerConnection& Server() { return m_server; }
    const ServerConnection& Server() const { return m_server; }
    RowBatchWriter& RowWriter() { return m_rowWriter; }
    const RowBatchWriter& RowWriter() const { return m_rowWriter; }

private:
    struct ServerOwner final : ServerConnectionHost {
        explicit ServerOwner(EngineSavePart& part) : m_part(part) {}
        const std::string& ServerName() override;
        const std::string& ServerPort() override;
        const std::string& UserName() override;
        const std::string& Password() override;
        void StartServer() override;
        void Log(const std::string& line) override;
        void ConnectionClosed() override;
        EngineSavePart& m_part;
    };
    ServerOwner m_serverOwner{*this};
    ServerConnection m_server;

    struct RowOwner final : RowWriterHost {
        explicit RowOwner(EngineSavePart& part) : m_part(part) {}
        void RowsSaved(int n) override;
        void ShowSavedCount() override;
        const std::string& TableName() override;
        void Log(const std::string& line) override;
        void Reconnected() override;
        EngineSavePart& m_part;
    };
    RowOwner m_rowOwner{*this};
    RowBatchWriter m_rowWriter{m_server, m_rowOwner};

public:
    std::string m_strSaveDbName;        // the database being created
    // The shared context the save's owners log to and take the save's table and the server's folder from. Linked
    // once, when the parts are made (LinkRedoReaders, app/redo/RedoReaderParts.h).
    EngineCorePart* m_pCore = nullptr;
    // What the save reaches beyond the shared context, linked when the engine is made (null in the readers'
    // parts of a test, which never connect): the server services that find and start the save's server, the
    // binary-log part whose working stores the save loop reads, and the session whose Save dialog login,
    // discovered servers, flags and counts the save reads and sets as the window's handlers do (SaveSession).
    EngineServicesPart* m_pServices = nullptr;
    EngineBinlogPart* m_pBinlog = nullptr;
    SaveSession* m_pSession = nullptr;
    int m_nStatementsNotSaved = 0;      // logged statements of the current table the replay could not apply
    // Rows of the current table saved without some of their values (left to the columns' defaults):
    // saved, and counted as doubtful in the table's result.
    int m_nRowsDoubtful = 0;
    int m_nServerTablesFailed = 0;      // checked tables of the last save into a server not saved completely
    bool m_bServerSaveLost = false;     // the last save into a server ended on a connection lost for good
    // The table in hand's result (what its pass wrote, left out and doubts; the pass sink's Result()), and the
    // run's verdict over its tables, from which the save's closing is worked out.
    TableResult m_tableResult;
    SaveVerdict m_verdict;
    std::string m_strConnectFailure;

private:
    // What the save loop's steps need of the engine.
    struct SaveOwner final : SaveHost {
        explicit SaveOwner(EngineSavePart& part) : m_part(part) {}
        void Log(const std::string& line) override;
        const std::string& SaveTableName() override;
        const std::string& ServerDataFolder() override;
        bool FolderExists(const std::string& path) override;
        void ConnectionInUse() override;
        EngineSavePart& m_part;
    };
    SaveOwner m_saveOwner{*this};
    // The progress pulse of the failure paths: a bar of 500 that the pulse thread takes away again.
    void RunProgressPulse();
    void CloseDictionaryFile();
    // CVelquorApp::m_bServerConnected, which the window reads to know whether a save's connection is open.
    void SetServerConnected(int connected);
};

}  // namespace velquor
