// One verdict for every target: a table of cases saved through the Save command as the user runs it (the tables
// ticked in the log tree the scan built, Save, the save options answered, nothing clicked and no flag set by
// hand), into the private MariaDB server, CSV, HTML and XLS. Each case gives the same closing on every target,
// and what was written plus what was left out is what the log holds; the scan's closing box says the same.
//
// Cases: logged statements the replay cannot rebuild, binary-log events whose checksum fails, a real redo log
// with damaged blocks, a real REDUNDANT-format table, a Stop in the middle of a table, an empty binary log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BinlogBuilder.h"
#include "LogTreeClick.h"
#include "RedoPassTestSupport.h"
#include "RedoTestSupport.h"
#include "TestSupport.h"
#include "app/Dialogs.h"
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "ui/SaveAsDlgCommand.h"

namespace velquor::test {
namespace {

namespace fs = std::filesystem;

constexpr int kTargets[] = {kTargetServer, kTargetCsv, kTargetHtml, kTargetXls};
const char* TargetName(int t) {
    return t == kTargetServer ? "server" : t == kTargetCsv ? "CSV" : t == kTargetHtml ? "HTML" : "XLS";
}

// What one save said: the closing box's caption ("" when a Stop ended it), the run's totals and, per table,
// its rows saved and the rows its "Left out" and "Doubtful" lines count.
struct Said {
    std::string caption;
    std::vector<std::string> lines;
    std::int64_t saved = 0, leftOut = 0, doubtful = 0;
};

std::int64_t NumberAfter(const std::string& line, const std::string& head) {
    return std::stoll(line.substr(head.size()));
}

Said ReadSaid(const RecordingTarget& target, bool stopped) {
    Said s;
    s.caption = stopped ? std::string() : TheApp().m_dlgMessage.m_strCaption;
    s.lines = target.LogLines();
    for (const std::string& l : s.lines) {
        for (const char* head : {"Total records saved  :  ", "Total records Saved:  ", "Total rows saved  :  "})
            if (l.rfind(head, 0) == 0) s.saved += NumberAfter(l, head);
        if (l.rfind("Left out: ", 0) == 0) s.leftOut += NumberAfter(l, "Left out: ");
        if (l.rfind("Doubtful (saved, marked): ", 0) == 0) s.doubtful += NumberAfter(l, "Doubtful (saved, marked): ");
    }
    return s;
}

bool Has(const Said& s, const std::string& part) {
    for (const std::string& l : s.lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// The save options answered for a target: a file target's folders, or the test server's login.
void Answer(ScriptedDialogs& dialogs, int target, const fs::path& dest, const TestServer* server) {
    if (target != kTargetServer) {
        AnswerFileSave(dialogs, dest, target, kLayoutRecord);
        return;
    }
    dialogs.On(IDD_SAVE_AS, [server](DialogProxy& d) {
        auto& dlg = dynamic_cast<CSaveAsDlg&>(d);
        dlg.m_strHost = server->host;
        dlg.m_strUser = server->user;
        dlg.m_strPassword = server->password;
        dlg.m_strPort = server->port;
        dlg.m_answer.target = kTargetServer;
        dlg.m_answer.layout = kLayoutRecord;
        dlg.m_answer.inserts = dlg.m_answer.deletes = dlg.m_answer.updates = true;
        TheApp().m_strDestination.clear();
        return IDOK;
    });
}

// The Save command over the log tree with the tables (marker, database, table) ticked and nothing else; the run
// waited for.
void SaveTicked(RecordingTarget& target, ScannedLogTree& logTree,
                const std::vector<std::tuple<std::string, std::string, std::string>>& tables) {
    CVelquorApp& app = TheApp();
    MemoryTree& tree = logTree.tree;
    const TreeItem root = tree.Root();
    ASSERT_NE(root, nullptr);
    if (tree.Check(root) == TREE_CHECKED) logTree.model.ToggleCheck(root);
    for (const auto& [marker, database, table] : tables) {
        const TreeItem item = logTree.Table(marker, database, table);
        ASSERT_NE(item, nullptr) << database << "." << table;
        if (tree.Check(item) != TREE_CHECKED) logTree.model.ToggleCheck(item);
    }
    SaveCommandTree command;
    command.m_nRootState = tree.Check(root);
    for (TreeItem branch : Children(tree, root)) command.m_arrBranches.push_back({tree.Text(branch), tree.Check(branch)});
    command.m_fnCollectCheckedTables = [&](int kind) { logTree.model.CollectCheckedTables(app, kind); };
    ASSERT_TRUE(StartSaveCommand(&target, command));
    ASSERT_TRUE(target.WaitForCompletion());
    while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The user's Stop once the table's pass has moved its progress bar (begun for `items` after the table's "Saving
// Table" line) `steps` times.
void StopAfterSteps(RecordingTarget& target, int steps, std::intptr_t items) {
    auto seen = std::make_shared<int>(-1);
    target.onSend = [&target, seen, steps, items](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
        if (msg != WM_PROGRESS_UPDATE) return 0;
        const auto lines = target.LogLines();
        const bool inTable = std::any_of(lines.begin(), lines.end(),
                                         [](const std::string& s) { return s.rfind("Saving Table: ", 0) == 0; });
        if (!inTable) return 0;
        if (w == kProgressCreate) *seen = l == items ? 0 : -1;
        if (w == kProgressStep && *seen >= 0 && ++*seen == steps) TheApp().m_bStop = 1;
        return 0;
    };
}

// ---- binary logs ----

struct BinlogCase {
    const char* name;
    // The events after the CREATE TABLE of `db`.`t` (id INT, v VARCHAR(40)); the builder, and the positions of
    // the events whose checksum is to be broken.
    std::function<void(BinlogBuilder&, const std::string& db, std::vector<std::uint64_t>& broken)> events;
    std::int64_t held;      // the rows the log holds
    std::int64_t leftOut;   // of them, not saved
    std::int64_t doubtful;  // of the saved ones, doubted
    const char* caption;    // the closing box
    int stopAfter = 0;      // the user presses Stop after this many progress steps (0: never)
};

StatusVars Vars() {
    StatusVars v;
    v.Flags2(0).SqlMode(0).Catalog("std").Charset(33, 33, 45);
    return v;
}

void Inserts(BinlogBuilder& b, const std::string& db, int from, int to) {
    for (int i = from; i <= to; ++i)
        b.Query(1010 + static_cast<std::uint32_t>(i), 1, 0, Vars(), db,
                "INSERT INTO t VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')");
}

const BinlogCase kBinlogCases[] = {
    {"statements the replay cannot rebuild",
     [](BinlogBuilder& b, const std::string& db, std::vector<std::uint64_t>&) {
         Inserts(b, db, 1, 2);
         b.Query(1100, 1, 0, Vars(), db, "INSERT INTO t VALUES (3, REPEAT('x', 3))");
         b.Query(1101, 1, 0, Vars(), db, "UPDATE t SET v = JSON_SET(v, '$.a', 1) WHERE id = 1");
     },
     4, 2, 0, "Save Incomplete"},
    {"events whose checksum fails",
     [](BinlogBuilder& b, const std::string& db, std::vector<std::uint64_t>& broken) {
         Inserts(b, db, 1, 2);
         broken.push_back(b.Size());
         Inserts(b, db, 3, 3);
         Inserts(b, db, 4, 5);
     },
     5, 0, 1, "Saved With Doubtful Rows"},
    {"a Stop in the middle of the table",
     [](BinlogBuilder& b, const std::string& db, std::vector<std::uint64_t>&) { Inserts(b, db, 1, 40); },
     40, -1, 0, "", 12},
};

// The binary log of a case in a folder of its own, scanned into the log tree as the window builds it.
struct BinlogFolder {
    TempDir dir;
    std::unique_ptr<ScannedLogTree> tree;
    RecordingTarget scan;

    BinlogFolder(const BinlogCase& c, const std::string& db) {
        ResetApp();
        CVelquorApp& app = TheApp();
        app.m_pEngine = new CRecoveryEngine();
        BinlogBuilder b(true);
        b.FormatDescription(1000);
        b.Query(1001, 1, 0, Vars(), db, "CREATE TABLE t (id INT, v VARCHAR(40))");
        std::vector<std::uint64_t> broken;
        c.events(b, db, broken);
        std::string bytes = b.Data();
        // An event's checksum is its last 4 bytes, just before the next event: one of them flipped.
        for (std::uint64_t next : broken) {
            std::uint64_t end = bytes.size();
            // the event that starts at `next` ends where the one after it starts; find it by its length field
            const auto len = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[next + 9])) |
                             static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[next + 10])) << 8 |
                             static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[next + 11])) << 16 |
                             static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[next + 12])) << 24;
            end = next + len;
            bytes[end - 1] = static_cast<char>(~bytes[end - 1]);
        }
        const fs::path log = dir.Path() / "mysql-bin.000001";
        WriteFile(log, bytes);
        app.m_arrBinaryLogs = {log.string()};
        app.m_strDataFolder = dir.Path().string();
        tree = std::make_unique<ScannedLogTree>(dir.Path().string() + "/");
        scan.onSend = [this](std::uint32_t msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
            if (msg == WM_BUILD_LOG_TREE) tree->Build();
            return 0;
        };
        app.m_pEngine->m_hNotifyWnd = &scan;
        app.m_pEngine->Binlog().ParseBinaryLogs(dir.Path().string());
        app.m_pEngine->m_hNotifyWnd = nullptr;
        app.m_arrBinLogTables.clear();
    }
    ~BinlogFolder() {
        TheApp().m_strPassword.clear();
        ResetApp();
    }
};

