// Row changes whose rows the log holds only in part. A redo log that has wrapped: the records of the table's
// first rows were written over, their INSERTs with them, and what is left of those rows are their later updates
// and delete marks; each is listed with what the log holds of its row (the key, the changed columns, their old
// values from the undo record, the new values where the page change is there), and what cannot be rebuilt whole
// is counted in one log line. An UPDATE that changes a row's primary key: InnoDB delete-marks the record of the
// old key and inserts a record of the new key, which the page logs against the record before it (the old
// version); both are listed as the log holds them. A save writes what the listing shows: into a file of
// statements each operation's text as listed, into a file of rows or a server the rows the log holds whole; what
// it cannot write (a row not in the log, a new value not in the log) is counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <unistd.h>

#include "RedoPassTestSupport.h"
#include "app/Dialogs.h"

namespace velquor::test {
namespace {

using B = RedoLogBuilder;

std::string Int(std::int32_t v) { return B::BigEndian(static_cast<std::uint32_t>(v) ^ 0x80000000u, 4); }

// A table of an INT key, an INT and a VARCHAR(20).
RedoTableDef KeyIntVarchar(const std::string& table, std::uint64_t id) {
    RedoTableDef t;
    t.database = "shop";
    t.table = table;
    t.id = id;
    t.keys = {Col("id", kTypeLong, "int", "signed", 4, 11)};
    t.others = {Col("qty", kTypeLong, "int", "signed", 4, 11), Col("name", kTypeVarchar, "varchar", "", 0, 20)};
    return t;
}

// The log written into `dir` as `files` files and scanned, and a click on its one table: the entries listed, in
// order.
std::vector<structQueryListAll> ListTable(const RedoTableLog& log, const RedoTableDef& t, RecordingTarget& target,
                                          std::size_t filed, const TempDir& dir = TempDir(), int files = 2) {
    log.WriteTo(dir.Path(), files);
    Listing seen(target);
    CRecoveryEngine& e = ScanRedoTables(dir.Path(), {t}, &target);
    CVelquorApp& app = TheApp();
    EXPECT_EQ(app.m_arrTables.size(), 1u);
    if (app.m_arrTables.size() != 1u) return {};
    EXPECT_EQ(app.m_arrTables[0]->m_arrRecOffset.size(), filed);  // every undo record of the table the log holds
    app.m_nCurTable = 0;
    e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), 0);
    return seen.entries;
}

// One operation as the test wrote it: its kind and text as listed; the rows a save of rows writes for it (an
// insert its row, an update whose row is known the row after and the row before, none where the log lacks the
// row); the text of the row before an update, which a file of statements holds after the update's own; and
// whether its new values are in the log (a file of statements holds no update without them).
struct Logged {
    std::string kind, text;
    std::vector<std::vector<std::string>> rows = {};
    std::string previous = {};
    bool newValues = true;
};

std::string CsvLine(const std::vector<std::string>& cells) {
    std::string line;
    for (const std::string& c : cells) {
        std::string v;
        for (char ch : c) v += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        line += "\"" + v + "\",";
    }
    return line + "\r\n";
}

// What a CSV save of the table must hold, from the operations written: as rows, and as statements.
std::string RowsCsv(const RedoTableDef& t, const std::vector<Logged>& ops) {
    std::vector<std::string> header;
    for (const auto* cols : {&t.keys, &t.others})
        for (const RedoColumnDef& c : *cols) header.push_back(c.name);
    std::string csv = CsvLine(header);
    for (const Logged& op : ops)
        for (const auto& row : op.rows) csv += CsvLine(row);
    return csv;
}
std::string StatementsCsv(const RedoTableDef& t, const std::vector<Logged>& ops) {
    std::string csv = "Transaction Type,Transaction Name,Table Name,Query,\r\n";
    for (const Logged& op : ops) {
        if (!op.newValues) continue;
        csv += CsvLine({op.kind, op.kind, t.table, op.text});
        if (!op.previous.empty()) csv += CsvLine({"PREVIOUS VALUE", "INSERT", t.table, op.previous});
    }
    return csv;
}

