// What to keep of each statement of a Query entry: CREATE TABLE gives a table (its definition looked up in
// the data folder) and a CREATE record; INSERT, DELETE and UPDATE on a table created earlier in the same log
// give DML records; every other statement is an Other Transaction. USE changes the connection's database; a
// database-qualified table name applies to its own statement only.
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "genlog/GenlogStatement.h"
#include "platform/Text.h"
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

void EngineGenlogPart::ClassifyGeneralStatement(const std::string& text, std::uint64_t offset, std::int32_t length,
                                                const std::string& time, std::string& currentDatabase) {
    using genlog::StatementKind;
    CRecoveryEngine& self = SelfOf(this);
    CVelquorApp& app = TheApp();
    genlog::StatementTarget t = genlog::ClassifyStatementText(text);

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
        // A MySQL 8 folder has no .frm files: the definition comes from its data dictionary, read once.
        if (app.m_nServerVersion != 8) {
            self.LoadFrmGeneralLogDefinition(db, name);
        } else {
            if (!app.m_bDictRead) self.LoadDictionary80();
            LoadDictionaryGeneralLogDefinition(db, name);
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
        return;
    }
    case StatementKind::Insert:
    case StatementKind::Delete:
    case StatementKind::Update: {
        if (t.m_kind == StatementKind::Insert) ++m_nGenInserts;
        if (t.m_kind == StatementKind::Delete) ++m_nGenDeletes;
        if (t.m_kind == StatementKind::Update) ++m_nGenUpdates;
        std::string db = t.m_strDatabase.empty() ? currentDatabase : t.m_strDatabase;
        if (db.empty() || t.m_strTable.empty()) return;
        // Only tables created in this log receive statements: those of the latest CREATE TABLE of the name.
        const int n = createdCount(db, t.m_strTable);
        if (n < 1) return;
        std::string stored = n > 1 ? t.m_strTable + "_" + std::to_string(n - 1) : t.m_strTable;
        AppendGeneralDmlRecord(db, stored, t.m_strKindWord, time, offset, length);
        return;
    }
    }
}

}  // namespace velquor
