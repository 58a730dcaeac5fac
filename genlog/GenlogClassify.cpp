// What to keep of each statement of a Query entry: CREATE TABLE gives a table (defined by the statement itself,
// else by the data folder's definition) and a CREATE record; INSERT, REPLACE, DELETE, UPDATE and ALTER TABLE on
// a table created earlier in the same log give DML records; every other statement is an Other Transaction. USE
// changes the connection's database; a database-qualified table name applies to its own statement only.
//
// Each connection's transactions are followed (BEGIN, START TRANSACTION, SET autocommit=0 ... COMMIT or
// ROLLBACK, statements that commit by themselves, the end of the connection): the statements of a transaction
// that was rolled back are kept and listed like the others, and marked so that they are not replayed or saved.
#include <algorithm>

#include "genlog/GeneralLogReader.h"
#include "genlog/GenlogStatement.h"
#include "platform/Text.h"
#include "schema/SqlDefinition.h"
#include "schema/TableInfo.h"

namespace velquor::genlog {

StoredColumns ColumnsOfDictTable(const TableInfo& t) {
    StoredColumns out;
    for (const ColumnInfo* c = t.m_pFirstColumn; c; c = c->m_pNext) {
        const std::string type = ToLowerAscii(c->m_strType);
        // The size texts as a .frm gives them: precision and scale of the decimal types, the width of a time
        // value (its fractional digits after a point).
        std::string length = Format("%d", c->m_nLength);
        if (type == "decimal" || type == "float" || type == "double") {
            length = Format("%d,%d", c->m_nLength, c->m_nScale);
        } else if (type == "time" || type == "datetime" || type == "timestamp") {
            const int whole = type == "time" ? 10 : 19;
            length = Format("%d", c->m_nLength >= 1 && c->m_nLength <= 6 ? whole + 1 + c->m_nLength : whole);
        }
        out.names.push_back(c->m_strName);
        out.types.push_back(c->m_strType);
        out.lengths.push_back(length);
        out.nulls.push_back(ToUpperAscii(c->m_strNull));
        out.autoIncrement.push_back(c->m_bAutoIncrement);
    }
    return out;
}

StoredColumns ColumnsOfDefinition(const sql::TableDefinition& d, std::vector<MemberList>& members) {
    using DK = sql::ColumnDefinition::DefaultKind;
    StoredColumns out;
    for (std::size_t i = 0; i < d.columns.size(); ++i) {
        const sql::ColumnDefinition& c = d.columns[i];
        out.names.push_back(c.name);
        out.types.push_back(c.type);
        // A time value's size is kept as a .frm gives it (its whole width), which is what the save reads back
        // into the fractional digits; the CREATE text says only those digits
        std::string length = d.lengths[i];
        const std::string lt = ToLowerAscii(c.type);
        if (lt == "time" || lt == "datetime" || lt == "timestamp") {
            const int whole = lt == "time" ? 10 : 19;
            length = Format("%d", c.scale >= 1 && c.scale <= 6 ? whole + 1 + c.scale : whole);
        }
        out.lengths.push_back(length);
        out.nulls.push_back(c.notNull ? "NOT NULL" : "NULL");
        out.autoIncrement.push_back(c.autoIncrement ? 1 : 0);
        out.attrs.push_back(c.isUnsigned ? "unsigned" : "");
        out.defaults.push_back(c.defaultValue.value_or(std::string()));
        out.defaultKinds.push_back(c.defaultKind == DK::Null         ? kDefaultNull
                                   : c.defaultKind == DK::Value      ? kDefaultValue
                                   : c.defaultKind == DK::Expression ? kDefaultExpression
                                                                     : kDefaultNone);
        members.push_back(MemberList{c.name, c.members});
    }
    out.uniqueKeys = d.uniqueKeys;
    out.hasPrimaryKey = d.hasPrimaryKey;
    return out;
}

namespace {

// The statement's first words in lower case, comments and blanks between them dropped ("set autocommit = 0"
// becomes "set autocommit=0").
std::string LeadingWords(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size() && out.size() < 64) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string::npos) break;
            i = end + 2;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ') out += ' ';
            ++i;
            continue;
        }
        if (c == '=' || c == '@' || c == ';') {
            if (!out.empty() && out.back() == ' ') out.pop_back();
            if (c != ';') out += c;
            ++i;
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            continue;
        }
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ++i;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool StartsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

