// The scan of the binary logs: every file of the selection is walked event by event by the v4 layout itself
// (each event from its first byte to its first byte plus its event_size, whatever of it was read), CREATE TABLE
// and statement-format INSERT/UPDATE/DELETE statements are registered for their tables, and every rows event is
// attributed by its table id to the Table_map event that mapped that id in its transaction and registered for
// the tables created in the logs.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "binlog/BinlogReader.h"
#include "binlog/BinlogShapes.h"
#include "binlog/BinlogWork.h"
#include "binlog/StatementParser.h"
#include "platform/MySqlValues.h"
#include "platform/Text.h"
#include "binlog/StatementContext.h"
#include "schema/SqlDefinition.h"

namespace velquor::binlog {
namespace fs = std::filesystem;

namespace {

// Log lines of one file, with repeats of one kind of fault cut short. What the scan passed over is counted too,
// whether its line was written or cut short.
class FileReport {
public:
    FileReport(ReaderHost& host, std::string file, int& passedOver)
        : m_host(host), m_file(std::move(file)), m_passedOver(passedOver) {}
    ~FileReport() {
        for (const auto& [kind, n] : m_counts)
            if (n > kMax)
                m_host.Log(Format("Binary log %s: %d more events of this kind: %s", m_file.c_str(), n - kMax,
                                     kind.c_str()));
    }
    void Line(const std::string& kind, const std::string& text) {
        if (++m_counts[kind] <= kMax) m_host.Log("Binary log " + m_file + ": " + text);
    }
    // An event (or the rest of the file) that the scan passed over.
    void Passed(const std::string& kind, const std::string& text) {
        ++m_passedOver;
        Line(kind, text);
    }

private:
    static constexpr int kMax = 10;
    ReaderHost& m_host;
    std::string m_file;
    int& m_passedOver;
    std::map<std::string, int> m_counts;
};

// The largest event the scan views in the file's buffer instead of copying it out.
constexpr std::size_t kViewedEvent = 1u << 20;
// The largest statement the scan holds whole (a server accepts no larger packet), and what it holds of a larger one.
constexpr std::uint32_t kLargestHeldStatement = 1u << 30;

// The most bytes of LOAD DATA files the scan holds at once for the replay (a larger file's rows are not rebuilt).
constexpr std::uint64_t kLargestLoadFile = 64ull << 20;

// Reads an Intvar, Rand or User_var event (their post-header is empty) into what the next statement is told.
bool ReadContextEvent(std::uint8_t type, const std::uint8_t* ev, std::size_t len, binlog::StatementContext& c) {
    ByteCursor r{ev, len, kHeaderLen};
    if (type == kIntvar) {
        std::uint64_t kind = 0, value = 0;
        if (!r.Uint(1, kind) || !r.Uint(8, value)) return false;
        if (kind == 1) c.lastInsertId = value;
        else if (kind == 2) c.insertId = value;
        else return false;
        return true;
    }
    if (type == kRand) {
        std::uint64_t s1 = 0, s2 = 0;
        if (!r.Uint(8, s1) || !r.Uint(8, s2)) return false;
        c.randSeeds = std::make_pair(s1, s2);
        return true;
    }
    // User_var: name length and name, is_null; then the value's type, charset, length and bytes, and flags
    std::uint64_t nameLen = 0, isNull = 0;
    std::string name;
    if (!r.Uint(4, nameLen) || nameLen > 1024 || !r.Bytes(static_cast<std::size_t>(nameLen), name) || !r.Uint(1, isNull))
        return false;
    binlog::StatementContext::Variable v;
    if (isNull) {
        v.null = true;
    } else {
        std::uint64_t valueType = 0, charset = 0, valueLen = 0, flags = 0;
        std::string bytes;
        if (!r.Uint(1, valueType) || !r.Uint(4, charset) || !r.Uint(4, valueLen) ||
            !r.Bytes(static_cast<std::size_t>(valueLen), bytes))
            return false;
        if (r.Has(1)) r.Uint(1, flags);
        switch (valueType) {
            case 0:  // a string, in its character set's bytes
                v.text = std::move(bytes);
                break;
            case 1: {  // a double
                if (bytes.size() != 8) return false;
                double d = 0;
                const std::uint64_t bits = LoadLE(reinterpret_cast<const std::uint8_t*>(bytes.data()), 8);
                std::memcpy(&d, &bits, 8);
                v.number = true;
                v.text = binlog::DoubleText(d);
                if (v.text.empty()) return false;
                break;
            }
            case 2: {  // an integer, unsigned when the flags say so
                if (bytes.size() != 8) return false;
                const std::uint64_t u = LoadLE(reinterpret_cast<const std::uint8_t*>(bytes.data()), 8);
                v.number = true;
                v.text = (flags & 1) ? std::to_string(u) : std::to_string(static_cast<std::int64_t>(u));
                break;
            }
            case 4: {  // a decimal: precision, scale, then the packed digits
                if (bytes.size() < 2) return false;
                const int precision = static_cast<unsigned char>(bytes[0]), scale = static_cast<unsigned char>(bytes[1]);
                if (DecodeDecimal(std::string_view(bytes).substr(2), precision, scale, v.text) != DecimalFault::None)
                    return false;
                v.number = true;
                break;
            }
            default:
                return false;
        }
    }
    c.variables[ToLowerAscii(name)] = std::move(v);
    return true;
}
constexpr std::size_t kStatementHead = 64 * 1024;

// Reads the event at pos: up to `keep` of its bytes at `data` (viewed in the file's buffer when that is the whole
// event and it is small, else copied into buf), the CRC32 over all of it but its last 4 bytes.
// False when the file does not give the bytes its size claims.
bool ReadEvent(ReadOnlyFile& f, std::uint64_t pos, std::uint32_t size, std::size_t keep, bool checksum,
               std::vector<std::uint8_t>& buf, const std::uint8_t*& data, std::size_t& len, bool& checksumOk) {
    checksumOk = true;
    std::size_t first = size < keep ? size : keep;
    if (!f.Seek(pos)) return false;
    if (first == size && first <= kViewedEvent) {
        data = f.View(first);
        if (!data) return false;
    } else {
        buf.resize(first);
        if (f.Read(buf.data(), first) != first) return false;
        data = buf.data();
    }
    len = first;
    if (!checksum || size < kChecksumLen) return first == size || f.Skip(size - first);
    std::uint32_t body = size - kChecksumLen;
    std::uint32_t crc = Crc32(data, first < body ? first : body);
    std::uint8_t stored[4];
    if (first >= size) {
        std::memcpy(stored, data + body, 4);
    } else {
        // The rest is only checksummed: viewed a piece at a time (the kept bytes are in buf, not in the view)
        std::uint64_t done = first;
        while (done < body) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(64 * 1024, body - done));
            const std::uint8_t* piece = f.View(n);
            if (!piece) return false;
            crc = Crc32(piece, n, crc);
            done += n;
        }
        std::size_t have = 0;
        if (done > body) {  // part of the checksum is in buf already
            have = static_cast<std::size_t>(done - body);
            std::memcpy(stored, buf.data() + body, have);
        }
        if (f.Read(stored + have, 4 - have) != 4 - have) return false;
    }
    checksumOk = crc == static_cast<std::uint32_t>(LoadLE(stored, 4));
    return true;
}

