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
#include "genlog/StatementMarks.h"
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

std::string ColumnAttrText(const sql::ColumnDefinition& c) {
    std::string out;
    auto add = [&](const std::string& w) { out += (out.empty() ? "" : " ") + w; };
    if (c.isUnsigned) add("unsigned");
    if (c.zerofill) add("zerofill");
    if (!c.collation.empty()) {
        // A collation's name holds its character set's and a "_"; a character set's (and "binary") does not
        const bool collation = c.collation.find('_') != std::string::npos;
        add(std::string(collation ? kAttrCollate : kAttrCharset) + c.collation);
    }
    if (c.onUpdateNow) add(std::string(kAttrOnUpdateNow));
    return out;
}

ColumnAttrs ReadColumnAttrs(std::string_view text) {
    ColumnAttrs a;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string w = ToLowerAscii(std::string(text.substr(at, end - at)));
        at = end + 1;
        if (w == "unsigned") a.isUnsigned = true;
        else if (w == "zerofill") a.zerofill = a.isUnsigned = true;
        else if (w == kAttrOnUpdateNow) a.onUpdateNow = true;
        else if (w.rfind(kAttrCollate, 0) == 0) a.collation = w.substr(kAttrCollate.size());
        else if (w.rfind(kAttrCharset, 0) == 0) a.charset = w.substr(kAttrCharset.size());
    }
    return a;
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
        out.attrs.push_back(ColumnAttrText(c));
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

}  // namespace

void GeneralLogReader::EndConnection(std::uint64_t connection, bool rolledBack) {
    m_sessionSteps.erase(connection);
    m_sessionTime.erase(connection);
    m_sessionStrict.erase(connection);
    auto it = m_transactions.find(connection);
    if (it == m_transactions.end()) return;
    if (rolledBack) m_rolledBack.insert(m_rolledBack.end(), it->second.m_arrOffsets.begin(), it->second.m_arrOffsets.end());
    m_transactions.erase(it);
}

bool GeneralLogReader::IsRolledBack(std::uint64_t offset) const {
    return std::binary_search(m_rolledBack.begin(), m_rolledBack.end(), offset);
}

std::pair<std::uint32_t, std::uint32_t> GeneralLogReader::AutoIncrementStepOf(std::uint64_t offset) const {
    auto it = std::lower_bound(m_stepped.begin(), m_stepped.end(), offset,
                               [](const SteppedStatement& s, std::uint64_t at) { return s.at < at; });
    if (it == m_stepped.end() || it->at != offset) return {1, 1};
    return {it->increment, it->offset};
}

bool GeneralLogReader::StrictByDefault(const std::string& version) {
    const std::size_t dot = version.find('.');
    if (dot == std::string::npos) return true;
    const int major = ParseInt(version.substr(0, dot)).value_or(0), minor = ParseInt(version.substr(dot + 1)).value_or(0);
    if (major == 5) return minor >= 7;
    if (major == 10) return minor >= 2;
    return major != 0;
}

bool GeneralLogReader::StrictAt(std::uint64_t offset) const {
    return std::binary_search(m_otherMode.begin(), m_otherMode.end(), offset) ? !m_strictDefault : m_strictDefault;
}

void GeneralLogReader::FollowSession(const std::string& text, std::uint64_t connection) {
    for (const SessionAssignment& a : SessionAssignments(text)) {
        if (a.name == "sql_mode") {
            // A mode named by its words; an expression (CONCAT(@@sql_mode, ...)) leaves what the reader knows
            const std::string mode = ToUpperAscii(a.value);
            if (mode.find('@') != std::string::npos || mode.find('(') != std::string::npos) continue;
            if (mode == "DEFAULT") {
                m_sessionStrict.erase(connection);
                continue;
            }
            m_sessionStrict[connection] = mode.find("STRICT_TRANS_TABLES") != std::string::npos ||
                                          mode.find("STRICT_ALL_TABLES") != std::string::npos ||
                                          mode.find("TRADITIONAL") != std::string::npos;
            continue;
        }
        if (a.name == "timestamp" || a.name == "time_zone") {
            // The session's own clock or zone: NOW() is then not the time the entry is stamped with
            const bool reset = a.value == "default" || a.value == "0" || a.value.empty() ||
                               (a.name == "time_zone" && EqualsNoCase(a.value, "system"));
            if (reset) m_sessionTime.erase(connection);
            else m_sessionTime[connection] = true;
            continue;
        }
        if (a.name != "auto_increment_increment" && a.name != "auto_increment_offset") continue;
        auto& step = m_sessionSteps.try_emplace(connection, std::pair<std::uint32_t, std::uint32_t>{1, 1}).first->second;
        // The server takes 1 to 65535; DEFAULT is 1
        std::uint32_t v = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(ParseUInt64(a.value).value_or(1), 1, 65535));
        (a.name == "auto_increment_increment" ? step.first : step.second) = v;
        if (step.first == 1 && step.second == 1) m_sessionSteps.erase(connection);
    }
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
    // A log read twice tells each list once
    for (const MemberList& l : lists)
        if (m_membersTold.insert(NameKey(database, table) + "." + ToLowerAscii(l.column)).second)
            m_hooks.memberList(database, table, l);
}

