// The redo log's header, read before any scan: the layouts the reader knows, and every other one named.
#include <gtest/gtest.h>

#include <filesystem>

#include "RedoLogBuilder.h"
#include "TestSupport.h"
#include "redo/RedoLogFormat.h"

using namespace velquor;
namespace fs = std::filesystem;

namespace {

// A header block, two checkpoint blocks, a spare block and one log block: enough for the probe.
std::string LogStart(std::uint32_t format, std::uint64_t startLsn, const std::string& creator,
                     std::uint32_t firstBlockNo) {
    std::string bytes = test::RedoFileHeaderBlock(format, startLsn, creator);
    // The checkpoint LSN lies 12 bytes past the start LSN and the log area begins at file offset
    // 2048, so its file offset is 2048 + 12 = 2060, the first byte after the log block's own
    // 12-byte header.
    bytes += test::RedoCheckpointBlock(1, startLsn + 12, 2048 + 12, 1 << 20);
    // Zeros stand for the spare block at 1024 and the second checkpoint block at 1536, which puts
    // the log block at 2048. A shorter filler would move that block away from where the log area
    // begins.
    bytes += std::string(1024, '\0');
    // The data length counts the block header: 12 + 88 payload bytes = 100. The first record group
    // starts at byte 12, right behind the header.
    bytes += test::RedoBlock(firstBlockNo, 100, 12, 1, std::string(88, '\x01'));
    return bytes;
}

}  // namespace

