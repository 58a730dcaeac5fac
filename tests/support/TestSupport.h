// Shared helpers of the test programs: a recording message target, a scripted dialog service, the fixture
// folder and temporary folders.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ListRowSink.h"
#include "output/RunRequest.h"
#include "platform/DialogService.h"
#include "platform/Messages.h"

namespace velquor::test {

// The record-list entries a WM_ADD_QUERY_ROWS carries in its payload (lParam); none without one.
inline std::vector<structQueryListAll> ListedEntriesOf(std::intptr_t lParam) {
    std::vector<structQueryListAll> entries;
    if (const ListRowBatch* batch = ListRowBatchOf(lParam))
        for (std::size_t i = 0; i < batch->m_arrEntries.size(); ++i) entries.push_back(batch->m_arrEntries.Entry(i));
    return entries;
}

// Records every message; Send may run a handler (to mimic the main window). Thread-safe.
class RecordingTarget : public MessageTarget {
public:
    struct Message {
        std::uint32_t msg;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        bool posted;
        std::string text;  // the line a WM_APPEND_LOG_TEXT carried
    };
    std::function<std::intptr_t(std::uint32_t, std::uintptr_t, std::intptr_t)> onSend;

    std::intptr_t Send(std::uint32_t msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) override;
    void Post(std::uint32_t msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) override;

