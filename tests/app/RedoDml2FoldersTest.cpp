// The real MySQL 5.6.40 and 5.7.22 data folders of the second DML workload, killed with every user row only in the
// redo log: rows that move after a page split and a reorganise, an off-page column left unchanged, a row updated
// twelve times, a transaction open at the kill, the last commit only prepared, a dropped table with DECIMAL
// columns, DROP and CREATE again, TRUNCATE, REDUNDANT and COMPRESSED tables. The truth is each folder's own ROW
// binary log (mysqlbinlog -vv of it beside the fixtures): what a save of every table writes, in both layouts,
// through the Save command with nothing clicked before, must be exactly what the binary log committed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "BinlogDump.h"
#include "RecordingPassSink.h"
#include "RedoPassTestSupport.h"
#include "app/redo/RedoReaderParts.h"
#include "app/redo/RedoTablePass.h"
#include "platform/Messages.h"
#include "platform/Odbc.h"

namespace velquor::test {
namespace {
namespace fs = std::filesystem;

struct Dml2Folder {
    const char* archive;
    const char* version;
};
const Dml2Folder kFolders[] = {{"mysql-5.6.40-dml2-killed.tar.gz", "5.6.40"}, {"mysql-5.7.22-dml2-killed.tar.gz", "5.7.22"}};

// The row changes of each harbor table, in the binary log's order, from `mysqlbinlog -vv` of the folder's log.
std::map<std::string, std::vector<LoggedChange>> BinlogChanges(const std::string& version) {
    const auto fixtures = FixturesDir();
    if (!fixtures) return {};
    return BinlogDumpChanges(ReadWholeFile(*fixtures / "datadir" / "mysql-5.x-dml2" /
                                           ("mysql-" + version + ".mysql-bin.000001.mysqlbinlog-vv.txt")),
                             "harbor");
}

// A value's form in a "Log Record" file: a string without its quotes, the rest as the binary log prints it.
std::string FileForm(const std::string& sql) {
    if (sql.size() >= 2 && sql.front() == '\'' && sql.back() == '\'') return sql.substr(1, sql.size() - 2);
    return sql;
}

// The rows a "Log Record" file of the table holds for these changes: an INSERT's row, an UPDATE's row after and
// then its row before, a DELETE's row before.
std::vector<std::vector<std::string>> RecordRows(const std::vector<LoggedChange>& changes) {
    std::vector<std::vector<std::string>> rows;
    for (const LoggedChange& c : changes) {
        for (const auto* image : {&c.after, &c.before}) {
            if (image->empty()) continue;
            std::vector<std::string> row;
            for (const std::string& v : *image) row.push_back(FileForm(v));
            rows.push_back(row);
        }
    }
    return rows;
}

// The lines a "Log Transaction" file of the table holds for them: each statement as the list shows it, an
// UPDATE's followed by the INSERT of its row before ("PREVIOUS VALUE"). keys: the leading columns that name a row.
std::vector<std::vector<std::string>> TransactionRows(const std::string& table, const std::vector<std::string>& columns,
                                                      std::size_t keys, const std::vector<LoggedChange>& changes) {
    const auto list = [&](const std::vector<std::string>& values) {
        std::string s;
        for (std::size_t i = 0; i < values.size(); ++i) s += (i ? " , " : "") + values[i];
        return s;
    };
    std::vector<std::string> quoted;
    for (const std::string& c : columns) quoted.push_back(QuoteIdentifier(c));
    // A table created again with more columns: each row names the columns it has values for.
    const auto into = [&](std::size_t n) {
        return QuoteIdentifier(table) + "( " + list({quoted.begin(), quoted.begin() + std::min(n, quoted.size())}) +
               " )  values  ( ";
    };
    const auto where = [&](const std::vector<std::string>& row) {
        std::string w;
        for (std::size_t k = 0; k < keys; ++k) w += (k ? " and " : "") + quoted[k] + " = " + row[k];
        return w + " ; ";
    };
    std::vector<std::vector<std::string>> rows;
    for (const LoggedChange& c : changes) {
        if (c.kind == "DROP") {
            rows.push_back({"DROP", "DROP", table, "DROP Table  " + QuoteIdentifier(table) + " ; "});
        } else if (c.kind == "TRUNCATE") {
            rows.push_back({"TRUNCATE", "TRUNCATE", table, "TRUNCATE TABLE " + QuoteIdentifier(table) + " ; "});
        } else if (c.kind == "INSERT") {
            rows.push_back({"INSERT", "INSERT", table, "insert into " + into(c.after.size()) + list(c.after) + " ) "});
        } else if (c.kind == "DELETE") {
            rows.push_back({"DELETE", "DELETE", table, "Delete from " + QuoteIdentifier(table) + " where " + where(c.before)});
        } else {
            std::vector<std::string> set;
            for (std::size_t i = 0; i < c.after.size(); ++i)
                if (c.after[i] != c.before[i]) set.push_back(quoted[i] + " = " + c.after[i]);
            rows.push_back({"UPDATE", "UPDATE", table,
                            "UPDATE " + QuoteIdentifier(table) + " set " + list(set) + "   where " + where(c.before)});
            rows.push_back({"PREVIOUS VALUE", "INSERT", table, "Insert into " + into(c.before.size()) + list(c.before) + " )"});
        }
    }
    return rows;
}

// A DECIMAL value's bytes as the server stores them (groups of nine digits in four bytes, the leading and trailing
// groups in as few as their digits need; a negative value's bytes inverted; the sign bit of the first byte set
// for a value not negative), written from the value's text.
std::string DecimalStoredBytes(const std::string& text, int precision, int scale) {
    static const int kBytes[10] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = text.substr(negative ? 1 : 0);
    const std::size_t dot = digits.find('.');
    std::string whole = digits.substr(0, dot), frac = dot == std::string::npos ? "" : digits.substr(dot + 1);
    const int intg = precision - scale;
    whole = std::string(static_cast<std::size_t>(intg) - whole.size(), '0') + whole;
    frac += std::string(static_cast<std::size_t>(scale) - frac.size(), '0');
    std::string out;
    const auto put = [&](const std::string& group, int bytes) {
        std::uint32_t v = group.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(group));
        for (int b = bytes - 1; b >= 0; --b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    };
    put(whole.substr(0, intg % 9), kBytes[intg % 9]);
    for (int g = 0; g < intg / 9; ++g) put(whole.substr(intg % 9 + 9 * g, 9), 4);
    for (int g = 0; g < scale / 9; ++g) put(frac.substr(9 * g, 9), 4);
    put(frac.substr(9 * (scale / 9)), kBytes[scale % 9]);
    if (negative)
        for (char& ch : out) ch = static_cast<char>(~ch);
    out[0] = static_cast<char>(out[0] ^ 0x80);
    return out;
}

// Bytes as the files show a binary value: 0x and two upper-case hex digits a byte.
std::string HexText(const std::string& bytes) {
    std::string out = "0x";
    for (unsigned char b : bytes) out += Format("%02X", b);
    return out;
}

// A CSV file's rows after its header, without the closing empty cell of each line.
std::vector<std::vector<std::string>> CsvRows(const std::string& csv, bool header) {
    auto rows = ParseCsv(csv);
    if (header && !rows.empty()) rows.erase(rows.begin());
    for (auto& r : rows)
        if (!r.empty() && r.back().empty()) r.pop_back();
    return rows;
}

// The tables the log holds in the compact format, with the leading columns that name a row.
struct SavedTable {
    const char* name;
    std::size_t keys;
    bool record = true;  // also in the "Log Record" layout (one set of columns)
};
const SavedTable kSavedTables[] = {{"split_crate", 2},  {"reorg_bin", 1},   {"offpage_cargo", 1}, {"beacon", 1},
                                   {"night_shift", 1},  {"final_entry", 1}, {"ferry_fee", 1},     {"tide_mark", 1},
                                   {"packed_manifest", 1}, {"pier_slot", 1, false}};

// Every committed change of the tables the log holds in the compact format, saved through the Save command with
// nothing clicked before, in both layouts: exactly the binary log's. The rows that grow and shrink after a page
// split and a reorganise are logged as tails of records that came onto their pages by a list copy or moved in
// the reorganise; offpage_cargo's rows move with their off-page column unchanged; beacon's row 2 is updated 12
// times, each row before the row after of the update before it. ferry_fee was dropped with its DECIMAL columns
// (their precision and scale from the binary log's table maps); tide_mark's TRUNCATE and pier_slot's DROP stand
// between the rows of the table before and after them (pier_slot is created again with a third column);
// packed_manifest is COMPRESSED, its records logged in the compact form.
TEST(RedoDml2Folders, EveryCommittedChangeIsSavedAsTheBinaryLogHoldsIt) {
    const auto& tables = kSavedTables;
    for (const Dml2Folder& f : kFolders) {
        SCOPED_TRACE(f.archive);
        const fs::path* data = RealDataFolder(f.archive, "data-killed");
        if (!data) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
        const auto changes = BinlogChanges(f.version);
        for (const SavedTable& t : tables) {
            SCOPED_TRACE(t.name);
            ASSERT_TRUE(changes.count(t.name));
            for (const int layout : {kLayoutRecord, kLayoutTransaction}) {
                if (layout == kLayoutRecord && !t.record) continue;
                SCOPED_TRACE(layout == kLayoutRecord ? "Log Record" : "Log Transaction");
                RecordingTarget target;
                ScanReal5717(*data, target);
                std::vector<std::string> columns;
                for (const auto& table : TheApp().m_arrTables)
                    if (table->m_strDatabase == "harbor" && table->m_strTable == t.name)
                        columns.assign(table->m_lstColumnNames.begin(), table->m_lstColumnNames.end());
                const std::string csv = SaveRedoTableToCsv(target, "harbor", t.name, layout, true);
                const auto want = layout == kLayoutRecord ? RecordRows(changes.at(t.name))
                                                          : TransactionRows(t.name, columns, t.keys, changes.at(t.name));
                const auto got = CsvRows(csv, true);
                EXPECT_EQ(got.size(), want.size());
                for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) EXPECT_EQ(got[i], want[i]) << i;
                for (const std::string& line : target.LogLines()) {
                    EXPECT_EQ(line.find("could not be read"), std::string::npos) << line;
                    EXPECT_EQ(line.find("cannot be rebuilt"), std::string::npos) << line;
                }
                ResetApp();
            }
        }
    }
}

// A copy of a data folder without its binary logs, and without its general log when `generalLog` is false.
void CopyWithoutLogs(const fs::path& data, const fs::path& copy, bool generalLog = true) {
    for (const auto& entry : fs::directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("mysql-bin.", 0) == 0 || (!generalLog && name == "general.log")) continue;
        fs::copy(entry.path(), copy / name, fs::copy_options::recursive);
    }
}

