#include "platform/Odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>

#include "platform/Text.h"

static_assert(sizeof(SQLWCHAR) == 2, "the wide ODBC calls are expected to take UTF-16");

namespace velquor {

namespace {

// UTF-16 code units of UTF-8 text (this machine is little-endian, so the bytes of Utf8ToUtf16LE are the units).
std::u16string Wide(std::string_view utf8) {
    std::string bytes = Utf8ToUtf16LE(utf8);
    std::u16string out(bytes.size() / 2, u'\0');
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

std::string Narrow(const SQLWCHAR* text, std::size_t units) {
    return Utf16LEToUtf8(std::string_view(reinterpret_cast<const char*>(text), units * 2));
}

SQLWCHAR* W(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

bool Contains(const std::string& text, const char* what) {
    return ToLowerAscii(text).find(ToLowerAscii(what)) != std::string::npos;
}

// Splits "[unixODBC][Driver Manager]Text" into the bracketed origin and the text.
void SplitOrigin(const std::string& full, std::string& origin, std::string& text) {
    std::size_t pos = 0;
    while (pos < full.size() && full[pos] == '[') {
        std::size_t end = full.find(']', pos);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    origin = full.substr(0, pos);
    text = full.substr(pos);
}

// The diagnostics of a failed call on a handle.
DbError Diagnose(SQLSMALLINT type, SQLHANDLE handle, const char* call) {
    DbError e;
    std::vector<std::string> texts;
    for (SQLSMALLINT rec = 1; handle && rec <= 20; ++rec) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::vector<SQLWCHAR> msg(1024);
        SQLSMALLINT len = 0;
        SQLRETURN r = SQLGetDiagRecW(type, handle, rec, state, &native, msg.data(),
                                     static_cast<SQLSMALLINT>(msg.size()), &len);
        if (r == SQL_SUCCESS_WITH_INFO && len >= static_cast<SQLSMALLINT>(msg.size())) {
            msg.resize(static_cast<std::size_t>(len) + 1);
            r = SQLGetDiagRecW(type, handle, rec, state, &native, msg.data(), static_cast<SQLSMALLINT>(msg.size()),
                               &len);
        }
        if (!SQL_SUCCEEDED(r)) break;
        std::string full = Narrow(msg.data(), std::min<std::size_t>(len > 0 ? len : 0, msg.size()));
        std::string origin, text;
        SplitOrigin(full, origin, text);
        // The first record names the failure, unless it is only a warning (class 01) and an error follows.
        std::string sqlState = Narrow(state, 5);
        if (rec == 1 || (e.m_strSqlState.rfind("01", 0) == 0 && sqlState.rfind("01", 0) != 0)) {
            e.m_strSqlState = sqlState;
            e.m_nCode = static_cast<std::uint32_t>(native);
            e.m_strSource = origin;
        }
        if (!text.empty()) texts.push_back(text);
    }
    e.m_strMessage = std::string(call) + " failed";
    if (!e.m_strSqlState.empty()) e.m_strMessage += ", SQLSTATE " + e.m_strSqlState;
    for (std::size_t i = 0; i < texts.size(); ++i) e.m_strDescription += (i ? "; " : "") + texts[i];
    return e;
}

DbError Simple(const char* message, const char* description) {
    DbError e;
    e.m_strMessage = message;
    e.m_strDescription = description;
    return e;
}

}  // namespace

bool DbError::IsLostConnection() const {
    return m_nCode == 2006 || m_nCode == 2013 || Contains(m_strDescription, "Lost connection to MySQL server") ||
           Contains(m_strDescription, "server has gone away");
}

bool DbError::IsCannotConnect() const {
    return m_nCode == 2002 || m_nCode == 2003 || m_nCode == 2005 ||
           Contains(m_strDescription, "Can't connect to MySQL server") ||
           Contains(m_strDescription, "Unknown MySQL server host");
}

bool DbError::IsAccessDenied() const {
    return m_nCode == 1045 || Contains(m_strDescription, "Access denied for user");
}

bool DbError::IsDriverMissing() const {
    // unixODBC takes a driver name it does not know for the path of a library and says it cannot open it.
    return m_strSqlState == "IM002" || m_strSqlState == "IM003" || Contains(m_strDescription, "Can't open lib");
}

bool DbCanceller::Register(void* statement) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop.load()) return false;
    m_statement = statement;
    return true;
}

void DbCanceller::Unregister() {
    // Waits for a cancel that is on the statement now, so the statement is freed only after it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statement = nullptr;
}

bool DbCanceller::Cancel() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_statement) return false;
    SQLCancel(static_cast<SQLHSTMT>(m_statement));
    return true;
}

