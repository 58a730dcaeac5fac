// The general log scan: reads the log line by line through a buffer (memory does not grow with the log, a
// statement is handed on by its start only), keeps the current database of every connection, and hands
// every statement of a Query entry, whole however many lines it spans, to the classification.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unordered_map>

#include "genlog/GenlogFormat.h"
#include "genlog/GeneralLogReader.h"
#include "platform/Text.h"

namespace velquor::genlog {

namespace {

// How much of a line, and of a statement, is kept for reading its first words.
constexpr std::size_t kHeadBytes = 8 * 1024;

struct Line {
    std::uint64_t m_ullStart = 0;  // offset of its first byte
    std::uint64_t m_ullEnd = 0;    // offset of its line feed (or of the end of the file)
    std::string m_strHead;         // its first kHeadBytes bytes
    char m_chLast = 0;             // its last byte before the line feed (0 for an empty line)
};

class LineReader {
public:
    LineReader(ReadOnlyFile& file, const std::atomic<int>& stop) : m_file(file), m_stop(stop), m_buf(256 * 1024) {
        m_bufStart = file.Tell();
    }
    std::uint64_t Position() const { return m_bufStart + m_bufPos; }

    // The next line; false at the end of the file. A stop ends a long line where the reader is.
    bool Next(Line& line) {
        if (m_bufPos == m_bufLen && !Refill()) return false;
        line.m_ullStart = Position();
        line.m_strHead.clear();
        line.m_chLast = 0;
        while (true) {
            if (m_bufPos == m_bufLen && (m_stop || !Refill())) {
                line.m_ullEnd = Position();
                return true;
            }
            const char* b = m_buf.data() + m_bufPos;
            std::size_t n = m_bufLen - m_bufPos;
            const void* nl = std::memchr(b, '\n', n);
            std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - b) : n;
            if (line.m_strHead.size() < kHeadBytes)
                line.m_strHead.append(b, std::min(take, kHeadBytes - line.m_strHead.size()));
            if (take > 0) line.m_chLast = b[take - 1];
            m_bufPos += take;
            if (nl) {
                line.m_ullEnd = Position();
                ++m_bufPos;
                return true;
            }
        }
    }

private:
    bool Refill() {
        m_bufStart += m_bufLen;
        m_bufPos = m_bufLen = 0;
        m_bufLen = m_file.Read(m_buf.data(), m_buf.size());
        return m_bufLen > 0;
    }

    ReadOnlyFile& m_file;
    const std::atomic<int>& m_stop;
    std::vector<char> m_buf;
    std::uint64_t m_bufStart = 0;
    std::size_t m_bufPos = 0;
    std::size_t m_bufLen = 0;
};

// Progress in 100 steps over the file, at most one message every 25 ms.
class Progress {
public:
    Progress(const std::function<void()>& step, std::uint64_t size) : m_step(step), m_size(size) {}
    static constexpr int kRange = 100;
    void At(std::uint64_t pos) {
        if (m_size == 0 || m_sent >= kRange) return;
        int due = static_cast<int>(static_cast<long double>(pos) * kRange / m_size);
        if (due <= m_sent) return;
        auto now = std::chrono::steady_clock::now();
        if (m_sent > 0 && now - m_last < std::chrono::milliseconds(25)) return;
        m_last = now;
        ++m_sent;
        if (m_step) m_step();
    }

private:
    const std::function<void()>& m_step;
    std::uint64_t m_size;
    int m_sent = 0;
    std::chrono::steady_clock::time_point m_last{};
};

// A statement whose end is not known yet: it runs until the next entry or header line.
struct Pending {
    bool m_bActive = false;
    std::uint64_t m_ullStart = 0;
    std::uint64_t m_ullEnd = 0;
    char m_chLast = 0;
    std::string m_strHead;
    std::string m_strTime;
    std::uint64_t m_nThreadId = 0;
};

}  // namespace

GeneralLogReader::GeneralLogReader(ScanHooks hooks) : m_hooks(std::move(hooks)), m_store(m_hooks.log) {}

void GeneralLogReader::Restart() {
    m_counts = ScanCounts();
    m_serverVersion.clear();
    m_others.reset();
    ForgetTables();
}

void GeneralLogReader::ForgetTables() {
    m_created.clear();
    m_definitions.clear();
}

