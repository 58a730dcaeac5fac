// Off-page values rebuilt from the BLOB pages the redo log holds: the real 5.6 and 5.7 logs of the DML folders,
// whose 20 KB LONGTEXT was inserted and then updated, and built logs of the ways a chain can be incomplete.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "RedoLogBuilder.h"
#include "RedoTestSupport.h"
#include "TestSupport.h"
#include "redo/RedoExternalValues.h"

namespace velquor::test {
namespace {
namespace fs = std::filesystem;
using B = RedoLogBuilder;

// The workload's values of shop.big.body: REPEAT('0123456789abcdef', 1300), then CONCAT(body, 'tail').
std::string WorkloadBody(bool updated) {
    std::string s;
    for (int i = 0; i < 1300; ++i) s += "0123456789abcdef";
    return updated ? s + "tail" : s;
}

std::vector<fs::path> LogFiles(const fs::path& folder) { return {folder / "ib_logfile0", folder / "ib_logfile1"}; }

const fs::path* DmlFolder(const std::string& archive, const std::string& folder) {
    static std::map<std::string, std::pair<std::unique_ptr<TempDir>, fs::path>> extracted;
    auto [it, fresh] = extracted.try_emplace(archive);
    if (fresh) {
        if (auto fixtures = FixturesDir()) {
            it->second.first = std::make_unique<TempDir>();
            const fs::path into = it->second.first->Path();
            if (ExtractTarGz(*fixtures / "datadir" / archive, into) && fs::exists(into / folder / "ib_logfile0"))
                it->second.second = into / folder;
        }
    }
    return it->second.second.empty() ? nullptr : &it->second.second;
}

TEST(RedoExternalValues, BothVersionsOfTheRealLongTextAreRebuiltFromTheirBlobPages) {
    // 5.6 keeps a 768-byte local part in the record (COMPACT), 5.7 none (DYNAMIC).
    for (const auto& [archive, folder, local] : std::vector<std::tuple<std::string, std::string, std::size_t>>{
             {"mysql-5.6.40-dml-killed.tar.gz", "data-killed", 768}, {"mysql-5.6.40-dml-clean.tar.gz", "data-clean", 768},
             {"mysql-5.7.22-dml-killed.tar.gz", "data-killed", 0}, {"mysql-5.7.22-dml-clean.tar.gz", "data-clean", 0}}) {
        SCOPED_TRACE(archive);
        const fs::path* data = DmlFolder(archive, folder);
        if (!data) GTEST_SKIP() << "the DML data folder fixtures are absent";
        const RedoBlobIndex index = RedoBlobIndex::Read(LogFiles(*data), nullptr);
        // The log holds the pages of two values, the insert's and the update's (the independent reader's count).
        ASSERT_EQ(index.Chains().size(), 2u);
        for (int v = 0; v < 2; ++v) {
            const RedoBlobChain& c = index.Chains()[static_cast<std::size_t>(v)];
            EXPECT_TRUE(c.Whole());
            EXPECT_EQ(c.data, WorkloadBody(v == 1).substr(local));
        }
        // A record logged with a zero reference takes the chain written after it on its page; a reference that
        // names the first page (as the update's undo record of the old version does) takes that chain.
        const RedoBlobChain& first = index.Chains()[0];
        const std::string local1 = WorkloadBody(false).substr(0, local);
        std::string out;
        ASSERT_TRUE(RebuildRedoExternalValue(index, local1 + std::string(20, '\0'), first.indexPageKey, {0, 2048}, {0}, 0, out));
        EXPECT_EQ(out, WorkloadBody(false));
        const std::string ref = B::BigEndian(first.space, 4) + B::BigEndian(first.firstPage, 4) + B::BigEndian(38, 4) +
                                B::BigEndian(0x80ull << 56 | first.length, 8);  // the owner flag set
        out.clear();
        ASSERT_TRUE(RebuildRedoExternalValue(index, local1 + ref, 0, index.Chains()[1].start, {}, 0, out));
        EXPECT_EQ(out, WorkloadBody(false));
    }
}

// A value's BLOB pages as the server logs them, one mini-transaction per page.
struct BlobWriter {
    std::uint32_t space = 7, indexPage = 3, refOffset = 0x91;
    static std::string Write4(std::uint32_t space, std::uint32_t page, std::uint16_t offset, std::uint64_t value) {
        return '\x04' + B::Compressed(space) + B::Compressed(page) + B::BigEndian(offset, 2) + B::Compressed(value);
    }
    // The page's part and header, then (spaceFirst) the reference's space, page and offset before or after
    // its length, as 5.7 and 5.6 order them; prevPage gets this page as its next first.
    std::string Page(std::uint32_t page, const std::string& part, std::uint64_t stored, bool first,
                     std::optional<std::uint32_t> prevPage, bool spaceFirst = false) const {
        std::string s;
        if (prevPage) s += Write4(space, *prevPage, 42, page);
        s += '\x02' + B::Compressed(space) + B::Compressed(page) + B::BigEndian(24, 2) + B::Compressed(10);
        s += '\x1e' + B::Compressed(space) + B::Compressed(page) + B::BigEndian(46, 2) + B::BigEndian(part.size(), 2) + part;
        s += Write4(space, page, 38, part.size()) + Write4(space, page, 42, 0xFFFFFFFF);
        const std::string where = Write4(space, indexPage, static_cast<std::uint16_t>(refOffset), space) +
                                  Write4(space, indexPage, static_cast<std::uint16_t>(refOffset + 4), page) +
                                  Write4(space, indexPage, static_cast<std::uint16_t>(refOffset + 8), 38);
        const std::string length = Write4(space, indexPage, static_cast<std::uint16_t>(refOffset + 12), 0) +
                                   Write4(space, indexPage, static_cast<std::uint16_t>(refOffset + 16), stored);
        if (first) s += spaceFirst ? where + length : length + where;
        else s += length;
        return s + '\x1f';
    }
};

std::string Part(char c, std::size_t n) { return std::string(n, c); }

// Writes the groups into a built log (a 300-block file, so that the pages cross blocks and files) and reads it.
RedoBlobIndex ReadBuilt(const std::vector<std::string>& groups) {
    B b(2048 + 512 * 300);
    b.AddGroup(B::Filler(40));
    for (const std::string& g : groups) b.AddGroup(g);
    TempDir dir;
    b.WriteTo(dir.Path());
    return RedoBlobIndex::Read(LogFiles(dir.Path()), nullptr);
}

TEST(RedoExternalValues, OnlyAWholeChainIsTakenAndARecordFindsItsOwn) {
    const BlobWriter w;
    const std::string a = Part('a', 16330), b = Part('b', 900), c = Part('c', 50), d = Part('d', 700);
    const std::size_t ab = a.size() + b.size(), abc = ab + c.size();
    const std::string zeroRef(20, '\0');
    const std::uint64_t indexPage = (std::uint64_t{w.space} << 32) | w.indexPage;
    struct Case {
        const char* what;
        std::vector<std::string> groups;
        std::optional<std::string> value;  // what a record logged before the groups gets; nullopt: not in the log
    };
    const std::vector<Case> cases = {
        {"three pages, the reference's length written first",
         {w.Page(40, a, a.size(), true, {}), w.Page(41, b, ab, false, 40), w.Page(45, c, abc, false, 41)}, a + b + c},
        {"two pages, the reference's place written first", {w.Page(40, a, a.size(), true, {}, true), w.Page(41, b, ab, false, 40)},
         a + b},
        {"a page between is not in the log", {w.Page(40, a, a.size(), true, {}), w.Page(45, c, abc, false, 41)}, std::nullopt},
        {"the page before names another next page",
         {w.Page(40, a, a.size(), true, {}), BlobWriter::Write4(w.space, 40, 42, 44), w.Page(41, b, ab, false, {})},
         std::nullopt},
        {"a later value on the same page is another record's",
         {w.Page(40, d, d.size(), true, {}), w.Page(50, c, c.size(), true, {})}, d},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const RedoBlobIndex index = ReadBuilt(k.groups);
        std::string out;
        const bool rebuilt = RebuildRedoExternalValue(index, zeroRef, indexPage, {0, 0}, {0}, 0, out);
        ASSERT_EQ(rebuilt, k.value.has_value());
        if (rebuilt) {
            EXPECT_EQ(out, *k.value);
        }
    }
}

TEST(RedoExternalValues, EachOffPageFieldOfARecordTakesTheChainOfItsOwnReference) {
    // The server stores the longest value first: the record's second field (a 9000-byte value) gets its chain
    // before the first (a 900-byte value). The record, at 0x91 on its page, holds 768 bytes of local part and a
    // reference for each field, in the COMPACT layout.
    BlobWriter first, second;
    first.refOffset = 0x91 + 4 + 6 + 7 + 768;
    second.refOffset = first.refOffset + 788;
    const std::string a = Part('a', 900), b = Part('b', 9000);
    const RedoBlobIndex index = ReadBuilt({second.Page(60, b, b.size(), true, {}), first.Page(70, a, a.size(), true, {})});
    ASSERT_EQ(index.Chains().size(), 2u);
    const std::uint64_t indexPage = (std::uint64_t{first.space} << 32) | first.indexPage;
    const std::string local(768, 'L');
    // An INT key of 4 bytes, DB_TRX_ID, DB_ROLL_PTR, then the two fields: their references from the origin.
    const auto places = RedoExternalPlaces({{4, false}, {6, false}, {7, false}, {788, true}, {788, true}}, {0, 3, 4});
    ASSERT_EQ(places, (std::vector<std::uint32_t>{4 + 6 + 7 + 768, 4 + 6 + 7 + 788 + 768}));
    const std::string field = local + std::string(20, '\0');
    std::string out;
    ASSERT_TRUE(RebuildRedoExternalValue(index, field, indexPage, {0, 0}, places, 0, out));
    EXPECT_EQ(out, local + a);
    ASSERT_TRUE(RebuildRedoExternalValue(index, field, indexPage, {0, 0}, places, 1, out));
    EXPECT_EQ(out, local + b);
    // A record whose fields' places no chains after it fit is not given another record's values.
    EXPECT_FALSE(RebuildRedoExternalValue(index, field, indexPage, {0, 0}, {10, 30}, 0, out));
}

TEST(RedoExternalValues, AReferenceTakesTheVersionOfItsPagesItsLengthAndPlaceInTheLogName) {
    // Page 40 holds one value, is freed, and holds another: each reference gets its own.
    const BlobWriter w;
    const std::string a = Part('a', 3000), b = Part('b', 900), c = Part('c', 2000);
    const RedoBlobIndex index =
        ReadBuilt({w.Page(40, a, a.size(), true, {}), w.Page(41, b, a.size() + b.size(), false, 40),
                   w.Page(40, c, c.size(), true, {})});
    ASSERT_EQ(index.Chains().size(), 2u);
    auto ref = [&](std::uint64_t length) {
        return "local" + B::BigEndian(w.space, 4) + B::BigEndian(40, 4) + B::BigEndian(38, 4) + B::BigEndian(length, 8);
    };
    const RedoLogSpot end{1, ~0ull};
    std::string out;
    ASSERT_TRUE(RebuildRedoExternalValue(index, ref(a.size() + b.size()), 0, end, {}, 0, out));
    EXPECT_EQ(out, "local" + a + b);
    ASSERT_TRUE(RebuildRedoExternalValue(index, ref(c.size()), 0, end, {}, 0, out));
    EXPECT_EQ(out, "local" + c);
    // A length no chain was given: not in the log, whatever the pages say.
    EXPECT_FALSE(RebuildRedoExternalValue(index, ref(a.size()), 0, end, {}, 0, out));
    // A reference too short to be one.
    EXPECT_FALSE(RebuildRedoExternalValue(index, "short", 0, end, {}, 0, out));
}

}  // namespace
}  // namespace velquor::test