bool AllZero(ReadOnlyFile& f, std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint8_t> b(64 * 1024);
    f.Seek(from);
    while (from < to) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(b.size(), to - from));
        if (f.Read(b.data(), n) != n) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (b[i]) return false;
        from += n;
    }
    return true;
}

// The event offset where the zero bytes that end the event at pos begin (size when its last byte is not zero).
std::uint64_t ZeroRunOfEvent(ReadOnlyFile& f, std::uint64_t pos, std::uint32_t size) {
    std::vector<std::uint8_t> b(64 * 1024);
    for (std::uint64_t end = size; end > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(b.size(), end));
        if (!f.Seek(pos + end - n) || f.Read(b.data(), n) != n) return size;
        if (const std::size_t z = ZeroRunStart(b.data(), n); z > 0) return end - n + z;
        end -= n;
    }
    return 0;
}

// Whether a statement's first word is one of those that change rows.
bool ChangesRows(std::string_view stmt) {
    std::size_t e = 0;
    while (e < stmt.size() && std::isalpha(static_cast<unsigned char>(stmt[e]))) ++e;
    const std::string word = ToLowerAscii(std::string(stmt.substr(0, e)));
    return word == "insert" || word == "update" || word == "delete" || word == "replace";
}

// The words of a statement, upper-cased, with quoted texts and X'..' literals kept as single words (the first
// `most` of them).
std::vector<std::string> StatementWords(std::string_view stmt, std::size_t most) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < stmt.size() && words.size() < most) {
        const char c = stmt[i];
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            if (c == ',') words.emplace_back(",");
            ++i;
            continue;
        }
        std::size_t e = i;
        const bool hexText = (c == 'X' || c == 'x' || c == 'B' || c == 'b') && i + 1 < stmt.size() && stmt[i + 1] == '\'';
        if (c == '\'' || c == '"' || hexText) {
            const char q = hexText ? '\'' : c;
            e = hexText ? i + 2 : i + 1;
            while (e < stmt.size() && stmt[e] != q) e += stmt[e] == '\\' && e + 1 < stmt.size() ? 2 : 1;
            if (e < stmt.size()) ++e;
        } else {
            while (e < stmt.size() && !std::isspace(static_cast<unsigned char>(stmt[e])) && stmt[e] != ',') ++e;
        }
        std::string w(stmt.substr(i, e - i));
        if (w.front() != '\'' && w.front() != '"' && !hexText) w = ToUpperAscii(w);
        words.push_back(std::move(w));
        i = e;
    }
    return words;
}

// Bytes as lower-case hexadecimal digits.
std::string HexDigits(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char ch : bytes) {
        hex += digits[ch >> 4];
        hex += digits[ch & 15];
    }
    return hex;
}

// A part of an xid as bytes in hex: X'hex' as it is, a quoted text as its bytes, 0x... as it is.
std::string XidPartHex(const std::string& w) {
    if (w.size() >= 3 && (w[0] == 'X' || w[0] == 'x') && w[1] == '\'') return ToLowerAscii(w.substr(2, w.size() - 3));
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) return ToLowerAscii(w.substr(2));
    std::string text = w;
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"')) text = text.substr(1, text.size() - 2);
    return HexDigits(text);
}

// The key of an xid: its format id and its two parts in hex, as an XA statement (gtrid [, bqual [, formatID]],
// from words[from] on) or an XA_prepare event gives them.
std::string XaKey(const std::string& gtridHex, const std::string& bqualHex, std::uint64_t formatId) {
    return std::to_string(formatId) + ":" + gtridHex + ":" + bqualHex;
}
std::string XaKeyOfWords(const std::vector<std::string>& words, std::size_t from) {
    std::string gtrid = from < words.size() ? XidPartHex(words[from]) : std::string(), bqual;
    std::uint64_t format = 1;
    if (from + 2 < words.size() && words[from + 1] == ",") {
        bqual = XidPartHex(words[from + 2]);
        if (from + 4 < words.size() && words[from + 3] == ",")
            if (auto n = ParseUInt64(words[from + 4])) format = *n;
    }
    return XaKey(gtrid, bqual, format);
}

// The engine an ENGINE = name option of a CREATE or ALTER TABLE names (lower case), "" when it names none this
// reader knows as an engine (so that a column called `engine` is not taken for the option).
std::string EngineOption(std::string_view sql) {
    static const char* const kEngines[] = {"innodb", "myisam", "memory", "heap", "aria", "maria", "archive", "csv",
                                           "merge", "mrg_myisam", "blackhole", "federated", "federatedx", "connect",
                                           "spider", "sequence", "oqgraph", "sphinx", "ndb", "ndbcluster",
                                           "tokudb", "rocksdb", "myrocks", "xtradb"};
    const std::string lower = ToLowerAscii(std::string(sql));
    std::string found;
    for (std::size_t at = lower.find("engine"); at != std::string::npos; at = lower.find("engine", at + 6)) {
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(lower[at - 1])) || lower[at - 1] == '_')) continue;
        std::size_t i = at + 6;
        while (i < lower.size() && (std::isspace(static_cast<unsigned char>(lower[i])) || lower[i] == '=' ||
                                    lower[i] == '`' || lower[i] == '\'' || lower[i] == '"'))
            ++i;
        std::size_t e = i;
        while (e < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[e])) || lower[e] == '_')) ++e;
        const std::string name = lower.substr(i, e - i);
        for (const char* k : kEngines)
            if (name == k) found = name;
    }
    return found;
}

// The columns a rows event registers: the table's definition where it has as many columns as the Table_map
// event, else what the Table_map itself says; always with the Table_map's row-image layout.
std::vector<tempBinColumnInfo> EventColumns(const std::vector<tempBinColumnInfo>* def, const TableMap& m) {
    std::vector<tempBinColumnInfo> cols = TableMapColumns(m);
    if (def && def->size() == cols.size())
        for (std::size_t i = 0; i < cols.size(); ++i) cols[i] = WithEventLayout((*def)[i], cols[i], static_cast<int>(i));
    return cols;
}

