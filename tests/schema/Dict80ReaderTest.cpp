// The MySQL 8.0 dictionary reader over synthetic mysql.ibd files: schemas, tables and columns read back exactly
// for every known release and tree shape; damaged and unknown files end with a log line and keep what was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include "Dict80Builder.h"
#include "InnoDbPageBuilder.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "schema/Dict80Format.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

// Takes its column by value, so a builder call can be wrapped directly. Clearing defaultValue as
// well as setting hasNoDefault makes the stored default NULL; such a column is expected back as
// "not null" with an empty default of kind 0. defaultUtf8 is left as it was.
Dict80Column NotNull(Dict80Column c) {
    c.nullable = false;
    c.hasNoDefault = true;
    c.defaultValue.reset();
    return c;
}
// Puts the same text in both the readable default and the stored default value. The reader must
// give it back as kind 2, so flag ends in "1(2)" and label in "none(2)".
Dict80Column WithDefault(Dict80Column c, const std::string& utf8) {
    c.defaultUtf8 = utf8;
    c.defaultValue = utf8;
    return c;
}
// charLength is the stored length, which need not be the declared one: char(3) is given 12 and
// must read back as 3. An empty optional stands for a NULL field. Precision defaults to 0 rather
// than NULL, so the spatial columns pass std::nullopt themselves.
Dict80Column Typed(const std::string& name, std::uint8_t type, const std::string& typeText, std::uint32_t charLength,
                   std::optional<std::uint32_t> precision = 0, std::optional<std::uint32_t> scale = std::nullopt,
                   std::optional<std::uint32_t> fsp = std::nullopt) {
    Dict80Column c;
    c.name = name;
    c.type = type;
    c.columnType = typeText;
    c.charLength = charLength;
    c.numericPrecision = precision;
    c.numericScale = scale;
    c.datetimePrecision = fsp;
    return c;
}

// The two schemas, three kept tables and the rows around them that must not be kept.
std::vector<Dict80Schema> SampleSchemas() {
    // The order of these columns matters: the test compares them as a list with kOrders, so a
    // column added here needs its line at the same place there. The engine is not set, and
    // ExpectSample relies on the builder's default being "InnoDB".
    Dict80Table orders;
    orders.name = "orders";
    // Not passed through NotNull, because that would also drop the stored default value. An
    // AUTO_INCREMENT column is NOT NULL yet keeps a binary default, and
    // RowsLieWhereTheKnownFixedDistancesSay tells the two kinds apart by their null-bitmap bytes,
    // 206 for id and 207 for name.
    Dict80Column id = Dict80Builder::Int("id", 4, 10);
    id.isUnsigned = true, id.nullable = false, id.autoIncrement = true, id.columnKey = 2, id.columnType = "int(10) unsigned";
    // Type code 2 with a display width of 1 must come back as bool. Its counterpart is tiny in
    // Legacy, the same code with width 4, which must stay tinyint.
    Dict80Column flag = WithDefault(Dict80Builder::Int("flag", 2, 1), "1");
    Dict80Column qty = Dict80Builder::Int("qty", 10, 8);
    qty.isUnsigned = true, qty.zerofill = true, qty.columnType = "mediumint(8) unsigned zerofill";
    Dict80Column name = NotNull(Dict80Builder::Varchar("name", 40));
    name.comment = std::string(150, 'c');  // a comment whose length takes two bytes
    Dict80Column ts = Typed("ts", 18, "timestamp", 19, 0, std::nullopt, 0);
    // The default is an expression here, so it is given as text and as an option but not as a
    // stored value. That is what must turn into default kind 3 instead of the literal's 2.
    ts.defaultUtf8 = "CURRENT_TIMESTAMP", ts.defaultOption = "CURRENT_TIMESTAMP", ts.updateOption = "CURRENT_TIMESTAMP";
    Dict80Column bits = Typed("bits", 17, "bit(5)", 5);
    bits.options = "interval_count=0;treat_bit_as_char=0;";
    // The dictionary keeps YEAR as an unsigned zerofill number; the column is neither.
    Dict80Column year = Typed("y", 14, "year", 4);
    // With these two set, a reader that copied the flags would report "unsigned zerofill"; kOrders
    // expects an empty attribute text for y.
    year.isUnsigned = true, year.zerofill = true;
    Dict80Column pt = Typed("pt", 30, "point", 0, std::nullopt);
    pt.options = "geom_type=1;interval_count=0;";
    // The expected length has several sources. decimal(10,2) gives 10 and 2, datetime(3) and
    // time(6) give their fractional digits 3 and 6, not the stored 23 and 17, and the json
    // column's 4294967295 must come back as 65535.
    orders.columns = {
        id, flag, Dict80Builder::Int("small", 3, 6), qty, Dict80Builder::Int("big", 9, 20),
        Typed("price", 21, "decimal(10,2)", 12, 10, 2), Typed("ratio", 5, "float", 12, 12),
        Typed("dbl", 6, "double(8,3)", 8, 8, 3), Typed("born", 15, "date", 10), Typed("at", 19, "datetime(3)", 23, 0, std::nullopt, 3),
        ts, Typed("t", 20, "time(6)", 17, 0, std::nullopt, 6), year,
        name, Typed("code", 29, "char(3)", 12), Dict80Builder::Varchar("raw", 16, true),
        Typed("bin", 29, "binary(4)", 4), Dict80Builder::Text("note", 27, "text"),
        Dict80Builder::Text("lt", 26, "longtext"), Dict80Builder::Text("lb", 26, "longblob"),
        Dict80Builder::Text("tb", 24, "tinyblob"), Dict80Builder::Text("mb", 25, "mediumblob"),
        Dict80Builder::Text("b", 27, "blob"), bits, Typed("doc", 31, "json", 4294967295u), pt,
        Typed("gc", 30, "geometrycollection", 0, std::nullopt), Typed("geo", 30, "geometry", 0, std::nullopt),
    };

    // The capital L is deliberate input: ExpectSample looks the table up as "legacy" and still
    // expects the name "Legacy" in the list of tables.
    Dict80Table legacy;
    legacy.name = "Legacy";
    legacy.engine = "MyISAM";
    legacy.hidden = 3;  // kept all the same: only InnoDB tables are hidden by the engine
    legacy.columns = {NotNull(Dict80Builder::Int("id")), WithDefault(Dict80Builder::Varchar("label", 10), "none"),
                      Dict80Builder::Int("tiny", 2, 4)};

    Dict80Table view;
    view.name = "v_orders";
    view.type = 2;  // a view, whatever its engine name says
    view.columns = {Dict80Builder::Int("id")};
    // An ordinary visible table whose engine alone must keep it out; of the sample's engines just
    // InnoDB, in either spelling, and MyISAM are kept.
    Dict80Table memory;
    memory.name = "mem";
    memory.engine = "MEMORY";
    memory.columns = {Dict80Builder::Int("id")};
    // Has the same hidden value as Legacy but the builder's default engine, InnoDB, so the pair
    // shows that the value counts for one engine and not for the other.
    Dict80Table hidden;
    hidden.name = "#sql-ib1234";
    hidden.hidden = 3;
    hidden.columns = {Dict80Builder::Int("id")};
    Dict80Table dropped;
    dropped.name = "dropped";
    dropped.deleted = true;
    dropped.columns = {Dict80Builder::Int("id")};

    // The lower-case engine name must be recognised as InnoDB and still be kept as written:
    // ExpectSample wants "innodb" back.
    Dict80Table staff;
    staff.name = "staff";
    staff.engine = "innodb";
    Dict80Column status = Dict80Builder::Enum("status", false, "enum('x','y,z','it''s','back\\\\slash')");
    // The ordinals differ from the order in the list below, where dept comes fourth but has
    // ordinal 2. The reader must arrange the columns by ordinal, so kStaff has id, dept, status,
    // perms.
    status.ordinal = 3;
    Dict80Column perms = Dict80Builder::Enum("perms", true, "set('r','w','x')");
    perms.ordinal = 4;
    Dict80Column dept = NotNull(Dict80Builder::Varchar("dept", 20));
    dept.ordinal = 2;
    Dict80Column sqlHidden = Dict80Builder::Int("!hidden!idx", 9, 20);
    // Must appear neither in the column list nor in the count: staff has five columns here and
    // m_nDictColumnCount is expected to be 4.
    sqlHidden.hidden = 3;  // a functional key part
    sqlHidden.ordinal = 5;
    staff.columns = {NotNull(Dict80Builder::Int("id")), status, perms, dept, sqlHidden};

    return {{"shop", {orders, legacy, view, memory, hidden, dropped}}, {"hr", {staff}}};
}