bool WordIs(const std::string& s, std::string_view w) {
    return StartsWith(s, w) && (s.size() == w.size() || s[w.size()] == ' ');
}

}  // namespace

void GeneralLogReader::EndConnection(std::uint64_t connection, bool rolledBack) {
    auto it = m_transactions.find(connection);
    if (it == m_transactions.end()) return;
    if (rolledBack) m_rolledBack.insert(m_rolledBack.end(), it->second.m_arrOffsets.begin(), it->second.m_arrOffsets.end());
    m_transactions.erase(it);
}

bool GeneralLogReader::IsRolledBack(std::uint64_t offset) const {
    return std::binary_search(m_rolledBack.begin(), m_rolledBack.end(), offset);
}

void GeneralLogReader::FollowTransaction(const std::string& text, std::uint64_t offset, std::uint64_t connection,
                                         StatementKind kind, bool transactional) {
    auto it = m_transactions.find(connection);
    const bool changes = kind == StatementKind::Insert || kind == StatementKind::Replace ||
                         kind == StatementKind::Delete || kind == StatementKind::Update;
    if (changes) {
        // Rows of a non-transactional table stay when the transaction is rolled back
        if (transactional && it != m_transactions.end() && (it->second.m_bExplicit || it->second.m_bAutocommitOff))
            it->second.m_arrOffsets.push_back(offset);
        return;
    }
    auto commit = [&](bool explicitAfter) {
        if (it == m_transactions.end()) return;
        Transaction& tx = it->second;
        tx.m_arrOffsets.clear();
        tx.m_arrSavepoints.clear();
        tx.m_bExplicit = explicitAfter;
    };
    auto forget = [&] {
        if (it != m_transactions.end() && !it->second.m_bExplicit && !it->second.m_bAutocommitOff &&
            it->second.m_arrOffsets.empty())
            m_transactions.erase(it);
    };
    if (kind == StatementKind::CreateTable || kind == StatementKind::AlterTable) {
        // Statements that commit the open transaction before they run
        commit(false);
        forget();
        return;
    }
    const std::string words = LeadingWords(text);
    std::vector<std::string_view> w;
    for (std::size_t at = 0; at < words.size();) {
        std::size_t end = words.find(' ', at);
        if (end == std::string::npos) end = words.size();
        w.push_back(std::string_view(words).substr(at, end - at));
        at = end + 1;
    }
    auto word = [&](std::size_t i) { return i < w.size() ? w[i] : std::string_view(); };
    auto name = [&](std::size_t i) {
        std::string n(word(i));
        std::erase(n, '`');
        return n;
    };
    const bool chain = words.find("and chain") != std::string::npos && words.find("and no chain") == std::string::npos;
    if (word(0) == "rollback") {
        std::size_t i = 1;
        if (word(i) == "work") ++i;
        if (word(i) == "to") {
            // ROLLBACK [WORK] TO [SAVEPOINT] name: what came after the savepoint is taken back, the rest stays open
            ++i;
            if (word(i) == "savepoint") ++i;
            if (it == m_transactions.end()) return;
            Transaction& tx = it->second;
            const std::string sp = name(i);
            auto at = std::find_if(tx.m_arrSavepoints.begin(), tx.m_arrSavepoints.end(),
                                   [&](const auto& p) { return p.first == sp; });
            if (at == tx.m_arrSavepoints.end()) return;  // the server refuses it: nothing changes
            const std::size_t keep = std::min(at->second, tx.m_arrOffsets.size());
            m_rolledBack.insert(m_rolledBack.end(), tx.m_arrOffsets.begin() + static_cast<std::ptrdiff_t>(keep),
                                tx.m_arrOffsets.end());
            tx.m_arrOffsets.resize(keep);
            tx.m_arrSavepoints.erase(at + 1, tx.m_arrSavepoints.end());
            return;
        }
        if (it != m_transactions.end()) {
            Transaction& tx = it->second;
            m_rolledBack.insert(m_rolledBack.end(), tx.m_arrOffsets.begin(), tx.m_arrOffsets.end());
        }
        commit(chain);
        forget();
        return;
    }
    if (word(0) == "savepoint" || (word(0) == "release" && word(1) == "savepoint")) {
        if (it == m_transactions.end()) return;
        Transaction& tx = it->second;
        const std::string sp = name(word(0) == "savepoint" ? 1 : 2);
        auto at = std::find_if(tx.m_arrSavepoints.begin(), tx.m_arrSavepoints.end(),
                               [&](const auto& p) { return p.first == sp; });
        if (word(0) == "savepoint") {
            // A savepoint of a name already set replaces it
            if (at != tx.m_arrSavepoints.end()) tx.m_arrSavepoints.erase(at);
            tx.m_arrSavepoints.push_back({sp, tx.m_arrOffsets.size()});
        } else if (at != tx.m_arrSavepoints.end()) {
            tx.m_arrSavepoints.erase(at, tx.m_arrSavepoints.end());
        }
        return;
    }
    const bool commitWord = word(0) == "commit";
    const bool begin = word(0) == "begin" || (word(0) == "start" && word(1) == "transaction");
    const bool autocommitOff = words == "set autocommit=0" || words == "set @@autocommit=0" ||
                               words == "set session autocommit=0" || words == "set @@session.autocommit=0" ||
                               words == "set autocommit=off";
    const bool autocommitOn = StartsWith(words, "set autocommit=1") || StartsWith(words, "set @@autocommit=1") ||
                              StartsWith(words, "set session autocommit=1") ||
                              StartsWith(words, "set @@session.autocommit=1") || words == "set autocommit=on";
    // Statements that commit the open transaction before they run
    const bool implicitCommit = word(0) == "drop" || word(0) == "rename" || word(0) == "truncate" ||
                                word(0) == "lock" || word(0) == "unlock" || word(0) == "create";
    if (commitWord || begin || autocommitOn || implicitCommit) {
        if (begin && it == m_transactions.end()) it = m_transactions.emplace(connection, Transaction()).first;
        commit(begin || (commitWord && chain));
    }
    if (autocommitOff) {
        if (it == m_transactions.end()) it = m_transactions.emplace(connection, Transaction()).first;
        it->second.m_bAutocommitOff = true;
    }
    if (autocommitOn && it != m_transactions.end()) it->second.m_bAutocommitOff = false;
    forget();
}