// The table a LOAD DATA statement loads into ([database.]table); false when the text is no LOAD DATA whose
// table can be read. Comments, quoted file names and quoted names are read as such.
bool LoadDataTable(std::string_view sql, std::string& database, std::string& table) {
    std::size_t i = 0;
    auto blank = [&] {
        for (;;) {
            while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
            if (sql.substr(i, 2) == "/*") {
                std::size_t e = sql.find("*/", i + 2);
                i = e == std::string_view::npos ? sql.size() : e + 2;
            } else if (sql.substr(i, 1) == "#" ||
                       (sql.substr(i, 2) == "--" &&
                        (i + 2 >= sql.size() || std::isspace(static_cast<unsigned char>(sql[i + 2]))))) {
                std::size_t e = sql.find('\n', i);
                i = e == std::string_view::npos ? sql.size() : e + 1;
            } else {
                return;
            }
        }
    };
    auto keyword = [&](const char* word) {
        blank();
        std::size_t e = i;
        while (e < sql.size() && (std::isalpha(static_cast<unsigned char>(sql[e])) || sql[e] == '_')) ++e;
        if (e == i || !EqualsNoCase(sql.substr(i, e - i), word)) return false;
        i = e;
        return true;
    };
    auto literal = [&] {
        blank();
        if (i >= sql.size() || (sql[i] != '\'' && sql[i] != '"')) return false;
        const char q = sql[i++];
        for (; i < sql.size(); ++i) {
            if (sql[i] == '\\') {
                ++i;
            } else if (sql[i] == q) {
                if (i + 1 < sql.size() && sql[i + 1] == q) ++i;
                else return ++i, true;
            }
        }
        return false;
    };
    auto name = [&](std::string& out) {
        blank();
        out.clear();
        if (i < sql.size() && sql[i] == '`') {
            for (++i; i < sql.size(); ++i) {
                if (sql[i] != '`') out += sql[i];
                else if (i + 1 < sql.size() && sql[i + 1] == '`') out += sql[++i];
                else return ++i, !out.empty();
            }
            return false;
        }
        while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' || sql[i] == '$' ||
                                  static_cast<unsigned char>(sql[i]) >= 0x80))
            out += sql[i++];
        return !out.empty();
    };
    if (!keyword("LOAD") || !keyword("DATA")) return false;
    if (!keyword("LOW_PRIORITY")) keyword("CONCURRENT");
    keyword("LOCAL");
    if (!keyword("INFILE") || !literal()) return false;
    if (!keyword("REPLACE")) keyword("IGNORE");
    if (!keyword("INTO") || !keyword("TABLE")) return false;
    std::string first;
    if (!name(first)) return false;
    blank();
    if (i < sql.size() && sql[i] == '.') {
        ++i;
        database = first;
        return name(table);
    }
    database.clear();
    table = first;
    return true;
}

bool FromDataFolder(const BinTableState& st) {
    return st.source == BinDefSource::Frm || st.source == BinDefSource::Dictionary;
}

}  // namespace

namespace {

// A definition's unique keys by column names, so that they survive columns moving.
std::vector<std::vector<std::string>> KeyNames(const BinTableDef& d) {
    std::vector<std::vector<std::string>> out;
    for (const auto& k : d.uniqueKeys) {
        std::vector<std::string> names;
        for (int i : k)
            if (i >= 0 && static_cast<std::size_t>(i) < d.columns.size()) names.push_back(d.columns[static_cast<std::size_t>(i)].m_strName);
        out.push_back(std::move(names));
    }
    return out;
}

int ColumnAt(const std::vector<tempBinColumnInfo>& cols, const std::string& name) {
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (EqualsNoCase(cols[i].m_strName, name)) return static_cast<int>(i);
    return -1;
}

// Applies one ALTER TABLE change to a definition; false when the columns are not known after it.
bool ApplyChange(BinTableDef& d, std::vector<std::vector<std::string>>& keys, const AlterChange& c) {
    auto& cols = d.columns;
    auto place = [&](tempBinColumnInfo col, int removedAt) {
        int at = removedAt < 0 ? static_cast<int>(cols.size()) : removedAt;
        if (c.first) at = 0;
        else if (!c.after.empty()) {
            int a = ColumnAt(cols, c.after);
            if (a < 0) return false;
            at = a + 1;
        }
        cols.insert(cols.begin() + at, std::move(col));
        return true;
    };
    auto renameInKeys = [&](const std::string& from, const std::string& to) {
        for (auto& k : keys)
            for (auto& n : k)
                if (EqualsNoCase(n, from)) n = to;
    };
    switch (c.kind) {
    case AlterChange::AddColumn: {
        if (ColumnAt(cols, c.column.m_strName) >= 0) return true;  // ADD COLUMN IF NOT EXISTS of one that is there
        tempBinColumnInfo added = c.column;
        added.m_nColumnId = d.nextColumnId++;
        return place(std::move(added), -1);
    }
    case AlterChange::DropColumn: {
        int at = ColumnAt(cols, c.name);
        if (at < 0) return true;
        cols.erase(cols.begin() + at);
        for (auto& k : keys) k.erase(std::remove_if(k.begin(), k.end(), [&](const std::string& n) {
                                         return EqualsNoCase(n, c.name);
                                     }), k.end());
        return true;
    }
    case AlterChange::ModifyColumn: case AlterChange::ChangeColumn: {
        int at = ColumnAt(cols, c.name);
        if (at < 0) return false;
        // the same column under its new definition: it keeps its identity
        tempBinColumnInfo changed = c.column;
        changed.m_nColumnId = cols[static_cast<std::size_t>(at)].m_nColumnId;
        cols.erase(cols.begin() + at);
        renameInKeys(c.name, c.column.m_strName);
        return place(std::move(changed), at);
    }
    case AlterChange::RenameColumn: {
        int at = ColumnAt(cols, c.name);
        if (at < 0) return false;
        cols[static_cast<std::size_t>(at)].m_strName = c.newName;
        renameInKeys(c.name, c.newName);
        return true;
    }
    case AlterChange::AddKey:
        if (c.primary) {
            for (const auto& n : c.keyColumns) {
                int at = ColumnAt(cols, n);
                if (at >= 0) cols[static_cast<std::size_t>(at)].m_strNull = "NOT NULL";
            }
            if (!d.hasPrimaryKey) {
                keys.insert(keys.begin(), c.keyColumns);
                d.uniqueKeyNames.insert(d.uniqueKeyNames.begin(), "PRIMARY");
                d.hasPrimaryKey = true;
            }
        } else {
            keys.push_back(c.keyColumns);
            d.uniqueKeyNames.push_back(c.name);
        }
        return true;
    case AlterChange::DropPrimaryKey:
        if (d.hasPrimaryKey && !keys.empty()) {
            keys.erase(keys.begin());
            d.uniqueKeyNames.erase(d.uniqueKeyNames.begin());
            d.hasPrimaryKey = false;
        }
        return true;
    case AlterChange::DropKey:
        for (std::size_t i = 0; i < d.uniqueKeyNames.size() && i < keys.size(); ++i)
            if (EqualsNoCase(d.uniqueKeyNames[i], c.name)) {
                keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
                d.uniqueKeyNames.erase(d.uniqueKeyNames.begin() + static_cast<std::ptrdiff_t>(i));
                if (i == 0 && d.hasPrimaryKey) d.hasPrimaryKey = false;
                break;
            }
        return true;
    case AlterChange::Unknown: return false;
    default: return true;
    }
}

void ResolveKeys(BinTableDef& d, const std::vector<std::vector<std::string>>& keys) {
    d.uniqueKeys.clear();
    std::vector<std::string> names;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        std::vector<int> parts;
        for (const auto& n : keys[k]) parts.push_back(ColumnAt(d.columns, n));
        bool whole = !parts.empty() && std::find(parts.begin(), parts.end(), -1) == parts.end();
        if (whole) {
            d.uniqueKeys.push_back(std::move(parts));
            names.push_back(k < d.uniqueKeyNames.size() ? d.uniqueKeyNames[k] : std::string());
        } else if (k == 0 && d.hasPrimaryKey) {
            d.hasPrimaryKey = false;
        }
    }
    d.uniqueKeyNames = std::move(names);
    for (std::size_t i = 0; i < d.columns.size(); ++i) d.columns[i].m_nColumnIndex = static_cast<int>(i);
}

}  // namespace

