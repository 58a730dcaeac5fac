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
    StoreIndex storeIndex(indexPath);
    ReadOnlyFile store;
    if (storePath.empty() || !store.Open(storePath)) return;
    if (index < 0 || static_cast<std::size_t>(index) >= tables.size()) return;
    GeneralLogInfo* rec = tables[static_cast<std::size_t>(index)].get();
    StoreReader r(store);
    std::vector<std::pair<std::uint64_t, std::string>> marked;  // marks waiting for their statement
    std::string tainted;                                         // a taint waiting for the next statement
    for (std::uint32_t off = 0; storeIndex.Next(off);) {
        if (!store.Seek(off)) continue;
        RecordHead h;
        if (!ReadHead(r, h)) continue;
        bool ok = true;
        for (std::uint32_t i = 0; i < h.columns && ok; ++i) ok = ReadColumn(r, nullptr);
        if (ok && h.columns > 0) ok = ReadKeys(r, h.columns, nullptr);
        std::string command;
        if (!ok || !ReadCommand(r, command)) continue;
        if (!EqualsNoCase(rec->StoreDatabase(), h.database) || !EqualsNoCase(rec->StoreTable(), h.table)) continue;
        // The columns of a table the log names without making it are no statement
        if (EqualsNoCase(command, "define")) continue;
        std::string time;
        std::uint64_t offset = 0;
        std::int32_t size = 0;
        if (!r.Fixed(time, 19) || !r.U64(offset) || !r.I32(size)) continue;
        // A mark belongs to the statement at its offset, a taint to the next statement of the table
        if (EqualsNoCase(command, "mark") || EqualsNoCase(command, "taint")) {
            std::string code;
            if (!r.Text(code)) continue;
            if (EqualsNoCase(command, "mark")) marked.push_back({offset, code});
            else tainted = code;
            continue;
        }
        // An ALTER ... RENAME is one statement though it leaves two records
        if (!rec->m_arrStatementOffsets.empty() && rec->m_arrStatementOffsets.back() == offset) continue;
        rec->m_arrStatementTimes.push_back(std::move(time));
        rec->m_arrStatementOffsets.push_back(offset);
        rec->m_arrStatementSizes.push_back(size);
        rec->m_arrStatementRolledBack.push_back(rolledBack && rolledBack(offset) ? 1 : 0);
        const auto statement = static_cast<std::uint32_t>(rec->m_arrStatementOffsets.size() - 1);
        if (!tainted.empty()) {
            rec->m_arrStatementMarks.push_back({statement, tainted});
            tainted.clear();
        }
        for (auto it = marked.begin(); it != marked.end();) {
            if (it->first == offset) {
                rec->m_arrStatementMarks.push_back({statement, it->second});
                it = marked.erase(it);
            } else {
                it = it->first < offset ? marked.erase(it) : std::next(it);
            }
        }
        if (step) {
            const auto [increment, autoOffset] = step(offset);
            if (increment != 1 || autoOffset != 1)
                rec->m_arrStatementSteps.push_back(
                    {static_cast<std::uint32_t>(rec->m_arrStatementOffsets.size() - 1), increment, autoOffset});
        }
    }
}

}  // namespace velquor::genlog