// The log line of a save that could not write `n` of the table's operations, or "" when it wrote them all.
std::string NotSavedLine(const RedoTableDef& t, std::size_t n, const std::string& first) {
    if (n == 0) return {};
    return "Redo log: " + std::to_string(n) + " rows of " + t.database + "." + t.table +
           " could not be read from the log (the first: " + first + ").";
}

// The table saved into CSV files of rows and of statements: each file holds what the operations written give,
// and the operations it cannot hold are counted, so that none goes missing unsaid.
void ExpectCsvSaves(RecordingTarget& target, const RedoTableDef& t, const std::vector<Logged>& ops) {
    struct Layout {
        int layout;
        std::string want;
        std::size_t left;  // the operations the file cannot hold
        const char* first;
    };
    std::size_t noRow = 0, noNewValues = 0;
    for (const Logged& op : ops) {
        noRow += op.rows.empty() ? 1 : 0;
        noNewValues += op.newValues ? 0 : 1;
    }
    const std::string firstNoRow = ops.empty() ? std::string()
                                   : ops.front().kind == "DELETE" ? "the row a DELETE removed is not in the log"
                                                                  : "the row an UPDATE changed is not in the log";
    for (const Layout& l : {Layout{kLayoutRecord, RowsCsv(t, ops), noRow, firstNoRow.c_str()},
                            Layout{kLayoutTransaction, StatementsCsv(t, ops), noNewValues,
                                   "the new values of an UPDATE are not in the log: the change of the row on its page "
                                   "was not found after its undo record"}}) {
        SCOPED_TRACE(l.layout);
        const std::size_t before = target.LogLines().size();
        const std::string csv = SaveRedoTableToCsv(target, t.database, t.table, l.layout);
        EXPECT_EQ(csv, l.want);
        std::vector<std::string> lines = target.LogLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(before, lines.size())));
        const std::string notSaved = NotSavedLine(t, l.left, l.first);
        auto logged = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
        if (!notSaved.empty()) {
            EXPECT_TRUE(logged(notSaved)) << notSaved << "\n" << ::testing::PrintToString(lines);
        }
        EXPECT_EQ(logged("Not saved completely: " + t.database + "." + t.table), l.left > 0);
        for (const std::string& line : lines) EXPECT_EQ(line.find("are not listed"), std::string::npos) << line;
    }
}

// The log line of a scan of the log of rows 1 to 3 whose INSERTs were written over.
constexpr const char* kRowsOneToThreeNotRebuilt =
    "Redo log: 3 logged operations of shop.stock cannot be rebuilt whole; they are listed with what the log holds of "
    "them (the first: an UPDATE of the row `id` = 1, whose INSERT is not in the log: the row before it is known only "
    "by its key and the old values of the columns it changed).";

// What the log holds of rows 1 and 3 once their INSERTs are written over: qty of row 1 from 10 to 11 in place (the
// undo record and the page change), row 3 delete-marked; their undo records on undo page 900 from undoNo on.
void UpdateRowOneDeleteRowThree(RedoTableLog& log, const RedoTableDef& t, std::uint64_t& undoNo) {
    const auto fields = t.IndexFields();
    const auto space = static_cast<std::uint32_t>(t.id);
    const std::uint32_t undoPage = 900;
    auto roll = [&](std::uint16_t at) { return B::RollPtr(false, 9, undoPage, at); };
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(12 + 16, undoNo++, t.id, 0x700, 0, {Int(1)}, {{3, {Int(10)}}})));
    log.builder.AddGroup(B::CompactUpdateInPlace(space, 3, fields, 1, roll(0x90), 0x720, 0x80, {{3, {Int(11)}}}));
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(14, undoNo++, t.id, 0x702, 0, {Int(3)}, {}, {{0, Int(3)}})));
    log.builder.AddGroup(B::CompactDeleteMark(space, 3, fields, 1, roll(0xB0), 0x721, 0xC0));
}

