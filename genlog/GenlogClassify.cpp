// What to keep of each statement of a Query entry: CREATE TABLE gives a table (defined by the statement itself,
// else by the data folder's definition) and a CREATE record; INSERT, REPLACE, DELETE, UPDATE and ALTER TABLE on
// a table created earlier in the same log give DML records; every other statement is an Other Transaction. USE
// changes the connection's database; a database-qualified table name applies to its own statement only.
//
// Each connection's transactions are followed (BEGIN, START TRANSACTION, SET autocommit=0 ... COMMIT or
// ROLLBACK, statements that commit by themselves, the end of the connection): the statements of a transaction
// that was rolled back are kept and listed like the others, and marked so that they are not replayed or saved.
#include <algorithm>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "genlog/GenlogStatement.h"
#include "platform/Text.h"
#include "schema/SqlDefinition.h"
#include "schema/TableInfo.h"

namespace velquor {

void EngineGenlogPart::LoadDictionaryGeneralLogDefinition(const std::string& database, const std::string& table) {
    CRecoveryEngine& self = SelfOf(this);
    const TableInfo* t = self.FindDictTable(database, table);
    if (!t) return;
    for (const ColumnInfo* c = t->m_pFirstColumn; c; c = c->m_pNext) {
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
        self.m_arrGenColNames.push_back(c->m_strName);
        self.m_arrGenColTypes.push_back(c->m_strType);
        self.m_arrGenColLengths.push_back(length);
        self.m_arrGenColNulls.push_back(ToUpperAscii(c->m_strNull));
        self.m_arrGenColAutoInc.push_back(c->m_bAutoIncrement);
    }
}

bool EngineGenlogPart::LoadStatementGeneralLogDefinition(const std::string& statement, const std::string& database,
                                                         const std::string& table) {
    CRecoveryEngine& self = SelfOf(this);
    sql::TableDefinition d;
    std::string why;
    if (!sql::ParseCreateTableDefinition(statement, d, why) || d.columns.empty()) return false;
    PutGeneralLogDefinition(d, database, table);
    return true;
}

void EngineGenlogPart::PutGeneralLogDefinition(const sql::TableDefinition& d, const std::string& database,
                                               const std::string& table) {
    CRecoveryEngine& self = SelfOf(this);
    using DK = sql::ColumnDefinition::DefaultKind;
    for (std::size_t i = 0; i < d.columns.size(); ++i) {
        const sql::ColumnDefinition& c = d.columns[i];
        self.m_arrGenColNames.push_back(c.name);
        self.m_arrGenColTypes.push_back(c.type);
        // A time value's size is kept as a .frm gives it (its whole width), which is what the save reads back
        // into the fractional digits; the CREATE text says only those digits
        std::string length = d.lengths[i];
        const std::string lt = ToLowerAscii(c.type);
        if (lt == "time" || lt == "datetime" || lt == "timestamp") {
            const int whole = lt == "time" ? 10 : 19;
            length = Format("%d", c.scale >= 1 && c.scale <= 6 ? whole + 1 + c.scale : whole);
        }
        self.m_arrGenColLengths.push_back(length);
        self.m_arrGenColNulls.push_back(c.notNull ? "NOT NULL" : "NULL");
        self.m_arrGenColAutoInc.push_back(c.autoIncrement ? 1 : 0);
        self.m_arrGenColAttrs.push_back(c.isUnsigned ? "unsigned" : "");
        self.m_arrGenColDefaults.push_back(c.defaultValue.value_or(std::string()));
        self.m_arrGenColDefaultKinds.push_back(c.defaultKind == DK::Null         ? kDefaultNull
                                               : c.defaultKind == DK::Value      ? kDefaultValue
                                               : c.defaultKind == DK::Expression ? kDefaultExpression
                                                                                 : kDefaultNone);
        EnumValueListNode* node = self.m_lstEnumLists.Append();
        node->m_strDatabase = database;
        node->m_strTable = table;
        node->m_strColumn = c.name;
        node->m_arrMembers = c.members;
    }
    self.m_arrGenUniqueKeys = d.uniqueKeys;
    self.m_bGenHasPrimaryKey = d.hasPrimaryKey;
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

void EngineGenlogPart::ClassifyGeneralStatement(const std::string& text, std::uint64_t offset, std::int32_t length,
                                                const std::string& time, std::string& currentDatabase) {
    ClassifyGeneralStatement(text, offset, length, time, currentDatabase, 0);
}

void EngineGenlogPart::EndGeneralConnection(std::uint64_t connection, bool rolledBack) {
    auto it = m_mapGenTransactions.find(connection);
    if (it == m_mapGenTransactions.end()) return;
    if (rolledBack)
        m_arrGenRolledBack.insert(m_arrGenRolledBack.end(), it->second.m_arrOffsets.begin(), it->second.m_arrOffsets.end());
    m_mapGenTransactions.erase(it);
}

bool EngineGenlogPart::IsGeneralStatementRolledBack(std::uint64_t offset) const {
    return std::binary_search(m_arrGenRolledBack.begin(), m_arrGenRolledBack.end(), offset);
}

void EngineGenlogPart::ClassifyGeneralStatement(const std::string& text, std::uint64_t offset, std::int32_t length,
                                                const std::string& time, std::string& currentDatabase,
                                                std::uint64_t connection) {
    using genlog::StatementKind;
    CRecoveryEngine& self = SelfOf(this);
    CVelquorApp& app = TheApp();
    genlog::StatementTarget t = genlog::ClassifyStatementText(text);

    // The connection's transaction: what ends it, what starts it
    {
        const std::string words = LeadingWords(text);
        GenTransaction& tx = m_mapGenTransactions[connection];
        const bool rollback = WordIs(words, "rollback") && words.find(" to ") == std::string::npos &&
                              !StartsWith(words, "rollback work to");
        const bool commit = WordIs(words, "commit");
        const bool begin = WordIs(words, "begin") || StartsWith(words, "start transaction");
        const bool autocommitOff = words == "set autocommit=0" || words == "set @@autocommit=0" ||
                                   words == "set session autocommit=0" || words == "set @@session.autocommit=0" ||
                                   words == "set autocommit=off";
        const bool autocommitOn = StartsWith(words, "set autocommit=1") || StartsWith(words, "set @@autocommit=1") ||
                                  StartsWith(words, "set session autocommit=1") ||
                                  StartsWith(words, "set @@session.autocommit=1") || words == "set autocommit=on";
        // Statements that commit the open transaction before they run
        const bool implicitCommit = t.m_kind == StatementKind::CreateTable || t.m_kind == StatementKind::AlterTable ||
                                    WordIs(words, "drop") || WordIs(words, "rename") || WordIs(words, "truncate") ||
                                    WordIs(words, "lock") || WordIs(words, "unlock") ||
                                    (WordIs(words, "create") && t.m_kind != StatementKind::CreateTable);
        if (rollback) {
            m_arrGenRolledBack.insert(m_arrGenRolledBack.end(), tx.m_arrOffsets.begin(), tx.m_arrOffsets.end());
            tx.m_arrOffsets.clear();
            tx.m_bExplicit = false;
        } else if (commit || begin || autocommitOn || implicitCommit) {
            tx.m_arrOffsets.clear();
            tx.m_bExplicit = begin;
        }
        if (autocommitOff) tx.m_bAutocommitOff = true;
        if (autocommitOn) tx.m_bAutocommitOff = false;
        const bool changes = t.m_kind == StatementKind::Insert || t.m_kind == StatementKind::Replace ||
                             t.m_kind == StatementKind::Delete || t.m_kind == StatementKind::Update;
        if (changes && (tx.m_bExplicit || tx.m_bAutocommitOff)) tx.m_arrOffsets.push_back(offset);
        if (!tx.m_bExplicit && !tx.m_bAutocommitOff && tx.m_arrOffsets.empty()) m_mapGenTransactions.erase(connection);
    }

    auto other = [&] {
        if (!m_pOtherGeneral) {
            if (!m_pOtherGeneralOwned) m_pOtherGeneralOwned = std::make_unique<OtherTransactionGeneral>();
            m_pOtherGeneral = m_pOtherGeneralOwned.get();
            app.m_arrOtherTransactions.push_back(std::move(m_pOtherGeneralOwned));
        }
        m_pOtherGeneral->m_arrOffsets.push_back(offset);
        m_pOtherGeneral->m_arrTexts.push_back(time);
        m_pOtherGeneral->m_arrSizes.push_back(length);
        ++app.m_nGeneralOther;
    };
    auto createdCount = [&](const std::string& db, const std::string& table) {
        int n = 0;
        for (const auto& c : m_arrGenCreatedTables)
            if (EqualsNoCase(c->m_strDatabase, db) && EqualsNoCase(c->m_strTable, table)) ++n;
        return n;
    };
    auto clearColumns = [&] {
        self.m_arrGenColNames.clear();
        self.m_arrGenColTypes.clear();
        self.m_arrGenColLengths.clear();
        self.m_arrGenColNulls.clear();
        self.m_arrGenColAutoInc.clear();
        self.m_arrGenColAttrs.clear();
        self.m_arrGenColDefaults.clear();
        self.m_arrGenColDefaultKinds.clear();
        self.m_arrGenUniqueKeys.clear();
        self.m_bGenHasPrimaryKey = false;
    };
    // The whole statement (the scan hands on only its start)
    auto wholeText = [&]() -> std::string {
        if (static_cast<std::int64_t>(text.size()) >= length || length <= 0 || m_strGenLogPath.empty()) return text;
        constexpr std::int32_t kLargestDefinition = 16 << 20;
        ReadOnlyFile f;
        if (length > kLargestDefinition || !f.Open(m_strGenLogPath) || !f.Seek(offset)) return text;
        std::string whole(static_cast<std::size_t>(length), '\0');
        return f.ReadExact(whole.data(), whole.size()) ? whole : text;
    };

    switch (t.m_kind) {
    case StatementKind::Use:
        currentDatabase = t.m_strDatabase;
        other();
        return;
    case StatementKind::Other:
        other();
        return;
    case StatementKind::CreateTable: {
        ++app.m_nGeneralCreates;
        std::string db = t.m_strDatabase.empty() ? currentDatabase : t.m_strDatabase;
        const std::string& name = t.m_strTable;
        clearColumns();
        if (db.empty()) return;  // no database: nothing can be kept
        const int earlier = createdCount(db, name);
        auto created = std::make_unique<GenTableInfo>();
        created->m_strDatabase = db;
        created->m_strTable = name;
        m_pCurGenTableInfo = created.get();
        m_arrGenCreatedTables.push_back(std::move(created));
        EnumValueListNode* lastList = self.m_lstEnumLists.m_pTail;
        // The log's own CREATE TABLE defines the table as it was made; without one that can be read, the data
        // folder's definition (a MySQL 8 folder has no .frm files: its data dictionary, read once).
        const std::string whole = wholeText();
        if (!LoadStatementGeneralLogDefinition(whole, db, name)) {
            if (app.m_nServerVersion != 8) {
                self.LoadFrmGeneralLogDefinition(db, name);
            } else {
                if (!app.m_bDictRead) self.LoadDictionary80();
                LoadDictionaryGeneralLogDefinition(db, name);
            }
        }
        std::string stored = name;
        if (earlier > 0) {
            // A table created again in this log: its definition, statements and value lists go under a name
            // of their own.
            stored = name + "_" + std::to_string(earlier);
            for (EnumValueListNode* n = lastList ? lastList->m_pNext : self.m_lstEnumLists.m_pHead; n; n = n->m_pNext)
                if (EqualsNoCase(n->m_strDatabase, db) && EqualsNoCase(n->m_strTable, name)) n->m_strTable = stored;
        }
        AppendGeneralCreateRecord(db, stored, time, offset, length);
        clearColumns();
        sql::TableDefinition d;
        std::string why;
        const std::string key = ToLowerAscii(db + "." + stored);
        if (sql::ParseCreateTableDefinition(whole, d, why) && !d.columns.empty())
            m_mapGenLogDefinitions[key] = std::move(d);
        else
            m_mapGenLogDefinitions.erase(key);
        return;
    }
    case StatementKind::AlterTable:
    case StatementKind::Replace:
    case StatementKind::Insert:
    case StatementKind::Delete:
    case StatementKind::Update: {
        if (t.m_kind == StatementKind::Insert || t.m_kind == StatementKind::Replace) ++m_nGenInserts;
        if (t.m_kind == StatementKind::Delete) ++m_nGenDeletes;
        if (t.m_kind == StatementKind::Update) ++m_nGenUpdates;
        std::string db = t.m_strDatabase.empty() ? currentDatabase : t.m_strDatabase;
        if (db.empty() || t.m_strTable.empty()) return;
        // Only tables created in this log receive statements: those of the latest CREATE TABLE of the name.
        const int n = createdCount(db, t.m_strTable);
        if (n < 1) {
            if (t.m_kind == StatementKind::AlterTable) other();
            return;
        }
        std::string stored = n > 1 ? t.m_strTable + "_" + std::to_string(n - 1) : t.m_strTable;
        // A REPLACE writes rows as an INSERT does; the pass tells them apart by the statement's text
        const std::string command = t.m_kind == StatementKind::Replace ? std::string("insert")
                                    : t.m_kind == StatementKind::AlterTable ? std::string("alter") : t.m_strKindWord;
        if (t.m_kind == StatementKind::AlterTable) {
            // An ALTER of a table the log defined: the table takes the columns it leaves, so its rows are shown
            // and saved with the columns they end with. One the reader cannot follow leaves the definition.
            auto known = m_mapGenLogDefinitions.find(ToLowerAscii(db + "." + stored));
            if (known != m_mapGenLogDefinitions.end()) {
                std::vector<sql::AlterStep> steps;
                std::string adb, atable, why;
                sql::TableDefinition changed = known->second;
                bool ok = sql::ParseAlterTable(wholeText(), adb, atable, steps, why) && !steps.empty();
                for (const sql::AlterStep& step : steps)
                    if (ok) ok = sql::ApplyAlterStep(changed, step, why) >= 0;
                if (ok && !changed.columns.empty()) {
                    clearColumns();
                    PutGeneralLogDefinition(changed, db, stored);
                    AppendGeneralAlterRecord(db, stored, time, offset, length);
                    clearColumns();
                    known->second = std::move(changed);
                    return;
                }
            }
        }
        AppendGeneralDmlRecord(db, stored, command, time, offset, length);
        return;
    }
    }
}

}  // namespace velquor