void GeneralLogReader::KeepOther(std::uint64_t offset, std::int32_t length, const std::string& time) {
    if (!m_others) m_others = std::make_unique<OtherTransactionGeneral>();
    m_others->m_arrOffsets.push_back(offset);
    m_others->m_arrTexts.push_back(time);
    m_others->m_arrSizes.push_back(length);
    ++m_counts.others;
}

int GeneralLogReader::CreatedCount(const std::string& database, const std::string& table) const {
    int n = 0;
    for (const GenTableInfo& c : m_created)
        if (EqualsNoCase(c.m_strDatabase, database) && EqualsNoCase(c.m_strTable, table)) ++n;
    return n;
}

// The whole statement (the scan hands on only its start)
std::string GeneralLogReader::WholeText(const std::string& text, std::uint64_t offset, std::int32_t length) const {
    if (static_cast<std::int64_t>(text.size()) >= length || length <= 0 || m_logPath.empty()) return text;
    constexpr std::int32_t kLargestDefinition = 16 << 20;
    ReadOnlyFile f;
    if (length > kLargestDefinition || !f.Open(m_logPath) || !f.Seek(offset)) return text;
    std::string whole(static_cast<std::size_t>(length), '\0');
    return f.ReadExact(whole.data(), whole.size()) ? whole : text;
}

void GeneralLogReader::PutMembers(const std::string& database, const std::string& table,
                                  const std::vector<MemberList>& lists) {
    if (!m_hooks.memberList) return;
    for (const MemberList& l : lists) m_hooks.memberList(database, table, l);
}