TEST(RedoOverwrittenInserts, EveryOperationLeftOfARowWhoseInsertWasOverwrittenIsListedAndCounted) {
    const RedoTableDef t = KeyIntVarchar("stock", 741);
    const auto fields = t.IndexFields();
    const auto space = static_cast<std::uint32_t>(t.id);

    RedoTableLog log;
    log.Create(t);
    // Rows 1 to 3 were inserted in the part of the log the server has written over since. What follows is
    // what the log still holds, in the order the server wrote it.
    const std::uint32_t undoPage = 900;
    std::uint64_t undoNo = 40;
    auto roll = [&](std::uint16_t at) { return B::RollPtr(false, 9, undoPage, at); };
    UpdateRowOneDeleteRowThree(log, t, undoNo);
    // a row inserted, updated and deleted after the wrap: read whole
    log.Insert(t, {Int(4)}, {{Int(40)}, {"pin"}});
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(12 + 16, undoNo++, t.id, 0x703, 0, {Int(4)}, {{3, {Int(40)}}})));
    log.builder.AddGroup(B::CompactUpdateInPlace(space, 3, fields, 1, roll(0xD0), 0x722, 0x80 + 0x20, {{3, {Int(41)}}}));
    // name of row 2 from 'nut' to something: the undo record is the last the log holds, its page change is not
    // in the log (the log ends here)
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(12 + 16, undoNo++, t.id, 0x701, 0, {Int(2)}, {{4, {"nut"}}})));
    const std::vector<Logged> ops = {
        // The row is named by its key and the old values of the columns the update changed.
        {"UPDATE", "UPDATE `stock` set `qty` = 11   where `id` = 1 and `qty` = 10 ; "},
        {"DELETE", "Delete from `stock` where `id` = 3 ; "},
        {"INSERT", "insert into `stock`( `id` , `qty` , `name` )  values  ( 4 , 40 , 'pin' ) ", {{"4", "40", "pin"}}},
        {"UPDATE", "UPDATE `stock` set `qty` = 41   where `id` = 4 ; ", {{"4", "41", "pin"}, {"4", "40", "pin"}},
         "Insert into `stock`( `id` , `qty` , `name` )  values  ( 4 , 40 , 'pin' )"},
        {"UPDATE", "UPDATE `stock` set `name` = /* the new value is not in the log */   where `id` = 2 and `name` = 'nut' ; ",
         {}, "", false},
    };
    RecordingTarget target;
    TempDir dir;
    std::vector<std::string> kinds, queries, wantKinds, wantQueries;
    for (const auto& q : ListTable(log, t, target, 5, dir)) {
        kinds.push_back(q.m_strTransactionName);
        queries.push_back(q.m_strQuery);
    }
    for (const Logged& op : ops) {
        wantKinds.push_back(op.kind);
        wantQueries.push_back(op.text);
    }
    EXPECT_EQ(kinds, wantKinds);
    EXPECT_EQ(queries, wantQueries);
    const std::vector<std::string> lines = target.LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), kRowsOneToThreeNotRebuilt), lines.end())
        << ::testing::PrintToString(lines);
    for (const std::string& l : lines) EXPECT_EQ(l.find("are not listed"), std::string::npos) << l;
    ExpectCsvSaves(target, t, ops);
    ResetApp();
}

// The same kind of log written as the server writes it once it has gone round its two files: the stream is longer
// than the ring, its first lap (the table's first rows and their INSERTs) written over by the newest blocks at
// the start of ib_logfile0, so that the oldest block the log holds lies in ib_logfile1 and the stream runs from
// the end of ib_logfile1 on into ib_logfile0 and back into ib_logfile1. An insert lies across that wrap point.
// The test writes the table's dictionary records at the start of what the log keeps (a real folder has them in
// ibdata1). The reference is the list of operations as they were written.
constexpr std::uint64_t kBlocksPerFile = 16;

