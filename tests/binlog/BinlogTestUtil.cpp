/*
 * Gives the binary-log tests two views of the same events, the engine's and that of mysqlbinlog,
 * and the means to compare them. ScanRun runs the parser over files and loads the working stores
 * it leaves through ReadStore, while ReferenceRows runs mysqlbinlog and ParseReferenceRows splits
 * its output into rows. SameAsReference then checks a decoded value against a printed one, after
 * ReferenceText has turned the printed form into the engine's. DecodeTable, ListTable and
 * SaveBinaryTables drive the engine for tables of a scan. They work on the global app object and
 * leave most of what they set there, though the last two put back the window and engine pointers
 * they replace.
 */
#include "BinlogTestUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "binlog/BinLogInfo.h"
#include "binlog/BinlogValues.h"

namespace velquor::test {
namespace fs = std::filesystem;

namespace {

// A cursor over a store's bytes with a sticky failure: once a read would pass the end, ok turns
// false, and later reads return zero or an empty string without moving. A caller can therefore
// read a run of fields and test ok once at the end. It refers to the string, which must outlive
// it.
struct Reader {
    const std::string& b;
    std::size_t p = 0;
    bool ok = true;
    std::uint64_t U(int n) {
        if (!ok || p + static_cast<std::size_t>(n) > b.size()) {
            ok = false;
            return 0;
        }
        std::uint64_t v = 0;
        // Little-endian: the loop starts at the highest byte, so the bytes 34 12 give 0x12 and
        // then 0x1234.
        for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[p + static_cast<std::size_t>(i)]);
        p += static_cast<std::size_t>(n);
        return v;
    }
    std::string S(std::uint64_t n) {
        if (!ok || p + n > b.size()) {
            ok = false;
            return {};
        }
        std::string s = b.substr(p, n);
        p += n;
        return s;
    }
    std::string T1() {
        // A length byte of 255 announces a two-byte length instead. A text of 300 bytes is thus
        // stored as FF 2C 01 and then its bytes.
        std::uint64_t n = U(1);
        return S(n == 255 ? U(2) : n);
    }
};

}  // namespace

