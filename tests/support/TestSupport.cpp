/*
 * Stands in for the main window and the dialogs, writes and reads back test files, and brings the
 * shared application object into a known state. RecordingTarget and ScriptedDialogs guard their
 * records with a mutex and run a test's callbacks only after letting it go. Exports are read by
 * Python scripts that print escaped records, which Records splits and ReadWorkbook or
 * ReadExportRows passes on as cells. The resets come before SelectDataFolder, since they clear the
 * folder it sets.
 */
#include "TestSupport.h"

#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/SelectionReset.h"
#include "app/VelquorApp.h"
#include "platform/Odbc.h"

namespace velquor::test {
namespace fs = std::filesystem;

namespace {
// Only a WM_APPEND_LOG_TEXT has its lParam read as a log line; in other messages it can be a plain
// number, such as the range of a progress message.
std::string LogLineText(std::uint32_t msg, std::intptr_t lParam) {
    const LogLinePayload* line = msg == WM_APPEND_LOG_TEXT ? LogLineOf(lParam) : nullptr;
    return line ? line->m_strText : std::string();
}
}  // namespace

// Records first and then runs onSend without the lock, so a handler may call Messages or Send on
// this same target without a deadlock. The log text is copied at once, so LogLines never follows a
// stored lParam.
std::intptr_t RecordingTarget::Send(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back({msg, wParam, lParam, false, LogLineText(msg, lParam)});
    }
    m_cv.notify_all();
    return onSend ? onSend(msg, wParam, lParam) : 0;
}

// A posted message does not reach onSend and is recorded with an empty text, whatever it carries.
void RecordingTarget::Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back({msg, wParam, lParam, true, {}});
    }
    m_cv.notify_all();
}

// Hands out a copy, so the caller can walk it without the lock while a worker adds more.
std::vector<RecordingTarget::Message> RecordingTarget::Messages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

std::vector<std::string> RecordingTarget::LogLines() const {
    std::vector<std::string> lines;
    for (const auto& m : Messages())
        if (m.msg == WM_APPEND_LOG_TEXT) lines.push_back(m.text);
    return lines;
}

std::vector<std::string> RecordingTarget::Progress(std::size_t from) const {
    std::vector<std::string> out;
    const std::vector<Message> msgs = Messages();
    // An index at or past the end gives an empty list. The number of messages counted before an
    // action, passed as `from`, limits the result to what came after it.
    for (std::size_t i = from; i < msgs.size(); ++i) {
        const Message& m = msgs[i];
        if (m.msg != WM_PROGRESS_UPDATE) continue;
        if (m.wParam == kProgressCreate) out.push_back("create/" + std::to_string(m.lParam));
        else if (m.wParam == kProgressStep) out.push_back("step");
        else if (m.wParam == kProgressFinish) out.push_back("finish");
        else out.push_back("code " + std::to_string(m.wParam));
    }
    return out;
}

int RecordingTarget::Count(std::uint32_t msg) const {
    int n = 0;
    for (const auto& m : Messages()) n += m.msg == msg;
    return n;
}

// Both waits share one deadline, so `timeout` bounds the whole call. The search covers everything
// recorded so far, so a completion left from an earlier run on the same target ends the first wait
// at once.
bool RecordingTarget::WaitForCompletion(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        bool ok = m_cv.wait_until(lock, deadline, [&] {
            for (const auto& m : m_messages)
                if (m.msg == WM_PROCESS_COMPLETE) return true;
            return false;
        });
        if (!ok) return false;
    }
    // The worker destroys itself right after posting; wait for that too.
    while (CRecoverThread::ActiveRuns() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The pointer is dropped and not deleted, since the worker destroys itself.
    TheApp().m_pRecoverThread = nullptr;
    TheApp().m_bIdle = 1;
    return CRecoverThread::ActiveRuns() == 0;
}

// The service found here is put back by the destructor, so objects whose lifetimes overlap must be
// destroyed in the reverse order of their creation.
ScriptedDialogs::ScriptedDialogs() : m_previous(GetDialogService()) { SetDialogService(this); }
ScriptedDialogs::~ScriptedDialogs() { SetDialogService(m_previous); }

// A second script for the same id replaces the first.
void ScriptedDialogs::On(unsigned id, Script script) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts[id] = std::move(script);
}

void ScriptedDialogs::On(unsigned id, int result) {
    On(id, [result](DialogProxy&) { return result; });
}

