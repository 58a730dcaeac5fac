// The InnoDB page builder and the compact-record reader against pages a MySQL 8.0.18 server wrote
// (../shared/fixtures/ibd80): the builder must give the same bytes, the reader must read the same fields.
#include <gtest/gtest.h>

#include "InnoDbPageBuilder.h"
#include "TestSupport.h"
#include "platform/File.h"
#include "schema/Dict80Format.h"
#include "schema/Dict80Walk.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

std::string PageOf(const std::string& file, std::uint32_t no) { return file.substr(no * kInnoDbPageSize, kInnoDbPageSize); }

dict80::Page AsPage(const std::string& bytes) {
    dict80::Page p;
    std::copy(bytes.begin(), bytes.begin() + kInnoDbPageSize, p.bytes.begin());
    return p;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The first byte at which two pages differ, as text, or "" when they are equal.
std::string FirstDifference(const std::string& a, const std::string& b) {
    // The checksum last: it differs whenever anything else does.
    for (std::size_t i = 4; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return "offset " + std::to_string(i) + ": built " + std::to_string(static_cast<unsigned char>(a[i])) +
                   ", real " + std::to_string(static_cast<unsigned char>(b[i]));
    for (std::size_t i = 0; i < 4 && i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return "offset " + std::to_string(i) + ": built " + std::to_string(static_cast<unsigned char>(a[i])) +
                   ", real " + std::to_string(static_cast<unsigned char>(b[i]));
    return a.size() == b.size() ? "" : "sizes differ";
}

// tb12 (nullcolumn/tb12.sql): id INT NOT NULL AUTO_INCREMENT, a BIGINT, b VARCHAR(32) NOT NULL, c VARCHAR(32),
// d VARCHAR(32), e TEXT NOT NULL, f VARCHAR(32); utf8mb4, so a VARCHAR(32) has at most 128 bytes.
const std::vector<InnoDbColumn> kTb12Columns = {
    {4, false, false}, {6, false, false}, {7, false, false}, {8, true, false}, {0, false, false},
    {0, true, false},  {0, true, false},  {0, false, true},  {0, true, false},
};

}  // namespace

TEST(Dict80Page, BuilderGivesTheRealLeafPageByteForByte) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    const std::string real = PageOf(ReadWholeFile(fixtures / "ibd80/mysql-8.0.18/nullcolumn/tb12.ibd"), 4);

    // The four rows of tb12.sql with the transaction ids and roll pointers the server gave them.
    struct Row {
        int id;
        std::optional<std::int64_t> a;
        std::string tag;
        bool c, f;
        std::uint64_t trx, roll;
    };
    const Row rows[] = {{1, 1, "a1", true, true, 0x128a, 0x82000000e90110},
                        {2, 999, "a2", true, false, 0x128b, 0x81000000e80110},
                        {3, 2, "a3", false, false, 0x1290, 0x82000000ed0110},
                        {4, 3, "a4", false, true, 0x1291, 0x81000000eb0110}};
    InnoDbPageBuilder b(4, 0x1a, 0xab);
    b.lsn = 0x0200f440;
    b.segLeaf = InnoDbUInt(0x1a, 4) + InnoDbUInt(2, 4) + InnoDbUInt(0x272, 2);
    b.segTop = InnoDbUInt(0x1a, 4) + InnoDbUInt(2, 4) + InnoDbUInt(0x1b2, 2);
    for (const Row& r : rows) {
        const std::string text = Repeat(r.tag, 16);
        std::vector<InnoDbValue> v = {InnoDbInt(r.id, 4), InnoDbUInt(r.trx, 6), InnoDbUInt(r.roll, 7),
                                      r.a ? InnoDbValue(InnoDbInt(*r.a, 8)) : InnoDbValue::Null(), text,
                                      r.c ? InnoDbValue(text) : InnoDbValue::Null(), text, text,
                                      r.f ? InnoDbValue(text) : InnoDbValue::Null()};
        ASSERT_TRUE(b.Insert(EncodeCompactRecord(kTb12Columns, v), InnoDbInt(r.id, 4)));
    }
    const std::string built = b.Build();
    EXPECT_EQ(FirstDifference(built, real), "");
}

TEST(Dict80Page, BuilderGivesTheRealNodePointerPage) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    // The root of tb13's clustered index (deletion/tb13.sql, INT primary key): one level of node pointers,
    // inserted as the leaves split, so the heap order is not the key order. Column c is nullable, so each node
    // pointer carries the index's one-byte null bitmap too.
    const std::string real = PageOf(ReadWholeFile(fixtures / "ibd80/mysql-8.0.18/deletion/tb13.ibd"), 4);
    const std::pair<int, std::uint32_t> pointers[] = {{1, 7},     {2844, 8},  {391, 9},   {2628, 28}, {911, 14},
                                                      {2412, 25}, {1431, 20}, {2196, 24}, {1951, 23}};
    InnoDbPageBuilder b(4, 9, 0x9c, 1);
    b.lsn = 0x02680510;
    b.segLeaf = InnoDbUInt(9, 4) + InnoDbUInt(2, 4) + InnoDbUInt(0x272, 2);
    b.segTop = InnoDbUInt(9, 4) + InnoDbUInt(2, 4) + InnoDbUInt(0x1b2, 2);
    bool first = true;
    for (const auto& [id, child] : pointers) {
        ASSERT_TRUE(b.Insert(EncodeNodePointer(InnoDbInt(id, 4), child, 1), InnoDbInt(id, 4),
                             first ? 0x10 : 0));  // the leftmost pointer of a level carries the min-rec flag
        first = false;
    }
    // The split path leaves its own insert hints; everything else is what plain inserts give.
    b.lastInsert = 0x8c, b.direction = 2, b.nDirection = 3;
    EXPECT_EQ(FirstDifference(b.Build(), real), "");
}

