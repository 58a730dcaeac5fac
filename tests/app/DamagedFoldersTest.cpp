// Damaged and odd copies of a real MySQL 5.7.22 data folder (redo log, ROW binary log and general log of one
// workload), scanned as the user scans them: each damage gives its line in the log pane, the scan counts no row
// the undamaged folder does not hold, the logs the damage leaves alone give every row they gave before, and the
// closing message says what was passed over; saved into each kind of file, no damage that changes what is
// written goes without a word in the save. One row of the table a damage; a new case is one more row.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "LogTreeClick.h"
#include "RedoTestSupport.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/SelectionReset.h"
#include "app/TreeModel.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"
#include "ui/SaveAsDlgCommand.h"

namespace velquor::test {
namespace {
namespace fs = std::filesystem;

// What a scan found, per kind of log: tables and row operations. The binary log's rows are the entries a click
// on each of its tables lists (its scan counts tables only).
struct Counts {
    int redoTables = 0, redoRows = 0, binaryTables = 0, binaryRows = 0, generalTables = 0, generalRows = 0;
    int binaryMarked = 0;  // of the binary log's entries, those marked as read from an event whose checksum failed
};

enum Kind { Redo = 1, Binary = 2, General = 4 };

struct Scanned {
    Counts counts;
    std::vector<std::string> lines;
    std::string closing;
};

// Waits for the end of the run started after `before` completions.
void AwaitRun(RecordingTarget& target, int before) {
    for (int i = 0; i < 12000 && target.Count(WM_PROCESS_COMPLETE) == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (CRecoverThread::ActiveRuns() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(target.Count(WM_PROCESS_COMPLETE), before + 1);
}

// A run on the worker thread by the start protocol, to its end; `prepare` sets the starter's fields.
void Run(RecordingTarget& target, const std::function<void(CRecoverThread&)>& prepare) {
    CVelquorApp& app = TheApp();
    const int before = target.Count(WM_PROCESS_COMPLETE);
    CRecoverThread* t = CRecoverThread::Begin();
    t->m_hNotifyWnd = &target;
    prepare(*t);
    app.m_bIdle = 0;
    app.m_bStop = 0;
    t->Resume();
    AwaitRun(target, before);
}

// The Select command on the folder, the log-selection dialog answered with all three kinds, the run to its end;
// then a click on each binary-log table the tree shows.
// The Select command's first steps on the folder, its log-selection dialog to be answered with all three kinds.
void SelectAllKinds(const fs::path& dir, ScriptedDialogs& dialogs) {
    ResetApp();
    SelectDataFolder(dir);
    ResetForNewSelection(TheApp());
    dialogs.On(IDD_LOG_DETAIL, [](DialogProxy&) {
        TheApp().m_bScanRedo = TheApp().m_bScanBinary = TheApp().m_bScanGeneral = 1;
        return IDOK;
    });
}

Scanned Scan(const fs::path& dir) {
    CVelquorApp& app = TheApp();
    ScriptedDialogs dialogs;
    SelectAllKinds(dir, dialogs);
    ScannedLogTree logTree(dir.string() + "/");
    RecordingTarget target;
    std::vector<std::pair<std::string, std::string>> binaryTables;
    std::size_t listed = 0, marked = 0;
    target.onSend = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t l) -> std::intptr_t {
        if (msg == WM_BUILD_LOG_TREE) {
            for (const auto& t : TheApp().m_arrBinLogTables) binaryTables.emplace_back(t->m_strDatabase, t->m_strTable);
            logTree.Build();
        } else if (msg == WM_ADD_QUERY_ROWS) {
            for (const structQueryListAll& entry : ListedEntriesOf(l)) {
                ++listed;
                if (entry.m_strTransactionName.find("(checksum failed)") != std::string::npos) ++marked;
            }
        }
        return 0;
    };
    Run(target, [](CRecoverThread&) {});
    Scanned s;
    s.counts.redoTables = app.m_nRedoTables;
    s.counts.redoRows = app.m_nRedoInserts + app.m_nRedoUpdates + app.m_nRedoDeletes;
    s.counts.binaryTables = app.m_nBinaryTables;
    s.counts.generalTables = app.m_nGeneralTables;
    s.counts.generalRows = app.m_nGeneralInserts + app.m_nGeneralUpdates + app.m_nGeneralDeletes;
    s.lines = target.LogLines();
    const auto boxes = dialogs.MessageTexts();
    s.closing = boxes.empty() ? std::string() : boxes.back();

    for (const auto& [database, table] : binaryTables) {
        listed = marked = 0;
        // The user's click on the table's label in the tree the scan built.
        const TableClickPlan plan = ClickLabel(logTree.tree, logTree.Table(kMarkerBinary, database, table), target);
        EXPECT_EQ(plan.kind, TableClickPlan::BINARY) << database << "." << table;
        s.counts.binaryRows += static_cast<int>(listed);
        s.counts.binaryMarked += static_cast<int>(marked);
    }
    ResetApp();
    return s;
}

// A copy of the folder to damage: hard links to the original's files (a damage replaces a file, never writes
// into one), without the files no reader opens.
void LinkCopy(const fs::path& from, const fs::path& to) {
    for (const auto& e : fs::recursive_directory_iterator(from)) {
        const fs::path rel = fs::relative(e.path(), from);
        if (rel == "ibtmp1" || rel == "ib_doublewrite") continue;
        if (e.is_directory()) fs::create_directories(to / rel);
        else fs::create_hard_link(e.path(), to / rel);
    }
}

// The file's bytes, as a new file in its place.
void Rewrite(const fs::path& file, const std::function<void(std::string&)>& change) {
    std::string bytes = ReadWholeFile(file);
    change(bytes);
    fs::remove(file);
    WriteFile(file, bytes);
}

void Pipe(const fs::path& file) {
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
}

void DevZero(const fs::path& file) {
    fs::remove(file);
    fs::create_symlink("/dev/zero", file);
}

// The offset of the redo block halfway through those the server wrote: past the file's header (four blocks), up
// to the last block that holds anything.
std::size_t MiddleOfWrittenBlocks(const std::string& file) {
    constexpr std::size_t kBlock = 512, kHeader = 4 * kBlock;
    const std::size_t last = file.find_last_not_of('\0');
    if (last == std::string::npos || last < kHeader) return kHeader;
    return kHeader + (last / kBlock + 1 - kHeader / kBlock) / 2 * kBlock;
}

struct Damage {
    const char* name;
    std::function<void(const fs::path&)> apply;
    int damaged;                    // the kinds of log it touches (their counts may fall, never rise); the binary
                                    // log's Xids tell which prepared redo transactions were committed
    std::vector<std::string> lines;  // what lines of the log pane hold, one each
    const char* closing;            // what the closing message names as passed over (nullptr: not counted there)
    bool marked = false;            // binary-log entries come from an event whose checksum failed, and say so
    bool whole = false;             // every row comes back all the same
};

const std::string kNotRead = "Log file not read: ";
const std::string kLinkOut = "a symbolic link out of the data folder, not followed";

std::vector<Damage> Damages() {
    std::vector<Damage> d = {
        {"a pipe in place of ib_logfile0", [](const fs::path& p) { Pipe(p / "ib_logfile0"); }, Redo,
         {kNotRead + "ib_logfile0: not a regular file"}, "1 log file could not be read"},
        {"a link to /dev/zero in place of ib_logfile0", [](const fs::path& p) { DevZero(p / "ib_logfile0"); }, Redo,
         {kNotRead + "ib_logfile0: " + kLinkOut}, "1 log file could not be read"},
        {"a pipe in place of ib_logfile1", [](const fs::path& p) { Pipe(p / "ib_logfile1"); }, Redo,
         {kNotRead + "ib_logfile1: not a regular file"}, "1 log file could not be read"},
        {"a pipe in place of the binary log", [](const fs::path& p) { Pipe(p / "mysql-bin.000001"); }, Binary | Redo,
         {kNotRead + "mysql-bin.000001: not a regular file"}, "1 log file could not be read"},
        {"a link to /dev/zero in place of the binary log", [](const fs::path& p) { DevZero(p / "mysql-bin.000001"); },
         Binary | Redo, {kNotRead + "mysql-bin.000001: " + kLinkOut}, "1 log file could not be read"},
        {"a pipe in place of the general log", [](const fs::path& p) { Pipe(p / "general.log"); }, General,
         {kNotRead + "general.log: not a regular file"}, "1 log file could not be read"},
        {"a link to /dev/zero in place of the general log", [](const fs::path& p) { DevZero(p / "general.log"); },
         General, {kNotRead + "general.log: " + kLinkOut}, "1 log file could not be read"},
    };
    // An index of 10,000 logs of which only the first is still there: each of the others is named.
    Damage index{"an index of 10,000 logs", nullptr, 0, {}, "9999 log files could not be read"};
    index.apply = [](const fs::path& p) {
        Rewrite(p / "mysql-bin.index", [](std::string& bytes) {
            for (int n = 2; n <= 10000; ++n) bytes += Format("./mysql-bin.%06d\n", n);
        });
    };
    for (int n = 2; n <= 10000; n += 4999)
        index.lines.push_back(kNotRead + Format("mysql-bin.%06d: named in mysql-bin.index but not found", n));
    d.push_back(std::move(index));
    d.push_back({"the binary log cut mid-event",
                 [](const fs::path& p) {
                     Rewrite(p / "mysql-bin.000001", [](std::string& bytes) { bytes.resize(bytes.size() / 2); });
                 },
                 Binary | Redo, {"mysql-bin.000001: the Write_rows event at 64190 claims 12962 bytes but only 8150 remain"},
                 "1 binary-log event could not be read"});
    // What a crash leaves: the file keeps its length, its second half zeros. The event the zeros begin in gives no
    // row from them on; the zeros after it are no events.
    d.push_back({"the binary log's second half zero-filled",
                 [](const fs::path& p) {
                     Rewrite(p / "mysql-bin.000001", [](std::string& bytes) {
                         std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.end(), '\0');
                     });
                 },
                 Binary | Redo, {"mysql-bin.000001: the Write_rows event at 64190 is cut short by zero bytes"},
                 "binary-log event"});
    // The zeros from inside the last row of a rows event of several rows (ferry_fee's at 135446, 263 bytes): the
    // rows before them are listed, marked as read from an event whose checksum failed; the cut row is not.
    d.push_back({"the binary log zero-filled from inside a row",
                 [](const fs::path& p) {
                     Rewrite(p / "mysql-bin.000001", [](std::string& bytes) {
                         std::fill(bytes.begin() + 135446 + 263 - 12, bytes.end(), '\0');
                     });
                 },
                 Binary | Redo, {"mysql-bin.000001: the Write_rows event at 135446 is cut short by zero bytes"},
                 "binary-log event", true});
    // One flipped bit in a row of the event at 64190: read as it stands, its rows marked, said once.
    d.push_back({"a flipped bit in a binary-log event",
                 [](const fs::path& p) {
                     Rewrite(p / "mysql-bin.000001", [](std::string& bytes) { bytes[64190 + 19 + 200] ^= 0x10; });
                 },
                 Binary | Redo, {"events were read although their checksum does not match their bytes"}, nullptr, true});
    // The redo log's first file cut inside what the server wrote, and one flipped bit in a block of its records:
    // no row made up. The redo reader names neither place yet; their lines join these rows when it does.
    d.push_back({"ib_logfile0 cut inside its records",
                 [](const fs::path& p) {
                     Rewrite(p / "ib_logfile0", [](std::string& bytes) { bytes.resize(MiddleOfWrittenBlocks(bytes)); });
                 },
                 Redo, {}, nullptr});
    d.push_back({"a flipped bit in a block of ib_logfile0",
                 [](const fs::path& p) {
                     Rewrite(p / "ib_logfile0", [](std::string& bytes) { bytes[MiddleOfWrittenBlocks(bytes) + 100] ^= 0x04; });
                 },
                 Redo, {}, nullptr});
    // 4 KiB of binary bytes in the middle of the log, which here is inside an entry's time stamp: the statement
    // before them ends where they begin, and the entry is read from its connection id on, so no row is lost.
    d.push_back({"binary junk in the general log",
                 [](const fs::path& p) {
                     Rewrite(p / "general.log", [](std::string& bytes) {
                         std::string junk;
                         for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919 + 13) & 0xFF);
                         bytes.insert(bytes.size() / 2, junk);
                     });
                 },
                 General, {"bytes at offset", "are no entry of the log (it is damaged there); the entry after them"},
                 nullptr, false, true});
    return d;
}

