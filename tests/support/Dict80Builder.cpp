/*
 * Turns a description of schemas, tables and columns into the bytes of a dictionary tablespace.
 * Dict80Builder::Build encodes each row field by field with RowWriter and gathers the rows in
 * three lists; TreeBuilder then packs each list into pages, from the leaves up to a root whose
 * page number is fixed beforehand. The three trees share one page map, one set of reserved numbers
 * and one allocation counter, which keeps their pages apart. A row's place is known once its leaf
 * is laid out, so TreeBuilder stores it through a pointer into the builder's public maps. Page 0
 * is made after the trees, when the page count is known.
 */
#include "Dict80Builder.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "InnoDbPageBuilder.h"

namespace velquor::test {

namespace {

constexpr std::uint32_t kDictSpaceId = 0xFFFFFFFEu;  // the dictionary tablespace's space id

// Writes the low `bytes` bytes of v over b from `at`, highest byte first. Higher bits are dropped,
// and b must already reach that far. With v 0x1234 and 4 bytes it leaves 00 00 12 34.
void PutBE(std::string& b, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
}

// The fields of one row as its table stores them, built column by column.
struct RowWriter {
    // columns and values run in step, and the order of the calls is the order of the fields in the
    // record. Code that pushes to them directly must add one entry to each.
    std::vector<InnoDbColumn> columns;
    std::vector<InnoDbValue> values;
    // An empty v is written as NULL, which needs nullable to be true: the NULL bitmap has bits for
    // nullable columns alone.
    void Fixed(std::uint16_t len, std::optional<std::string> v, bool nullable = false) {
        columns.push_back({len, nullable, false});
        values.push_back(v ? InnoDbValue(*v) : InnoDbValue::Null());
    }
    void U(std::uint64_t v, int bytes) { Fixed(static_cast<std::uint16_t>(bytes), InnoDbUInt(v, bytes)); }
    void OptU(std::optional<std::uint64_t> v, int bytes) {
        Fixed(static_cast<std::uint16_t>(bytes), v ? std::optional<std::string>(InnoDbUInt(*v, bytes)) : std::nullopt,
              true);
    }
    void Bool(bool v, bool nullable) { Fixed(1, InnoDbInt(v ? 1 : 0, 1), nullable); }
    // A variable field; `big` when its length may need two bytes.
    void Var(std::optional<std::string> v, bool nullable, bool big) {
        columns.push_back({0, nullable, big});
        values.push_back(v ? InnoDbValue(*v) : InnoDbValue::Null());
    }
    void NullBig() { Var(std::nullopt, true, true); }
    void NullFixed(std::uint16_t len) { Fixed(len, std::nullopt, true); }
    // Counts nullable columns, not NULL values, so the result does not depend on a row's data. A
    // table row has 24 of them, which take 3 bytes; the two more of 80021 make 26, which take 4.
    std::size_t NullBitmapBytes() const {
        std::size_t n = 0;
        for (const auto& c : columns) n += c.nullable;
        return (n + 7) / 8;
    }
};

// For optional texts whose absence the dictionary row shows as NULL, not as an empty string.
std::optional<std::string> NonEmpty(const std::string& s) {
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

struct Row {
    // The clustered key: it gives the order of the rows in the leaves and the keys of the node
    // pointers.
    std::uint64_t id = 0;
    CompactRecord record;
    bool deleted = false;
    // The map that receives the row's page and origin under placeKey; with a null pointer the
    // place is not recorded.
    std::map<std::string, Dict80RowPlace>* places = nullptr;
    std::string placeKey;
};

struct Roots {
    std::uint16_t schemata, tables, columns;
};

// Versions not named here fall through to the last line, so 80018 gives 65, 80 and 25. For version
// 0, each preRelease other than 2 gives the second set.
Roots ReleaseRoots(std::uint32_t version, int preRelease) {
    if (version == 0) return preRelease == 2 ? Roots{19, 24, 34} : Roots{20, 25, 35};
    if (version == 80004 || version == 80011) return {62, 76, 22};
    if (version >= 80012 && version <= 80015) return {62, 77, 22};
    return {65, 80, 25};
}

class TreeBuilder {
public:
    TreeBuilder(std::map<std::uint32_t, std::string>& pages, std::set<std::uint32_t>& reserved, std::uint32_t& nextFree,
                std::size_t leafBytes, std::size_t nodeBytes)
        : m_pages(pages), m_reserved(reserved), m_nextFree(nextFree), m_leafBytes(leafBytes), m_nodeBytes(nodeBytes) {}

    // Fills the pages of a level first and numbers them afterwards, because a page turns out to be
    // the root only when its level ends with that page alone. Three leaves with the counter at 100
    // become pages 100, 101 and 102, and the one page above them takes the root number. rows is
    // sorted in place and then pointed into, so it must not change before the return.
    Dict80Builder::IndexPages Build(std::vector<Row>& rows, std::uint16_t root, std::uint64_t indexId,
                                    std::size_t nullBitmapBytes) {
        Dict80Builder::IndexPages out;
        out.root = root;
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
        // The leaves.
        std::vector<InnoDbPageBuilder> level;
        // In step with level: the first id of each page, which becomes its key one level up, and
        // its rows in the order of insertion, so that index k here is record k of the page.
        std::vector<std::pair<std::uint64_t, std::vector<const Row*>>> members;
        for (const Row& r : rows) {
            // The 5 is the fixed header of a compact record, which lies between its extra bytes
            // and its data.
            const std::size_t size = r.record.extra.size() + 5 + r.record.data.size();
            // A new page takes the row without a second Fits test, so a row larger than leafBytes
            // still gets a leaf of its own. A row that the page itself cannot hold makes Insert
            // fail and ends the build.
            if (level.empty() || !Fits(level.back(), size, m_leafBytes)) {
                level.emplace_back(0, kDictSpaceId, indexId, 0);
                members.push_back({r.id, {}});
            }
            // 0x20 is the delete mark in the record's info bits; a marked row stays in the tree
            // and in the key order.
            if (!level.back().Insert(r.record, InnoDbUInt(r.id, 8), r.deleted ? 0x20 : 0))
                throw std::runtime_error("a dictionary row does not fit a page");
            members.back().second.push_back(&r);
        }
        // A table without rows still needs its root, here an empty leaf. members gets an entry
        // too, as the loop below indexes both by page.
        if (level.empty()) level.emplace_back(0, kDictSpaceId, indexId, 0), members.push_back({0, {}});
        std::uint16_t height = 0;
        for (;;) {
            // The loop ends because each level has fewer pages than the one below it. For that,
            // nodeBytes must let a page take at least two node pointers.
            const bool top = level.size() == 1;
            std::vector<std::uint32_t> numbers;
            // Numbers are given out in a pass of their own, since a page's next link needs the
            // number of the page after it.
            for (std::size_t i = 0; i < level.size(); ++i) numbers.push_back(top ? root : Allocate());
            for (std::size_t i = 0; i < level.size(); ++i) {
                InnoDbPageBuilder& p = level[i];
                p.pageNo = numbers[i];
                p.lsn = 0x01000000u + numbers[i];
                if (i > 0) p.prev = numbers[i - 1];
                if (i + 1 < level.size()) p.next = numbers[i + 1];
                if (top) {
                    // The root alone carries the two segment headers: space id, inode page 2 and
                    // the entry's offset there. Entries are 192 bytes apart, and the modulo keeps
                    // them inside the page: root 80 gives offsets 50 and 242, and the largest
                    // possible offset is 242 + 192 * 79 = 15410.
                    p.segLeaf =
                        InnoDbUInt(kDictSpaceId, 4) + InnoDbUInt(2, 4) + InnoDbUInt(0x32 + 192 * (root % 80), 2);
                    p.segTop = InnoDbUInt(kDictSpaceId, 4) + InnoDbUInt(2, 4) + InnoDbUInt(0xF2 + 192 * (root % 80), 2);
                }
                m_pages[numbers[i]] = p.Build();
                // In a tree of one page the root is listed as a leaf and inner stays empty. In a
                // higher tree the root is the last entry of inner.
                if (height == 0) {
                    out.leaves.push_back(numbers[i]);
                    for (std::size_t k = 0; k < members[i].second.size(); ++k) {
                        const Row* r = members[i].second[k];
                        // Rows come in ascending id order, so when two rows share a key, such as a
                        // dropped table and a live one of the same name, the place of the higher
                        // id remains.
                        if (r->places) (*r->places)[r->placeKey] = {numbers[i], p.Origin(k)};
                    }
                } else {
                    out.inner.push_back(numbers[i]);
                }
            }
            if (top) break;
            // One node pointer per page of this level, keyed by the page's first id.
            std::vector<InnoDbPageBuilder> up;
            std::vector<std::pair<std::uint64_t, std::vector<const Row*>>> upMembers;
            for (std::size_t i = 0; i < level.size(); ++i) {
                // The node pointer holds the child's first id and its page number. It is given the
                // table's NULL bitmap width so that its layout agrees with the index's records.
                const CompactRecord np =
                    EncodeNodePointer(InnoDbUInt(members[i].first, 8), numbers[i], nullBitmapBytes);
                const std::size_t size = np.extra.size() + 5 + np.data.size();
                if (up.empty() || !Fits(up.back(), size, m_nodeBytes)) {
                    up.emplace_back(0, kDictSpaceId, indexId, static_cast<std::uint16_t>(height + 1));
                    upMembers.push_back({members[i].first, {}});
                }
                // 0x10 is the minimum-record flag. InnoDB sets it on the leftmost node pointer of
                // a level, so that a search for a key below the first id still goes down there.
                up.back().Insert(np, InnoDbUInt(members[i].first, 8), i == 0 ? 0x10 : 0);
            }
            level = std::move(up);
            members = std::move(upMembers);
            ++height;
        }
        out.rootLevel = height;
        return out;
    }

private:
    // Tests the budget as well as the page's real free space, so a budget above a page's capacity
    // does no harm and a small one spreads the rows over more pages.
    static bool Fits(const InnoDbPageBuilder& p, std::size_t size, std::size_t budget) {
        const std::size_t used = kInnoDbPageSize - 8 - 120 - 4 - p.FreeBytes();  // roughly the heap in use
        return p.Count() == 0 || (used + size <= budget && size <= p.FreeBytes());
    }
    // Passes over numbers already reserved: with the counter at 100 and a root set to 100, the
    // first page handed out is 101.
    std::uint32_t Allocate() {
        while (m_reserved.count(m_nextFree)) ++m_nextFree;
        m_reserved.insert(m_nextFree);
        return m_nextFree++;
    }

    std::map<std::uint32_t, std::string>& m_pages;
    std::set<std::uint32_t>& m_reserved;
    std::uint32_t& m_nextFree;
    std::size_t m_leafBytes, m_nodeBytes;
};

// The digits of the largest signed value of each integer type, such as 127 for 3 and 2147483647
// for 10. Types not listed give 0.
std::uint32_t NumericPrecisionOf(std::uint8_t type) {
    switch (type) {
    case 2: return 3;
    case 3: return 5;
    case 10: return 7;
    case 4: return 10;
    case 9: return 19;
    default: return 0;
    }
}

const char* IntTypeName(std::uint8_t type) {
    switch (type) {
    case 2: return "tinyint";
    case 3: return "smallint";
    case 10: return "mediumint";
    case 9: return "bigint";
    default: return "int";
    }
}

}  // namespace

Dict80Builder::Dict80Builder(std::uint32_t serverVersion, int preRelease)
    : m_version(serverVersion), m_preRelease(preRelease) {}

// The order of the calls matters: schemas and tables without an id are numbered in the order they
// were added.
Dict80Builder& Dict80Builder::Add(Dict80Schema schema) {
    m_schemas.push_back(std::move(schema));
    return *this;
}

// width goes into both the character length and the type text, so type 9 with width 20 gives
// length 20 and "bigint(20)".
Dict80Column Dict80Builder::Int(const std::string& name, std::uint8_t type, std::uint32_t width) {
    Dict80Column c;
    c.name = name;
    c.type = type;
    c.charLength = width;
    c.numericPrecision = NumericPrecisionOf(type);
    c.numericScale = 0;
    c.columnType = std::string(IntTypeName(type)) + "(" + std::to_string(width) + ")";
    c.defaultValue = std::string(4, '\0');
    return c;
}

// The length is stored in bytes, at up to 4 bytes a character: 32 characters give 128. A binary
// column counts bytes already and takes collation 63, the binary one.
Dict80Column Dict80Builder::Varchar(const std::string& name, std::uint32_t chars, bool binary) {
    Dict80Column c;
    c.name = name;
    c.type = 16;
    c.charLength = binary ? chars : chars * 4;
    c.numericPrecision = 0;
    c.collation = binary ? 63 : 255;
    c.columnType = std::string(binary ? "varbinary(" : "varchar(") + std::to_string(chars) + ")";
    return c;
}

// The lengths are the limits of 1, 2, 3 and 4 length bytes; a type other than 24, 27 or 25 gets
// the largest. The collation stays at the struct's default unless the caller changes it.
Dict80Column Dict80Builder::Text(const std::string& name, std::uint8_t type, const std::string& typeText) {
    Dict80Column c;
    c.name = name;
    c.type = type;
    c.charLength = type == 24 ? 255u : type == 27 ? 65535u : type == 25 ? 16777215u : 4294967295u;
    c.numericPrecision = 0;
    c.columnType = typeText;
    return c;
}

// charLength is 16 whatever the members are; the member list lives in typeText alone.
Dict80Column Dict80Builder::Enum(const std::string& name, bool set, const std::string& typeText) {
    Dict80Column c;
    c.name = name;
    c.type = set ? 23 : 22;
    c.charLength = 16;
    c.numericPrecision = 0;
    c.columnType = typeText;
    return c;
}

// Changes the bytes and leaves the page's checksum as it was. After the last change to a page,
// Reseal makes the two agree again.
void Dict80Builder::Patch(std::string& file, std::uint32_t page, std::uint32_t offset, std::uint64_t value, int bytes) {
    PutBE(file, static_cast<std::size_t>(page) * kInnoDbPageSize + offset, value, bytes);
}

// Works on a copy of the page and puts it back at the same length, so the file's other pages do
// not move. The page must lie inside the file.
void Dict80Builder::Reseal(std::string& file, std::uint32_t page) {
    std::string p = file.substr(static_cast<std::size_t>(page) * kInnoDbPageSize, kInnoDbPageSize);
    SealInnoDbPage(p);
    file.replace(static_cast<std::size_t>(page) * kInnoDbPageSize, kInnoDbPageSize, p);
}

// Resets its results and works on copies of the schemas, so it may be called again after another
// Add or a changed setting. The places and page lists then describe the latest file.
std::string Dict80Builder::Build() {
    const bool pre = m_version == 0;
    const bool v816 = m_version >= 80016;
    const bool v821 = m_version == 80021;
    const Roots release = ReleaseRoots(m_version, m_preRelease);
    schemata = tables = columns = {};
    // As 0 stands for the release's own root, page 0 cannot be chosen as a root.
    schemata.root = rootSchemata ? rootSchemata : release.schemata;
    tables.root = rootTables ? rootTables : release.tables;
    columns.root = rootColumns ? rootColumns : release.columns;
    schemaRows.clear(), tableRows.clear(), columnRows.clear(), tableIds.clear();

    // The server's own schemas first, then the caller's.
    std::vector<Dict80Schema> all;
    {
        // The four schemas here take schema ids 1 to 4, table ids 1 to 4 and column ids 1 to 9.
        // The caller's first table without an id is therefore table 5, and the caller's first
        // column is column 10.
        Dict80Schema mysql{"mysql", {}, 1};
        Dict80Table user;
        user.name = "user";
        Dict80Column host = Varchar("Host", 255);
        host.nullable = false;
        user.columns = {host, Varchar("User", 32)};
        mysql.tables.push_back(user);
        Dict80Schema is{"information_schema", {}, 2};
        Dict80Table isTables;
        isTables.name = "TABLES";
        isTables.type = 3;
        isTables.engine = "";
        isTables.systemColumns = false;
        isTables.columns = {Varchar("TABLE_NAME", 64)};
        is.tables.push_back(isTables);
        Dict80Schema ps{"performance_schema", {}, 3};
        Dict80Table accounts;
        accounts.name = "accounts";
        accounts.engine = "PERFORMANCE_SCHEMA";
        accounts.systemColumns = false;
        accounts.columns = {Varchar("USER", 32)};
        ps.tables.push_back(accounts);
        Dict80Schema sys{"sys", {}, 4};
        Dict80Table sysConfig;
        sysConfig.name = "sys_config";
        sysConfig.columns = {Varchar("variable", 128)};
        sys.tables.push_back(sysConfig);
        all = {mysql, is, ps, sys};
    }
    std::uint64_t nextSchemaId = 5;
    for (Dict80Schema s : m_schemas) {
        // An id given by the caller is taken as it is and moves the counter past it: ids 0, 20 and
        // 0 become 5, 20 and 21.
        if (!s.id) s.id = nextSchemaId;
        nextSchemaId = std::max(nextSchemaId, s.id + 1);
        all.push_back(std::move(s));
    }

    std::vector<Row> schemaRowsOut, tableRowsOut, columnRowsOut;
    std::size_t schemaBitmap = 0, tableBitmap = 0, columnBitmap = 0;
    std::uint64_t nextTableId = 1, nextColumnId = 1, trxSeq = 0;
    for (const Dict80Schema& s : all) {
        RowWriter w;
        // In a clustered index the transaction id (6 bytes) and the rollback pointer (7 bytes)
        // come right after the key, before the other columns. The table and column rows below
        // begin the same way.
        w.U(s.id, 8);
        w.U(0x100 + s.id, 6);
        w.U(0x81000000000110ull | ((0x100 + s.id) << 16), 7);
        w.U(1, 8);  // catalog
        w.Var(s.name, false, false);
        w.U(255, 8);
        w.U(0x5E000000u, 4);
        w.U(0x5E000000u, 4);
        // Without this field a pre-release schema row has no nullable column, and its NULL bitmap
        // takes 0 bytes.
        if (!pre) w.NullBig();                   // options
        if (v816) w.Fixed(1, InnoDbUInt(1, 1));  // default_encryption 'NO'
        // Each row of the table gives the same width, because nullability follows the version and
        // not the data. The value of the last row therefore serves for the node pointers.
        schemaBitmap = w.NullBitmapBytes();
        schemaRowsOut.push_back({s.id, EncodeCompactRecord(w.columns, w.values), false, &schemaRows, s.name});

        for (const Dict80Table& t : s.tables) {
            const std::uint64_t tableId = t.id ? t.id : nextTableId;
            nextTableId = std::max(nextTableId, tableId + 1);
            const std::string tkey = s.name + "." + t.name;
            // When two tables of a schema share a name, the id of the one listed last remains.
            tableIds[tkey] = tableId;
            // Each table has a transaction of its own, which its column rows share. The first gets
            // transaction 0x2001 and rollback pointer 0x81000003010110.
            const std::uint64_t trx = 0x2000 + ++trxSeq;
            const std::uint64_t roll = 0x81000000000110ull | ((0x300 + trxSeq) << 16);
            const bool innodb = t.engine == "InnoDB" || t.engine == "innodb";
            RowWriter r;
            r.U(tableId, 8);
            r.U(trx, 6);
            r.U(roll, 7);
            r.U(s.id, 8);
            r.Var(t.name, false, false);
            r.Fixed(1, InnoDbUInt(t.type, 1));
            r.Var(t.engine, false, false);
            // A pre-release row carries 80003 here, although page 0 holds version 0.
            r.U(m_version ? m_version : 80003, 4);
            r.Fixed(1, InnoDbUInt(2, 1), true);  // row_format Dynamic
            r.OptU(255, 8);                      // collation_id
            r.Var(t.comment, false, true);
            r.Fixed(1, InnoDbUInt(t.hidden, 1));
            r.Var(std::string("avg_row_length=0;key_block_size=0;keys_disabled=0;pack_record=1;stats_auto_recalc=0;"
                              "stats_sample_pages=0;"),
                  true, true);
            r.NullBig();                                                                      // se_private_data
            // Must stay equal to the table_id written in the private data of the table's columns
            // below: table 5 has 1005 in both.
            r.OptU(innodb ? std::optional<std::uint64_t>(1000 + tableId) : std::nullopt, 8);  // se_private_id
            r.NullFixed(8);                                                                   // tablespace_id
            r.NullFixed(1);                                                                   // partition_type
            r.NullBig(), r.NullBig();                  // partition_expression(_utf8)
            r.NullFixed(1), r.NullFixed(1);            // default_partitioning, subpartition_type
            r.NullBig(), r.NullBig();                  // subpartition_expression(_utf8)
            r.NullFixed(1);                            // default_subpartitioning
            r.U(0x5E000000u, 4), r.U(0x5E000000u, 4);  // created, last_altered
            // Both branches must add the same columns, with the same lengths and nullability in
            // the same order. Otherwise the fields of views and tables would be laid out by
            // different definitions. A system view (type 3) takes the NULL branch.
            if (t.type == 2) {
                r.Var(std::string("select 1 AS `1`"), true, true);
                r.Var(std::string("select 1 AS `1`"), true, true);
                r.Fixed(1, InnoDbUInt(1, 1), true), r.Fixed(1, InnoDbUInt(2, 1), true);
                r.Fixed(1, InnoDbUInt(1, 1), true), r.Fixed(1, InnoDbUInt(3, 1), true);
                r.Var(std::string("root@localhost"), true, true);
                r.OptU(255, 8), r.OptU(255, 8);
                r.Var(std::string("[\"1\"]"), true, true);
            } else {
                r.NullBig(), r.NullBig();
                for (int i = 0; i < 4; ++i) r.NullFixed(1);
                r.NullBig();
                r.NullFixed(8), r.NullFixed(8);
                r.NullBig();
            }
            r.U(0, 4);  // last_checked_for_upgrade_version_id
            if (v821) r.NullBig(), r.NullBig();
            tableBitmap = r.NullBitmapBytes();
            tableRowsOut.push_back({tableId, EncodeCompactRecord(r.columns, r.values), t.deleted, &tableRows, tkey});

            std::vector<Dict80Column> cols = t.columns;
            // The two columns go after the caller's own and take the next positions: after two
            // user columns they are 3 and 4.
            if (innodb && t.systemColumns) {
                Dict80Column trxCol = Int("DB_TRX_ID", 10, 6);
                trxCol.hidden = 2, trxCol.options.reset(), trxCol.columnType = "", trxCol.nullable = false;
                Dict80Column rollCol = Int("DB_ROLL_PTR", 9, 7);
                rollCol.hidden = 2, rollCol.options.reset(), rollCol.columnType = "", rollCol.nullable = false;
                cols.push_back(trxCol);
                cols.push_back(rollCol);
            }
            std::uint32_t position = 0;
            for (const Dict80Column& c : cols) {
                ++position;
                const std::uint64_t columnId = nextColumnId++;
                RowWriter k;
                k.U(columnId, 8);
                k.U(trx, 6);
                k.U(roll, 7);
                k.U(tableId, 8);
                k.Var(c.name, false, false);
                // An explicit ordinal replaces the position of this column alone: with 9 set on
                // the second of three, they get 1, 9 and 3.
                k.U(c.ordinal.value_or(position), 4);
                k.Fixed(1, InnoDbUInt(c.type, 1));
                k.Bool(c.nullable, false);
                k.Bool(c.zerofill, true);
                k.Bool(c.isUnsigned, true);
                k.OptU(c.charLength, 4);
                k.OptU(c.numericPrecision, 4);
                k.OptU(c.numericScale, 4);
                k.OptU(c.datetimePrecision, 4);
                k.OptU(c.collation, 8);
                k.Bool(c.hasNoDefault, true);
                k.Var(c.defaultValue, true, true);
                k.Var(c.defaultUtf8, true, true);
                k.Var(NonEmpty(c.defaultOption), true, true);
                k.Var(NonEmpty(c.updateOption), true, false);
                k.Bool(c.autoIncrement, true);
                k.Bool(c.isVirtual, true);
                // The expression and its utf8 form hold the same text, and both are NULL for an
                // ordinary column.
                k.Var(NonEmpty(c.generationExpression), true, true);
                k.Var(NonEmpty(c.generationExpression), true, true);
                k.Var(c.comment, false, true);
                // Before 8.0.13 hidden is a BOOL: visible or not.
                const bool boolHidden = m_version < 80013;
                // The BOOL has its sign bit flipped, as InnoDB stores signed integers, so 0x80 is
                // 0 (visible) and 0x81 is 1. The hidden kinds 2, 3 and 4 all become 0x81 there.
                k.Fixed(1, InnoDbUInt(boolHidden ? (c.hidden == 1 ? 0x80 : 0x81) : c.hidden, 1));
                k.Var(c.options, true, true);
                // A value set by the caller wins, even for a table of another engine; without one,
                // such a table has NULL here.
                std::optional<std::string> se = c.sePrivateData;
                if (!se && innodb) se = "table_id=" + std::to_string(1000 + tableId) + ";";
                k.Var(se, true, true);
                k.Fixed(1, InnoDbUInt(c.columnKey, 1));
                // Added by hand and not through Var, because the value may be an external
                // reference. The column is the same in both cases.
                k.columns.push_back({0, false, true});
                if (c.externalType) {
                    // Space id, page number, offset and length make 4 + 4 + 4 + 8 = 20 bytes. The
                    // length is that of the type text, but the text itself is not written to page
                    // 3.
                    InnoDbValue ref(InnoDbUInt(kDictSpaceId, 4) + InnoDbUInt(3, 4) + InnoDbUInt(38, 4) +
                                    InnoDbUInt(c.columnType.size(), 8));
                    ref.external = true;
                    k.values.push_back(ref);
                } else {
                    k.values.push_back(InnoDbValue(c.columnType));
                }
                k.NullFixed(4);  // srs_id
                if (v821) k.NullBig(), k.NullBig();
                columnBitmap = k.NullBitmapBytes();
                // The column rows take the delete mark of their table, so a dropped table's
                // columns are marked along with it.
                columnRowsOut.push_back(
                    {columnId, EncodeCompactRecord(k.columns, k.values), t.deleted, &columnRows, tkey + "." + c.name});
            }
        }
    }

    std::map<std::uint32_t, std::string> pages;
    // All three roots must be reserved before the first tree is built, or its pages could take the
    // root of a later one.
    std::set<std::uint32_t> reserved = {0, 1, 2, 3, schemata.root, tables.root, columns.root};
    std::uint32_t nextFree = 100;
    TreeBuilder tree(pages, reserved, nextFree, leafBytes, nodeBytes);
    const std::uint32_t sRoot = schemata.root, tRoot = tables.root, cRoot = columns.root;
    // The trees draw on one counter, so the order of these calls decides the page numbers: extra
    // pages of schemata come first, then those of tables, then those of columns.
    schemata = tree.Build(schemaRowsOut, static_cast<std::uint16_t>(sRoot), 0x10, schemaBitmap);
    tables = tree.Build(tableRowsOut, static_cast<std::uint16_t>(tRoot), 0x11, tableBitmap);
    columns = tree.Build(columnRowsOut, static_cast<std::uint16_t>(cRoot), 0x12, columnBitmap);

    // Starts at 3 so that the file covers the first four pages whatever the roots are. For 80018
    // with one-page trees the last page is 80, and with 8 extra pages the count is 89.
    std::uint32_t last = 3;
    for (const auto& [n, _] : pages) last = std::max(last, n);
    const std::uint32_t count = last + 1 + extraPages;
    // Pages that nothing below fills stay all zero, including those between the roots and the
    // allocated pages.
    std::string file(static_cast<std::size_t>(count) * kInnoDbPageSize, '\0');
    // Page 0: the FSP header page with the server version in its FIL_PAGE_PREV field.
    std::string p0(kInnoDbPageSize, '\0');
    PutBE(p0, 8, m_version, 4);
    PutBE(p0, 12, 1, 4);
    PutBE(p0, 16, 0x01000000u, 8);
    PutBE(p0, 24, 8, 2);
    // The space id stands twice, in the page's file header and in the tablespace header at 38, and
    // the two must agree.
    PutBE(p0, 34, kDictSpaceId, 4);
    PutBE(p0, 38, kDictSpaceId, 4);
    PutBE(p0, 46, count, 4);
    PutBE(p0, 50, count, 4);
    PutBE(p0, 54, 0x4000u | 0x800u | 0x20u | 0x1u, 4);  // SDI, shared, atomic blobs, post-antelope; 16 KB pages
    // Sealed after the last field is set, because the checksum covers the page's contents.
    SealInnoDbPage(p0);
    file.replace(0, kInnoDbPageSize, p0);
    for (const auto& [n, bytes] : pages)
        file.replace(static_cast<std::size_t>(n) * kInnoDbPageSize, kInnoDbPageSize, bytes);
    return file;
}

}  // namespace velquor::test