    std::vector<Message> Messages() const;
    std::vector<std::string> LogLines() const;
    int Count(std::uint32_t msg) const;
    // The WM_PROGRESS_UPDATE messages from the message with index `from` on, by their codes: "create/<range>",
    // "step", "finish" (a code the window does not know as "code <n>").
    std::vector<std::string> Progress(std::size_t from = 0) const;
    // Waits until a WM_PROCESS_COMPLETE was posted (and the worker object is gone); false on timeout.
    bool WaitForCompletion(std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Message> m_messages;
};

// What a test hears of every message a run sends, after the recording of it.
using MessageHook = std::function<void(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)>;

// Makes `target` record what the main window would show of a run: the entries of each WM_ADD_QUERY_ROWS into
// `entries`, the cells of each WM_ADD_DATA_ROW into `dataRows`; then each message goes on to `also` when that
// holds a function at the time (it may be set later).
inline void ListInto(RecordingTarget& target, std::vector<structQueryListAll>& entries,
                     std::vector<std::vector<std::string>>& dataRows, const MessageHook* also = nullptr) {
    target.onSend = [&entries, &dataRows, also](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
        if (msg == WM_ADD_QUERY_ROWS) {
            const auto listed = ListedEntriesOf(l);
            entries.insert(entries.end(), listed.begin(), listed.end());
        } else if (msg == WM_ADD_DATA_ROW) {
            if (const ListRowBatch* rows = ListRowBatchOf(l))
                dataRows.insert(dataRows.end(), rows->m_arrDataRows.begin(), rows->m_arrDataRows.end());
        }
        if (also && *also) (*also)(msg, w, l);
        return 0;
    };
}

// Answers dialogs from a script: per dialog id, a function that may change the application object (as the
// real dialog would) and returns the result. Dialogs without a script answer IDCANCEL. Records what was shown.
class ScriptedDialogs : public DialogService {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    using Script = std::function<int(DialogProxy&)>;
    void On(unsigned dialogId, Script script);
    void On(unsigned dialogId, int result);
    int DoModal(DialogProxy& dialog) override;
    std::vector<unsigned> Shown() const;
    std::vector<std::string> MessageTexts() const;  // texts of the UserMessage boxes shown

private:
    mutable std::mutex m_mutex;
    std::map<unsigned, Script> m_scripts;
    std::vector<unsigned> m_shown;
    std::vector<std::string> m_texts;
    DialogService* m_previous;
};

// The folder of the real fixtures, or nullopt (the test then skips).
std::optional<std::filesystem::path> FixturesDir();
#define VELQUOR_REQUIRE_FIXTURES(var)                                                   \
    auto var##_opt = ::velquor::test::FixturesDir();                                    \
    if (!var##_opt) GTEST_SKIP() << "the fixtures folder ../shared/fixtures is absent"; \
    const std::filesystem::path var = *var##_opt

// A temporary folder removed at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// The bytes that hexadecimal digits name, two digits a byte; blanks between the bytes are skipped ("80 00 01").
std::string Hex(std::string_view hex);
// The lower-case hexadecimal digits of bytes, two a byte.
std::string ToHex(const unsigned char* bytes, std::size_t n);

// The records of CSV text as RFC 4180 reads them: fields separated by commas (a line `a,b,` has three, the last
// empty), records ended by CR LF; a quoted field may hold commas, doubled quotes and line breaks. Anything else (a
// bare LF line end, a stray quote, a last line without its end) fails the test.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text);
// The values of records read by ParseCsv from an export file, which ends every field with a comma: the last field
// of a record that has any is the empty one after its closing comma and is dropped; a record without it fails the
// test.
std::vector<std::vector<std::string>> WithoutClosingCommas(std::vector<std::vector<std::string>> records);

// Runs a Python script with Debian's interpreter (where python3-xlrd is installed, not whatever python3 comes
// first on the PATH) on these arguments. `ok` when it exited with 0; `text` is what it printed, errors included.
struct ScriptOutput {
    std::string text;
    bool ok = false;
};
ScriptOutput RunPython(const std::string& script, const std::vector<std::string>& args);

// A workbook as an independent reader, xlrd, reads it, with the formatting it reports.
struct WorkbookCell {
    std::string kind;  // xlrd's cell type: "empty", "blank", "text", "number", "date", "bool" or "error"
    bool bold = false;  // the font's bold flag; no font for an empty cell
    std::string font;
    int height = 0, weight = 0;
    std::string value;  // the text of a text cell; Python's str() of any other value
};
struct WorkbookSheet {
    std::string name;
    std::size_t rows = 0, columns = 0;
    std::vector<std::pair<std::size_t, int>> widths;  // (column, width) of each column whose width is set
    std::vector<WorkbookCell> cells;                  // every cell of rows x columns, row by row
    const WorkbookCell& At(std::size_t row, std::size_t column) const { return cells.at(row * columns + column); }
    std::vector<std::vector<std::string>> Values() const;  // row by row, every cell's value
};
struct Workbook {
    std::string error;  // why xlrd could not read the file; empty when it could
    std::vector<WorkbookSheet> sheets;
};
Workbook ReadWorkbook(const std::filesystem::path& xls);
// A workbook as text: per sheet a line "sheet NAME ROWS COLUMNS", a line "width COLUMN WIDTH" per width set, then
// what `row` makes of each of its rows; "!" and the reason when xlrd cannot read the file.
std::string DescribeWorkbook(const std::filesystem::path& xls,
                             const std::function<std::string(const WorkbookSheet&, std::size_t row)>& row);
// The values of sheet 0 row by row; when the file cannot be read, one row of one cell "!" and the reason.
std::vector<std::vector<std::string>> WorkbookRows(const std::filesystem::path& xls);

// The rows of an export part file, header row first, as independent readers read them by its extension: Python's
// csv module (.csv), its html.parser over the UTF-16 text (.html: the cells of each table row) and xlrd (.xls,
// sheet 0). A line of what the reader printed that is no row shows as a row of one cell starting "!".
std::vector<std::vector<std::string>> ReadExportRows(const std::filesystem::path& file);

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadWholeFile(const std::filesystem::path& path);
// Extracts a .tar.gz into a folder (with the system's tar); false when that fails.
bool ExtractTarGz(const std::filesystem::path& archive, const std::filesystem::path& into);
// The same for an archive of any compression the system's tar reads (.tar.xz among them).
bool ExtractTar(const std::filesystem::path& archive, const std::filesystem::path& into);

// Resets the application object's per-run state between tests.
void ResetApp();
// ResetApp, and what a folder's selection and its discovery left forgotten too: the folder chosen, the logs
// named in it, the branch labels of the log tree and the server version found.
void ResetSelection();
// Takes a data folder as the Select Data Folder dialog's "Analyze" leaves it: the folder of every kind of log
// and the data folder are `dir` (with a trailing "/"), its first redo log and ibdata1 the files named, and no
// general log or binary-log base name chosen yet.
void SelectDataFolder(const std::filesystem::path& dir);

// The request of a save of one kind's tables into `target` in `layout`, as the Save command and the save options
// hand it to the pass: that kind ticked, the inserts, deletes and updates asked for unless said, no date range.
inline RunRequest SaveRequest(LogKind kind, int target, int layout, bool inserts = true, bool deletes = true,
                              bool updates = true) {
    RunRequest r = RunRequest::Browse(kind);
    r.saving = true;
    r.tickedRedo = kind == LogKind::Redo;
    r.tickedBinary = kind == LogKind::Binary;
    r.tickedGeneral = kind == LogKind::General || kind == LogKind::Other;
    r.target = target;
    r.layout = layout;
    r.inserts = inserts;
    r.deletes = deletes;
    r.updates = updates;
    return r;
}

// The private MariaDB server that test.sh starts, from the environment; nullopt when none runs.
struct TestServer {
    std::string host, port, socket, user, password;
};
std::optional<TestServer> TestMariaDb();
// The ODBC connection string of the server's account, for a test's own connection that checks what a save did.
std::string TestServerConnectionString(const TestServer& s);
#define VELQUOR_REQUIRE_SERVER(var)                                                                  \
    auto var##_opt = ::velquor::test::TestMariaDb();                                                 \
    if (!var##_opt) GTEST_SKIP() << "no test MariaDB server (run the tests through ./test.sh)";       \
    const ::velquor::test::TestServer var = *var##_opt

}  // namespace velquor::test