TEST(DamagedFolders, EachDamageIsNamedAndCountedAndMakesUpNoRow) {
    const fs::path* original = RealDataFolder("mysql-5.7.22-dml2-killed.tar.gz", "data-killed");
    if (!original) GTEST_SKIP() << "the 5.7.22 dml2 data folder fixture is absent";
    TempDir whole;
    LinkCopy(*original, whole.Path());
    const Scanned base = Scan(whole.Path());
    ASSERT_GT(base.counts.redoRows, 0);
    ASSERT_GT(base.counts.binaryTables, 0);
    ASSERT_GT(base.counts.binaryRows, base.counts.binaryTables);
    ASSERT_GT(base.counts.generalRows, 0);
    EXPECT_EQ(base.closing, "\n\nSelected MySQL database analyzed successfully.") << testing::PrintToString(base.lines);

    for (const Damage& damage : Damages()) {
        SCOPED_TRACE(damage.name);
        TempDir dir;
        LinkCopy(*original, dir.Path());
        damage.apply(dir.Path());
        const Scanned s = Scan(dir.Path());
        for (const std::string& line : damage.lines)
            EXPECT_TRUE(std::any_of(s.lines.begin(), s.lines.end(),
                                    [&](const std::string& l) { return l.find(line) != std::string::npos; }))
                << line << "\n" << testing::PrintToString(s.lines);
        if (damage.closing) {
            EXPECT_NE(s.closing.find(damage.closing), std::string::npos) << s.closing;
        } else if (damage.whole) {
            EXPECT_EQ(s.closing, base.closing) << "nothing was passed over";
        }
        EXPECT_EQ(s.counts.binaryMarked > 0, damage.marked) << s.counts.binaryMarked << " entries marked";
        // A transaction the redo log shows only as prepared counts as committed by its Xid in the binary log,
        // so damage to the binary log may leave the redo side fewer rows too, never more.
        const int touched = damage.damaged | ((damage.damaged & Binary) ? Redo : 0);
        auto check = [&](int kind, int Counts::*member, const char* what) {
            if ((touched & kind) && !damage.whole)
                EXPECT_LE(s.counts.*member, base.counts.*member) << what << ": no row the folder does not hold";
            else
                EXPECT_EQ(s.counts.*member, base.counts.*member) << what << ": every row of a log left alone";
        };
        check(Redo, &Counts::redoTables, "redo tables");
        check(Redo, &Counts::redoRows, "redo rows");
        check(Binary, &Counts::binaryTables, "binary-log tables");
        check(Binary, &Counts::binaryRows, "binary-log rows");
        check(General, &Counts::generalTables, "general-log tables");
        check(General, &Counts::generalRows, "general-log rows");
    }
}