TEST(SaveVerdict, BinaryLogCasesGiveOneVerdictOnEveryTarget) {
    const std::optional<TestServer> server = TestMariaDb();
    for (const BinlogCase& c : kBinlogCases) {
        for (int target : kTargets) {
            SCOPED_TRACE(std::string(c.name) + ", " + TargetName(target));
            if (target == kTargetServer && !server) continue;  // run through ./test.sh for this row
            const std::string db = "verdict_" + std::to_string(::getpid()) + "_" + std::to_string(&c - kBinlogCases);
            BinlogFolder folder(c, db);
            RecordingTarget window;
            ScriptedDialogs dialogs;
            TempDir dest;
            Answer(dialogs, target, dest.Path(), server ? &*server : nullptr);
            // the pass's bar goes over the table's events, the CREATE TABLE among them
            if (c.stopAfter) StopAfterSteps(window, c.stopAfter, static_cast<std::intptr_t>(c.held + 1));
            SaveTicked(window, *folder.tree, {{kMarkerBinary, db, "t"}});
            const Said said = ReadSaid(window, c.stopAfter != 0);
            EXPECT_EQ(said.caption, c.caption) << testing::PrintToString(said.lines);
            // Written plus left out is what the log held; a Stop leaves some out, whatever the target.
            EXPECT_EQ(said.saved + said.leftOut, c.held) << testing::PrintToString(said.lines);
            if (c.leftOut >= 0) EXPECT_EQ(said.leftOut, c.leftOut) << testing::PrintToString(said.lines);
            else EXPECT_GT(said.leftOut, 0) << testing::PrintToString(said.lines);
            EXPECT_EQ(said.doubtful, c.doubtful) << testing::PrintToString(said.lines);
            if (c.doubtful > 0) {
                EXPECT_TRUE(Has(said, "offset ")) << "the log pane names where the doubtful rows are";
            }
            if (!c.stopAfter) {
                EXPECT_TRUE(Has(said, "Total rows written  :  " + std::to_string(c.held - c.leftOut)));
                EXPECT_TRUE(Has(said, "Total rows left out  :  " + std::to_string(c.leftOut)));
            }
            if (target == kTargetServer) {
                // what the server holds is what the log pane says was saved
                DbConnection check;
                ASSERT_TRUE(check.Open(TestServerConnectionString(*server)));
                DbResult r;
                RunChecked(check, "SELECT COUNT(*) FROM " + QuoteIdentifier("Binary_recovered_" + db) + ".`t`", &r);
                ASSERT_EQ(r.m_rows.size(), 1u);
                EXPECT_EQ(r.m_rows[0][0], std::optional<std::string>(std::to_string(said.saved)));
                RunChecked(check, "DROP DATABASE IF EXISTS " + QuoteIdentifier("Binary_recovered_" + db));
            }
        }
    }
}