// The first record of the harbor table of this name, or -1.
int HarborTable(const std::string& name) {
    const auto& tables = TheApp().m_arrTables;
    for (std::size_t i = 0; i < tables.size(); ++i)
        if (tables[i]->m_strDatabase == "harbor" && tables[i]->m_strTable == name) return static_cast<int>(i);
    return -1;
}

// The listed texts of the entries of work that was committed (those rolled back or never committed are marked) are
// exactly these, in this order.
void ExpectCommittedEntries(const std::vector<structQueryListAll>& entries, const std::vector<std::string>& want) {
    std::vector<std::string> got;
    for (const structQueryListAll& entry : entries) {
        const std::string& name = entry.m_strTransactionName;
        if (name.rfind("ROLLED BACK ", 0) == 0 || name.rfind("NOT COMMITTED ", 0) == 0) continue;
        got.push_back(entry.m_strQuery);
    }
    EXPECT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) EXPECT_EQ(got[i], want[i]) << i;
}

// A click on a table lists each of its committed changes once, in the binary log's order and with the texts a
// file of statements holds (work rolled back or never committed is listed too, marked, and left out here); a Stop
// the user gives after some entries ends the list with exactly those entries, whole.
TEST(RedoDml2Folders, AClickListsEveryCommittedChangeAndAStopKeepsWholeEntriesOnly) {
    struct Table {
        const char* name;
        std::size_t keys;
    };
    const Table tables[] = {{"split_crate", 2}, {"reorg_bin", 1}, {"offpage_cargo", 1}, {"beacon", 1},
                            {"night_shift", 1}, {"final_entry", 1}, {"tide_mark", 1}};
    for (const Dml2Folder& f : kFolders) {
        SCOPED_TRACE(f.archive);
        const fs::path* data = RealDataFolder(f.archive, "data-killed");
        if (!data) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
        const auto changes = BinlogChanges(f.version);
        RecordingTarget target;
        Listing seen(target);
        CRecoveryEngine& e = ScanReal5717(*data, target);
        CVelquorApp& app = TheApp();
        for (const Table& t : tables) {
            SCOPED_TRACE(t.name);
            const int index = HarborTable(t.name);
            ASSERT_GE(index, 0);
            const TableInfo& info = *app.m_arrTables[static_cast<std::size_t>(index)];
            const std::vector<std::string> columns(info.m_lstColumnNames.begin(), info.m_lstColumnNames.end());
            std::vector<std::string> want;
            for (const auto& row : TransactionRows(t.name, columns, t.keys, changes.at(t.name)))
                if (row[0] != "PREVIOUS VALUE") want.push_back(row[3]);
            ASSERT_FALSE(want.empty());
            seen.Clear();
            ClickRedoTableLabel(index);
            e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), index);
            ExpectCommittedEntries(seen.entries, want);
        }

        // beacon's row 2 updated twelve times: a Stop after the fifth entry
        const int beacon = HarborTable("beacon");
        ASSERT_GE(beacon, 0);
        seen.Clear();
        ClickRedoTableLabel(beacon);
        e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), beacon);
        const std::vector<structQueryListAll> whole = seen.entries;
        ASSERT_GT(whole.size(), 5u);
        std::vector<structQueryListAll> listed;
        target.onSend = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t l) -> std::intptr_t {
            if (msg != WM_ADD_QUERY_ROWS) return 0;
            for (const auto& entry : ListedEntriesOf(l)) listed.push_back(entry);
            if (listed.size() >= 5) app.m_bStop = 1;
            return 0;
        };
        ClickRedoTableLabel(beacon);
        e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), beacon);
        app.m_bStop = 0;
        ASSERT_EQ(listed.size(), 5u);
        for (std::size_t i = 0; i < listed.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(listed[i].m_strTransactionName, whole[i].m_strTransactionName);
            EXPECT_EQ(listed[i].m_strQuery, whole[i].m_strQuery);
            EXPECT_EQ(listed[i].m_strRecordId, whole[i].m_strRecordId);
        }
        EXPECT_FALSE(e.m_pRowValues);
        EXPECT_FALSE(e.m_fileLog.IsOpen());
        ResetApp();
    }
}