// One column as text: name|type|code|null|attr|length|scale|auto|default(kind)|members
std::string Describe(const ColumnInfo& c) {
    // Each member is put in angle brackets because a member may hold a comma itself: "<x>,<y,z>"
    // is two members, where plain joining would give "x,y,z" and look like three.
    std::string members;
    for (const auto& m : c.m_arrValues) members += (members.empty() ? "" : ",") + std::string("<") + m + ">";
    return c.m_strName + "|" + c.m_strType + "|" + std::to_string(c.m_byType) + "|" + c.m_strNull + "|" + c.m_strAttr +
           "|" + std::to_string(c.m_nLength) + "|" + std::to_string(c.m_nScale) + "|" + std::to_string(c.m_bAutoIncrement) +
           "|" + c.m_strDefault + "(" + std::to_string(c.m_byDefaultKind) + ")|" + members;
}

// Walks the table's linked list and compares names exactly, case included; the result is null when
// no column has the name.
const ColumnInfo* Column(const TableInfo& t, const std::string& name) {
    for (const ColumnInfo* c = t.m_pFirstColumn; c; c = c->m_pNext)
        if (c->m_strName == name) return c;
    return nullptr;
}

// Keeps the order of the linked list, so comparing the result with an expected list also checks
// that the reader linked the columns in ordinal order.
std::vector<std::string> Columns(const TableInfo& t) {
    std::vector<std::string> out;
    for (const ColumnInfo* c = t.m_pFirstColumn; c; c = c->m_pNext) out.push_back(Describe(*c));
    return out;
}