std::string GeneralLogReader::NameKey(const std::string& database, const std::string& table) {
    return ToLowerAscii(database) + "." + ToLowerAscii(table);
}

int GeneralLogReader::TableOf(const std::string& database, const std::string& table) const {
    auto it = m_tableOfName.find(NameKey(database, table));
    return it == m_tableOfName.end() ? -1 : it->second;
}

std::string GeneralLogReader::FreeStoreName(const std::string& database, const std::string& table, int from) const {
    for (int k = from;; ++k) {
        std::string name = k <= 1 ? table : table + "_" + std::to_string(k);
        if (!m_storeNames.count(NameKey(database, name))) return name;
    }
}

int GeneralLogReader::NamedTable(const std::string& database, const std::string& table, const std::string& time,
                                 std::uint64_t offset, std::int32_t length) {
    KnownTable k;
    k.storeDatabase = database;
    k.storeName = FreeStoreName(database, table, 1);
    // The data folder may know it: its definition is the one it has now
    StoredColumns columns;
    if (m_hooks.folderDefinition) columns = m_hooks.folderDefinition(database, table, k.storeName);
    m_store.Append(database, k.storeName, "define", time, offset, length, &columns);
    k.nameKey = NameKey(database, table);
    m_storeNames[NameKey(database, k.storeName)] = static_cast<int>(m_tables.size());
    m_tables.push_back(std::move(k));
    const int index = static_cast<int>(m_tables.size()) - 1;
    m_tableOfName[NameKey(database, table)] = index;
    return index;
}

void GeneralLogReader::Rename(int table, const std::string& database, const std::string& name, const std::string& time,
                              std::uint64_t offset, std::int32_t length) {
    KnownTable& k = m_tables[static_cast<std::size_t>(table)];
    for (auto it = m_tableOfName.begin(); it != m_tableOfName.end();)
        it = it->second == table ? m_tableOfName.erase(it) : std::next(it);
    m_tableOfName[NameKey(database, name)] = table;
    k.nameKey = NameKey(database, name);
    m_store.AppendRename(k.storeDatabase, k.storeName, time, offset, length, database, name);
}