TEST(RedoDml2Folders, WorkNeverCommittedIsListedApartAndAPreparedCommitCountsByTheBinaryLog) {
    for (const Dml2Folder& f : kFolders) {
        SCOPED_TRACE(f.archive);
        const fs::path* data = RealDataFolder(f.archive, "data-killed");
        if (!data) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
        // The folder as it is, and a copy without its binary log: the last commit is only prepared in the redo
        // log, and nothing else says it committed.
        TempDir copy;
        CopyWithoutLogs(*data, copy.Path());
        for (const bool withBinlog : {true, false}) {
            SCOPED_TRACE(withBinlog ? "with its binary log" : "without its binary log");
            RecordingTarget target;
            Listing seen(target);
            CRecoveryEngine& e = ScanReal5717(withBinlog ? *data : copy.Path(), target);
            CVelquorApp& app = TheApp();
            // Session 2's INSERT, UPDATE and DELETE, and without the binary log the last transaction's two.
            EXPECT_EQ(app.m_nRedoRolledBack, withBinlog ? 3 : 5);
            const std::vector<std::string> lines = target.LogLines();
            const auto said = [&](const std::string& start, const std::string& end) {
                return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                    return l.rfind(start, 0) == 0 && l.size() >= end.size() && l.compare(l.size() - end.size(), end.size(), end) == 0;
                });
            };
            EXPECT_EQ(said("Redo log: 3 operations of harbor.night_shift belong to transaction 149",
                           ", which was still open when the log ends, and the server rolls it back when it starts "
                           "again: they are not counted as done."),
                      1);
            EXPECT_EQ(said("Redo log: 2 operations of harbor.final_entry belong to transaction 149",
                           withBinlog ? ", which is only prepared in the redo log, and the folder's binary log holds its "
                                        "commit (Xid 114), from which the server commits it: they count as committed."
                                      : ", which is only prepared in the redo log, and the folder has no binary log that "
                                        "could hold its commit (Xid 114), so the server rolls it back when it starts "
                                        "again: they are not counted as done."),
                      1)
                << testing::PrintToString(lines);
            for (const auto& [table, uncommitted] :
                 {std::pair<std::string, std::vector<std::string>>{
                      "night_shift", {"NOT COMMITTED INSERT", "NOT COMMITTED UPDATE", "NOT COMMITTED DELETE"}},
                  {"final_entry", withBinlog ? std::vector<std::string>{}
                                             : std::vector<std::string>{"NOT COMMITTED INSERT", "NOT COMMITTED UPDATE"}}}) {
                SCOPED_TRACE(table);
                for (std::size_t i = 0; i < app.m_arrTables.size(); ++i) {
                    if (app.m_arrTables[i]->m_strDatabase != "harbor" || app.m_arrTables[i]->m_strTable != table) continue;
                    seen.Clear();
                    app.m_nCurTable = static_cast<int>(i);
                    e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), static_cast<int>(i));
                }
                std::vector<std::string> kinds;
                for (const auto& en : seen.entries)
                    if (en.m_strTransactionName.rfind("NOT COMMITTED", 0) == 0) kinds.push_back(en.m_strTransactionName);
                EXPECT_EQ(kinds, uncommitted);
            }
            // What was never committed is not saved: the rows a save of night_shift writes are the committed ones.
            const auto csv = ParseCsv(SaveRedoTableToCsv(target, "harbor", "night_shift", kLayoutRecord));
            std::vector<std::vector<std::string>> rows;
            const auto changes = BinlogChanges(f.version);
            for (const auto& change : changes.at("night_shift")) {
                std::vector<std::string> after, before;
                for (const auto& v : change.after) after.push_back(FileForm(v));
                for (const auto& v : change.before) before.push_back(FileForm(v));
                if (!after.empty()) rows.push_back(after);
                if (!before.empty()) rows.push_back(before);
            }
            ASSERT_FALSE(csv.empty());
            std::vector<std::vector<std::string>> got(csv.begin() + 1, csv.end());
            for (auto& r : got)
                if (!r.empty() && r.back().empty()) r.pop_back();
            EXPECT_EQ(got, rows);
            ResetApp();
        }
    }
}