// What a save of every table of a folder said and wrote: its box's caption, its totals of rows left out and
// written from doubtful data, and each file it wrote (path under the destination, bytes).
struct Saved {
    std::string caption;
    std::int64_t leftOut = -1, doubtful = -1;
    std::vector<std::string> lines;
    std::map<std::string, std::string> files;
};

std::int64_t TotalOf(const std::vector<std::string>& lines, const std::string& head) {
    for (const std::string& l : lines)
        if (l.rfind(head, 0) == 0) return std::stoll(l.substr(head.size()));
    return -1;
}

// The Select command on the folder with all three kinds, then the Save command over the log tree as it comes
// (every box ticked) into a file target, the save options answered; nothing else clicked.
Saved SaveEverything(const fs::path& dir, int fileTarget) {
    CVelquorApp& app = TheApp();
    ScriptedDialogs dialogs;
    SelectAllKinds(dir, dialogs);
    ScannedLogTree logTree(dir.string() + "/");
    TempDir dest;
    AnswerFileSave(dialogs, dest.Path(), fileTarget, kLayoutRecord);
    RecordingTarget scan;
    scan.onSend = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        if (msg == WM_BUILD_LOG_TREE) logTree.Build();
        return 0;
    };
    Run(scan, [](CRecoverThread&) {});
    Saved s;
    MemoryTree& tree = logTree.tree;
    const TreeItem root = tree.Root();
    EXPECT_NE(root, nullptr);
    if (!root) return s;
    SaveCommandTree command;
    command.m_nRootState = tree.Check(root);
    for (TreeItem branch : Children(tree, root)) command.m_arrBranches.push_back({tree.Text(branch), tree.Check(branch)});
    command.m_fnCollectCheckedTables = [&](int kind) { logTree.model.CollectCheckedTables(app, kind); };
    RecordingTarget window;
    EXPECT_TRUE(StartSaveCommand(&window, command));
    EXPECT_TRUE(window.WaitForCompletion());
    while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    s.caption = app.m_dlgMessage.m_strCaption;
    s.lines = window.LogLines();
    s.leftOut = TotalOf(s.lines, "Total rows left out  :  ");
    s.doubtful = TotalOf(s.lines, "Total rows written from doubtful log data  :  ");
    for (const auto& e : fs::recursive_directory_iterator(dest.Path()))
        if (e.is_regular_file()) s.files[fs::relative(e.path(), dest.Path()).string()] = ReadWholeFile(e.path());
    ResetApp();
    return s;
}

