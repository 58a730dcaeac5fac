// The per-table working stores of the binary-log scan: registration (writing) and the loaders (reading).
//
// A store is a sequence of registrations, each a table record followed by a statement record; integers are
// little-endian, texts UTF-8 after a length field. Table record: database (2-byte length), table (2), column
// count (2), column entries. Column entry: name (2), type (1), type code (1 byte), length (2 bytes), scale (2),
// null text (1), auto-increment (4 bytes), value count (1 byte; 255 means a 2-byte count follows), values (2
// each), then the row-image layout: binlog type (1 byte), binlog metadata (2 bytes), attribute text (1),
// character set (1), then the default: its text (4) and its kind (1 byte, FrmDefaultKind), then the column's
// identity through the table's ALTER TABLEs plus one (4 bytes; 0: none). After the column
// entries the unique keys: their count (2 bytes), per key its column count (2 bytes) and 0-based column
// positions (2 bytes each), then 1 byte that is 1 when the first key is the primary key. Statement record: "Query", the kind in six characters, time (1), position (8 bytes), size
// (4 bytes), binary log path (4), format (1), then 1 byte that is 1 when the event's checksum (or that of its
// Table_map) does not match its bytes. A one-byte length of 255 means a two-byte length follows.
// A shape record, written after the scan for a table changed after its last registration, is a table record
// with the definition in force at the end of the logs followed by "Shape" instead of a statement record; it
// names no event, and wherever it stands it, not a registration, gives the table's listed columns.
#include <algorithm>
#include <filesystem>

#include "binlog/BinlogFrmColumn.h"
#include "binlog/BinlogReader.h"
#include "binlog/BinlogShapes.h"
#include "binlog/BinlogWork.h"
#include "platform/Text.h"
#include "platform/WorkFolder.h"
#include "schema/FrmFile.h"
#include "schema/MySqlFileName.h"
#include "schema/SqlDefinition.h"
#include "schema/TableInfo.h"
#include "binlog/StatementParser.h"

namespace velquor {
namespace fs = std::filesystem;

namespace {

// An integer's n little-endian bytes, appended as one block (a scan writes a record per event).
template <std::size_t N>
void PutLE(std::string& b, std::uint64_t v) {
    char bytes[N];
    for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    b.append(bytes, N);
}
void PutU8(std::string& b, unsigned v) { b += static_cast<char>(v & 0xFF); }
void PutU16(std::string& b, unsigned v) { PutLE<2>(b, v); }
void PutU32(std::string& b, std::uint32_t v) { PutLE<4>(b, v); }
void PutU64(std::string& b, std::uint64_t v) { PutLE<8>(b, v); }
// At most `max` bytes, cut where a UTF-8 character starts.
std::string_view Cut(std::string_view s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}
void PutText1(std::string& b, std::string_view s) {
    s = Cut(s, 65535);
    if (s.size() < 255) {
        PutU8(b, static_cast<unsigned>(s.size()));
    } else {
        PutU8(b, 255);
        PutU16(b, static_cast<unsigned>(s.size()));
    }
    b += s;
}
void PutText2(std::string& b, std::string_view s) {
    s = Cut(s, 65535);
    PutU16(b, static_cast<unsigned>(s.size()));
    b += s;
}
void PutText4(std::string& b, std::string_view s) {
    PutU32(b, static_cast<std::uint32_t>(s.size()));
    b += s;
}

void PutColumn(std::string& b, const tempBinColumnInfo& c) {
    PutText2(b, c.m_strName);
    PutText1(b, c.m_strType);
    PutU8(b, c.m_byType);
    PutU16(b, c.m_nLength);
    PutU16(b, c.m_nScale);
    PutText1(b, c.m_strNull);
    PutU32(b, static_cast<std::uint32_t>(c.m_bAutoIncrement));
    std::size_t n = std::min<std::size_t>(c.m_arrValues.size(), 65535);
    if (n < 255) {
        PutU8(b, static_cast<unsigned>(n));
    } else {
        PutU8(b, 255);
        PutU16(b, static_cast<unsigned>(n));
    }
    for (std::size_t i = 0; i < n; ++i) PutText2(b, c.m_arrValues[i]);
    PutU8(b, c.m_byBinlogType);
    PutU16(b, c.m_nBinlogMeta);
    PutText1(b, c.m_strAttr);
    PutText1(b, c.m_strCharset);
    PutText4(b, c.m_strDefault);
    PutU8(b, c.m_byDefaultKind);
    PutU32(b, static_cast<std::uint32_t>(c.m_nColumnId + 1));
}

// Bounded reads of a store: a field is taken only when the bytes it needs are left; otherwise ok turns false.
class StoreReader {
public:
    StoreReader(ReadOnlyFile& f, std::uint64_t& left) : m_f(f), m_left(left) {}
    bool ok = true;