// The number in parentheses is the default's kind: 0 for no default, 1 for NULL, 2 for a literal,
// 3 for CURRENT_TIMESTAMP. The type codes are the system's own, not always the stored ones: lb is
// stored as 26 like lt, but its text "longblob" makes it 166. Columns the engine adds, such as
// DB_TRX_ID, have rows in the dictionary but must not show up here.
const std::vector<std::string> kOrders = {
    "id|int|4|not null|unsigned|10|0|1|(0)|",
    "flag|bool|2|null|signed|1|0|0|1(2)|",
    "small|smallint|3|null|signed|6|0|0|NULL(1)|",
    "qty|mediumint|10|null|unsigned zerofill|8|0|0|NULL(1)|",
    "big|bigint|9|null|signed|20|0|0|NULL(1)|",
    "price|decimal|21|null|signed|10|2|0|NULL(1)|",
    "ratio|float|5|null|signed|12|0|0|NULL(1)|",
    "dbl|double|6|null|signed|8|3|0|NULL(1)|",
    "born|date|15|null|signed|10|0|0|NULL(1)|",
    "at|datetime|19|null|signed|3|0|0|NULL(1)|",
    "ts|timestamp|18|null|signed|0|0|0|CURRENT_TIMESTAMP(3)|",
    "t|time|20|null|signed|6|0|0|NULL(1)|",
    "y|year|14|null||4|0|0|NULL(1)|",
    "name|varchar|16|not null|signed|40|0|0|(0)|",
    "code|char|29|null|signed|3|0|0|NULL(1)|",
    "raw|varbinary|162|null|signed|16|0|0|NULL(1)|",
    "bin|binary|161|null|signed|4|0|0|NULL(1)|",
    "note|text|27|null|signed|65535|0|0|NULL(1)|",
    "lt|longtext|26|null|signed|65535|0|0|NULL(1)|",
    "lb|longblob|166|null|signed|65535|0|0|NULL(1)|",
    "tb|tinyblob|163|null|signed|255|0|0|NULL(1)|",
    "mb|mediumblob|164|null|signed|65535|0|0|NULL(1)|",
    "b|blob|165|null|signed|65535|0|0|NULL(1)|",
    "bits|bit|17|null|signed|5|0|0|NULL(1)|",
    "doc|json|31|null|signed|65535|0|0|NULL(1)|",
    "pt|point|168|null|signed|0|0|0|NULL(1)|",
    "gc|geometrycollection|30|null|signed|0|0|0|NULL(1)|",
    "geo|geometry|167|null|signed|0|0|0|NULL(1)|",
};
const std::vector<std::string> kLegacy = {"id|int|4|not null|signed|11|0|0|(0)|", "label|varchar|16|null|signed|10|0|0|none(2)|",
                                          "tiny|tinyint|2|null|signed|4|0|0|NULL(1)|"};
// Quotes and escapes are already undone in the members: 'it''s' becomes it's, and the doubled
// backslash becomes one. The length is 16 for both columns, whatever their members are.
const std::vector<std::string> kStaff = {
    "id|int|4|not null|signed|11|0|0|(0)|",
    "dept|varchar|16|not null|signed|20|0|0|(0)|",
    "status|enum|22|null|signed|16|0|0|NULL(1)|<x>,<y,z>,<it's>,<back\\slash>",
    "perms|set|23|null|signed|16|0|0|NULL(1)|<r>,<w>,<x>",
};

