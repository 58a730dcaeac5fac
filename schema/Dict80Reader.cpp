// The MySQL 8.0 data dictionary reader: mysql.ibd is read page by page, read-only, and the rows of the
// dictionary tables mysql.schemata, mysql.tables and mysql.columns become the schema model of the data folder.
//
// The root page of each of the three clustered indexes is found in the file itself: the page a data folder
// initialised by the release has is tried first, then every root page of the tablespace, and the one taken is
// the one whose first rows are that table's (mysql's schema row, the tables of schema mysql, the columns of
// a known table). From each root the walk goes down the leftmost node pointers to the first leaf and then along the leaf chain.
// Every page is checked (its own number, its kind, its index, its level) and every record is parsed from its
// header by the dictionary table's column list, so that a field is found by what the record says about the
// fields before it rather than by a fixed distance.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <unordered_map>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"
#include "schema/Dict80Format.h"
#include "schema/Dict80Walk.h"

namespace velquor {

using namespace dict80;

namespace {

constexpr std::uint32_t kPrimaryKeyBytes = 8;  // every dictionary table's key is one BIGINT UNSIGNED id

// Schemas of the server itself: never user data.
bool IsSystemSchema(const std::string& name) {
    for (const char* s : {"mysql", "#innodb_temp", "performance_schema", "sys", "information_schema"})
        if (name == s) return true;
    return false;
}

// Why the file's release is not read: the release it names, or the number it carries instead of one.
std::string UnknownReleaseText(std::uint32_t v) {
    if (v >= 80000 && v < 100000)
        return Format("was written by MySQL %u.%u.%u, whose dictionary layout is not known", v / 10000, v / 100 % 100,
                      v % 100);
    return Format("names no MySQL release whose dictionary layout is known (version number %u)", v);
}

// Runs one index walk over the open dictionary file and keeps what it went through.
void RunWalk(CRecoveryEngine& e, const char* index, const Layout& layout, std::size_t upTo, std::uint32_t root,
             std::vector<std::uint32_t>& leaves, const IndexWalk::Step& step) {
    IndexWalk walk(
        e.m_hDictFile, index, layout, upTo, kPrimaryKeyBytes, TheApp().m_bStop, [&](const std::string& what) {
            e.AppendLog(Format("The data dictionary %s is damaged: %s. The definitions read before it are kept.",
                               TheApp().m_strDictFilePath.c_str(), what.c_str()));
        });
    walk.Run(root, step);
    leaves = walk.leaves;
    e.m_arrDictLevel1Pages = walk.inner;
    e.m_ullDictPos = walk.position;
    if (walk.damaged) e.m_bDictDamaged = 1;
}

// A BOOL of the dictionary: a TINYINT stored with its sign bit flipped, so 0x80 is false; NULL is false.
bool Flag(const Page& p, const Field& f) { return !f.null && f.length == 1 && p.U8(f.offset) != 0x80; }
std::uint64_t Number(const Page& p, const Field& f) { return f.null ? 0 : p.UInt(f.offset, f.length); }
std::string Text(const Page& p, const Field& f) {
    return f.null || f.external ? std::string() : p.Bytes(f.offset, f.length);
}

// mysql.columns.hidden: an ENUM ('Visible', 'SE', 'SQL', 'User') from 8.0.13 on, a BOOL before. Columns hidden
// by the storage engine (DB_TRX_ID, DB_ROLL_PTR, DB_ROW_ID) and by the server (functional key parts) are no
// columns of the table's rows as the logs carry them.
bool HiddenColumn(std::uint32_t hidden) { return hidden == 2 || hidden == 3 || hidden == 0x81; }

// Where one dictionary index begins. A root is taken when every row the walk over its first leaf reads `fits`
// the table (its ids lead to schemas or tables already read) and one is its `anchor` (a row every data
// folder has). Returns 0 when no root qualifies; `usualFaulted` then says whether the release's
// usual page failed with a fault of its own (damage to report) rather than holding another index's rows.
using RowTest = std::function<bool(const Page&, const std::vector<Field>&)>;
std::uint32_t FindDictRoot(CRecoveryEngine& e, const char* index, const Layout& layout, std::size_t upTo,
                           std::uint32_t usual, const RowTest& fits, const RowTest& anchor, bool& usualFaulted) {
    auto rowsAreThere = [&](std::uint32_t root, bool* faulted) {
        bool fault = false, allFit = true, found = false;
        IndexWalk walk(e.m_hDictFile, index, layout, upTo, kPrimaryKeyBytes, TheApp().m_bStop,
                       [&](const std::string&) { fault = true; });
        walk.leafLimit = 1;
        walk.Run(root, [&](const Page& p, std::uint32_t, const std::vector<Field>& f) {
            if (!allFit) return;
            allFit = fits(p, f);
            if (allFit && !found) found = anchor(p, f);
        });
        // A fault of the tree's own pages is damage to report; a record that does not parse is another
        // index's unless rows of this table came before it (the walk then reports the fault where it is).
        if (faulted) *faulted = fault && !walk.recordFaulted && allFit;
        return found && allFit;
    };
    usualFaulted = false;
    const bool usualTaken = usual == e.m_nRootSchemata || usual == e.m_nRootTables || usual == e.m_nRootColumns;
    if (usual && !usualTaken && rowsAreThere(usual, &usualFaulted)) return usual;
    if (!e.m_optDictRootPages) e.m_optDictRootPages = FindIndexRoots(e.m_hDictFile, TheApp().m_bStop);
    for (std::uint32_t root : *e.m_optDictRootPages) {
        if (TheApp().m_bStop) break;
        if (root == usual || root == e.m_nRootSchemata || root == e.m_nRootTables || root == e.m_nRootColumns)
            continue;
        if (rowsAreThere(root, nullptr)) return root;
    }
    return 0;
}

// Takes the root of one index for the walk; false (with a line in the log) when the file has none.
bool ChooseDictRoot(CRecoveryEngine& e, const char* index, const Layout& layout, std::size_t upTo,
                    std::uint32_t usual, const RowTest& fits, const RowTest& anchor, std::uint32_t& root) {
    bool usualFaulted = false;
    root = FindDictRoot(e, index, layout, upTo, usual, fits, anchor, usualFaulted);
    if (root) return true;
    if (usualFaulted || TheApp().m_bStop) {
        root = usual;  // the walk says what is wrong with it
        return !TheApp().m_bStop;
    }
    e.m_bDictDamaged = 1;
    e.AppendLog(Format("The data dictionary %s has no root page of the %s index: no page of the file holds its "
                       "rows (page %u, where the release keeps it, holds other rows). The definitions read "
                       "before are kept.",
                       TheApp().m_strDictFilePath.c_str(), index, usual));
    return false;
}

}  // namespace

int EngineSchemaPart::LoadDictionary80() {
    CRecoveryEngine& e = SelfOf(this);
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
    m_ullDictMysqlSchemaId = 0;
    m_setDictSchemaIds.clear();
    m_setDictTableIds.clear();
    m_optDictRootPages.reset();
    m_bDictDamaged = 0;
    ReadDictSchemata();
    ReadDictTables();
    ReadDictColumns();
    e.m_hDictFile.Close();
    app.m_bDictRead = 1;
    return 0;
}

void EngineSchemaPart::ClearDictionary80() {
    m_lstSchemas.clear();
    m_arrSchemaNames.clear();
}

TableInfo* EngineSchemaPart::FindDictTable(const std::string& schema, const std::string& table) const {
    for (const auto& s : m_lstSchemas)
        if (EqualsNoCase(s->m_strSchemaName, schema))
            for (const auto& t : s->m_lstTables)
                if (EqualsNoCase(t->m_strTable, table)) return t.get();
    return nullptr;
}

int EngineSchemaPart::ReadDictSchemata() {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    const std::string& path = app.m_strDictFilePath;
    auto refuse = [&](const std::string& why) {
        e.AppendLog(
            Format("The data dictionary %s %s: no table definitions are read from it.", path.c_str(), why.c_str()));
        e.m_hDictFile.Close();
        return 0;
    };
    e.m_hDictFile.Close();
    if (!e.m_hDictFile.Open(path)) return refuse(Format("cannot be opened (%s)", e.m_hDictFile.LastError().c_str()));
    if (e.m_hDictFile.Size() < kPageSize) return refuse("is shorter than one page");
    Page first;
    e.m_ullDictPos = 0;
    if (!e.m_hDictFile.Seek(0) || !e.m_hDictFile.ReadExact(first.bytes.data(), kPageSize))
        return refuse(Format("cannot be read (%s)", e.m_hDictFile.LastError().c_str()));
    m_nDictServerVersion = first.U32(kFilPagePrev);
    m_nDictVersionByte = static_cast<std::uint8_t>(first.U8(kFilPagePrev + 3));
    if (first.Type() != kPageTypeFspHdr || first.PageNumber() != 0) return refuse("is not an InnoDB tablespace");
    const std::uint32_t flags = first.U32(kFspSpaceFlags);
    const std::uint32_t pageShift = (flags >> 6) & 0xF;  // 0: the 16 KB default
    if (pageShift != 0 && pageShift != 5)
        return refuse(Format("has pages of %u KB; only 16 KB pages are read", (512u << pageShift) / 1024));
    if (flags & (1u << 13)) return refuse("is encrypted");

    Release release = ReleaseOfServerVersion(m_nDictServerVersion);
    if (release == Release::Unknown) {
        // The pre-releases write no version into page 0; their schema files carry it as text.
        const std::filesystem::path sdi = std::filesystem::path(path).parent_path() / "performance_sche_3.sdi";
        ReadOnlyFile f(64);
        if (f.Open(sdi) && f.Seek(27)) f.ReadExact(m_achSdiVersion, sizeof m_achSdiVersion);
        release = ReleaseOfSdiText(m_achSdiVersion);
    }
    if (release == Release::Unknown) return refuse(UnknownReleaseText(m_nDictServerVersion));
    m_nDictRelease = static_cast<std::uint8_t>(release);

    const Layout layout = SchemataLayout(release);
    const std::size_t iId = layout.Index("id"), iName = layout.Index("name");
    const RowTest named = [&](const Page& p, const std::vector<Field>& f) {
        return !f[iName].null && f[iName].length > 0 && Number(p, f[iId]) != 0;
    };
    const RowTest mysqlRow = [&](const Page& p, const std::vector<Field>& f) {
        if (Text(p, f[iName]) != "mysql") return false;
        m_ullDictMysqlSchemaId = Number(p, f[iId]);
        return true;
    };
    if (!ChooseDictRoot(e, "schemata", layout, iName + 1, RootsOf(release).schemata, named, mysqlRow,
                        m_nRootSchemata))
        return 0;
    const IndexWalk::Step step = [&](const Page& p, std::uint32_t, const std::vector<Field>& f) {
        std::string name = Text(p, f[iName]);
        m_setDictSchemaIds.insert(Number(p, f[iId]));
        if (IsSystemSchema(name)) return;
        auto s = std::make_unique<MySqlInfo>();
        s->m_strSchemaName = name;
        s->m_ullSchemaId = Number(p, f[iId]);
        m_lstSchemas.push_back(std::move(s));
        m_arrSchemaNames.push_back(std::move(name));
    };
    RunWalk(e, "schemata", layout, iName + 1, m_nRootSchemata, m_arrSchemataPages, step);
    return 0;
}

int EngineSchemaPart::ReadDictTables() {
    CRecoveryEngine& e = SelfOf(this);
    const auto release = static_cast<Release>(m_nDictRelease);
    if (!e.m_hDictFile.IsOpen() || release == Release::Unknown) return 0;
    std::unordered_map<std::uint64_t, MySqlInfo*> schemas;
    for (const auto& s : m_lstSchemas) schemas.emplace(s->m_ullSchemaId, s.get());

    const Layout layout = TablesLayout(release);
    const std::size_t iId = layout.Index("id"), iTrx = layout.Index("DB_TRX_ID"), iRoll = layout.Index("DB_ROLL_PTR"),
                      iSchema = layout.Index("schema_id"), iName = layout.Index("name"), iType = layout.Index("type"),
                      iEngine = layout.Index("engine"), iHidden = layout.Index("hidden");
    // A row of mysql.tables: of a schema read, named, of a known kind (base table, view, system view).
    const RowTest ofKnownSchema = [&](const Page& p, const std::vector<Field>& f) {
        const std::uint64_t kind = Number(p, f[iType]);
        return m_setDictSchemaIds.count(Number(p, f[iSchema])) != 0 && f[iName].length > 0 && kind >= 1 &&
               kind <= 3;
    };
    const RowTest mysqlTable = [&](const Page& p, const std::vector<Field>& f) {
        return m_ullDictMysqlSchemaId != 0 && Number(p, f[iSchema]) == m_ullDictMysqlSchemaId;
    };
    if (!ChooseDictRoot(e, "tables", layout, iHidden + 1, RootsOf(release).tables, ofKnownSchema, mysqlTable,
                        m_nRootTables))
        return 0;
    const IndexWalk::Step step = [&](const Page& p, std::uint32_t, const std::vector<Field>& f) {
        m_setDictTableIds.insert(Number(p, f[iId]));
        auto s = schemas.find(Number(p, f[iSchema]));
        if (s == schemas.end()) return;  // a table of a system schema
        const std::string engine = Text(p, f[iEngine]);
        const std::uint64_t hidden = Number(p, f[iHidden]);
        // Only base tables (type 1; views and system views have rows here too) of the two engines whose rows
        // the logs carry; InnoDB tables the engine itself hides (hidden 'SE') are left out.
        const bool keep = Number(p, f[iType]) == 1 &&
                          ((EqualsNoCase(engine, "InnoDB") && hidden != 3) || EqualsNoCase(engine, "MyISAM"));
        if (!keep) return;
        auto t = std::make_unique<TableInfo>();
        t->m_strSchema = s->second->m_strSchemaName;
        t->m_ullDictTableId = Number(p, f[iId]);
        // The last two bytes of the row's transaction id and the first five of its roll pointer.
        for (std::uint32_t i = 0; i < 2; ++i)
            t->m_byDictStamp[i] = static_cast<std::uint8_t>(p.U8(f[iTrx].offset + 4 + i));
        for (std::uint32_t i = 0; i < 5; ++i)
            t->m_byDictStamp[2 + i] = static_cast<std::uint8_t>(p.U8(f[iRoll].offset + i));
        t->m_strTable = Text(p, f[iName]);
        t->m_strEngine = engine;
        s->second->m_lstTables.push_back(std::move(t));
    };
    RunWalk(e, "tables", layout, iHidden + 1, m_nRootTables, m_arrTablesPages, step);
    return 0;
}

int EngineSchemaPart::ReadDictColumns() {
    CRecoveryEngine& e = SelfOf(this);
    const auto release = static_cast<Release>(m_nDictRelease);
    if (!e.m_hDictFile.IsOpen() || release == Release::Unknown) return 0;
    std::unordered_map<std::uint64_t, TableInfo*> tables;
    for (const auto& s : m_lstSchemas)
        for (const auto& t : s->m_lstTables) tables.emplace(t->m_ullDictTableId, t.get());

    const Layout layout = ColumnsLayout(release);
    auto at = [&](const char* n) { return layout.Index(n); };
    const std::size_t iTable = at("table_id"), iName = at("name"), iOrdinal = at("ordinal_position"),
                      iType = at("type"), iNullable = at("is_nullable"), iZerofill = at("is_zerofill"),
                      iUnsigned = at("is_unsigned"), iCharLength = at("char_length"),
                      iPrecision = at("numeric_precision"), iScale = at("numeric_scale"),
                      iFsp = at("datetime_precision"), iCollation = at("collation_id"),
                      iNoDefault = at("has_no_default"), iDefault = at("default_value_utf8"),
                      iDefaultOption = at("default_option"), iAutoInc = at("is_auto_increment"),
                      iComment = at("comment"), iHidden = at("hidden"), iTypeText = at("column_type_utf8"),
                      iVirtual = at("is_virtual"), iGenerated = at("generation_expression");
    std::unordered_map<const ColumnInfo*, std::uint32_t> ordinals;
    std::set<TableInfo*> unordered;  // tables whose columns came in another order than their positions
    std::unordered_map<TableInfo*, std::uint32_t> lastOrdinal;

    // A row of mysql.columns: of a table read, named, at a position a table may have, of a known type.
    const RowTest ofKnownTable = [&](const Page& p, const std::vector<Field>& f) {
        const std::uint64_t ordinal = Number(p, f[iOrdinal]), type = Number(p, f[iType]);
        return m_setDictTableIds.count(Number(p, f[iTable])) != 0 && !f[iName].null && f[iName].length > 0 &&
               ordinal >= 1 && ordinal <= 4096 && type >= 1 && type <= 31 && f[iNullable].length == 1;
    };
    if (!ChooseDictRoot(e, "columns", layout, iTypeText + 1, RootsOf(release).columns, ofKnownTable, ofKnownTable,
                        m_nRootColumns))
        return 0;
    if (tables.empty()) return 0;  // no user table: no column is kept
    const IndexWalk::Step step = [&](const Page& p, std::uint32_t, const std::vector<Field>& f) {
        auto found = tables.find(Number(p, f[iTable]));
        if (found == tables.end()) return;  // a column of a table that is not kept
        if (HiddenColumn(static_cast<std::uint32_t>(Number(p, f[iHidden])))) return;
        TableInfo& t = *found->second;
        ++t.m_nDictColumnCount;
        ColumnInfo* c = t.AppendColumn();
        c->m_strName = Text(p, f[iName]);
        const std::uint32_t ordinal = static_cast<std::uint32_t>(Number(p, f[iOrdinal]));
        ordinals[c] = ordinal;
        auto last = lastOrdinal.find(&t);
        if (last != lastOrdinal.end() && ordinal < last->second) unordered.insert(&t);
        lastOrdinal[&t] = ordinal;

        const auto type = static_cast<std::uint8_t>(Number(p, f[iType]));
        c->m_byType = type;
        std::uint64_t length = Number(p, f[iCharLength]);
        c->m_strType = DictTypeName(type);
        if (type == kDictTiny) c->m_strType = length == 1 ? "bool" : "tinyint";
        const bool nullable = Flag(p, f[iNullable]);
        c->m_strNull = nullable ? "null" : "not null";
        if (nullable) ++t.m_nNullableCount;
        const bool isUnsigned = Flag(p, f[iUnsigned]);
        c->m_strAttr = !isUnsigned ? "signed" : Flag(p, f[iZerofill]) ? "unsigned zerofill" : "unsigned";
        // The dictionary stores YEAR as an unsigned zerofill number; the type itself takes neither word.
        if (type == kDictYear) c->m_strAttr.clear();
        if (Flag(p, f[iVirtual])) c->m_byGenerated = kColumnGeneratedVirtual;
        else if (!f[iGenerated].null && (f[iGenerated].external || f[iGenerated].length))
            c->m_byGenerated = kColumnGeneratedStored;
        if (!f[iCollation].null) c->m_nCollation = static_cast<std::uint16_t>(Number(p, f[iCollation]));
        switch (type) {
        case kDictNewDecimal:
        case kDictFloat:
        case kDictDouble:
            length = Number(p, f[iPrecision]);
            c->m_nScale = static_cast<std::uint16_t>(Number(p, f[iScale]));
            break;
        case kDictTimestamp2:
        case kDictDatetime2:
        case kDictTime2: length = Number(p, f[iFsp]); break;
        default: break;
        }
        c->m_bAutoIncrement = Flag(p, f[iAutoInc]) ? 1 : 0;
        c->m_strComment = Text(p, f[iComment]);
        if (c->m_bAutoIncrement || Flag(p, f[iNoDefault])) {
            c->m_byDefaultKind = kDefaultNone;
        } else if (f[iDefault].null) {
            if (nullable) {
                c->m_strDefault = "NULL";
                c->m_byDefaultKind = kDefaultNull;
            }
        } else {
            c->m_strDefault = Text(p, f[iDefault]);
            c->m_byDefaultKind = Text(p, f[iDefaultOption]).empty() ? kDefaultValue : kDefaultExpression;
        }

        const Field& typeField = f[iTypeText];
        const std::string typeText = Text(p, typeField);
        const bool textual = type == kDictVarchar || type == kDictString || type == kDictEnum || type == kDictSet ||
                             (type >= kDictTinyBlob && type <= kDictBlob) || type == kDictGeometry;
        if (textual && typeField.external)
            e.AppendLog(
                Format("The type of column %s.%s.%s is stored outside its row of the data dictionary and is "
                       "not read: the column is taken as %s.",
                       t.m_strSchema.c_str(), t.m_strTable.c_str(), c->m_strName.c_str(), c->m_strType.c_str()));
        if (type == kDictEnum || type == kDictSet) {
            c->m_arrValues = EnumMembers(typeText);
            e.AppendEnumValueList();
            EnumValueListNode* n = e.m_lstEnumLists.m_pTail;
            n->m_strDatabase = t.m_strSchema;
            n->m_strTable = t.m_strTable;
            n->m_strColumn = c->m_strName;
            n->m_arrMembers = c->m_arrValues;
        } else if (textual && !typeText.empty()) {
            const TypeText tt = ReadTypeText(type, typeText);
            if (!tt.name.empty()) c->m_strType = tt.name;
            c->m_byType = tt.code;
            if (tt.hasDeclared) length = tt.declared;
        }
        c->m_nLength = static_cast<std::uint16_t>(length);
    };
    RunWalk(e, "columns", layout, iTypeText + 1, m_nRootColumns, m_arrColumnsPages, step);

    // The rows come in the order of their ids; a table's columns go in the order of their positions, which is
    // the order of the values in the table's rows.
    for (TableInfo* t : unordered) {
        std::vector<ColumnInfo*> nodes;
        for (ColumnInfo* c = t->m_pFirstColumn; c; c = c->m_pNext) nodes.push_back(c);
        std::stable_sort(nodes.begin(), nodes.end(),
                         [&](const ColumnInfo* a, const ColumnInfo* b) { return ordinals[a] < ordinals[b]; });
        for (std::size_t i = 0; i < nodes.size(); ++i)
            nodes[i]->m_pNext = i + 1 < nodes.size() ? nodes[i + 1] : nullptr;
        t->m_pFirstColumn = nodes.front();
        t->m_pLastColumn = nodes.back();
    }
    return 0;
}

}  // namespace velquor