    // A store holds one record per event of its table, of a few dozen fields each: the fields are read where
    // the file's buffer holds them, not copied out of it one by one
    std::uint64_t Uint(int n) {
        if (!ok || m_left < static_cast<std::uint64_t>(n)) return Fail();
        const unsigned char* p = m_f.View(static_cast<std::size_t>(n));
        if (!p) return Fail();
        m_left -= static_cast<std::uint64_t>(n);
        return LoadLE(p, n);
    }
    std::string Bytes(std::uint64_t n) {
        if (!ok || m_left < n) {
            Fail();
            return {};
        }
        std::string s(static_cast<std::size_t>(n), '\0');
        if (n && !m_f.ReadExact(s.data(), s.size())) {
            Fail();
            return {};
        }
        m_left -= n;
        return s;
    }
    std::string Text1() {
        std::uint64_t n = Uint(1);
        if (n == 255) n = Uint(2);
        return Bytes(n);
    }
    std::string Text2() { return Bytes(Uint(2)); }
    std::string Text4() { return Bytes(Uint(4)); }
    // The same texts read into a string kept from one record to the next: no new string per field
    void BytesInto(std::string& s, std::uint64_t n) {
        if (!ok || m_left < n) {
            Fail();
            s.clear();
            return;
        }
        if (n <= kViewedText) {
            // (a view keeps the file's buffer at its size: only short texts are viewed)
            const unsigned char* p = n ? m_f.View(static_cast<std::size_t>(n)) : nullptr;
            if (n && !p) {
                Fail();
                s.clear();
                return;
            }
            s.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
            m_left -= n;
            return;
        }
        s.resize(static_cast<std::size_t>(n));
        if (!m_f.ReadExact(s.data(), s.size())) {
            Fail();
            s.clear();
            return;
        }
        m_left -= n;
    }
    void Text1Into(std::string& s) {
        std::uint64_t n = Uint(1);
        if (n == 255) n = Uint(2);
        BytesInto(s, n);
    }
    void Text2Into(std::string& s) { BytesInto(s, Uint(2)); }
    void Text4Into(std::string& s) { BytesInto(s, Uint(4)); }

private:
    static constexpr std::uint64_t kViewedText = 4096;
    std::uint64_t Fail() {
        ok = false;
        m_left = 0;
        return 0;
    }
    ReadOnlyFile& m_f;
    std::uint64_t& m_left;
};

struct StoredRegistration {
    std::string database, table;
    std::vector<tempBinColumnInfo> columns;
    std::vector<std::vector<int>> uniqueKeys;
    bool hasPrimaryKey = false;
    std::string kind, time, file, format, context;
    std::uint64_t position = 0;
    std::uint32_t size = 0;
    // Bit 0: the event's checksum does not match; the bits from kFateShift on: its transaction's fate
    // (TableEvent::fate), written over the record once its transaction's end is met
    std::uint8_t suspect = 0;
    bool shape = false;  // a shape record: no event
};

constexpr std::string_view kStatementTag = "Query", kShapeTag = "Shape";

// Reads one column into `c`, which may hold the column of an earlier record: every field is set anew.
bool ReadColumnEntry(StoreReader& r, tempBinColumnInfo& c) {
    r.Text2Into(c.m_strName);
    r.Text1Into(c.m_strType);
    c.m_byType = static_cast<std::uint8_t>(r.Uint(1));
    c.m_nLength = static_cast<std::uint16_t>(r.Uint(2));
    c.m_nScale = static_cast<std::uint16_t>(r.Uint(2));
    r.Text1Into(c.m_strNull);
    c.m_bAutoIncrement = static_cast<int>(r.Uint(4));
    std::uint64_t n = r.Uint(1);
    if (n == 255) n = r.Uint(2);
    c.m_arrValues.clear();
    for (std::uint64_t i = 0; i < n && r.ok; ++i) c.m_arrValues.push_back(r.Text2());
    c.m_byBinlogType = static_cast<std::uint8_t>(r.Uint(1));
    c.m_nBinlogMeta = static_cast<std::uint16_t>(r.Uint(2));
    r.Text1Into(c.m_strAttr);
    r.Text1Into(c.m_strCharset);
    r.Text4Into(c.m_strDefault);
    c.m_byDefaultKind = static_cast<std::uint8_t>(r.Uint(1));
    c.m_nColumnId = static_cast<int>(static_cast<std::int64_t>(r.Uint(4)) - 1);
    c.m_bFormer = false;
    // Not in the store: as a new column has them
    c.m_byCharset = 0;
    c.m_strComment.clear();
    c.m_byPackFlagHigh = 0;
    return r.ok;
}

// Reads the table record of the next registration (columns only when `columns` is set).
bool ReadTableRecord(StoreReader& r, StoredRegistration& s, bool columns) {
    r.Text2Into(s.database);
    r.Text2Into(s.table);
    std::uint64_t count = r.Uint(2);
    // The columns read into those of the record before (a store holds one record per event of the table)
    std::size_t used = 0;
    tempBinColumnInfo skipped;
    for (std::uint64_t i = 0; i < count && r.ok; ++i) {
        if (columns && used == s.columns.size()) s.columns.emplace_back();
        tempBinColumnInfo& c = columns ? s.columns[used] : skipped;
        c.m_nColumnIndex = static_cast<int>(i);
        if (ReadColumnEntry(r, c) && columns) ++used;
    }
    s.columns.resize(used);
    s.uniqueKeys.clear();
    std::uint64_t keys = r.Uint(2);
    for (std::uint64_t k = 0; k < keys && r.ok; ++k) {
        std::vector<int> parts;
        std::uint64_t n = r.Uint(2);
        for (std::uint64_t i = 0; i < n && r.ok; ++i) parts.push_back(static_cast<int>(r.Uint(2)));
        if (columns) s.uniqueKeys.push_back(std::move(parts));
    }
    s.hasPrimaryKey = r.Uint(1) == 1;
    return r.ok;
}

bool ReadStatementRecord(StoreReader& r, StoredRegistration& s) {
    std::string tag = r.Bytes(kStatementTag.size());
    s.shape = r.ok && tag == kShapeTag;
    if (s.shape) {
        s.kind.clear(), s.time.clear(), s.file.clear(), s.format.clear(), s.context.clear();
        s.position = s.size = 0;
        s.suspect = 0;
        return true;
    }
    if (!r.ok || tag != kStatementTag) {
        r.ok = false;
        return false;
    }
    r.BytesInto(s.kind, 6);
    r.Text1Into(s.time);
    s.position = r.Uint(8);
    s.size = static_cast<std::uint32_t>(r.Uint(4));
    r.Text4Into(s.file);
    r.Text1Into(s.format);
    r.Text4Into(s.context);
    s.suspect = static_cast<std::uint8_t>(r.Uint(1));
    return r.ok;
}

void CopyColumn(const tempBinColumnInfo& s, BinColumnInfo& d) {
    d.m_strName = s.m_strName;
    d.m_arrValues = s.m_arrValues;
    d.m_strType = s.m_strType;
    d.m_strNull = s.m_strNull;
    d.m_strAttr = s.m_strAttr;
    d.m_byType = s.m_byType;
    d.m_nLength = s.m_nLength;
    d.m_nScale = s.m_nScale;
    d.m_bAutoIncrement = s.m_bAutoIncrement;
    d.m_byCharset = s.m_byCharset;
    d.m_byPackFlagHigh = s.m_byPackFlagHigh;
    d.m_strDefault = s.m_strDefault;
    d.m_byDefaultKind = s.m_byDefaultKind;
    d.m_byBinlogType = s.m_byBinlogType;
    d.m_nBinlogMeta = s.m_nBinlogMeta;
    d.m_strCharset = s.m_strCharset;
    d.m_nColumnId = s.m_nColumnId;
    d.m_bFormer = s.m_bFormer;
}

std::unique_ptr<BinLogInfo> MakeTable(const std::string& db, const std::string& table,
                                      const std::vector<tempBinColumnInfo>& cols,
                                      const std::vector<std::vector<int>>& keys, bool primary) {
    auto t = std::make_unique<BinLogInfo>();
    for (const auto& c : cols) {
        t->AppendColumn();
        CopyColumn(c, *t->m_pLastColumn);
        t->m_arrColumns.push_back(t->m_pLastColumn);
    }
    t->m_strDatabase = db;
    t->m_strTable = table;
    t->m_arrUniqueKeys = keys;
    t->m_bHasPrimaryKey = primary;
    return t;
}

void PutTableRecord(std::string& b, const std::string& database, const std::string& table,
                    const std::vector<tempBinColumnInfo>* columns, const std::vector<std::vector<int>>& keys,
                    bool hasPrimaryKey) {
    PutText2(b, database);
    PutText2(b, table);
    std::size_t n = columns ? std::min<std::size_t>(columns->size(), 65535) : 0;
    PutU16(b, static_cast<unsigned>(n));
    for (std::size_t i = 0; i < n; ++i) PutColumn(b, (*columns)[i]);
    std::size_t nk = std::min<std::size_t>(keys.size(), 65535);
    PutU16(b, static_cast<unsigned>(nk));
    for (std::size_t k = 0; k < nk; ++k) {
        const auto& parts = keys[k];
        std::size_t m = std::min<std::size_t>(parts.size(), 65535);
        PutU16(b, static_cast<unsigned>(m));
        for (std::size_t i = 0; i < m; ++i) PutU16(b, static_cast<unsigned>(parts[i]));
    }
    PutU8(b, hasPrimaryKey ? 1 : 0);
}

void PutStatementRecord(std::string& b, const std::string& kind, const std::string& timeText, std::uint64_t position,
                        std::uint64_t size, const std::string& file, const std::string& format,
                        const std::string& context, std::uint8_t suspect) {
    b += kStatementTag;
    std::string k = kind.substr(0, 6);
    k.resize(6, ' ');
    b += k;
    PutText1(b, timeText);
    PutU64(b, position);
    PutU32(b, static_cast<std::uint32_t>(size));
    PutText4(b, file);
    PutText1(b, format);
    PutText4(b, context);
    PutU8(b, suspect);  // last: a transaction's end writes its fate over it
}

}  // namespace

std::string BinlogWork::Key(const std::string& database, const std::string& table) {
    return ToLowerAscii(database) + std::string(1, '\0') + ToLowerAscii(table);
}

namespace binlog {

BinlogScanner::BinlogScanner() : m_work(std::make_unique<BinlogWork>()) {}
BinlogScanner::~BinlogScanner() {
    m_host = nullptr;  // the owner is going: nothing is said any more
    CloseStores();
}

void BinlogScanner::Use(const ScanSettings& settings, ScanHost& host, const std::atomic<int>& stop) {
    m_settings = settings;
    m_host = &host;
    m_stop = &stop;
}

std::string StoreFolder(const std::string& base) {
    if (base.empty()) return {};
    return (fs::path(base) / "binlog").string();
}

std::string StorePath(const std::string& folder, const std::string& database, const std::string& table) {
    if (folder.empty()) return {};
    // Names compare without regard to case everywhere, so one table has one store whatever case a log uses.
    std::string name = binlog::EncodeFileName(ToLowerAscii(database)) + "@" + binlog::EncodeFileName(ToLowerAscii(table));
    if (name.size() > 200) {
        // Too long for a file name: a shortened name made unique by a hash of the whole
        std::uint64_t h = 1469598103934665603ULL;
        for (unsigned char ch : name) h = (h ^ ch) * 1099511628211ULL;
        name = name.substr(0, 150) + Format("~%016llx", static_cast<unsigned long long>(h));
    }
    fs::path p = fs::path(folder) / name;
    if (!PathIsInside(p, folder)) return {};
    return p.string();
}

void BinlogScanner::CloseStores(ReaderHost& host) {
    ScanHost* was = m_host;
    for (auto& [path, file] : m_work->stores)
        if (file && !file->Close() && m_work->storeErrors.insert(path).second)
            host.Log(Format("The working store %s could not be written: %s", path.c_str(), file->LastError().c_str()));
    m_work->stores.clear();
    m_host = was;
}

void BinlogScanner::CloseStores() {
    for (auto& [path, file] : m_work->stores)
        if (file && !file->Close() && m_work->storeErrors.insert(path).second && m_host)
            m_host->Log(Format("The working store %s could not be written: %s", path.c_str(),
                               file->LastError().c_str()));
    m_work->stores.clear();
}

void BinlogScanner::Register(const std::string& database, const std::string& table, const std::string& timeText,
                             std::uint64_t position, std::uint64_t size, const std::string& format,
                             const std::string& kind, const ScanSettings& settings, ScanHost& host,
                             const std::atomic<int>& stop) {
    Use(settings, host, stop);
    RegisterStatement(database, table, timeText, position, size, format, kind);
}

void BinlogScanner::RegisterStatement(const std::string& database, const std::string& table,
                                      const std::string& timeText, std::uint64_t position, std::uint64_t size,
                                      const std::string& format, const std::string& kind) {
    BinTableState& st = ScanTable(database, table);
    if (EqualsNoCase(kind, "create")) NoteCreate(st, table, nullptr);
    const BinTableDef* def = st.def.columns.empty() ? nullptr : &st.def;
    RegisterWithColumns(st, timeText, position, size, format, kind, def ? &def->columns : nullptr, def);
}

BinTableState& BinlogScanner::ScanTable(const std::string& database, const std::string& table) {
    BinlogWork& w = *m_work;
    auto [it, added] = w.tables.try_emplace(BinlogWork::Key(database, table));
    BinTableState& st = it->second;
    if (added) {
        st.database = database;
        st.table = st.name = table;
        st.storePath = StorePath(m_settings.storeFolder, database, table);
        LookUpDefinition(st);
    }
    return st;
}

namespace {

void ColumnFromFrmField(tempBinColumnInfo& c, const FrmFieldInfo& f) {
    BinColumnFromFrmField(c, f);
    c.m_byDefaultKind = f.m_byDefaultKind;
}

// The unique keys of a key-part list whose parts of one key are adjacent (m_nKeyParts each, 1-based columns).
void UniqueKeysOf(const std::vector<KeysInformation>& parts, BinTableDef& d) {
    for (std::size_t i = 0; i < parts.size();) {
        const KeysInformation& k = parts[i];
        std::size_t n = std::max<std::size_t>(k.m_nKeyParts, 1);
        bool primary = k.m_strKeyType == "Primary Key", unique = primary || k.m_strKeyType == "Unique Key";
        std::vector<int> cols;
        for (std::size_t j = i; j < i + n && j < parts.size(); ++j)
            if (parts[j].m_nColumn >= 1 && parts[j].m_nColumn <= d.columns.size())
                cols.push_back(parts[j].m_nColumn - 1);
        if (unique && cols.size() == n && !(primary && d.hasPrimaryKey)) {
            auto at = primary ? d.uniqueKeys.begin() : d.uniqueKeys.end();
            d.uniqueKeyNames.insert(d.uniqueKeyNames.begin() + (at - d.uniqueKeys.begin()), primary ? "PRIMARY" : "");
            d.uniqueKeys.insert(at, std::move(cols));
            d.hasPrimaryKey = d.hasPrimaryKey || primary;
        }
        i += n;
    }
}

}  // namespace

namespace {

// Whether the engine a .frm names by its legacy type byte (offset 3) undoes rows at a rollback: not HEAP (6),
// ISAM (7), MRG_ISAM (8), MyISAM (9), MRG_MYISAM (10), ARCHIVE (16), CSV (17), FEDERATED (18), BLACKHOLE (19),
// Aria (27); InnoDB (12) and whatever else does (the server's default engine).
bool FrmEngineTransactional(std::uint8_t legacyType) {
    switch (legacyType) {
    case 6: case 7: case 8: case 9: case 10: case 16: case 17: case 18: case 19: case 27: return false;
    default: return true;
    }
}

}  // namespace

void BinlogScanner::LookUpDefinition(BinTableState& st) {
    st.def = BinTableDef();
    st.source = BinDefSource::None;
    st.transactional = true;
    if (EqualsNoCase(st.database, "mysql")) return;
    // A MySQL 5.x folder keeps the table's last definition in its .frm
    if (!m_settings.dataFolder.empty()) {
        auto path = FrmPathFor(m_settings.dataFolder, st.database, st.table, nullptr);
        std::error_code ec;
        if (path && fs::is_regular_file(*path, ec) && fs::file_size(*path, ec) <= kMaxFrmFileSize) {
            ReadOnlyFile f;
            std::string bytes;
            if (f.Open(*path)) {
                bytes.resize(static_cast<std::size_t>(f.Size()));
                bytes.resize(f.Read(bytes.data(), bytes.size()));
            }
            FrmDefinition d = ParseFrm(bytes);
            if (d.m_status == FrmDefinition::kOk && d.HasColumns()) {
                st.transactional = bytes.size() < 4 || FrmEngineTransactional(static_cast<std::uint8_t>(bytes[3]));
                for (const FrmFieldInfo& fld : d.m_arrFields) {
                    tempBinColumnInfo c;
                    ColumnFromFrmField(c, fld);
                    c.m_nColumnIndex = static_cast<int>(st.def.columns.size());
                    st.def.columns.push_back(std::move(c));
                }
                UniqueKeysOf(d.m_arrKeys, st.def);
                st.def.NumberColumns();
                st.source = BinDefSource::Frm;
                return;
            }
        }
    }
    // A MySQL 8.0 folder keeps it in its data dictionary
    const TableInfo* t = m_host->DictionaryTable(st.database, st.table);
    if (!t) return;
    for (const ColumnInfo* c = t->m_pFirstColumn; c; c = c->m_pNext) {
        tempBinColumnInfo b;
        b.m_strName = c->m_strName;
        b.m_arrValues = c->m_arrValues;
        b.m_strType = c->m_strType;
        b.m_strNull = c->m_strNull;
        b.m_strAttr = c->m_strAttr;
        b.m_byType = c->m_byType;
        b.m_nLength = c->m_nLength;
        b.m_nScale = c->m_nScale;
        b.m_bAutoIncrement = c->m_bAutoIncrement;
        b.m_byCharset = c->m_byCharset;
        b.m_strComment = c->m_strComment;
        b.m_strDefault = c->m_strDefault;
        b.m_byDefaultKind = c->m_byDefaultKind;
        b.m_nColumnIndex = static_cast<int>(st.def.columns.size());
        st.def.columns.push_back(std::move(b));
    }
    UniqueKeysOf(t->m_arrKeys, st.def);
    st.def.NumberColumns();
    st.transactional = sql::EngineIsTransactional(t->m_strEngine);
    if (!st.def.columns.empty()) st.source = BinDefSource::Dictionary;
}

void BinlogScanner::NoteCreate(BinTableState& st, const std::string& writtenName, const CreateTableStatement* ct) {
    BinlogWork& w = *m_work;
    // Every CREATE of a name makes a table of its own: the first keeps the name, the k-th is name_k
    // The table this CREATE replaces had its shapes: they are named after the scan, in its own store
    if ((st.source == BinDefSource::Frm || st.source == BinDefSource::Dictionary) && st.shapes.size() > 1)
        w.walks.push_back({st.database, st.name, st.storePath, st.registrations, st.def, std::move(st.shapes)});
    st.shapes.clear();
    st.registrations = 0;
    int& count = w.creates[BinlogWork::Key(st.database, st.table)];
    int k = ++count;
    // events of the name before its first CREATE in these logs belong to an earlier table of that name
    if (k == 1 && (st.rowsEvents || st.statements)) k = ++count;
    // names that differ only in case are one table; each CREATE's table is listed as that CREATE spells it
    st.name = k == 1 ? writtenName : writtenName + "_" + std::to_string(k);
    // its own store, so that browsing the table by its registered name finds its events
    st.storePath = StorePath(m_settings.storeFolder, st.database, st.name);
    st.dropped = false;
    if (ct && !ct->columns.empty()) {
        st.def = BinTableDef();
        st.def.columns = ct->columns;
        st.def.uniqueKeys = ct->uniqueKeys;
        st.def.uniqueKeyNames = ct->uniqueKeyNames;
        st.def.hasPrimaryKey = ct->hasPrimaryKey;
        st.def.NumberColumns();
        st.source = BinDefSource::Log;
    } else if (st.source == BinDefSource::Log) {
        LookUpDefinition(st);  // a text this reader could not follow: the folder's definition, if any
    }
    m_created.push_back({st.database, st.name});
}

void BinlogScanner::RegisterWithColumns(BinTableState& st, const std::string& timeText, std::uint64_t position,
                                        std::uint64_t size, const std::string& format, const std::string& kind,
                                        const std::vector<tempBinColumnInfo>* columns, const BinTableDef* keys) {
    BinlogWork& w = *m_work;
    const std::string& database = st.database;
    const std::string& path = st.storePath;
    OutputFile* out = nullptr;
    if (!path.empty()) {
        auto it = w.stores.find(path);
        if (it == w.stores.end()) {
            if (w.stores.size() >= 64) CloseStores();  // keep the number of open files small
            auto f = std::make_unique<OutputFile>();
            if (f->OpenAppend(path)) {
                out = f.get();
                w.stores.emplace(path, std::move(f));
            } else if (w.storeErrors.insert(path).second) {
                m_host->Log(Format("The working store of %s.%s could not be opened: %s", database.c_str(),
                                   st.table.c_str(), f->LastError().c_str()));
            }
        } else {
            out = it->second.get();
        }
    } else if (w.storeErrors.insert(BinlogWork::Key(database, st.table)).second) {
        m_host->Log(Format("No working store can be made for %s.%s: its events are not recorded", database.c_str(),
                           st.table.c_str()));
    }
    if (!out) return;
    if (columns && columns->empty()) columns = nullptr;

    // One buffer for every registration of the scan: the record is built in room it already has
    static thread_local std::string rec;
    rec.clear();
    static const std::vector<std::vector<int>> noKeys;
    PutTableRecord(rec, database, st.name, columns, columns && keys ? keys->uniqueKeys : noKeys,
                   columns && keys && keys->hasPrimaryKey);

    // The tree shows a table once, from its first registration
    if (w.published.insert(BinlogWork::Key(database, st.name)).second) {
        static const std::vector<tempBinColumnInfo> none;
        m_host->ShowTable(MakeTable(database, st.name, columns ? *columns : none,
                                    keys && columns ? keys->uniqueKeys : std::vector<std::vector<int>>(),
                                    keys && columns && keys->hasPrimaryKey));
    }

    PutStatementRecord(rec, kind, timeText, position, size, m_strBinLogPath, format, m_strStatementContext,
                       m_byEventSuspect);
    if (out->Write(rec)) {
        ++st.registrations;
        st.changedSinceRegistration = false;
        // Inside a transaction its end decides the fate written into the record's last byte
        std::uint64_t& bytes = w.storeBytes[path];
        // (a CREATE TABLE commits what came before it and is never undone)
        if (w.inTransaction && !EqualsNoCase(kind, "CREATE"))
            w.openTransaction.push_back({path, bytes + rec.size() - 1, m_byEventSuspect, st.transactional});
        bytes += rec.size();
    } else if (w.storeErrors.insert(path).second)
        m_host->Log(Format("The working store %s could not be written: %s", path.c_str(), out->LastError().c_str()));
}

namespace {

// Rewrites a store with the columns of the shape each rows-event registration belongs to; the number of
// registrations given the columns of a shape that could not be told. False with the reason when the store
// cannot be read or written whole; the store then stays as it was.
bool RewriteWithShapes(const BinShapeWalk& walk, const BinShapeNaming& naming, const std::atomic<int>& stop,
                       int& untold, std::string& error) {
    untold = 0;
    ReadOnlyFile in;
    if (!in.Open(walk.storePath)) {
        error = in.LastError();
        return false;
    }
    std::uint64_t left = in.Size();
    StoreReader r(in, left);
    const std::string tmp = walk.storePath + ".shapes";
    OutputFile out;
    if (!out.Create(tmp)) {
        error = out.LastError();
        return false;
    }
    std::vector<int> starts;
    for (const auto& sh : walk.shapes) starts.push_back(sh.firstRegistration);
    StoredRegistration s;
    std::string rec;
    int index = 0;
    bool ok = true;
    while (left > 0 && ok) {
        if (stop) {
            error = "the scan was stopped";
            ok = false;
            break;
        }
        if (!ReadTableRecord(r, s, true) || !ReadStatementRecord(r, s)) {
            error = "it ends inside a record";
            ok = false;
            break;
        }
        if (s.shape) {  // no registration: it stays as it is
            rec.clear();
            PutTableRecord(rec, s.database, s.table, &s.columns, s.uniqueKeys, s.hasPrimaryKey);
            rec += kShapeTag;
            if (!out.Write(rec)) error = out.LastError(), ok = false;
            continue;
        }
        std::size_t k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin());
        const BinShapeColumns* shape = k > 0 ? &naming.shapes[k - 1] : nullptr;
        if (shape && s.format == "ROW" && !s.columns.empty() && s.columns.front().m_byBinlogType != 0 &&
            shape->columns.size() == s.columns.size()) {
            std::vector<tempBinColumnInfo> cols = shape->columns;
            for (std::size_t i = 0; i < cols.size(); ++i) {  // the layout as this event's Table_map gave it
                cols[i].m_byBinlogType = s.columns[i].m_byBinlogType;
                cols[i].m_nBinlogMeta = s.columns[i].m_nBinlogMeta;
            }
            s.columns = std::move(cols);
            s.uniqueKeys = shape->uniqueKeys;
            s.hasPrimaryKey = shape->hasPrimaryKey;
            if (k - 1 < naming.certainFrom) ++untold;
        }
        rec.clear();
        PutTableRecord(rec, s.database, s.table, &s.columns, s.uniqueKeys, s.hasPrimaryKey);
        PutStatementRecord(rec, s.kind, s.time, s.position, s.size, s.file, s.format, s.context, s.suspect);
        if (!out.Write(rec)) {
            error = out.LastError();
            ok = false;
        }
        ++index;
    }
    if (ok && index != walk.registrations) {
        error = Format("it holds %d registrations where the scan wrote %d", index, walk.registrations);
        ok = false;
    }
    in.Close();
    if (!out.Close() && ok) {
        error = out.LastError();
        ok = false;
    }
    std::error_code ec;
    if (ok) {
        fs::rename(tmp, walk.storePath, ec);
        if (ec) error = ec.message(), ok = false;
    }
    if (!ok) fs::remove(tmp, ec);
    return ok;
}

}  // namespace

void BinlogScanner::NameEarlierShapes() {
    BinlogWork& w = *m_work;
    for (auto& [key, st] : w.tables)
        if ((st.source == BinDefSource::Frm || st.source == BinDefSource::Dictionary) && st.shapes.size() > 1)
            w.walks.push_back({st.database, st.name, st.storePath, st.registrations, st.def, std::move(st.shapes)});
    for (const BinShapeWalk& walk : w.walks) {
        if (Stopped()) break;
        if (walk.storePath.empty() || w.storeErrors.count(walk.storePath)) continue;  // reported already
        bool rows = false;
        for (const auto& sh : walk.shapes) rows = rows || !sh.mapColumns.empty();
        if (!rows) continue;  // statements only: they are read by their own text
        BinShapeNaming naming = NameFolderShapes(walk.last, walk.shapes);
        for (const std::string& note : naming.notes)
            m_host->Log(Format("Binary logs: %s.%s: %s", walk.database.c_str(), walk.table.c_str(), note.c_str()));
        int untold = 0;
        std::string error;
        if (!RewriteWithShapes(walk, naming, *m_stop, untold, error))
            m_host->Log(Format("The working store %s could not be given the columns of the earlier shapes of "
                               "%s.%s (%s); its rows events keep the columns of its last shape where they have as "
                               "many", walk.storePath.c_str(), walk.database.c_str(), walk.table.c_str(),
                               error.c_str()));
        else if (untold)
            m_host->Log(Format("Binary logs: %s.%s: %s; its %d rows events before that are shown with the columns "
                               "their Table_map gives (@1, @2, ... where it names none)", walk.database.c_str(),
                               walk.table.c_str(), naming.why.c_str(), untold));
    }
    w.walks.clear();
}

void BinlogScanner::RecordListedShapes() {
    BinlogWork& w = *m_work;
    for (const auto& [key, st] : w.tables) {
        // a table with no registration has no store to list it from; one without a definition keeps its events'
        if (!st.changedSinceRegistration || st.def.columns.empty() || st.registrations == 0) continue;
        if (st.storePath.empty() || w.storeErrors.count(st.storePath)) continue;  // reported already
        std::string rec;
        PutTableRecord(rec, st.database, st.name, &st.def.columns, st.def.uniqueKeys, st.def.hasPrimaryKey);
        rec += kShapeTag;
        OutputFile out;
        if (!out.OpenAppend(st.storePath) || !out.Write(rec) || !out.Close()) {
            w.storeErrors.insert(st.storePath);
            m_host->Log(Format("The working store %s could not be given the definition of %s.%s after its last "
                               "ALTER TABLE (%s); the table is listed with the columns of its last event",
                               st.storePath.c_str(), st.database.c_str(), st.name.c_str(), out.LastError().c_str()));
        }
    }
}

std::unique_ptr<BinLogInfo> LoadTableColumns(const std::string& path, const std::string& table,
                                             const std::string& database, const std::atomic<int>& stop) {
    if (path.empty()) return nullptr;
    ReadOnlyFile f;
    if (!f.Open(path)) return nullptr;
    std::uint64_t left = f.Size();
    StoreReader r(f, left);
    // The table's shape at the end of the logs names its columns: its shape record where it has one (a change
    // after its last event), else the last registration of it that knows them. Its row-image layout comes from
    // the last rows event of that shape.
    StoredRegistration found, rows, s;
    bool haveTable = false, haveRows = false, haveShape = false;
    // Every shape the table's registrations were written with, each once, the latest last: the table is listed
    // with the columns of all of them, so that no logged value is without its column.
    std::vector<std::vector<tempBinColumnInfo>> shapes;
    auto sameShape = [](const std::vector<tempBinColumnInfo>& a, const std::vector<tempBinColumnInfo>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].m_nColumnId != b[i].m_nColumnId || a[i].m_strName != b[i].m_strName) return false;
        return true;
    };
    auto noteShape = [&](const std::vector<tempBinColumnInfo>& columns) {
        if (columns.empty() || (!shapes.empty() && sameShape(shapes.back(), columns))) return;
        auto seen = std::find_if(shapes.begin(), shapes.end(), [&](const auto& k) { return sameShape(k, columns); });
        if (seen != shapes.end()) {
            std::rotate(seen, seen + 1, shapes.end());
            return;
        }
        shapes.push_back(columns);
    };
    while (left > 0 && !stop) {
        bool complete = ReadTableRecord(r, s, true) && ReadStatementRecord(r, s);
        if (!complete) break;
        if (!EqualsNoCase(s.database, database) || !EqualsNoCase(s.table, table)) continue;
        noteShape(s.columns);
        if (s.shape) {
            found = s;
            haveShape = haveTable = true;
            continue;
        }
        if (!haveShape && (!haveTable || !s.columns.empty())) found = s;
        haveTable = true;
        if (!s.columns.empty() && s.columns.front().m_byBinlogType != 0) {
            rows = s;
            haveRows = true;
        }
    }
    f.Close();
    if (!haveTable) return nullptr;
    // a shape that came after every rows event of the table: those were laid out by an earlier one
    if (haveShape) haveRows = false;
    // (only from a rows event of the same columns: one of an earlier shape lays out other columns)
    auto sameNames = [&] {
        for (std::size_t i = 0; i < found.columns.size(); ++i)
            if (!EqualsNoCase(found.columns[i].m_strName, rows.columns[i].m_strName)) return false;
        return true;
    };
    if (haveRows && rows.columns.size() == found.columns.size() && sameNames()) {
        for (std::size_t i = 0; i < found.columns.size(); ++i) {
            auto& d = found.columns[i];
            const auto& l = rows.columns[i];
            d.m_byBinlogType = l.m_byBinlogType;
            d.m_nBinlogMeta = l.m_nBinlogMeta;
            if (d.m_strCharset.empty()) d.m_strCharset = l.m_strCharset;
            if (d.m_strAttr.empty()) d.m_strAttr = l.m_strAttr;
            if (d.m_arrValues.empty()) d.m_arrValues = l.m_arrValues;
        }
    }
    BinColumnUnion every = EveryColumn(found.columns, shapes);
    std::vector<std::vector<int>> keys;
    for (const auto& k : found.uniqueKeys) {
        std::vector<int> parts;
        for (int p : k)
            if (p >= 0 && static_cast<std::size_t>(p) < every.lastAt.size())
                parts.push_back(every.lastAt[static_cast<std::size_t>(p)]);
        if (parts.size() == k.size()) keys.push_back(std::move(parts));
    }
    return MakeTable(found.database, found.table, every.columns, keys, found.hasPrimaryKey && !keys.empty());
}

