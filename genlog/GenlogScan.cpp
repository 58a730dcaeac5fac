// The general log scan: reads the log line by line through a buffer (memory does not grow with the log, a
// statement is handed on by its start only), keeps the current database of every connection, and hands
// every statement of a Query entry, whole however many lines it spans, to the classification.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unordered_map>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "genlog/GenlogFormat.h"
#include "platform/Text.h"

namespace velquor {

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
    Progress(CRecoveryEngine& engine, std::uint64_t size) : m_engine(engine), m_size(size) {}
    static constexpr int kRange = 100;
    void At(std::uint64_t pos) {
        if (m_size == 0 || m_sent >= kRange) return;
        int due = static_cast<int>(static_cast<long double>(pos) * kRange / m_size);
        if (due <= m_sent) return;
        auto now = std::chrono::steady_clock::now();
        if (m_sent > 0 && now - m_last < std::chrono::milliseconds(25)) return;
        m_last = now;
        ++m_sent;
        m_engine.Notify(WM_PROGRESS_UPDATE, kProgressStep, 0);
    }

private:
    CRecoveryEngine& m_engine;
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

void EngineGenlogPart::ParseGeneralLog() {
    CRecoveryEngine& self = SelfOf(this);
    CVelquorApp& app = TheApp();
    app.m_nGeneralOther = app.m_nGeneralCreates = app.m_nGeneralTables = 0;
    m_nGenInserts = m_nGenDeletes = m_nGenUpdates = 0;
    // A scan starts from nothing: the records of an earlier scan refer to its store, which is made anew.
    self.m_pCurGenTable = nullptr;
    m_pScanGenTable = nullptr;
    m_pOtherGeneral = nullptr;
    app.m_arrGeneralTables.clear();
    app.m_arrOtherTransactions.clear();
    m_arrGenCreatedTables.clear();
    m_mapGenLogDefinitions.clear();
    m_pCurGenTableInfo = nullptr;

    if (!app.m_arrGeneralLogs.empty()) {
        std::error_code ec;
        std::string store = GeneralStorePath(), index = GeneralStoreIndexPath();
        if (!store.empty()) std::filesystem::remove(store, ec);
        if (!index.empty()) std::filesystem::remove(index, ec);

        ScanGeneralLogFile(app.m_arrGeneralLogs[0]);

        self.m_strGenLogName = app.m_strGeneralLabel;
        m_arrGenCreatedTables.clear();
        m_mapGenLogDefinitions.clear();
        m_pCurGenTableInfo = nullptr;
        BuildGeneralTableList(GeneralStorePath(), GeneralStoreIndexPath());
        app.m_nGeneralTables = static_cast<int>(app.m_arrGeneralTables.size());
    }
    m_pOtherGeneralOwned.reset();

    app.m_nGeneralInserts = m_nGenInserts;
    app.m_nGeneralDeletes = m_nGenDeletes;
    app.m_nGeneralUpdates = m_nGenUpdates;
    app.m_timeGeneralScan = std::time(nullptr);
    self.Notify(WM_BUILD_LOG_TREE, 0, 0);
    self.Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0);
}

void EngineGenlogPart::ScanGeneralLogFile(const std::string& path) {
    CRecoveryEngine& self = SelfOf(this);
    CVelquorApp& app = TheApp();
    ReadOnlyFile& log = self.m_fileLog;
    log.Close();
    if (!log.Open(path)) {
        self.AppendLog("The general query log " + path + " could not be opened: " + log.LastError());
        return;
    }
    self.m_strGenLogName = app.m_strGeneralLabel;
    if (!CreateGeneralStore()) {
        log.Close();
        return;
    }
    m_strGenLogPath = path;

    const std::uint64_t size = log.Size();
    m_ullLogBytesRead = 0;
    m_ullLogBytesLeft = size;
    self.m_strGenLogSizeText = genlog::FormatGeneralLogSize(size);
    self.Notify(WM_PROGRESS_UPDATE, kProgressCreate, Progress::kRange);
    Progress progress(self, size);

    m_pOtherGeneralOwned = std::make_unique<OtherTransactionGeneral>();
    m_pOtherGeneral = nullptr;
    m_mapGenTransactions.clear();
    m_arrGenRolledBack.clear();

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
        ClassifyGeneralStatement(pending.m_strHead, pending.m_ullStart, static_cast<std::int32_t>(length),
                                 pending.m_strTime, db, pending.m_nThreadId);
    };

    LineReader reader(log, app.m_bStop);
    Line line;
    while (!app.m_bStop && reader.Next(line)) {
        m_ullLogBytesRead = reader.Position();
        m_ullLogBytesLeft = size > m_ullLogBytesRead ? size - m_ullLogBytesRead : 0;
        progress.At(m_ullLogBytesRead);
        if (app.m_bStop) break;
        std::string_view text = line.m_strHead;

        if (auto version = genlog::ParseHeaderVersion(text)) {
            // The server (re)opened the log: its connections start afresh.
            finish();
            std::string mm = genlog::MajorMinorVersion(*version);
            if (!mm.empty()) self.m_strServerVersion = mm;
            databases.clear();
            // What the connections had not committed when the server stopped was rolled back
            while (!m_mapGenTransactions.empty()) EndGeneralConnection(m_mapGenTransactions.begin()->first, true);
            afterVersionLine = true;
            continue;
        }
        if ((afterVersionLine && genlog::IsPortLine(text)) || genlog::IsColumnTitleLine(text)) {
            finish();
            continue;
        }
        afterVersionLine = false;

        auto entry = genlog::ParseEntryLine(text);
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
            if (auto db = genlog::ConnectDatabase(arg)) databases[entry->m_nThreadId] = *db;
        } else if (cmd == "Init DB") {
            databases[entry->m_nThreadId] = std::string(genlog::WithoutCr(arg));
        } else if (cmd == "Quit") {
            databases.erase(entry->m_nThreadId);
            // A connection that ends with its transaction open has it rolled back
            EndGeneralConnection(entry->m_nThreadId, true);
        }
    }
    // A statement cut by the end of the file runs to the end; one cut by a stop is not kept.
    if (!app.m_bStop) finish();
    // Transactions still open at the end of the log may yet be committed: they are kept as they are
    m_mapGenTransactions.clear();
    std::sort(m_arrGenRolledBack.begin(), m_arrGenRolledBack.end());

    CloseGeneralStore();
    log.Close();
}

}  // namespace velquor