// The script is copied under the lock and called after it is released, so it may open another
// dialog or call On itself. Without a script a user message answers IDOK and any other dialog
// IDCANCEL.
int ScriptedDialogs::DoModal(DialogProxy& dialog) {
    Script script;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shown.push_back(dialog.DialogId());
        // Only message boxes add a text, so the positions in m_texts and m_shown do not match once
        // another kind of dialog was shown.
        if (auto* msg = dynamic_cast<UserMessage*>(&dialog)) m_texts.push_back(msg->m_strShownText);
        auto it = m_scripts.find(dialog.DialogId());
        if (it != m_scripts.end()) script = it->second;
    }
    if (script) return script(dialog);
    return dialog.DialogId() == IDD_USER_MESSAGE ? IDOK : IDCANCEL;
}

std::vector<unsigned> ScriptedDialogs::Shown() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown;
}

std::vector<std::string> ScriptedDialogs::MessageTexts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts;
}

std::optional<fs::path> FixturesDir() {
    // The environment variable goes before the compiled-in macro of the same name, but only when
    // it names an existing folder; otherwise the macro's path is tried.
    if (const char* env = std::getenv("VELQUOR_FIXTURES"); env && *env && fs::is_directory(env)) return fs::path(env);
    fs::path p = VELQUOR_FIXTURES;
    if (fs::is_directory(p)) return fs::canonical(p);
    return std::nullopt;
}

TempDir::TempDir() {
    fs::path base = fs::temp_directory_path();
    std::string pattern = (base / "velquor-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable buffer ended by a NUL.
    // When it fails, m_path stays empty and the destructor has nothing to remove.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) m_path = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) {
        // Files extracted from archives may be read-only; make the tree writable before removing it.
        for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            // Setting permissions follows a symlink and would change its target, perhaps outside
            // this folder, so links are left alone. A folder gets its rights before the next
            // increment opens it, which lets the walk enter it.
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(m_path, ec);
    }
}

// Missing parent folders are made first, and the content of an existing file is replaced.
void WriteFile(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Hex(std::string_view hex) {
    std::string out;
    // Blanks are looked for only where a pair would start: "80 00 01" takes pairs at 0, 3 and 6,
    // skips 2 and 5, and gives three bytes. A pair that does not start with a hexadecimal digit
    // makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

std::string ToHex(const unsigned char* bytes, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    // The high four bits come first: 0x1f gives 1 and then 15, written "1f".
    for (std::size_t i = 0; i < n; ++i) (s += digits[bytes[i] >> 4]) += digits[bytes[i] & 15];
    return s;
}

std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    std::size_t i = 0;
    // fieldStarted tells an empty quoted field from no field at all: a line of two quotes is a
    // record of one empty field, while an empty line is a record of none.
    bool quoted = false, fieldStarted = false;
    while (i < text.size()) {
        const char c = text[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing one; otherwise the field would
            // end in the middle of "a""b", which reads as a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                i += 2;
            } else if (c == '"') {
                quoted = false;
                ++i;
                // fieldStarted stays true after the closing quote, so another quote before the
                // next comma is reported as stray and does not open the field again.
                if (i < text.size() && text[i] != ',' && text[i] != '\r') ADD_FAILURE() << "text after a closing quote";
            } else {
                field += c;
                ++i;
            }
            continue;
        }
        if (c == '"' && !fieldStarted) {
            quoted = fieldStarted = true;
            ++i;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
            fieldStarted = false;
            ++i;
        } else if (c == '\r') {
            if (i + 1 >= text.size() || text[i + 1] != '\n') ADD_FAILURE() << "CR without LF at " << i;
            // After a comma there is one more field, empty or not; a line with nothing on it is a record of none.
            if (fieldStarted || !row.empty()) row.push_back(field);
            rows.push_back(row);
            row.clear();
            field.clear();
            fieldStarted = false;
            i += 2;
        } else if (c == '\n') {
            ADD_FAILURE() << "a line ended by LF alone at " << i;
            ++i;
        } else if (c == '"') {
            ADD_FAILURE() << "a quote inside an unquoted field at " << i;
            ++i;
        } else {
            field += c;
            fieldStarted = true;
            ++i;
        }
    }
    EXPECT_FALSE(quoted) << "the text ends inside a quoted field";
    // A record cut off by the end of the text is not among the returned rows, so this check is
    // what makes it visible.
    EXPECT_TRUE(row.empty() && !fieldStarted) << "the last line has no line end";
    return rows;
}