// An empty binary log, which lost even the header a server writes first, is named once and makes the scan's
// closing box say a log file could not be read, not "analyzed successfully".
TEST(SaveVerdict, TheScanBoxOfAnEmptyBinaryLogIsNotSuccess) {
    {
        ResetApp();
        TempDir dir;
        WriteFile(dir.Path() / "mysql-bin.000001", "");
        CVelquorApp& app = TheApp();
        app.m_pEngine = new CRecoveryEngine();
        app.m_arrBinaryLogs = {(dir.Path() / "mysql-bin.000001").string()};
        RecordingTarget scan;
        app.m_pEngine->m_hNotifyWnd = &scan;
        app.m_pEngine->Binlog().ParseBinaryLogs(dir.Path().string());
        app.m_pEngine->m_hNotifyWnd = nullptr;
        EXPECT_EQ(app.m_passedOver.files, 1);
        EXPECT_EQ(ScanClosingText(app.m_passedOver),
                  "\n\nSelected MySQL database analyzed; 1 log file could not be read: see the log.");
        const auto lines = scan.LogLines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("is empty (0 bytes)") != std::string::npos; }),
                  1)
            << testing::PrintToString(lines);
        ResetApp();
    }
}

// A name that holds a NUL byte (a log may give one) does not cut its log line short: the NUL is shown as \0.
TEST(SaveVerdict, ANulInANameDoesNotCutTheLogLine) {
    ResetApp();
    CRecoveryEngine engine;
    RecordingTarget window;
    engine.m_hNotifyWnd = &window;
    engine.AppendLog("Saving Table: " + std::string("we\0ird", 6) + " (and the rest of the line)");
    EXPECT_EQ(window.LogLines(), std::vector<std::string>{"Saving Table: we\\0ird (and the rest of the line)"});
    engine.m_hNotifyWnd = nullptr;
}