TEST(Dict80Page, ReaderChecksumAndRecordsOfRealPages) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    const fs::path dir = fixtures / "ibd80/mysql-8.0.18";
    // Every written page of the real files carries the checksum the reader computes.
    int checked = 0;
    for (const char* f : {"nullcolumn/tb12.ibd", "deletion/tb13.ibd", "pk/tb24.ibd", "column/enum/tb25.ibd"}) {
        const std::string file = ReadWholeFile(dir / f);
        for (std::uint32_t n = 0; n < file.size() / kInnoDbPageSize; ++n) {
            dict80::Page p = AsPage(PageOf(file, n));
            if (p.U32(0) == 0 && p.PageNumber() == 0 && n != 0) continue;  // never written
            EXPECT_EQ(dict80::PageChecksumCrc32(p), p.U32(0)) << f << " page " << n;
            ++checked;
        }
    }
    EXPECT_GT(checked, 40);

    // tb12's rows read back field by field, NULLs where the INSERTs left them out.
    dict80::Page p = AsPage(PageOf(ReadWholeFile(dir / "nullcolumn/tb12.ibd"), 4));
    dict80::Layout l;
    const char* names[] = {"id", "DB_TRX_ID", "DB_ROLL_PTR", "a", "b", "c", "d", "e", "f"};
    for (std::size_t i = 0; i < kTb12Columns.size(); ++i)
        l.fields.push_back({names[i], kTb12Columns[i].fixed, kTb12Columns[i].nullable, kTb12Columns[i].big});
    const std::vector<std::string> nulls = {"", "f", "cf", "c"};  // the NULL columns of rows 1..4
    int row = 0;
    for (std::uint32_t o = p.NextOrigin(dict80::kInfimum); o != dict80::kSupremum; o = p.NextOrigin(o), ++row) {
        std::vector<dict80::Field> fields;
        std::string why;
        ASSERT_TRUE(dict80::ParseCompactRecord(p, o, p.HeapTop(), l, l.fields.size(), fields, why)) << why;
        EXPECT_EQ(p.UInt(fields[0].offset, 4) ^ 0x80000000u, static_cast<unsigned>(row + 1));
        std::string gotNulls;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].null) gotNulls += names[i];
        EXPECT_EQ(gotNulls, nulls[static_cast<std::size_t>(row)]);
        const std::string tag = "a" + std::to_string(row + 1);
        EXPECT_EQ(p.Bytes(fields[7].offset, fields[7].length), Repeat(tag, 16));  // e, the TEXT
    }
    EXPECT_EQ(row, 4);
    // The record count and level fields sit where the reader looks for them.
    EXPECT_EQ(p.RecordCount(), 4u);
    EXPECT_EQ(p.Level(), 0u);
    EXPECT_EQ(p.IndexId(), 0xabu);
    EXPECT_EQ(p.Type(), dict80::kPageTypeIndex);
    EXPECT_TRUE(p.Compact());
}

