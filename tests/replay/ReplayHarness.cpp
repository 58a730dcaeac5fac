/*
 * Builds the two sides a replay test compares: a scratch database on a real server, and an engine
 * set up to replay the same statements. A test creates its table through ReferenceServer, then
 * DefineFrom reads the column definitions back from information_schema into the engine's
 * structures for the chosen half. Replay then feeds statements one by one, numbering them and
 * collecting their row counts. Both sides return rows as plain text, so Sorted can remove order
 * differences before they are compared.
 */
#include "ReplayHarness.h"

#include <algorithm>
#include <unistd.h>

#include <gtest/gtest.h>

#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/Text.h"

namespace velquor::test {

namespace {
int g_dbSerial = 0;

// Wraps text as an SQL string literal, doubling single quotes: it's becomes 'it''s'.
std::string Q(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("''") : std::string(1, c);
    return r + "'";
}

// The members of an enum('a','b') or set(...) column type.
std::vector<std::string> Members(const std::string& columnType) {
    std::vector<std::string> out;
    const std::size_t open = columnType.find('(');
    if (open == std::string::npos) return out;
    std::size_t i = open + 1;
    while (i < columnType.size() && columnType[i] == '\'') {
        std::string m;
        ++i;
        while (i < columnType.size()) {
            // The doubled quote has to be tested before the closing one, or a member would end at
            // its first embedded quote. For enum('a','it''s') this yields a and it's; the outer
            // loop then stops at the closing parenthesis.
            if (columnType[i] == '\'' && i + 1 < columnType.size() && columnType[i + 1] == '\'') {
                m += '\'';
                i += 2;
            } else if (columnType[i] == '\'') {
                ++i;
                break;
            } else {
                m += columnType[i++];
            }
        }
        out.push_back(m);
        if (i < columnType.size() && columnType[i] == ',') ++i;
    }
    return out;
}
}  // namespace

ReferenceServer::ReferenceServer(const TestServer& s) {
    m_conn = std::make_unique<DbConnection>();
    const bool open = m_conn->Open(TestServerConnectionString(s));
    EXPECT_TRUE(open);
    // The process id keeps parallel test processes apart, and the serial keeps several servers
    // within one process apart.
    m_db = "velquor_replay_" + std::to_string(getpid()) + "_" + std::to_string(++g_dbSerial);
    Run("DROP DATABASE IF EXISTS `" + m_db + "`");
    Run("CREATE DATABASE `" + m_db + "` CHARACTER SET utf8mb4");
    Run("USE `" + m_db + "`");
    // The zone is set before the clock because UNIX_TIMESTAMP reads its text in the session's time
    // zone. The fixed clock equals the default time of Replay, so NOW() on the server matches the
    // replayed time.
    Run("SET time_zone = '+00:00'");
    Run("SET timestamp = UNIX_TIMESTAMP('2024-05-06 07:08:09')");
}

ReferenceServer::~ReferenceServer() { Run("DROP DATABASE IF EXISTS `" + m_db + "`"); }

// A refusal is returned rather than recorded as a test failure, so tests can run statements the
// server rejects. The error text is written only on failure.
bool ReferenceServer::Run(const std::string& sql, std::string* error, DbResult* result) {
    DbCommand cmd(m_conn.get());
    cmd.m_strCommandText = sql;
    DbResult r;
    const bool ok = cmd.Execute(result ? result : &r);
    if (!ok && error) *error = cmd.LastError().m_strDescription;
    return ok;
}

// No ORDER BY is given, so the row order is whatever the server returns.
Rows ReferenceServer::Select(const std::string& table) {
    DbResult r;
    std::string err;
    EXPECT_TRUE(Run("SELECT * FROM `" + table + "`", &err, &r)) << err;
    Rows out;
    for (const auto& row : r.m_rows) {
        std::vector<std::string> v;
        for (const auto& c : row) v.push_back(c ? *c : std::string("NULL"));
        out.push_back(v);
    }
    return out;
}

// The app is reset before the table is added, since the table is owned by the shared app and the
// engine holds only a raw pointer to it.
ReplayRun::ReplayRun(Half h) : half(h) {
    ResetApp();
    CVelquorApp& app = TheApp();
    engine->m_hNotifyWnd = &target;
    if (half == Half::Binlog) {
        app.m_arrBinLogTables.push_back(std::make_unique<BinLogInfo>());
        request = RunRequest::Browse(LogKind::Binary);
        engine->m_pCurBinTable = app.m_arrBinLogTables.back().get();
    } else {
        app.m_arrGeneralTables.push_back(std::make_unique<GeneralLogInfo>());
        request = RunRequest::Browse(LogKind::General);
        engine->m_pCurGenTable = app.m_arrGeneralTables.back().get();
    }
}

ReplayRun::~ReplayRun() { ResetApp(); }

void ReplayRun::DefineFrom(ReferenceServer& server, const std::string& table) {
    DbResult r;
    std::string err;
    // On failure ASSERT_TRUE returns from this method only; the caller carries on with no columns
    // defined.
    ASSERT_TRUE(server.Run("SELECT COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, NUMERIC_PRECISION, NUMERIC_SCALE, "
                           "DATETIME_PRECISION, CHARACTER_MAXIMUM_LENGTH, EXTRA, COLUMN_DEFAULT, IS_NULLABLE "
                           "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = " + Q(server.Database()) +
                               " AND TABLE_NAME = " + Q(table) + " ORDER BY ORDINAL_POSITION",
                           &err, &r))
        << err;
    auto text = [](const std::optional<std::string>& v) { return v ? *v : std::string(); };
    engine->Binlog().m_arrRowColumnNames.clear();
    for (const auto& row : r.m_rows) {
        const std::string name = text(row[0]), type = ToLowerAscii(text(row[1])), ctype = ToLowerAscii(text(row[2]));
        const std::string prec = text(row[3]), scale = text(row[4]), fsp = text(row[5]), chars = text(row[6]);
        const bool autoInc = text(row[7]).find("auto_increment") != std::string::npos;
        // The first filled value wins: datetime(3) gives 3, varchar(20) gives 20, and a plain
        // number falls back to its precision.
        std::string length = !fsp.empty() ? fsp : !chars.empty() ? chars : prec;
        if ((type == "decimal" || type == "float" || type == "double") && !scale.empty() &&
            ctype.find(',') != std::string::npos)
            length = prec + "," + scale;
        else if (type == "decimal")
            length = prec + "," + scale;
        engine->Binlog().m_arrRowColumnNames.push_back(name);
        if (half == Half::Binlog) {
            BinLogInfo& t = *engine->m_pCurBinTable;
            t.m_strTable = table;
            t.m_strDatabase = server.Database();
            t.AppendColumn();
            BinColumnInfo& c = *t.m_pLastColumn;
            c.m_strName = name;
            c.m_strType = type;
            // Splits "10,2" into length 10 and scale 2. Without a comma the whole text is the
            // length and the scale is 0.
            const std::size_t comma = length.find(',');
            c.m_nLength = static_cast<std::uint16_t>(length.empty() ? 0 : std::stoi(length.substr(0, comma)));
            c.m_nScale = static_cast<std::uint16_t>(comma == std::string::npos ? 0 : std::stoi(length.substr(comma + 1)));
            c.m_strAttr = ctype.find("unsigned") != std::string::npos ? "unsigned" : "";
            c.m_bAutoIncrement = autoInc;
            // Members are taken from the original column type, as ctype is lowercased and would
            // change their case.
            if (type == "enum" || type == "set") c.m_arrValues = Members(text(row[2]));
            t.m_arrColumns.push_back(&c);
        } else {
            GeneralLogInfo& t = *engine->m_pCurGenTable;
            t.m_strTable = table;
            t.m_strDatabase = server.Database();
            t.m_arrColumnNames.push_back(name);
            t.m_arrColumnTypes.push_back(type);
            t.m_arrColumnLengths.push_back(length);
            t.m_arrColumnOptions.push_back(ctype.find("unsigned") != std::string::npos ? "unsigned" : "");
            t.m_arrColumnFlags.push_back(autoInc ? 1 : 0);
            if (type == "enum" || type == "set") {
                // This half keeps enum and set members in an engine list, identified by database,
                // table and column, instead of on the column.
                EnumValueListNode* n = engine->m_lstEnumLists.Append();
                n->m_strDatabase = server.Database();
                n->m_strTable = table;
                n->m_strColumn = name;
                n->m_arrMembers = Members(text(row[2]));
            }
        }
    }
}

void ReplayRun::Replay(const std::string& statement, const std::string& time) {
    // The statement must begin with its keyword, as leading blanks would give an empty kind.
    std::string kind = statement.substr(0, statement.find_first_of(" \t\n("));
    kind = ToLowerAscii(kind);
    const int n = static_cast<int>(engine->Binlog().m_arrRowColumnNames.size());
    // The index is passed before it is incremented, so the first statement is number 0.
    last = engine->Replay().ReplayLoggedStatement(request, statement, kind, n, index++, time, 0);
    rowCounts.insert(rowCounts.end(), last.rowCounts.begin(), last.rowCounts.end());
}

Rows ReplayRun::Current() const { return engine->Replay().ReplayCurrentRows(half == Half::Binlog); }

// Rows compare as text, so "10" sorts before "2"; that is enough for comparing two results sorted
// the same way.
Rows Sorted(Rows r) {
    std::sort(r.begin(), r.end());
    return r;
}

}  // namespace velquor::test
