// The statement replay driven as the per-record driver drives it, and the same statements run on the test
// MariaDB server for reference: the table's definition is read back from the server (information_schema), so
// the replay sees the columns the server made, and the final rows of both are compared.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/Odbc.h"

namespace velquor::test {

using Rows = std::vector<std::vector<std::string>>;  // NULL as the text NULL

// One connection to the test server with a database of its own (dropped at the end).
class ReferenceServer {
public:
    explicit ReferenceServer(const TestServer& s);
    ~ReferenceServer();
    // Runs a statement; false (with the server's message) when the server refuses it.
    bool Run(const std::string& sql, std::string* error = nullptr, DbResult* result = nullptr);
    Rows Select(const std::string& table);  // every row, all columns
    const std::string& Database() const { return m_db; }

private:
    std::unique_ptr<DbConnection> m_conn;
    std::string m_db;
};

// A replay of one table's statements in one half of the engine.
struct ReplayRun {
    enum class Half { Binlog, Genlog };
    explicit ReplayRun(Half half);
    ~ReplayRun();
    // The table's columns from the server's definition of database.table.
    void DefineFrom(ReferenceServer& server, const std::string& table);
    // Replays one statement (kind word: its first word), as statement number `index`: what it gave is `last`,
    // and its row counts are appended to `rowCounts`.
    void Replay(const std::string& statement, const std::string& time = "2024-05-06 07:08:09");
    Rows Current() const;

    Half half;
    std::unique_ptr<CRecoveryEngine> engine = std::make_unique<CRecoveryEngine>();
    RecordingTarget target;
    int index = 0;
    std::vector<int> rowCounts;
    ReplayResult last;
    // The request the replay runs under: the browse of the half's kind, as a click on its table hands it.
    RunRequest request;
};

Rows Sorted(Rows r);

}  // namespace velquor::test
