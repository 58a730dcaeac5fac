// The root page of each of the three clustered indexes is found in the file itself: the page a data folder
// initialised by the release has is tried first, then every root page of the tablespace, and the one taken is
// the one whose first rows are that table's (mysql's schema row, the tables of schema mysql, the columns of
// a known table). From each root the walk goes down the leftmost node pointers to the first leaf and then along the leaf chain.
// Every page is checked (its own number, its kind, its index, its level) and every record is parsed from its
// header by the dictionary table's column list, so that a field is found by what the record says about the
// fields before it rather than by a fixed distance.
#include "schema/Dict80Reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <unordered_map>

#include "platform/Text.h"
#include "schema/Dict80Format.h"
#include "schema/Dict80Walk.h"

namespace velquor::dict80 {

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

}  // namespace

TableInfo* FindTable(const std::vector<std::unique_ptr<MySqlInfo>>& schemas, const std::string& schema,
                     const std::string& table) {
    for (const auto& s : schemas)
        if (EqualsNoCase(s->m_strSchemaName, schema))
            for (const auto& t : s->m_lstTables)
                if (EqualsNoCase(t->m_strTable, table)) return t.get();
    return nullptr;
}

DictionaryReader::DictionaryReader(std::string path, const std::atomic<int>& stop, Log log)
    : m_path(std::move(path)), m_stop(stop), m_log(std::move(log)) {}

DictionaryModel DictionaryReader::Read() {
    ReadSchemata();
    ReadTables();
    ReadColumns();
    Close();
    return TakeModel();
}

// Runs one index walk over the open dictionary file and keeps what it went through.
void DictionaryReader::RunWalk(const char* index, const Layout& layout, std::size_t upTo, std::uint32_t root,
                               std::vector<std::uint32_t>& leaves,
                               const std::function<void(const Page&, const std::vector<Field>&)>& step) {
    IndexWalk walk(m_file, index, layout, upTo, kPrimaryKeyBytes, m_stop, [&](const std::string& what) {
        m_log(Format("The data dictionary %s is damaged: %s. The definitions read before it are kept.",
                     m_path.c_str(), what.c_str()));
    });
    walk.Run(root, [&](const Page& p, std::uint32_t, const std::vector<Field>& f) { step(p, f); });
    leaves = walk.leaves;
    m_model.level1Pages = walk.inner;
    m_model.lastPagePosition = walk.position;
    if (walk.damaged) m_model.damaged = true;
}