void GeneralLogReader::ClassifyCreate(const StatementTarget& t, const std::string& text, std::uint64_t offset,
                                      std::int32_t length, const std::string& time, const std::string& db) {
    const std::string& name = t.m_strTable;
    const int existing = TableOf(db, name);
    if (existing >= 0 && !m_tables[static_cast<std::size_t>(existing)].dropped &&
        (t.m_bIfNotExists || m_tables[static_cast<std::size_t>(existing)].created)) {
        // The table stands: IF NOT EXISTS changes nothing, a plain CREATE is refused. Either is listed with it.
        const KnownTable& k = m_tables[static_cast<std::size_t>(existing)];
        m_store.Append(k.storeDatabase, k.storeName, "exists", time, offset, length, nullptr);
        return;
    }
    // Every CREATE of a name makes a table of its own: the first keeps the name, the k-th is name_k; statements
    // of the name before its first CREATE belong to an earlier table of that name
    int& creates = m_createsOfName[NameKey(db, name)];
    int k = ++creates;
    if (k == 1 && existing >= 0) k = ++creates;
    KnownTable table;
    table.storeDatabase = db;
    table.storeName = FreeStoreName(db, name, k);
    table.created = true;
    // The log's own CREATE TABLE defines the table as it was made (CREATE ... LIKE copies the definition the log
    // gave the other table); without one that can be read, the data folder's definition.
    sql::TableDefinition d;
    std::string why;
    bool defined = false;
    if (!t.m_like.table.empty()) {
        const int like = TableOf(t.m_like.database.empty() ? db : t.m_like.database, t.m_like.table);
        if (like >= 0 && m_tables[static_cast<std::size_t>(like)].defined) {
            d = m_tables[static_cast<std::size_t>(like)].definition;
            d.autoIncrementStart = 0;
            defined = true;
        }
    } else {
        defined = sql::ParseCreateTableDefinition(WholeText(text, offset, length), d, why) && !d.columns.empty();
    }
    StoredColumns columns;
    if (defined) {
        std::vector<MemberList> members;
        columns = ColumnsOfDefinition(d, members);
        PutMembers(db, table.storeName, members);
        table.transactional = sql::EngineIsTransactional(d.engine);
        table.defined = true;
        table.definition = std::move(d);
    } else if (m_hooks.folderDefinition) {
        columns = m_hooks.folderDefinition(db, name, table.storeName);
    }
    m_store.Append(db, table.storeName, "CREATE", time, offset, length, &columns);
    table.nameKey = NameKey(db, name);
    const int index = static_cast<int>(m_tables.size());
    // Its foreign keys that pass a parent's changes on to its rows
    if (table.defined)
        for (const sql::ForeignKey& fk : table.definition.foreignKeys) {
            ChildKey key{index, sql::ForeignKey::ChangesChild(fk.onDelete), sql::ForeignKey::ChangesChild(fk.onUpdate)};
            if (key.onDelete || key.onUpdate)
                m_childrenOf[NameKey(fk.parentDatabase.empty() ? db : fk.parentDatabase, fk.parentTable)].push_back(key);
        }
    m_storeNames[NameKey(db, table.storeName)] = index;
    m_tables.push_back(std::move(table));
    m_tableOfName[NameKey(db, name)] = index;
}

void GeneralLogReader::ClassifyAlter(const StatementTarget& t, const std::string& text, std::uint64_t offset,
                                     std::int32_t length, const std::string& time, const std::string& db) {
    const int index = TableOf(db, t.m_strTable);
    if (index < 0 || m_tables[static_cast<std::size_t>(index)].dropped) {
        KeepOther(offset, length, time);
        return;
    }
    KnownTable& k = m_tables[static_cast<std::size_t>(index)];
    // An ALTER of a table the log defined: the table takes the columns it leaves, so its rows are shown and
    // saved with the columns they end with. One the reader cannot follow leaves the definition.
    bool stored = false;
    if (k.defined) {
        std::vector<sql::AlterStep> steps;
        std::string adb, atable, why;
        sql::TableDefinition changed = k.definition;
        bool ok = sql::ParseAlterTable(WholeText(text, offset, length), adb, atable, steps, why) && !steps.empty();
        for (const sql::AlterStep& step : steps)
            if (ok) ok = sql::ApplyAlterStep(changed, step, why) >= 0;
        if (ok && !changed.columns.empty()) {
            std::vector<MemberList> members;
            const StoredColumns columns = ColumnsOfDefinition(changed, members);
            PutMembers(k.storeDatabase, k.storeName, members);
            m_store.Append(k.storeDatabase, k.storeName, "alter", time, offset, length, &columns);
            k.transactional = sql::EngineIsTransactional(changed.engine);
            k.definition = std::move(changed);
            stored = true;
        }
    }
    if (!stored) m_store.Append(k.storeDatabase, k.storeName, "alter", time, offset, length, nullptr);
    if (!t.m_arrRenamedTo.empty()) {
        const TableName& to = t.m_arrRenamedTo.front();
        Rename(index, to.database.empty() ? db : to.database, to.table, time, offset, length);
    }
}

