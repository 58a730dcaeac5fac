// The engine's table-definition operations: each calls a reader of schema/ with the selected data folder, the
// stop flag and the log pane, and keeps what it returns in the engine's fields.
#include <algorithm>
#include <cstring>
#include <system_error>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "binlog/BinlogFrmColumn.h"
#include "platform/Text.h"
#include "schema/KeyOrder.h"
#include "schema/MySqlTypeNames.h"

namespace velquor {

namespace fs = std::filesystem;

namespace {

// How deep the redo side's name search may nest its loads (each one searches onwards from the cursor).
constexpr int kMaxFrmLoadDepth = 16;

// The error_code overload keeps a failed query, such as an unreachable folder, from throwing; a
// path that cannot be examined counts as absent.
bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

}  // namespace

// A loader is built for each use, so it takes the folder the redo scan context names at that
// moment; a null folder becomes an empty string. The log callback holds the core part by
// reference, so a loader must not outlive it.
FrmLoader EngineSchemaPart::NewFrmLoader() {
    EngineCorePart& core = *m_pCore;
    const std::string* folder = m_pRedo->ScanContext().frmFolder;
    return FrmLoader(folder ? *folder : std::string(), [&core](const std::string& line) { core.AppendLog(line); });
}

// Bit 0 of the create options is kept for GetOldFrmTypeName: options 5 give 1, options 4 give 0. A
// failed read leaves the flag of the previous definition.
bool EngineSchemaPart::ReadFrmDefinition(const fs::path& path, FrmDefinition& d) {
    if (!NewFrmLoader().Read(path, d)) return false;
    m_bFrmPackedRows = d.m_nCreateOptions & 1;
    return true;
}

std::optional<fs::path> EngineSchemaPart::ReadNamedFrm(const std::string& database, const std::string& table,
                                                       FrmDefinition& d) {
    auto path = NewFrmLoader().PathOf(database, table);
    if (!path || !ReadFrmDefinition(*path, d)) return std::nullopt;
    return path;
}

// Returns the path that was read, or an empty string when there was none or the read failed. A
// path alone does not prove that the current table was filled: with no current table, or a status
// other than kOk or kDamaged, the table stays as it was.
std::string EngineSchemaPart::LoadFrmTableDefinition(const std::string& databaseName, const std::string& tableName) {
    std::string database = databaseName, table = tableName;
    FrmLoader::RedoPath where = NewFrmLoader().RedoPathOf(database, table);
    m_bRecoveredPrefix = where.recoveredPrefix ? 1 : 0;
    std::optional<fs::path>& path = where.path;
    // Only a definition absent from disk is searched for, and not during the ibdata pass. At depth
    // 16 the search is skipped, so the read below is tried on the absent path and ends the
    // nesting.
    if (path && !m_bIbdataPass && m_nFrmLoadDepth < kMaxFrmLoadDepth && !Exists(*path)) {
        m_bFrmMissing = 1;
        std::string p = path->string();
        ++m_nFrmLoadDepth;
        SearchRedoForMissingFrm(database, table, p);
        --m_nFrmLoadDepth;
        // The search answers through p: emptied, it means that there is nothing to load.
        if (p.empty()) path.reset();
    }
    if (!path) return {};

    FrmDefinition d;
    if (!ReadFrmDefinition(*path, d)) return {};
    TableInfo* t = m_pCore->m_pCurTable;
    if (t && (d.m_status == FrmDefinition::kOk || d.m_status == FrmDefinition::kDamaged)) {
        // A new definition replaces what the table held.
        FillTableFromFrm(*t, d, StopFlagOr(m_pRedo->ReadContext().stop));
        // A running total over the tables loaded, not the count of this one; the sum is cut to 16
        // bits.
        m_nVarLenColumns = static_cast<std::uint16_t>(m_nVarLenColumns + d.m_nVarLenColumns);
        // Must follow the fill, since it orders the columns the table holds now.
        BuildKeyInfo();
    }
    return path->string();
}

// Appends to m_arrBinColumns without clearing it. A stop ends the loop early and the path is still
// returned, so a non-empty result can come with only part of the columns.
std::string EngineSchemaPart::LoadFrmBinlogDefinition(const std::string& database, const std::string& table) {
    EngineCorePart& self = *m_pCore;
    CVelquorApp& app = TheApp();
    FrmDefinition d;
    const auto path = ReadNamedFrm(database, table, d);
    if (!path) return {};
    int index = 0;
    for (const FrmFieldInfo& f : d.m_arrFields) {
        if (app.m_bStop) break;
        auto c = std::make_unique<tempBinColumnInfo>();
        BinColumnFromFrmField(*c, f);
        c->m_nColumnIndex = index++;
        // Taken before the move, which leaves c null; the column object itself stays where it is
        // when the array grows.
        self.m_pCurBinColumn = c.get();
        m_arrBinColumns.push_back(std::move(c));
    }
    m_nVarLenColumns = static_cast<std::uint16_t>(m_nVarLenColumns + d.m_nVarLenColumns);
    return path->string();
}

// Fills parallel arrays: the same position in each m_arrGenCol array describes one column, so
// every pass of the loop must append to all of them.
std::string EngineSchemaPart::LoadFrmGeneralLogDefinition(const std::string& database, const std::string& table) {
    EngineCorePart& self = *m_pCore;
    CVelquorApp& app = TheApp();
    FrmDefinition d;
    const auto path = ReadNamedFrm(database, table, d);
    if (!path) return {};
    for (const FrmFieldInfo& f : d.m_arrFields) {
        if (app.m_bStop) break;
        m_arrGenColNames.push_back(f.m_strName);
        m_arrGenColAutoInc.push_back(f.m_bAutoIncrement);
        m_arrGenColTypes.push_back(f.m_strType);
        m_arrGenColLengths.push_back(FrmLengthText(f));
        m_arrGenColNulls.push_back(f.m_strNull);
        m_arrGenColAttrs.push_back(f.m_strAttr);
        m_arrGenColDefaults.push_back(f.m_strDefault);
        m_arrGenColDefaultKinds.push_back(f.m_byDefaultKind);
        // A node is added for each column, whatever its type, so its member list may be empty.
        EnumValueListNode* node = self.m_lstEnumLists.Append();
        node->m_strDatabase = database;
        node->m_strTable = table;
        node->m_strColumn = f.m_strName;
        node->m_arrMembers = f.m_arrValues;
    }
    // The unique keys, each as its parts' column positions (the parts of a key lie side by side)
    const std::size_t first = m_arrGenUniqueKeys.size();
    for (std::size_t i = 0; i < d.m_arrKeys.size();) {
        const KeysInformation& k = d.m_arrKeys[i];
        // A part count of 0 is taken as 1, otherwise i would never advance and the loop would not
        // end.
        const std::size_t parts = std::max<std::size_t>(k.m_nKeyParts, 1);
        const bool primary = k.m_strKeyType == "Primary Key", unique = primary || k.m_strKeyType == "Unique Key";
        std::vector<int> key;
        // Column numbers in the definition start at 1, positions here at 0: parts on columns 3 and
        // 1 give the key {2, 0}. The bound guards against a part count that runs past the array.
        for (std::size_t p = i; p < std::min(i + parts, d.m_arrKeys.size()); ++p)
            if (d.m_arrKeys[p].m_nColumn >= 1) key.push_back(d.m_arrKeys[p].m_nColumn - 1);
        // A key over a prefix of a column does not make whole values unique
        bool prefix = false;
        for (std::size_t p = i; p < std::min(i + parts, d.m_arrKeys.size()); ++p) prefix = prefix || d.m_arrKeys[p].m_nPrefixLength;
        if (unique && !prefix && !key.empty()) {
            if (primary) {
                // The primary key goes ahead of this table's other unique keys, but behind keys
                // already in the array. With first = 2 and one unique key added at 2, the primary
                // key takes 2 and the unique key moves to 3.
                m_arrGenUniqueKeys.insert(m_arrGenUniqueKeys.begin() + static_cast<std::ptrdiff_t>(first), key);
                m_bGenHasPrimaryKey = true;
            } else {
                m_arrGenUniqueKeys.push_back(key);
            }
        }
        i += parts;
    }
    m_nVarLenColumns = static_cast<std::uint16_t>(m_nVarLenColumns + d.m_nVarLenColumns);
    return path->string();
}

// Derives the redo side's column order from the current table. The old results are cleared before
// the table is checked, so without a table they end up empty, not stale.
void EngineSchemaPart::BuildKeyInfo() {
    m_arrRedoTempCols.clear();
    m_arrRedoKeyCols.clear();
    m_nNullableNo = 0;
    m_nVarcharCount = 0;
    TableInfo* t = m_pCore->m_pCurTable;
    m_pCurColumn = t ? t->m_pFirstColumn : nullptr;
    if (!t) return;
    RecordOrder order = OrderRecordColumns(*t, StopFlagOr(m_pRedo->ReadContext().stop));
    m_arrRedoTempCols = std::move(order.columns);
    // The key columns lead the record order, so they are its first keyCount entries: with 5
    // columns and a keyCount of 2, entries 0 and 1 are copied.
    m_arrRedoKeyCols.assign(m_arrRedoTempCols.begin(),
                            m_arrRedoTempCols.begin() + static_cast<std::ptrdiff_t>(order.keyCount));
    m_nNullableNo = order.nullableCount;
    m_nVarcharCount = order.varcharCount;
    t->m_lstColumnNames.clear();
    for (const tempColInfo& c : m_arrRedoTempCols) t->m_lstColumnNames.push_back(c.m_strName);
}

// Shares m_nNullableNo with BuildKeyInfo; the count belongs to whichever of the two ran last.
void EngineSchemaPart::BuildTempColInfoList() {
    EngineCorePart& self = *m_pCore;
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
        // Null bits number the nullable columns alone: for NOT NULL, NULL, NULL the second column
        // gets bit 0, the third bit 1, and the count ends at 2.
        if (EqualsNoCase(t.m_strNull, "NULL")) t.m_nNullBit = m_nNullableNo++;
        m_arrBinTempCols.push_back(std::move(t));
    }
}