// ferry_fee was dropped: no .frm file is left, and the redo log's dictionary rows keep only the byte length of its
// three DECIMAL columns. With the binary log hidden, their precision and scale come from the general log's CREATE
// TABLE, and the save is the binary log's; with the general log hidden too, they are saved as their stored bytes
// (the server's own encoding of each value the binary log holds), the other columns as they are, and one line says
// so.
TEST(RedoDml2Folders, ADroppedTablesDecimalsComeFromAnotherDefinitionOfTheFolderOrStayBytes) {
    const std::vector<std::size_t> decimals = {2, 3, 4};  // fare (7,2), tax_rate (5,4), adjust (12,3)
    const int digits[][2] = {{7, 2}, {5, 4}, {12, 3}};
    const struct {
        const char* name;
        bool generalLog;
        std::string line;
    } cases[] = {
        {"its general log kept", true,
         "The precision and scale of DECIMAL columns of harbor.ferry_fee, which the dictionary rows of the redo log do "
         "not keep, are taken from the CREATE TABLE of the general log general.log."},
        {"no log that defines it", false,
         "The DECIMAL column(s) fare, tax_rate, adjust of harbor.ferry_fee keep neither precision nor scale in the "
         "dictionary rows of the redo log, and no binary log, general log or .frm file of the folder gives them: their "
         "values are shown and saved as their stored bytes, the other columns as they are."},
    };
    for (const Dml2Folder& f : kFolders) {
        SCOPED_TRACE(f.archive);
        const fs::path* data = RealDataFolder(f.archive, "data-killed");
        if (!data) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
        const auto want = RecordRows(BinlogChanges(f.version).at("ferry_fee"));
        ASSERT_EQ(want.size(), 8u + 2 * 2 + 1);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir copy;
            CopyWithoutLogs(*data, copy.Path(), c.generalLog);
            // The folder as the Select Data Folder dialog leaves it, and its logs as the scan run finds them.
            ResetApp();
            CVelquorApp& app = TheApp();
            const std::string folder = copy.Path().string() + "/";
            app.m_bDataDirSelected = 1;
            app.m_strDataDir = app.m_strRedoFolder = app.m_strBinlogFolder = app.m_strGeneralFolder = folder;
            app.m_strDataFolder = folder;
            app.m_strLogFile = folder + "ib_logfile0";
            app.m_pEngine = new CRecoveryEngine();
            app.m_pEngine->Discovery().FindLogFiles(app.m_strLogFile);
            RecordingTarget target;
            CRecoveryEngine& e = *app.m_pEngine;
            e.m_hNotifyWnd = &target;
            e.Redo().ScanRedoLogForSchema(app.m_strLogFile);
            const auto lines = target.LogLines();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1) << testing::PrintToString(lines);
            const auto got = CsvRows(SaveRedoTableToCsv(target, "harbor", "ferry_fee", kLayoutRecord, true), true);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t r = 0; r < want.size(); ++r) {
                std::vector<std::string> row = want[r];
                if (!c.generalLog)
                    for (std::size_t k = 0; k < decimals.size(); ++k)
                        if (row[decimals[k]] != "NULL")
                            row[decimals[k]] = HexText(DecimalStoredBytes(row[decimals[k]], digits[k][0], digits[k][1]));
                EXPECT_EQ(got[r], row) << r;
            }
            ResetApp();
        }
    }
}