bool BinlogScanner::FollowTableDdl(std::string_view sql, const std::string& defaultDatabase) {
    BinlogWork& w = *m_work;
    auto rename = [&](const std::string& fromDb, const std::string& from, const std::string& toDb,
                      const std::string& to) {
        auto it = w.tables.find(BinlogWork::Key(fromDb, from));
        if (it == w.tables.end() || it->second.source != BinDefSource::Log) return;
        BinTableState moved = std::move(it->second);
        w.tables.erase(it);
        // The table goes on under its new name, with the definition the log gave it
        BinTableState& st = ScanTable(toDb, to);
        st.def = std::move(moved.def);
        st.transactional = moved.transactional;
        st.source = BinDefSource::Log;
        st.dropped = false;
        st.changedSinceRegistration = true;
    };
    AlterTableStatement alter;
    if (ParseAlterTable(sql, alter)) {
        std::string db = alter.database.empty() ? defaultDatabase : alter.database;
        if (db.empty()) return true;
        auto it = w.tables.find(BinlogWork::Key(db, alter.table));
        if (const std::string engine = EngineOption(sql); !engine.empty() && it != w.tables.end())
            it->second.transactional = sql::EngineIsTransactional(engine);
        if (it == w.tables.end() || it->second.source != BinDefSource::Log) {
            // The last shape of the folder's definition already holds what this statement did; the rows events
            // before it are named by undoing it after the scan
            if (it != w.tables.end() && FromDataFolder(it->second)) {
                BinTableState& st = it->second;
                if (st.shapes.empty()) st.shapes.emplace_back();
                BinFolderShape sh;
                sh.changes = alter.changes;
                sh.file = m_strBinLogPath;
                sh.position = m_ullEventStart;
                sh.firstRegistration = st.registrations;
                st.shapes.push_back(std::move(sh));
                st.changedSinceRegistration = true;
            }
            for (const auto& c : alter.changes)
                if (c.kind == AlterChange::RenameTable) rename(db, alter.table, c.newName.empty() ? db : c.newName, c.name);
            return true;
        }
        BinTableState& st = it->second;
        auto keys = KeyNames(st.def);
        std::string toDb, to;
        for (const auto& c : alter.changes) {
            if (c.kind == AlterChange::RenameTable) {
                toDb = c.newName.empty() ? db : c.newName;
                to = c.name;
                continue;
            }
            if (!ApplyChange(st.def, keys, c)) {
                // A change this reader does not follow: the rows from here on are named by their own events
                st.def = BinTableDef();
                st.source = BinDefSource::None;
                return true;
            }
        }
        ResolveKeys(st.def, keys);
        st.changedSinceRegistration = true;
        if (!to.empty()) rename(db, alter.table, toDb, to);
        return true;
    }
    std::vector<std::pair<std::string, std::string>> dropped;
    if (ParseDropTable(sql, dropped)) {
        for (const auto& [d, t] : dropped) {
            auto it = w.tables.find(BinlogWork::Key(d.empty() ? defaultDatabase : d, t));
            if (it != w.tables.end()) it->second.dropped = true;
        }
        return true;
    }
    std::vector<TableRename> renames;
    if (ParseRenameTable(sql, renames)) {
        for (const auto& r : renames) {
            std::string fromDb = r.fromDatabase.empty() ? defaultDatabase : r.fromDatabase;
            rename(fromDb, r.fromTable, r.toDatabase.empty() ? defaultDatabase : r.toDatabase, r.toTable);
        }
        return true;
    }
    return false;
}

std::string FormatUnixTime(std::uint64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm {};
    if (!localtime_r(&t, &tm)) return {};
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d  %H:%M:%S", &tm);
    return buf;
}

ScanResult BinlogScanner::Scan(const std::vector<std::string>& logs, const ScanSettings& settings, ScanHost& host,
                               const std::atomic<int>& stop) {
    Use(settings, host, stop);
    ScanResult result;
    // The working folder, made anew for every scan inside the owner's private folder
    CloseStores();
    BinlogWork& w = *m_work;
    w = BinlogWork();
    const std::string& folder = m_settings.storeFolder;
    std::error_code ec;
    if (folder.empty()) {
        host.Log("No private working folder could be made: the binary logs' tables cannot be recorded");
    } else {
        fs::remove_all(folder, ec);
        if (!fs::create_directory(folder, ec) && !fs::is_directory(folder))
            host.Log(Format("The working folder %s could not be made: %s", folder.c_str(), ec.message().c_str()));
    }
    if (!logs.empty()) m_created.clear();
    for (std::size_t i = 0; i < logs.size() && !Stopped(); ++i) {
        ScanBinaryLogFile(logs[i], result);
        host.FileScanned();
    }
    CloseStores();
    WriteFates(result);
    NameEarlierShapes();
    RecordListedShapes();
    // What the scan could not attribute or define, one line each
    int undefined = 0, statementOnly = 0;
    for (const auto& [key, st] : w.tables) {
        if (st.def.columns.empty() && st.rowsEvents) ++undefined;
        if (st.def.columns.empty() && !st.rowsEvents && st.statements) ++statementOnly;
    }
    if (w.unattributedRows)
        host.Log(Format("Binary logs: %d rows events named no table a Table_map event had mapped; their rows are "
                        "not shown", w.unattributedRows));
    if (w.unattributedStatements)
        host.Log(Format("Binary logs: %d statements that change rows of a table the reader could not tell are "
                        "not listed under any table", w.unattributedStatements));
    result.passedOver += w.unattributedStatements;
    if (result.suspectEvents)
        host.Log(Format("Binary logs: %d events were read although their checksum does not match their bytes; the "
                        "entries and rows that come of them are marked \"(checksum failed)\" in the list, and each "
                        "save says how many of its rows they are", result.suspectEvents));
    if (result.rolledBack)
        host.Log(Format("Binary logs: %d transactions that changed rows were rolled back (ROLLBACK, XA ROLLBACK); "
                        "their changes of tables that undo them are listed as \"ROLLED BACK\" and never saved",
                        result.rolledBack));
    if (result.notCommitted)
        host.Log(Format("Binary logs: %d transactions that changed rows were never committed in these logs (an XA "
                        "transaction prepared and not committed, or one a log ends inside); their changes are listed "
                        "as \"NOT COMMITTED\" and never saved", result.notCommitted));
    if (undefined)
        host.Log(Format("Binary logs: %d tables have no definition in the logs or the data folder; their columns "
                        "are named @1, @2, ... by their rows events", undefined));
    if (statementOnly)
        host.Log(Format("Binary logs: %d tables have no definition in the logs or the data folder; only their "
                        "statements are listed", statementOnly));
    result.creates = static_cast<int>(m_created.size());
    m_created.clear();
    w.tables.clear();
    w.creates.clear();
    w.published.clear();
    return result;
}

void BinlogScanner::EndTransaction(std::uint8_t fate, ScanResult& result) {
    BinlogWork& w = *m_work;
    MarkEntries(w.openTransaction, fate, result);
    w.openTransaction.clear();
    w.savepoints.clear();
    w.inTransaction = false;
}

