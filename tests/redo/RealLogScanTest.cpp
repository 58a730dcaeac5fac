// The schema scan and the undo record scan on the real log MySQL 5.7.17 wrote while it initialised a data
// folder (it creates the mysql.* and sys.* tables and fills them), checked against the SYS_TABLES of the same
// folder's ibdata1 and against a plain reading of the undo-insert records of the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <tuple>

#include "RealLogCopy.h"
#include "RedoLogBuilder.h"
#include "RedoTestSupport.h"
#include "redo/RedoDictionaryRows.h"
#include "redo/RedoRecordWalk.h"
#include "schema/FrmFile.h"

namespace velquor::test {
namespace {

// The undo records of row operations the log holds, by table id and undo type byte: every MLOG_UNDO_INSERT
// of the record walk, which parses each record to its end (with the single-record flag or inside a group), the
// undo records of the dictionary's own tables (ids below 11) left out.
std::map<std::uint64_t, std::map<int, int>> ReferenceUndoCounts(const std::filesystem::path& folder) {
    std::map<std::uint64_t, std::map<int, int>> counts;
    for (const RedoUndoHead& h : WalkRedoRecords(folder.string()).undoHeads)
        if (h.headRead && h.tableId > 10) counts[h.tableId][h.type]++;
    return counts;
}

const char* KindOf(int type) {
    switch (type & 0x0F) {
    case 11: return "insert";
    case 13: return "insert onto a delete-marked record";
    case 14: return "delete-mark";
    default: return "update";
    }
}

TEST(RealRedoLog5717, TheSchemaScanFindsTheTablesTheLogNamesWithTheirIds) {
    VELQUOR_REQUIRE_REAL_5717(data);
    RecordingTarget target;
    CRecoveryEngine& e = FreshEngine(data, &target);
    e.Redo().m_fnLoadTableDefinition = [&](const std::string& db, const std::string& t) {
        return LoadWhenFrmExists(data, db, t);
    };
    e.Redo().ScanRedoLogForSchema((data / "ib_logfile0").string());
    CVelquorApp& app = TheApp();

    // The tables of ibdata1's SYS_TABLES with a "/" in their name: what the scan must have found, with the
    // table id each holds at the end of the log.
    CRecoveryEngine& dict = *app.m_pEngine;
    std::map<std::string, std::uint64_t> expected;
    for (const auto& entry : dict.Redo().ListSysTablesEntries((data / "ibdata1").string()))
        if (entry.name.find('/') != std::string::npos) expected[entry.name] = entry.tableId;
    ASSERT_EQ(expected.size(), 20u);
    // test.t1 and its copies were created and dropped while the folder was initialised: ibdata1 no longer has
    // them, but the log's dictionary rows define them; each name's last table.
    expected.insert({{"test/t1", 53}, {"test/_t1_new", 54}, {"test/__t1_new", 52}});

    std::map<std::string, std::uint64_t> found;  // the last definition of each name
    std::map<std::string, int> definitions;
    for (const auto& t : app.m_arrTables) {
        found[t->m_strDatabase + "/" + t->m_strTable] = t->m_ullTableId;
        ++definitions[t->m_strDatabase + "/" + t->m_strTable];
    }
    EXPECT_EQ(found, expected);
    // The help tables were emptied with TRUNCATE TABLE after they were created: a second id each.
    for (const char* help : {"mysql/help_topic", "mysql/help_category", "mysql/help_keyword", "mysql/help_relation"})
        EXPECT_EQ(definitions[help], 2) << help;
    // Every table is filed under its id: ids and tables together.
    for (const auto& t : app.m_arrTables)
        EXPECT_EQ(e.Redo().FindTableByEncodedId(EngineRedoPart::EncodeCompressed(t->m_ullTableId)), t.get());
    EXPECT_EQ(e.m_strLogSizeText, "48 MB");
    EXPECT_EQ(target.Count(WM_BUILD_LOG_TREE), 1);
    EXPECT_LE(target.Count(WM_PROGRESS_UPDATE), 1002);

    // The row operations, against a plain reading of the log.
    const auto reference = ReferenceUndoCounts(data);
    std::map<int, int> byKind, referenceByKind;
    std::cout << "undo scan of the 5.7.17 log, per table (found / in the log):\n";
    for (const auto& t : app.m_arrTables) {
        std::map<int, int> ops;
        for (std::size_t i = 0; i < t->m_arrRecOffset.size(); ++i) {
            // The undo type byte lies just before the position the scan recorded after it.
            ReadOnlyFile f;
            ASSERT_TRUE(f.Open(data / ("ib_logfile" + t->m_arrRecLogFile[i])));
            f.Seek(t->m_arrRecState1[i] - 1);
            const int type = f.ReadByte();
            ops[type]++;
            f.Seek(t->m_arrRecOffset[i]);
            const int redoType = f.ReadByte();
            EXPECT_TRUE(redoType == 0x94 || redoType == 0x14) << "a filed operation starts at its undo-insert record";
        }
        auto ref = reference.count(t->m_ullTableId) ? reference.at(t->m_ullTableId) : std::map<int, int>{};
        std::set<int> types;
        for (const auto& [type, n] : ops) types.insert(type);
        for (const auto& [type, n] : ref) types.insert(type);
        for (int type : types) {
            byKind[type] += ops[type];
            referenceByKind[type] += ref[type];
            if (ops[type] || ref[type])
                std::cout << "  " << t->m_strDatabase << "." << t->m_strTable << " (id " << t->m_ullTableId << ") "
                          << KindOf(type) << " (type " << type << "): " << ops[type] << " / " << ref[type] << "\n";
            // Every undo record of a row change is filed, whatever its compilation info and extern flag.
            EXPECT_EQ(ops[type], ref[type]) << t->m_strTable << " type " << type;
        }
    }
    // By kind (the low four bits): an insert onto a delete-marked record puts a deleted row back.
    std::map<int, int> byBase, referenceByBase;
    for (const auto& [type, n] : byKind) byBase[type & 0x0F] += n;
    for (const auto& [type, n] : referenceByKind) referenceByBase[type & 0x0F] += n;
    std::cout << "undo scan totals: inserts " << app.m_nRedoInserts << ", updates " << app.m_nRedoUpdates
              << ", deletes " << app.m_nRedoDeletes << "; by type byte:";
    for (const auto& [type, n] : referenceByKind) std::cout << " " << type << ": " << byKind[type] << " / " << n;
    std::cout << "\n";
    EXPECT_EQ(byKind, referenceByKind);
    // Each filed operation is counted once: as done by its kind, or among those a rollback undid.
    EXPECT_EQ(app.m_nRedoInserts + app.m_nRedoUpdates + app.m_nRedoDeletes + app.m_nRedoRolledBack,
              byBase[11] + byBase[13] + byBase[12] + byBase[14]);
    EXPECT_LE(app.m_nRedoInserts, byBase[11] + byBase[13]);
    EXPECT_LE(app.m_nRedoUpdates, byBase[12]);
    EXPECT_LE(app.m_nRedoDeletes, byBase[14]);
    EXPECT_LT(app.m_nRedoRolledBack, 10);
    // What the log holds: the two rows inserted inside a record group (0x14) among the inserts, the 33 rows of the
    // test tables created and dropped while the folder was made, and the statistics rows written again onto their
    // deleted records.
    EXPECT_EQ(byKind[11], 2833 + 33);
    EXPECT_EQ(referenceByKind[13], 104);
    for (const std::string& line : target.LogLines()) EXPECT_EQ(line.find("cannot be rebuilt"), std::string::npos) << line;
}

TEST(RealRedoLog5717, WithoutNamesInTheLogTheTablesComeFromIbdata) {
    VELQUOR_REQUIRE_REAL_5717(data);
    CRecoveryEngine& e = FreshEngine(data);
    TheApp().m_bDataDirSelected = 1;
    // No definition loads while the log is read, as for a log without the tables' dictionary rows either (the
    // dictionary rows read are none); during the system-tablespace pass they do.
    e.Redo().m_fnLoadTableDefinition = [&](const std::string& db, const std::string& t) {
        if (!e.Schema().m_bIbdataPass && !e.Redo().m_schemaReader.DictionaryRows())
            e.Redo().m_schemaReader.SetDictionaryRows(std::make_shared<RedoDictRows>());
        return e.Schema().m_bIbdataPass ? LoadWhenFrmExists(data, db, t) : std::string();
    };
    e.Redo().ScanRedoLogForSchema((data / "ib_logfile0").string());
    CVelquorApp& app = TheApp();
    ASSERT_EQ(app.m_arrTables.size(), 1u);  // the mysql.* tables are not user tables
    const TableInfo& t = *app.m_arrTables[0];
    EXPECT_EQ(t.m_strDatabase, "sys");
    EXPECT_EQ(t.m_strTable, "sys_config");
    EXPECT_EQ(t.m_ullTableId, 39u);
    EXPECT_EQ(t.m_nColumnCount, 4u);
    // Its six rows were inserted while the sys schema was installed.
    EXPECT_EQ(t.m_arrRecOffset.size(), 6u);
    EXPECT_EQ(app.m_nRedoInserts, 6);
}

TEST(RealIbdata, TheSysTablesWalkOf5717ListsItsInnoDbTables) {
    VELQUOR_REQUIRE_REAL_5717(data);
    CRecoveryEngine& e = FreshEngine(data);
    std::set<std::string> mysqlTables, ibdFiles;
    std::set<std::string> internal;
    for (const auto& entry : e.Redo().ListSysTablesEntries((data / "ibdata1").string())) {
        EXPECT_FALSE(entry.deleteMarked) << entry.name;
        if (entry.name.rfind("mysql/", 0) == 0) mysqlTables.insert(entry.name.substr(6));
        if (entry.name.find('/') == std::string::npos) internal.insert(entry.name);
    }
    // The InnoDB tables of the mysql schema are those with a tablespace file of their own.
    for (const auto& f : std::filesystem::directory_iterator(data / "mysql"))
        if (f.path().extension() == ".ibd") ibdFiles.insert(f.path().stem().string());
    EXPECT_EQ(mysqlTables, ibdFiles);
    EXPECT_EQ(mysqlTables.size(), 19u);
    EXPECT_EQ(internal, (std::set<std::string>{"SYS_DATAFILES", "SYS_FOREIGN", "SYS_FOREIGN_COLS", "SYS_TABLESPACES",
                                               "SYS_VIRTUAL"}));
    // The user tables: sys.sys_config alone, with its id in the form the log stores it.
    e.Redo().m_fnLoadTableDefinition = [&](const std::string& db, const std::string& t) {
        return LoadWhenFrmExists(data, db, t);
    };
    e.Redo().ReadSysTablesFromIbdata((data / "ibdata1").string());
    ASSERT_EQ(TheApp().m_arrTables.size(), 1u);
    EXPECT_EQ(TheApp().m_arrTables[0]->m_ullTableId, 39u);
    EXPECT_EQ(e.Redo().m_schemaReader.EncodedTableId(), 39u);
    EXPECT_EQ(e.m_pCurTable, TheApp().m_arrTables[0].get());
}

TEST(RealIbdata, TheSysTablesWalkReadsTheTestServersIbdata) {
    const char* datadir = std::getenv("VELQUOR_TEST_DB_DATADIR");
    if (!datadir || !*datadir) GTEST_SKIP() << "no test MariaDB server (run the tests through ./test.sh)";
    // A copy: the running server's own file is never read in place.
    TempDir copy;
    std::error_code ec;
    std::filesystem::copy_file(std::filesystem::path(datadir) / "ibdata1", copy / "ibdata1", ec);
    ASSERT_FALSE(ec) << ec.message();
    CRecoveryEngine& e = FreshEngine(copy.Path());
    std::set<std::string> names;
    for (const auto& entry : e.Redo().ListSysTablesEntries((copy / "ibdata1").string())) names.insert(entry.name);
    std::cout << "SYS_TABLES of the test server's ibdata1:";
    for (const auto& n : names) std::cout << " " << n;
    std::cout << "\n";
    EXPECT_TRUE(names.count("SYS_FOREIGN"));
    // Every InnoDB table of the server's mysql schema (a tablespace file of its own) is listed.
    int ibd = 0;
    for (const auto& f : std::filesystem::directory_iterator(std::filesystem::path(datadir) / "mysql")) {
        if (f.path().extension() != ".ibd") continue;
        ++ibd;
        EXPECT_TRUE(names.count("mysql/" + f.path().stem().string())) << f.path();
    }
    EXPECT_GT(ibd, 0);
}

}  // namespace
}  // namespace velquor::test