// Writes that log of table t into `log` (made with files of kBlocksPerFile blocks) for a group of `files` files;
// `ops` gets the operations the log keeps, in the order written, and `across` the index in it of the insert across
// the wrap point (from the end of the last file into ib_logfile0).
void WriteWrappedLog(RedoTableLog& log, const RedoTableDef& t, std::vector<Logged>& ops, std::size_t& across, int files = 2) {
    const std::uint64_t kRing = static_cast<std::uint64_t>(files) * kBlocksPerFile;
    constexpr std::uint64_t kOverwritten = 20;
    log.builder.wraps = true;
    // The first lap: rows 1 to 3 inserted, then other work, up to the block the newest lap ends in.
    log.Create(t);
    for (int id = 1; id <= 3; ++id) log.Insert(t, {Int(id)}, {{Int(id * 10)}, {"old"}});
    log.builder.PadToBlockByte(12);
    while (log.builder.Size() < kOverwritten * 496) log.builder.AddGroup(B::Filler(496));
    ASSERT_EQ(log.builder.Size(), kOverwritten * 496);

    auto insert = [&](int id, const std::string& name) {
        const std::uint64_t at = log.Insert(t, {Int(id)}, {{Int(id * 10)}, {name}});
        ops.push_back({"INSERT",
                       "insert into `stock`( `id` , `qty` , `name` )  values  ( " + std::to_string(id) + " , " +
                           std::to_string(id * 10) + " , '" + name + "' ) ",
                       {{std::to_string(id), std::to_string(id * 10), name}}});
        return at;
    };
    log.Create(t);
    const std::uint32_t undoPage = 900;
    std::uint64_t undoNo = 40;
    UpdateRowOneDeleteRowThree(log, t, undoNo);
    ops.push_back({"UPDATE", "UPDATE `stock` set `qty` = 11   where `id` = 1 and `qty` = 10 ; "});
    ops.push_back({"DELETE", "Delete from `stock` where `id` = 3 ; "});
    // New rows up to the wrap point, the last of them across it: its records begin at the end of ib_logfile1.
    int id = 4;
    const std::uint64_t wrapPoint = kRing * 496;
    for (; log.builder.Size() + 200 < wrapPoint; ++id) insert(id, "row" + std::to_string(id));
    // Filler in whole records (six bytes each), up to 30 to 36 bytes before the wrap point.
    auto fillTo = [&](std::uint64_t to) {
        while (log.builder.Size() + 60 < to) log.builder.AddGroup(B::Filler(60));
        if (log.builder.Size() + 6 <= to) log.builder.AddGroup(B::Filler(static_cast<int>((to - log.builder.Size()) / 6 * 6)));
    };
    fillTo(wrapPoint - 30);
    across = ops.size();
    const std::uint64_t acrossAt = insert(id++, "across");
    ASSERT_LT(acrossAt, wrapPoint);
    ASSERT_GT(log.builder.Size(), wrapPoint);
    // More rows in ib_logfile0 and on into ib_logfile1 again, then the update of row 2 whose page change the log
    // does not hold.
    const std::uint64_t newestBlock = (kOverwritten + kRing - 1) * 496;
    for (; log.builder.Size() < newestBlock - 250; ++id) insert(id, "new" + std::to_string(id));
    fillTo(newestBlock + 16);
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(12 + 16, undoNo++, t.id, 0x701, 0, {Int(2)}, {{4, {"old"}}})));
    ops.push_back({"UPDATE",
                   "UPDATE `stock` set `name` = /* the new value is not in the log */   where `id` = 2 and `name` = 'old' ; ",
                   {}, "", false});
    ASSERT_GT(log.builder.Size(), newestBlock);
    ASSERT_LE(log.builder.Size(), (kOverwritten + kRing) * 496);
    ASSERT_EQ(log.builder.FirstKeptByte(files), kOverwritten * 496);
    const B::Place oldest = log.builder.PlaceOf(log.builder.FirstKeptByte(files), files);
    ASSERT_EQ(oldest.file, 1);
    ASSERT_EQ(log.builder.PlaceOf(acrossAt, files).file, files - 1);
    ASSERT_EQ(log.builder.PlaceOf(acrossAt + 40, files).file, 0);
    ASSERT_EQ(log.builder.PlaceOf(log.builder.Size() - 1, files).file, 1);
}