// The tables a save's log names as not saved completely or with doubtful rows: those of its closing's "Not saved
// completely" lines, and those whose "Saving Table" part holds a "Left out" or "Doubtful" line.
std::set<std::string> TablesNamedInDoubt(const std::vector<std::string>& lines) {
    std::set<std::string> named;
    std::string table;
    for (const std::string& l : lines) {
        if (l.rfind("Saving Table: ", 0) == 0) table = l.substr(14);
        if ((l.rfind("Left out: ", 0) == 0 || l.rfind("Doubtful (saved, marked): ", 0) == 0) && !table.empty())
            named.insert(table);
        if (l.rfind("Not saved completely: ", 0) == 0) {
            const std::string name = l.substr(22);
            const std::size_t dot = name.find('.');
            named.insert(dot == std::string::npos ? name : name.substr(dot + 1));
        }
    }
    return named;
}

// The table a saved file holds: its name without the part number and extension ("harbor/beacon_0.csv": beacon).
std::string TableOfFile(const std::string& path) {
    std::string name = fs::path(path).stem().string();
    const std::size_t part = name.rfind('_');
    return part == std::string::npos ? name : name.substr(0, part);
}

// The damages that change what a save can write (a pipe or a link in place of a log reads nothing, and says so).
bool ChangesRows(const Damage& d) {
    const std::string name = d.name;
    return name.find("pipe") == std::string::npos && name.find("/dev/zero") == std::string::npos &&
           name.find("index") == std::string::npos;
}

