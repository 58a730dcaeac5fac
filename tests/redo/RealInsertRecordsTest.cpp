// The insert path on the real log MySQL 5.7.17 wrote while it initialised a data folder: the inserts the scan
// files under the mysql.* and sys.* tables (whose .frm files are in the folder) are read again and decoded, and
// the rows are compared with those the server ships (the data its installation scripts insert, as the tables'
// .ibd files hold them).
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "RealLogCopy.h"
#include "RedoLogBuilder.h"
#include "RedoTestSupport.h"
#include "schema/FrmFile.h"

namespace velquor::test {
namespace {

struct TableRows {
    std::vector<std::vector<std::string>> rows;  // decoded rows, in filed order
    std::vector<std::string> records;            // their records as rebuilt, without the 5-byte header
    std::vector<RedoIndexField> fields;          // the index description of the last insert record read
    std::map<std::string, int> failures;         // why the others were not decoded
    int inserts = 0;
    int furtherOn = 0;  // rows whose insert record does not come right after their undo record
};

// The stream index (payload bytes from the first block on) of a byte of a log file.
std::uint64_t StreamIndex(std::uint64_t offset) { return (offset - 2048) / 512 * 496 + (offset - 2048) % 512 - 12; }

// A new engine that has scanned the folder's log, with the .frm files of the server's own tables loaded too.
CRecoveryEngine& ScannedEngine(const std::filesystem::path& data) {
    CRecoveryEngine& e = FreshEngine(data);
    TheApp().m_nServerVersion = 5;
    e.Redo().m_fnLoadTableDefinition = [&e, data](const std::string& db, const std::string& t) {
        return LoadFrmIntoCurrentTable(e, data, db, t);
    };
    e.Redo().ScanRedoLogForSchema((data / "ib_logfile0").string());
    return e;
}

// Reads the first `count` filed operations of table t again, in order as the pass reads them; `each` is told the
// index of each one that is an insert once it is read.
void ReadInserts(CRecoveryEngine& e, TableInfo& t, std::size_t count, const std::function<void(std::size_t)>& each) {
    e.m_pCurTable = &t;
    e.Schema().BuildKeyInfo();
    e.Redo().ResetInsertPathState();
    for (std::size_t i = 0; i < count && i < t.m_arrRecOffset.size(); ++i) {
        e.Redo().Reader().SetRecordIndex(static_cast<int>(i));
        if (!e.Redo().SeekRedoOperation(t, i)) continue;
        e.Redo().DecodeUndoInsertRecord(static_cast<std::uint16_t>(t.m_ullTableId & 0xFFFF));
        if (e.Redo().Reader().InsertUndo().m_byUndoType == 11) each(i);
    }
}

// Scans the log and reads every filed insert of every table again.
std::map<std::string, TableRows> DecodeAllInserts(const std::filesystem::path& data) {
    CRecoveryEngine& e = ScannedEngine(data);
    std::map<std::string, TableRows> out;
    for (const auto& t : TheApp().m_arrTables) {
        TableRows& r = out[t->m_strDatabase + "." + t->m_strTable];
        ReadInserts(e, *t, t->m_arrRecOffset.size(), [&](std::size_t i) {
            ++r.inserts;
            if (!e.Redo().Reader().InsertRow().m_bDecoded) {
                ++r.failures[e.Redo().Reader().InsertRow().m_strError.substr(0, 60)];
                return;
            }
            // Where the row's record lies: right after the undo-insert record (and the end of its mini-transaction
            // when it was not alone in it), or further on.
            const RedoInsertUndo& u = e.Redo().Reader().InsertUndo();
            const std::uint64_t undoRecord = 1 + RedoLogBuilder::Compressed(u.m_nUndoSpace).size() +
                                             RedoLogBuilder::Compressed(u.m_nUndoPage).size() + 2 + 1 +
                                             RedoLogBuilder::MuchCompressed(u.m_ullUndoNo).size() +
                                             RedoLogBuilder::MuchCompressed(u.m_ullTableId).size() +
                                             u.m_strRest.size() + (e.Redo().Reader().MultiRecordUndo() ? 1 : 0);
            int takenBy = 0;
            for (const auto& [place, op] : e.Redo().Reader().TakenInsertRecords()) {
                if (op != static_cast<int>(i)) continue;
                ++takenBy;
                if (place.first != std::stoi(t->m_arrRecLogFile[i]) ||
                    StreamIndex(place.second) != StreamIndex(t->m_arrRecOffset[i]) + undoRecord)
                    ++r.furtherOn;
            }
            EXPECT_EQ(takenBy, 1) << t->m_strTable << " operation " << i;
            std::vector<std::string> row;
            for (const auto& v : e.Redo().Reader().InsertRow().m_arrValues) row.push_back(v.m_strText);
            r.rows.push_back(row);
            const RedoRecordImage& image = e.Redo().Reader().RecordImage();
            r.records.push_back(image.m_strBytes.substr(0, image.m_nExtraSize - 5) +
                                image.m_strBytes.substr(image.m_nExtraSize));
            r.fields = e.Redo().Reader().InsertRecord().m_arrFields;
        });
    }
    return out;
}

const std::map<std::string, TableRows>& Decoded(const std::filesystem::path& data) {
    static std::map<std::string, TableRows> decoded = DecodeAllInserts(data);
    return decoded;
}

// The values a tablespace keeps on BLOB pages (page type 10): each chain followed from its first page (one no
// other page names as its next), the parts of 16 KiB pages read from the page header at 38.
std::multiset<std::string> IbdBlobValues(const std::filesystem::path& ibd) {
    const std::string file = ReadWholeFile(ibd);
    constexpr std::size_t kPage = 16384;
    auto be = [&](std::size_t at, int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(file[at + static_cast<std::size_t>(i)]);
        return v;
    };
    std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> pages;  // page -> part, next
    std::set<std::uint64_t> named;
    for (std::size_t p = 0; (p + 1) * kPage <= file.size(); ++p) {
        if (be(p * kPage + 24, 2) != 10) continue;
        const std::uint64_t length = be(p * kPage + 38, 4), next = be(p * kPage + 42, 4);
        if (length > kPage - 46) continue;
        pages[p] = {file.substr(p * kPage + 46, length), next};
        named.insert(next);
    }
    std::multiset<std::string> out;
    for (const auto& [page, entry] : pages) {
        if (named.count(page)) continue;
        std::string value;
        for (std::uint64_t p = page; pages.count(p) && value.size() < (1u << 24); p = pages[p].second) value += pages[p].first;
        out.insert(value);
    }
    return out;
}

TEST(RealRedoInserts5717, WhatTheLogHolds) {
    VELQUOR_REQUIRE_REAL_5717(data);
    const auto& all = Decoded(data);
    int inserts = 0, decoded = 0, furtherOn = 0;
    std::cout << "inserts of the 5.7.17 log read again (rows recovered / filed, of them found further on):\n";
    for (const auto& [name, r] : all) {
        if (r.inserts == 0) continue;
        inserts += r.inserts;
        decoded += static_cast<int>(r.rows.size());
        furtherOn += r.furtherOn;
        std::cout << "  " << name << ": " << r.rows.size() << " / " << r.inserts << ", " << r.furtherOn << "\n";
        for (const auto& [why, n] : r.failures) std::cout << "      " << n << " not decoded: " << why << "\n";
    }
    std::cout << "  all: " << decoded << " / " << inserts << ", " << furtherOn << "\n";
    // Every filed insert is recovered, each from a record of its own. 51 rows come after a page split (or the
    // creation of a new page) that the row's mini-transaction logs before the row's insert record. 33 of them are
    // rows of test.t1 and of its copies, created and dropped while the folder was initialised: no .frm file and no
    // ibdata1 entry define them, the dictionary rows in the log do.
    EXPECT_EQ(inserts, 2833 + 33);
    EXPECT_EQ(decoded, inserts);
    // The two rows whose undo record was written inside a record group (0x14), not alone in it.
    auto has = [&](const char* table, const std::vector<std::string>& row) {
        const auto& rows = all.at(table).rows;
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    };
    EXPECT_TRUE(has("mysql.help_keyword", {"576", "OPTIONS"}));
    EXPECT_TRUE(has("mysql.help_relation", {"432", "412"}));
    // Each of those tables (id TINYINT UNSIGNED key, notunique VARCHAR(200)) got the same three rows.
    std::size_t dropped = 0;
    for (const char* table : {"test.t1", "test._t1_new", "test.__t1_new"}) {
        const auto& rows = all.at(table).rows;
        dropped += rows.size();
        for (std::size_t k = 0; k < rows.size(); ++k)
            EXPECT_EQ(rows[k], (std::vector<std::vector<std::string>>{{"1", "test01"}, {"2", "test01"}, {"3", "test02"}}[k % 3]))
                << table << " row " << k;
    }
    EXPECT_EQ(dropped, 33u);
    EXPECT_EQ(furtherOn, 51);
    for (const auto& [name, r] : all)
        for (const auto& [why, n] : r.failures) ADD_FAILURE() << name << ": " << n << " not decoded: " << why;
    // Seven descriptions of help topics are longer than a DYNAMIC record keeps: stored outside, their BLOB pages
    // are in the log, and the values rebuilt from them are those the table's .ibd file holds on its BLOB pages.
    const std::multiset<std::string> stored = IbdBlobValues(data / "mysql" / "help_topic.ibd");
    ASSERT_EQ(stored.size(), 7u);
    std::multiset<std::string> rebuilt;
    for (const auto& row : all.at("mysql.help_topic").rows)
        for (const auto& v : row) {
            EXPECT_NE(v, kRedoExternalValueText);
            if (stored.count(v)) rebuilt.insert(v);
        }
    EXPECT_EQ(rebuilt, stored);
}

// The records of a table's clustered index as its .ibd file holds them at the end (the leaf pages of the index
// whose root is page 3), each without its 5-byte header: the null flags and lengths, then the fields.
std::set<std::string> IbdRecords(const std::filesystem::path& ibd, const std::vector<RedoIndexField>& fields) {
    const std::string file = ReadWholeFile(ibd);
    constexpr std::size_t kPage = 16384;
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>((static_cast<unsigned char>(file[at]) << 8) | static_cast<unsigned char>(file[at + 1])); };
    std::set<std::string> out;
    if (file.size() < 4 * kPage) return out;
    const std::string index = file.substr(3 * kPage + 66, 8);
    std::size_t nullable = 0;
    for (const auto& f : fields) nullable += !f.m_bNotNull;
    const std::size_t nullBytes = (nullable + 7) / 8;
    for (std::size_t page = 0; page + kPage <= file.size(); page += kPage) {
        if (u16(page + 24) != 17855 || file.compare(page + 66, 8, index) != 0 || u16(page + 64) != 0) continue;
        std::size_t origin = 99;
        for (int guard = 0; guard < 2000; ++guard) {
            origin = (origin + static_cast<std::int16_t>(u16(page + origin - 2))) & 0x3FFF;
            if (origin == 112 || origin < 120) break;
            // The header's size and the data's from the null flags and lengths, backwards from the origin.
            std::size_t lens = origin - 5 - nullBytes, data = 0, n = 0;
            std::vector<std::size_t> references;  // where the references of values stored outside end
            for (const auto& f : fields) {
                if (!f.m_bNotNull) {
                    const bool isNull = (static_cast<unsigned char>(file[page + origin - 6 - n / 8]) >> (n % 8)) & 1;
                    ++n;
                    if (isNull) continue;
                }
                std::size_t len = f.m_nFixedLength;
                if (len == 0) {
                    len = static_cast<unsigned char>(file[page + --lens]);
                    if (f.m_bLong && (len & 0x80)) {
                        len = (len << 8) | static_cast<unsigned char>(file[page + --lens]);
                        if (len & 0x4000) references.push_back(data + (len & 0x3FFF));
                        len &= 0x3FFF;
                    }
                }
                data += len;
            }
            // An insert logs the references to values stored outside the record as zeros: the server writes
            // them once the values are stored.
            std::string record = file.substr(page + origin, data);
            for (std::size_t end : references) record.replace(end - 20, 20, 20, '\0');
            out.insert(file.substr(page + lens, origin - 5 - lens) + record);
        }
    }
    return out;
}

TEST(RealRedoInserts5717, EveryDecodedRecordIsOneOfItsTablesIbd) {
    VELQUOR_REQUIRE_REAL_5717(data);
    const auto& all = Decoded(data);
    // Tables only inserted into while the server was installed (the help tables after their TRUNCATE).
    for (const char* name : {"mysql.server_cost", "mysql.engine_cost", "mysql.help_topic", "mysql.help_category",
                             "mysql.help_keyword", "mysql.help_relation", "sys.sys_config"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(all.count(name));
        const TableRows& r = all.at(name);
        const std::string n = name;
        const auto dot = n.find('.');
        const auto ibd = IbdRecords(data / n.substr(0, dot) / (n.substr(dot + 1) + ".ibd"), r.fields);
        ASSERT_FALSE(r.records.empty());
        EXPECT_GE(ibd.size(), r.records.size());
        std::size_t found = 0;
        for (const std::string& rec : r.records) found += ibd.count(rec);
        EXPECT_EQ(found, r.records.size());
    }
}

TEST(RealRedoInserts5717, TheCostTablesAndSysConfigHoldTheRowsTheServerShips) {
    VELQUOR_REQUIRE_REAL_5717(data);
    const auto& all = Decoded(data);
    // mysql.server_cost: cost_name (the key), cost_value, last_update, comment. The server inserts the six
    // names with the default value NULL; last_update is the time of the installation (UTC).
    const std::string when = "'2017-04-18 22:45:30'";
    const std::vector<std::vector<std::string>> serverCost = {
        {"row_evaluate_cost", "NULL", when, "NULL"},
        {"key_compare_cost", "NULL", when, "NULL"},
        {"memory_temptable_create_cost", "NULL", when, "NULL"},
        {"memory_temptable_row_cost", "NULL", when, "NULL"},
        {"disk_temptable_create_cost", "NULL", when, "NULL"},
        {"disk_temptable_row_cost", "NULL", when, "NULL"},
    };
    ASSERT_TRUE(all.count("mysql.server_cost"));
    EXPECT_EQ(all.at("mysql.server_cost").rows, serverCost);
    // mysql.engine_cost: the key (cost_name, engine_name, device_type) first, then cost_value, last_update,
    // comment.
    const std::vector<std::vector<std::string>> engineCost = {
        {"memory_block_read_cost", "default", "0", "NULL", when, "NULL"},
        {"io_block_read_cost", "default", "0", "NULL", when, "NULL"},
    };
    ASSERT_TRUE(all.count("mysql.engine_cost"));
    EXPECT_EQ(all.at("mysql.engine_cost").rows, engineCost);
    // sys.sys_config: variable (the key), value, set_time (the time of the insert), set_by (NULL).
    const std::string later = "'2017-04-18 22:45:31'";
    const std::vector<std::vector<std::string>> sysConfig = {
        {"statement_truncate_len", "64", later, "NULL"},
        {"statement_performance_analyzer.limit", "100", later, "NULL"},
        {"statement_performance_analyzer.view", "NULL", later, "NULL"},
        {"diagnostics.allow_i_s_tables", "OFF", later, "NULL"},
        {"diagnostics.include_raw", "OFF", later, "NULL"},
        {"ps_thread_trx_info.max_length", "65535", later, "NULL"},
    };
    ASSERT_TRUE(all.count("sys.sys_config"));
    EXPECT_EQ(all.at("sys.sys_config").rows, sysConfig);
}

TEST(RealRedoInserts5717, TheHelpTablesHoldTheRowsTheServerShips) {
    VELQUOR_REQUIRE_REAL_5717(data);
    const auto& all = Decoded(data);
    // mysql.help_keyword: help_keyword_id, name CHAR(64) (as the server returns it: without the blanks InnoDB pads it with). The rows follow each other on
    // their page: all but the first are logged from their first byte that differs from the row before.
    ASSERT_TRUE(all.count("mysql.help_keyword"));
    const auto& keyword = all.at("mysql.help_keyword").rows;
    ASSERT_GE(keyword.size(), 4u);
    EXPECT_EQ(keyword[0], (std::vector<std::string>{"0", "JOIN"}));
    EXPECT_EQ(keyword[1], (std::vector<std::string>{"1", "HOST"}));
    EXPECT_EQ(keyword[2], (std::vector<std::string>{"2", "SERIALIZABLE"}));
    EXPECT_EQ(keyword[3], (std::vector<std::string>{"3", "CONTAINS"}));
    // mysql.help_category: help_category_id, name, parent_category_id, url.
    ASSERT_TRUE(all.count("mysql.help_category"));
    const auto& category = all.at("mysql.help_category").rows;
    ASSERT_GE(category.size(), 2u);
    EXPECT_EQ(category[0], (std::vector<std::string>{"1", "Geographic", "0", ""}));
    EXPECT_EQ(category[1], (std::vector<std::string>{"2", "Polygon properties", "35", ""}));
    // mysql.help_relation: the key (help_keyword_id, help_topic_id) alone.
    ASSERT_TRUE(all.count("mysql.help_relation"));
    const auto& relation = all.at("mysql.help_relation").rows;
    ASSERT_GE(relation.size(), 3u);
    EXPECT_EQ(relation[0], (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(relation[1], (std::vector<std::string>{"0", "535"}));
    EXPECT_EQ(relation[2], (std::vector<std::string>{"1", "294"}));
    // mysql.help_topic: help_topic_id, name, help_category_id, description, example, url (TEXT values).
    ASSERT_TRUE(all.count("mysql.help_topic"));
    const auto& topic = all.at("mysql.help_topic").rows;
    ASSERT_FALSE(topic.empty());
    ASSERT_EQ(topic[0].size(), 6u);
    EXPECT_EQ(topic[0][0], "0");
    EXPECT_EQ(topic[0][1], "JOIN");
    EXPECT_EQ(topic[0][2], "28");
    EXPECT_EQ(topic[0][3].substr(0, 68), "MySQL supports the following JOIN syntaxes for the table_references\n");
    EXPECT_EQ(topic[0][3].size(), 3002u);
    EXPECT_EQ(topic[0][4].substr(0, 17), "SELECT left_tbl.*");
    EXPECT_EQ(topic[0][5], "http://dev.mysql.com/doc/refman/5.7/en/join.html");
}

// The real log cut short inside an insert record's header, before its index's field counts are whole (the log
// ends at the end of the block its type byte lies in, as a copy cut short would): the row's record is said to be
// cut by the end of the log rather than read on as zeros (an index of no fields), and every row whose record lies
// wholly before the cut is read as the whole log gives it.
TEST(RealRedoInserts5717, AnInsertRecordCutByTheEndOfTheLogIsSaidToBe) {
    VELQUOR_REQUIRE_REAL_5717(data);
    struct Row {
        std::string table;
        std::size_t op = 0;
        std::pair<int, std::uint64_t> record;
        std::vector<std::string> values;
    };
    // Each decoded insert of the whole log, in filed order per table, with where its insert record lies.
    std::vector<Row> whole;
    std::optional<Row> cut;  // the first whose field counts run past the end of its block in ib_logfile0
    std::uint64_t cutAt = 0;
    std::vector<std::uint64_t> wholeOffsets;  // where the whole log's scan files that table's operations
    {
        CRecoveryEngine& e = ScannedEngine(data);
        for (const auto& t : TheApp().m_arrTables)
            ReadInserts(e, *t, t->m_arrRecOffset.size(), [&](std::size_t i) {
                if (!e.Redo().Reader().InsertRow().m_bDecoded) return;
                const RedoCompactInsert& r = e.Redo().Reader().InsertRecord();
                Row row{t->m_strDatabase + "." + t->m_strTable, i, r.m_place, {}};
                for (const auto& v : e.Redo().Reader().InsertRow().m_arrValues) row.values.push_back(v.m_strText);
                // The type byte, the page and the index's field counts, before the fields' lengths.
                const std::uint64_t counts = 1 + RedoLogBuilder::Compressed(r.m_nSpace).size() +
                                             RedoLogBuilder::Compressed(r.m_nPage).size() + 4;
                const std::uint64_t inBlock = (r.m_place.second - 2048) % 512;
                if (!cut && r.m_place.first == 0 && inBlock + counts > 512 - 4) {
                    cut = row;
                    cutAt = r.m_place.second - inBlock + 512;
                    for (std::size_t k = 0; k <= i; ++k) wholeOffsets.push_back(t->m_arrRecOffset[k]);
                }
                whole.push_back(std::move(row));
            });
    }
    ASSERT_TRUE(cut) << "no insert record's field counts run across a block end";

    // The copy: ib_logfile0 cut after that block (ib_logfile1 as it is), the databases' folders as they are.
    TempDir dir;
    const std::filesystem::path copy = CopyWithFirstLogCut(data, dir.Path(), cutAt);

    CRecoveryEngine& e = ScannedEngine(copy);
    TableInfo* t = nullptr;
    for (const auto& u : TheApp().m_arrTables)
        if (u->m_strDatabase + "." + u->m_strTable == cut->table) t = u.get();
    ASSERT_TRUE(t);
    // The operations up to the cut one are filed where the whole log has them.
    ASSERT_GT(t->m_arrRecOffset.size(), cut->op);
    for (std::size_t k = 0; k <= cut->op; ++k) EXPECT_EQ(t->m_arrRecOffset[k], wholeOffsets[k]) << k;
    // The table's operations read in order up to the cut one, as the pass reads them.
    std::map<std::size_t, std::vector<std::string>> decoded;
    ReadInserts(e, *t, cut->op + 1, [&](std::size_t i) {
        if (!e.Redo().Reader().InsertRow().m_bDecoded) return;
        for (const auto& v : e.Redo().Reader().InsertRow().m_arrValues) decoded[i].push_back(v.m_strText);
    });
    const RedoInsertRow& last = e.Redo().Reader().InsertRow();
    EXPECT_FALSE(last.m_bDecoded);
    EXPECT_TRUE(last.m_arrValues.empty());
    EXPECT_EQ(last.m_strError, "the end of the log cuts the record short before its index's field counts");
    int before = 0;
    for (const Row& row : whole) {
        if (row.table != cut->table || row.op == cut->op || row.record.first != 0 || row.record.second >= cutAt) continue;
        ++before;
        ASSERT_TRUE(decoded.count(row.op)) << row.table << " operation " << row.op;
        EXPECT_EQ(decoded.at(row.op), row.values) << row.table << " operation " << row.op;
    }
    EXPECT_EQ(static_cast<std::size_t>(before), decoded.size());
    EXPECT_GT(before, 0) << "no row of " << cut->table << " lies before the cut";
}

}  // namespace
}  // namespace velquor::test