void GeneralLogReader::MarkChanges(const std::vector<int>& targets, StatementKind kind, const std::string& time,
                                    std::uint64_t offset, std::int32_t length, std::uint64_t connection) {
    const std::string event = kind == StatementKind::Update ? "update" : kind == StatementKind::Delete ? "delete" : "insert";
    std::map<std::string, bool> said;  // the codes this statement was marked with, once each
    auto mark = [&](const KnownTable& k, std::string_view code) {
        m_store.AppendMark(k.storeDatabase, k.storeName, "mark", std::string(code), time, offset, length);
        said[std::string(code)] = true;
    };
    auto taint = [&](int child) {
        const KnownTable& c = m_tables[static_cast<std::size_t>(child)];
        m_store.AppendMark(c.storeDatabase, c.storeName, "taint", std::string(mark::kChanged), time, offset, length);
    };
    const auto sessionTime = m_sessionTime.find(connection);
    for (int k : targets) {
        const KnownTable& t = m_tables[static_cast<std::size_t>(k)];
        // Its triggers of this event (a REPLACE also deletes the rows it replaces)
        bool fired = false;
        for (const KnownTable::Trigger& trg : t.triggers) {
            if (trg.event != event && !(kind == StatementKind::Replace && trg.event == "delete")) continue;
            fired = true;
            for (const TableName& n : trg.changes) {
                const std::string db = n.database.empty() ? t.storeDatabase : n.database;
                int other = TableOf(db, n.table);
                if (other < 0) other = NamedTable(db, n.table, time, offset, length);
                if (other != k) taint(other);
            }
        }
        if (fired) mark(t, mark::kTrigger);
        // Foreign keys that pass a DELETE or UPDATE of its rows on to other tables
        if (kind == StatementKind::Delete || kind == StatementKind::Update || kind == StatementKind::Replace) {
            auto children = m_childrenOf.find(t.nameKey);
            bool passed = false;
            if (children != m_childrenOf.end())
                for (const ChildKey& c : children->second) {
                    if (m_tables[static_cast<std::size_t>(c.child)].dropped) continue;
                    if (kind == StatementKind::Update ? !c.onUpdate : !c.onDelete) continue;
                    passed = true;
                    if (c.child != k) taint(c.child);
                }
            if (passed) mark(t, mark::kCascade);
        }
        if (sessionTime != m_sessionTime.end()) mark(t, mark::kTime);
    }
    for (const auto& [code, yes] : said) ++m_markCounts[code];
}

std::vector<std::string> GeneralLogReader::MarkSummary() const {
    std::vector<std::string> lines;
    for (const auto& [code, n] : m_markCounts) {
        const std::string what = code == mark::kLoad      ? "LOAD DATA statements read their rows from files the log does not hold"
                                 : code == mark::kCall    ? "CALL statements ran stored procedures whose changes the log does not hold"
                                 : code == mark::kTrigger ? "statements ran triggers whose changes the log does not hold"
                                 : code == mark::kCascade ? "statements passed their changes on to other tables through foreign keys"
                                 : code == mark::kTime    ? "statements ran in sessions that set their own time (SET timestamp or time_zone)"
                                                          : std::string();
        if (what.empty()) continue;
        lines.push_back("General log: " + std::to_string(n) + " " + what +
                        "; they and the rows they leave are marked in their tables' lists.");
    }
    return lines;
}

void GeneralLogReader::EarlyLaterDatabase(std::uint64_t connection, const std::string& database) {
    auto it = m_early.find({m_run, connection});
    if (it != m_early.end() && it->second.empty()) it->second = database;
}

std::string GeneralLogReader::EarlyDatabase(const std::string& table, EarlyHow& how) {
    if (!m_secondReading) {
        m_early.try_emplace({m_run, m_earlyConnection});
        return {};
    }
    // The databases known to have a table of the name: the data folder's, and those the log names it in
    std::vector<std::string> holders;
    auto add = [&](const std::string& db) {
        if (std::none_of(holders.begin(), holders.end(), [&](const std::string& h) { return EqualsNoCase(h, db); }))
            holders.push_back(db);
    };
    if (m_hooks.databasesWithTable)
        for (const std::string& db : m_hooks.databasesWithTable(table)) add(db);
    if (auto it = m_logDatabasesOf.find(ToLowerAscii(table)); it != m_logDatabasesOf.end())
        for (const std::string& db : it->second) add(db);
    auto later = m_early.find({m_run, m_earlyConnection});
    const std::string use = later == m_early.end() ? std::string() : later->second;
    auto holds = [&](const std::string& db) {
        return std::any_of(holders.begin(), holders.end(), [&](const std::string& h) { return EqualsNoCase(h, db); });
    };
    // The session's later USE, unless the table is known to be elsewhere only; else the one database that has it
    if (!use.empty() && (holders.empty() || holds(use))) {
        if (how != EarlyHow::Unknown) how = EarlyHow::LaterUse;
        return use;
    }
    if (holders.size() == 1) {
        if (how == EarlyHow::None) how = EarlyHow::OnlyDatabase;
        return holders.front();
    }
    how = EarlyHow::Unknown;
    return std::string(kUnknownDatabase);
}