// Where one dictionary index begins. A root is taken when every row the walk over its first leaf reads `fits`
// the table (its ids lead to schemas or tables already read) and one is its `anchor` (a row every data
// folder has). Returns 0 when no root qualifies; `usualFaulted` then says whether the release's
// usual page failed with a fault of its own (damage to report) rather than holding another index's rows.
std::uint32_t DictionaryReader::FindRoot(const char* index, const Layout& layout, std::size_t upTo,
                                         std::uint32_t usual, const RowTest& fits, const RowTest& anchor,
                                         bool& usualFaulted) {
    auto rowsAreThere = [&](std::uint32_t root, bool* faulted) {
        bool fault = false, allFit = true, found = false;
        IndexWalk walk(m_file, index, layout, upTo, kPrimaryKeyBytes, m_stop, [&](const std::string&) { fault = true; });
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
    const auto taken = [&](std::uint32_t root) {
        return root == m_model.rootSchemata || root == m_model.rootTables || root == m_model.rootColumns;
    };
    usualFaulted = false;
    if (usual && !taken(usual) && rowsAreThere(usual, &usualFaulted)) return usual;
    if (!m_rootPages) m_rootPages = FindIndexRoots(m_file, m_stop);
    for (std::uint32_t root : *m_rootPages) {
        if (m_stop) break;
        if (root == usual || taken(root)) continue;
        if (rowsAreThere(root, nullptr)) return root;
    }
    return 0;
}

// Takes the root of one index for the walk; false (with a line in the log) when the file has none.
bool DictionaryReader::ChooseRoot(const char* index, const Layout& layout, std::size_t upTo, std::uint32_t usual,
                                  const RowTest& fits, const RowTest& anchor, std::uint32_t& root) {
    bool usualFaulted = false;
    root = FindRoot(index, layout, upTo, usual, fits, anchor, usualFaulted);
    if (root) return true;
    if (usualFaulted || m_stop) {
        root = usual;  // the walk says what is wrong with it
        return !m_stop;
    }
    m_model.damaged = true;
    m_log(Format("The data dictionary %s has no root page of the %s index: no page of the file holds its "
                 "rows (page %u, where the release keeps it, holds other rows). The definitions read "
                 "before are kept.",
                 m_path.c_str(), index, usual));
    return false;
}

void DictionaryReader::Refuse(const std::string& why) {
    m_log(Format("The data dictionary %s %s: no table definitions are read from it.", m_path.c_str(), why.c_str()));
    m_file.Close();
}

void DictionaryReader::ReadSchemata() {
    const std::string& path = m_path;
    auto refuse = [&](const std::string& why) { Refuse(why); };
    m_file.Close();
    if (m_stop) return;
    if (!m_file.Open(path)) return refuse(Format("cannot be opened (%s)", m_file.LastError().c_str()));
    if (m_file.Size() < kPageSize) return refuse("is shorter than one page");
    Page first;
    m_model.lastPagePosition = 0;
    if (!first.Load(m_file, 0))
        return refuse(Format("cannot be read (%s)", m_file.LastError().c_str()));
    m_model.serverVersion = first.U32(kFilPagePrev);
    m_model.versionByte = static_cast<std::uint8_t>(first.U8(kFilPagePrev + 3));
    if (first.Type() != kPageTypeFspHdr || first.PageNumber() != 0) return refuse("is not an InnoDB tablespace");
    const std::uint32_t flags = first.U32(kFspSpaceFlags);
    const std::uint32_t pageShift = (flags >> 6) & 0xF;  // 0: the 16 KB default
    if (pageShift != 0 && pageShift != 5)
        return refuse(Format("has pages of %u KB; only 16 KB pages are read", (512u << pageShift) / 1024));
    if (flags & (1u << 13)) return refuse("is encrypted");

    Release release = ReleaseOfServerVersion(m_model.serverVersion);
    if (release == Release::Unknown) {
        // The pre-releases write no version into page 0; their schema files carry it as text.
        const std::filesystem::path sdi = std::filesystem::path(path).parent_path() / "performance_sche_3.sdi";
        ReadOnlyFile f(64);
        if (f.Open(sdi) && f.Seek(27)) f.ReadExact(m_model.sdiVersion, sizeof m_model.sdiVersion);
        release = ReleaseOfSdiText(m_model.sdiVersion);
    }
    if (release == Release::Unknown) return refuse(UnknownReleaseText(m_model.serverVersion));
    m_model.release = release;

    const Layout layout = SchemataLayout(release);
    const std::size_t iId = layout.Index("id"), iName = layout.Index("name");
    const RowTest named = [&](const Page& p, const std::vector<Field>& f) {
        return !f[iName].null && f[iName].length > 0 && Number(p, f[iId]) != 0;
    };
    const RowTest mysqlRow = [&](const Page& p, const std::vector<Field>& f) {
        if (Text(p, f[iName]) != "mysql") return false;
        m_mysqlSchemaId = Number(p, f[iId]);
        return true;
    };
    if (!ChooseRoot("schemata", layout, iName + 1, RootsOf(release).schemata, named, mysqlRow, m_model.rootSchemata))
        return;
    const auto step = [&](const Page& p, const std::vector<Field>& f) {
        std::string name = Text(p, f[iName]);
        m_schemaIds.insert(Number(p, f[iId]));
        if (IsSystemSchema(name)) return;
        auto s = std::make_unique<MySqlInfo>();
        s->m_strSchemaName = name;
        s->m_ullSchemaId = Number(p, f[iId]);
        m_model.schemas.push_back(std::move(s));
        m_model.schemaNames.push_back(std::move(name));
    };
    RunWalk("schemata", layout, iName + 1, m_model.rootSchemata, m_model.schemataPages, step);
}

void DictionaryReader::ReadTables() {
    const Release release = m_model.release;
    if (!m_file.IsOpen() || release == Release::Unknown || m_stop) return;
    std::unordered_map<std::uint64_t, MySqlInfo*> schemas;
    for (const auto& s : m_model.schemas) schemas.emplace(s->m_ullSchemaId, s.get());

    const Layout layout = TablesLayout(release);
    const std::size_t iId = layout.Index("id"), iTrx = layout.Index("DB_TRX_ID"), iRoll = layout.Index("DB_ROLL_PTR"),
                      iSchema = layout.Index("schema_id"), iName = layout.Index("name"), iType = layout.Index("type"),
                      iEngine = layout.Index("engine"), iHidden = layout.Index("hidden");
    // A row of mysql.tables: of a schema read, named, of a known kind (base table, view, system view).
    const RowTest ofKnownSchema = [&](const Page& p, const std::vector<Field>& f) {
        const std::uint64_t kind = Number(p, f[iType]);
        return m_schemaIds.count(Number(p, f[iSchema])) != 0 && f[iName].length > 0 && kind >= 1 &&
               kind <= 3;
    };
    const RowTest mysqlTable = [&](const Page& p, const std::vector<Field>& f) {
        return m_mysqlSchemaId != 0 && Number(p, f[iSchema]) == m_mysqlSchemaId;
    };
    if (!ChooseRoot("tables", layout, iHidden + 1, RootsOf(release).tables, ofKnownSchema, mysqlTable,
                    m_model.rootTables))
        return;
    const auto step = [&](const Page& p, const std::vector<Field>& f) {
        m_tableIds.insert(Number(p, f[iId]));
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
    RunWalk("tables", layout, iHidden + 1, m_model.rootTables, m_model.tablesPages, step);
}

void DictionaryReader::ReadColumns() {
    const Release release = m_model.release;
    if (!m_file.IsOpen() || release == Release::Unknown || m_stop) return;
    std::unordered_map<std::uint64_t, TableInfo*> tables;
    for (const auto& s : m_model.schemas)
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
        return m_tableIds.count(Number(p, f[iTable])) != 0 && !f[iName].null && f[iName].length > 0 &&
               ordinal >= 1 && ordinal <= 4096 && type >= 1 && type <= 31 && f[iNullable].length == 1;
    };
    if (!ChooseRoot("columns", layout, iTypeText + 1, RootsOf(release).columns, ofKnownTable, ofKnownTable,
                    m_model.rootColumns))
        return;
    if (tables.empty()) return;  // no user table: no column is kept
    const auto step = [&](const Page& p, const std::vector<Field>& f) {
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
            m_log(Format("The type of column %s.%s.%s is stored outside its row of the data dictionary and is "
                       "not read: the column is taken as %s.",
                       t.m_strSchema.c_str(), t.m_strTable.c_str(), c->m_strName.c_str(), c->m_strType.c_str()));
        if (type == kDictEnum || type == kDictSet) {
            c->m_arrValues = EnumMembers(typeText);
            m_model.memberLists.push_back({t.m_strSchema, t.m_strTable, c->m_strName, c->m_arrValues});
        } else if (textual && !typeText.empty()) {
            const TypeText tt = ReadTypeText(type, typeText);
            if (!tt.name.empty()) c->m_strType = tt.name;
            c->m_byType = tt.code;
            if (tt.hasDeclared) length = tt.declared;
        }
        c->m_nLength = static_cast<std::uint16_t>(length);
    };
    RunWalk("columns", layout, iTypeText + 1, m_model.rootColumns, m_model.columnsPages, step);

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
}

}  // namespace velquor::dict80