// Strips spaces but no tabs or line ends. A text of nothing but spaces gives an empty string.
std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// mysqlbinlog writes a string between quotes, bytes below 0x20 as \xNN
std::string Unquote(const std::string& s) {
    // The quotes are taken off only as a pair; a text without both is unescaped as it stands.
    std::string in = s.size() >= 2 && s.front() == '\'' && s.back() == '\'' ? s.substr(1, s.size() - 2) : s, out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Asks for the whole four-character escape, so a cut-off one at the end is copied
        // literally. For \x41 the two digits give "A", and i moves on by three here and one in the
        // loop header.
        if (in[i] == '\\' && i + 3 < in.size() + 0 && in[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(in.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += in[i];
        }
    }
    return out;
}

// "VARSTRING(40) meta=40" gives "VARSTRING". A comment with neither a space nor a parenthesis is
// returned whole.
std::string ReferenceType(const std::string& comment) { return comment.substr(0, comment.find_first_of(" (")); }

std::string ReferenceText(const std::string& rawRef, const std::string& comment, bool isUnsigned,
                          const std::vector<std::string>* members, bool binary) {
    std::string ref = Trim(rawRef);
    if (ref == "NULL") return "NULL";
    const std::string type = ReferenceType(comment);
    if (type == "TINYINT" || type == "SHORTINT" || type == "MEDIUMINT" || type == "INT" || type == "LONGINT") {
        // A negative value is printed with its unsigned reading behind it: "-1 (255)" gives "-1"
        // for a signed column and "255" for an unsigned one. A plain "5" has no parenthesis and
        // serves for both.
        std::string signedText = ref.substr(0, ref.find(' '));
        std::size_t p = ref.find('(');
        std::string unsignedText = p == std::string::npos ? signedText : ref.substr(p + 1, ref.find(')') - p - 1);
        return isUnsigned ? unsignedText : signedText;
    }
    if (type == "TIMESTAMP") {
        // Printed as seconds since the epoch. The whole seconds are turned into a UTC date and
        // time, and a fraction is appended as printed: "1.25" is one second past the epoch,
        // followed by ".25".
        std::size_t dot = ref.find('.');
        std::int64_t secs = std::stoll(ref.substr(0, dot));
        return "'" + binlog::UtcDateTimeText(secs) + (dot == std::string::npos ? "" : ref.substr(dot)) + "'";
    }
    if (type == "DATE") {  // printed with colons: '2019:09:09'
        std::replace(ref.begin(), ref.end(), ':', '-');
        return ref;
    }
    if (type == "ENUM" && members) {  // printed as the member's number
        // Members are numbered from 1, so 2 picks members[1]; 0 or a number past the list gives an
        // empty text. Without a member list this branch is skipped, and the printed number itself
        // is returned at the end.
        std::size_t n = std::stoul(ref);
        return n >= 1 && n <= members->size() ? (*members)[n - 1] : std::string();
    }
    if (type == "SET" && members) {  // printed as the bits, highest first: b'00000101'
        // Cuts off b' and the closing quote, then reads the bits from the right, where the first
        // member stands. With members a, b, c the value b'00000101' has bits 0 and 2 set and gives
        // "a,c".
        std::string bits = ref.substr(2, ref.size() - 3), m;
        for (std::size_t i = 0; i < bits.size(); ++i)
            if (bits[bits.size() - 1 - i] == '1' && i < members->size()) m += (m.empty() ? "" : ",") + (*members)[i];
        return m;
    }
    if (type == "BIT") {  // b'101': the number the bits make
        std::uint64_t n = 0;
        // b'101' runs through 1, 2 and 5.
        for (char c : ref.substr(2, ref.size() - 3)) n = n * 2 + (c == '1');
        return std::to_string(n);
    }
    // These are compared as printed, including the quotes that date and time values carry.
    if (type == "DECIMAL" || type == "DATETIME" || type == "TIME" || type == "FLOAT" || type == "DOUBLE") return ref;
    // strings and blobs
    const std::string bytes = Unquote(ref);
    return binary ? binlog::HexText(bytes) : bytes;
}

bool SameText(const std::string& got, const std::string& rawRef, const std::string& comment, bool isUnsigned,
              const std::vector<std::string>* members, bool binary) {
    const std::string type = ReferenceType(comment);
    const std::string want = ReferenceText(rawRef, comment, isUnsigned, members, binary);
    // NULL is kept out of the numeric comparison because strtod reads that word as 0, which would
    // make it equal to a real zero.
    if ((type == "FLOAT" || type == "DOUBLE") && want != "NULL" && got != "NULL") {
        double a = std::strtod(got.c_str(), nullptr), b = std::strtod(want.c_str(), nullptr);
        // Relative for large values and absolute below 1: a reference of 1000 allows a difference
        // of 0.01, one of 0.5 allows 0.00001.
        return std::fabs(a - b) <= 1e-5 * std::max(1.0, std::fabs(b));
    }
    return got == want;
}

// Whether a decoded value is the value the reference decoder printed (its type comment says how it prints it).
bool SameAsReference(const BinValue& v, const std::string& rawRef, const std::string& comment, bool isUnsigned,
                     std::string& why, const std::vector<std::string>* members) {
    std::string ref = Trim(rawRef);
    // Filled in before any verdict, so it holds a text after a match too; the return value alone
    // tells the result.
    why = "ours " + v.m_strText + " / " + v.m_strSql + ", reference " + ref + " (" + comment + ")";
    if (ref == "NULL") return v.m_bNull;
    if (v.m_bNull) return false;
    const std::string type = ReferenceType(comment);
    if (!SameText(v.m_strText, rawRef, comment, isUnsigned, members, v.m_bBinary)) {
        // a BIT may show the bits themselves
        if (type != "BIT" || v.m_strText != ref) return false;
    }
    // The shown text has already matched within the tolerance; the digits of the SQL form are not
    // compared.
    if (type == "FLOAT" || type == "DOUBLE") return true;
    if ((type == "ENUM" || type == "SET") && members) return v.m_strSql == binlog::SqlQuote(v.m_strText);
    if (type == "BIT") return true;
    // A binary value stands in the SQL as a "?" placeholder with its bytes carried beside it, so
    // the bytes are what is compared with the reference.
    if (v.m_bBinary) return v.m_strSql == "?" && v.m_strBytes == Unquote(ref);
    const bool quoted = type == "TIMESTAMP" || type == "DATE" || type == "DATETIME" || type == "TIME";
    const bool number = type == "TINYINT" || type == "SHORTINT" || type == "MEDIUMINT" || type == "INT" ||
                        type == "LONGINT" || type == "DECIMAL";
    // Date and time texts already include their quotes and numbers need none, so SQL and shown
    // text must be identical. Passing them through SqlQuote would add a second pair.
    if (quoted || number) return v.m_strSql == v.m_strText;
    return v.m_strSql == binlog::SqlQuote(v.m_strText);
}

// Reads records until the data ends or a read fails. Whole records before the failure are kept and
// the broken one is dropped; empty data counts as complete.
std::vector<StoreRecord> ReadStore(const fs::path& path, bool* complete) {
    std::string data = ReadWholeFile(path);
    Reader r {data};
    std::vector<StoreRecord> out;
    while (r.ok && r.p < data.size()) {
        StoreRecord s;
        s.database = r.S(r.U(2));
        s.table = r.S(r.U(2));
        s.columns = static_cast<int>(r.U(2));
        // Testing ok here ends the loop at the first failed column instead of running on to a
        // count that may be as high as 65535.
        for (int i = 0; i < s.columns && r.ok; ++i) {
            s.columnNames.push_back(r.S(r.U(2)));
            s.columnTypes.push_back(r.T1());
            // Fields the tests do not use still have to be read to reach the next one. Here three
            // of them, five bytes in total, are passed over in one read.
            r.U(1 + 2 + 2);
            r.T1();
            r.U(4);
            std::uint64_t n = r.U(1);
            // The same 255 escape as for short texts, here for the number of strings to skip.
            if (n == 255) n = r.U(2);
            for (std::uint64_t k = 0; k < n; ++k) r.S(r.U(2));
            s.binlogTypes.push_back(static_cast<int>(r.U(1)));
            r.U(2);
            r.T1();
            r.T1();
            s.defaults.push_back(r.S(r.U(4)));
            s.defaultKinds.push_back(static_cast<int>(r.U(1)));
            // Stored one higher than the identity, so a stored 0 becomes -1, which means the
            // column has none.
            s.columnIds.push_back(static_cast<int>(r.U(4)) - 1);
        }
        std::uint64_t keys = r.U(2);
        for (std::uint64_t k = 0; k < keys && r.ok; ++k) {
            std::vector<int> parts;
            std::uint64_t n = r.U(2);
            for (std::uint64_t i = 0; i < n && r.ok; ++i) parts.push_back(static_cast<int>(r.U(2)));
            s.uniqueKeys.push_back(std::move(parts));
        }
        s.hasPrimaryKey = r.U(1) == 1;
        std::string tag = r.S(5);
        if (tag == "Shape" && r.ok) {  // the table's definition after its last event, no event itself
            s.shape = true;
            out.push_back(std::move(s));
            continue;
        }
        // With an unknown tag the length of the rest cannot be told, so there is no next record to
        // find and reading stops.
        if (tag != "Query") r.ok = false;
        // A fixed six bytes, filled up with spaces; Kinds strips them.
        s.kind = r.S(6);
        s.time = r.T1();
        s.position = r.U(8);
        s.size = static_cast<std::uint32_t>(r.U(4));
        s.file = r.S(r.U(4));
        s.format = r.T1();
        s.context = r.S(r.U(4));
        s.suspect = r.U(1) == 1;
        if (r.ok) out.push_back(std::move(s));
    }
    if (complete) *complete = r.ok;
    return out;
}

void ScanRun::Scan(const std::vector<fs::path>& files) {
    CVelquorApp& app = TheApp();
    app.m_arrBinaryLogs.clear();
    for (const auto& f : files) app.m_arrBinaryLogs.push_back(f.string());
    app.m_strBinlogPath = files.empty() ? std::string() : files.front().string();
    engine->m_hNotifyWnd = &target;
    // Builds the texts while the message is being handled, from the table list as it is at that
    // moment. A second message adds its tables behind the first one's. The handler stays installed
    // after Scan returns and refers to this ScanRun.
    target.onSend = [this, &app](std::uint32_t msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        if (msg == WM_BUILD_LOG_TREE)
            for (const auto& t : app.m_arrBinLogTables)
                treeTables.push_back(t->m_strDatabase + "." + t->m_strTable + " (" +
                                     std::to_string(t->m_arrColumns.size()) + " columns)");
        return 0;
    };
    engine->Binlog().ParseBinaryLogs(files.empty() ? std::string() : files.front().parent_path().string());
    std::string folder = engine->Binlog().BinlogStoreFolder();
    std::error_code ec;
    // The error code keeps a missing store folder from throwing: the loop then has nothing to
    // visit and stores stays as it was.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        stores[entry.path().filename().string()] = ReadStore(entry.path());
}

std::vector<std::string> ScanRun::Kinds(const std::string& store) const {
    // An unknown store name gives the same empty list as a store without records.
    std::vector<std::string> out;
    auto it = stores.find(store);
    if (it == stores.end()) return out;
    for (const auto& r : it->second) {
        // A shape record is not an event and has no position, so it is listed as the bare word, in
        // its place among the others.
        if (r.shape) {
            out.push_back("shape");
            continue;
        }
        std::string k = r.kind;
        while (!k.empty() && k.back() == ' ') k.pop_back();
        out.push_back(k + "@" + std::to_string(r.position));
    }
    return out;
}

std::optional<std::vector<RefRow>> ReferenceRows(const fs::path& file) {
    std::string cmd = "mysqlbinlog -vv --base64-output=decode-rows '" + file.string() + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[65536];
    // Appends by the count read rather than as a C string, so zero bytes in the output survive.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    // popen starts a shell, which succeeds even if mysqlbinlog is not installed, so it is the
    // empty output that shows it could not run. An exit status other than zero does not discard
    // rows that were printed.
    if (pclose(p) == -1 || out.empty()) return std::nullopt;
    return ParseReferenceRows(out);
}

std::vector<RefRow> ParseReferenceRows(const std::string& out) {
    std::vector<RefRow> rows;
    std::istringstream in(out);
    std::string line;
    std::uint64_t at = 0;
    int part = 0;  // 1 values (SET of insert, WHERE), 2 after (SET of update)
    while (std::getline(in, line)) {
        // The position applies to the rows that follow until the next such line, so the rows of
        // one event share it.
        if (line.rfind("# at ", 0) == 0) {
            at = std::stoull(line.substr(5));
            continue;
        }
        if (line.rfind("### ", 0) != 0) continue;
        std::string s = line.substr(4);
        // Opens a new row; skip is the length of the leading keywords, so that the table name is
        // left.
        auto start = [&](const char* kind, std::size_t skip) {
            RefRow r;
            r.kind = kind;
            r.table = s.substr(skip);
            r.eventPos = at;
            rows.push_back(r);
        };
        // The comma joins both actions under the one condition: the row is opened and its first
        // image becomes the current one.
        if (s.rfind("INSERT INTO ", 0) == 0) start("INSERT", 12), part = 1;
        else if (s.rfind("UPDATE ", 0) == 0) start("UPDATE", 7), part = 1;
        else if (s.rfind("DELETE FROM ", 0) == 0) start("DELETE", 12), part = 1;
        else if (s == "SET") part = rows.empty() || rows.back().kind != "UPDATE" ? 1 : 2;
        else if (s == "WHERE") part = 1;
        else if (s.rfind("  @", 0) == 0 && !rows.empty()) {
            std::size_t eq = s.find('=');
            std::size_t c = s.rfind(" /* ");
            std::string v = s.substr(eq + 1, c == std::string::npos ? std::string::npos : c - eq - 1);
            std::string comment = c == std::string::npos ? std::string() : s.substr(c + 4, s.size() - c - 7);
            const int column = std::atoi(s.substr(3, eq - 3).c_str());
            if (part == 2) {
                rows.back().after.push_back(v);
                rows.back().afterColumns.push_back(column);
                rows.back().afterComments.push_back(comment);
            } else {
                rows.back().values.push_back(v);
                rows.back().comments.push_back(comment);
                rows.back().columns.push_back(column);
            }
        }
    }
    return rows;
}

}  // namespace velquor::test

