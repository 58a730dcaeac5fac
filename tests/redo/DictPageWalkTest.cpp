// The B-tree walk of the system tablespace: node-pointer levels and SYS_TABLES leaves in the old (redundant)
// row format, on tablespaces written here page by page, damaged ones included.
#include <gtest/gtest.h>

#include <fstream>

#include "RedoLogBuilder.h"
#include "RedoTestSupport.h"

namespace velquor::test {
namespace {

constexpr std::size_t kPage = 16384;

// One page in the old row format: the records are linked from the infimum in the order they are added.
class OldFormatPage {
public:
    OldFormatPage(std::uint32_t pageNo, std::uint16_t level) : m_bytes(kPage, '\0') {
        Put(4, pageNo, 4);
        Put(64, level, 2);
        Put(99, 116, 2);  // the infimum points at the supremum until a record is added
    }
    // Adds a record of these fields; long offsets: two bytes per field end (a record of 128 bytes or more).
    void Add(const std::vector<std::string>& fields, bool deleted = false, bool longOffsets = false) {
        const std::size_t extra = fields.size() * (longOffsets ? 2 : 1) + 6;
        const std::size_t origin = m_free + extra;
        std::size_t end = 0, data = origin;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            end += fields[i].size();
            if (longOffsets)
                Put(origin - 8 - 2 * i, end, 2);
            else
                Put(origin - 7 - i, end, 1);
            m_bytes.replace(data, fields[i].size(), fields[i]);
            data += fields[i].size();
        }
        m_bytes[origin - 6] = static_cast<char>(deleted ? 0x20 : 0);
        Put(origin - 4, (fields.size() << 1) | (longOffsets ? 0 : 1), 2);
        Put(origin - 2, 116, 2);
        Put(m_last - 2, origin, 2);  // the record before points at this one
        m_last = origin;
        m_free = data;
        Put(54, ++m_count, 2);
    }
    void Put(std::size_t at, std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i, v >>= 8) m_bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
    }
    std::string m_bytes;
    std::size_t m_free = 130;
    std::size_t m_last = 101;  // the infimum's origin
    std::uint16_t m_count = 0;
};

std::string NodePointer(std::uint32_t child) { return RedoLogBuilder::BigEndian(child, 4); }

std::vector<std::string> SysTablesRow(const std::string& name, std::uint64_t id) {
    using B = RedoLogBuilder;
    return {name, B::BigEndian(0x300, 6), B::BigEndian(0, 7), B::BigEndian(id, 8), B::BigEndian(0x80000003u, 4),
            B::BigEndian(1, 4), B::BigEndian(0, 8), B::BigEndian(0, 4), std::string(), B::BigEndian(id, 4)};
}

void WriteTablespace(const std::filesystem::path& path, std::map<std::uint32_t, OldFormatPage> pages, std::uint32_t count) {
    std::string bytes(kPage * count, '\0');
    for (auto& [no, page] : pages) bytes.replace(no * kPage, kPage, page.m_bytes);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class DictPageWalk : public ::testing::Test {
protected:
    CRecoveryEngine& Open(std::map<std::uint32_t, OldFormatPage> pages, std::uint32_t count = 16) {
        WriteTablespace(m_dir / "ibdata1", std::move(pages), count);
        CRecoveryEngine& e = FreshEngine(m_dir.Path(), &m_target);
        EXPECT_TRUE(e.m_hDictFile.Open(m_dir / "ibdata1"));
        return e;
    }
    TempDir m_dir;
    RecordingTarget m_target;
};

TEST_F(DictPageWalk, CollectsTheChildrenOfALevelInPageAndRecordOrder) {
    OldFormatPage a(3, 1), b(4, 1), empty(5, 1);
    a.Add({"db/a", NodePointer(10)});
    a.Add({"db/b", NodePointer(11)});
    a.Add({"db/key-of-twelve", NodePointer(12)});  // a longer key: the pointer follows it
    b.Add({"db/d", NodePointer(13)});
    b.Add({std::string(200, 'x'), NodePointer(14)}, false, true);  // two-byte field offsets
    CRecoveryEngine& e = Open({{3, a}, {4, b}, {5, empty}});
    e.Redo().m_arrLevelPages = {3, 5, 4};
    e.Redo().CollectChildPageNumbers();
    EXPECT_EQ(e.Redo().m_arrChildPages, (std::vector<std::uint64_t>{10, 11, 12, 13, 14}));
}

TEST_F(DictPageWalk, AnEmptyLevelGivesNothingAndMakesAndRemovesTheBar) {
    CRecoveryEngine& e = Open({});
    e.Redo().m_arrLevelPages.clear();
    e.Redo().m_arrChildPages = {99};
    e.Redo().CollectChildPageNumbers();
    EXPECT_TRUE(e.Redo().m_arrChildPages.empty());
    const auto msgs = m_target.Messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].wParam, kProgressCreate);
    EXPECT_EQ(msgs[0].lParam, 0);
    EXPECT_EQ(msgs[1].wParam, kProgressFinish);
}

