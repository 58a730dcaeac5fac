// The general-log working store: one record per kept statement, laid end to end, and an index of the
// records' start offsets (4 bytes each, little-endian). A record is, all integers little-endian and texts
// as a 4-byte length followed by the bytes:
//   database, table (with "_" and a number for a table created again), N columns (0 in DML records),
//   N x {name, type, length text, option text, 4-byte auto-increment flag, attribute text ("unsigned"...),
//   default text, 4-byte default kind (FrmDefaultKind, -1 when the definition did not say)}, and after the
//   columns of a CREATE record its unique keys: a 4-byte count, each a 4-byte part count and 4-byte column
//   positions, then a 4-byte 1 when the first is the PRIMARY KEY,
//   "Query", the 6-byte command ("CREATE", "define", "alter", "insert", "delete", "update", "load", "exists",
//   "drop", "trunc", "rename", "mark", "taint"), the 19-byte time text (zeros when the entry had no stamp), the
//   8-byte start offset of the statement in the log, its 4-byte length, and for "rename" the table's new
//   database and name, for "mark" and "taint" the reason's code.
// A table is the records of one database and table name; a "rename" changes the name it is listed with, not
// the name its records carry.
// Both files live in the engine's private folder and are made anew by every scan. Records are found only
// through the index.
#include <cstring>
#include <filesystem>
#include <tuple>

#include "genlog/GeneralLogReader.h"
#include "platform/Text.h"