#include "BinlogBuilder.h"
#include "FrmBuilder.h"
#include "binlog/BinlogFormat.h"

namespace velquor::test {

DecodedTable DecodeTable(CRecoveryEngine& e, const std::string& database, const std::string& table,
                         const RunRequest& request) {
    CVelquorApp& app = TheApp();
    DecodedTable out;
    e.Binlog().LoadBinlogTableColumns("", table, database);
    if (app.m_arrBinLogTables.empty()) return out;
    // The table just loaded is taken to be the last in the list, so earlier entries may stay.
    int index = static_cast<int>(app.m_arrBinLogTables.size()) - 1;
    BinLogInfo* t = app.m_arrBinLogTables.back().get();
    e.m_pCurBinTable = t;
    app.m_strCurDatabase = t->m_strDatabase;
    app.m_strCurTableName = t->m_strTable;
    e.Binlog().LoadBinlogTableStatements(index, database, table);
    e.Binlog().m_bBinRecordPass = 0;
    for (std::size_t i = 0; i < t->m_arrEventOffsets.size(); ++i) {
        if (t->EventFormat(i) != "ROW") continue;
        // Events of one table can lie in different log files, so the file is opened anew for each
        // event. One that cannot be opened is skipped.
        e.m_fileLog.Close();
        if (!e.m_fileLog.Open(t->EventFile(i))) continue;
        e.Binlog().m_strBinLogPath = t->EventFile(i);
        e.Binlog().m_ullBinPos = t->m_arrEventOffsets[i];
        // Path, position and remaining bytes must describe the same event, and the file must stand
        // at that position, before the decoder is called.
        e.Binlog().m_ullBinBytesLeft = e.m_fileLog.Size() - e.Binlog().m_ullBinPos;
        e.m_fileLog.Seek(e.Binlog().m_ullBinPos);
        e.Binlog().DecodeBinlogRowsEvent(request);
        e.m_fileLog.Close();
    }
    for (const binlog::DecodedStatement& s : e.Binlog().m_arrBinStatements) {
        // Rows and times are added only for statements with a full row, the other lists for each
        // statement. So rows[i] belongs to times[i], but not necessarily to texts[i].
        if (s.full) out.rows.push_back(*s.full);
        out.texts.push_back(s.text);
        out.kinds.push_back(s.kind);
        if (s.full) out.times.push_back(s.time);
        out.positions.push_back(s.position);
        out.imageValues.push_back(s.values);
        out.imageBefore.push_back(s.before);
    }
    return out;
}

RowAsLogged AsLogged(const BinDecodedRow& r, const BinLogInfo& t) {
    RowAsLogged d;
    // No event names means the row was logged under the table's own columns. The result points
    // into r rather than copying its values, so r must outlive it.
    if (r.m_arrEventNames.empty()) {
        for (const auto* c : t.m_arrColumns) d.names.push_back(c->m_strName);
        d.values = &r.m_arrValues;
        d.before = &r.m_arrBefore;
    } else {
        d.names = r.m_arrEventNames;
        d.values = &r.m_arrEventValues;
        d.before = &r.m_arrEventBefore;
    }
    return d;
}

std::string IntAndVarcharFrm(const std::vector<std::pair<std::string, bool>>& columns) {
    FrmBuilder b;
    b.Version(10).LegacyDbType(12).CreateOptions(9).TableCharset(8).ServerVersion(50744);
    // The length is given because the literal contains zero bytes, at the first of which a plain C
    // string would end: 4 bytes, the 6 letters and 6 more make 16.
    b.Extra(std::string("\0\0\x06\0InnoDB\0\0\0\0\0\0", 16));
    for (const auto& [name, varchar] : columns) {
        FrmColumnSpec c;
        c.name = name;
        c.collation = 8;
        c.null = true;
        // {"id", false} becomes an INT and {"name", true} a VARCHAR(10), in the order of the list.
        if (!varchar) {
            c.type = 3, c.length = 11, c.packFlag = 0x801B, c.value = FrmBuilder::Le(0, 4);
        } else {
            c.type = 15, c.length = 10, c.packFlag = 0x8000, c.value = FrmBuilder::VarChar("", 10);
        }
        b.Column(c);
    }
    return b.Build();
}

std::filesystem::path WriteCreatePrelude(const std::filesystem::path& dir,
                                         const std::vector<std::pair<std::string, std::string>>& creates) {
    BinlogBuilder b(true);
    // The format description has to come first, as in any binary log. The statements follow in the
    // order given, each under its own database.
    b.FormatDescription(1);
    StatusVars v;
    v.Flags2(0).SqlMode(0).Catalog("std").Charset(33, 33, 8);
    for (const auto& [db, sql] : creates) b.Query(1, 1, 0, v, db, sql);
    // The name is fixed, so a second call with the same folder writes to the same path.
    auto path = dir / "prelude.000001";
    b.WriteTo(path);
    return path;
}

}  // namespace velquor::test