// The three fields of `a,b,` become a and b, while a record of no fields passes unchanged. The
// last field is dropped even when the check on it fails, so the caller still gets its rows.
std::vector<std::vector<std::string>> WithoutClosingCommas(std::vector<std::vector<std::string>> records) {
    for (std::size_t r = 0; r < records.size(); ++r) {
        std::vector<std::string>& fields = records[r];
        if (fields.empty()) continue;
        EXPECT_EQ(fields.back(), "") << "record " << r << " does not end with a comma";
        fields.pop_back();
    }
    return records;
}

namespace {

// Both scripts print records one a line, each field followed by U+001F (a record of no fields is an empty line),
// with \ as \\, line breaks as \n and \r and U+001F as \u.
#define VELQUOR_PY_ESCAPE \
    "esc = lambda v: v.replace('\\\\', '\\\\\\\\').replace('\\n', '\\\\n').replace('\\r', '\\\\r').replace('\\x1f', '\\\\u')\n"

// The rows of a CSV file by Python's csv module, or of an HTML page by its html.parser (the cells of each row).
const char* kExportReader = VELQUOR_PY_ESCAPE R"PY(
import csv, html.parser, sys
path = sys.argv[1]
rows = []
if path.endswith(".csv"):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, strict=True))
else:
    class Cells(html.parser.HTMLParser):
        cell = None
        def handle_starttag(self, tag, attrs):
            if tag == "tr": rows.append([])
            elif tag in ("td", "th"): self.cell = ""
        def handle_endtag(self, tag):
            if tag in ("td", "th"):
                rows[-1].append(self.cell)
                self.cell = None
        def handle_data(self, data):
            if self.cell is not None: self.cell += data
    with open(path, encoding="utf-16") as f:
        Cells(convert_charrefs=True).feed(f.read())
sys.stdout.buffer.write("".join("".join(esc(c) + "\x1f" for c in r) + "\n" for r in rows).encode("utf-8"))
)PY";

// Per sheet a record "sheet, name, rows, columns", one "width, column, width" per column whose width is set, then
// "cell, kind, bold, font, height, weight, value" for every cell row by row (no font for an empty cell).
const char* kWorkbookReader = VELQUOR_PY_ESCAPE R"PY(
import sys, xlrd
kinds = {xlrd.XL_CELL_EMPTY: "empty", xlrd.XL_CELL_BLANK: "blank", xlrd.XL_CELL_TEXT: "text",
         xlrd.XL_CELL_NUMBER: "number", xlrd.XL_CELL_DATE: "date", xlrd.XL_CELL_BOOLEAN: "bool",
         xlrd.XL_CELL_ERROR: "error"}
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
out = []
for s in b.sheets():
    out.append(["sheet", s.name, str(s.nrows), str(s.ncols)])
    for c in sorted(s.colinfo_map):
        out.append(["width", str(c), str(s.colinfo_map[c].width)])
    for r in range(s.nrows):
        for c in range(s.ncols):
            cell = s.cell(r, c)
            font = ["0", "", "0", "0"]
            if cell.ctype != xlrd.XL_CELL_EMPTY:
                f = b.font_list[b.xf_list[cell.xf_index].font_index]
                font = ["1" if f.bold else "0", f.name, str(f.height), str(f.weight)]
            out.append(["cell", kinds.get(cell.ctype, str(cell.ctype))] + font + [str(cell.value)])
sys.stdout.buffer.write("".join("".join(esc(v) + "\x1f" for v in r) + "\n" for r in out).encode("utf-8"))
)PY";

#undef VELQUOR_PY_ESCAPE

// One pass from left to right keeps an escaped backslash apart from what follows: two backslashes
// and an n give a backslash and an n, not a line break. A single backslash at the very end stays
// as it is.
std::string Unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 'u' ? '\x1f' : c;
    }
    return out;
}

// The records of a script's output, their fields unescaped; text after a line's last field (what Python says
// when it fails) is one more field.
std::vector<std::vector<std::string>> Records(const std::string& out) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t start = 0; start < out.size();) {
        std::size_t end = out.find('\n', start);
        // A last line without a line break is still read; start then moves past the end and the
        // loop stops.
        if (end == std::string::npos) end = out.size();
        std::vector<std::string> row;
        const std::string_view line(out.data() + start, end - start);
        for (std::size_t from = 0; from < line.size();) {
            // std::min turns "not found" into the line's length, so the rest of the line becomes
            // its last field. A line "a", U+001F, "b", U+001F gives two fields and no empty third.
            const std::size_t end = std::min(line.find('\x1f', from), line.size());
            row.push_back(Unescaped(line.substr(from, end - from)));
            from = end + 1;
        }
        rows.push_back(std::move(row));
        start = end + 1;
    }
    return rows;
}