TEST(RedoLogFormat, TheHeaderTellsTheLayout) {
    // The top bit is the flush flag, not part of the number, so a reader has to mask it off before
    // comparing. The two MariaDB rows that start at 0x3000 reuse this number although it belongs
    // to 0x2200: they are expected to be named all the same.
    const std::uint32_t block = test::RedoBlockNumber(0x2200) | 0x80000000u;
    std::string format56 = LogStart(0, 0, "", block);  // 5.6: the group id at 0, the start LSN at 4
    // Big-endian over bytes 4 to 11: i = 6 writes 0x22 to byte 10 and the other bytes become 0.
    // Read at offset 8, as in the 5.7 layout, the start LSN would come out as 0x2200 shifted left
    // by 32 bits.
    for (int i = 0; i < 8; ++i) format56[4 + i] = static_cast<char>((0x2200ull >> (8 * (7 - i))) & 0xff);
    // The creator is what the probe should report, not always what the header holds: the row with
    // block number 99 carries a creator text but expects none, while the log cut off after its
    // header is Empty and still keeps its creator.
    struct Case {
        const char* name;
        std::string bytes;
        RedoLogFormat format;
        const char* creator;
    } cases[] = {
        {"MySQL 5.7", LogStart(1, 0x2200, "MySQL 5.7.17", block), RedoLogFormat::Readable, "MySQL 5.7.17"},
        {"MySQL 5.6", format56, RedoLogFormat::Readable, ""},
        {"MariaDB 10.3", LogStart(103, 0x2200, "MariaDB 10.3.39", block), RedoLogFormat::Readable, "MariaDB 10.3.39"},
        {"a block number that does not fit the start LSN", LogStart(1, 0x2200, "MySQL 5.7.17", 99),
         RedoLogFormat::Foreign, ""},
        {"MySQL 8.0.19", LogStart(4, 0x2200, "MySQL 8.0.19", block), RedoLogFormat::MySql80, "MySQL 8.0.19"},
        {"MariaDB 10.5", LogStart(0x50485953, 0x3000, "MariaDB 10.5.21", block), RedoLogFormat::MariaDb105,
         "MariaDB 10.5.21"},
        {"MariaDB 10.11", LogStart(0x50687973, 0x3000, "MariaDB 10.11.6", block), RedoLogFormat::MariaDb105,
         "MariaDB 10.11.6"},
        {"MariaDB 10.4 encrypted", LogStart(103 | 0x80000000u, 0x2200, "MariaDB 10.4.1", block),
         RedoLogFormat::Encrypted, "MariaDB 10.4.1"},
        {"empty", "", RedoLogFormat::Empty, ""},
        {"a header only", test::RedoFileHeaderBlock(1, 0x2200, "MySQL 5.7.17"), RedoLogFormat::Empty, "MySQL 5.7.17"},
        {"zeros", std::string(64 * 1024, '\0'), RedoLogFormat::Empty, ""},
        {"text", std::string(4096, 'a'), RedoLogFormat::Foreign, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::WriteFile(dir / "ib_logfile0", c.bytes);
        const RedoLogProbe probe = ProbeDataFolderRedo(dir.Path().string());
        EXPECT_EQ(probe.format, c.format);
        EXPECT_EQ(probe.creator, c.creator);
        EXPECT_EQ(probe.path, (dir / "ib_logfile0").string());
        const std::string notice = RedoFormatNotice(probe);
        if (c.format == RedoLogFormat::Readable) {
            EXPECT_EQ(notice, "");
        } else {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(notice.rfind("ib_logfile0: ", 0), 0u) << notice;
            EXPECT_NE(notice.find("does not read"), std::string::npos) << notice;
        }
    }
}

// MySQL 8.0.30 and later keep the redo log in #innodb_redo/#ib_redoN; a folder without either has none.
TEST(RedoLogFormat, TheFolderOfMySql8030) {
    test::TempDir dir;
    EXPECT_EQ(ProbeDataFolderRedo(dir.Path().string()).format, RedoLogFormat::None);
    EXPECT_EQ(RedoFormatNotice(ProbeDataFolderRedo(dir.Path().string())), "");
    const std::uint32_t block = test::RedoBlockNumber(0x2200);
    test::WriteFile(dir / "#innodb_redo" / "#ib_redo7", LogStart(6, 0x2200, "MySQL 8.0.33", block));
    // An empty file with a higher number than the real one: the probe must still take format and
    // creator from #ib_redo7.
    test::WriteFile(dir / "#innodb_redo" / "#ib_redo8_tmp", "");
    // The trailing slash checks that the folder path is accepted in that form too.
    const RedoLogProbe probe = ProbeDataFolderRedo(dir.Path().string() + "/");
    EXPECT_EQ(probe.format, RedoLogFormat::MySql8030);
    EXPECT_EQ(probe.creator, "MySQL 8.0.33");
    // Here the notice opens with the folder's name, where the older layouts open with ib_logfile0.
    EXPECT_EQ(RedoFormatNotice(probe).rfind("#innodb_redo: the redo log of MySQL 8.0.30 or later (written by MySQL "
                                            "8.0.33)", 0),
              0u)
        << RedoFormatNotice(probe);
}

// The builder's logs and the real logs of MySQL 5.6 and 5.7 servers are all readable.
TEST(RedoLogFormat, RealAndBuiltLogsAreReadable) {
    {
        // The built log comes before the fixtures are asked for, since it needs none of them.
        test::TempDir dir;
        test::RedoLogBuilder b;
        b.PadToBlockByte(100);
        b.WriteTo(dir.Path(), 2);
        EXPECT_EQ(ProbeRedoLogHeader((dir / "ib_logfile0").string()).format, RedoLogFormat::Readable);
    }
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    struct Case {
        const char* archive;
        const char* folder;
        const char* creator;
    } cases[] = {
        {"mysql-5.7.17-initialized.tar.gz", "data", "MySQL 5.7.17"},
        {"mysql-5.7.22-dml-killed.tar.gz", "data-killed", "MySQL 5.7.22"},
        {"mysql-5.6.40-dml-clean.tar.gz", "data-clean", ""},  // 5.6 writes no creator text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        test::TempDir tmp;
        // A failed extraction ends the whole test, so the archives after it are not tried; a wrong
        // format or creator only marks a failure and the loop goes on.
        ASSERT_TRUE(test::ExtractTarGz(fixtures / "datadir" / c.archive, tmp.Path()));
        const RedoLogProbe probe = ProbeDataFolderRedo((tmp / c.folder).string());
        EXPECT_EQ(probe.format, RedoLogFormat::Readable);
        EXPECT_EQ(probe.creator, c.creator);
    }
}