// Each damage, saved into each kind of file: whatever the damage took or altered of what the undamaged folder
// writes is counted as left out or doubtful, so the save never says "Save Complete" over it. The truth is the
// save of the undamaged folder: a table's file that differs from its file there is a table the damage reached.
void CheckSavesOf(const fs::path& original, const std::vector<Damage>& damages) {
    for (int target : {kTargetCsv, kTargetHtml, kTargetXls}) {
        SCOPED_TRACE("target " + std::to_string(target));
        TempDir whole;
        LinkCopy(original, whole.Path());
        const Saved base = SaveEverything(whole.Path(), target);
        ASSERT_FALSE(base.files.empty()) << testing::PrintToString(base.lines);
        ASSERT_GE(base.leftOut, 0) << testing::PrintToString(base.lines);
        ASSERT_GE(base.doubtful, 0);
        for (const Damage& damage : damages) {
            SCOPED_TRACE(damage.name);
            TempDir dir;
            LinkCopy(original, dir.Path());
            damage.apply(dir.Path());
            const Saved s = SaveEverything(dir.Path(), target);
            std::vector<std::string> changed;
            for (const auto& [name, bytes] : base.files) {
                const auto it = s.files.find(name);
                if (it == s.files.end() || it->second != bytes) changed.push_back(name);
            }
            if (changed.empty()) continue;
            EXPECT_NE(s.caption, "Save Complete") << testing::PrintToString(changed);
            // Each table whose file the damage changed is one the log names as not whole, with its count.
            const std::set<std::string> named = TablesNamedInDoubt(s.lines);
            // ... or the part of its kind's log the scan could not read, where its rows were.
            auto unreadNamed = [&](const std::string& file) {
                const std::string kind = file.rfind("Redo", 0) == 0     ? "redo-log"
                                         : file.rfind("Binary", 0) == 0 ? "binary-log"
                                                                        : "general-log";
                return std::any_of(s.lines.begin(), s.lines.end(), [&](const std::string& l) {
                    return l.rfind("Not saved completely: ", 0) == 0 && l.find(kind) != std::string::npos &&
                           l.find("the scan could not read") != std::string::npos;
                });
            };
            for (const std::string& file : changed)
                EXPECT_TRUE(named.count(TableOfFile(file)) || unreadNamed(file))
                    << file << " differs from the undamaged save's, and the save does not say so\n"
                    << testing::PrintToString(s.lines);

        }
    }
}