std::string ShellQuoted(const std::string& word) {
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is added
    // and a new one opened: it's becomes 'it'\''s'.
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::size_t Number(const std::string& digits) {
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The whole string must be digits: "12a" fails the test although 12 was read, and an empty
    // string fails it and gives 0.
    if (ec != std::errc() || end != digits.data() + digits.size()) ADD_FAILURE() << "not a number: " << digits;
    return n;
}

}  // namespace

ScriptOutput RunPython(const std::string& script, const std::vector<std::string>& args) {
    // The script lives in this folder, so the folder has to last until pclose has waited for
    // Python; it goes when the function returns.
    TempDir dir;
    WriteFile(dir / "script.py", script);
    std::string cmd = "/usr/bin/python3 " + ShellQuoted((dir / "script.py").string());
    for (const std::string& a : args) cmd += " " + ShellQuoted(a);
    ScriptOutput out;
    // With 2>&1 the error text arrives in the same stream as the output. Reading to the end before
    // pclose keeps Python from blocking on a full pipe. If popen fails, ok stays false and text
    // empty.
    if (FILE* p = ::popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.text.append(buf, n);
        out.ok = ::pclose(p) == 0;
    }
    return out;
}

// Needs rows x columns cells, as At throws beyond the end of the list; ReadWorkbook sets an error
// for a sheet with another number.
std::vector<std::vector<std::string>> WorkbookSheet::Values() const {
    std::vector<std::vector<std::string>> out(rows);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c) out[r].push_back(At(r, c).value);
    return out;
}

Workbook ReadWorkbook(const fs::path& xls) {
    const ScriptOutput run = RunPython(kWorkbookReader, {xls.string()});
    Workbook book;
    if (!run.ok) {
        book.error = run.text.empty() ? "xlrd did not run" : run.text;
        return book;
    }
    // A record is known by its first word and its number of fields together. Widths and cells go
    // to the sheet added last, so the script has to print each sheet's record before them.
    for (const std::vector<std::string>& r : Records(run.text)) {
        if (r.size() == 4 && r[0] == "sheet") {
            book.sheets.push_back({r[1], Number(r[2]), Number(r[3]), {}, {}});
        } else if (r.size() == 3 && r[0] == "width" && !book.sheets.empty()) {
            book.sheets.back().widths.emplace_back(Number(r[1]), static_cast<int>(Number(r[2])));
        } else if (r.size() == 7 && r[0] == "cell" && !book.sheets.empty()) {
            book.sheets.back().cells.push_back({r[1], r[2] == "1", r[3], static_cast<int>(Number(r[4])),
                                                static_cast<int>(Number(r[5])), r[6]});
        } else {
            book.error = "the reader printed a line of no record: " + (r.empty() ? std::string() : r[0]);
            return book;
        }
    }
    // A sheet of 3 rows and 4 columns must have 12 cells, which keeps the index of its last cell,
    // 2 * 4 + 3 = 11, inside the list.
    for (const WorkbookSheet& s : book.sheets)
        if (s.cells.size() != s.rows * s.columns) book.error = "sheet " + s.name + " lacks cells";
    return book;
}

std::string DescribeWorkbook(const fs::path& xls,
                             const std::function<std::string(const WorkbookSheet&, std::size_t row)>& row) {
    const Workbook book = ReadWorkbook(xls);
    if (!book.error.empty()) return "!" + book.error;
    std::string out;
    for (const WorkbookSheet& s : book.sheets) {
        out += "sheet " + s.name + " " + std::to_string(s.rows) + " " + std::to_string(s.columns) + "\n";
        for (const auto& [column, width] : s.widths)
            out += "width " + std::to_string(column) + " " + std::to_string(width) + "\n";
        // What `row` returns is added as it is, so the callback has to supply its own line ends.
        for (std::size_t r = 0; r < s.rows; ++r) out += row(s, r);
    }
    return out;
}

std::vector<std::vector<std::string>> WorkbookRows(const fs::path& xls) {
    const Workbook book = ReadWorkbook(xls);
    // A workbook that was read but holds no sheet is answered like an unreadable one, so sheets[0]
    // always exists below.
    if (!book.error.empty() || book.sheets.empty())
        return {{"!" + (book.error.empty() ? std::string("the workbook has no sheet") : book.error)}};
    return book.sheets[0].Values();
}