namespace {

// Whether the stored columns lay out a rows event as `layout` does (the fields BinLayoutColumn compares).
bool SameLayout(const BinLayout& layout, const std::vector<tempBinColumnInfo>& columns) {
    if (layout.size() != columns.size()) return false;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const BinLayoutColumn& l = layout[i];
        const tempBinColumnInfo& c = columns[i];
        if (l.id != c.m_nColumnId || l.type != c.m_byBinlogType || l.meta != c.m_nBinlogMeta ||
            l.length != c.m_nLength ||
            l.scale != c.m_nScale || l.charset != c.m_strCharset || l.name != c.m_strName ||
            l.typeName != c.m_strType || l.attr != c.m_strAttr || l.members != c.m_arrValues)
            return false;
    }
    return true;
}

}  // namespace

namespace {

// The row-image layout of the rows event of registration `s` noted in `w` where it differs from the layout of the
// event before it in its binary log (`lastLayout`). The registration's columns are moved out.
void NoteLayout(EventLayouts& w, std::map<std::string, int>& lastLayout, StoredRegistration& s) {
    if (s.format != "ROW" || s.columns.empty() || s.columns.front().m_byBinlogType == 0) return;
    // Most events keep the layout of the one before in their binary log: nothing to build for them
    auto last = lastLayout.find(s.file);
    if (last != lastLayout.end() && SameLayout(w.layouts[static_cast<std::size_t>(last->second)], s.columns)) return;
    BinLayout layout;
    for (auto& c : s.columns)
        layout.push_back({c.m_byBinlogType, c.m_nBinlogMeta, std::move(c.m_strCharset), std::move(c.m_strName),
                          std::move(c.m_strType), std::move(c.m_strAttr), c.m_nLength, c.m_nScale,
                          std::move(c.m_arrValues), c.m_nColumnId});
    if (last == lastLayout.end() || !(w.layouts[static_cast<std::size_t>(last->second)] == layout)) {
        auto same = std::find(w.layouts.begin(), w.layouts.end(), layout);
        int idx = static_cast<int>(same - w.layouts.begin());
        if (same == w.layouts.end()) w.layouts.push_back(std::move(layout));
        w.layoutAt[s.file][s.position] = idx;
        lastLayout[s.file] = idx;
    }
}

std::string CutStoreLine(const std::string& path) {
    return Format("The working store %s ends inside a record; the records before it are kept", path.c_str());
}

}  // namespace