namespace velquor::genlog {

namespace {

constexpr std::uint64_t kMaxStoreOffset = 0xFFFFFFFFULL;  // index entries are 4 bytes

void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutText(std::string& out, const std::string& s) {
    PutU32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}
// A fixed-width field: cut or padded with zero bytes.
void PutFixed(std::string& out, const std::string& s, std::size_t width) {
    std::string f = s.substr(0, width);
    f.resize(width, '\0');
    out += f;
}

// Reads the fields of a store record, checking every length against what the file still holds.
class StoreReader {
public:
    explicit StoreReader(ReadOnlyFile& f) : m_f(f) {}
    bool U32(std::uint32_t& v) {
        unsigned char b[4];
        if (!m_f.ReadExact(b, 4)) return false;
        v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        return true;
    }
    bool I32(std::int32_t& v) {
        std::uint32_t u;
        if (!U32(u)) return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool U64(std::uint64_t& v) {
        unsigned char b[8];
        if (!m_f.ReadExact(b, 8)) return false;
        v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
        return true;
    }
    bool Text(std::string& s) {
        std::int32_t n;
        if (!I32(n) || n < 0 || static_cast<std::uint64_t>(n) > m_f.Remaining()) return false;
        s.resize(static_cast<std::size_t>(n));
        return m_f.ReadExact(s.data(), s.size());
    }
    // A fixed-width text, up to its first zero byte.
    bool Fixed(std::string& s, std::size_t width) {
        s.resize(width);
        if (!m_f.ReadExact(s.data(), width)) return false;
        std::size_t z = s.find('\0');
        if (z != std::string::npos) s.resize(z);
        return true;
    }
    std::uint64_t Remaining() const { return m_f.Remaining(); }

private:
    ReadOnlyFile& m_f;
};

struct RecordHead {
    std::string database, table;
    std::uint32_t columns = 0;
};

bool ReadHead(StoreReader& r, RecordHead& h) {
    if (!r.Text(h.database) || !r.Text(h.table) || !r.U32(h.columns)) return false;
    // The smallest column entry takes 20 bytes: a corrupt count is not followed.
    return h.columns <= r.Remaining() / 20;
}

bool ReadColumn(StoreReader& r, GeneralLogInfo* into) {
    std::string name, type, length, options, attr, def;
    std::int32_t flag = 0, kind = -1;
    if (!r.Text(name) || !r.Text(type) || !r.Text(length) || !r.Text(options) || !r.I32(flag) || !r.Text(attr) ||
        !r.Text(def) || !r.I32(kind))
        return false;
    if (into) {
        into->m_arrColumnAttrs.push_back(std::move(attr));
        into->m_arrColumnDefaults.push_back(std::move(def));
        if (kind >= 0 && into->m_arrColumnDefaultKinds.size() + 1 == into->m_arrColumnAttrs.size())
            into->m_arrColumnDefaultKinds.push_back(static_cast<std::uint8_t>(kind));
        into->m_arrColumnNames.push_back(std::move(name));
        into->m_arrColumnTypes.push_back(std::move(type));
        into->m_arrColumnLengths.push_back(std::move(length));
        into->m_arrColumnOptions.push_back(std::move(options));
        into->m_arrColumnFlags.push_back(flag);
    }
    return true;
}

// The unique keys after a CREATE record's columns.
bool ReadKeys(StoreReader& r, std::uint32_t columns, GeneralLogInfo* into) {
    std::uint32_t n = 0, primary = 0;
    if (!r.U32(n) || n > r.Remaining() / 4) return false;
    std::vector<std::vector<int>> keys;
    for (std::uint32_t k = 0; k < n; ++k) {
        std::uint32_t parts = 0;
        if (!r.U32(parts) || parts > r.Remaining() / 4) return false;
        std::vector<int> key;
        for (std::uint32_t p = 0; p < parts; ++p) {
            std::uint32_t c = 0;
            if (!r.U32(c)) return false;
            if (c < columns) key.push_back(static_cast<int>(c));
        }
        if (key.size() == parts) keys.push_back(std::move(key));
    }
    if (!r.U32(primary)) return false;
    if (into) {
        into->m_arrUniqueKeys = std::move(keys);
        into->m_bHasPrimaryKey = primary == 1 && !into->m_arrUniqueKeys.empty();
    }
    return true;
}

// "Query" and the command word that follow the columns; false when they are not there.
bool ReadCommand(StoreReader& r, std::string& command) {
    std::string query;
    if (!r.Fixed(query, 5) || query != "Query") return false;
    return r.Fixed(command, 6);
}

// The index read entry by entry as the records are walked: a log of millions of statements has an index of
// tens of megabytes, which is not held in memory.
class StoreIndex {
public:
    explicit StoreIndex(const std::string& indexPath) {
        if (!indexPath.empty()) m_file.Open(indexPath);
    }
    bool Next(std::uint32_t& offset) {
        if (!m_file.IsOpen() || m_file.Remaining() < 4) return false;
        return StoreReader(m_file).U32(offset);
    }

private:
    ReadOnlyFile m_file;
};

}  // namespace

bool GeneralLogStore::Create(const std::string& storePath, const std::string& indexPath) {
    m_failed = false;
    m_nNotKept = 0;
    if (storePath.empty()) {
        m_log("The general log working store could not be made: no private working folder.");
        return false;
    }
    if (!m_out.Create(storePath) || !m_indexOut.Create(indexPath)) {
        std::string err = !m_out.IsOpen() ? m_out.LastError() : m_indexOut.LastError();
        m_log("The general log working store could not be made: " + err);
        Close();
        return false;
    }
    return true;
}

void GeneralLogStore::Close() {
    bool ok = true;
    if (m_indexOut.IsOpen()) ok = m_indexOut.Close() && ok;
    if (m_out.IsOpen()) ok = m_out.Close() && ok;
    if (!ok && !m_failed) {
        m_failed = true;
        m_log("The general log working store could not be written completely.");
    }
}

void GeneralLogStore::AppendRename(const std::string& database, const std::string& table, const std::string& time,
                                   std::uint64_t offset, std::int32_t length, const std::string& newDatabase,
                                   const std::string& newTable) {
    std::string trailer;
    PutText(trailer, newDatabase);
    PutText(trailer, newTable);
    Put(database, table, "rename", time, offset, length, nullptr, trailer);
}

void GeneralLogStore::AppendMark(const std::string& database, const std::string& table, const std::string& command,
                                 const std::string& code, const std::string& time, std::uint64_t offset,
                                 std::int32_t length) {
    std::string trailer;
    PutText(trailer, code);
    Put(database, table, command, time, offset, length, nullptr, trailer);
}

void GeneralLogStore::Append(const std::string& database, const std::string& table, const std::string& command,
                             const std::string& time, std::uint64_t offset, std::int32_t length,
                             const StoredColumns* columns) {
    Put(database, table, command, time, offset, length, columns, std::string());
}

void GeneralLogStore::Put(const std::string& database, const std::string& table, const std::string& command,
                          const std::string& time, std::uint64_t offset, std::int32_t length,
                          const StoredColumns* columns, const std::string& trailer) {
    if (m_failed || !m_out.IsOpen() || !m_indexOut.IsOpen()) {
        ++m_nNotKept;
        return;
    }
    std::uint64_t pos = m_out.Tell();
    if (pos > kMaxStoreOffset) {
        m_failed = true;
        ++m_nNotKept;
        m_log("The general log working store has reached 4 GB: the statements after offset " +
              std::to_string(offset) + " of the log are not kept.");
        return;
    }
    std::string rec;
    PutText(rec, database);
    PutText(rec, table);
    if (columns) {
        const StoredColumns& c = *columns;
        const std::size_t n = c.names.size();
        auto at = [n](const std::vector<std::string>& v, std::size_t i) { return i < v.size() ? v[i] : std::string(); };
        PutU32(rec, static_cast<std::uint32_t>(n));
        for (std::size_t i = 0; i < n; ++i) {
            PutText(rec, c.names[i]);
            PutText(rec, at(c.types, i));
            PutText(rec, at(c.lengths, i));
            PutText(rec, Trim(at(c.nulls, i), " "));
            PutU32(rec, static_cast<std::uint32_t>(i < c.autoIncrement.size() ? c.autoIncrement[i] : 0));
            PutText(rec, at(c.attrs, i));
            PutText(rec, at(c.defaults, i));
            PutU32(rec, i < c.defaultKinds.size() ? c.defaultKinds[i] : 0xFFFFFFFFu);
        }
        if (n > 0) {
            PutU32(rec, static_cast<std::uint32_t>(c.uniqueKeys.size()));
            for (const auto& key : c.uniqueKeys) {
                PutU32(rec, static_cast<std::uint32_t>(key.size()));
                for (int k : key) PutU32(rec, static_cast<std::uint32_t>(k));
            }
            PutU32(rec, c.hasPrimaryKey ? 1 : 0);
        }
    } else {
        PutU32(rec, 0);
    }
    rec += "Query";
    PutFixed(rec, command, 6);
    PutFixed(rec, time, 19);
    PutU64(rec, offset);
    PutU32(rec, static_cast<std::uint32_t>(length));
    rec += trailer;
    std::string idx;
    PutU32(idx, static_cast<std::uint32_t>(pos));
    if (!m_indexOut.Write(idx) || !m_out.Write(rec)) {
        m_failed = true;
        ++m_nNotKept;
        std::string err = m_out.LastError().empty() ? m_indexOut.LastError() : m_out.LastError();
        m_log("The general log working store could not be written: " + err);
    }
}

GeneralLogInfo* GeneralLogStore::ReadTableList(const std::string& storePath, const std::string& indexPath,
                                               std::vector<std::unique_ptr<GeneralLogInfo>>& tables) {
    GeneralLogInfo* last = nullptr;
    StoreIndex index(indexPath);
    ReadOnlyFile store;
    if (storePath.empty() || !store.Open(storePath)) return last;
    StoreReader r(store);
    auto find = [&](const RecordHead& h) -> GeneralLogInfo* {
        for (auto& rec : tables)
            if (EqualsNoCase(rec->StoreDatabase(), h.database) && EqualsNoCase(rec->StoreTable(), h.table))
                return rec.get();
        return nullptr;
    };
    // A stopped scan still lists what it stored, so the stop flag does not end this walk.
    for (std::uint32_t off = 0; index.Next(off);) {
        if (!store.Seek(off)) continue;
        RecordHead h;
        if (!ReadHead(r, h)) continue;
        auto rec = std::make_unique<GeneralLogInfo>();
        bool ok = true;
        for (std::uint32_t i = 0; i < h.columns && ok; ++i) ok = ReadColumn(r, rec.get());
        if (ok && h.columns > 0) ok = ReadKeys(r, h.columns, rec.get());
        std::string command, time;
        std::uint64_t offset = 0;
        std::int32_t size = 0;
        if (!ok || !ReadCommand(r, command) || !r.Fixed(time, 19) || !r.U64(offset) || !r.I32(size)) continue;
        GeneralLogInfo* known = find(h);
        if (EqualsNoCase(command, "mark") || EqualsNoCase(command, "taint")) continue;
        if (EqualsNoCase(command, "rename")) {
            std::string newDatabase, newTable;
            if (!known || !r.Text(newDatabase) || !r.Text(newTable)) continue;
            // Listed under its new name; its records keep the name they were written with
            if (known->m_strStoreDatabase.empty() && known->m_strStoreTable.empty()) {
                known->m_strStoreDatabase = known->m_strDatabase;
                known->m_strStoreTable = known->m_strTable;
            }
            known->m_strDatabase = newDatabase;
            known->m_strTable = newTable;
            continue;
        }
        if (known) {
            // An ALTER record's columns replace those of the table it changed
            if (EqualsNoCase(command, "alter") && h.columns > 0) {
                known->m_arrColumnNames = std::move(rec->m_arrColumnNames);
                known->m_arrColumnTypes = std::move(rec->m_arrColumnTypes);
                known->m_arrColumnLengths = std::move(rec->m_arrColumnLengths);
                known->m_arrColumnOptions = std::move(rec->m_arrColumnOptions);
                known->m_arrColumnFlags = std::move(rec->m_arrColumnFlags);
                known->m_arrColumnAttrs = std::move(rec->m_arrColumnAttrs);
                known->m_arrColumnDefaults = std::move(rec->m_arrColumnDefaults);
                known->m_arrColumnDefaultKinds = std::move(rec->m_arrColumnDefaultKinds);
                known->m_arrUniqueKeys = std::move(rec->m_arrUniqueKeys);
                known->m_bHasPrimaryKey = rec->m_bHasPrimaryKey;
            }
            if (EqualsNoCase(command, "drop")) known->m_bDropped = true;
            continue;
        }
        // The first record of a table makes it: a CREATE or the columns the data folder gave a table the log
        // names without making it (both with the columns they hold), or a statement of a table without either
        rec->m_strDatabase = h.database;
        rec->m_strTable = h.table;
        if (!EqualsNoCase(command, "CREATE") && !EqualsNoCase(command, "define")) {
            rec->m_arrStatementTimes.push_back(time);
            rec->m_arrStatementOffsets.push_back(offset);
            rec->m_arrStatementSizes.push_back(size);
        }
        last = rec.get();
        tables.push_back(std::move(rec));
    }
    return last;
}

void GeneralLogStore::ReadStatements(const std::string& storePath, const std::string& indexPath,
                                     std::vector<std::unique_ptr<GeneralLogInfo>>& tables, int index,
                                     const std::function<bool(std::uint64_t)>& rolledBack, const StepFn& step) {
    for (auto& rec : tables) {
        rec->m_arrStatementTimes.clear();
        rec->m_arrStatementOffsets.clear();
        rec->m_arrStatementSizes.clear();
        rec->m_arrStatementRolledBack.clear();
        rec->m_arrStatementSteps.clear();
        rec->m_arrStatementMarks.clear();
    }
    if (index < 0 || static_cast<std::size_t>(index) >= tables.size()) return;
    GeneralLogInfo* rec = tables[static_cast<std::size_t>(index)].get();
    StatementCursor cursor(storePath, indexPath, *rec, rolledBack, step);
    for (GeneralStatementEntry s; cursor.Next(s);) {
        rec->m_arrStatementTimes.push_back(s.time);
        rec->m_arrStatementOffsets.push_back(s.offset);
        rec->m_arrStatementSizes.push_back(s.size);
        rec->m_arrStatementRolledBack.push_back(s.rolledBack ? 1 : 0);
        if (!s.mark.empty()) rec->m_arrStatementMarks.push_back({s.index, s.mark});
        if (s.increment != 1 || s.autoOffset != 1)
            rec->m_arrStatementSteps.push_back({s.index, s.increment, s.autoOffset});
    }
}

// ---------------------------------------------------------------- the cursor over a table's statements

StatementCursor::StatementCursor(std::string storePath, std::string indexPath, const GeneralLogInfo& table,
                                 RolledBackFn rolledBack, GeneralLogStore::StepFn step)
    : m_storePath(std::move(storePath)),
      m_indexPath(std::move(indexPath)),
      m_database(table.StoreDatabase()),
      m_table(table.StoreTable()),
      m_shownName(table.m_strDatabase + "." + table.m_strTable),
      m_rolledBack(std::move(rolledBack)),
      m_step(std::move(step)) {
    Open();
}

bool StatementCursor::Open() {
    // Without a private folder there is no store, and the scan said so
    if (m_storePath.empty() || m_indexPath.empty()) return false;
    if (!m_store.Open(m_storePath) || !m_index.Open(m_indexPath)) {
        const std::string& err = m_store.IsOpen() ? m_index.LastError() : m_store.LastError();
        m_problem = "The general log working store could not be read again (" + err + "): the statements of " +
                    m_shownName + " are not listed.";
        m_store.Close();
        m_index.Close();
        return false;
    }
    m_records = m_index.Size() / 4;
    return true;
}

void StatementCursor::Damaged(std::uint64_t at) {
    if (m_damaged++ == 0) m_firstDamaged = at;
}

void StatementCursor::Rewind() {
    m_store.Close();
    m_index.Close();
    m_ended = m_hasLast = false;
    m_records = m_walked = m_lastEnd = 0;
    m_nextIndex = 0;
    m_marked.clear();
    m_tainted.clear();
    m_problem.clear();
    m_damaged = 0;
    m_firstDamaged = 0;
    Open();
}

bool StatementCursor::Next(GeneralStatementEntry& out) {
    if (!m_store.IsOpen()) m_ended = true;
    StoreReader r(m_store);
    while (!m_ended) {
        std::uint32_t off = 0;
        if (m_index.Remaining() < 4 || !StoreReader(m_index).U32(off)) {
            m_ended = true;
            break;
        }
        const bool lastRecord = ++m_walked == m_records;
        RecordHead h;
        std::string command;
        bool ok = off < m_store.Size() && m_store.Seek(off) && ReadHead(r, h);
        for (std::uint32_t i = 0; i < h.columns && ok; ++i) ok = ReadColumn(r, nullptr);
        if (ok && h.columns > 0) ok = ReadKeys(r, h.columns, nullptr);
        if (!ok || !ReadCommand(r, command)) {
            Damaged(off);
            continue;
        }
        const bool mine = EqualsNoCase(m_database, h.database) && EqualsNoCase(m_table, h.table);
        if (!mine && !lastRecord) continue;
        // The rest of the record: its statement's place, and the texts that follow a rename, mark or taint
        std::string time, code, newDatabase, newTable;
        std::uint64_t offset = 0;
        std::int32_t size = 0;
        const bool mark = EqualsNoCase(command, "mark"), taint = EqualsNoCase(command, "taint");
        ok = r.Fixed(time, 19) && r.U64(offset) && r.I32(size);
        if (ok && (mark || taint)) ok = r.Text(code);
        if (ok && EqualsNoCase(command, "rename")) ok = r.Text(newDatabase) && r.Text(newTable);
        if (!ok) {
            Damaged(off);
            continue;
        }
        if (lastRecord) m_lastEnd = m_store.Tell();
        if (!mine) continue;
        // The columns of a table the log names without making it are no statement
        if (EqualsNoCase(command, "define")) continue;
        // A mark belongs to the statement at its offset, a taint to the next statement of the table
        if (mark || taint) {
            if (mark)
                m_marked.push_back({offset, std::move(code)});
            else
                m_tainted = std::move(code);
            continue;
        }
        // An ALTER ... RENAME is one statement though it leaves two records
        if (m_hasLast && m_lastOffset == offset) continue;
        m_hasLast = true;
        m_lastOffset = offset;
        out.index = m_nextIndex++;
        out.time = std::move(time);
        out.offset = offset;
        out.size = size;
        out.rolledBack = m_rolledBack && m_rolledBack(offset);
        out.mark = std::move(m_tainted);
        m_tainted.clear();
        for (auto it = m_marked.begin(); it != m_marked.end();) {
            if (it->first == offset) {
                out.mark = std::move(it->second);
                it = m_marked.erase(it);
            } else {
                it = it->first < offset ? m_marked.erase(it) : std::next(it);
            }
        }
        out.increment = out.autoOffset = 1;
        if (m_step) std::tie(out.increment, out.autoOffset) = m_step(offset);
        return true;
    }
    return false;
}

std::string StatementCursor::Problem() const {
    if (!m_problem.empty() || !m_store.IsOpen()) return m_problem;
    // What the walk could not read so far: a store cut short or a damaged record, and once it ended, an index
    // that ends inside an entry or before the store does
    std::string why;
    if (m_damaged > 0)
        why = std::to_string(m_damaged) + (m_damaged == 1 ? " record" : " records") + " of " +
              std::to_string(m_records) + " could not be read (the first at byte " + std::to_string(m_firstDamaged) +
              " of " + std::to_string(m_store.Size()) + ")";
    else if (m_ended && m_index.Size() % 4 != 0)
        why = "its index ends inside an entry";
    else if (m_ended && m_walked == m_records && m_lastEnd != m_store.Size())
        why = "its index ends before the store does";
    if (why.empty()) return {};
    return "The general log working store is damaged or cut short: " + why + ". Any statements of " + m_shownName +
           " it held there are not listed.";
}

bool StatementCursor::Seek(std::uint32_t index, GeneralStatementEntry& out) {
    if (m_nextIndex > index) Rewind();
    while (Next(out))
        if (out.index == index) return true;
    return false;
}

}  // namespace velquor::genlog