void GeneralLogReader::Classify(const std::string& text, std::uint64_t offset, std::int32_t length,
                                const std::string& time, std::string& currentDatabase, std::uint64_t connection) {
    StatementTarget t = ClassifyStatementText(text);

    // The connection's transaction: what ends it, what starts it, which changes it can take back
    bool transactional = true;
    if (t.m_kind == StatementKind::Insert || t.m_kind == StatementKind::Replace || t.m_kind == StatementKind::Delete ||
        t.m_kind == StatementKind::Update) {
        const std::string db = t.m_strDatabase.empty() ? currentDatabase : t.m_strDatabase;
        const int n = CreatedCount(db, t.m_strTable);
        const std::string stored = n > 1 ? t.m_strTable + "_" + std::to_string(n - 1) : t.m_strTable;
        auto known = m_definitions.find(ToLowerAscii(db + "." + stored));
        if (known != m_definitions.end()) transactional = sql::EngineIsTransactional(known->second.engine);
    }
    FollowTransaction(text, offset, connection, t.m_kind, transactional);

    switch (t.m_kind) {
    case StatementKind::Use:
        currentDatabase = t.m_strDatabase;
        KeepOther(offset, length, time);
        return;
    case StatementKind::Other:
        KeepOther(offset, length, time);
        return;
    case StatementKind::CreateTable: {
        ++m_counts.creates;
        std::string db = t.m_strDatabase.empty() ? currentDatabase : t.m_strDatabase;
        const std::string& name = t.m_strTable;
        if (db.empty()) return;  // no database: nothing can be kept
        const int earlier = CreatedCount(db, name);
        m_created.push_back(GenTableInfo{db, name});
        // A table created again in this log: its definition, statements and value lists go under a name of
        // their own.
        const std::string stored = earlier > 0 ? name + "_" + std::to_string(earlier) : name;
        // The log's own CREATE TABLE defines the table as it was made; without one that can be read, the data
        // folder's definition.
        const std::string whole = WholeText(text, offset, length);
        sql::TableDefinition d;
        std::string why;
        const bool defined = sql::ParseCreateTableDefinition(whole, d, why) && !d.columns.empty();
        StoredColumns columns;
        if (defined) {
            std::vector<MemberList> members;
            columns = ColumnsOfDefinition(d, members);
            PutMembers(db, stored, members);
        } else if (m_hooks.folderDefinition) {
            columns = m_hooks.folderDefinition(db, name, stored);
        }
        m_store.Append(db, stored, "CREATE", time, offset, length, &columns);
        const std::string key = ToLowerAscii(db + "." + stored);
        if (defined)
            m_definitions[key] = std::move(d);
        else
            m_definitions.erase(key);
        return;
    }
    case StatementKind::AlterTable:
    case StatementKind::Replace:
    case StatementKind::Insert:
    case StatementKind::Delete:
    case StatementKind::Update: {
        if (t.m_kind == StatementKind::Insert || t.m_kind == StatementKind::Replace) ++m_counts.inserts;
        if (t.m_kind == StatementKind::Delete) ++m_counts.deletes;
        if (t.m_kind == StatementKind::Update) ++m_counts.updates;
        std::string db = t.m_strDatabase.empty() ? currentDatabase : t.m_strDatabase;
        if (db.empty() || t.m_strTable.empty()) return;
        // Only tables created in this log receive statements: those of the latest CREATE TABLE of the name.
        const int n = CreatedCount(db, t.m_strTable);
        if (n < 1) {
            if (t.m_kind == StatementKind::AlterTable) KeepOther(offset, length, time);
            return;
        }
        std::string stored = n > 1 ? t.m_strTable + "_" + std::to_string(n - 1) : t.m_strTable;
        // A REPLACE writes rows as an INSERT does; the pass tells them apart by the statement's text
        const std::string command = t.m_kind == StatementKind::Replace ? std::string("insert")
                                    : t.m_kind == StatementKind::AlterTable ? std::string("alter") : t.m_strKindWord;
        if (t.m_kind == StatementKind::AlterTable) {
            // An ALTER of a table the log defined: the table takes the columns it leaves, so its rows are shown
            // and saved with the columns they end with. One the reader cannot follow leaves the definition.
            auto known = m_definitions.find(ToLowerAscii(db + "." + stored));
            if (known != m_definitions.end()) {
                std::vector<sql::AlterStep> steps;
                std::string adb, atable, why;
                sql::TableDefinition changed = known->second;
                bool ok = sql::ParseAlterTable(WholeText(text, offset, length), adb, atable, steps, why) && !steps.empty();
                for (const sql::AlterStep& step : steps)
                    if (ok) ok = sql::ApplyAlterStep(changed, step, why) >= 0;
                if (ok && !changed.columns.empty()) {
                    std::vector<MemberList> members;
                    const StoredColumns columns = ColumnsOfDefinition(changed, members);
                    PutMembers(db, stored, members);
                    m_store.Append(db, stored, "alter", time, offset, length, &columns);
                    known->second = std::move(changed);
                    return;
                }
            }
        }
        m_store.Append(db, stored, ToLowerAscii(command), time, offset, length, nullptr);
        return;
    }
    }
}

}  // namespace velquor::genlog