// ---- a table's events one at a time ----

struct TableEventReader::Work {
    explicit Work(std::size_t buffer) : file(buffer) {}
    ReadOnlyFile file;
    std::uint64_t left = 0;
    StoreReader reader{file, left};
    StoredRegistration record;  // read into again for each record: its texts keep their room
    std::string path, database, table;
    std::size_t next = 0;  // the index the next event of the table gets
    std::string problem;
};

TableEventReader::TableEventReader() = default;
TableEventReader::~TableEventReader() = default;

bool TableEventReader::Open(const std::string& path, const std::string& database, const std::string& table) {
    // A record is a few hundred bytes: a small buffer reads many of them at once
    m_work = std::make_unique<Work>(kBufferBytes);
    Work& w = *m_work;
    w.path = path;
    w.database = database;
    w.table = table;
    if (path.empty() || !w.file.Open(path)) return false;
    w.left = w.file.Size();
    return true;
}

void TableEventReader::Close() { m_work.reset(); }

bool TableEventReader::Next(TableEvent& out, const std::atomic<int>& stop) {
    if (!m_work || !m_work->file.IsOpen()) return false;
    Work& w = *m_work;
    StoredRegistration& s = w.record;
    while (w.left > 0 && !stop) {
        if (!ReadTableRecord(w.reader, s, true) || !ReadStatementRecord(w.reader, s)) {
            w.problem = CutStoreLine(w.path);
            w.file.Close();
            return false;
        }
        if (s.shape || !EqualsNoCase(s.database, w.database) || !EqualsNoCase(s.table, w.table)) continue;
        out.index = w.next++;
        out.offset = s.position;
        out.size = static_cast<int>(s.size);
        out.file = s.file;
        out.time = s.time;
        out.format = s.format;
        out.context = s.context;
        out.suspect = (s.suspect & kSuspectFlag) != 0;
        out.fate = static_cast<std::uint8_t>(s.suspect >> kFateShift);
        return true;
    }
    return false;
}