// Every filed operation names the file that holds its record and the record's offset there: each is the place of
// one of the undo-insert records written (stream indexes `written`), and each of those is filed once.
void ExpectFiledWhereWritten(const RedoLogBuilder& b, const TableInfo& table, const std::vector<std::uint64_t>& written,
                             int files) {
    std::set<std::pair<std::string, std::uint64_t>> want, got;
    for (std::uint64_t at : written) {
        const B::Place p = b.PlaceOf(at, files);
        want.emplace(std::to_string(p.file), p.offset);
    }
    ASSERT_EQ(table.m_arrRecLogFile.size(), table.m_arrRecOffset.size());
    for (std::size_t i = 0; i < table.m_arrRecOffset.size(); ++i) got.emplace(table.m_arrRecLogFile[i], table.m_arrRecOffset[i]);
    EXPECT_EQ(got, want);
    EXPECT_EQ(table.m_arrRecOffset.size(), written.size());
}

// That log on a group of two, three and four files: the insert across the wrap point runs from the end of the last
// file into ib_logfile0.
TEST(RedoOverwrittenInserts, AWrappedLogIsReadFromItsOldestBlockAndEveryOperationItHoldsIsListedAndSaved) {
    for (int files : {2, 3, 4}) {
        SCOPED_TRACE(std::to_string(files) + " files");
        const RedoTableDef t = KeyIntVarchar("stock", 743);
        RedoTableLog log(2048 + 512 * kBlocksPerFile);
        std::vector<Logged> ops;
        std::size_t across = 0;
        WriteWrappedLog(log, t, ops, across, files);
        if (HasFatalFailure()) return;
        std::vector<std::string> want;
        for (const Logged& op : ops) want.push_back(op.text);

        RecordingTarget target;
        TempDir dir;
        std::vector<std::string> queries;
        for (const auto& q : ListTable(log, t, target, want.size(), dir, files)) queries.push_back(q.m_strQuery);
        EXPECT_EQ(queries, want);
        for (const auto& w : want)
            if (std::find(queries.begin(), queries.end(), w) == queries.end()) ADD_FAILURE() << "not listed: " << w;
        EXPECT_NE(std::find(queries.begin(), queries.end(), want[across]), queries.end());
        const std::vector<std::string> lines = target.LogLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), kRowsOneToThreeNotRebuilt), lines.end())
            << ::testing::PrintToString(lines);
        ExpectCsvSaves(target, t, ops);

        ResetApp();
    }
}