#include <thread>

#include "app/Dialogs.h"
#include "app/RecoverThread.h"

namespace velquor::test {

std::vector<structQueryListAll> ListTable(CRecoveryEngine& engine, RecordingTarget& window,
                                          const std::string& database, const std::string& table) {
    std::vector<structQueryListAll> listed;
    MessageTarget* was = engine.m_hNotifyWnd;
    engine.m_hNotifyWnd = &window;
    // Kept to be put back below: the handler installed next refers to the local list and must not
    // stay after the return.
    auto onSend = window.onSend;
    window.onSend = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t l) -> std::intptr_t {
        if (msg == WM_ADD_QUERY_ROWS)
            for (const auto& entry : ListedEntriesOf(l)) listed.push_back(entry);
        return 0;
    };
    // Emptied so that the table loaded next is at index 0, the index passed to
    // RecoverSelectedTable.
    TheApp().m_arrBinLogTables.clear();
    engine.Binlog().LoadBinlogTableColumns("", table, database);
    EXPECT_EQ(TheApp().m_arrBinLogTables.size(), 1u);
    RunRequest browse;
    browse.kind = LogKind::Binary;
    engine.RecoverSelectedTable(browse, 0);
    window.onSend = onSend;
    engine.m_hNotifyWnd = was;
    return listed;
}