// ---- redo logs: the real killed 5.7 folder of the dml2 workload ----

struct RedoCase {
    const char* name;
    std::string database, table;
    std::function<void(const fs::path& folder)> damage;  // made on the copy before the scan
    bool someLeftOut, someDoubtful;
    const char* caption;
    int stopAfter = 0;
};

// Breaks the checksum (the last 4 bytes) of the log block that holds the first filed operation of the table, its
// data left as it was: the rows read are the same, and in doubt.
void BreakBlockOfFirstOperation(const fs::path& folder, const std::string& database, const std::string& table) {
    RecordingTarget scanned;
    ScanReal5717(folder, scanned);
    std::optional<std::uint64_t> offset;
    std::string file;
    for (const auto& t : TheApp().m_arrTables)
        if (t->m_strDatabase == database && t->m_strTable == table && !t->m_arrRecOffset.empty()) {
            offset = t->m_arrRecOffset[0];
            file = t->m_arrRecLogFile[0];
            break;
        }
    ResetApp();
    ASSERT_TRUE(offset) << database << "." << table << " has no filed operation";
    const fs::path log = folder / ("ib_logfile" + file);
    std::string bytes = ReadWholeFile(log);
    const std::uint64_t block = *offset - (*offset - 2048) % 512;
    bytes[block + 511] = static_cast<char>(~bytes[block + 511]);
    WriteFile(log, bytes);
}