namespace velquor::test {
namespace {

// How the .frm loader calls the name search: for a table the log names whose .frm file is missing, from the
// cursor where the scan read its name, with a callback that loads the table the search names instead.
TEST(RealRedoLog5717, TheLoadersNameSearchOnTablesWithoutADefinition) {
    VELQUOR_REQUIRE_REAL_5717(data);
    CRecoveryEngine& e = FreshEngine(data);
    std::vector<std::string> outcomes;
    e.Redo().m_fnLoadTableDefinition = [&](const std::string& db, const std::string& t) -> std::string {
        std::string found = LoadWhenFrmExists(data, db, t);
        if (!found.empty() || db == "mysql") return found;
        const std::string missing = (data / db / (t + ".frm")).string();
        std::vector<std::string> loads;
        const RedoNameSearch r = e.Redo().SearchRedoLogForTableName(
            db, missing, false, [&](const std::string& d, const std::string& n) { loads.push_back(d + "/" + n); });
        static const char* names[] = {"NotFound", "Loaded", "Cleared", "MissingAgain", "NewTable"};
        outcomes.push_back(db + "/" + t + ": " + names[static_cast<int>(r)] + (loads.empty() ? "" : " " + loads[0]));
        return std::string();
    };
    e.Redo().ScanRedoLogForSchema((data / "ib_logfile0").string());
    std::cout << "name searches for the tables without a .frm:\n";
    for (const auto& o : outcomes) std::cout << "  " << o << "\n";
    // test.t1 and the tables of its copies were dropped before the folder was packed: no .frm file, but the log's
    // dictionary rows define all 15 of them.
    EXPECT_FALSE(outcomes.empty());
    EXPECT_EQ(TheApp().m_arrTables.size(), 24u + 15u);
}

// The name searches of a scan, with where the cursor stood when each that found a name loaded it (just past the
// new name the rename gave), and the log pane's lines.
struct NameSearches {
    std::vector<std::string> outcomes;
    std::vector<RedoPlace> loadPlaces;  // one for each outcome: where the load stood ({-1, 0}: none)
    std::vector<std::string> log;
};
NameSearches ScanWithNameSearches(const std::filesystem::path& data) {
    RecordingTarget target;
    CRecoveryEngine& e = FreshEngine(data, &target);
    NameSearches out;
    e.Redo().m_fnLoadTableDefinition = [&](const std::string& db, const std::string& t) -> std::string {
        std::string found = LoadWhenFrmExists(data, db, t);
        if (!found.empty() || db == "mysql") return found;
        const std::string missing = (data / db / (t + ".frm")).string();
        RedoPlace place{-1, 0};
        std::string loaded;
        const RedoNameSearch r =
            e.Redo().SearchRedoLogForTableName(db, missing, false, [&](const std::string& d, const std::string& n) {
                loaded = " " + d + "/" + n;
                place = RedoPlace{e.Redo().m_redoCursor.RedoFileNumber(), e.Redo().m_redoCursor.File().Tell()};
            });
        static const char* names[] = {"NotFound", "Loaded", "Cleared", "MissingAgain", "NewTable"};
        out.outcomes.push_back(db + "/" + t + ": " + names[static_cast<int>(r)] + loaded);
        out.loadPlaces.push_back(place);
        return std::string();
    };
    e.Redo().ScanRedoLogForSchema((data / "ib_logfile0").string());
    out.log = target.LogLines();
    return out;
}

// The real log cut short inside a rename the name search reads: ib_logfile0 ends before the block that holds
// the new name's last byte, as a copy cut short would, for each search of the whole log that loads a name from
// there. Every search before it finds what it finds in the whole log, and that one finds nothing, as at the end
// of the log, instead of taking a name read as zeros or the one an earlier search found; where the cut leaves
// the rename's old name before it, the search says the log ended inside the name record.
TEST(RealRedoLog5717, ANameRecordCutByTheEndOfTheLogIsSaidToBe) {
    VELQUOR_REQUIRE_REAL_5717(data);
    const NameSearches whole = ScanWithNameSearches(data);
    const auto saysCut = [](const NameSearches& s) {
        return std::count_if(s.log.begin(), s.log.end(), [](const std::string& line) {
            return line.find("ends inside a dictionary name record") != std::string::npos;
        });
    };
    EXPECT_EQ(saysCut(whole), 0);
    int cuts = 0, said = 0;
    for (std::size_t k = 0; k < whole.loadPlaces.size(); ++k) {
        if (whole.loadPlaces[k].file != 0) continue;
        ++cuts;
        const std::uint64_t nameEnd = whole.loadPlaces[k].offset;  // just past the new name
        const std::uint64_t cutAt = 2048 + (nameEnd - 1 - 2048) / 512 * 512;
        TempDir dir;
        const std::filesystem::path copy = CopyWithFirstLogCut(data, dir.Path(), cutAt);
        const NameSearches cut = ScanWithNameSearches(copy);
        SCOPED_TRACE("the whole log's search " + std::to_string(k) + " (" + whole.outcomes[k] +
                     ") with ib_logfile0 cut at " + std::to_string(cutAt));
        ASSERT_GT(cut.outcomes.size(), k);
        for (std::size_t i = 0; i < k; ++i) EXPECT_EQ(cut.outcomes[i], whole.outcomes[i]) << i;
        EXPECT_EQ(cut.outcomes[k], whole.outcomes[k].substr(0, whole.outcomes[k].find(':')) + ": NotFound");
        EXPECT_LE(saysCut(cut), 1);
        said += saysCut(cut) > 0;
    }
    EXPECT_EQ(cuts, 4);
    // Two of the renames lie across a block end: the cut keeps their old name and loses the new one.
    EXPECT_EQ(said, 2);
}

// The row operations the undo record scan files from ib_logfile0 of a folder, each as its table and the offset
// of its record, in log order; and the log pane's lines.
struct FiledOperations {
    std::vector<std::pair<std::uint64_t, std::string>> ops;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> typeAndTableId;  // where each one's type byte ends, its table id
    std::vector<std::string> log;
};
FiledOperations ScanFiledOperations(const std::filesystem::path& data) {
    RecordingTarget target;
    CRecoveryEngine& e = FreshEngine(data, &target);
    e.Redo().m_fnLoadTableDefinition = [&](const std::string& db, const std::string& t) {
        return LoadWhenFrmExists(data, db, t);
    };
    e.Redo().ScanRedoLogForSchema((data / "ib_logfile0").string());
    FiledOperations out;
    std::vector<std::tuple<std::uint64_t, std::string, std::uint64_t, std::uint64_t>> all;
    for (const auto& t : TheApp().m_arrTables)
        for (std::size_t i = 0; i < t->m_arrRecOffset.size(); ++i)
            if (t->m_arrRecLogFile[i] == "0")
                all.emplace_back(t->m_arrRecOffset[i], t->m_strDatabase + "/" + t->m_strTable + "#" +
                                 std::to_string(t->m_ullTableId), t->m_arrRecState1[i], t->m_arrRecState2[i]);
    std::sort(all.begin(), all.end());
    for (const auto& [offset, table, typeEnd, tableId] : all) {
        out.ops.emplace_back(offset, table);
        out.typeAndTableId.emplace_back(typeEnd, tableId);
    }
    out.log = target.LogLines();
    return out;
}

// The real log cut short inside the undo record of a row operation: ib_logfile0 ends after the block that holds
// the record's undo type byte and before the one that holds its table id. The operations before it are filed
// as in the whole log, that one is not (its table id is not read as zeros), and the log pane says once that a
// record was passed over; the whole log says nothing of the kind.
TEST(RealRedoLog5717, AnUndoRecordCutByTheEndOfTheLogIsPassedOverAndSaidToBe) {
    VELQUOR_REQUIRE_REAL_5717(data);
    const auto passedOver = [](const FiledOperations& s) {
        return std::count(s.log.begin(), s.log.end(),
                          "The redo log ends inside the undo record of a row operation: the record is passed over.");
    };
    const FiledOperations whole = ScanFiledOperations(data);
    EXPECT_EQ(passedOver(whole), 0);
    const auto blockOf = [](std::uint64_t offset) { return (offset - 2048) / 512; };
    // The first operations whose table id lies in a later block than their type byte.
    int cuts = 0;
    for (std::size_t k = 0; k < whole.ops.size() && cuts < 2; ++k) {
        const auto [typeEnd, tableId] = whole.typeAndTableId[k];
        if (blockOf(typeEnd - 1) == blockOf(tableId)) continue;
        ++cuts;
        const std::uint64_t cutAt = 2048 + blockOf(tableId) * 512;
        TempDir dir;
        const FiledOperations cut = ScanFiledOperations(CopyWithFirstLogCut(data, dir.Path(), cutAt));
        SCOPED_TRACE("the operation at " + std::to_string(whole.ops[k].first) + " of " + whole.ops[k].second +
                     " with ib_logfile0 cut at " + std::to_string(cutAt));
        const std::vector<std::pair<std::uint64_t, std::string>> before(whole.ops.begin(), whole.ops.begin() + k);
        EXPECT_EQ(cut.ops, before);
        EXPECT_EQ(passedOver(cut), 1);
    }
    EXPECT_EQ(cuts, 2);
}

// A table whose .frm file cannot be read is defined by the dictionary rows its CREATE TABLE left in the log:
// sys.sys_config gets the columns, types, flags and key its .frm file gives.
TEST(RealRedoLog5717, ATableWithoutItsFrmIsDefinedAsItsFrmFileDefinesIt) {
    VELQUOR_REQUIRE_REAL_5717(data);
    RecordingTarget target;
    CRecoveryEngine& e = FreshEngine(data, &target);
    e.Redo().m_fnLoadTableDefinition = [&](const std::string& db, const std::string& t) {
        return db == "sys" ? std::string() : LoadWhenFrmExists(data, db, t);
    };
    e.Redo().ScanRedoLogForSchema((data / "ib_logfile0").string());
    const TableInfo* config = nullptr;
    for (const auto& t : TheApp().m_arrTables)
        if (t->m_strDatabase == "sys" && t->m_strTable == "sys_config") config = t.get();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->m_ullTableId, 39u);
    EXPECT_EQ(config->m_arrRecOffset.size(), 6u);

