// The general log scan: reads the log line by line through a buffer (memory does not grow with the log, a
// statement is handed on by its start only), keeps the current database of every connection, and hands
// every statement of a Query entry, whole however many lines it spans, to the classification.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unordered_map>
#include <unordered_set>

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

// Where a statement's text stands after the bytes read so far: in code, inside a quoted string or name, or
// inside a comment. A line of the log's layout inside a quoted text is part of that text, not an entry.
class QuoteState {
public:
    bool Open() const { return m_mode != Mode::Code && m_mode != Mode::LineComment; }

    void Feed(const char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) Byte(p[i]);
    }
    // The line feed that ends a line of the text.
    void EndLine() {
        if (m_mode == Mode::LineComment || m_dashes) m_mode = Mode::Code;
        m_dashes = false;
        m_escape = false;
        m_prev = '\n';
    }

private:
    enum class Mode : std::uint8_t { Code, Single, Double, Back, Block, LineComment };
    void Byte(char c) {
        switch (m_mode) {
        case Mode::Code:
            if (m_dashes) {
                m_dashes = false;
                // "-- " begins a comment only with a blank or control character after it
                if (static_cast<unsigned char>(c) <= ' ') {
                    m_mode = Mode::LineComment;
                    return;
                }
            }
            if (c == '\'') m_mode = Mode::Single;
            else if (c == '"') m_mode = Mode::Double;
            else if (c == '`') m_mode = Mode::Back;
            else if (c == '#') m_mode = Mode::LineComment;
            else if (c == '*' && m_prev == '/') m_mode = Mode::Block, c = 0;
            else if (c == '-' && m_prev == '-') m_dashes = true;
            m_prev = c;
            return;
        case Mode::Single:
        case Mode::Double:
            if (m_escape) {
                m_escape = false;
            } else if (c == '\\') {
                m_escape = true;
            } else if (c == (m_mode == Mode::Single ? '\'' : '"')) {
                m_mode = Mode::Code;
                m_prev = 0;
            }
            return;
        case Mode::Back:
            if (c == '`') m_mode = Mode::Code, m_prev = 0;
            return;
        case Mode::Block:
            if (c == '/' && m_prev == '*') m_mode = Mode::Code, c = 0;
            m_prev = c;
            return;
        case Mode::LineComment:
            return;
        }
    }
    Mode m_mode = Mode::Code;
    bool m_escape = false;
    bool m_dashes = false;
    char m_prev = 0;
};

class LineReader {
public:
    LineReader(ReadOnlyFile& file, const std::atomic<int>& stop) : m_file(file), m_stop(stop), m_buf(256 * 1024) {
        m_bufStart = file.Tell();
    }
    std::uint64_t Position() const { return m_bufStart + m_bufPos; }
    // Goes back to a line read before.
    bool Seek(std::uint64_t pos) {
        m_bufStart = pos;
        m_bufPos = m_bufLen = 0;
        return m_file.Seek(pos);
    }

