#include "TestSupport.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "platform/Odbc.h"

namespace velquor::test {
namespace fs = std::filesystem;

namespace {
std::string LogLineText(std::uint32_t msg, std::intptr_t lParam) {
    const LogLinePayload* line = msg == WM_APPEND_LOG_TEXT ? LogLineOf(lParam) : nullptr;
    return line ? line->m_strText : std::string();
}
}  // namespace

std::intptr_t RecordingTarget::Send(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back({msg, wParam, lParam, false, LogLineText(msg, lParam)});
    }
    m_cv.notify_all();
    return onSend ? onSend(msg, wParam, lParam) : 0;
}

void RecordingTarget::Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back({msg, wParam, lParam, true, {}});
    }
    m_cv.notify_all();
}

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
    TheApp().m_pRecoverThread = nullptr;
    TheApp().m_bIdle = 1;
    return CRecoverThread::ActiveRuns() == 0;
}

ScriptedDialogs::ScriptedDialogs() : m_previous(GetDialogService()) { SetDialogService(this); }
ScriptedDialogs::~ScriptedDialogs() { SetDialogService(m_previous); }

void ScriptedDialogs::On(unsigned id, Script script) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts[id] = std::move(script);
}

void ScriptedDialogs::On(unsigned id, int result) {
    On(id, [result](DialogProxy&) { return result; });
}

int ScriptedDialogs::DoModal(DialogProxy& dialog) {
    Script script;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shown.push_back(dialog.DialogId());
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
    if (const char* env = std::getenv("VELQUOR_FIXTURES"); env && *env && fs::is_directory(env)) return fs::path(env);
    fs::path p = VELQUOR_FIXTURES;
    if (fs::is_directory(p)) return fs::canonical(p);
    return std::nullopt;
}

TempDir::TempDir() {
    fs::path base = fs::temp_directory_path();
    std::string pattern = (base / "velquor-test-XXXXXX").string();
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
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(m_path, ec);
    }
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Hex(std::string_view hex) {
    std::string out;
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
    for (std::size_t i = 0; i < n; ++i) (s += digits[bytes[i] >> 4]) += digits[bytes[i] & 15];
    return s;
}

std::vector<std::vector<std::string>> ParseCsv(const std::string& t) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (quoted) {
            if (c == '"' && i + 1 < t.size() && t[i + 1] == '"') field += '"', ++i;
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(field), field.clear();
        } else if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
            if (!field.empty()) row.push_back(field);
            rows.push_back(row), row.clear(), field.clear(), ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

namespace {

// Prints each row as its cells with \ and line breaks escaped, joined by U+001F, one row a line.
const char* kExportReader = R"PY(
import csv, html.parser, sys
path = sys.argv[1]
rows = []
if path.endswith(".csv"):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, strict=True))
elif path.endswith(".html"):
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
else:
    import xlrd
    s = xlrd.open_workbook(path).sheet_by_index(0)
    rows = [[str(s.cell_value(r, c)) for c in range(s.ncols)] for r in range(s.nrows)]
esc = lambda v: v.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")
sys.stdout.buffer.write("".join("\x1f".join(esc(c) for c in r) + "\n" for r in rows).encode("utf-8"))
)PY";

std::string Unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

}  // namespace

std::vector<std::vector<std::string>> ReadExportRows(const fs::path& file) {
    TempDir dir;
    WriteFile(dir / "read.py", kExportReader);
    const std::string cmd = "/usr/bin/python3 '" + (dir / "read.py").string() + "' '" + file.string() + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        if (::pclose(p) != 0) out = "!" + out;
    }
    std::vector<std::vector<std::string>> rows;
    for (std::size_t start = 0; start < out.size();) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::vector<std::string> row;
        const std::string_view line(out.data() + start, end - start);
        for (std::size_t from = 0;;) {
            const std::size_t sep = line.find('\x1f', from);
            row.push_back(Unescaped(line.substr(from, sep == std::string_view::npos ? line.npos : sep - from)));
            if (sep == std::string_view::npos) break;
            from = sep + 1;
        }
        rows.push_back(std::move(row));
        start = end + 1;
    }
    return rows;
}

std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ExtractTarGz(const fs::path& archive, const fs::path& into) {
    fs::create_directories(into);
    std::string cmd = "tar -xzf '" + archive.string() + "' -C '" + into.string() + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

void ResetApp() {
    CVelquorApp& app = TheApp();
    app.m_bStop = 0;
    app.m_bIdle = 1;
    app.m_bSaving = 0;
    app.m_nSaveTarget = kTargetNone;
    app.m_nSaveLayout = 0;
    // The tree's kind of the test before is no kind of this one.
    app.m_bViewRedo = app.m_bViewBinary = app.m_bViewGeneral = app.m_bOtherTransactions = 0;
    app.m_bLastRedo = app.m_bLastBinary = app.m_bLastGeneral = app.m_bLastOther = 0;
    app.m_bLoadTableRecords = 0;
    app.m_bBinlogResults = 0;
    app.m_arrServerDataLocations.clear();
    app.m_strDataFolder.clear();
    app.m_strMessage.clear();
    // A dictionary found by the test before belongs to its folder, not to the next one's.
    app.m_strDictFilePath.clear();
    app.m_bDictRead = 0;
    app.m_pRecoverThread = nullptr;
    app.ReleaseScanResults();
    delete app.m_pEngine;
    app.m_pEngine = nullptr;
}

std::optional<TestServer> TestMariaDb() {
    const char* port = std::getenv("VELQUOR_TEST_DB_PORT");
    if (!port || !*port) return std::nullopt;
    auto env = [](const char* n, const char* d) {
        const char* v = std::getenv(n);
        return std::string(v && *v ? v : d);
    };
    return TestServer{env("VELQUOR_TEST_DB_HOST", "127.0.0.1"), port, env("VELQUOR_TEST_DB_SOCKET", ""),
                      env("VELQUOR_TEST_DB_USER", "root"), env("VELQUOR_TEST_DB_PASSWORD", "")};
}

std::string TestServerConnectionString(const TestServer& s) {
    return "DRIVER={MariaDB Unicode};SERVER=" + OdbcBraceValue(s.host) + ";Port=" + s.port +
           ";USER=" + OdbcBraceValue(s.user) + ";PASSWORD=" + OdbcBraceValue(s.password) + ";CHARSET=utf8mb4;";
}

}  // namespace velquor::test