// Each call that meets a variable-length type raises m_nVarLenColumns, so asking twice for one
// column counts it twice.
std::string EngineSchemaPart::GetFieldTypeName(std::uint8_t* type, std::uint8_t charset) {
    bool var = false;
    std::string name = FrmFieldTypeName(*type, charset, &var);
    if (var) ++m_nVarLenColumns;
    return name;
}

// The answer depends on the packed-rows flag that ReadFrmDefinition last set, so the definition
// has to be read first.
std::string EngineSchemaPart::GetOldFrmTypeName(std::uint8_t* type, std::uint8_t packHigh) {
    return FrmOldFieldTypeName(*type, packHigh, m_bFrmPackedRows != 0);
}

std::string EngineSchemaPart::GetNumericAttribute(std::uint8_t type, std::uint8_t packLow) {
    return FrmNumericAttribute(type, packLow);
}

// ---- the MySQL 8.0 data dictionary ----

int EngineSchemaPart::LoadDictionary80() {
    CVelquorApp& app = TheApp();
    if (app.m_bStop) return 0;
    ClearDictionary80();
    m_arrSchemataPages.clear();
    m_arrTablesPages.clear();
    m_arrColumnsPages.clear();
    m_arrDictLevel1Pages.clear();
    m_nDictVersionByte = 0;
    m_nDictServerVersion = 0;
    std::memset(m_achSdiVersion, 0, sizeof m_achSdiVersion);
    m_nDictRelease = 0;
    m_nRootSchemata = m_nRootTables = m_nRootColumns = 0;
    m_bDictDamaged = 0;
    // The order is fixed: the schemata step creates the reader, the other two return at once
    // without it, and the columns step closes it and takes over its model.
    ReadDictSchemata();
    ReadDictTables();
    ReadDictColumns();
    m_pDictReader.reset();
    // Set once the three steps have run, even if the dictionary was found damaged; m_bDictDamaged
    // tells that. The return value is 0 on every path.
    app.m_bDictRead = 1;
    return 0;
}