    // The next line; false at the end of the file. A stop ends a long line where the reader is. `quotes`, when
    // given, follows every byte of the line (its line feed included).
    bool Next(Line& line, QuoteState* quotes = nullptr) {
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
            if (quotes) quotes->Feed(b, take);
            m_bufPos += take;
            if (nl) {
                line.m_ullEnd = Position();
                ++m_bufPos;
                if (quotes) quotes->EndLine();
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

// Whether bytes hold a control character other than a tab, a carriage return or a line feed: the server writes
// none of them in its layout, and a statement's text holds them only as raw bytes of a binary value.
bool HoldsControlBytes(std::string_view s) {
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return true;
    return false;
}

// An entry line whose start was overwritten or pushed aside by bytes that are no text: the line is no entry
// line as it stands, but past a control byte it holds what an entry line holds after its time stamp (blanks,
// the connection id, the command word and its tab). The entry's place in the line (at the blanks), or npos.
std::size_t DamagedEntryAt(std::string_view line) {
    if (ParseEntryLine(line)) return std::string_view::npos;
    std::size_t q = 0;
    while (q < line.size() && !HoldsControlBytes(line.substr(q, 1))) ++q;
    for (++q; q < line.size(); ++q)
        if ((line[q] == '\t' || line[q] == ' ') && ParseEntryLine(line.substr(q))) return q;
    return std::string_view::npos;
}

// FLUSH [NO_WRITE_TO_BINLOG | LOCAL] [GENERAL] LOGS, or a SET of general_log or general_log_file: the server
// closes and reopens its log (writing a new header, where it was switched on again), but its sessions go on.
bool ReopensLog(std::string_view text) {
    const std::string word = StatementKindWord(text);
    if (word != "flush" && word != "set") return false;
    const std::string lower = ToLowerAscii(std::string(text.substr(0, 256)));
    return lower.find(word == "flush" ? "logs" : "general_log") != std::string::npos;
}

// A statement whose end is not known yet: it runs until the next entry or header line outside its quotes.
struct Pending {
    // One more line of its text.
    void Continue(const Line& line, std::string_view text, std::size_t most) {
        if (HoldsControlBytes(text)) {
            if (!m_bJunk) {
                // Where the bytes that are no text began: a damaged entry after them ends the statement there
                m_ullJunkLine = line.m_ullStart;
                m_ullEndBeforeJunk = m_ullEnd;
                m_chLastBeforeJunk = m_chLast;
            }
            m_bJunk = true;
        }
        m_ullEnd = line.m_ullEnd;
        m_chLast = line.m_chLast;
        if (m_strHead.size() < most) {
            m_strHead.push_back('\n');
            m_strHead.append(text.substr(0, most - std::min(most, m_strHead.size())));
        }
    }
    bool m_bActive = false;
    bool m_bPrepare = false;  // a Prepare entry: kept as an Other Transaction
    int m_nQuotedLines = 0;   // lines of the log's layout inside its quoted texts
    std::uint64_t m_ullStart = 0;
    std::uint64_t m_ullEnd = 0;
    char m_chLast = 0;
    std::string m_strHead;
    std::string m_strTime;
    std::uint64_t m_nThreadId = 0;
    // A further line of it holds control bytes (m_ullJunkLine: the first such line; the end before it)
    bool m_bJunk = false;
    std::uint64_t m_ullJunkLine = 0;
    std::uint64_t m_ullEndBeforeJunk = 0;
    char m_chLastBeforeJunk = 0;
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
    m_tables.clear();
    m_tableOfName.clear();
    m_createsOfName.clear();
    m_storeNames.clear();
    m_childrenOf.clear();
}

void GeneralLogReader::Scan(const std::string& path, const std::string& storePath, const std::string& indexPath,
                            const std::atomic<int>& stop) {
    ReadOnlyFile log;
    if (!log.Open(path)) {
        if (m_hooks.log) m_hooks.log("The general query log " + path + " could not be opened: " + log.LastError());
        ++m_counts.logsNotRead;
        return;
    }
    m_early.clear();
    m_logDatabasesOf.clear();
    m_membersTold.clear();
    m_secondReading = false;
    ScanOnce(log, path, storePath, indexPath, stop);
    if (!m_early.empty() && !stop) {
        // Sessions that began before the log: what the first reading learnt tells their databases, and the
        // second keeps their statements in their places. Its log pane lines would be the first's again.
        for (const KnownTable& k : m_tables) {
            const std::string table = k.nameKey.substr(k.nameKey.find('.') + 1);
            auto& dbs = m_logDatabasesOf[table];
            if (std::none_of(dbs.begin(), dbs.end(), [&](const std::string& d) { return EqualsNoCase(d, k.storeDatabase); }))
                dbs.push_back(k.storeDatabase);
        }
        const std::string version = m_serverVersion;
        const int notRead = m_counts.logsNotRead;
        Restart();
        m_serverVersion = version;
        m_counts.logsNotRead = notRead;
        m_secondReading = true;
        LogFn said = std::move(m_hooks.log);
        m_hooks.log = nullptr;
        if (log.Seek(0)) ScanOnce(log, path, storePath, indexPath, stop);
        m_hooks.log = std::move(said);
        m_secondReading = false;
    }
    std::sort(m_otherMode.begin(), m_otherMode.end());
    if (!m_hooks.log) return;
    for (const std::string& l : MarkSummary()) m_hooks.log(l);
    // Said where the replay's rule is not the strict one it takes for a log of unknown origin
    if (!stop && (!m_strictDefault || m_sessionModes > 0)) {
        const std::string server = m_versionSeen ? "the server version " + m_serverVersion + " the log's header names"
                                                 : std::string("a server of unknown version (the log has no header)");
        std::string line = "General log: the statements are replayed under the default sql_mode of " + server +
                           (m_strictDefault ? ", which is strict (a value out of a column's range is refused)"
                                            : ", which is not strict (a value out of a column's range is stored "
                                              "clipped, as the server did with a warning)");
        if (m_sessionModes > 0)
            line += "; " + std::to_string(m_sessionModes) +
                    " statements ran in sessions that set a sql_mode of their own and are replayed under it";
        m_hooks.log(line + ".");
    }
    const ScanCounts& c = m_counts;
    const int early = c.earlyByLaterUse + c.earlyByOnlyDatabase + c.earlyUnknown;
    if (early == 0 || stop) return;
    std::string line = "General log: " + std::to_string(early) +
                       " statements came from sessions that chose their database before the log began (the log "
                       "was switched on or rotated while they ran)";
    std::vector<std::string> parts;
    if (c.earlyByLaterUse > 0)
        parts.push_back(std::to_string(c.earlyByLaterUse) + " are listed under the database of the session's later USE");
    if (c.earlyByOnlyDatabase > 0)
        parts.push_back(std::to_string(c.earlyByOnlyDatabase) + " under the only database that has a table of the name");
    if (c.earlyUnknown > 0)
        parts.push_back(std::to_string(c.earlyUnknown) + " under \"" + std::string(kUnknownDatabase) +
                        "\", as nothing tells which database has their table");
    for (std::size_t i = 0; i < parts.size(); ++i)
        line += (i == 0 ? ": " : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    m_hooks.log(line + "; the database is inferred and those statements are marked.");
}

void GeneralLogReader::ScanOnce(ReadOnlyFile& log, const std::string& path, const std::string& storePath,
                                const std::string& indexPath, const std::atomic<int>& stop) {
    if (!m_store.Create(storePath, indexPath)) {  // (said): nothing of the log can be kept
        ++m_counts.logsNotRead;
        return;
    }
    m_logPath = path;

    const std::uint64_t size = log.Size();
    if (m_hooks.begin) m_hooks.begin(FormatGeneralLogSize(size), Progress::kRange);
    Progress progress(m_hooks.step, size);

    m_others.reset();
    m_transactions.clear();
    m_rolledBack.clear();
    m_sessionSteps.clear();
    m_stepped.clear();
    m_sessionTime.clear();
    m_markCounts.clear();
    m_childrenOf.clear();
    m_sessionStrict.clear();
    m_otherMode.clear();
    m_sessionModes = 0;
    m_strictDefault = true;
    m_versionSeen = false;

    std::unordered_map<std::uint64_t, std::string> databases;  // connection id -> its current database
    // The connections whose start this log holds (Connect, Change user); the others began before it
    std::unordered_set<std::uint64_t> connected;
    m_run = 0;
    bool afterReopen = false;  // the last statement reopened the log: a header after it is no restart
    std::string lastTime;  // the time of the latest stamped entry; unstamped entries share it
    bool afterVersionLine = false;
    Pending pending;
    // Where the pending statement's text stands (inside a quoted text a line of the log's layout is text)
    QuoteState quotes;
    // The first line of the log's layout met inside the pending statement's open quote, and the statement as
    // it stood before that line: a quote that stays open to the end of the log (a statement the server
    // refused, written as it came) is cut there instead
    struct Checkpoint {
        bool valid = false;
        std::uint64_t lineStart = 0;
        Pending before;
    } checkpoint;
    int quotedStatements = 0;    // statements that hold lines of the log's layout inside a quoted text
    constexpr int kMostQuotedLines = 10;  // of them, this many are named in the log pane
    int quoteFallbacks = 0;      // statements whose quote stayed open, cut at their first such line
    constexpr int kMostFallbacks = 16;  // past this many the quotes are no longer followed (each rereads the log)
    // No statement the server takes is longer than its largest packet
    constexpr std::uint64_t kLargestPacket = 1ULL << 30;

    auto finish = [&] {
        checkpoint.valid = false;
        if (!pending.m_bActive) return;
        pending.m_bActive = false;
        std::uint64_t end = pending.m_ullEnd;
        if (pending.m_chLast == '\r' && end > pending.m_ullStart) --end;  // CR LF line ends
        if (pending.m_nQuotedLines > 0 && ++quotedStatements <= kMostQuotedLines && m_hooks.log)
            m_hooks.log("General log: the statement at offset " + std::to_string(pending.m_ullStart) + " holds " +
                        std::to_string(pending.m_nQuotedLines) +
                        (pending.m_nQuotedLines == 1 ? " line" : " lines") +
                        " that look like entries of the log inside a quoted text; they are read as part of it.");
        std::uint64_t length = end - pending.m_ullStart;
        if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            length = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        if (pending.m_bPrepare) {
            // A statement prepared for later: the Execute entries hold what ran
            KeepOther(pending.m_ullStart, static_cast<std::int32_t>(length), pending.m_strTime);
            return;
        }
        std::string& db = databases[pending.m_nThreadId];
        m_earlyNow = db.empty() && !connected.count(pending.m_nThreadId);
        m_earlyConnection = pending.m_nThreadId;
        afterReopen = ReopensLog(pending.m_strHead);
        Classify(pending.m_strHead, pending.m_ullStart, static_cast<std::int32_t>(length), pending.m_strTime, db,
                 pending.m_nThreadId);
    };
    // The pending statement is cut at the checkpoint's line, which is then read again as the entry it is.
    LineReader reader(log, stop);
    auto fallBack = [&] {
        const std::uint64_t at = checkpoint.lineStart;
        // Bytes that are no text inside it are the likelier reason than a quote its client left open
        const bool junk = pending.m_bJunk || HoldsControlBytes(pending.m_strHead);
        pending = checkpoint.before;
        finish();
        quotes = QuoteState();
        ++quoteFallbacks;
        ++(junk ? m_counts.damagedStatements : m_counts.quotesLeftOpen);
        if (m_hooks.log)
            m_hooks.log("General log: the statement at offset " + std::to_string(pending.m_ullStart) +
                        (junk ? " holds bytes that are no text (the log is damaged there) and" : "") +
                        " leaves a quoted text open; it is taken to end at offset " + std::to_string(at) +
                        ", where the next entry of the log begins, and may not be what the server ran.");
        return reader.Seek(at);
    };

    Line line;
    while (!stop) {
        const bool inside = pending.m_bActive && quotes.Open() && quoteFallbacks < kMostFallbacks;
        QuoteState after = pending.m_bActive ? quotes : QuoteState();
        if (!reader.Next(line, &after)) {
            // The end of the log inside an open quote: the statement ends where the layout says it does
            if (!stop && inside && checkpoint.valid && fallBack()) continue;
            break;
        }
        progress.At(reader.Position());
        if (stop) break;
        std::string_view text = line.m_strHead;
        // An entry line damaged before its connection id: the statement before it ends where the bytes that are
        // no text began, and the entry is read again from its tab on (whatever the quotes said: the damage makes
        // them unreliable). Its time stamp is lost: it takes the time of the entry before it.
        if (const std::size_t damagedAt = DamagedEntryAt(text); damagedAt != std::string_view::npos) {
            std::uint64_t junkFrom = line.m_ullStart;
            if (pending.m_bActive) {
                if (pending.m_bJunk) {
                    junkFrom = pending.m_ullJunkLine;
                    pending.m_ullEnd = pending.m_ullEndBeforeJunk;
                    pending.m_chLast = pending.m_chLastBeforeJunk;
                }
                finish();
            }
            quotes = QuoteState();
            const std::uint64_t entryAt = line.m_ullStart + damagedAt;
            ++m_counts.damagedEntries;
            if (m_hooks.log)
                m_hooks.log("General log: " + std::to_string(entryAt - junkFrom) + " bytes at offset " +
                            std::to_string(junkFrom) + " are no entry of the log (it is damaged there); the entry "
                            "after them, at offset " + std::to_string(entryAt) +
                            ", has lost its time stamp and takes the time of the entry before it.");
            if (reader.Seek(entryAt)) continue;
            break;
        }

        if (inside) {
            // Part of a quoted text, whatever it looks like
            if (ParseEntryLine(text) || ParseHeaderVersion(text)) {
                if (!checkpoint.valid) {
                    checkpoint.valid = true;
                    checkpoint.lineStart = line.m_ullStart;
                    checkpoint.before = pending;
                }
                ++pending.m_nQuotedLines;
            }
            if (checkpoint.valid && line.m_ullEnd - pending.m_ullStart > kLargestPacket && fallBack()) continue;
            pending.Continue(line, text, kHeadBytes);
            quotes = after;
            continue;
        }

        if (auto version = ParseHeaderVersion(text)) {
            // The server (re)opened the log: its connections start afresh, unless a statement reopened it
            finish();
            std::string mm = MajorMinorVersion(*version);
            if (!mm.empty()) m_serverVersion = mm;
            if (!mm.empty() && !m_versionSeen) {
                // The log's first server decides the sql_mode of sessions that set none
                m_versionSeen = true;
                m_strictDefault = StrictByDefault(mm);
            }
            afterVersionLine = true;
            if (afterReopen) continue;
            ++m_run;
            connected.clear();
            databases.clear();
            m_sessionSteps.clear();
            m_sessionTime.clear();
            m_sessionStrict.clear();
            // What the connections had not committed when the server stopped was rolled back
            while (!m_transactions.empty()) EndConnection(m_transactions.begin()->first, true);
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
                pending.Continue(line, text, kHeadBytes);
                quotes = after;
            }
            continue;
        }
        finish();
        afterReopen = false;
        if (!entry->m_strTime.empty()) lastTime = entry->m_strTime;
        std::string_view arg = text.substr(std::min(entry->m_nArgStart, text.size()));
        const std::string& cmd = entry->m_strCommand;
        if (cmd == "Query" || cmd == "Execute" || cmd == "Prepare") {
            // Execute holds the prepared statement with its values, as it ran
            pending.m_bActive = true;
            pending.m_bPrepare = cmd == "Prepare";
            pending.m_nQuotedLines = 0;
            pending.m_ullStart = line.m_ullStart + entry->m_nArgStart;
            pending.m_bJunk = false;
            pending.m_ullEnd = std::max(line.m_ullEnd, pending.m_ullStart);
            pending.m_chLast = line.m_chLast;
            pending.m_strHead = std::string(arg);
            pending.m_strTime = lastTime;
            pending.m_nThreadId = entry->m_nThreadId;
            // The stamp, connection id and command word hold no quote: the line's state is the statement's
            quotes = after;
        } else if (cmd == "Connect" || cmd == "Change user") {
            connected.insert(entry->m_nThreadId);
            if (auto db = ConnectDatabase(arg)) databases[entry->m_nThreadId] = *db;
        } else if (cmd == "Init DB") {
            std::string& db = databases[entry->m_nThreadId];
            if (db.empty() && !connected.count(entry->m_nThreadId)) {
                m_earlyConnection = entry->m_nThreadId;
                EarlyLaterDatabase(entry->m_nThreadId, std::string(WithoutCr(arg)));
            }
            db = std::string(WithoutCr(arg));
        } else if (cmd == "Quit") {
            databases.erase(entry->m_nThreadId);
            connected.erase(entry->m_nThreadId);
            // A connection that ends with its transaction open has it rolled back
            EndConnection(entry->m_nThreadId, true);
        }
    }
    if (quotedStatements > kMostQuotedLines && m_hooks.log)
        m_hooks.log("General log: " + std::to_string(quotedStatements - kMostQuotedLines) +
                    " more statements hold lines that look like entries of the log inside quoted texts; they are "
                    "read as parts of those statements.");
    // A statement cut by the end of the file runs to the end; one cut by a stop is not kept.
    if (!stop) finish();
    // Transactions still open at the end of the log may yet be committed: they are kept as they are
    m_transactions.clear();
    std::sort(m_rolledBack.begin(), m_rolledBack.end());

    m_store.Close();
    m_counts.notKept += m_store.NotKept();
}

}  // namespace velquor::genlog