const std::string& TableEventReader::Problem() const {
    static const std::string none;
    return m_work ? m_work->problem : none;
}

// ---- a listed table's entries one at a time ----

bool PositionStoreReader::Open(const std::string& path) {
    m_next = 0;
    m_left = 0;
    if (path.empty() || !m_file.Open(path)) return false;
    m_left = m_file.Size();
    return true;
}

bool PositionStoreReader::Next(TableEvent& out, int& number, const std::atomic<int>& stop) {
    if (!m_file.IsOpen() || m_left == 0 || stop) return false;
    StoreReader r(m_file, m_left);
    number = static_cast<std::int32_t>(r.Uint(4));
    out.offset = r.Uint(8);
    r.Text4Into(out.file);
    r.Text4Into(out.format);
    // (the size's upper half holds the entry's fate, which the list's mark shows)
    const std::uint64_t sizeAndFate = r.Uint(8);
    out.size = static_cast<std::int32_t>(sizeAndFate & 0xFFFFFFFFu);
    out.fate = static_cast<std::uint8_t>(sizeAndFate >> 32);
    r.Text4Into(out.time);
    r.Text4Into(out.context);
    out.suspect = false;
    if (!r.ok) {
        m_file.Close();
        return false;
    }
    out.index = m_next++;
    return true;
}