int EngineSchemaPart::ReadDictSchemata() {
    EngineCorePart& self = *m_pCore;
    CVelquorApp& app = TheApp();
    m_pDictReader = std::make_unique<dict80::DictionaryReader>(
        app.m_strDictFilePath, app.m_bStop, [&self](const std::string& line) { self.AppendLog(line); });
    m_pDictReader->ReadSchemata();
    // Keeps the interim roots, pages and names, while the reader retains its model for the next
    // step.
    KeepDictionaryModel(false);
    return 0;
}

int EngineSchemaPart::ReadDictTables() {
    if (!m_pDictReader) return 0;
    m_pDictReader->ReadTables();
    KeepDictionaryModel(false);
    return 0;
}

int EngineSchemaPart::ReadDictColumns() {
    if (!m_pDictReader) return 0;
    m_pDictReader->ReadColumns();
    m_pDictReader->Close();
    KeepDictionaryModel(true);
    return 0;
}

// Runs after each step and overwrites the plain fields by copy. Only the complete call moves the
// schemas out and appends the member lists, so it belongs after the last step: a repeat would
// append to the shared list again.
void EngineSchemaPart::KeepDictionaryModel(bool complete) {
    EngineCorePart& self = *m_pCore;
    const dict80::DictionaryModel& m = m_pDictReader->Model();
    m_nDictVersionByte = m.versionByte;
    m_nDictServerVersion = m.serverVersion;
    // The size is that of the destination, so the model's array must be at least as long.
    std::memcpy(m_achSdiVersion, m.sdiVersion, sizeof m_achSdiVersion);
    m_nDictRelease = static_cast<std::uint8_t>(m.release);
    m_nRootSchemata = m.rootSchemata;
    m_nRootTables = m.rootTables;
    m_nRootColumns = m.rootColumns;
    m_arrSchemataPages = m.schemataPages;
    m_arrTablesPages = m.tablesPages;
    m_arrColumnsPages = m.columnsPages;
    m_arrDictLevel1Pages = m.level1Pages;
    self.m_ullDictPos = m.lastPagePosition;
    m_bDictDamaged = m.damaged ? 1 : 0;
    m_arrSchemaNames = m.schemaNames;
    if (!complete) return;
    dict80::DictionaryModel model = m_pDictReader->TakeModel();
    m_lstSchemas = std::move(model.schemas);
    for (dict80::ColumnMembers& members : model.memberLists) {
        EnumValueListNode* n = self.m_lstEnumLists.Append();
        n->m_strDatabase = std::move(members.database);
        n->m_strTable = std::move(members.table);
        n->m_strColumn = std::move(members.column);
        n->m_arrMembers = std::move(members.members);
    }
}

void EngineSchemaPart::ClearDictionary80() {
    m_lstSchemas.clear();
    m_arrSchemaNames.clear();
}

// LoadDictionary80 empties m_lstSchemas at its start and refills it in its last step; a lookup in
// between has an empty list to search.
TableInfo* EngineSchemaPart::FindDictTable(const std::string& schema, const std::string& table) const {
    return dict80::FindTable(m_lstSchemas, schema, table);
}

}  // namespace velquor
