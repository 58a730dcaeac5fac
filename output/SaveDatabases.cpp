// The save loop's steps on the server: the new database of a logged database (its name, CREATE DATABASE with the
// numbered names, its selection) and the engine ladder of a table.
#include <string>

#include "output/EngineSavePart.h"
#include "output/SaveSqlWords.h"
#include "platform/Text.h"
#include "schema/MySqlFileName.h"

namespace velquor {

namespace {

// Numbered names tried before the loop gives a database up.
constexpr int kMaxNumberedNames = 1000;
// MySQL's error for a database that is already there.
constexpr std::uint32_t kDbCreateExists = 1007;

bool DatabaseExistsError(const DbError& e) {
    return e.m_nCode == kDbCreateExists || ToLowerAscii(e.m_strDescription).find("database exists") != std::string::npos;
}

std::string DescriptionOf(const DbError& e) { return ServerConnection::ErrorDescription(e); }

}  // namespace

bool EngineSavePart::SaveConnectionLost() const { return m_server.Lost(); }

bool EngineSavePart::ReconnectSave() {
    CloseConnection();
    if (!OpenConnection()) return false;
    m_saveOwner.ConnectionInUse();
    return true;
}

std::string EngineSavePart::ChooseSaveDatabaseName(const std::string& prefix, const std::string& database) {
    const std::string name = prefix + database;
    std::string folder = m_saveOwner.ServerDataFolder();
    if (folder.empty()) return name;
    if (folder.back() != '/') folder += '/';
    auto taken = [&](const std::string& candidate) {
        std::optional<std::string> file = EncodeMySqlFileName(candidate);
        return file && m_saveOwner.FolderExists(folder + *file);
    };
    if (!taken(name)) return name;
    for (int k = 1; k <= kMaxNumberedNames && !m_server.Stopped(); ++k) {
        std::string numbered = prefix + std::to_string(k) + "_" + database;
        if (!taken(numbered)) return numbered;
    }
    return name;  // the server's own answer decides
}

bool EngineSavePart::CreateSaveDatabase(const std::string& prefix, const std::string& database) {
    auto create = [&](const std::string& name) {
        m_strSaveDbName = name;
        return ExecuteServerStatement("create database " + QuoteIdentifier(name) + " character set utf8mb4");
    };
    if (create(ChooseSaveDatabaseName(prefix, database))) return true;
    if (DatabaseExistsError(m_server.LastError())) {
        for (int k = 1; k <= kMaxNumberedNames && !m_server.Stopped(); ++k) {
            if (create(prefix + std::to_string(k) + "_" + database)) return true;
            if (!DatabaseExistsError(m_server.LastError())) break;
        }
    } else if (ReconnectSave()) {
        if (create(m_strSaveDbName)) return true;
    }
    m_saveOwner.Log("The database " + m_strSaveDbName + " could not be created, so the tables of " + database +
                   " meant for it are not saved. " + DescriptionOf(m_server.LastError()));
    m_strSaveDbName.clear();
    return false;
}

bool EngineSavePart::SelectSaveDatabase(const std::string& name) {
    m_server.SetLastUse("use " + QuoteIdentifier(name));
    if (ExecuteServerStatement(m_server.LastUse())) return true;
    // A reconnect must not try to select it again: the save stays out of every other database anyway.
    m_server.SetLastUse({});
    m_saveOwner.Log("The database " + name + " could not be selected, so the tables meant for it are not "
                           "saved. " + DescriptionOf(m_server.LastError()));
    return false;
}

bool EngineSavePart::CreateSaveTable(const std::string& tableText) {
    // InnoDB first: a Stop or a lost connection then leaves exactly the committed rows, which are the ones counted
    // as saved. MyISAM takes a table InnoDB refuses (a row too wide for its pages); its rows count as each
    // statement is acknowledged.
    if (ExecuteServerStatement(tableText + ")" + "engine=" + "innodb" + ";")) return true;
    if (ExecuteServerStatement(tableText + ")" + "engine=" + "myisam" + ";")) return true;
    bool created = ExecuteServerStatement(tableText + ")" + "engine=" + "innodb" + ";");
    const DbError error = m_server.LastError();
    ReconnectSave();
    if (!created) m_server.SetLastError(error);
    return created;
}

void EngineSavePart::BeginTableCounts() {
    m_rowWriter.ResetCounts();
    m_nStatementsNotSaved = 0;
    m_tableResult.Clear();
}

bool EngineSavePart::LogTableCounts() {
    const bool stopped = m_server.Stopped();
    // What the server took and refused joins what the pass left out and doubts in the table's one result.
    TableResult& r = m_tableResult;
    r.written = m_rowWriter.Saved();
    r.LeaveOut(m_rowWriter.Failed(), "rows the server did not take");
    r.LeaveOut(m_rowWriter.Unknown(), "rows whose fate the server could not tell (they may or may not be saved)");
    r.LeaveOut(m_nStatementsNotSaved, "logged statements whose rows could not be rebuilt");
    const std::int64_t notSaved = r.leftOut - m_rowWriter.Unknown() - m_nStatementsNotSaved;
    if (notSaved > 0) m_saveOwner.Log("Records not saved:  " + std::to_string(notSaved));
    if (m_rowWriter.Unknown() > 0)
        m_saveOwner.Log("Records that may or may not be saved:  " + std::to_string(m_rowWriter.Unknown()));
    if (m_nStatementsNotSaved > 0)
        m_saveOwner.Log("Logged statements whose rows could not be rebuilt:  " + std::to_string(m_nStatementsNotSaved));
    if (m_nRowsDoubtful > 0) {
        m_saveOwner.Log("Records without some of their values (those columns left to their defaults):  " +
                        std::to_string(m_nRowsDoubtful));
        r.Doubt(m_nRowsDoubtful, "rows whose image leaves out columns, saved with those columns' defaults");
    }
    m_nRowsDoubtful = 0;  // counted for the next table from 0
    for (const std::string& line : r.ReasonLines()) m_saveOwner.Log(line);
    if (stopped) m_saveOwner.Log("The save was stopped: rows of the table after these were not saved.");
    m_saveOwner.Log(std::string(savesql::kTotalSaved) + "  " + std::to_string(m_rowWriter.Saved()));
    m_saveOwner.Log(savesql::kRule);
    const bool saved = !stopped && !SaveConnectionLost() && r.leftOut == 0;
    m_verdict.Add(m_strSaveDbName + "." + m_saveOwner.SaveTableName(), r, !saved);
    return saved;
}

}  // namespace velquor
