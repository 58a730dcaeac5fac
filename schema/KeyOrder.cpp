#include "schema/KeyOrder.h"

#include <algorithm>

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

RecordOrder OrderRecordColumns(const TableInfo& t, const std::atomic<int>& stop) {
    RecordOrder out;
    // A key part numbers its column among all columns of the definition, VIRTUAL ones included; the record
    // holds the others only. stored[i]: the record's column of definition column i, or none for a VIRTUAL one.
    constexpr std::size_t kNotStored = static_cast<std::size_t>(-1);
    std::vector<const ColumnInfo*> columns;
    std::vector<std::size_t> stored;
    // A VIRTUAL column has no bytes in the record (and no value an INSERT may give): it is left out.
    for (const ColumnInfo* c = t.m_pFirstColumn; c && !stop; c = c->m_pNext) {
        const bool isVirtual = c->m_byGenerated == kColumnGeneratedVirtual;
        stored.push_back(isVirtual ? kNotStored : columns.size());
        if (!isVirtual) columns.push_back(c);
    }
    for (const ColumnInfo* c : columns)
        if (EqualsNoCase(c->m_strType, "varchar")) ++out.varcharCount;

    // No clustered key holds a VIRTUAL column: InnoDB refuses one in a primary key, and a unique key over one
    // is never taken in place of it.
    auto valid = [&](const KeysInformation& k) {
        return k.m_nColumn >= 1 && k.m_nColumn <= stored.size() && stored[k.m_nColumn - 1] != kNotStored;
    };
    auto recordColumn = [&](const KeysInformation& k) { return stored[k.m_nColumn - 1]; };
    auto isPrimary = [](const KeysInformation& k) { return EqualsNoCase(k.m_strKeyType, "Primary Key"); };

    // The clustered key: every primary-key part in key order; without a primary key, all columns of the first
    // UNIQUE key whose columns are all NOT NULL and indexed whole, which is the key InnoDB then orders rows by.
    std::vector<std::size_t> keyColumns;
    auto take = [&](std::size_t column) {
        if (std::find(keyColumns.begin(), keyColumns.end(), column) == keyColumns.end()) keyColumns.push_back(column);
    };
    const auto& keys = t.m_arrKeys;
    if (std::any_of(keys.begin(), keys.end(), [&](const KeysInformation& k) { return valid(k) && isPrimary(k); })) {
        for (const KeysInformation& k : keys)
            if (valid(k) && isPrimary(k)) take(recordColumn(k));
    } else {
        for (std::size_t i = 0; i < keys.size() && !stop;) {
            std::size_t n = std::max<std::size_t>(keys[i].m_nKeyParts, 1);
            n = std::min(n, keys.size() - i);
            bool qualifies = EqualsNoCase(keys[i].m_strKeyType, "Unique Key");
            for (std::size_t p = i; p < i + n && qualifies; ++p) {
                qualifies = valid(keys[p]) && !keys[p].m_nPrefixLength &&
                            EqualsNoCase(columns[recordColumn(keys[p])]->m_strNull, "not null");
            }
            if (qualifies) {
                for (std::size_t p = i; p < i + n; ++p) take(recordColumn(keys[p]));
                break;
            }
            i += n;
        }
    }

    for (std::size_t index : keyColumns) {
        tempColInfo k = Flatten(*columns[index]);
        k.m_bKey = 1;
        out.columns.push_back(std::move(k));
    }
    out.keyCount = keyColumns.size();
    // A primary key part over a prefix of its column: InnoDB adds the whole column to the clustered index again,
    // among the columns not in the key.
    std::vector<std::uint16_t> prefixOf(columns.size(), 0);
    if (out.keyCount > 0)
        for (const KeysInformation& k : keys)
            if (valid(k) && isPrimary(k) && k.m_nPrefixLength) prefixOf[recordColumn(k)] = k.m_nPrefixLength;
    // The null bitmap numbers the nullable columns in definition order (key columns are never nullable); a
    // VIRTUAL column is not in the record, so it has no bit there either.
    int otherFields = 0;
    for (std::size_t i = 0; i < columns.size() && !stop; ++i) {
        tempColInfo c = Flatten(*columns[i]);
        if (EqualsNoCase(c.m_strNull, "NULL") && c.m_byGenerated != kColumnGeneratedVirtual)
            c.m_nNullBit = out.nullableCount++;
        const auto key = std::find(keyColumns.begin(), keyColumns.end(), i);
        if (key == keyColumns.end()) {
            out.columns.push_back(std::move(c));
            ++otherFields;
        } else if (prefixOf[i]) {
            tempColInfo& k = out.columns[static_cast<std::size_t>(key - keyColumns.begin())];
            k.m_nPrefixLength = prefixOf[i];
            k.m_nWholeField = otherFields++;
        }
    }
    return out;
}

RecordFields RecordFieldsOf(const std::vector<tempColInfo>& columns) {
    RecordFields f;
    for (const tempColInfo& c : columns) f.keyCount += c.m_bKey ? 1 : 0;
    f.unique = std::max<std::size_t>(f.keyCount, 1);
    const std::size_t system = f.unique + 2;
    // The fields after DB_ROLL_PTR: the columns not in the key and the whole values of the prefixed key columns.
    std::size_t others = columns.size() - f.keyCount;
    for (const tempColInfo& c : columns) others += c.m_bKey && c.m_nWholeField >= 0 ? 1 : 0;
    f.count = system + others;
    f.columnOf.assign(f.count, -1);
    f.fieldOf.assign(columns.size(), 0);
    std::vector<bool> taken(others, false);
    for (std::size_t j = 0; j < columns.size(); ++j) {
        const tempColInfo& c = columns[j];
        if (!c.m_bKey) continue;
        f.columnOf[j] = static_cast<int>(j);
        f.fieldOf[j] = j;
        if (c.m_nWholeField >= 0 && static_cast<std::size_t>(c.m_nWholeField) < others) {
            taken[static_cast<std::size_t>(c.m_nWholeField)] = true;
            f.fieldOf[j] = system + static_cast<std::size_t>(c.m_nWholeField);
            f.columnOf[f.fieldOf[j]] = static_cast<int>(j);
        }
    }
    std::size_t next = 0;
    for (std::size_t j = 0; j < columns.size(); ++j) {
        if (columns[j].m_bKey) continue;
        while (next < others && taken[next]) ++next;
        if (next >= others) break;
        f.fieldOf[j] = system + next;
        f.columnOf[system + next] = static_cast<int>(j);
        ++next;
    }
    return f;
}

}  // namespace velquor