struct DbConnection::Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
    // Lives as long as the session: the statements the driver frees with the session are no command's to use.
    std::shared_ptr<const char> session;
};

DbConnection::DbConnection() : m_h(std::make_unique<Handles>()) {}

DbConnection::~DbConnection() {
    Close();
    if (m_h->env) SQLFreeHandle(SQL_HANDLE_ENV, m_h->env);
}

bool DbConnection::IsOpen() const { return m_h->connected; }

std::string DbConnection::Scrub(std::string text) const {
    if (m_secret.empty()) return text;
    std::string braced;
    for (char c : m_secret) braced += c == '}' ? std::string("}}") : std::string(1, c);
    for (const std::string* s : {static_cast<const std::string*>(&braced), &m_secret}) {
        for (std::size_t pos = 0; (pos = text.find(*s, pos)) != std::string::npos;) {
            text.replace(pos, s->size(), "****");
            pos += 4;
        }
    }
    return text;
}

bool DbConnection::Open(const std::string& connectionString, const std::string& secret, int loginTimeoutSeconds) {
    Close();
    m_secret = secret;
    m_error = {};
    m_bUtf8Text = false;  // a new session is asked again
    if (!m_h->env) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_h->env))) {
            m_h->env = SQL_NULL_HENV;
            m_error = Simple("SQLAllocHandle failed", "The ODBC driver manager could not be initialised.");
            return false;
        }
        SQLSetEnvAttr(m_h->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_h->env, &m_h->dbc))) {
        m_error = Diagnose(SQL_HANDLE_ENV, m_h->env, "SQLAllocHandle");
        m_h->dbc = SQL_NULL_HDBC;
        return false;
    }
    if (loginTimeoutSeconds > 0) {
        SQLSetConnectAttrW(m_h->dbc, SQL_ATTR_LOGIN_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
    }
    std::u16string text = Wide(connectionString);
    SQLRETURN r = SQLDriverConnectW(m_h->dbc, nullptr, W(text), static_cast<SQLSMALLINT>(text.size()), nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT);
    // The connection string holds the password: it lives no longer than this call.
    std::fill(text.begin(), text.end(), u'\0');
    if (!SQL_SUCCEEDED(r)) {
        m_error = Diagnose(SQL_HANDLE_DBC, m_h->dbc, "SQLDriverConnect");
        m_error.m_strSource = Scrub(m_error.m_strSource);
        m_error.m_strDescription = Scrub(m_error.m_strDescription);
        SQLFreeHandle(SQL_HANDLE_DBC, m_h->dbc);
        m_h->dbc = SQL_NULL_HDBC;
        return false;
    }
    m_h->connected = true;
    m_h->session = std::make_shared<const char>('\0');
    ProbeUtf8Results();
    return true;
}

bool DbConnection::ProbeUtf8Results() {
    if (!IsOpen()) return m_bUtf8Results = false;
    // A driver that converts result texts to wide characters may count the wide text by its UTF-8 bytes, which
    // cuts 'Ørn' to 'Ør'. Where the session's results arrive as UTF-8, the column's own bytes are read instead:
    // their count is the server's. The same two- to four-byte characters as the parameter probe, and a NUL.
    static const std::string kProbe = std::string("\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80 \0\xEF\xBF\xBD", 14);
    const DbError before = m_error;
    m_bUtf8Results = true;  // the probe reads the bytes as they come
    DbCommand probe(this);
    probe.m_strCommandText = "SELECT CONVERT(" + HexLiteral(kProbe) + " USING utf8mb4)";
    DbResult r;
    const bool ran = probe.Execute(&r);
    m_bUtf8Results = ran && r.m_rows.size() == 1 && r.m_rows[0].size() == 1 && r.m_rows[0][0] &&
                     *r.m_rows[0][0] == kProbe;
    m_error = before;
    return m_bUtf8Results;
}