// A table the log holds in the REDUNDANT row format, whose records the row readers do not decode, says so in one
// line with the count of its operations not read whole, and in no other words; the COMPRESSED table, whose
// records the log writes in the compact form, is read like any other (above).
TEST(RedoDml2Folders, ARowFormatTheReaderDoesNotDecodeIsNamedInOneLine) {
    for (const Dml2Folder& f : kFolders) {
        SCOPED_TRACE(f.archive);
        const fs::path* data = RealDataFolder(f.archive, "data-killed");
        if (!data) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
        RecordingTarget target;
        Listing seen(target);
        CRecoveryEngine& e = ScanReal5717(*data, target);
        CVelquorApp& app = TheApp();
        const std::size_t scanned = target.LogLines().size();
        for (std::size_t i = 0; i < app.m_arrTables.size(); ++i) {
            if (app.m_arrTables[i]->m_strDatabase != "harbor" || app.m_arrTables[i]->m_strTable != "old_buoy") continue;
            app.m_nCurTable = static_cast<int>(i);
            e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), static_cast<int>(i));
        }
        const std::vector<std::string> lines = target.LogLines();
        const std::vector<std::string> pass(lines.begin() + static_cast<std::ptrdiff_t>(scanned), lines.end());
        EXPECT_EQ(pass, (std::vector<std::string>{
                            "Redo log: harbor.old_buoy has the REDUNDANT row format, whose records are not read (only "
                            "the compact and dynamic ones are): 7 of its 7 logged operations were not read whole: what "
                            "their undo records hold of them is kept, the rest is left out."}));
        ResetApp();
    }
}