void BinlogScanner::MarkEntries(const std::vector<BinPendingEntry>& entries, std::uint8_t fate, ScanResult& result,
                                bool counted) {
    if (fate == TableEvent::kCommitted) return;
    BinlogWork& w = *m_work;
    bool marked = false;
    // The rows of a table whose engine does not take part in transactions (MyISAM, MEMORY, ...) stay: the
    // server wrote such a transaction with its ROLLBACK because of them
    for (const BinPendingEntry& e : entries) {
        if (!e.transactional) continue;
        w.fates[e.store].emplace_back(e.flagAt, static_cast<std::uint8_t>(e.flags | (fate << kFateShift)));
        marked = true;
    }
    if (marked && counted) ++(fate == TableEvent::kRolledBack ? result.rolledBack : result.notCommitted);
}

namespace {

// The savepoint a SAVEPOINT or ROLLBACK [WORK] TO [SAVEPOINT] statement names, in upper case (savepoint names
// are compared without case); empty for any other statement.
std::string SavepointNameOf(std::string_view stmt) {
    std::size_t i = 0;
    auto word = [&]() {
        while (i < stmt.size() && std::isspace(static_cast<unsigned char>(stmt[i]))) ++i;
        const std::size_t from = i;
        while (i < stmt.size() && !std::isspace(static_cast<unsigned char>(stmt[i])) && stmt[i] != '`') ++i;
        return ToUpperAscii(std::string(stmt.substr(from, i - from)));
    };
    std::string w = word();
    if (w == "ROLLBACK") {
        w = word();
        if (w == "WORK") w = word();
        if (w != "TO") return {};
        // SAVEPOINT is optional before the name (and may be the name itself)
        const std::size_t before = i;
        if (word() != "SAVEPOINT" || TrimView(stmt.substr(i), " \t\r\n").empty()) i = before;
    } else if (w != "SAVEPOINT") {
        return {};
    }
    while (i < stmt.size() && std::isspace(static_cast<unsigned char>(stmt[i]))) ++i;
    std::string name;
    if (i < stmt.size() && stmt[i] == '`') {
        for (++i; i < stmt.size(); ++i) {
            if (stmt[i] == '`') {
                if (i + 1 < stmt.size() && stmt[i + 1] == '`') {
                    name += '`';
                    ++i;
                    continue;
                }
                break;
            }
            name += stmt[i];
        }
    } else {
        name = word();
    }
    return ToUpperAscii(name);
}

}  // namespace

bool BinlogScanner::FollowSavepoint(std::string_view stmt, ScanResult& result) {
    BinlogWork& w = *m_work;
    const std::string name = SavepointNameOf(stmt);
    if (name.empty()) return false;
    if (!w.inTransaction) return true;  // outside a transaction it marks nothing
    auto it = std::find_if(w.savepoints.begin(), w.savepoints.end(), [&](const auto& s) { return s.first == name; });
    if (ToUpperAscii(std::string(stmt.substr(0, 8))) != "ROLLBACK") {
        // A savepoint set again under its name replaces the old one
        if (it != w.savepoints.end()) w.savepoints.erase(it);
        w.savepoints.emplace_back(name, w.openTransaction.size());
        return true;
    }
    // A rollback to a savepoint the log does not hold decides nothing: the server refused it
    if (it == w.savepoints.end()) return true;
    const std::size_t from = std::min(it->second, w.openTransaction.size());
    const std::vector<BinPendingEntry> undone(w.openTransaction.begin() + static_cast<std::ptrdiff_t>(from),
                                              w.openTransaction.end());
    MarkEntries(undone, TableEvent::kRolledBack, result, false);
    w.openTransaction.resize(from);
    // The savepoints set after it are gone; it stays
    w.savepoints.erase(it + 1, w.savepoints.end());
    return true;
}

void BinlogScanner::PrepareXa(const std::string& xid, bool onePhase, ScanResult& result) {
    BinlogWork& w = *m_work;
    if (onePhase) {  // XA COMMIT ... ONE PHASE: committed at once
        EndTransaction(TableEvent::kCommitted, result);
        return;
    }
    // Its fate comes with its XA COMMIT or XA ROLLBACK, however much of the logs lies between
    std::vector<BinPendingEntry>& kept = w.preparedXa[xid];
    kept.insert(kept.end(), w.openTransaction.begin(), w.openTransaction.end());
    w.openTransaction.clear();
    w.savepoints.clear();
    w.inTransaction = false;
}

bool BinlogScanner::FollowTransactionEnd(std::string_view stmt, ScanResult& result) {
    BinlogWork& w = *m_work;
    const std::vector<std::string> words = StatementWords(stmt, 12);
    if (words.empty()) return false;
    const std::string& verb = words[0];
    if (verb == "BEGIN" || (verb == "START" && words.size() > 1 && words[1] == "TRANSACTION")) {
        // A transaction whose end the log never wrote, followed by another
        if (w.inTransaction) EndTransaction(TableEvent::kNotCommitted, result);
        w.inTransaction = true;
        return true;
    }
    if (verb == "COMMIT" && words.size() == 1) {
        EndTransaction(TableEvent::kCommitted, result);
        return true;
    }
    if (verb == "ROLLBACK" && words.size() == 1) {
        EndTransaction(TableEvent::kRolledBack, result);
        return true;
    }
    if (verb != "XA" || words.size() < 2) return false;
    const std::string& step = words[1];
    if (step == "START" || step == "BEGIN") {
        if (w.inTransaction) EndTransaction(TableEvent::kNotCommitted, result);
        w.inTransaction = true;
    } else if (step == "PREPARE") {
        PrepareXa(XaKeyOfWords(words, 2), false, result);
    } else if (step == "COMMIT" || step == "ROLLBACK") {
        const std::uint8_t fate = step == "COMMIT" ? TableEvent::kCommitted : TableEvent::kRolledBack;
        auto it = w.preparedXa.find(XaKeyOfWords(words, 2));
        if (it != w.preparedXa.end()) {
            MarkEntries(it->second, fate, result);
            w.preparedXa.erase(it);
            EndTransaction(TableEvent::kCommitted, result);  // (the statement's own group, as MariaDB begins it)
        } else if (w.inTransaction) {  // one phase, or ended before its prepare
            EndTransaction(fate, result);
        }
    }
    return true;  // XA END, XA RECOVER: no end
}

void BinlogScanner::WriteFates(ScanResult& result) {
    BinlogWork& w = *m_work;
    // What the logs leave prepared is not committed in them
    if (!Stopped())
        for (const auto& [xid, entries] : w.preparedXa) MarkEntries(entries, TableEvent::kNotCommitted, result);
    w.preparedXa.clear();
    w.openTransaction.clear();
    w.savepoints.clear();
    w.inTransaction = false;
    for (auto& [store, bytes] : w.fates) {
        std::string error;
        if (!OverwriteBytes(store, bytes, error))
            m_host->Log(Format("The working store %s could not be given the marks of %zu entries of transactions "
                               "rolled back or not committed (%s): they are shown as if committed",
                               store.c_str(), bytes.size(), error.c_str()));
    }
    w.fates.clear();
}