// Runs the reader against a mysql.ibd in a temporary folder. A test builds a file with
// Dict80Builder, hands its bytes to Load and then looks at the engine's schema object, the global
// application state and the log lines caught by the recording target. The engine and the
// application state outlive a single Load, so a test with several loads has to clear what it
// compares in full.
class Dict80Reader : public ::testing::Test {
protected:
    // ResetApp comes first, so that the settings below are made on a fresh state. m_bDictRead
    // starts at 0, so a 1 found after a load was set by that load.
    void SetUp() override {
        ResetApp();
        m_engine.m_hNotifyWnd = m_targetStore.get();
        CVelquorApp& app = TheApp();
        app.m_strDataFolder = m_dir.Path().string() + "/";
        app.m_strDictFilePath = (m_dir / "mysql.ibd").string();
        app.m_nServerVersion = 8;
        app.m_bDictRead = 0;
    }
    void TearDown() override {
        TheApp().m_bDictRead = 0;
        ResetApp();
    }
    // Writes the file, reads it and checks what must hold for good and damaged files alike: the
    // result is 0, the file handle is closed again and the bytes on disk are unchanged. The file
    // is read-only during the load, so an attempt to open it for writing fails for an ordinary
    // user. A second call in the same test therefore has to restore write permission before it can
    // replace the file.
    void Load(const std::string& file) {
        const fs::path path = m_dir / "mysql.ibd";
        fs::permissions(path.parent_path(), fs::perms::owner_all);
        if (fs::exists(path)) fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        WriteFile(path, file);
        fs::permissions(path, fs::perms::owner_read);  // the reader never needs more
        EXPECT_EQ(m_engine.Schema().LoadDictionary80(), 0);
        EXPECT_FALSE(m_engine.m_hDictFile.IsOpen());
        EXPECT_EQ(ReadWholeFile(path), file);
    }
    std::vector<std::string> SchemaNames() const {
        std::vector<std::string> out;
        for (const auto& s : m_engine.Schema().m_lstSchemas) out.push_back(s->m_strSchemaName);
        return out;
    }
    std::vector<std::string> TableNames() const {
        std::vector<std::string> out;
        for (const auto& s : m_engine.Schema().m_lstSchemas)
            for (const auto& t : s->m_lstTables) out.push_back(s->m_strSchemaName + "." + t->m_strTable);
        return out;
    }
    // Counts the columns of all kept tables together. The damage test only asks whether the number
    // is above zero, which tells if any row of the columns index was still used.
    std::size_t ColumnCount() const {
        std::size_t n = 0;
        for (const auto& s : m_engine.Schema().m_lstSchemas)
            for (const auto& t : s->m_lstTables)
                for (const ColumnInfo* c = t->m_pFirstColumn; c; c = c->m_pNext) ++n;
        return n;
    }
    // Matches a part of a line, so the tests can leave out page numbers and paths that depend on
    // the build.
    bool Logged(const std::string& part) const {
        auto lines = m_target().LogLines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    std::string Log() const {
        std::string all;
        for (const auto& l : m_target().LogLines()) all += l + "\n";
        return all;
    }
    // Compares the engine's state with the whole sample. The builder is needed for the table ids
    // it assigned. Callers must have emptied m_lstEnumLists, and the current target must hold no
    // line from earlier, since both are compared in full. A failing ASSERT leaves this helper
    // only, not the test that called it.
    void ExpectSample(const Dict80Builder& b) {
        ASSERT_EQ(SchemaNames(), (std::vector<std::string>{"shop", "hr"}));
        EXPECT_EQ(m_engine.Schema().m_arrSchemaNames, SchemaNames());
        EXPECT_EQ(TableNames(), (std::vector<std::string>{"shop.orders", "shop.Legacy", "hr.staff"}));
        // The lookups use other spellings than the stored names, "SHOP" for shop and "Orders" for
        // orders, because FindDictTable must ignore case in both parts.
        TableInfo* orders = m_engine.Schema().FindDictTable("SHOP", "Orders");
        TableInfo* legacy = m_engine.Schema().FindDictTable("shop", "legacy");
        TableInfo* staff = m_engine.Schema().FindDictTable("hr", "staff");
        ASSERT_TRUE(orders && legacy && staff);
        EXPECT_EQ(Columns(*orders), kOrders);
        EXPECT_EQ(Columns(*legacy), kLegacy);
        EXPECT_EQ(Columns(*staff), kStaff);
        // orders has 28 columns, of which id and name are NOT NULL, so 26 are nullable. In staff
        // id and dept are NOT NULL, which leaves 2 of 4.
        EXPECT_EQ(orders->m_nDictColumnCount, kOrders.size());
        EXPECT_EQ(orders->m_nNullableCount, kOrders.size() - 2);
        EXPECT_EQ(staff->m_nDictColumnCount, 4);
        EXPECT_EQ(staff->m_nNullableCount, 2);
        EXPECT_EQ(orders->m_strEngine, "InnoDB");
        EXPECT_EQ(staff->m_strEngine, "innodb");
        EXPECT_EQ(legacy->m_strEngine, "MyISAM");
        EXPECT_EQ(orders->m_strSchema, "shop");
        EXPECT_EQ(staff->m_strSchema, "hr");
        EXPECT_EQ(orders->m_ullDictTableId, b.tableIds.at("shop.orders"));
        EXPECT_EQ(staff->m_ullDictTableId, b.tableIds.at("hr.staff"));
        EXPECT_EQ(orders->m_pFirstColumn->m_nCollation, 255);
        EXPECT_EQ(Column(*orders, "name")->m_strComment, std::string(150, 'c'));
        // One member list per ENUM and SET column, for the save.
        std::vector<std::string> lists;
        for (const EnumValueListNode* n = m_engine.m_lstEnumLists.m_pHead; n; n = n->m_pNext)
            lists.push_back(n->m_strDatabase + "." + n->m_strTable + "." + n->m_strColumn + ":" +
                            std::to_string(n->m_arrMembers.size()));
        EXPECT_EQ(lists, (std::vector<std::string>{"hr.staff.status:4", "hr.staff.perms:3"}));
        EXPECT_EQ(TheApp().m_bDictRead, 1);
        EXPECT_EQ(m_engine.Schema().m_bDictDamaged, 0) << Log();
        EXPECT_TRUE(m_target().LogLines().empty()) << Log();
    }

    // Gives the next case an empty log, so that a line from an earlier case cannot satisfy Logged.
    // The engine holds a plain pointer to the target, which is why it must be set again as soon as
    // the old target is gone.
    void ResetTarget() {
        m_targetStore = std::make_unique<RecordingTarget>();
        m_engine.m_hNotifyWnd = m_targetStore.get();
    }

    // The order of the members matters: they are destroyed in reverse, so the engine goes first,
    // while the target it points to and the folder its file lies in still exist.
    TempDir m_dir;
    std::unique_ptr<RecordingTarget> m_targetStore = std::make_unique<RecordingTarget>();
    RecordingTarget& m_target() const { return *m_targetStore; }
    CRecoveryEngine m_engine;
};

}  // namespace

// Builds the same sample for each release and tree shape, so the expected lists stay the same and
// only the path to the rows changes. Besides the contents it checks the row stamp and the leaf
// pages the reader noted, which must equal the builder's lists in number and order.
TEST_F(Dict80Reader, SampleReadsBackExactlyForEveryReleaseAndTreeShape) {
    struct Case {
        std::uint32_t version;
        int preRelease;
        std::size_t leafBytes, nodeBytes;
    };
    const Case cases[] = {
        {80018, 0, 16000, 16000},  // every index in its root page, a leaf
        {80018, 0, 700, 16000},    // leaves under a root of node pointers
        {80018, 0, 700, 45},       // two and more levels of node pointers
        {80021, 0, 700, 45},       // four bytes of null bitmap in mysql.tables
        {80011, 0, 16000, 16000}, {80004, 0, 900, 60}, {80013, 0, 16000, 16000}, {80020, 0, 900, 16000},
        {0, 3, 900, 60},           // the pre-releases: told by their .sdi file
        {0, 2, 16000, 16000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + "/" + std::to_string(c.preRelease) + " leaf " +
                     std::to_string(c.leafBytes) + " node " + std::to_string(c.nodeBytes));
        // An .sdi file left by an earlier case could tell the reader a release other than the one
        // under test. For the pre-releases it is written again below, with the version id put
        // together from text: preRelease 3 gives 80003.
        fs::remove(m_dir / "performance_sche_3.sdi");
        if (c.preRelease)
            WriteFile(m_dir / "performance_sche_3.sdi",
                      "{\n    \"mysqld_version_id\": 8000" + std::to_string(c.preRelease) + ",\n}\n");
        Dict80Builder b(c.version, c.preRelease);
        b.leafBytes = c.leafBytes, b.nodeBytes = c.nodeBytes;
        for (auto& s : SampleSchemas()) b.Add(s);
        const std::string file = b.Build();
        // The list of member lists belongs to the engine, not to one load. ExpectSample expects
        // exactly two entries, so those of the previous case have to go first.
        m_engine.m_lstEnumLists.Clear();
        TheApp().m_bDictRead = 0;
        Load(file);
        ExpectSample(b);
        // The stamp: the last two bytes of the table row's transaction id and the first five of its roll pointer.
        const Dict80RowPlace place = b.tableRows.at("shop.orders");
        const TableInfo* orders = m_engine.Schema().FindDictTable("shop", "orders");
        ASSERT_TRUE(orders);
        // The record starts with an eight-byte id, so the transaction id lies at 8 to 13 and the
        // roll pointer at 14 to 20. Seven bytes from origin + 12 are thus bytes 12 and 13 of the
        // one and 14 to 18 of the other; the stamp's eighth byte must be zero.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(orders->m_byDictStamp), 8),
                  file.substr(place.page * kInnoDbPageSize + place.origin + 12, 7) + std::string(1, '\0'));
        EXPECT_EQ(m_engine.Schema().m_arrColumnsPages, b.columns.leaves);
        EXPECT_EQ(m_engine.Schema().m_arrTablesPages, b.tables.leaves);
        EXPECT_EQ(m_engine.Schema().m_arrSchemataPages, b.schemata.leaves);
        // These two checks guard the test itself: if the builder packed its pages differently, the
        // small limits might no longer give several levels or leaves, and the case would pass
        // without testing them.
        if (c.nodeBytes < 100) {
            EXPECT_GE(b.columns.rootLevel, 2);
        }
        if (c.leafBytes < 1000) {
            EXPECT_GE(b.tables.leaves.size(), 3u);
        }
    }
}