void GeneralLogReader::Classify(const std::string& text, std::uint64_t offset, std::int32_t length,
                                const std::string& time, std::string& currentDatabase, std::uint64_t connection) {
    StatementTarget t = ClassifyStatementText(text);
    // A session that chose its database before the log began names its tables without one the log tells
    EarlyHow early = EarlyHow::None;
    auto dbOf = [&](const TableName& n) {
        if (!n.database.empty()) return n.database;
        if (!currentDatabase.empty() || !m_earlyNow || n.table.empty()) return currentDatabase;
        return EarlyDatabase(n.table, early);
    };
    const bool rows = t.m_kind == StatementKind::Insert || t.m_kind == StatementKind::Replace ||
                      t.m_kind == StatementKind::Delete || t.m_kind == StatementKind::Update ||
                      t.m_kind == StatementKind::LoadData;

    // The tables a statement that changes rows is kept under: those it names, each made on its first mention
    // when the log did not create it. A multi-table UPDATE's columns named without their table go to the
    // tables whose definitions have them (the first table when no definition says).
    std::vector<int> targets;
    if (rows) {
        std::vector<TableName> names = t.m_arrTables;
        for (const std::string& column : t.m_arrUnqualifiedSet) {
            bool found = false;
            for (const TableName& ref : t.m_arrReferenced) {
                const int k = TableOf(dbOf(ref), ref.table);
                if (k < 0 || !m_tables[static_cast<std::size_t>(k)].defined) continue;
                const auto& cols = m_tables[static_cast<std::size_t>(k)].definition.columns;
                if (std::any_of(cols.begin(), cols.end(), [&](const auto& c) { return EqualsNoCase(c.name, column); })) {
                    names.push_back(ref);
                    found = true;
                }
            }
            if (!found && !t.m_arrReferenced.empty()) names.push_back(t.m_arrReferenced.front());
        }
        for (const TableName& n : names) {
            const std::string db = dbOf(n);
            if (db.empty() || n.table.empty()) continue;
            int k = TableOf(db, n.table);
            if (k < 0) k = NamedTable(db, n.table, time, offset, length);
            if (std::find(targets.begin(), targets.end(), k) == targets.end()) targets.push_back(k);
        }
    }

    // The connection's transaction: what ends it, what starts it, which changes it can take back
    bool transactional = targets.empty();
    for (int k : targets) transactional = transactional || m_tables[static_cast<std::size_t>(k)].transactional;
    FollowTransaction(text, offset, connection, t.m_kind == StatementKind::LoadData ? StatementKind::Insert : t.m_kind,
                      transactional);

    if (rows && !m_sessionStrict.empty()) {
        auto mode = m_sessionStrict.find(connection);
        if (mode != m_sessionStrict.end()) {
            ++m_sessionModes;
            if (mode->second != m_strictDefault) m_otherMode.push_back(offset);
        }
    }
    if (rows && !m_sessionSteps.empty()) {
        auto step = m_sessionSteps.find(connection);
        if (step != m_sessionSteps.end()) m_stepped.push_back({offset, step->second.first, step->second.second});
    }
    if (t.m_kind == StatementKind::Other && t.m_strKindWord == "set") FollowSession(text, connection);
    if (early != EarlyHow::None) {
        ++(early == EarlyHow::LaterUse ? m_counts.earlyByLaterUse
           : early == EarlyHow::OnlyDatabase ? m_counts.earlyByOnlyDatabase
                                             : m_counts.earlyUnknown);
        for (int k : targets) {
            const KnownTable& known = m_tables[static_cast<std::size_t>(k)];
            m_store.AppendMark(known.storeDatabase, known.storeName, "mark", std::string(mark::kDatabase), time,
                               offset, length);
        }
    }

    switch (t.m_kind) {
    case StatementKind::Use:
        if (m_earlyNow && currentDatabase.empty()) EarlyLaterDatabase(connection, t.m_strDatabase);
        currentDatabase = t.m_strDatabase;
        KeepOther(offset, length, time);
        return;
    case StatementKind::CreateTable: {
        ++m_counts.creates;
        const std::string db = dbOf({t.m_strDatabase, t.m_strTable});
        if (!db.empty()) ClassifyCreate(t, text, offset, length, time, db);
        return;
    }
    case StatementKind::AlterTable:
        ClassifyAlter(t, text, offset, length, time, dbOf({t.m_strDatabase, t.m_strTable}));
        return;
    case StatementKind::DropTable:
    case StatementKind::RenameTable:
    case StatementKind::Truncate: {
        // Counted with the statements of no table, as before; listed with each table it drops, renames or empties
        bool listed = false;
        for (std::size_t i = 0; i < t.m_arrTables.size(); ++i) {
            const TableName& n = t.m_arrTables[i];
            const std::string db = dbOf(n);
            if (db.empty()) continue;
            int k = TableOf(db, n.table);
            if (k >= 0 && m_tables[static_cast<std::size_t>(k)].dropped && t.m_kind != StatementKind::Truncate) continue;
            if (k < 0 && t.m_kind != StatementKind::Truncate) continue;
            if (k < 0) k = NamedTable(db, n.table, time, offset, length);
            KnownTable& known = m_tables[static_cast<std::size_t>(k)];
            listed = true;
            if (t.m_kind == StatementKind::DropTable) {
                m_store.Append(known.storeDatabase, known.storeName, "drop", time, offset, length, nullptr);
                known.dropped = true;
            } else if (t.m_kind == StatementKind::Truncate) {
                m_store.Append(known.storeDatabase, known.storeName, "trunc", time, offset, length, nullptr);
            } else {
                const TableName& to = t.m_arrRenamedTo[i];
                Rename(k, to.database.empty() ? currentDatabase : to.database, to.table, time, offset, length);
            }
        }
        if (!listed) {
            KeepOther(offset, length, time);
        } else {
            ++m_counts.others;
        }
        return;
    }
    case StatementKind::Insert:
    case StatementKind::Replace:
    case StatementKind::Delete:
    case StatementKind::Update:
    case StatementKind::LoadData: {
        if (t.m_kind == StatementKind::Insert || t.m_kind == StatementKind::Replace) ++m_counts.inserts;
        if (t.m_kind == StatementKind::Delete) ++m_counts.deletes;
        if (t.m_kind == StatementKind::Update) ++m_counts.updates;
        if (t.m_kind == StatementKind::LoadData) ++m_counts.others;
        // A REPLACE writes rows as an INSERT does; the pass tells them apart by the statement's text
        const std::string command = t.m_kind == StatementKind::Replace ? std::string("insert")
                                    : t.m_kind == StatementKind::LoadData ? std::string("load")
                                                                          : t.m_strKindWord;
        if (t.m_kind == StatementKind::LoadData) ++m_markCounts[std::string(mark::kLoad)];
        MarkChanges(targets, t.m_kind, time, offset, length, connection);
        for (int k : targets) {
            const KnownTable& known = m_tables[static_cast<std::size_t>(k)];
            m_store.Append(known.storeDatabase, known.storeName, command, time, offset, length, nullptr);
        }
        return;
    }
    case StatementKind::CreateTrigger: {
        // The table's statements of its event run it from here on; it changes the tables its body names
        const std::string db = dbOf({t.m_strDatabase, t.m_strTable});
        if (!db.empty() && !t.m_strTable.empty()) {
            int k = TableOf(db, t.m_strTable);
            if (k < 0) k = NamedTable(db, t.m_strTable, time, offset, length);
            KnownTable::Trigger trg{t.m_strTrigger, t.m_strTriggerEvent, {}};
            for (std::size_t i = 1; i < t.m_arrTables.size(); ++i) trg.changes.push_back(t.m_arrTables[i]);
            m_tables[static_cast<std::size_t>(k)].triggers.push_back(std::move(trg));
        }
        KeepOther(offset, length, time);
        return;
    }
    case StatementKind::Call:
        ++m_markCounts[std::string(mark::kCall)];
        KeepOther(offset, length, time);
        return;
    case StatementKind::Other:
        if (!t.m_strTrigger.empty())
            for (KnownTable& k : m_tables)
                std::erase_if(k.triggers, [&](const KnownTable::Trigger& trg) { return EqualsNoCase(trg.name, t.m_strTrigger); });
        KeepOther(offset, length, time);
        return;
    }
}

}  // namespace velquor::genlog