void BinlogScanner::ScanBinaryLogFile(const std::string& path, ScanResult& result) {
    BinlogWork& w = *m_work;
    // The scan reads each log through a file of its own, closed when the log is read; its events are viewed in
    // the file's buffer, which holds many of them
    ReadOnlyFile f(256 * 1024);
    if (!f.Open(path)) {
        m_host->Log(Format("The binary log %s could not be opened: %s", path.c_str(), f.LastError().c_str()));
        ++result.filesNotRead;
        return;
    }
    FileReport report(*m_host, path, result.passedOver);
    m_strBinLogPath = path;
    result.lastFile = path;
    const std::uint64_t size = f.Size();
    result.bytes += size;
    result.lastPos = 0;
    result.lastBytesLeft = size;
    FileFormat fmt = ReadFileFormat(f);
    if (!fmt.valid) {
        m_host->Log(Format("The binary log %s is not read: %s", path.c_str(),
                           size == 0 ? "it is empty (0 bytes), without even the header a server writes first"
                                     : fmt.error.c_str()));
        // An empty log is counted too: a server writes its header first, so the log lost what it held.
        ++result.filesNotRead;
        f.Close();
        return;
    }
    result.serverVersion = fmt.majorMinor;
    const std::uint32_t csum = fmt.ChecksumLen();
    const std::uint8_t queryPh = fmt.PostHeaderLen(kQuery, 13);
    const std::uint8_t mapPh = fmt.PostHeaderLen(kTableMap, 8);

    std::map<std::uint64_t, TableMap> maps;  // the Table_map events of the current transaction, by table id
    std::set<std::uint64_t> suspectMaps;     // those of them whose checksum does not match their bytes
    auto forgetMaps = [&] {
        maps.clear();
        suspectMaps.clear();
    };
    std::vector<std::uint8_t> ev;  // the event being read; a Query event's statement is viewed in it, not copied
    constexpr std::size_t kKeptEventBuffer = 1u << 20;
    std::uint64_t pos = fmt.firstEvent;
    m_byNextRowsType = 0;
    m_ullEventStart = 0;
    result.lastPos = pos;
    result.lastBytesLeft = size - std::min(size, pos);
    std::uint64_t events = 0;
    std::string timeText;
    std::uint32_t timeStamp = 0;
    bool timeKnown = false;
    // What the events before a statement hold for it (Intvar, Rand, User_var), and the files of LOAD DATA
    // statements by their file id (Begin_load_query, Append_block)
    binlog::StatementContext context;
    std::map<std::uint32_t, std::string> loadFiles;
    std::set<std::uint32_t> loadFilesTooLarge;
    std::uint64_t loadFileBytes = 0;
    while (pos < size && !Stopped()) {
        std::uint64_t left = size - pos;
        if (left < kHeaderLen) {
            if (!AllZero(f, pos, size))
                report.Passed("end", Format("it ends inside the header of an event at %llu; the events before it are kept",
                                          static_cast<unsigned long long>(pos)));
            break;
        }
        std::uint8_t head[kHeaderLen];
        f.Seek(pos);
        if (f.Read(head, kHeaderLen) != kHeaderLen) break;
        EventHeader h = ParseEventHeader(head, pos);
        if (h.size < kHeaderLen + csum) {
            if (AllZero(f, pos, size))
                report.Line("end", Format("from offset %llu to its end it holds only zero bytes, no events",
                                          static_cast<unsigned long long>(pos)));
            else
                report.Passed("end", Format("the event at %llu has a damaged header (event size %u); the file is read "
                                          "no further, the events before it are kept",
                                          static_cast<unsigned long long>(pos), h.size));
            break;
        }
        if (h.size > left) {
            report.Passed("end", Format("the %s event at %llu claims %u bytes but only %llu remain: the file is cut "
                                      "short there; the events before it are kept",
                                      EventTypeName(h.type).c_str(), static_cast<unsigned long long>(pos), h.size,
                                      static_cast<unsigned long long>(left)));
            break;
        }
        // Rows events are only located here: their header up to the row images is all the scan reads of them.
        // A statement larger than a server accepts is not held either: its head names the table it changes (the
        // passes cannot read it again, and say so)
        const bool oversized = h.type == kQuery && h.size > kLargestHeldStatement;
        std::size_t keep = IsRowsV2(h.type) || IsRowsV1(h.type) ? 80 * 1024 : oversized ? kStatementHead : h.size;
        bool crcOk = true;
        const std::uint8_t* evData = nullptr;  // the event's bytes: a view in the file's buffer, or ev
        std::size_t evRead = 0;
        if (!ReadEvent(f, pos, h.size, keep, fmt.checksum, ev, evData, evRead, crcOk)) {
            report.Passed("end", Format("the event at %llu could not be read whole; the file is read no further",
                                      static_cast<unsigned long long>(pos)));
            break;
        }
        m_byEventSuspect = crcOk ? 0 : 1;
        // A crash leaves the rest of an event it cut as zero bytes: what lies there was never written, and is not
        // read as rows or as a statement
        std::uint64_t zeroFrom = h.size;
        if (!crcOk) {
            // (an event read whole may be a view in the file's buffer, which another read would end)
            zeroFrom = evRead == h.size ? ZeroRunStart(evData, h.size) : ZeroRunOfEvent(f, pos, h.size);
            if (zeroFrom + kChecksumLen >= h.size) zeroFrom = h.size;
        }
        if (zeroFrom < h.size && (h.type == kQuery || h.type == kExecuteLoadQuery)) {
            report.Passed("zero", Format("the %s event at %llu is cut short by zero bytes from its byte %llu on (what a "
                                         "crash leaves); its statement is not read", EventTypeName(h.type).c_str(),
                                         static_cast<unsigned long long>(pos), static_cast<unsigned long long>(zeroFrom)));
            pos += h.size;
            result.lastPos = pos;
            result.lastBytesLeft = size - pos;
            continue;
        }
        if (zeroFrom < h.size)
            report.Passed("zero", Format("the %s event at %llu is cut short by zero bytes from its byte %llu on (what a "
                                         "crash leaves); its rows from there on are not read, those before it are "
                                         "marked as read from an event whose checksum does not match",
                                         EventTypeName(h.type).c_str(), static_cast<unsigned long long>(pos),
                                         static_cast<unsigned long long>(zeroFrom)));
        else if (!crcOk)
            report.Line("crc", Format("the checksum of the %s event at %llu does not match its bytes; it is read as "
                                      "it stands", EventTypeName(h.type).c_str(), static_cast<unsigned long long>(pos)));
        if (!crcOk) ++result.suspectEvents;
        ++events;
        m_ullEventStart = pos;
        const std::size_t evLen = std::min<std::size_t>(evRead, h.size - csum);
        // The events of one second share their time text: it is made once for them
        if (!timeKnown || h.timestamp != timeStamp) {
            timeText = FormatUnixTime(h.timestamp);
            timeStamp = h.timestamp;
            timeKnown = true;
        }
        std::string err;
        m_strStatementContext.clear();
        if (h.type == kIntvar || h.type == kRand || h.type == kUserVar) {
            if (!ReadContextEvent(h.type, evData, evLen, context))
                context.problem = Format("the %s event at %llu before it is damaged", EventTypeName(h.type).c_str(),
                                         static_cast<unsigned long long>(pos));
        } else if (h.type == kBeginLoadQuery || h.type == kAppendBlock) {
            // file_id, then the file's bytes; a file larger than the replay holds is only noted
            ByteCursor c{evData, evLen, kHeaderLen};
            std::uint64_t id = 0;
            if (c.Uint(4, id)) {
                const auto fileId = static_cast<std::uint32_t>(id);
                if (h.type == kBeginLoadQuery) loadFiles[fileId].clear(), loadFilesTooLarge.erase(fileId);
                const std::size_t n = evLen - c.pos;
                if (loadFileBytes + n > kLargestLoadFile) {
                    loadFilesTooLarge.insert(fileId);
                    loadFiles.erase(fileId);
                } else if (!loadFilesTooLarge.count(fileId)) {
                    loadFiles[fileId].append(reinterpret_cast<const char*>(evData + c.pos), n);
                    loadFileBytes += n;
                }
            }
        }
        // The context events stand right before their statement: any other event ends what they said
        const bool statementEvent = h.type == kQuery || h.type == kExecuteLoadQuery;
        binlog::StatementContext said;
        if (statementEvent) {
            said = std::move(context);
            said.unixTime = h.timestamp;
        }
        if (h.type != kIntvar && h.type != kRand && h.type != kUserVar) context = binlog::StatementContext();
        switch (h.type) {
        case kQuery: {
            QueryEvent q;
            if (!ParseQueryEvent(evData, evLen, queryPh, q, err)) {
                report.Passed("query", Format("the Query event at %llu is damaged (%s) and passed over",
                                            static_cast<unsigned long long>(pos), err.c_str()));
                break;
            }
            const std::string_view stmt = TrimView(q.query, " \t\r\n;");
            if (FollowSavepoint(stmt, result)) break;
            if (FollowTransactionEnd(stmt, result)) {
                forgetMaps();
                break;
            }
            std::uint64_t textPos = pos + q.queryOffset;
            std::uint64_t textLen = oversized ? h.size - csum - q.queryOffset : q.query.size();
            CreateTableStatement ct;
            std::string kind, db, table;
            if (ParseCreateTable(q.query, ct)) {
                db = ct.database.empty() ? q.database : ct.database;
                if (db.empty() || ct.table.empty() || EqualsNoCase(db, "mysql")) break;
                auto known = w.tables.find(BinlogWork::Key(db, ct.table));
                // CREATE TABLE IF NOT EXISTS of a table that stands changes nothing
                if (ct.ifNotExists && known != w.tables.end() && !known->second.dropped &&
                    known->second.source == BinDefSource::Log)
                    break;
                if (!ct.hasColumnList && known == w.tables.end()) break;  // ... LIKE, ... SELECT: nothing to follow
                BinTableState& st = ScanTable(db, ct.table);
                NoteCreate(st, ct.table, &ct);
                // (without an ENGINE option the table keeps what its .frm says, else the default, InnoDB); a
                // CREATE without columns of its own (... ENGINE = x SELECT) is searched for the option
                if (const std::string engine = ct.hasColumnList ? ct.engine : EngineOption(q.query); !engine.empty())
                    st.transactional = sql::EngineIsTransactional(engine);
                const BinTableDef* def = st.def.columns.empty() ? nullptr : &st.def;
                RegisterWithColumns(st, timeText, textPos, textLen, "STATEMENT", "CREATE",
                                    def ? &def->columns : nullptr, def);
            } else if (ParseDmlTable(q.query, kind, db, table)) {
                if (db.empty()) db = q.database;
                if (db.empty() || EqualsNoCase(db, "mysql")) break;
                m_strStatementContext = binlog::EncodeContext(said);
                RegisterStatement(db, table, timeText, textPos, textLen, "STATEMENT", kind);
                m_strStatementContext.clear();
                ++w.tables[BinlogWork::Key(db, table)].statements;
                if (kind == "insert" || kind == "replace") ++result.inserts;
                else if (kind == "delete") ++result.deletes;
                else ++result.updates;
            } else if (!FollowTableDdl(q.query, q.database) && ChangesRows(stmt)) {
                ++w.unattributedStatements;
            }
            break;
        }
        case kTableMap: {
            TableMap m;
            if (!ParseTableMap(evData, evLen, mapPh, m, err)) {
                report.Passed("map", Format("the Table_map event at %llu is damaged (%s); the rows events that follow "
                                          "it are not attributed", static_cast<unsigned long long>(pos), err.c_str()));
                break;
            }
            result.tableMaps = true;
            m_strMapDatabase = m.database;
            m_strMapTable = m.table;
            if (crcOk) suspectMaps.erase(m.tableId);
            else suspectMaps.insert(m.tableId);
            maps[m.tableId] = std::move(m);
            break;
        }
        case kWriteRows: case kUpdateRows: case kDeleteRows: {
            std::uint8_t ph = fmt.PostHeaderLen(h.type, 10);
            RowsEvent r;
            if (!ParseRowsEventHeader(evData, evLen, ph, r, err)) {
                report.Passed("rows", Format("the %s event at %llu is damaged (%s) and passed over",
                                           EventTypeName(h.type).c_str(), static_cast<unsigned long long>(pos),
                                           err.c_str()));
                break;
            }
            auto it = maps.find(r.tableId);
            if (it == maps.end()) {
                ++w.unattributedRows;
                report.Passed("unmapped", Format("the %s event at %llu names table id %llu, which no Table_map event "
                                               "of its transaction mapped; it is passed over",
                                               EventTypeName(h.type).c_str(), static_cast<unsigned long long>(pos),
                                               static_cast<unsigned long long>(r.tableId)));
                break;
            }
            const TableMap& m = it->second;
            if (suspectMaps.count(r.tableId)) m_byEventSuspect = 1;  // its layout is read from a suspect event
            if (r.columnCount != m.types.size()) {
                report.Passed("rows", Format("the %s event at %llu has %llu columns, its Table_map event %zu; it is "
                                           "passed over", EventTypeName(h.type).c_str(),
                                           static_cast<unsigned long long>(pos),
                                           static_cast<unsigned long long>(r.columnCount), m.types.size()));
                break;
            }
            m_byNextRowsType = h.type;
            m_strMapDatabase = m.database;
            m_strMapTable = m.table;
            m_ullRowsEventPos = pos;
            m_nRowsEventSize = static_cast<int>(h.size);
            const char* kindText = h.type == kWriteRows ? "INSERT" : h.type == kUpdateRows ? "UPDATE" : "DELETE";
            // The table the event's Table_map names gets it, under the definition in force at this point
            if (m.database.empty() || EqualsNoCase(m.database, "mysql")) break;
            BinTableState& st = ScanTable(m.database, m.table);
            ++st.rowsEvents;
            if (FromDataFolder(st)) {
                // A layout other than that of the shape's rows events so far begins a shape of its own
                if (st.shapes.empty()) st.shapes.emplace_back();
                if (st.shapes.back().mapColumns.empty()) {
                    st.shapes.back().mapColumns = TableMapColumns(m);
                } else if (!SameRowLayout(st.shapes.back().mapColumns, m)) {
                    BinFolderShape sh;
                    sh.file = path;
                    sh.position = pos;
                    sh.firstRegistration = st.registrations;
                    sh.mapColumns = TableMapColumns(m);
                    st.shapes.push_back(std::move(sh));
                }
            }
            const BinTableDef* def = st.def.columns.size() == m.types.size() ? &st.def : nullptr;
            std::vector<tempBinColumnInfo> cols = EventColumns(def ? &def->columns : nullptr, m);
            RegisterWithColumns(st, timeText, pos, h.size, "ROW", kindText, &cols, def);
            break;
        }
        case kExecuteLoadQuery: {
            // A LOAD DATA in statement format: the file's bytes came before it in Begin_load_query and
            // Append_block events; the statement names the table
            QueryEvent q;
            if (!ParseQueryEvent(evData, evLen, fmt.PostHeaderLen(kExecuteLoadQuery, 26), q, err)) {
                report.Passed("load", Format("the Execute_load_query event at %llu (a LOAD DATA) is damaged (%s) and "
                                             "passed over", static_cast<unsigned long long>(pos), err.c_str()));
                break;
            }
            std::string db, table;
            if (!LoadDataTable(q.query, db, table)) {
                report.Passed("load", Format("the LOAD DATA at %llu names no table the reader can tell; it is passed "
                                             "over", static_cast<unsigned long long>(pos)));
                break;
            }
            if (db.empty()) db = q.database;
            if (db.empty() || EqualsNoCase(db, "mysql")) break;
            // The file's bytes go with the statement (the path it names is never opened: it is the client's or
            // the server's, not this machine's)
            {
                ByteCursor c{evData, evLen, kHeaderLen + 13};
                std::uint64_t id = 0;
                if (c.Uint(4, id)) {
                    const auto fileId = static_cast<std::uint32_t>(id);
                    auto file = loadFiles.find(fileId);
                    if (file != loadFiles.end()) {
                        said.loadFileKnown = true;
                        said.loadFile = std::move(file->second);
                        loadFileBytes -= std::min<std::uint64_t>(loadFileBytes, said.loadFile.size());
                        loadFiles.erase(file);
                    } else if (loadFilesTooLarge.erase(fileId)) {
                        said.problem = "its file is larger than the replay holds";
                    }
                }
            }
            if (!said.loadFileKnown && said.problem.empty())
                said.problem = "the log holds no Begin_load_query event of its file";
            m_strStatementContext = binlog::EncodeContext(said);
            RegisterStatement(db, table, timeText, pos + q.queryOffset, q.query.size(), "STATEMENT", "load");
            m_strStatementContext.clear();
            ++w.tables[BinlogWork::Key(db, table)].statements;
            if (!said.loadFileKnown)
                report.Passed("load", Format("the LOAD DATA at %llu is listed as a statement of %s.%s; the rows it "
                                             "loaded are not rebuilt (%s)", static_cast<unsigned long long>(pos),
                                             db.c_str(), table.c_str(), said.problem.c_str()));
            break;
        }
        case kLoad: case kNewLoad: case kCreateFile: case kExecLoad:
            report.Passed("oldload", Format("the %s event at %llu is a LOAD DATA in the layout of MySQL 5.0 and "
                                            "before, which is not read", EventTypeName(h.type).c_str(),
                                            static_cast<unsigned long long>(pos)));
            break;
        case kWriteRowsV1: case kUpdateRowsV1: case kDeleteRowsV1:
            report.Passed("v1", Format("the %s event at %llu is of the version 1 layout, which is not read",
                                     EventTypeName(h.type).c_str(), static_cast<unsigned long long>(pos)));
            break;
        case 39:  // Partial_update_rows: changes inside JSON values, in a layout of their own
            report.Passed("partial", Format("the Partial_update_rows event at %llu (a partial JSON update) is not read",
                                          static_cast<unsigned long long>(pos)));
            break;
        case kXid:
            EndTransaction(TableEvent::kCommitted, result);
            forgetMaps();
            break;
        case kXaPrepare: {
            // one_phase, formatID, gtrid_length, bqual_length, then the xid's bytes
            ByteCursor c{evData, evLen, kHeaderLen};
            std::uint64_t onePhase = 0, format = 0, gl = 0, bl = 0;
            if (!c.Uint(1, onePhase) || !c.Uint(4, format) || !c.Uint(4, gl) || !c.Uint(4, bl) || gl > 64 || bl > 64 ||
                !c.Has(static_cast<std::size_t>(gl + bl))) {
                report.Passed("xa", Format("the XA_prepare event at %llu is damaged; the entries of its transaction "
                                           "are marked as not committed", static_cast<unsigned long long>(pos)));
                EndTransaction(TableEvent::kNotCommitted, result);
                break;
            }
            const std::string_view xid(reinterpret_cast<const char*>(evData + c.pos), static_cast<std::size_t>(gl + bl));
            PrepareXa(XaKey(HexDigits(xid.substr(0, gl)), HexDigits(xid.substr(gl)), format), onePhase != 0, result);
            forgetMaps();
            break;
        }
        case kMariaGtid:
            // A MariaDB GTID event begins a transaction unless it stands alone (flags2 bit 0, FL_STANDALONE)
            if (evLen > kHeaderLen + 12 && !(evData[kHeaderLen + 12] & 1)) {
                if (m_work->inTransaction) EndTransaction(TableEvent::kNotCommitted, result);
                m_work->inTransaction = true;
            }
            break;
        case kTransactionPayload:
            report.Passed("payload", Format("the Transaction_payload event at %llu holds a compressed transaction, which "
                                          "is not read", static_cast<unsigned long long>(pos)));
            forgetMaps();
            break;
        case 165: case 166: case 167: case 168: case 169: case 170: case 171:
            // MariaDB's compressed statements and rows events (log_bin_compress)
            report.Passed("compressed", Format("the event at %llu is a MariaDB %s event, compressed, which is not "
                                               "read", static_cast<unsigned long long>(pos),
                                               h.type == 165 ? "Query" : h.type == 166 || h.type == 169 ? "Write_rows"
                                               : h.type == 167 || h.type == 170 ? "Update_rows" : "Delete_rows"));
            break;
        default:
            // MySQL defines the types 1 to 42, MariaDB its own from 160 on; anything else is not a server's event
            if (!fmt.KnowsType(h.type) || h.type == 0 || (h.type > 42 && h.type < 160) || h.type > 171)
                report.Passed("unknown", Format("the event at %llu is of type %u, which no server defines; it is "
                                              "passed over by its size", static_cast<unsigned long long>(pos), h.type));
            break;
        }
        m_byEventSuspect = 0;
        // A large statement's buffer is given back at once: the scan holds one event, not the largest one met
        if (ev.capacity() > kKeptEventBuffer) std::vector<std::uint8_t>().swap(ev);
        pos += h.size;
        result.lastPos = pos;
        result.lastBytesLeft = size - pos;
    }
    m_byEventSuspect = 0;
    // A transaction does not go on into the next log: one the log ends inside was never committed
    if (w.inTransaction && !Stopped()) EndTransaction(TableEvent::kNotCommitted, result);
    f.Close();
}

}  // namespace velquor::binlog