void GeneralLogReader::Scan(const std::string& path, const std::string& storePath, const std::string& indexPath,
                            const std::atomic<int>& stop) {
    ReadOnlyFile log;
    if (!log.Open(path)) {
        if (m_hooks.log) m_hooks.log("The general query log " + path + " could not be opened: " + log.LastError());
        return;
    }
    if (!m_store.Create(storePath, indexPath)) return;
    m_logPath = path;

    const std::uint64_t size = log.Size();
    if (m_hooks.begin) m_hooks.begin(FormatGeneralLogSize(size), Progress::kRange);
    Progress progress(m_hooks.step, size);

    m_others.reset();
    m_transactions.clear();
    m_rolledBack.clear();

    std::unordered_map<std::uint64_t, std::string> databases;  // connection id -> its current database
    std::string lastTime;  // the time of the latest stamped entry; unstamped entries share it
    bool afterVersionLine = false;
    Pending pending;

    auto finish = [&] {
        if (!pending.m_bActive) return;
        pending.m_bActive = false;
        std::uint64_t end = pending.m_ullEnd;
        if (pending.m_chLast == '\r' && end > pending.m_ullStart) --end;  // CR LF line ends
        std::uint64_t length = end - pending.m_ullStart;
        if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            length = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        std::string& db = databases[pending.m_nThreadId];
        Classify(pending.m_strHead, pending.m_ullStart, static_cast<std::int32_t>(length), pending.m_strTime, db,
                 pending.m_nThreadId);
    };

    LineReader reader(log, stop);
    Line line;
    while (!stop && reader.Next(line)) {
        progress.At(reader.Position());
        if (stop) break;
        std::string_view text = line.m_strHead;

        if (auto version = ParseHeaderVersion(text)) {
            // The server (re)opened the log: its connections start afresh.
            finish();
            std::string mm = MajorMinorVersion(*version);
            if (!mm.empty()) m_serverVersion = mm;
            databases.clear();
            // What the connections had not committed when the server stopped was rolled back
            while (!m_transactions.empty()) EndConnection(m_transactions.begin()->first, true);
            afterVersionLine = true;
            continue;
        }
        if ((afterVersionLine && IsPortLine(text)) || IsColumnTitleLine(text)) {
            finish();
            continue;
        }
        afterVersionLine = false;

        auto entry = ParseEntryLine(text);
        if (!entry) {
            // A further line of the statement before it (or of an entry whose argument is not kept).
            if (pending.m_bActive) {
                pending.m_ullEnd = line.m_ullEnd;
                pending.m_chLast = line.m_chLast;
                if (pending.m_strHead.size() < kHeadBytes) {
                    pending.m_strHead.push_back('\n');
                    pending.m_strHead.append(text.substr(0, kHeadBytes - std::min(kHeadBytes, pending.m_strHead.size())));
                }
            }
            continue;
        }
        finish();
        if (!entry->m_strTime.empty()) lastTime = entry->m_strTime;
        std::string_view arg = text.substr(std::min(entry->m_nArgStart, text.size()));
        const std::string& cmd = entry->m_strCommand;
        if (cmd == "Query") {
            pending.m_bActive = true;
            pending.m_ullStart = line.m_ullStart + entry->m_nArgStart;
            pending.m_ullEnd = std::max(line.m_ullEnd, pending.m_ullStart);
            pending.m_chLast = line.m_chLast;
            pending.m_strHead = std::string(arg);
            pending.m_strTime = lastTime;
            pending.m_nThreadId = entry->m_nThreadId;
        } else if (cmd == "Connect" || cmd == "Change user") {
            if (auto db = ConnectDatabase(arg)) databases[entry->m_nThreadId] = *db;
        } else if (cmd == "Init DB") {
            databases[entry->m_nThreadId] = std::string(WithoutCr(arg));
        } else if (cmd == "Quit") {
            databases.erase(entry->m_nThreadId);
            // A connection that ends with its transaction open has it rolled back
            EndConnection(entry->m_nThreadId, true);
        }
    }
    // A statement cut by the end of the file runs to the end; one cut by a stop is not kept.
    if (!stop) finish();
    // Transactions still open at the end of the log may yet be committed: they are kept as they are
    m_transactions.clear();
    std::sort(m_rolledBack.begin(), m_rolledBack.end());

    m_store.Close();
}

}  // namespace velquor::genlog