TEST(SaveVerdict, RedoLogCasesGiveOneVerdictOnEveryTarget) {
    const fs::path* data = RealDataFolder("mysql-5.7.22-dml2-killed.tar.gz", "data-killed");
    if (!data) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
    const std::optional<TestServer> server = TestMariaDb();
    const RedoCase cases[] = {
        {"a REDUNDANT table", "harbor", "old_buoy", nullptr, true, false, "Save Incomplete"},
        {"a damaged block", "harbor", "ferry_fee",
         [](const fs::path& f) { BreakBlockOfFirstOperation(f, "harbor", "ferry_fee"); }, false, true,
         "Saved With Doubtful Rows"},
        {"a Stop in the middle of the table", "harbor", "ferry_fee", nullptr, true, false, "", 5},
    };
    // Per table, what the first whole save counted (written plus left out), which every other save matches.
    std::map<std::string, std::int64_t> held;
    for (const RedoCase& c : cases) {
        for (int target : kTargets) {
            SCOPED_TRACE(std::string(c.name) + ", " + TargetName(target));
            if (target == kTargetServer && !server) continue;
            TempDir copy;
            fs::copy(*data, copy.Path(), fs::copy_options::recursive);
            if (c.damage) c.damage(copy.Path());
            RecordingTarget scanned;
            ScanReal5717(copy.Path(), scanned);
            if (!c.stopAfter) {
                // the scan's box already says the log is not whole where it is not
                const bool damagedBlocks = TheApp().m_passedOver.redoDamagedBlocks > 0;
                EXPECT_EQ(damagedBlocks, c.someDoubtful);
            }
            ScriptedDialogs dialogs;
            TempDir dest;
            Answer(dialogs, target, dest.Path(), server ? &*server : nullptr);
            RecordingTarget window;
            if (c.stopAfter) {
                std::intptr_t operations = 0;
                for (const auto& t : TheApp().m_arrTables)
                    if (t->m_strDatabase == c.database && t->m_strTable == c.table)
                        operations = static_cast<std::intptr_t>(t->m_arrRecOffset.size());
                StopAfterSteps(window, c.stopAfter, operations);
            }
            ASSERT_TRUE(StartRedoSaveCommand(window, {{c.database, c.table}}));
            ASSERT_TRUE(window.WaitForCompletion());
            while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const Said said = ReadSaid(window, c.stopAfter != 0);
            EXPECT_EQ(said.caption, c.caption) << testing::PrintToString(said.lines);
            EXPECT_EQ(said.leftOut > 0, c.someLeftOut) << testing::PrintToString(said.lines);
            EXPECT_EQ(said.doubtful > 0, c.someDoubtful) << testing::PrintToString(said.lines);
            if (c.someDoubtful) {
                EXPECT_TRUE(Has(said, "ib_logfile")) << "the log pane names the damaged block";
            }
            // Saved plus left out is the same on every target: what the log holds of the table. After a Stop the
            // operations not reached are counted, each as one (an UPDATE saves two rows): no fewer than were left.
            if (!c.stopAfter) held.emplace(c.table, said.saved + said.leftOut);
            ASSERT_TRUE(held.count(c.table));
            if (c.stopAfter) {
                // (a server keeps nothing of the batch the Stop broke off: its rows are counted as not saved)
                if (target != kTargetServer) {
                    EXPECT_GT(said.saved, 0) << testing::PrintToString(said.lines);
                }
                EXPECT_LE(said.saved + said.leftOut, held[c.table]) << testing::PrintToString(said.lines);
                EXPECT_GE(2 * (said.saved + said.leftOut), held[c.table]) << testing::PrintToString(said.lines);
            } else {
                EXPECT_EQ(said.saved + said.leftOut, held[c.table]) << testing::PrintToString(said.lines);
            }
            TheApp().m_strPassword.clear();
            TheApp().m_arrRedoTableSel.clear();
            ResetApp();
        }
    }
}

}  // namespace
}  // namespace velquor::test
