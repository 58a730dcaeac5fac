// The redo log builder against the real logs MySQL 5.7.17 wrote: the header, the checkpoints, the block
// numbering, the checksums and the cutting of the record stream into blocks.
#include <gtest/gtest.h>

#include <iostream>

#include <cstring>

#include "RedoLogBuilder.h"
#include "RedoTestSupport.h"

namespace velquor::test {
namespace {

std::uint64_t BE(const std::string& s, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

TEST(RedoLogBuilder, HeaderAndCheckpointBlocksAreThoseOfTheRealLog) {
    VELQUOR_REQUIRE_REAL_5717(data);
    const std::string real = ReadWholeFile(data / "ib_logfile0");
    ASSERT_EQ(real.size(), 48u * 1024 * 1024);
    const std::uint64_t startLsn = BE(real, 8, 8);
    EXPECT_EQ(startLsn, 0x2200u);
    EXPECT_EQ(real.substr(16, 12), "MySQL 5.7.17");
    EXPECT_EQ(RedoFileHeaderBlock(1, startLsn, "MySQL 5.7.17"), real.substr(0, 512));
    for (std::size_t at : {std::size_t{512}, std::size_t{1536}}) {
        const std::uint64_t lsn = BE(real, at + 8, 8), offset = BE(real, at + 16, 8);
        EXPECT_EQ(offset, lsn - startLsn + 2048) << "checkpoint at " << at;
        EXPECT_EQ(RedoCheckpointBlock(BE(real, at, 8), lsn, offset, BE(real, at + 24, 8)), real.substr(at, 512));
    }
}

TEST(RedoLogBuilder, RebuildsTheRealLogFromItsRecordStream) {
    VELQUOR_REQUIRE_REAL_5717(data);
    const std::string real0 = ReadWholeFile(data / "ib_logfile0");
    const std::string real1 = ReadWholeFile(data / "ib_logfile1");
    const std::uint64_t startLsn = BE(real0, 8, 8);

    // Take the real file apart block by block: the numbering and the checksum of every block are checked,
    // and the payload and record-group starts are fed to the builder.
    RedoLogBuilder builder(real0.size(), startLsn);
    builder.flushBlocks.clear();
    builder.blockCheckpointNo.clear();
    std::uint32_t lastCp = ~0u;
    std::uint64_t blocks = 0;
    for (std::uint64_t i = 0;; ++i) {
        const std::size_t at = 2048 + 512 * i;
        ASSERT_LT(at, real0.size());
        const std::uint32_t hdr = static_cast<std::uint32_t>(BE(real0, at, 4));
        const std::uint16_t dataLen = static_cast<std::uint16_t>(BE(real0, at + 4, 2));
        const std::uint16_t first = static_cast<std::uint16_t>(BE(real0, at + 6, 2));
        const std::uint32_t cp = static_cast<std::uint32_t>(BE(real0, at + 8, 4));
        if (dataLen == 0) break;
        ASSERT_EQ(hdr & 0x7FFFFFFFu, RedoBlockNumber(startLsn + 512 * i)) << "block " << i;
        ASSERT_EQ(BE(real0, at + 508, 4), Crc32c(real0.data() + at, 508)) << "block " << i;
        if (hdr & 0x80000000u) builder.flushBlocks.insert(i);
        if (cp != lastCp) builder.blockCheckpointNo[i] = lastCp = cp;
        const std::string payload = real0.substr(at + 12, std::min<std::size_t>(dataLen, 508) - 12);
        if (first >= 12) {
            builder.AddBytes(payload.substr(0, first - 12u));
            builder.AddGroup(payload.substr(first - 12u));
        } else {
            builder.AddBytes(payload);
        }
        ++blocks;
    }
    EXPECT_EQ(blocks, 5379u);  // 5378 full blocks and one of 224 bytes
    builder.checkpointNo = BE(real0, 512, 8);
    // InnoDB wrote a few empty blocks with their checksum ahead of the end of the log.
    const std::string sealedEmpty = [] {
        std::string b(512, '\0');
        const std::uint32_t c = Crc32c(b.data(), 508);
        for (int i = 0; i < 4; ++i) b[508 + i] = static_cast<char>(c >> (24 - 8 * i));
        return b;
    }();
    for (std::size_t at = 2048 + 512 * blocks; real0.compare(at, 512, sealedEmpty) == 0; at += 512)
        ++builder.sealedEmptyBlocks;
    EXPECT_GT(builder.sealedEmptyBlocks, 0u);
    const auto files = builder.Files(2);
    ASSERT_EQ(files[0].size(), real0.size());
    EXPECT_EQ(files[0].substr(0, 512), real0.substr(0, 512));
    // Every block from the first on, the partial last block and the empty blocks after it included.
    std::size_t firstDiff = std::string::npos;
    for (std::size_t at = 2048; at < real0.size(); at += 512)
        if (std::memcmp(files[0].data() + at, real0.data() + at, 512) != 0) {
            firstDiff = at;
            for (std::size_t k = 0; k < 512; ++k)
                if (files[0][at + k] != real0[at + k]) {
                    ADD_FAILURE() << "byte " << k << " of the block: built " << int(static_cast<unsigned char>(files[0][at + k]))
                                  << ", real " << int(static_cast<unsigned char>(real0[at + k]));
                    break;
                }
            break;
        }
    EXPECT_EQ(firstDiff, std::string::npos) << "first block that differs at file offset " << firstDiff;
    // ib_logfile1 was never reached: all zeros, the builder's too.
    EXPECT_EQ(files[1], real1);
}

// The insert of a row as the real log holds it: the undo-insert record, then the compact insert record. The
// first row of a page is logged whole; a row that follows another with the same header size and record size is
// logged from the first byte in which it differs, without its header size and mismatch index.
TEST(RedoLogBuilder, InsertRecordsAreThoseOfTheRealLog) {
    VELQUOR_REQUIRE_REAL_5717(data);
    using B = RedoLogBuilder;
    const std::string stream = RedoPayloadStream(ReadWholeFile(data / "ib_logfile0"));
    // mysql.server_cost: cost_name VARCHAR(64) NOT NULL (the key), cost_value FLOAT NULL, last_update TIMESTAMP
    // NOT NULL, comment VARCHAR(1024) NULL; the row ('row_evaluate_cost', NULL, 2017-04-18 22:45:30 UTC, NULL).
    const std::vector<std::uint16_t> cost = {B::kNotNull, B::kNotNull | 6, B::kNotNull | 7, 4, B::kNotNull | 4,
                                             B::kLongVar};
    const auto row = B::CompactRecord(cost,
                                      {{"row_evaluate_cost"}, {B::BigEndian(0x317, 6)}, {B::BigEndian(0xB70000012B0110, 7)},
                                       B::Value::Null(), {B::BigEndian(0x58F6970A, 4)}, B::Value::Null()},
                                      2, 0, -15);
    EXPECT_EQ(row.extraSize, 7u);
    const std::string insert = B::UndoInsertRecord(0x12B, B::InsertUndo(0, 33, {"row_evaluate_cost"})) +
                               B::CompactInsert(19, 3, cost, 1, 99, row);
    EXPECT_NE(stream.find(insert), std::string::npos);

    // mysql.help_keyword: help_keyword_id INT UNSIGNED (the key), name CHAR(64) in utf8 (a variable-length
    // field, 64 bytes at the least); 'JOIN' (0) on an empty page, then 'HOST' (1) after it.
    const std::vector<std::uint16_t> keyword = {B::kNotNull | 4, B::kNotNull | 6, B::kNotNull | 7, B::kNotNull};
    auto pad = [](std::string s) { return s + std::string(64 - s.size(), ' '); };
    const auto join = B::CompactRecord(keyword, {{B::BigEndian(0, 4)}, {B::BigEndian(0x328, 6)},
                                                 {B::BigEndian(0xA40000011822A1, 7)}, {pad("JOIN")}},
                                       2, 0, -14);
    const auto host = B::CompactRecord(keyword, {{B::BigEndian(1, 4)}, {B::BigEndian(0x328, 6)},
                                                 {B::BigEndian(0xA40000011822AE, 7)}, {pad("HOST")}},
                                       3);
    EXPECT_EQ(B::MismatchIndex(host, join), 9u);
    const std::string first = B::UndoInsertRecord(0x118, B::InsertUndo(0x2A5, 37, {B::BigEndian(0, 4)})) +
                              B::CompactInsert(7, 3, keyword, 1, 99, join);
    const std::string second = B::UndoInsertRecord(0x118, B::InsertUndo(0x2A6, 37, {B::BigEndian(1, 4)})) +
                               B::CompactInsert(7, 3, keyword, 1, 120 + join.extraSize, host, 9, false);
    EXPECT_NE(stream.find(first), std::string::npos);
    EXPECT_NE(stream.find(second), std::string::npos);
}

// The records a page split copies on to its new page, as the real log holds them: every list-copy record of a
// clustered index in the log (its system fields DB_TRX_ID and DB_ROLL_PTR after the key) is read record by
// record, each rebuilt from the one before it, and made again by the builder from those records.
TEST(RedoLogBuilder, ListCopyRecordsAreThoseOfTheRealLog) {
    VELQUOR_REQUIRE_REAL_5717(data);
    using B = RedoLogBuilder;
    const std::string stream = RedoPayloadStream(ReadWholeFile(data / "ib_logfile0"));
    auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(stream[i]); };
    auto compressed = [&](std::size_t& i, std::size_t end, std::uint64_t& v) {
        if (i >= end) return false;
        const std::uint8_t len = EngineRedoPart::CompressedLength(at(i));
        if (i + len > end) return false;
        std::uint64_t stored = 0;
        for (std::uint8_t k = 0; k < len; ++k) stored = (stored << 8) | at(i + k);
        v = EngineRedoPart::DecodeCompressed(stored, len);
        i += len;
        return true;
    };
    int copies = 0, records = 0;
    for (std::size_t start = stream.find('\x2d'); start != std::string::npos; start = stream.find('\x2d', start + 1)) {
        std::size_t i = start + 1;
        std::uint64_t space = 0, page = 0;
        if (!compressed(i, stream.size(), space) || !compressed(i, stream.size(), page) || i + 4 > stream.size()) continue;
        const unsigned n = (at(i) << 8) | at(i + 1), unique = (at(i + 2) << 8) | at(i + 3);
        if (n < 3 || n > 64 || unique == 0 || unique + 2 > n || i + 4 + 2 * n + 4 > stream.size()) continue;
        std::vector<std::uint16_t> fields;
        for (unsigned k = 0; k < n; ++k) fields.push_back(static_cast<std::uint16_t>((at(i + 4 + 2 * k) << 8) | at(i + 5 + 2 * k)));
        if (fields[unique] != (B::kNotNull | 6) || fields[unique + 1] != (B::kNotNull | 7)) continue;
        i += 4 + 2 * n;
        const std::size_t length = (static_cast<std::size_t>(at(i)) << 24) | (at(i + 1) << 16) | (at(i + 2) << 8) | at(i + 3);
        i += 4;
        const std::size_t end = i + length;
        if (length == 0 || end > stream.size()) continue;
        // The records, each from the bytes it shares with the record before it (the infimum for the first).
        std::vector<B::CompactRec> recs;
        B::CompactRec before{std::string("\x01\x00\x02\x00\x0d", 5) + std::string("infimum\0", 8), 5};
        bool whole = true;
        while (whole && i < end) {
            std::uint64_t segment = 0, extraSize = before.extraSize, mismatch = 0;
            int infoStatus = -1;
            whole = compressed(i, end, segment);
            const std::uint64_t tail = segment >> 1;
            if (whole && (segment & 1)) {
                infoStatus = at(i++);
                whole = compressed(i, end, extraSize) && compressed(i, end, mismatch);
            } else if (whole) {
                whole = tail <= before.bytes.size();
                mismatch = before.bytes.size() - tail;
            }
            whole = whole && mismatch <= before.bytes.size() && tail <= end - i && extraSize <= mismatch + tail;
            if (!whole) break;
            B::CompactRec rec{before.bytes.substr(0, mismatch) + stream.substr(i, tail), static_cast<std::uint32_t>(extraSize)};
            if (infoStatus >= 0 && extraSize >= 5) {
                // The record's own info and status bits, over header bytes taken from the record before it.
                rec.bytes[extraSize - 5] = static_cast<char>((rec.bytes[extraSize - 5] & 0x0F) | (infoStatus & 0xF0));
                rec.bytes[extraSize - 3] = static_cast<char>((rec.bytes[extraSize - 3] & ~7) | (infoStatus & 7));
            }
            i += tail;
            recs.push_back(rec);
            before = rec;
        }
        if (!whole || i != end) continue;
        const std::string built = B::ListEndCopyCreated(static_cast<std::uint32_t>(space), static_cast<std::uint32_t>(page),
                                                        fields, static_cast<std::uint16_t>(unique), recs);
        const std::string real = stream.substr(start, end - start);
        if (built != real) {
            std::size_t d = 0;
            while (d < built.size() && d < real.size() && built[d] == real[d]) ++d;
            ADD_FAILURE() << "the list copy at stream byte " << start << " (" << real.size() << " bytes) differs at byte " << d;
        }
        ++copies;
        records += static_cast<int>(recs.size());
    }
    std::cout << "list-copy records of clustered indexes in the 5.7.17 log: " << copies << " (" << records << " records)\n";
    EXPECT_GE(copies, 3);
}

// The node pointers a page split or a raise of the root inserts into a page that is not a leaf, as the real log
// holds them: compact insert records of a clustered index (its whole index description) whose info and status
// byte says node pointer (status 1), and whose data, the key and the child's page number, is what the builder
// makes of them.
TEST(RedoLogBuilder, NodePointerRecordsAreThoseOfTheRealLog) {
    VELQUOR_REQUIRE_REAL_5717(data);
    using B = RedoLogBuilder;
    const std::string stream = RedoPayloadStream(ReadWholeFile(data / "ib_logfile0"));
    auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(stream[i]); };
    auto compressed = [&](std::size_t& i, std::uint64_t& v) {
        if (i >= stream.size()) return false;
        const std::uint8_t len = EngineRedoPart::CompressedLength(at(i));
        if (i + len > stream.size()) return false;
        std::uint64_t stored = 0;
        for (std::uint8_t k = 0; k < len; ++k) stored = (stored << 8) | at(i + k);
        v = EngineRedoPart::DecodeCompressed(stored, len);
        i += len;
        return true;
    };
    int found = 0;
    for (std::size_t start = 0; start < stream.size(); ++start) {
        if (at(start) != 0x26 && at(start) != 0xA6) continue;
        std::size_t i = start + 1;
        std::uint64_t space = 0, page = 0, segment = 0, extraSize = 0, mismatch = 0;
        if (!compressed(i, space) || !compressed(i, page) || i + 4 > stream.size()) continue;
        const unsigned n = (at(i) << 8) | at(i + 1), unique = (at(i + 2) << 8) | at(i + 3);
        if (n < 3 || n > 64 || unique != 1 || i + 4 + 2 * n + 2 > stream.size()) continue;
        std::vector<std::uint16_t> fields;
        for (unsigned k = 0; k < n; ++k) fields.push_back(static_cast<std::uint16_t>((at(i + 4 + 2 * k) << 8) | at(i + 5 + 2 * k)));
        // A key of one fixed-size NOT NULL field, then DB_TRX_ID and DB_ROLL_PTR.
        if (fields[1] != (B::kNotNull | 6) || fields[2] != (B::kNotNull | 7) || !(fields[0] & B::kNotNull) ||
            (fields[0] & 0x7FFF) == 0 || (fields[0] & 0x7FFF) > 8)
            continue;
        i += 4 + 2 * n + 2;  // and the cursor record's offset
        if (!compressed(i, segment) || !(segment & 1) || i >= stream.size()) continue;
        const std::uint8_t infoStatus = at(i++);
        if ((infoStatus & 7) != 1 || !compressed(i, extraSize) || !compressed(i, mismatch)) continue;
        const std::size_t keyLength = fields[0] & 0x7FFF, tail = segment >> 1;
        // Logged from the record's origin on (its header is the one before it's, but for the info and status).
        if (extraSize != 5 || mismatch != 5 || tail != keyLength + 4 || i + tail > stream.size()) continue;
        const std::string logged = stream.substr(i, tail);
        const std::uint32_t child = (at(i + tail - 4) << 24) | (at(i + tail - 3) << 16) | (at(i + tail - 2) << 8) | at(i + tail - 1);
        const auto rec = B::NodePointerRecord("", logged.substr(0, keyLength), child);
        EXPECT_EQ(rec.extraSize, 5u);
        EXPECT_EQ(static_cast<std::uint8_t>(rec.bytes[2]) & 7, infoStatus & 7);
        EXPECT_EQ(rec.bytes.substr(5), logged) << "at stream byte " << start;
        ++found;
    }
    std::cout << "node pointers of one-field keys in the 5.7.17 log: " << found << "\n";
    EXPECT_GE(found, 2);
}

// The records of a transaction's undo log that say how it ended, as the real 5.7.22 log of the dml2 workload holds
// them: a new undo segment's first records (its free offset and the length of its page list), and the prepare of
// the last transaction (Xid 114, its undo log header at 0x2D2 of page 311): the state 5, the XID-exists flag and
// the server's XA identifier.
TEST(RedoLogBuilder, TransactionEndRecordsAreThoseOfTheRealLog) {
    const std::filesystem::path* data = RealDataFolder("mysql-5.7.22-dml2-killed.tar.gz", "data-killed");
    if (!data) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
    using B = RedoLogBuilder;
    const std::string stream =
        RedoPayloadStream(ReadWholeFile(*data / "ib_logfile0")) + RedoPayloadStream(ReadWholeFile(*data / "ib_logfile1"));
    EXPECT_NE(stream.find(B::UndoPrepare(0, 311, 114, 1, 0x2D2)), std::string::npos);
    // trx_undo_seg_create of page 0x10D: MLOG_UNDO_INIT of an insert undo page, its free offset 86, then (after
    // the last-log field) the page list's length 0.
    const std::string seg = std::string("\x16", 1) + B::Compressed(0) + B::Compressed(0x10D) + B::Compressed(1) +
                            B::PageWrite(2, 0, 0x10D, 42, 86) + B::PageWrite(2, 0, 0x10D, 58, 0) +
                            B::PageWrite(4, 0, 0x10D, 70, 0);
    EXPECT_NE(stream.find(seg), std::string::npos);
    // Session 2's update undo log (transaction 1491, open at the kill): MLOG_UNDO_HDR_CREATE on page 0x146.
    EXPECT_NE(stream.find(std::string("\x19", 1) + B::Compressed(0) + B::Compressed(0x146) + B::U64Compressed(1491)),
              std::string::npos);
}

// The page records of a split and a reorganise as the real 5.7.22 log of the dml2 workload holds them: every
// MLOG_COMP_LIST_END_DELETE and MLOG_COMP_PAGE_REORGANIZE of reorg_bin (space 24) is made again by the builder
// from its page, index description and offset. The log holds the reorganise of page 4 and the splits' deletes.
TEST(RedoLogBuilder, SplitAndReorganiseRecordsAreThoseOfTheRealLog) {
    const std::filesystem::path* data = RealDataFolder("mysql-5.7.22-dml2-killed.tar.gz", "data-killed");
    if (!data) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
    using B = RedoLogBuilder;
    const std::string stream =
        RedoPayloadStream(ReadWholeFile(*data / "ib_logfile0")) + RedoPayloadStream(ReadWholeFile(*data / "ib_logfile1"));
    int reorganised = 0, deleted = 0;
    // reorg_bin: id INT, DB_TRX_ID, DB_ROLL_PTR, shelf CHAR(6) latin1 and body VARCHAR(400) NOT NULL.
    const std::vector<std::uint16_t> fields = {B::kNotNull | 4, B::kNotNull | 6, B::kNotNull | 7, B::kNotNull | 6,
                                               B::kNotNull | B::kLongVar};
    const std::string reorganise = B::CompactPageReorganize(24, 4, fields, 1);
    const std::string head = B::CompactListEndDelete(24, 4, fields, 1, 0);
    for (std::size_t at = stream.find(reorganise); at != std::string::npos; at = stream.find(reorganise, at + 1)) ++reorganised;
    for (std::size_t at = stream.find(head.substr(0, head.size() - 2)); at != std::string::npos;
         at = stream.find(head.substr(0, head.size() - 2), at + 1))
        ++deleted;
    EXPECT_EQ(reorganised, 1);
    EXPECT_GE(deleted, 1);
}

TEST(RedoLogBuilder, CutsRecordsAtBlockAndFileBoundaries) {
    RedoLogBuilder b(2048 + 512 * 2);
    b.AddGroup(RedoLogBuilder::Filler(490));
    b.AddGroup(std::string("ABCDEFGHIJ"));  // 6 bytes in block 0, 4 in block 1
    b.PadToBlockByte(500);
    b.AddGroup(std::string("0123456789ab"));  // crosses from the last block of ib_logfile0 into ib_logfile1
    const auto files = b.Files(2);
    EXPECT_EQ(files[0].substr(2048 + 12 + 490, 6), "ABCDEF");
    EXPECT_EQ(files[0].substr(2048 + 512 + 12, 4), "GHIJ");
    EXPECT_EQ(BE(files[0], 2048 + 6, 2), 12u);                // the first group of block 0
    EXPECT_EQ(BE(files[0], 2048 + 512 + 6, 2), 16u);  // the filler group after GHIJ
    EXPECT_EQ(files[0].substr(2048 + 512 + 500, 8), "01234567");
    EXPECT_EQ(files[1].substr(2048 + 12, 4), "89ab");
    EXPECT_EQ(BE(files[1], 2048 + 6, 2), 0u);  // no group begins in it
    EXPECT_EQ(BE(files[1], 2048 + 4, 2), 16u);
    EXPECT_EQ(BE(files[1], 2048, 4), RedoBlockNumber(0x2200 + 2 * 512));
    EXPECT_EQ(BE(files[1], 8, 8), 0x2200u + 2 * 512);  // ib_logfile1's header: the LSN of its first block
    EXPECT_EQ(BE(files[1], 2048 + 508, 4), Crc32c(files[1].data() + 2048, 508));
    EXPECT_EQ(RedoLogBuilder::Compressed(300), std::string("\x81\x2c", 2));
    EXPECT_EQ(RedoLogBuilder::Compressed(20000), std::string("\xc0\x4e\x20", 3));
}

}  // namespace
}  // namespace velquor::test