std::vector<std::vector<std::string>> ReadExportRows(const fs::path& file) {
    if (file.extension() == ".xls") return WorkbookRows(file);
    const ScriptOutput run = RunPython(kExportReader, {file.string()});
    // The output of a failed run is split by Records too: the "!" stands before its first line,
    // and each later line becomes a row of its own.
    return Records(run.ok ? run.text : "!" + run.text);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {
bool RunTar(const char* options, const fs::path& archive, const fs::path& into) {
    // tar's -C needs a folder that exists, so it is made first. The error text of tar is thrown
    // away, which leaves the returned bool as the sign of a failure.
    fs::create_directories(into);
    std::string cmd = std::string("tar ") + options + " '" + archive.string() + "' -C '" + into.string() + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}
}  // namespace

bool ExtractTarGz(const fs::path& archive, const fs::path& into) { return RunTar("-xzf", archive, into); }
bool ExtractTar(const fs::path& archive, const fs::path& into) { return RunTar("-xf", archive, into); }

void ResetApp() {
    CVelquorApp& app = TheApp();
    app.m_bStop = 0;
    app.m_bIdle = 1;
    app.m_bSaving = 0;
    app.m_nSaveLayout = 0;
    app.m_bLoadTableRecords = 0;
    app.m_bBinlogResults = 0;
    app.m_arrServerDataLocations.clear();
    app.m_strDataFolder.clear();
    app.m_strMessage.clear();
    // A dictionary found by the test before belongs to its folder, not to the next one's.
    app.m_strDictFilePath.clear();
    // What a scan passed over is its own folder's.
    app.m_passedOver = PassedOver{};
    app.m_bDictRead = 0;
    // The test starts as a newly selected folder does: the choices, view flags, selections, results and engine
    // of the test before go through the reset the Select command makes before its scan.
    // Results a test filled in without an engine, which the program never holds, go too.
    app.ReleaseScanResults();
    ResetForNewSelection(app);
    // Each test makes the engine its own folder needs.
    delete app.m_pEngine;
    // Cleared so that the next ResetApp deletes a null pointer, which does nothing, and not the
    // same engine twice.
    app.m_pEngine = nullptr;
}

void ResetSelection() {
    // m_strDataFolder is missing from the list below because this call has already emptied it.
    ResetApp();
    CVelquorApp& app = TheApp();
    app.m_bDataDirSelected = 0;
    app.m_nServerVersion = 0;
    app.m_strRedoFolder.clear();
    app.m_strBinlogFolder.clear();
    app.m_strGeneralFolder.clear();
    app.m_strLogFile.clear();
    app.m_strGeneralLog.clear();
    app.m_strBinlogBaseName.clear();
    app.m_strBinlogPath.clear();
    app.m_strGeneralLabel.clear();
    app.m_strRedoLog.clear();
}

void SelectDataFolder(const fs::path& dir) {
    CVelquorApp& app = TheApp();
    // The names below are joined to the folder directly, so it needs the closing slash: "/tmp/d"
    // gives "/tmp/d/ib_logfile0". The files are only named here, not looked for.
    const std::string folder = dir.string() + "/";
    app.m_bDataDirSelected = 1;
    app.m_strDataFolder = app.m_strRedoFolder = app.m_strBinlogFolder = app.m_strGeneralFolder = folder;
    app.m_strLogFile = folder + "ib_logfile0";
    app.m_strIbdataPath = folder + "ibdata1";
    app.m_strGeneralLog.clear();
    app.m_strBinlogBaseName.clear();
}

std::optional<TestServer> TestMariaDb() {
    const char* port = std::getenv("VELQUOR_TEST_DB_PORT");
    // The port alone decides whether there is a server. The other settings fall back to their
    // defaults, and a variable that is set but empty counts as not set.
    if (!port || !*port) return std::nullopt;
    auto env = [](const char* n, const char* d) {
        const char* v = std::getenv(n);
        return std::string(v && *v ? v : d);
    };
    return TestServer{env("VELQUOR_TEST_DB_HOST", "127.0.0.1"), port, env("VELQUOR_TEST_DB_SOCKET", ""),
                      env("VELQUOR_TEST_DB_USER", "root"), env("VELQUOR_TEST_DB_PASSWORD", "")};
}

std::string TestServerConnectionString(const TestServer& s) {
    // Host, user and password go through OdbcBraceValue because a semicolon in a bare value would
    // end it early. The port is written plain, and the socket has no part in the string.
    return "DRIVER={MariaDB Unicode};SERVER=" + OdbcBraceValue(s.host) + ";Port=" + s.port +
           ";USER=" + OdbcBraceValue(s.user) + ";PASSWORD=" + OdbcBraceValue(s.password) + ";CHARSET=utf8mb4;";
}

}  // namespace velquor::test
