// The update and delete path on the real log MySQL 5.7.17 wrote while it initialised a data folder: every update
// and delete mark the scan files under the mysql.* and sys.* tables is read again; none may crash, hang or read
// out of bounds (the asan label runs this program under AddressSanitizer), and what is decoded is counted per
// table. The modify undo records the builder writes are checked against the real ones: their sections must
// account for every byte the server wrote.
#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include "RedoLogBuilder.h"
#include "RedoTestSupport.h"
#include "schema/FrmFile.h"

namespace velquor::test {
namespace {

struct Counts {
    int byType[16] = {};
    int decoded = 0, rowKnown = 0, pageChange = 0;
    std::map<std::string, int> failures;
};

bool ParseCompressed(const std::string& s, std::size_t& i, std::uint64_t& v) {
    if (i >= s.size()) return false;
    const std::uint8_t len = EngineRedoPart::CompressedLength(static_cast<std::uint8_t>(s[i]));
    if (len > s.size() - i) return false;
    std::uint64_t stored = 0;
    for (std::uint8_t k = 0; k < len; ++k) stored = (stored << 8) | static_cast<std::uint8_t>(s[i + k]);
    v = EngineRedoPart::DecodeCompressed(stored, len);
    i += len;
    return true;
}

// Whether the bytes after the key fields are what the builder writes for the record's type: the update vector
// (types 12 and 13), then the ordering fields behind a length word that counts itself (a delete mark, or an update
// that may change an ordering field), and nothing else.
bool SectionsAccountForEveryByte(const RedoModifyUndo& u, const std::string& rest, std::size_t keysEnd) {
    std::size_t i = keysEnd;
    std::uint64_t v = 0;
    if (u.m_byType != 14) {
        std::uint64_t n = 0;
        if (!ParseCompressed(rest, i, n)) return false;
        for (std::uint64_t k = 0; k < n; ++k) {
            if (!ParseCompressed(rest, i, v) || !ParseCompressed(rest, i, v)) return false;
            if (v == 0xFFFFFFFFu) continue;
            if (v >= 0xFFFFBFFFu) return false;  // stored outside: not in this log
            i += v;
        }
    }
    const bool ordering = u.m_byType == 14 || ((u.m_byTypeCmpl >> 4) & 1) == 0;
    if (ordering) {
        if (i + 2 > rest.size()) return false;
        const std::size_t len = (static_cast<std::uint8_t>(rest[i]) << 8) | static_cast<std::uint8_t>(rest[i + 1]);
        i += len;
    }
    return i == rest.size();
}

std::vector<std::string> Texts(const std::vector<RedoValue>& values) {
    std::vector<std::string> out;
    for (const RedoValue& v : values) out.push_back(v.m_strText);
    return out;
}

std::string Joined(const std::vector<std::string>& key) {
    std::string k;
    for (const std::string& part : key) k += part + "|";
    return k;
}

TEST(RealRedoModifyRecords5717, EveryUpdateAndDeleteMarkRunsThrough) {
    VELQUOR_REQUIRE_REAL_5717(data);
    CRecoveryEngine& e = FreshEngine(data);
    TheApp().m_nServerVersion = 5;
    e.Redo().m_fnLoadTableDefinition = [&e, data](const std::string& db, const std::string& t) {
        return LoadFrmIntoCurrentTable(e, data, db, t);
    };
    e.Redo().ScanRedoLogForSchema((data / "ib_logfile0").string());
    std::map<std::string, Counts> all;
    int modify = 0, checked = 0;
    // The rows as the log has them, by table and key: the last inserted values (an insert, or an insert onto the
    // deleted record), and the row the last delete removed.
    std::map<std::string, std::vector<std::string>> lastRow, deletedRow;
    int deletesChecked = 0, staleBefore = 0, oldValuesChecked = 0;
    std::map<std::string, std::vector<std::string>> firstRow;
    for (const auto& t : TheApp().m_arrTables) {
        Counts& c = all[t->m_strDatabase + "." + t->m_strTable];
        e.m_pCurTable = t.get();
        e.Schema().BuildKeyInfo();
        e.Redo().ResetInsertPathState();
        for (std::size_t i = 0; i < t->m_arrRecOffset.size(); ++i) {
            e.Redo().Reader().SetRecordIndex(static_cast<int>(i));
            if (!e.Redo().SeekRedoOperation(*t, i)) continue;
            e.m_pRowValues = std::make_unique<RowValues>();
            e.Redo().Reader().ClearModifyRow();
            e.Redo().DecodeUndoInsertRecord(static_cast<std::uint16_t>(t->m_ullTableId & 0xFFFF));
            const std::uint8_t type = e.Redo().Reader().InsertUndo().m_byUndoType & 0x0F;
            const std::string name = t->m_strTable + "/";
            if (type == 11 || type == 13) {
                const std::string key = name + Joined(e.Redo().Reader().InsertRow().m_arrKeyTexts);
                ASSERT_TRUE(e.Redo().Reader().InsertRow().m_bDecoded)
                    << t->m_strTable << " operation " << i << ": " << e.Redo().Reader().InsertRow().m_strError;
                lastRow[key] = Texts(e.Redo().Reader().InsertRow().m_arrValues);
                firstRow.try_emplace(key, lastRow[key]);
            }
            if (type == 13) {
                // The undo record keeps the deleted record's values of the columns the insert changed: the row the
                // delete before it removed must have had them.
                const RedoModifyRow& row = e.Redo().Reader().ModifyRow();
                const std::string key = name + Joined(row.m_arrKeyTexts);
                ASSERT_TRUE(deletedRow.count(key)) << t->m_strTable << " operation " << i;
                ASSERT_EQ(row.m_arrOldValues.size(), row.m_arrColumns.size());
                for (std::size_t k = 0; k < row.m_arrColumns.size(); ++k) {
                    EXPECT_EQ(deletedRow[key].at(static_cast<std::size_t>(row.m_arrColumns[k])), row.m_arrOldValues[k].m_strText)
                        << t->m_strTable << " operation " << i << " column " << row.m_arrColumns[k];
                    ++oldValuesChecked;
                }
            }
            if (type == 14) {
                const RedoModifyRow& row = e.Redo().Reader().ModifyRow();
                const std::string key = name + Joined(row.m_arrKeyTexts);
                if (lastRow.count(key)) {
                    // The row a delete removes is the row's last version, not the values of its first insert.
                    EXPECT_EQ(Texts(row.m_arrRowBefore), lastRow[key]) << t->m_strTable << " operation " << i;
                    ++deletesChecked;
                    staleBefore += lastRow[key] != firstRow[key];
                }
                deletedRow[key] = Texts(row.m_arrRowBefore);
                lastRow.erase(key);
            }
            if (type < 12 || type > 14) continue;
            ++modify;
            ++c.byType[type];
            // The builder's sections against the server's bytes.
            RedoModifyUndo u;
            std::string err;
            if (e.Redo().ParseModifyUndo(u, err)) {
                std::size_t keysEnd = e.Redo().Reader().InsertUndo().m_strRest.size();
                std::size_t at = 1;
                std::uint64_t v = 0;
                ParseCompressed(e.Redo().Reader().InsertUndo().m_strRest, at, v);
                at += 4;
                ParseCompressed(e.Redo().Reader().InsertUndo().m_strRest, at, v);
                at += 4;
                for (const auto& k : u.m_arrKeyFields) {
                    ParseCompressed(e.Redo().Reader().InsertUndo().m_strRest, at, v);
                    at += k.size();
                }
                keysEnd = at;
                EXPECT_TRUE(SectionsAccountForEveryByte(u, e.Redo().Reader().InsertUndo().m_strRest, keysEnd))
                    << t->m_strTable << " operation " << i << " type " << int(u.m_byTypeCmpl);
                ++checked;
            }
            const RedoModifyRow& row = e.Redo().Reader().ModifyRow();
            if (row.m_bDecoded && row.m_bRowKnown) {
                for (std::size_t k = 0; k < row.m_arrKeyTexts.size() && k < row.m_arrRowBefore.size(); ++k) {
                    EXPECT_EQ(row.m_arrRowBefore[k].m_strText, row.m_arrKeyTexts[k]) << t->m_strTable << " operation " << i;
                }
            }
            if (row.m_bDecoded) {
                ++c.decoded;
                c.rowKnown += row.m_bRowKnown;
            } else {
                ++c.failures[row.m_strError.substr(0, 70)];
            }
            c.pageChange += row.m_byPageChange != 0;
        }
        e.m_pRowValues.reset();
    }
    std::cout << "updates and delete marks of the 5.7.17 log read again (type 12 / 13 / 14: decoded, whole row, page "
                 "change found):\n";
    int deletes = 0, type13 = 0, decoded = 0;
    for (const auto& [name, c] : all) {
        if (c.byType[12] + c.byType[13] + c.byType[14] == 0) continue;
        deletes += c.byType[14];
        type13 += c.byType[13];
        decoded += c.decoded;
        std::cout << "  " << name << ": " << c.byType[12] << " / " << c.byType[13] << " / " << c.byType[14] << ": "
                  << c.decoded << ", " << c.rowKnown << ", " << c.pageChange << "\n";
        for (const auto& [why, n] : c.failures) std::cout << "      " << n << " not decoded: " << why << "\n";
    }
    std::cout << "  all: " << modify << " records, " << decoded << " decoded\n";
    EXPECT_EQ(checked, modify);
    // The log's 215 delete marks and 104 inserts onto delete-marked records, all of innodb_index_stats and
    // innodb_table_stats, each with its page change (MLOG_COMP_REC_CLUST_DELETE_MARK, MLOG_COMP_REC_UPDATE_IN_PLACE
    // naming the undo record); every row was inserted within the log, so each is known whole. The log holds no
    // update of an existing record.
    EXPECT_EQ(deletes, 215);
    EXPECT_EQ(type13, 104);
    EXPECT_EQ(decoded, modify);
    std::cout << "  deleted rows checked against the row's last version: " << deletesChecked << " (" << staleBefore
              << " of them differ from the row's first insert); old values of the inserts onto deleted records: "
              << oldValuesChecked << "\n";
    EXPECT_EQ(deletesChecked, 215);
    EXPECT_GT(staleBefore, 0);
    // The update vectors of the 104 undo records hold 41 old values in all (a statistics row written again
    // with its values unchanged has none).
    EXPECT_EQ(oldValuesChecked, 41);
    int pageChanges = 0, rows = 0;
    for (const auto& [name, c] : all) {
        pageChanges += c.pageChange;
        rows += c.rowKnown;
    }
    EXPECT_EQ(pageChanges, 319);
    EXPECT_EQ(rows, 319);
}

// The scan does not file the log's 81 updates of delete-marked rows of innodb_index_stats (type 13: a statistics
// row written again where one was deleted), but they are real modify undo records with real page changes: each is
// found in the log's bytes and read through the update path, which must cut it and find its change on the page
// (MLOG_COMP_REC_UPDATE_IN_PLACE, whose form the builder writes) or the new version of its record.
TEST(RealRedoModifyRecords5717, TheUpdatesOfDeleteMarkedRowsFindTheirPageChanges) {
    VELQUOR_REQUIRE_REAL_5717(data);
    CRecoveryEngine& e = FreshEngine(data);
    TheApp().m_nServerVersion = 5;
    e.Redo().m_fnLoadTableDefinition = [&e, data](const std::string& db, const std::string& t) {
        return LoadFrmIntoCurrentTable(e, data, db, t);
    };
    e.Redo().ScanRedoLogForSchema((data / "ib_logfile0").string());
    TableInfo* stats = nullptr;
    for (const auto& t : TheApp().m_arrTables)
        if (t->m_strTable == "innodb_index_stats") stats = t.get();
    ASSERT_TRUE(stats);
    const std::string path = (data / "ib_logfile0").string();
    const std::string stream = RedoPayloadStream(ReadWholeFile(path));
    e.m_pCurTable = stats;
    e.Schema().BuildKeyInfo();
    e.Redo().ResetInsertPathState();
    // The table's own operations first, so that its rows have versions.
    for (std::size_t i = 0; i < stats->m_arrRecOffset.size(); ++i) {
        e.Redo().Reader().SetRecordIndex(static_cast<int>(i));
        if (e.Redo().SeekRedoOperation(*stats, i)) e.Redo().DecodeUndoInsertRecord(0);
    }
    const std::uint64_t tableId = RedoLogBuilder::MuchCompressed(stats->m_ullTableId).size() == 1 ? stats->m_ullTableId : 0;
    ASSERT_NE(tableId, 0u);
    int found = 0, decoded = 0, inPlace = 0;
    for (std::size_t i = 0; i + 8 < stream.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(stream[i]);
        if (b != 0x94 && b != 0x14) continue;
        std::size_t p = i + 1;
        std::uint64_t v = 0;
        if (!ParseCompressed(stream, p, v) || v != 0 || !ParseCompressed(stream, p, v) || p + 3 >= stream.size()) continue;
        const std::size_t len = (static_cast<std::uint8_t>(stream[p]) << 8) | static_cast<std::uint8_t>(stream[p + 1]);
        p += 2;
        if (len < 4 || p + len > stream.size() || (static_cast<std::uint8_t>(stream[p]) & 0x0F) != 13) continue;
        std::size_t q = p + 1;
        std::uint64_t undoNo = 0, id = 0;
        if (!ParseCompressed(stream, q, undoNo) || !ParseCompressed(stream, q, id) || id != tableId) continue;
        ++found;
        // The cursor on the record, as the readers leave it.
        ASSERT_TRUE(e.Redo().OpenRedoLogFile(path));
        TheApp().m_strSelectedFile = path;
        const std::uint64_t block = i / 496, k = i % 496;
        RedoCursorState s = e.Redo().SaveRedoCursor();
        s.ordinal = 0;
        s.logSwitches = 0;
        s.blockOrigin = 2048 + 512 * block + 6;
        s.stepPos = s.blockOrigin + 6;
        s.offset = 6 + static_cast<std::int64_t>(k);
        s.bytesLeft = 496 - static_cast<std::int64_t>(k);
        s.streamEnd = false;
        s.pos = s.blockOrigin + 6 + k;
        e.Redo().RestoreRedoCursor(s);
        e.Redo().Reader().SetRecordIndex(static_cast<int>(stats->m_arrRecOffset.size()));
        e.Redo().Reader().ClearModifyRow();
        e.Redo().DecodeUndoInsertRecord(0);
        ASSERT_EQ(e.Redo().Reader().InsertUndo().m_byUndoType & 0x0F, 13);
        if (e.Redo().Reader().ModifyRow().m_bDecoded) ++decoded;
        if (e.Redo().Reader().ModifyRow().m_byPageChange == 0x29) ++inPlace;
    }
    std::cout << "innodb_index_stats, updates of delete-marked rows: " << found << " found, " << decoded
              << " decoded, " << inPlace << " in place\n";
    EXPECT_EQ(found, 81);
    EXPECT_EQ(decoded, found);
    EXPECT_EQ(inPlace, found);
}

}  // namespace
}  // namespace velquor::test
