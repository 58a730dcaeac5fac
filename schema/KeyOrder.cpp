// Column order of a row. An InnoDB compact record stores the clustered key's columns first, then the others in
// definition order; the binary log's row images hold every column in definition order.
#include <algorithm>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"

namespace velquor {

namespace {

tempColInfo Flatten(const ColumnInfo& c) {
    tempColInfo t;
    t.m_strName = c.m_strName;
    t.m_strType = c.m_strType;
    t.m_strNull = c.m_strNull;
    t.m_strAttr = c.m_strAttr;
    t.m_byType = c.m_byType;
    t.m_nLength = c.m_nLength;
    t.m_nScale = c.m_nScale;
    t.m_byGenerated = c.m_byGenerated;
    return t;
}

}  // namespace

void EngineSchemaPart::BuildKeyInfo() {
    CRecoveryEngine& self = SelfOf(this);
    const CVelquorApp& app = TheApp();
    m_arrRedoTempCols.clear();
    m_arrRedoKeyCols.clear();
    m_nNullableNo = 0;
    m_nVarcharCount = 0;
    TableInfo* t = self.m_pCurTable;
    m_pCurColumn = t ? t->m_pFirstColumn : nullptr;
    if (!t) return;

    std::vector<const ColumnInfo*> columns;
    // A VIRTUAL column has no bytes in the record (and no value an INSERT may give): it is left out.
    for (const ColumnInfo* c = t->m_pFirstColumn; c && !app.m_bStop; c = c->m_pNext)
        if (c->m_byGenerated != kColumnGeneratedVirtual) columns.push_back(c);
    for (const ColumnInfo* c : columns)
        if (EqualsNoCase(c->m_strType, "varchar")) ++m_nVarcharCount;

    auto valid = [&](const KeysInformation& k) { return k.m_nColumn >= 1 && k.m_nColumn <= columns.size(); };
    auto isPrimary = [](const KeysInformation& k) { return EqualsNoCase(k.m_strKeyType, "Primary Key"); };

    // The clustered key: every primary-key part in key order; without a primary key, all columns of the first
    // UNIQUE key whose columns are all NOT NULL and indexed whole, which is the key InnoDB then orders rows by.
    std::vector<std::size_t> keyColumns;
    auto take = [&](std::size_t column) {
        if (std::find(keyColumns.begin(), keyColumns.end(), column) == keyColumns.end()) keyColumns.push_back(column);
    };
    const auto& keys = t->m_arrKeys;
    if (std::any_of(keys.begin(), keys.end(), [&](const KeysInformation& k) { return valid(k) && isPrimary(k); })) {
        for (const KeysInformation& k : keys)
            if (valid(k) && isPrimary(k)) take(k.m_nColumn - 1);
    } else {
        for (std::size_t i = 0; i < keys.size() && !app.m_bStop;) {
            std::size_t n = std::max<std::size_t>(keys[i].m_nKeyParts, 1);
            n = std::min(n, keys.size() - i);
            bool qualifies = EqualsNoCase(keys[i].m_strKeyType, "Unique Key");
            for (std::size_t p = i; p < i + n && qualifies; ++p) {
                qualifies = valid(keys[p]) && !keys[p].m_nPrefixLength &&
                            EqualsNoCase(columns[keys[p].m_nColumn - 1]->m_strNull, "not null");
            }
            if (qualifies) {
                for (std::size_t p = i; p < i + n; ++p) take(keys[p].m_nColumn - 1);
                break;
            }
            i += n;
        }
    }

    for (std::size_t index : keyColumns) {
        tempColInfo k = Flatten(*columns[index]);
        k.m_bKey = 1;
        m_arrRedoTempCols.push_back(std::move(k));
    }
    // The null bitmap numbers the nullable columns in definition order (key columns are never nullable); a
    // VIRTUAL column is not in the record, so it has no bit there either.
    std::vector<tempColInfo> others;
    for (std::size_t i = 0; i < columns.size() && !app.m_bStop; ++i) {
        tempColInfo c = Flatten(*columns[i]);
        if (EqualsNoCase(c.m_strNull, "NULL") && c.m_byGenerated != kColumnGeneratedVirtual)
            c.m_nNullBit = m_nNullableNo++;
        if (std::find(keyColumns.begin(), keyColumns.end(), i) == keyColumns.end()) others.push_back(std::move(c));
    }
    m_arrRedoTempCols.insert(m_arrRedoTempCols.end(), others.begin(), others.end());
    m_arrRedoKeyCols.assign(m_arrRedoTempCols.begin(),
                            m_arrRedoTempCols.begin() + static_cast<std::ptrdiff_t>(keyColumns.size()));

    t->m_lstColumnNames.clear();
    for (const tempColInfo& c : m_arrRedoTempCols) t->m_lstColumnNames.push_back(c.m_strName);
}

void EngineSchemaPart::BuildTempColInfoList() {
    CRecoveryEngine& self = SelfOf(this);
    const CVelquorApp& app = TheApp();
    m_arrBinTempCols.clear();
    m_nNullableNo = 0;
    const BinLogInfo* table = self.m_pCurBinTable;
    if (!table) return;
    for (const BinColumnInfo* c = table->m_pFirstColumn; c && !app.m_bStop; c = c->m_pNext) {
        tempColInfo t;
        t.m_strName = c->m_strName;
        t.m_strType = c->m_strType;
        t.m_strNull = c->m_strNull;
        t.m_strAttr = c->m_strAttr;
        t.m_byType = c->m_byType;
        t.m_nLength = c->m_nLength;
        t.m_nScale = c->m_nScale;
        if (EqualsNoCase(t.m_strNull, "NULL")) t.m_nNullBit = m_nNullableNo++;
        m_arrBinTempCols.push_back(std::move(t));
    }
}

}  // namespace velquor
