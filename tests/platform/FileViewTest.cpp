#include <gtest/gtest.h>

#include <random>
#include <string>

#include "TestSupport.h"
#include "platform/File.h"

using namespace velquor;

// Reads, views, seeks and single bytes in a random mix, over buffers smaller and larger than what is asked for:
// every byte is the file's, at its place; a view or a read past the end gives what is left or nothing, and a view
// refused leaves the position where it was.
TEST(ReadOnlyFile, ViewsAndReadsInAnyMixGiveTheFileBytes) {
    test::TempDir dir;
    std::mt19937 rng(7);
    std::string data(200000, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    test::WriteFile(dir / "f", data);
    for (std::size_t bufferSize : {1u, 7u, 64u, 4096u, 65536u}) {
        SCOPED_TRACE(bufferSize);
        ReadOnlyFile f(bufferSize);
        ASSERT_TRUE(f.Open(dir / "f"));
        std::string out(70000, '\0');
        for (int step = 0; step < 3000; ++step) {
            const std::uint64_t at = f.Tell();
            const std::size_t n = rng() % 4 == 0 ? rng() % 70000 : rng() % 300;
            switch (rng() % 4) {
                case 0: {
                    const unsigned char* v = f.View(n);
                    if (at + n > data.size()) {
                        ASSERT_EQ(v, nullptr);
                        ASSERT_EQ(f.Tell(), at);
                    } else {
                        ASSERT_NE(v, nullptr);
                        ASSERT_EQ(std::string(reinterpret_cast<const char*>(v), n), data.substr(at, n)) << at;
                        ASSERT_EQ(f.Tell(), at + n);
                    }
                    break;
                }
                case 1: {
                    const std::size_t got = f.Read(out.data(), n);
                    const std::size_t want = at >= data.size() ? 0 : std::min<std::size_t>(n, data.size() - at);
                    ASSERT_EQ(got, want);
                    ASSERT_EQ(out.substr(0, got), data.substr(std::min<std::size_t>(at, data.size()), got)) << at;
                    break;
                }
                case 2: ASSERT_EQ(f.ReadByte(), at < data.size() ? static_cast<unsigned char>(data[at]) : -1); break;
                default: f.Seek(rng() % (data.size() + 10)); break;
            }
        }
    }
}

// A scratch file leaves no name in its folder, reads back what was appended whether or not it was written out yet,
// and is empty after Clear; a folder it cannot be made in says why.
TEST(ScratchFile, ReadsBackWhatWasAppendedAndLeavesNoName) {
    test::TempDir dir;
    ScratchFile f;
    ASSERT_TRUE(f.Create(dir.Path())) << f.LastError();
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    std::string all;
    std::mt19937 rng(3);
    for (int k = 0; k < 2000; ++k) {
        // now and then a piece larger than the buffer, which is written from where it lies
        const std::string piece(k % 400 == 7 ? 100000 : rng() % 300, static_cast<char>('a' + k % 26));
        ASSERT_TRUE(f.Append(piece));
        all += piece;
        const std::uint64_t at = rng() % (all.size() + 1);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(rng() % 500, all.size() - at));
        std::string back(n, '\0');
        ASSERT_TRUE(f.ReadAt(at, back.data(), n));
        ASSERT_EQ(back, all.substr(at, n));
    }
    EXPECT_EQ(f.Size(), all.size());
    char c;
    EXPECT_FALSE(f.ReadAt(all.size(), &c, 1));  // past what was appended
    ASSERT_TRUE(f.Clear());
    EXPECT_EQ(f.Size(), 0u);
    ASSERT_TRUE(f.Append("x"));
    ASSERT_TRUE(f.ReadAt(0, &c, 1));
    EXPECT_EQ(c, 'x');

    ScratchFile none;
    EXPECT_FALSE(none.Create(dir.Path() / "missing"));
    EXPECT_FALSE(none.LastError().empty());
}
