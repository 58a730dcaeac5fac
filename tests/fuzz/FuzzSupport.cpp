/*
 * Turns raw fuzz bytes into files in one temporary folder, runs the log parsers over them and
 * counts what they yield. The binary and general log scans reset the application, write the input,
 * point the application's path fields at it, attach a silent window and parse. ClickTable and
 * DecodeRedoOperations then work on what a scan left in TheApp(), so they must run after it and
 * before the next reset. The application object, the folder, the table list and the tally are
 * shared by the whole process.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "RedoPassTestSupport.h"
#include "TestSupport.h"
#include "app/VelquorApp.h"
#include "app/Engine.h"
#include "platform/Messages.h"

namespace velquor::fuzz {

namespace {

// Filled by Quiet::Send while a scan runs and emptied at the start of ScanBinaryLog, so a
// reference from BinaryTablesShown() sees its contents change with the next scan.
std::vector<std::pair<std::string, std::string>> g_binaryTables;

// Takes every message and answers nothing; notes the binary-log tables the scan shows the tree.
class Quiet : public MessageTarget {
public:
    std::intptr_t Send(std::uint32_t msg, std::uintptr_t, std::intptr_t) override {
        if (msg == WM_BUILD_LOG_TREE)
            for (const auto& t : TheApp().m_arrBinLogTables) g_binaryTables.emplace_back(t->m_strDatabase, t->m_strTable);
        return 0;
    }
    void Post(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
};

// Lives as a function static, so the destructor prints at normal process exit. A null `what` means
// Reached was never called, and nothing is printed.
struct Reach {
    const char* what = nullptr;
    std::size_t inputs = 0, reached = 0, total = 0;
    ~Reach() {
        if (what)
            std::fprintf(stderr, "reached: %s from %zu of %zu inputs, %zu in all\n", what, reached, inputs, total);
    }
};

Reach& TheReach() {
    static Reach r;
    return r;
}

struct Private {
    std::filesystem::path folder;
    Private() {
        std::string templ = (std::filesystem::temp_directory_path() / "velquor-fuzz-XXXXXX").string();
        // mkdtemp overwrites the X's in place, which is why the template is a mutable string and
        // becomes the folder's path afterwards.
        if (!::mkdtemp(templ.data())) std::abort();
        folder = templ;
        static test::ScriptedDialogs dialogs;  // every dialog answers Cancel
    }
    ~Private() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Private& State() {
    static Private p;
    return p;
}

}  // namespace

const std::filesystem::path& Folder() { return State().folder; }

std::filesystem::path WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::filesystem::path path = Folder() / name;
    // The stream closes on return, so a parser that opens the path afterwards finds all the bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

std::filesystem::path WritePages(const std::string& name, const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kPage = 16384, kMostPages = 4096;
    std::string file;
    std::vector<bool> taken;
    auto place = [&](std::size_t no, const std::uint8_t* page, std::size_t n) {
        // Growing fills skipped pages with zeros but leaves them untaken, so a later page carrying
        // one of those numbers can still land there.
        if (file.size() < (no + 1) * kPage) file.resize((no + 1) * kPage, '\0');
        if (taken.size() <= no) taken.resize(no + 1, false);
        taken[no] = true;
        file.replace(no * kPage, n, reinterpret_cast<const char*>(page), n);
        // Only the tail is shorter than a page; it goes last, so cutting the file here loses no
        // other page.
        if (n < kPage) file.resize(no * kPage + n);
    };
    std::size_t at = 0;
    for (; at + kPage <= size; at += kPage) {
        const std::uint8_t* page = data + at;
        // The number is big-endian: bytes 0, 0, 1, 2 give page 258.
        std::size_t no = static_cast<std::size_t>(page[4]) << 24 | static_cast<std::size_t>(page[5]) << 16 |
                         static_cast<std::size_t>(page[6]) << 8 | page[7];
        // The file is still a whole number of pages, so this index is one past the end and never
        // taken. Pages numbered 0, 5, 5 land at 0, 5 and 6, with 1 to 4 zero.
        if (no >= kMostPages || (no < taken.size() && taken[no])) no = file.size() / kPage;
        place(no, page, kPage);
    }
    if (at < size) place(file.size() / kPage, data + at, size - at);
    return WriteInput(name, reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
}

void ResetApp() {
    // Called for its effect: the folder and the scripted dialogs exist before the state is reset.
    Folder();
    test::ResetApp();
    TheApp().m_strDataFolder = Folder().string() + "/";
}

MessageTarget& Window() {
    static Quiet quiet;
    return quiet;
}

CRecoveryEngine& ScanGeneralLog(const std::uint8_t* data, std::size_t size) {
    ResetApp();
    const std::string path = WriteInput("general.log", data, size).string();
    CVelquorApp& app = TheApp();
    app.m_pEngine = new CRecoveryEngine();
    app.m_pEngine->m_hNotifyWnd = &Window();
    app.m_arrGeneralLogs = {path};
    app.m_strGeneralLabel = path + "(GENERAL LOGS)";
    app.m_pEngine->GeneralLog().ParseGeneralLog();
    return *app.m_pEngine;
}

const std::vector<std::pair<std::string, std::string>>& BinaryTablesShown() { return g_binaryTables; }

// Counts of 0, 3 and 2 print as 2 of 3 inputs, 5 in all. The pointer is kept until exit, so pass a
// string literal.
void Reached(const char* what, std::size_t count) {
    Reach& r = TheReach();
    r.what = what;
    ++r.inputs;
    if (count) ++r.reached;
    r.total += count;
}

int ClickTable(CRecoveryEngine& e, LogKind kind, int index, const std::string& logSuffix) {
    CVelquorApp& app = TheApp();
    RunRequest request;
    request.kind = kind;
    // Zeroed so that the count read after the pass belongs to this table alone.
    app.m_nRecordCount = 0;
    app.m_nCurTable = index;
    e.RecoverSelectedTable(request, index);
    const int listed = app.m_nRecordCount;
    // At most eight rows are decoded, fewer if a stop is raised, yet the return value is the full
    // listed count.
    for (int row = 0; row < listed && row < 8 && !app.m_bStop; ++row)
        e.ProcessTableRecords(request, row, logSuffix);
    return listed;
}

std::unique_ptr<CRecoveryEngine> ScanBinaryLog(const std::uint8_t* data, std::size_t size) {
    ResetApp();
    g_binaryTables.clear();
    const std::string path = WriteInput("mysql-bin.000001", data, size).string();
    CVelquorApp& app = TheApp();
    app.m_arrBinaryLogs = {path};
    app.m_strBinlogPath = path;
    auto engine = std::make_unique<CRecoveryEngine>();
    engine->m_hNotifyWnd = &Window();
    engine->Binlog().ParseBinaryLogs(Folder().string());
    return engine;
}

namespace {

const test::TwoTableLog& SeededRedoLog() {
    static const test::TwoTableLog log;
    return log;
}

}  // namespace

void UseSeededRedoDefinitions(CRecoveryEngine& e) {
    e.Redo().m_fnLoadTableDefinition = test::RedoDefLoader(e, {SeededRedoLog().items, SeededRedoLog().notes});
}

std::vector<std::string> SeededRedoLogFiles() {
    const test::TwoTableLog& log = SeededRedoLog();
    return {test::ReadWholeFile(log.dir / "ib_logfile0"), test::ReadWholeFile(log.dir / "ib_logfile1")};
}

// Expects ib_logfile0 to be in Folder() already; the table definitions are installed before the
// scan starts.
void ScanRedoLog(CRecoveryEngine& e) {
    CVelquorApp& app = TheApp();
    const std::string first = (Folder() / "ib_logfile0").string();
    app.m_strDataDir = Folder().string() + "/";
    app.m_strIbdataPath = (Folder() / "ibdata1").string();
    app.m_strLogFile = first;
    app.m_strRedoLog = "ib_logfile0";
    app.m_nServerVersion = 5;
    e.m_hNotifyWnd = &Window();
    UseSeededRedoDefinitions(e);
    e.Redo().ScanRedoLogForSchema(first);
}

std::size_t DecodeRedoOperations(CRecoveryEngine& e) {
    std::size_t decoded = 0;
    for (const auto& t : TheApp().m_arrTables) {
        // Still points at the last table after the return, so it is valid only while m_arrTables
        // keeps that table.
        e.m_pCurTable = t.get();
        e.Schema().BuildKeyInfo();
        e.Redo().ResetInsertPathState();
        for (std::size_t i = 0; i < t->m_arrRecOffset.size() && i < 256; ++i) {
            e.Redo().Reader().SetRecordIndex(static_cast<int>(i));
            // An operation that cannot be located is skipped and not counted; at most 256 per
            // table are tried.
            if (!e.Redo().SeekRedoOperation(*t, i)) continue;
            e.m_pRowValues = std::make_unique<RowValues>();
            e.Redo().Reader().ClearModifyRow();
            // Passes only the low 16 bits of the table id: 65537 becomes 1.
            e.Redo().DecodeUndoInsertRecord(static_cast<std::uint16_t>(t->m_ullTableId & 0xFFFF));
            if (e.Redo().Reader().InsertRow().m_bDecoded) ++decoded;
        }
    }
    return decoded;
}

}  // namespace velquor::fuzz