TEST_F(Dict80Reader, RowsLieWhereTheKnownFixedDistancesSay) {
    // The dictionary's column lists put the fields of ordinary rows at the distances from the record origin
    // that are known from real files: the name lengths in the header, the names at origin + 29, the type code
    // and the flags after the ordinal position; and the null-bitmap bytes of the known row kinds.
    for (std::uint32_t version : {80018u, 80021u}) {
        Dict80Builder b(version);
        for (auto& s : SampleSchemas()) b.Add(s);
        const std::string file = b.Build();
        // A negative delta reads the part stored before the origin. There the five bytes nearest
        // the origin are the record header, then comes the null bitmap and then the field lengths,
        // both running backwards. With one bitmap byte, at -6, the first length is at -7, as in
        // the schema row.
        auto byte = [&](const Dict80RowPlace& p, int delta) {
            return static_cast<unsigned char>(file[p.page * kInnoDbPageSize + p.origin + delta]);
        };
        const Dict80RowPlace s = b.schemaRows.at("shop");
        EXPECT_EQ(byte(s, -7), 4);  // "shop"
        EXPECT_EQ(file.substr(s.page * kInnoDbPageSize + s.origin + 29, 4), "shop");
        const Dict80RowPlace t = b.tableRows.at("shop.orders");
        // The tables rows of 8.0.18 have three bitmap bytes, -6 to -8, so the name's length is at
        // -9. The fourth byte in 8.0.21 moves it to -10. Only what lies before the origin shifts;
        // the positions after it are the same for both versions.
        const int shift = version == 80021 ? 1 : 0;
        EXPECT_EQ(byte(t, -9 - shift), 6);   // "orders"
        EXPECT_EQ(byte(t, -10 - shift), 6);  // "InnoDB"
        EXPECT_EQ(file.substr(t.page * kInnoDbPageSize + t.origin + 29, 6), "orders");
        EXPECT_EQ(file.substr(t.page * kInnoDbPageSize + t.origin + 36, 6), "InnoDB");  // after the table type
        // The offset is the start of the engine name plus the widths that follow: 36 + 6 + 4 + 1 +
        // 8 = 55. It holds only while the engine name has six letters and the comment is empty.
        EXPECT_EQ(byte(t, 36 + 6 + 4 + 1 + 8), 1);  // hidden 'Visible' right after the collation (empty comment)
        const Dict80RowPlace c = b.columnRows.at("shop.orders.small");
        EXPECT_EQ(byte(c, -9), 5);
        EXPECT_EQ(file.substr(c.page * kInnoDbPageSize + c.origin + 29, 5), "small");
        // The name starts at 29 and has 5 letters, then come 4 bytes of ordinal position, so the
        // type code is at 38 and the flags follow one byte each. InnoDB stores signed integers
        // with the sign bit flipped, so a 1 is 0x81 and a 0 is 0x80.
        EXPECT_EQ(byte(c, 29 + 5 + 4), 3);         // type code
        EXPECT_EQ(byte(c, 29 + 5 + 5), 0x81);      // nullable
        EXPECT_EQ(byte(c, 29 + 5 + 6), 0x80);      // zerofill
        EXPECT_EQ(byte(c, 29 + 5 + 7), 0x80);      // unsigned
        if (version == 80018) {
            EXPECT_EQ(byte(b.columnRows.at("shop.orders.DB_TRX_ID"), -8), 5);  // engine-hidden: no options, no SRS
        }
        // The two values differ in the lowest bit alone, the one for the default value: 207 has it
        // set because name has none, while 206 has it clear because id keeps one.
        EXPECT_EQ(byte(b.columnRows.at("shop.orders.name"), -7), 207);      // no default
        EXPECT_EQ(byte(b.columnRows.at("shop.orders.id"), -7), 206);        // AUTO_INCREMENT: a binary default only
        EXPECT_EQ(byte(b.columnRows.at("shop.orders.id"), 29 + 2 + 4 + 4 + 4 + 8 + 8 + 1 + 4), 0x81);  // its flag
    }
}