// Damaged copies of a real folder: an ib_logfile0 cut short and one with a block whose checksum fails. Each says
// so in one line with its count, and the scan's closing message says something was passed over.
TEST(RedoDml2Folders, ACutOrDamagedRedoLogSaysWhatItLacks) {
    const fs::path* data = RealDataFolder("mysql-5.7.22-dml2-killed.tar.gz", "data-killed");
    if (!data) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
    const std::uint64_t fileBlocks = (fs::file_size(*data / "ib_logfile0") - 2048) / 512;
    const struct {
        const char* name;
        std::function<void(const fs::path&)> damage;
        std::string line;
    } cases[] = {
        {"cut to 1 MiB",
         [](const fs::path& log) { fs::resize_file(log, 1024 * 1024); },
         "Redo log: ib_logfile0 is cut short: it holds 2044 of the " + std::to_string(fileBlocks) +
             " blocks each file of its group holds; what the other " + std::to_string(fileBlocks - 2044) +
             " held is not in the log, and what was logged there is not listed."},
        {"a byte of its 100th block flipped",
         [](const fs::path& log) {
             std::string bytes = ReadWholeFile(log);
             bytes[2048 + 99 * 512 + 200] = static_cast<char>(~bytes[2048 + 99 * 512 + 200]);
             WriteFile(log, bytes);
         },
         "Redo log: 1 blocks of ib_logfile0 fail their checksum (damaged); they are read as they stand, so what is "
         "listed from them may be wrong."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir copy;
        fs::copy(*data, copy.Path(), fs::copy_options::recursive);
        c.damage(copy.Path() / "ib_logfile0");
        RecordingTarget target;
        ScanReal5717(copy.Path(), target);
        const auto lines = target.LogLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1) << testing::PrintToString(lines);
        EXPECT_GT(TheApp().m_passedOver.redoBlocks + TheApp().m_passedOver.redoDamagedBlocks, 0u);
        EXPECT_NE(ScanClosingText(TheApp().m_passedOver), ScanClosingText(PassedOver{}));
        ResetApp();
    }
}