bool DbConnection::UseUtf8Text() {
    m_bUtf8Text = false;
    if (!IsOpen()) return false;
    // The session may have changed its character sets since it was opened (SET NAMES).
    ProbeUtf8Results();
    // Two, three and four bytes a character, and a character whose bytes no single-byte code page keeps.
    static const std::string kProbe = "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80 \xEF\xBF\xBD'?";
    const DbError before = m_error;
    m_bUtf8Text = true;
    DbCommand probe(this);
    probe.m_strCommandText = "SELECT HEX(?)";
    probe.AppendParameter(DbParam::Text(kProbe));
    DbResult r;
    const bool ran = probe.Execute(&r);
    m_bUtf8Text = ran && r.m_rows.size() == 1 && r.m_rows[0].size() == 1 && r.m_rows[0][0] &&
                  "X'" + *r.m_rows[0][0] + "'" == HexLiteral(kProbe);
    m_error = before;
    return m_bUtf8Text;
}

bool DbConnection::Close() {
    m_bUtf8Text = false;
    m_bUtf8Results = false;
    m_h->session.reset();
    bool wasOpen = m_h->connected;
    if (m_h->dbc) {
        if (m_h->connected) SQLDisconnect(m_h->dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_h->dbc);
        m_h->dbc = SQL_NULL_HDBC;
    }
    m_h->connected = false;
    return wasOpen;
}

namespace {

bool IsBinaryType(SQLSMALLINT type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// Reads one column of the current row, in pieces as long as the driver has more. `binary`: the column's bytes as
// the session sent them (binary columns, and texts of a session whose results are UTF-8); else wide text.
SQLRETURN ReadColumn(SQLHSTMT stmt, SQLUSMALLINT column, bool binary, std::optional<std::string>& value) {
    const SQLSMALLINT ctype = binary ? SQL_C_BINARY : SQL_C_WCHAR;
    std::string acc;
    std::vector<char> buf(16384);
    const std::size_t room = binary ? buf.size() : buf.size() - sizeof(SQLWCHAR);  // wide text ends in a NUL unit
    for (;;) {
        SQLLEN ind = 0;
        SQLRETURN r = SQLGetData(stmt, column, ctype, buf.data(), static_cast<SQLLEN>(buf.size()), &ind);
        if (r == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(r)) return r;
        if (ind == SQL_NULL_DATA) {
            value.reset();
            return SQL_SUCCESS;
        }
        std::size_t n = (ind == SQL_NO_TOTAL || ind < 0 || static_cast<std::size_t>(ind) > room)
                            ? room
                            : static_cast<std::size_t>(ind);
        acc.append(buf.data(), n);
        if (r == SQL_SUCCESS) break;
    }
    value = binary ? acc : Utf16LEToUtf8(acc);
    return SQL_SUCCESS;
}

}  // namespace

// One marker's buffer and what it was last bound as. The driver reads the buffer and the length at each execute,
// so they stay where they are for as long as the binding does.
struct BoundParam {
    std::string buffer;
    SQLLEN length = 0;
    SQLSMALLINT cType = 0;  // 0: not bound yet
    SQLSMALLINT sqlType = 0;
    SQLULEN columnSize = 0;
    const char* boundAt = nullptr;
};

struct DbCommand::Bindings {
    Bindings(std::string boundFor, std::size_t n, bool utf8)
        : text(std::move(boundFor)), count(n), utf8Text(utf8), params(std::make_unique<BoundParam[]>(n)) {}
    std::string text;  // the statement text the markers belong to
    std::size_t count;
    bool utf8Text;     // how texts were bound: UTF-8 bytes or UTF-16
    // An array that never moves: it is replaced only once the handle has no binding left on it.
    std::unique_ptr<BoundParam[]> params;
};

DbCommand::DbCommand(DbConnection* activeConnection) : m_pActiveConnection(activeConnection) {}

DbCommand::~DbCommand() { DropKeptStatement(true); }

void DbCommand::DropKeptStatement(bool free) {
    // A handle whose session ended was freed by the driver with it.
    if (m_hKept && free && !m_keptSession.expired()) SQLFreeHandle(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(m_hKept));
    m_hKept = nullptr;
    m_pKeptOn = nullptr;
    m_keptSession.reset();
    m_strPrepared.clear();
    m_strLastRun.clear();
    // Only now that the handle is gone may its buffers go.
    m_pBindings.reset();
}

bool DbCommand::BindParameters(void* statement, bool utf8Text) {
    SQLHSTMT stmt = static_cast<SQLHSTMT>(statement);
    const std::size_t n = m_arrParameters.size();
    if (m_pBindings && (m_pBindings->count != n || m_pBindings->utf8Text != utf8Text ||
                        m_pBindings->text != m_strCommandText)) {
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        m_pBindings.reset();
    }
    if (n == 0) return true;
    if (!m_pBindings) m_pBindings = std::make_unique<Bindings>(m_strCommandText, n, utf8Text);
    // A buffer starts with room for a short value, so that most markers are bound once for the text's life.
    constexpr std::size_t kFirstRoom = 32;
    for (std::size_t i = 0; i < n; ++i) {
        const DbParam& p = m_arrParameters[i];
        BoundParam& b = m_pBindings->params[i];
        SQLSMALLINT cType, sqlType;
        std::size_t unit = 1;
        switch (p.m_kind) {
            case DbParam::Kind::Binary:
                cType = SQL_C_BINARY;
                sqlType = SQL_LONGVARBINARY;
                b.buffer.reserve(kFirstRoom);
                b.buffer.assign(p.m_bytes);
                break;
            case DbParam::Kind::Text:
                b.buffer.reserve(kFirstRoom);
                if (utf8Text) {
                    cType = SQL_C_CHAR;
                    sqlType = SQL_LONGVARCHAR;
                    b.buffer.assign(p.m_bytes);
                } else {
                    cType = SQL_C_WCHAR;
                    sqlType = SQL_WLONGVARCHAR;
                    unit = sizeof(SQLWCHAR);
                    // Copied into the buffer, not moved: the bound storage stays.
                    const std::string wide = Utf8ToUtf16LE(p.m_bytes);
                    b.buffer.assign(wide);
                }
                break;
            default:
                // A NULL is only its length: the marker keeps whatever binding it has.
                b.length = SQL_NULL_DATA;
                if (b.cType) continue;
                cType = SQL_C_CHAR;
                sqlType = SQL_VARCHAR;
                break;
        }
        if (p.m_kind != DbParam::Kind::Null) b.length = static_cast<SQLLEN>(b.buffer.size());
        // The whole buffer is the room the driver is told of; the length says how much of it is the value.
        const SQLULEN columnSize = std::max<SQLULEN>(b.buffer.capacity() / unit, 1);
        if (b.cType == cType && b.sqlType == sqlType && b.boundAt == b.buffer.data() && b.columnSize == columnSize)
            continue;
        SQLRETURN r = SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, cType, sqlType,
                                       columnSize, 0, b.buffer.data(), static_cast<SQLLEN>(b.buffer.capacity()),
                                       &b.length);
        if (!SQL_SUCCEEDED(r)) {
            b.cType = 0;
            return false;
        }
        b.cType = cType;
        b.sqlType = sqlType;
        b.boundAt = b.buffer.data();
        b.columnSize = columnSize;
    }
    return true;
}

