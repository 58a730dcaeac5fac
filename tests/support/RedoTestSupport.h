// Shared pieces of the redo tests: the real 5.7.17 data folder (extracted once per test program), a fresh
// engine with the application set up for one scan, and a reader of a log's payload stream.
#pragma once
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "LogTreeClick.h"
#include "TestSupport.h"
#include "app/ListRowSink.h"
#include "app/Dialogs.h"
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/TreeModel.h"
#include "app/VelquorApp.h"
#include "ui/SaveAsDlgCommand.h"
#include "schema/FrmFile.h"
#include "schema/FrmLoaders.h"

namespace velquor::test {

// The data folder `folder` of an archive, extracted once per program; null when it cannot be extracted.
inline const std::filesystem::path* ExtractedDataFolder(const std::filesystem::path& archive, const std::string& folder) {
    static std::map<std::string, std::pair<std::unique_ptr<TempDir>, std::filesystem::path>> extracted;
    auto [it, fresh] = extracted.try_emplace(archive.string());
    if (fresh) {
        it->second.first = std::make_unique<TempDir>();
        const std::filesystem::path into = it->second.first->Path();
        if (ExtractTar(archive, into) && std::filesystem::is_directory(into / folder))
            it->second.second = into / folder;
    }
    return it->second.second.empty() ? nullptr : &it->second.second;
}

// The data folder `folder` of the archive ../shared/fixtures/datadir/<archive>; null when the fixtures are absent.
inline const std::filesystem::path* RealDataFolder(const std::string& archive, const std::string& folder) {
    const auto fixtures = FixturesDir();
    return fixtures ? ExtractedDataFolder(*fixtures / "datadir" / archive, folder) : nullptr;
}

// The data folder `folder` of the archive tests/data/<archive> (small real folders kept with the tests).
inline const std::filesystem::path* TestDataFolder(const std::string& archive, const std::string& folder) {
    return ExtractedDataFolder(std::filesystem::path(VELQUOR_TEST_DATA) / archive, folder);
}

// The folder the archive tests/data/<archive> was extracted into (once), for archives of logs without a redo log;
// null when it could not be extracted.
inline const std::filesystem::path* TestDataArchive(const std::string& archive) {
    static std::map<std::string, std::pair<std::unique_ptr<TempDir>, std::filesystem::path>> extracted;
    auto [it, fresh] = extracted.try_emplace(archive);
    if (fresh) {
        it->second.first = std::make_unique<TempDir>();
        if (ExtractTar(std::filesystem::path(VELQUOR_TEST_DATA) / archive, it->second.first->Path()))
            it->second.second = it->second.first->Path();
    }
    return it->second.second.empty() ? nullptr : &it->second.second;
}

// The data folder of ../shared/fixtures/datadir/mysql-5.7.17-initialized.tar.gz.
// The MySQL 5.6.40 and 5.7.22 data folders after the same DML session, each killed and after a clean shutdown:
// (archive, folder inside it).
inline const std::vector<std::pair<std::string, std::string>>& DmlDataFolders() {
    static const std::vector<std::pair<std::string, std::string>> folders = {
        {"mysql-5.6.40-dml-killed.tar.gz", "data-killed"}, {"mysql-5.6.40-dml-clean.tar.gz", "data-clean"},
        {"mysql-5.7.22-dml-killed.tar.gz", "data-killed"}, {"mysql-5.7.22-dml-clean.tar.gz", "data-clean"}};
    return folders;
}
inline const std::filesystem::path* Real5717DataDir() { return RealDataFolder("mysql-5.7.17-initialized.tar.gz", "data"); }

#define VELQUOR_REQUIRE_REAL_5717(var)                                                     \
    const std::filesystem::path* var##_ptr = ::velquor::test::Real5717DataDir();           \
    if (!var##_ptr) GTEST_SKIP() << "the 5.7.17 data folder fixture is absent";           \
    const std::filesystem::path var = *var##_ptr

// A new engine for a scan of the folder: the application's paths set as the scan run sets them.
inline CRecoveryEngine& FreshEngine(const std::filesystem::path& folder, MessageTarget* target = nullptr) {
    ResetApp();
    CVelquorApp& app = TheApp();
    app.m_pEngine = new CRecoveryEngine();
    std::string dir = folder.string();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    app.m_strDataDir = dir;
    app.m_strDataFolder = folder.string();
    app.m_strIbdataPath = (folder / "ibdata1").string();
    app.m_strLogFile = (folder / "ib_logfile0").string();
    // As the selection of a folder sets it: the dictionary rows are read from this folder's log, never from the
    // log of the test before
    app.m_strRedoLog0Path = app.m_strLogFile;
    app.m_strRedoLog = "ib_logfile0";
    app.m_bDataDirSelected = 0;
    app.m_bScanBinary = 0;
    app.m_bScanGeneral = 0;
    app.m_nRedoInserts = app.m_nRedoDeletes = app.m_nRedoUpdates = 0;
    app.m_pEngine->m_hNotifyWnd = target;
    return *app.m_pEngine;
}

// The program's .frm loader leaves the server's own tables (mysql.*) alone; this one reads theirs too: the
// table's .frm parsed into the current table, its columns then laid out in record order.
inline std::string LoadFrmIntoCurrentTable(CRecoveryEngine& e, const std::filesystem::path& data, const std::string& db,
                                           const std::string& table) {
    const auto path = data / db / (table + ".frm");
    const std::string bytes = ReadWholeFile(path);
    if (bytes.empty() || !e.m_pCurTable) return {};
    const FrmDefinition d = ParseFrm(bytes);
    if (d.m_status != FrmDefinition::kOk) return {};
    // The program's own copy of a definition into a table (a VIRTUAL column's mark with the rest).
    FillTableFromFrm(*e.m_pCurTable, d, StopFlagOr(e.Redo().ReadContext().stop));
    e.Schema().BuildKeyInfo();
    return path.string();
}

// A loader standing in for the .frm loader: a table has a definition when its .frm file is there.
inline std::string LoadWhenFrmExists(const std::filesystem::path& folder, const std::string& db, const std::string& table) {
    auto path = folder / db / (table + ".frm");
    return std::filesystem::exists(path) ? path.string() : std::string();
}

}  // namespace velquor::test

namespace velquor::test {

// Puts the cursor of a fresh engine on stream byte i of a log written by a builder into folder, as the readers
// leave it: offset and bytes left within its block, the counters of a walk that came there block by block.
// atEnd: just past the last payload byte of the block before i's instead (no byte left).
inline CRecoveryEngine& PlaceRedoCursor(const std::filesystem::path& folder, std::uint64_t blocksPerFile,
                                        std::uint64_t i, bool atEnd, int logSwitches = -1) {
    CRecoveryEngine& e = FreshEngine(folder);
    const std::uint64_t perFile = 496 * blocksPerFile;
    const std::uint64_t target = atEnd ? i - 1 : i;
    const int file = static_cast<int>(target / perFile);
    const std::uint64_t block = (target % perFile) / 496;
    const std::string path = (folder / ("ib_logfile" + std::to_string(file))).string();
    EXPECT_TRUE(e.Redo().OpenRedoLogFile(path));
    CVelquorApp& app = TheApp();
    app.m_strSelectedFile = app.m_strRedoLog0Path = app.m_strRedoLogCurrent = path;
    RedoCursorState s = e.Redo().SaveRedoCursor();
    s.ordinal = file;
    s.logSwitches = logSwitches >= 0 ? logSwitches : file;
    s.blockOrigin = 2048 + 512 * block + 6;
    s.stepPos = s.blockOrigin + 6;
    s.blockSteps = static_cast<int>(block);
    s.blockIndex = static_cast<int>(block) + 1;
    const std::int64_t k = atEnd ? 496 : static_cast<std::int64_t>(target % 496);
    s.offset = 6 + k;
    s.bytesLeft = 496 - k;
    s.pos = s.blockOrigin + 6 + static_cast<std::uint64_t>(k);
    e.Redo().RestoreRedoCursor(s);
    return e;
}

}  // namespace velquor::test

namespace velquor::test {

// The payload stream of a log file's bytes: the record bytes of its blocks up to the first empty block.
inline std::string RedoPayloadStream(const std::string& file) {
    std::string out;
    for (std::size_t at = 2048; at + 512 <= file.size(); at += 512) {
        const unsigned len = (static_cast<unsigned char>(file[at + 4]) << 8) | static_cast<unsigned char>(file[at + 5]);
        if (len == 0) break;
        out.append(file, at + 12, std::min(len, 508u) - 12);
    }
    return out;
}

// The Save dialog answered with a save of the kinds asked for into files of `target` (kTargetCsv, ...) and
// `layout` under `dest` (its Redo Logs, Binary Logs and General Logs folders made); the open-folder box as asked.
inline void AnswerFileSave(ScriptedDialogs& dialogs, const std::filesystem::path& dest, int target, int layout,
                           bool updates = true, bool openFolder = false) {
    dialogs.On(IDD_SAVE_AS, [dest, target, layout, updates, openFolder](DialogProxy& d) {
        CVelquorApp& app = TheApp();
        SaveAnswer& answer = dynamic_cast<CSaveAsDlg&>(d).m_answer;
        answer.target = target;
        answer.layout = layout;
        answer.inserts = answer.deletes = true;
        answer.updates = updates;
        app.m_strDestination = dest.string() + "/";
        app.m_strRedoOutDir = app.m_strDestination + "Redo Logs/";
        app.m_strBinaryOutDir = app.m_strDestination + "Binary Logs/";
        app.m_strGeneralOutDir = app.m_strDestination + "General Logs/";
        for (const auto* d : {&app.m_strRedoOutDir, &app.m_strBinaryOutDir, &app.m_strGeneralOutDir})
            std::filesystem::create_directories(*d);
        app.m_bOpenFolder = openFolder ? 1 : 0;
        return IDOK;
    });
}

// The log tree as the window builds it after a redo scan, and the item of a (database, table) under it, or null.
struct RedoLogTree {
    MemoryTree tree;
    CLogTree model{tree};
    RedoLogTree() {
        CVelquorApp& app = TheApp();
        // The redo branch's label as the scan's discovery names it.
        if (app.m_strRedoLog.find("(REDO LOGS)") == std::string::npos)
            app.m_strRedoLog = app.m_strRedoFolder + "ib_logfile(REDO LOGS)";
        app.m_bTreeReset = 0;
        app.m_bTreeRedoAdded = 0;
        model.BuildLogTree(app);
    }
    TreeItem TableItem(const std::string& database, const std::string& table) const {
        return TableItemOf(tree, database, table);
    }
};

// The user's click on a redo table's label in the log tree: what the window then shows (the record list of that
// table) is set by the click itself, as a later click on a listed row finds it.
inline TableClickPlan ClickRedoTableLabel(int index) {
    CVelquorApp& app = TheApp();
    const TableInfo& t = *app.m_arrTables.at(static_cast<std::size_t>(index));
    RedoLogTree logTree;
    const TreeItem item = logTree.TableItem(t.m_strDatabase, t.m_strTable);
    EXPECT_NE(item, nullptr) << t.m_strDatabase << "." << t.m_strTable << " has no item in the log tree";
    if (!item) return {};
    const TableClickPlan plan = PlanLabelClick(app, logTree.tree, item);
    EXPECT_EQ(plan.kind, TableClickPlan::REDO);
    return plan;
}

// The Save command as the user gives it after a scan, with nothing clicked before: the log tree built from the
// scan's tables (every box ticked, as the tree comes), the root's box clicked off, the box of each (database,
// table) clicked on, then Save. The run starts with the request the command hands it; the window's view flags
// stay as the scan left them. False when the command refused to start.
inline bool StartRedoSaveCommand(RecordingTarget& target, const std::vector<std::pair<std::string, std::string>>& tables) {
    CVelquorApp& app = TheApp();
    RedoLogTree logTree;
    MemoryTree& tree = logTree.tree;
    CLogTree& model = logTree.model;
    const TreeItem root = tree.Root();
    if (!root) return false;
    if (tree.Check(root) == TREE_CHECKED) model.ToggleCheck(root);
    for (const auto& [database, table] : tables) {
        const TreeItem item = logTree.TableItem(database, table);
        EXPECT_NE(item, nullptr) << database << "." << table << " has no item in the log tree";
        if (item && tree.Check(item) != TREE_CHECKED) model.ToggleCheck(item);
    }
    SaveCommandTree command;
    command.m_nRootState = tree.Check(root);
    for (TreeItem branch : Children(tree, root)) command.m_arrBranches.push_back({tree.Text(branch), tree.Check(branch)});
    command.m_fnCollectCheckedTables = [&](int kind) { model.CollectCheckedTables(app, kind); };
    return StartSaveCommand(&target, command);
}

// The Save command's worker run to its end, its progress window gone and the CSV file closed; false when it did
// not complete. With tables, the run is the Save command's for them (StartRedoSaveCommand); else one started
// with the window's state, as a caller of its own starts it.
inline bool RunSaveToEnd(RecordingTarget& target,
                         const std::vector<std::pair<std::string, std::string>>& tables = {}) {
    CVelquorApp& app = TheApp();
    if (!tables.empty()) {
        if (!StartRedoSaveCommand(target, tables)) return false;
    } else {
        CRecoverThread* run = CRecoverThread::Begin();
        run->m_hNotifyWnd = &target;
        app.m_bIdle = 0;
        app.m_bStop = 0;
        run->Resume();
    }
    const bool done = target.WaitForCompletion();
    while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (app.m_pEngine) app.m_pEngine->Export().CloseCsvRedo();
    return done;
}

}  // namespace velquor::test

namespace velquor::test {

// Records what the main window would show: the entries of each WM_ADD_QUERY_ROWS and the cells of each
// WM_ADD_DATA_ROW.
struct Listing {
    explicit Listing(RecordingTarget& target) { ListInto(target, entries, dataRows); }
    void Clear() {
        entries.clear();
        dataRows.clear();
    }
    std::vector<structQueryListAll> entries;
    std::vector<std::vector<std::string>> dataRows;
};

// Saves the scanned redo table database.table into CSV files in the layout given, as the user's save runs it (the
// table ticked in the log tree, the Save command, the save dialog answered, the run waited for), and returns the table's first CSV file; with
// allParts, every part the save wrote (a new one each 5000 rows, each with its header), one after the other.
inline std::string SaveRedoTableToCsv(RecordingTarget& target, const std::string& database, const std::string& table,
                                      int layout, bool allParts = false) {
    CVelquorApp& app = TheApp();
    ScriptedDialogs dialogs;
    app.m_bLoadTableRecords = 0;
    TempDir dest;
    AnswerFileSave(dialogs, dest.Path(), kTargetCsv, layout);
    EXPECT_TRUE(RunSaveToEnd(target, {{database, table}}));
    app.m_arrRedoTableSel.clear();
    std::string csv;
    for (int part = 0;; ++part) {
        const auto file = dest.Path() / "Redo Logs" / database / (table + "_" + std::to_string(part) + ".csv");
        if (!std::filesystem::exists(file)) break;
        csv += ReadWholeFile(file);
        if (!allParts) break;
    }
    return csv;
}

}  // namespace velquor::test