// A group of three or four files that has not wrapped: rows from ib_logfile0 on into the last file, an insert
// across the end of every file. Every row is listed once, in the order written, and filed under the file that
// holds its record.
TEST(RedoLogGroups, EveryFileOfAGroupOfThreeOrFourIsReadAndEveryInsertListed) {
    for (int files : {3, 4}) {
        SCOPED_TRACE(std::to_string(files) + " files");
        const RedoTableDef t = KeyIntVarchar("stock", 745);
        RedoTableLog log(2048 + 512 * kBlocksPerFile);
        log.Create(t);
        std::vector<Logged> ops;
        std::vector<std::string> want;
        std::vector<std::uint64_t> written;
        std::set<int> acrossFileEnds;
        const std::uint64_t perFile = 496 * kBlocksPerFile;
        for (int id = 1; log.builder.Size() + 400 < perFile * static_cast<std::uint64_t>(files); ++id) {
            // Before each file's end, filler up to a few bytes short of it: the next insert crosses into the next file.
            const std::uint64_t end = perFile * (log.builder.Size() / perFile + 1);
            if (end - log.builder.Size() < 160 && end - log.builder.Size() > 40) {
                while (log.builder.Size() + 6 + 8 < end) log.builder.AddGroup(B::Filler(6));
                acrossFileEnds.insert(static_cast<int>(end / perFile) - 1);
            }
            const std::string name = "row" + std::to_string(id);
            written.push_back(log.Insert(t, {Int(id)}, {{Int(id * 10)}, {name}}));
            want.push_back("insert into `stock`( `id` , `qty` , `name` )  values  ( " + std::to_string(id) + " , " +
                           std::to_string(id * 10) + " , '" + name + "' ) ");
            ops.push_back({"INSERT", want.back(), {{std::to_string(id), std::to_string(id * 10), name}}});
        }
        ASSERT_EQ(log.builder.PlaceOf(log.builder.Size() - 1, files).file, files - 1);
        for (int f = 0; f + 1 < files; ++f) EXPECT_TRUE(acrossFileEnds.count(f)) << "no insert across the end of file " << f;
        RecordingTarget target;
        TempDir dir;
        std::vector<std::string> queries;
        for (const auto& q : ListTable(log, t, target, want.size(), dir, files)) queries.push_back(q.m_strQuery);
        EXPECT_EQ(queries, want);
        if (!TheApp().m_arrTables.empty()) ExpectFiledWhereWritten(log.builder, *TheApp().m_arrTables[0], written, files);
        EXPECT_EQ(TheApp().m_nRedoInserts, static_cast<int>(want.size()));
        ExpectCsvSaves(target, t, ops);
        ResetApp();
    }
}

// The wrapped log saved into the private server as the user's Save command does it: the new database holds the
// row of every INSERT the log kept, each once, and nothing for the rows whose INSERT was written over; those are
// counted and the table is reported not saved completely.
TEST(RedoOverwrittenInserts, AWrappedLogsTableIsSavedIntoTheServerWithTheRowsTheLogHolds) {
    VELQUOR_REQUIRE_SERVER(server);
    // Other test programs save into the same server: a database name of this process's own.
    RedoTableDef t = KeyIntVarchar("stock", 744);
    t.database = "wrapped_" + std::to_string(::getpid());
    const std::string savedDb = "Redo_recovered_" + t.database;
    RedoTableLog log(2048 + 512 * kBlocksPerFile);
    std::vector<Logged> ops;
    std::size_t across = 0;
    WriteWrappedLog(log, t, ops, across);
    if (HasFatalFailure()) return;
    RecordingTarget target;
    TempDir dir;
    ASSERT_EQ(ListTable(log, t, target, ops.size(), dir).size(), ops.size());

    DbConnection check;
    ASSERT_TRUE(check.Open(TestServerConnectionString(server)));
    auto run = [&](const std::string& sql, DbResult* r = nullptr) { RunChecked(check, sql, r); };
    run("DROP DATABASE IF EXISTS " + QuoteIdentifier(savedDb));

    CVelquorApp& app = TheApp();
    ScriptedDialogs dialogs;
    dialogs.On(IDD_SAVE_AS, [&](DialogProxy& d) {
        auto& dlg = dynamic_cast<CSaveAsDlg&>(d);
        dlg.m_strHost = server.host;
        dlg.m_strUser = server.user;
        dlg.m_strPassword = server.password;
        dlg.m_strPort = server.port;
        dlg.m_answer.target = kTargetServer;
        dlg.m_answer.layout = kLayoutRecord;
        dlg.m_answer.inserts = dlg.m_answer.deletes = dlg.m_answer.updates = true;
        app.m_strDestination.clear();
        return IDOK;
    });
    const std::size_t before = target.LogLines().size();
    EXPECT_TRUE(RunSaveToEnd(target, {{t.database, t.table}}));
    app.m_arrRedoTableSel.clear();
    app.m_strPassword.clear();

    std::vector<std::vector<std::optional<std::string>>> want;
    std::size_t notInLog = 0;
    for (const Logged& op : ops) {
        notInLog += op.rows.empty() ? 1 : 0;
        for (const auto& row : op.rows) want.push_back({row.begin(), row.end()});
    }
    std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return std::stoi(*a[0]) < std::stoi(*b[0]); });
    DbResult r;
    run("SELECT id, qty, name FROM " + QuoteIdentifier(savedDb) + ".`stock` ORDER BY id", &r);
    EXPECT_EQ(r.m_rows.size(), want.size());
    EXPECT_EQ(r.m_rows, want);
    std::vector<std::string> lines = target.LogLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(before, lines.size())));
    for (const std::string& line : {NotSavedLine(t, notInLog, "the row an UPDATE changed is not in the log"),
                                    "Total records Saved:  " + std::to_string(want.size()),
                                    std::string("Not saved completely: stock")})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << ::testing::PrintToString(lines);
    run("DROP DATABASE IF EXISTS " + QuoteIdentifier(savedDb));
    for (const auto& m : target.Messages()) EXPECT_EQ(m.text.find(server.password), std::string::npos);
    ResetApp();
}