// The redo pass on its own, with no engine, application or window: the folder's redo logs scanned for their
// tables by reader parts of the test's own (the cursor, record and schema readers, the value holder and the save
// part, linked to one another) through the program's scan entry with a context of the test's own (its data
// folder, where the program's .frm loader looks, its first log file, binary logs, a stop flag of its own and a
// list of its own the tables go to), the readers and the pass built from the folder's files and those parts, a
// pass state of its own and a recording sink.
// A browse of each table lists exactly what the binary log committed (work rolled back or never committed is
// listed too, marked, and left out here) and counts each row change once; a save of it into a file with nothing
// clicked before writes every row, the row before each UPDATE included, in both layouts; a Stop after five
// entries keeps exactly those five.
TEST(RedoDml2Folders, TheRedoTablePassOnItsOwnListsAndSavesWhatTheBinaryLogCommitted) {
    const auto& tables = kSavedTables;
    for (const Dml2Folder& f : kFolders) {
        SCOPED_TRACE(f.archive);
        const fs::path* data = RealDataFolder(f.archive, "data-killed");
        if (!data) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
        const auto changes = BinlogChanges(f.version);
        const std::string folder = data->string() + "/", dataFolder = data->string(), first = folder + "ib_logfile0";
        std::vector<std::string> binaryLogs;
        for (const auto& entry : fs::directory_iterator(*data))
            if (entry.path().filename().string().rfind("mysql-bin.0", 0) == 0) binaryLogs.push_back(entry.path().string());
        ASSERT_EQ(binaryLogs.size(), 1u);
        std::atomic<int> stop{0};
        RedoReaderParts parts(stop);
        RedoTablePass::Tables records;
        std::string scanInUse = first;  // the log file the scan reads now, as it tells it
        std::vector<std::string> scanLog;
        RedoScanContext scan;
        const int serverVersion = 5;
        scan.logFile = &first;
        scan.dataFolder = &folder;
        scan.stop = &stop;
        scan.serverVersion = &serverVersion;
        scan.binaryLogs = &binaryLogs;
        scan.tables = &records;
        scan.frmFolder = &dataFolder;
        scan.redoLogPath = &scanInUse;
        scan.log = [&scanLog](const std::string& line) { scanLog.push_back(line); };
        scan.logFileInUse = scan.scanOpened = [&scanInUse](const std::string& path) { scanInUse = path; };
        int passedOver = 0;
        scan.passedOver = [&passedOver](int n) { passedOver += n; };
        // What the window is told of the scan goes to the test's own reports: the size of the file it opened,
        // its progress, begun and ended, and its end once.
        std::vector<std::uint64_t> sizes;
        std::vector<std::uintptr_t> progress;
        int finished = 0;
        scan.logSize = [&sizes](std::uint64_t bytes) { sizes.push_back(bytes); };
        scan.progress = [&progress](std::uintptr_t what, std::intptr_t) { progress.push_back(what); };
        scan.finished = [&finished] { ++finished; };
        const auto scanned = parts.redo.ScanRedoLogForSchema(first, scan);
        ASSERT_TRUE(scanned);
        ASSERT_FALSE(records.empty()) << testing::PrintToString(scanLog);
        EXPECT_EQ(passedOver, 0) << testing::PrintToString(scanLog);
        EXPECT_EQ(sizes, (std::vector<std::uint64_t>{fs::file_size(first)}));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), kProgressCreate);
        EXPECT_EQ(progress.back(), kProgressFinish);
        EXPECT_EQ(finished, 1);
        RedoPassReaders readers = parts.PassReaders(folder, first);
        readers.stop = &stop;
        readers.serverVersion = serverVersion;
        readers.binaryLogs = &binaryLogs;
        std::set<std::string> inUse;  // the log files the readers told of reading
        readers.logFileInUse = [&inUse](const std::string& path) { inUse.insert(path); };
        const auto indexOf = [&](const std::string& name) {
            for (std::size_t i = 0; i < records.size(); ++i)
                if (records[i]->m_strDatabase == "harbor" && records[i]->m_strTable == name) return static_cast<int>(i);
            return -1;
        };
        for (const SavedTable& t : tables) {
            SCOPED_TRACE(t.name);
            ASSERT_TRUE(changes.count(t.name));
            const int index = indexOf(t.name);
            ASSERT_GE(index, 0);
            // A table created again with more columns: its last record has them all.
            std::vector<std::string> columns;
            for (const auto& record : records)
                if (record->m_strDatabase == "harbor" && record->m_strTable == t.name)
                    columns.assign(record->m_lstColumnNames.begin(), record->m_lstColumnNames.end());
            const auto statements = TransactionRows(t.name, columns, t.keys, changes.at(t.name));

            // The browse: every committed change once, in the binary log's order.
            {
                RecordingPassSink sink;
                RedoPassState state;
                const RunRequest browse = RunRequest::Browse(LogKind::Redo);
                const RedoPassResult read = RedoTablePass::RecoverTables(browse, records, index, readers, state, sink);
                std::vector<std::string> want;
                std::int64_t rowChanges = 0;
                for (const auto& row : statements) {
                    if (row[0] == "PREVIOUS VALUE") continue;
                    want.push_back(row[3]);
                    rowChanges += row[0] == "INSERT" || row[0] == "UPDATE" || row[0] == "DELETE";
                }
                ExpectCommittedEntries(sink.entries, want);
                EXPECT_EQ(sink.recordCount, rowChanges);
                EXPECT_EQ(read.rowsNotRead, 0);
                EXPECT_EQ(read.partialRows, 0);
                EXPECT_EQ(sink.database, "harbor");
                EXPECT_EQ(sink.table, t.name);
                EXPECT_TRUE(sink.progressFinished);
                EXPECT_TRUE(sink.dataRows.empty());
                EXPECT_TRUE(sink.exports.empty());
            }

            // The save into a file, nothing clicked before: a state of its own, the rows before every UPDATE and
            // DELETE read again from the log.
            for (const int layout : {kLayoutRecord, kLayoutTransaction}) {
                if (layout == kLayoutRecord && !t.record) continue;
                SCOPED_TRACE(layout == kLayoutRecord ? "Log Record" : "Log Transaction");
                RecordingPassSink sink;
                RedoPassState state;
                const RunRequest save = RedoSaveRequest(kTargetCsv, layout);
                parts.core.m_strSaveDatabase = "harbor";
                parts.core.m_strSaveTable = t.name;
                const RedoPassResult read = RedoTablePass::RecoverTables(save, records, index, readers, state, sink);
                const auto want = layout == kLayoutRecord ? RecordRows(changes.at(t.name)) : statements;
                std::vector<std::vector<std::string>> got;
                for (const auto& row : sink.exports) {
                    EXPECT_EQ(row.layout, layout);
                    EXPECT_EQ(records[static_cast<std::size_t>(row.tableIndex)]->m_strTable, t.name);
                    got.push_back(row.cells);
                }
                EXPECT_EQ(got.size(), want.size());
                for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) EXPECT_EQ(got[i], want[i]) << i;
                EXPECT_EQ(sink.recordCount, static_cast<std::int64_t>(want.size()));
                EXPECT_EQ(read.rowsNotRead, 0);
                EXPECT_TRUE(sink.entries.empty());
                if (layout == kLayoutTransaction) {
                    const auto updates = std::count_if(changes.at(t.name).begin(), changes.at(t.name).end(),
                                                       [](const LoggedChange& c) { return c.kind == "UPDATE"; });
                    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const auto& r) { return r[0] == "PREVIOUS VALUE"; }),
                              updates);
                }
                for (const std::string& line : sink.log) {
                    EXPECT_EQ(line.find("could not be read"), std::string::npos) << line;
                    EXPECT_EQ(line.find("cannot be rebuilt"), std::string::npos) << line;
                }
            }
        }

        // beacon's row 2 updated twelve times: a Stop after the fifth entry keeps exactly those five, whole.
        const int beacon = indexOf("beacon");
        ASSERT_GE(beacon, 0);
        const RunRequest browse = RunRequest::Browse(LogKind::Redo);
        RecordingPassSink whole, stopped;
        RedoPassState wholeState, stoppedState;
        RedoTablePass::RecoverTables(browse, records, beacon, readers, wholeState, whole);
        ASSERT_GT(whole.entries.size(), 5u);
        stopped.stopAfterEntries = 5;
        RedoTablePass::RecoverTables(browse, records, beacon, readers, stoppedState, stopped);
        ASSERT_EQ(stopped.entries.size(), 5u);
        for (std::size_t i = 0; i < stopped.entries.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(stopped.entries[i].m_strTransactionName, whole.entries[i].m_strTransactionName);
            EXPECT_EQ(stopped.entries[i].m_strQuery, whole.entries[i].m_strQuery);
            EXPECT_EQ(stopped.entries[i].m_strRecordId, whole.entries[i].m_strRecordId);
        }
        EXPECT_FALSE(parts.core.m_pRowValues);
        EXPECT_FALSE(parts.core.m_fileLog.IsOpen());
        // The readers read the folder they were handed and told the passes' own report of each file they read.
        EXPECT_FALSE(inUse.empty());
        for (const std::string& path : inUse)
            EXPECT_TRUE(path == folder + "ib_logfile0" || path == folder + "ib_logfile1") << path;
        EXPECT_EQ(stop, 0);
    }
}

}  // namespace
}  // namespace velquor::test