bool PositionStoreReader::Find(int recordNumber, TableEvent& out, const std::atomic<int>& stop) {
    int number = -1;
    // The store numbers its records from 0 without a gap: the record is found when it is where its number says
    while (Next(out, number, stop))
        if (number == recordNumber) return out.index == static_cast<std::size_t>(recordNumber);
    return false;
}

namespace {

// Reads the store at `path` through and hands each registration of `table` of `database` to `onEvent` (none when
// `database` is null) before its layout is noted; returns the layouts. A store that ends inside a record is said
// to the host.
template <class OnEvent>
std::shared_ptr<EventLayouts> WalkTableEvents(const std::string& path, const std::string* database,
                                              const std::string* table, ReaderHost& host,
                                              const std::atomic<int>& stop, OnEvent onEvent) {
    auto layouts = std::make_shared<EventLayouts>();
    ReadOnlyFile f(TableEventReader::kBufferBytes);
    if (path.empty() || !f.Open(path)) return layouts;
    std::uint64_t left = f.Size();
    StoreReader r(f, left);
    std::map<std::string, int> lastLayout;  // per binary log: the layout of its last rows event
    StoredRegistration s;
    while (left > 0 && !stop) {
        if (!ReadTableRecord(r, s, true) || !ReadStatementRecord(r, s)) {
            host.Log(CutStoreLine(path));
            break;
        }
        if (s.shape || !database || !EqualsNoCase(s.database, *database) || !EqualsNoCase(s.table, *table)) continue;
        onEvent(s);
        NoteLayout(*layouts, lastLayout, s);
    }
    return layouts;
}

}  // namespace