TEST(Dict80Page, RealTablespaceHeaderCarriesTheServerVersion) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    dict80::Page p0 = AsPage(PageOf(ReadWholeFile(fixtures / "ibd80/mysql-8.0.18/simple/tb01.ibd"), 0));
    EXPECT_EQ(p0.Type(), dict80::kPageTypeFspHdr);
    EXPECT_EQ(p0.U32(dict80::kFilPagePrev), 80018u);  // FIL_PAGE_PREV of page 0: the server version
    EXPECT_EQ(p0.U8(11), 146u);                       // its low byte, which tells the release
    EXPECT_EQ(dict80::ReleaseOfServerVersion(p0.U32(dict80::kFilPagePrev)), dict80::Release::V816_820);
    EXPECT_EQ((p0.U32(dict80::kFspSpaceFlags) >> 6) & 0xF, 0u);  // 16 KB pages
}

TEST(Dict80Page, WalkReadsEveryLiveRowOfARealTwoLevelIndex) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    // tb13 (deletion/tb13.sql): ids 1..2000 inserted, the even ones deleted, then 2001..3000 inserted. Its
    // clustered index has its root, of node pointers, at page 4.
    ReadOnlyFile file;
    ASSERT_TRUE(file.Open(fixtures / "ibd80/mysql-8.0.18/deletion/tb13.ibd"));
    dict80::Layout l;
    l.fields = {{"id", 4, false, false}, {"DB_TRX_ID", 6, false, false}, {"DB_ROLL_PTR", 7, false, false},
                {"a", 8, false, false},  {"b", 0, false, false},          {"c", 0, true, true}};
    std::atomic<int> stop{0};
    std::vector<std::string> faults;
    dict80::IndexWalk walk(file, "tb13", l, l.fields.size(), 4, stop, [&](const std::string& w) { faults.push_back(w); });
    std::vector<std::int64_t> ids;
    bool rightValues = true;
    walk.Run(4, [&](const dict80::Page& p, std::uint32_t, const std::vector<dict80::Field>& f) {
        const std::int64_t id = static_cast<std::int64_t>(p.UInt(f[0].offset, 4) ^ 0x80000000u);
        const std::int64_t a = static_cast<std::int64_t>(p.UInt(f[3].offset, 8) ^ 0x8000000000000000ull);
        rightValues = rightValues && a == id * (id <= 2000 ? 2 : 5) && !f[5].null;
        ids.push_back(id);
    });
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_FALSE(walk.damaged);
    EXPECT_TRUE(rightValues);
    std::vector<std::int64_t> want;
    for (int i = 1; i <= 2000; i += 2) want.push_back(i);
    for (int i = 2001; i <= 3000; ++i) want.push_back(i);
    EXPECT_EQ(ids, want);
    EXPECT_EQ(walk.inner, std::vector<std::uint32_t>{4});
    EXPECT_GT(walk.leaves.size(), 5u);
}