void* DbCommand::KeptStatement(DbConnection& conn) {
    if (m_hKept && (m_pKeptOn != &conn || m_keptSession.expired())) DropKeptStatement(true);
    if (m_hKept) return m_hKept;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, conn.m_h->dbc, &stmt))) {
        m_error = Diagnose(SQL_HANDLE_DBC, conn.m_h->dbc, "SQLAllocHandle");
        m_error.m_strDescription = conn.Scrub(m_error.m_strDescription);
        return nullptr;
    }
    m_hKept = stmt;
    m_pKeptOn = &conn;
    m_keptSession = conn.m_h->session;
    return m_hKept;
}

bool DbCommand::Execute(DbResult* result) {
    if (!Run(result)) return false;
    // A SET may have changed the session's character sets (SET NAMES, SET CHARACTER SET, SET
    // character_set_results): the way result texts are read is asked again.
    const std::string_view text = TrimView(m_strCommandText);
    if (text.size() > 3 && ToUpperAscii(text.substr(0, 4)) == "SET ")
        m_pActiveConnection->ProbeUtf8Results();
    return true;
}

bool DbCommand::Run(DbResult* result) {
    m_error = {};
    if (result) *result = {};
    if (!m_pActiveConnection || !m_pActiveConnection->IsOpen()) {
        m_error = Simple("The command has no open connection", "The connection to the server is not open.");
        return false;
    }
    DbConnection& conn = *m_pActiveConnection;
    SQLHSTMT stmt = static_cast<SQLHSTMT>(KeptStatement(conn));
    if (!stmt) return false;
    // Every run leaves the handle with no cursor open; a failed one gives it up (and its bindings with it), so
    // that no state of the failure reaches the next statement.
    bool ok = false;
    struct StmtGuard {
        DbCommand& cmd;
        SQLHSTMT h;
        const bool& ok;
        ~StmtGuard() {
            SQLFreeStmt(h, SQL_CLOSE);
            if (!ok) cmd.DropKeptStatement(true);
        }
    } guard{*this, stmt, ok};
    auto fail = [&](const char* call) {
        ok = false;
        m_error = Diagnose(SQL_HANDLE_STMT, stmt, call);
        m_error.m_strSource = conn.Scrub(m_error.m_strSource);
        m_error.m_strDescription = conn.Scrub(m_error.m_strDescription);
        return false;
    };
    std::u16string text;
    const bool repeated = !m_arrParameters.empty() && m_strLastRun == m_strCommandText;
    m_strLastRun = m_strCommandText;
    if (repeated && m_strPrepared != m_strCommandText) {
        text = Wide(m_strCommandText);
        m_strPrepared.clear();
        // What was bound for a direct run of the text is bound again on the prepared one.
        if (m_pBindings) {
            SQLFreeStmt(stmt, SQL_RESET_PARAMS);
            m_pBindings.reset();
        }
        if (!SQL_SUCCEEDED(SQLPrepareW(stmt, W(text), static_cast<SQLINTEGER>(text.size())))) return fail("SQLPrepare");
        m_strPrepared = m_strCommandText;
    }
    const bool prepared = repeated && m_strPrepared == m_strCommandText;

    SQLSetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_nCommandTimeout > 0 ? m_nCommandTimeout : 0)),
                    0);

    if (!BindParameters(stmt, conn.m_bUtf8Text)) return fail("SQLBindParameter");

    // The statement is registered with the canceller only while the driver runs it: a cancel then ends it, and
    // the handle is freed only after a cancel that is on it has returned.
    DbCanceller* canceller = conn.m_pCanceller;
    if (canceller && !canceller->Register(stmt)) {
        m_error = Simple("The statement was cancelled", "The statement was stopped before it started.");
        return false;
    }
    SQLRETURN r;
    if (prepared) {
        r = SQLExecute(stmt);
    } else {
        // Another text on the handle ends what was prepared on it.
        m_strPrepared.clear();
        text = Wide(m_strCommandText);
        r = SQLExecDirectW(stmt, W(text), static_cast<SQLINTEGER>(text.size()));
    }
    if (canceller) canceller->Unregister();
    if (r != SQL_NO_DATA && !SQL_SUCCEEDED(r)) return fail(prepared ? "SQLExecute" : "SQLExecDirect");
    ok = true;
    if (!result) return true;

    SQLLEN count = -1;
    if (SQL_SUCCEEDED(SQLRowCount(stmt, &count))) result->m_nRowsAffected = count;
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)) || columns <= 0) return true;
    std::vector<bool> binary(columns);
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
        SQLWCHAR name[512] = {};
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(stmt, c, name, 512, &nameLen, &type, &size, &digits, &nullable)))
            return fail("SQLDescribeCol");
        result->m_arrColumns.push_back(Narrow(name, std::min<SQLSMALLINT>(std::max<SQLSMALLINT>(nameLen, 0), 511)));
        binary[c - 1] = IsBinaryType(type);
    }
    const bool rawText = conn.m_bUtf8Results;
    for (;;) {
        r = SQLFetch(stmt);
        if (r == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(r)) return fail("SQLFetch");
        std::vector<std::optional<std::string>> row(columns);
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            if (!SQL_SUCCEEDED(ReadColumn(stmt, c, binary[c - 1] || rawText, row[c - 1]))) return fail("SQLGetData");
        }
        result->m_rows.push_back(std::move(row));
    }
    return true;
}

std::string OdbcBraceValue(std::string_view value) {
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

std::string QuoteIdentifier(std::string_view name) {
    std::string out = "`";
    for (char c : name) {
        out += c;
        if (c == '`') out += '`';
    }
    return out + "`";
}

std::string HexLiteral(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "X'";
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out + "'";
}

}  // namespace velquor