    const FrmDefinition frm = ParseFrm(ReadWholeFile(data / "sys" / "sys_config.frm"));
    ASSERT_EQ(frm.m_status, FrmDefinition::kOk);
    // The character set of a column that holds no text is not the dictionary's to keep.
    auto describe = [](const std::string& name, const std::string& type, const std::string& null, unsigned length,
                       unsigned collation) {
        return name + " " + type + " " + null + " " + std::to_string(length) +
               (type == "varchar" || type == "char" ? " " + std::to_string(collation) : std::string());
    };
    std::vector<std::string> want, got;
    for (const FrmFieldInfo& f : frm.m_arrFields) want.push_back(describe(f.m_strName, f.m_strType, f.m_strNull, f.m_nLength, f.m_nCollation));
    for (const ColumnInfo* c : config->m_arrColumns)
        got.push_back(describe(c->m_strName, c->m_strType, c->m_strNull, c->m_nLength, c->m_nCollation));
    EXPECT_EQ(got, want);
    std::vector<std::uint16_t> wantKey, gotKey;
    for (const KeysInformation& k : frm.m_arrKeys)
        if (k.m_strKeyType == "Primary Key") wantKey.push_back(k.m_nColumn);
    for (const KeysInformation& k : config->m_arrKeys) gotKey.push_back(k.m_nColumn);
    EXPECT_EQ(gotKey, wantKey);
}

}  // namespace
}  // namespace velquor::test