// "Mysql" differs from the server's own schema only in case and "sys2" only by a suffix, so a
// filter that ignored case or compared beginnings would drop them. sys2 also shows that a schema
// without tables is kept.
TEST_F(Dict80Reader, SchemaFilterIsExactAndCaseSensitive) {
    Dict80Builder b;
    Dict80Table t;
    t.name = "t";
    t.columns = {Dict80Builder::Int("a")};
    b.Add({"Mysql", {t}}).Add({"sys2", {}});
    Load(b.Build());
    EXPECT_EQ(SchemaNames(), (std::vector<std::string>{"Mysql", "sys2"}));
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"Mysql.t"}));

    // Only the server's own schemas: nothing is kept, nothing is logged.
    Dict80Builder none;
    // The second load must also clear what the first one left, or Mysql and sys2 would still be in
    // the lists.
    Load(none.Build());
    EXPECT_TRUE(m_engine.Schema().m_lstSchemas.empty());
    EXPECT_TRUE(m_engine.Schema().m_arrSchemaNames.empty());
    EXPECT_TRUE(m_target().LogLines().empty()) << Log();
}

TEST_F(Dict80Reader, ReleasesAndTheirRootPages) {
    using dict80::ReleaseOfServerVersion;
    using dict80::RootsOf;
    // Puts the three roots in the order schemata, tables, columns, so one comparison covers them
    // all. A release with no known layout gives three zeros.
    auto roots = [](std::uint32_t v) {
        auto r = RootsOf(ReleaseOfServerVersion(v));
        return std::vector<int>{r.schemata, r.tables, r.columns};
    };
    // The version byte is the low byte of the version number: 80017 is 0x13891, and 0x91 is 145.
    EXPECT_EQ(roots(80017), (std::vector<int>{65, 80, 25}));  // version byte 145
    EXPECT_EQ(roots(80021), (std::vector<int>{65, 80, 25}));
    EXPECT_EQ(roots(80013), (std::vector<int>{62, 77, 22}));  // 141
    EXPECT_EQ(roots(80011), (std::vector<int>{62, 76, 22}));  // 139
    EXPECT_EQ(roots(80004), (std::vector<int>{62, 76, 22}));  // 132
    EXPECT_EQ(roots(80022), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(roots(80005), (std::vector<int>{0, 0, 0}));
    // A version number whose low byte is known but which is no 8.0 release.
    EXPECT_EQ(roots(0x01013892), (std::vector<int>{0, 0, 0}));

    // A later release without an .sdi file: no roots, a clear line, the read counts as done.
    Dict80Builder later(80022);
    Load(later.Build());
    EXPECT_EQ(m_engine.Schema().m_nDictVersionByte, 150);
    EXPECT_EQ(m_engine.Schema().m_nRootSchemata + m_engine.Schema().m_nRootTables + m_engine.Schema().m_nRootColumns,
              0);
    EXPECT_TRUE(Logged("was written by MySQL 8.0.22, whose dictionary layout is not known")) << Log();
    EXPECT_TRUE(m_engine.Schema().m_lstSchemas.empty());
    EXPECT_EQ(TheApp().m_bDictRead, 1);

    // No version and no .sdi file.
    Load(Dict80Builder(0, 3).Build());
    // The builder writes version number 0 for a pre-release, and this folder holds no .sdi file to
    // name it, so the reader has nothing to go by and must say so.
    EXPECT_TRUE(Logged("names no MySQL release whose dictionary layout is known (version number 0)")) << Log();
    EXPECT_TRUE(m_engine.Schema().m_lstSchemas.empty());

    // A known release after two unknown ones: the version byte and the roots must be set anew by
    // each load.
    Dict80Builder known(80017);
    Load(known.Build());
    EXPECT_EQ(m_engine.Schema().m_nDictVersionByte, 145);
    EXPECT_EQ(m_engine.Schema().m_nRootSchemata, 65);
    EXPECT_EQ(m_engine.Schema().m_nRootTables, 80);
    EXPECT_EQ(m_engine.Schema().m_nRootColumns, 25);
}

// The roots come from the file itself: a data folder whose dictionary indexes do not begin where a fresh
// one of its release has them (a real 8.0.18 mysql.ibd had 67/82/25 for the usual 65/80/25) is read whole,
// also when the usual pages are the roots of the other dictionary indexes; a file without such a root says
// so instead of giving no tables.
TEST_F(Dict80Reader, RootPagesAreFoundInTheTablespace) {
    // In the second case the usual pages 65, 80 and 25 are all roots, but of the wrong indexes:
    // schemata is on 80, tables on 25 and columns on 65. A reader that only checked that a usual
    // page is some root would mix up the rows. The expected roots are taken from the builder, so
    // the 0 in the first case needs no known page.
    struct Case {
        const char* what;
        std::uint16_t schemata, tables, columns;
    } cases[] = {
        {"moved on by two pages", 67, 82, 0},
        {"each on another's usual page", 80, 25, 65},
        {"two levels, moved", 90, 91, 92},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dict80Builder b(80018);
        b.rootSchemata = c.schemata, b.rootTables = c.tables, b.rootColumns = c.columns;
        if (c.schemata == 90) b.leafBytes = 700, b.nodeBytes = 45;
        for (auto& s : SampleSchemas()) b.Add(s);
        m_engine.m_lstEnumLists.Clear();
        TheApp().m_bDictRead = 0;
        ResetTarget();
        Load(b.Build());
        ExpectSample(b);
        EXPECT_EQ(m_engine.Schema().m_nRootSchemata, b.schemata.root);
        EXPECT_EQ(m_engine.Schema().m_nRootTables, b.tables.root);
        EXPECT_EQ(m_engine.Schema().m_nRootColumns, b.columns.root);
        EXPECT_FALSE(Logged("damaged")) << Log();
    }

    // The schemata index gone (its root page wiped) while the usual page holds the tables index: a clear line,
    // and nothing read from the wrong index.
    Dict80Builder b(80018);
    // The tables index sits on 65, the usual page of the schemata index, whose real root on 67 is
    // wiped below. The reader must notice that page 65 belongs to another index and not take table
    // rows for schemas.
    b.rootSchemata = 67, b.rootTables = 65;
    for (auto& s : SampleSchemas()) b.Add(s);
    std::string file = b.Build();
    file.replace(static_cast<std::size_t>(b.schemata.root) * kInnoDbPageSize, kInnoDbPageSize,
                 std::string(kInnoDbPageSize, '\0'));
    m_engine.m_lstEnumLists.Clear();
    TheApp().m_bDictRead = 0;
    ResetTarget();
    Load(file);
    EXPECT_TRUE(Logged("has no root page of the schemata index")) << Log();
    EXPECT_TRUE(m_engine.Schema().m_lstSchemas.empty());
    EXPECT_EQ(m_engine.Schema().m_bDictDamaged, 1);
    EXPECT_EQ(TheApp().m_bDictRead, 1);
}

// A stop before the read leaves m_bDictRead at 0, so the read does not count as done. A file that
// cannot be opened does count as done, with a log line. Load is not used because it would create
// the file.
TEST_F(Dict80Reader, StopFlagAndMissingFile) {
    TheApp().m_bStop = 1;
    EXPECT_EQ(m_engine.Schema().LoadDictionary80(), 0);
    EXPECT_EQ(TheApp().m_bDictRead, 0);
    TheApp().m_bStop = 0;

    EXPECT_EQ(m_engine.Schema().LoadDictionary80(), 0);  // no mysql.ibd in the folder
    EXPECT_EQ(TheApp().m_bDictRead, 1);
    EXPECT_TRUE(m_engine.Schema().m_lstSchemas.empty());
    EXPECT_TRUE(Logged("cannot be opened")) << Log();
}

// The member list is in the type text, so it cannot be given when that text lies elsewhere. The
// column must still be kept, with its code and an empty list, and the column after it must be read
// as usual.
TEST_F(Dict80Reader, ColumnTypeStoredOutsideItsRow) {
    Dict80Builder b;
    Dict80Table t;
    t.name = "t";
    Dict80Column e = Dict80Builder::Enum("e", false, "enum('a','b')");
    e.externalType = true;
    t.columns = {Dict80Builder::Int("id"), e, Dict80Builder::Varchar("v", 5)};
    b.Add({"s", {t}});
    Load(b.Build());
    TableInfo* table = m_engine.Schema().FindDictTable("s", "t");
    ASSERT_TRUE(table);
    EXPECT_EQ(Columns(*table), (std::vector<std::string>{"id|int|4|null|signed|11|0|0|NULL(1)|",
                                                          "e|enum|22|null|signed|16|0|0|NULL(1)|",
                                                          "v|varchar|16|null|signed|5|0|0|NULL(1)|"}));
    EXPECT_TRUE(Logged("The type of column s.t.e is stored outside its row of the data dictionary")) << Log();
}

// Each case damages a freshly built sample in one place and states the log line and how much must
// survive. Since the sample has two schemas and three tables, smaller numbers show what the damage
// costs.
TEST_F(Dict80Reader, DamagedFilesEndCleanlyAndKeepWhatWasRead) {
    struct Case {
        const char* what;
        std::function<void(std::string&, Dict80Builder&)> damage;
        const char* logged;
        std::size_t schemas, tables;  // what is still read
        bool someColumns;
    };
    const std::uint32_t P = kInnoDbPageSize;
    auto lastLeaf = [](const Dict80Builder::IndexPages& i) { return i.leaves.back(); };
    // Offset 54 of page 0 holds the tablespace flags: 38 bytes of page header plus 16 into the
    // tablespace header. Bits 6 to 9 give the page size, so 3 << 6 means 512 << 3 = 4096 bytes,
    // the 4 KB in the message.
    const Case cases[] = {
        // The last pages are gone: those of the columns index's upper levels.
        {"cut file", [&](std::string& f, Dict80Builder& b) { f.resize(static_cast<std::size_t>(b.columns.inner[0]) * P + 100); },
         "the file is cut short", 2, 3, false},
        {"shorter than a page", [](std::string& f, Dict80Builder&) { f.resize(9000); }, "is shorter than one page", 0, 0, false},
        {"not a tablespace", [](std::string& f, Dict80Builder&) { f.replace(0, 64, std::string(64, 'x')); },
         "is not an InnoDB tablespace", 0, 0, false},
        {"encrypted", [](std::string& f, Dict80Builder&) { Dict80Builder::Patch(f, 0, 54, 0x4000 | 0x2000 | 0x21, 4); },
         "is encrypted", 0, 0, false},
        {"4 KB pages", [](std::string& f, Dict80Builder&) { Dict80Builder::Patch(f, 0, 54, 0x21 | (3 << 6), 4); },
         "has pages of 4 KB", 0, 0, false},
        {"leaf chain loops", [&](std::string& f, Dict80Builder& b) {
             // Offset 12 of a page is the number of the next leaf. The loop closes only after the
             // last leaf, so the rows before it have been met and all tables stay.
             Dict80Builder::Patch(f, lastLeaf(b.columns), 12, b.columns.leaves.front(), 4);
             Dict80Builder::Reseal(f, lastLeaf(b.columns));
         }, "the leaf pages of the columns index loop back to page", 2, 3, true},
        // The page holding shop's tables leads into the columns index: hr.staff, on a later page, is lost.
        {"leaf chain into another index", [&](std::string& f, Dict80Builder& b) {
             // The numbers expected below hold only if both shop tables share a page and staff
             // lies on a later one; then leaving the chain after shop's page costs exactly one
             // table.
             ASSERT_EQ(b.tableRows.at("shop.orders").page, b.tableRows.at("shop.Legacy").page);
             ASSERT_NE(b.tableRows.at("shop.orders").page, b.tableRows.at("hr.staff").page);
             Dict80Builder::Patch(f, b.tableRows.at("shop.orders").page, 12, b.columns.leaves.front(), 4);
         }, "is not a leaf page of the tables index", 2, 2, true},
        {"node pointer loops", [&](std::string& f, Dict80Builder& b) {
             const Dict80RowPlace root{b.columns.root, 0};
             // Finds the first node pointer. Infimum's origin is at 99, and the two bytes before
             // it, high byte first, give the distance to the next record. A distance of 26 leads
             // to 125; the mask keeps the sum within the 16 KB page, so a negative distance such
             // as 0xFFF0 works too and gives 83.
             const std::uint32_t first = (99 + (static_cast<unsigned char>(f[root.page * P + 97]) << 8 |
                                                static_cast<unsigned char>(f[root.page * P + 98]))) & 0x3FFF;
             // The key in these node pointers is the eight-byte id, so the child page number
             // starts at origin + 8. Pointing the leftmost one at the root itself stops the way
             // down before any leaf, hence no columns.
             Dict80Builder::Patch(f, root.page, first + 8, b.columns.root, 4);
         }, "the node pointers of the columns index lead back to page", 2, 3, false},
        {"node pointer past the end", [&](std::string& f, Dict80Builder& b) {
             const std::uint32_t root = b.tables.root;
             const std::uint32_t first = (99 + (static_cast<unsigned char>(f[root * P + 97]) << 8 |
                                                static_cast<unsigned char>(f[root * P + 98]))) & 0x3FFF;
             Dict80Builder::Patch(f, root, first + 8, 999999, 4);
         }, "lies past the end of the file", 2, 0, false},
        {"root is an empty page", [&](std::string& f, Dict80Builder& b) {
             // A wiped page also loses its own page number, which is how the reader tells that
             // page 65 is not what it should be. Without schemas nothing below them is kept
             // either.
             f.replace(static_cast<std::size_t>(b.schemata.root) * P, P, std::string(P, '\0'));
         }, "the root page of the schemata index: page 65 carries the page number 0", 0, 0, false},
        {"record pointer to itself", [&](std::string& f, Dict80Builder& b) {
             const Dict80RowPlace p = b.columnRows.at("shop.orders.price");
             // The two bytes before the origin hold the distance to the next record, so 0 makes
             // the record its own successor. Columns from other places are still expected.
             Dict80Builder::Patch(f, p.page, p.origin - 2, 0, 2);
         }, "run in a circle", 2, 3, true},
        {"record pointer out of the page", [&](std::string& f, Dict80Builder& b) {
             const Dict80RowPlace p = b.columnRows.at("shop.orders.price");
             Dict80Builder::Patch(f, p.page, p.origin - 2, 0x3000, 2);
         }, "outside its records", 2, 3, true},
        {"length past the page", [&](std::string& f, Dict80Builder& b) {
             const Dict80RowPlace p = b.columnRows.at("shop.orders.name");
             // Lengths above 127 in such a field take two bytes, the first with 0x80 set. The
             // comment's 150 is stored as 0x80 0x96; changing the first to 0xBF keeps the 0x96 and
             // gives 0x3F96, or 16278 bytes, more than the page has left after the row.
             Dict80Builder::Patch(f, p.page, p.origin - 10, 0xBF, 1);  // the comment's length: 0x3F96 bytes
         }, "field comment of the record at offset", 2, 3, true},
        {"unknown record layout", [&](std::string& f, Dict80Builder& b) {
             const Dict80RowPlace p = b.tableRows.at("shop.Legacy");
             // Sets a bit in the first byte of the record header, outside the fields. Only this
             // row may be given up: orders and staff remain, so two tables are expected.
             f[p.page * P + p.origin - 5] = static_cast<char>(f[p.page * P + p.origin - 5] | 0x80);
         }, "is stored in a layout this reader does not know", 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dict80Builder b;
        // Small limits give every case a tree with several leaves and levels, which the cases
        // about leaf chains and node pointers need in order to have something to damage.
        b.leafBytes = 700, b.nodeBytes = 45;
        for (auto& s : SampleSchemas()) b.Add(s);
        std::string file = b.Build();
        c.damage(file, b);
        m_engine.m_lstEnumLists.Clear();
        TheApp().m_bDictRead = 0;
        ResetTarget();
        Load(file);
        EXPECT_TRUE(Logged(c.logged)) << Log();
        EXPECT_EQ(m_engine.Schema().m_lstSchemas.size(), c.schemas) << Log();
        std::size_t tables = 0;
        for (const auto& s : m_engine.Schema().m_lstSchemas) tables += s->m_lstTables.size();
        EXPECT_EQ(tables, c.tables) << Log();
        // Compared as a yes or no, because the number of columns that survive depends on how the
        // builder spread the rows over the pages.
        EXPECT_EQ(ColumnCount() > 0, c.someColumns) << Log();
        EXPECT_EQ(TheApp().m_bDictRead, 1);
    }
}