TEST_F(DictPageWalk, ADamagedTreeCannotLoop) {
    OldFormatPage a(3, 1);
    a.Add({"db/a", NodePointer(3)});   // back to itself
    a.Add({"db/b", NodePointer(40)});  // beyond the file
    a.Add({"db/c", NodePointer(6)});
    a.Put(54, 5000, 2);  // a record count far above what the list holds
    CRecoveryEngine& e = Open({{3, a}});
    e.Redo().m_setVisitedDictPages = {3};
    e.Redo().m_arrLevelPages = {3, 3, 77};
    e.Redo().CollectChildPageNumbers();
    EXPECT_EQ(e.Redo().m_arrChildPages, (std::vector<std::uint64_t>{40, 6}));
}

TEST_F(DictPageWalk, SysTablesIsReadFromItsLeavesBelowRootPage8) {
    OldFormatPage root(8, 1), left(9, 0), right(10, 0);
    root.Add({"SYS_FOREIGN", NodePointer(9)});
    root.Add({"shop/orders", NodePointer(10)});
    left.Add(SysTablesRow("SYS_FOREIGN", 11));
    left.Add(SysTablesRow("mysql/plugin", 16));
    left.Add(SysTablesRow("MySQL/user", 17));
    right.Add(SysTablesRow("shop/orders", 200));
    right.Add(SysTablesRow("/t1", 201));
    right.Add(SysTablesRow("shop/dropped", 202), true);
    right.Add(SysTablesRow("shop/lines", 20000));
    CRecoveryEngine& e = Open({{8, root}, {9, left}, {10, right}});
    e.m_hDictFile.Close();
    const auto entries = e.Redo().ListSysTablesEntries((m_dir / "ibdata1").string());
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0].name, "SYS_FOREIGN");
    EXPECT_EQ(entries[3].name, "shop/orders");
    EXPECT_EQ(entries[3].tableId, 200u);
    EXPECT_EQ(entries[3].nCols, 0x80000003u);
    EXPECT_TRUE(entries[5].deleteMarked);
    EXPECT_FALSE(e.m_hDictFile.IsOpen());

    // The user tables: internal ones, the mysql schema (in any case) and an empty database are left out.
    e.Redo().m_fnLoadTableDefinition = [](const std::string&, const std::string&) { return std::string(); };
    e.Redo().ReadSysTablesFromIbdata((m_dir / "ibdata1").string());
    std::vector<std::string> names;
    for (const auto& t : TheApp().m_arrTables) names.push_back(t->m_strDatabase + "/" + t->m_strTable);
    EXPECT_EQ(names, (std::vector<std::string>{"shop/orders", "shop/dropped", "shop/lines"}));
    EXPECT_EQ(e.Redo().m_schemaReader.EncodedTableId(), 0xC04E20u);  // the last one's id, 20000, as the log stores it
    EXPECT_EQ(e.Redo().FindTableByEncodedId(0x80C8), TheApp().m_arrTables[0].get());
    EXPECT_EQ(TheApp().m_arrTables[0]->m_nColumnCount, 3u);
}

TEST_F(DictPageWalk, ARootThatIsNotPage8OrTooDeepGivesNoTable) {
    OldFormatPage wrong(9, 0);
    wrong.Add(SysTablesRow("shop/orders", 200));
    CRecoveryEngine& e = Open({{8, wrong}});
    e.m_hDictFile.Close();
    EXPECT_TRUE(e.Redo().ListSysTablesEntries((m_dir / "ibdata1").string()).empty());
    OldFormatPage deep(8, 6);
    deep.Add({"shop/orders", NodePointer(9)});
    CRecoveryEngine& e2 = Open({{8, deep}});
    e2.m_hDictFile.Close();
    EXPECT_TRUE(e2.Redo().ListSysTablesEntries((m_dir / "ibdata1").string()).empty());
    EXPECT_TRUE(e2.Redo().ListSysTablesEntries((m_dir / "no-such-ibdata1").string()).empty());
}

}  // namespace
}  // namespace velquor::test