std::vector<std::string> SaveBinaryTables(CRecoveryEngine& engine, const std::vector<StructTableSel>& tables,
                                          int target, int layout, const std::filesystem::path& folder,
                                          const TestServer* server) {
    CVelquorApp& app = TheApp();
    ScriptedDialogs dialogs;
    // Runs when the worker opens the save dialog and fills in the answers a user would give. The
    // reference cast throws if another dialog type comes under this id.
    dialogs.On(IDD_SAVE_AS, [&](DialogProxy& d) {
        auto& dlg = dynamic_cast<CSaveAsDlg&>(d);
        dlg.m_answer.target = target;
        dlg.m_answer.layout = layout;
        dlg.m_answer.inserts = dlg.m_answer.deletes = dlg.m_answer.updates = true;
        if (server) {
            dlg.m_strHost = server->host;
            dlg.m_strUser = server->user;
            dlg.m_strPassword = server->password;
            dlg.m_strPort = server->port;
        }
        // what the dialog's OK makes for a file target: the run folder and its kinds' folders
        app.m_strDestination = folder.string() + "/";
        app.m_strRedoOutDir = app.m_strDestination + "Redo Logs/";
        app.m_strBinaryOutDir = app.m_strDestination + "Binary Logs/";
        app.m_strGeneralOutDir = app.m_strDestination + "General Logs/";
        if (IsFileTarget(target))
            for (const auto* dir : {&app.m_strRedoOutDir, &app.m_strBinaryOutDir, &app.m_strGeneralOutDir})
                std::filesystem::create_directories(*dir);
        return IDOK;
    });
    RecordingTarget window;
    CRecoveryEngine* was = app.m_pEngine;
    MessageTarget* engineWindow = engine.m_hNotifyWnd;
    // The worker is given no engine of its own here, so the app object must point to the one that
    // did the scan before the thread starts.
    app.m_pEngine = &engine;
    app.m_bBinlogResults = 1;
    CRecoverThread* t = CRecoverThread::Begin();
    t->m_hNotifyWnd = &window;
    RunRequest request;
    request.saving = true;
    request.tickedBinary = true;
    request.binaryTables = tables;
    app.m_bIdle = 0;
    app.m_bStop = 0;
    t->Resume(request);
    // EXPECT rather than ASSERT: a function that returns a value cannot use ASSERT, and the
    // pointers below have to be put back even after a timeout.
    EXPECT_TRUE(window.WaitForCompletion());
    while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Put back once the count of progress threads is zero. The recording window is local, so
    // nothing may refer to it after the return.
    app.m_pEngine = was;
    engine.m_hNotifyWnd = engineWindow;
    // The app object outlives this call, so the password is not left in it for the next test.
    app.m_strPassword.clear();
    return window.LogLines();
}

}  // namespace velquor::test