TableStoreSummary ReadTableLayouts(const std::string& path, const std::string& database, const std::string& table,
                                   ReaderHost& host, const std::atomic<int>& stop) {
    TableStoreSummary summary;
    summary.layouts = WalkTableEvents(path, &database, &table, host, stop, [&](const StoredRegistration& s) {
        ++summary.events;
        summary.lastFormat = s.format;
    });
    return summary;
}

std::shared_ptr<const EventLayouts> LoadTableStatements(const std::string& path, BinLogInfo* t, ReaderHost& host,
                                                        const std::atomic<int>& stop) {
    return WalkTableEvents(path, t ? &t->m_strDatabase : nullptr, t ? &t->m_strTable : nullptr, host, stop,
                           [&](const StoredRegistration& s) {
                               t->AddEvent(s.position, static_cast<int>(s.size), s.file, s.time, s.format,
                                           (s.suspect & kSuspectFlag) != 0);
                               t->m_strFormat = s.format;
                           });
}

void LoadTransactions(const std::string& path, BinLogInfo* t, int recordNumber, const std::atomic<int>& stop) {
    ReadOnlyFile f;
    if (path.empty() || !f.Open(path)) return;
    std::uint64_t left = f.Size();
    StoreReader r(f, left);
    while (left > 0 && !stop) {
        int number = static_cast<std::int32_t>(r.Uint(4));
        std::uint64_t pos = r.Uint(8);
        std::string file = r.Text4();
        std::string format = r.Text4();
        int size = static_cast<std::int32_t>(r.Uint(8) & 0xFFFFFFFFu);
        std::string time = r.Text4();
        if (!r.ok) break;
        if (t) {
            t->AddEvent(pos, size, file, time, format, false);
            if (number == recordNumber) break;
        }
    }
    f.Close();
}

}  // namespace binlog
}  // namespace velquor