TEST(RedoKeyChange, AnUpdateOfTheKeyIsListedAsTheDeleteAndTheInsertTheLogHolds) {
    const RedoTableDef t = KeyIntVarchar("parts", 742);
    const auto fields = t.IndexFields();
    const auto space = static_cast<std::uint32_t>(t.id);

    RedoTableLog log;
    log.Create(t);
    log.Insert(t, {Int(1)}, {{Int(10)}, {"bolt"}});
    log.Insert(t, {Int(2)}, {{Int(20)}, {"nut"}});
    // UPDATE parts SET id = 5 WHERE id = 1: the old record delete-marked, the new one inserted after it
    const std::uint32_t undoPage = 910, insertUndoPage = 911;
    const std::uint16_t oldOffset = 0x80;
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(14, 7, t.id, 0x700, 0, {Int(1)}, {}, {{0, Int(1)}})));
    log.builder.AddGroup(B::CompactDeleteMark(space, 3, fields, 1, B::RollPtr(false, 9, undoPage, 0x90), 0x730, oldOffset));
    const auto before = B::CompactRecord(fields, {{Int(1)}, {B::BigEndian(0x700, 6)}, {B::BigEndian(B::RollPtr(true, 9, 301, 2), 7)},
                                                  {Int(10)}, {"bolt"}}, 2);
    const auto after = B::CompactRecord(fields, {{Int(5)}, {B::BigEndian(0x730, 6)},
                                                 {B::BigEndian(B::RollPtr(true, 9, insertUndoPage, 0x110), 7)}, {Int(10)}, {"bolt"}},
                                        4);
    log.builder.AddGroup(B::UndoInsertRecord(insertUndoPage, B::InsertUndo(0, t.id, {Int(5)})));
    log.builder.AddGroup(B::CompactInsert(space, 3, fields, 1, oldOffset, after, B::MismatchIndex(after, before)));
    RecordingTarget target;
    std::vector<std::string> queries;
    for (const auto& q : ListTable(log, t, target, 4)) queries.push_back(q.m_strQuery);
    EXPECT_EQ(queries, (std::vector<std::string>{"insert into `parts`( `id` , `qty` , `name` )  values  ( 1 , 10 , 'bolt' ) ",
                                                 "insert into `parts`( `id` , `qty` , `name` )  values  ( 2 , 20 , 'nut' ) ",
                                                 "Delete from `parts` where `id` = 1 ; ",
                                                 "insert into `parts`( `id` , `qty` , `name` )  values  ( 5 , 10 , 'bolt' ) "}));
    for (const std::string& l : target.LogLines()) EXPECT_EQ(l.find("could not"), std::string::npos) << l;
    ResetApp();
}

}  // namespace
}  // namespace velquor::test