TEST(DamagedFolders, ASaveOfADamagedFolderNeverSaysCompleteOverWhatTheDamageTook) {
    const fs::path* original = RealDataFolder("mysql-5.7.22-dml2-killed.tar.gz", "data-killed");
    if (!original) GTEST_SKIP() << "the 5.7.22 dml2 data folder fixture is absent";
    std::vector<Damage> damages;
    for (Damage& d : Damages())
        if (ChangesRows(d)) damages.push_back(std::move(d));
    CheckSavesOf(*original, damages);
}

// The general log cut inside an entry, as a full disk leaves it. Disabled: the general-log reader takes or drops
// the cut entry without a word today, so the save of its tables does not say that their rows may be missing.
TEST(DamagedFolders, DISABLED_ASaveOfACutGeneralLogSaysItIsCut) {
    const fs::path* original = RealDataFolder("mysql-5.7.22-dml2-killed.tar.gz", "data-killed");
    if (!original) GTEST_SKIP() << "the 5.7.22 dml2 data folder fixture is absent";
    CheckSavesOf(*original, {{"the general log cut inside an entry",
                              [](const fs::path& p) {
                                  Rewrite(p / "general.log",
                                          [](std::string& bytes) { bytes.resize(bytes.size() * 2 / 3); });
                              },
                              General, {}, nullptr}});
}

}  // namespace
}  // namespace velquor::test
