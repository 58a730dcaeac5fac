// The binary-log table pass on its own: no application object, no window, no engine. The binary log of each real
// dml2 folder (MySQL 5.6.40 and 5.7.22) is scanned into working stores, and each harbor table is browsed through
// a recording sink. The truth is `mysqlbinlog -vv` of the same log, kept beside the fixtures: every row change it
// prints for the table is one entry, of its kind, in its order, and the position store finds each entry again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <algorithm>
#include <map>
#include <optional>

#include "BinlogBuilder.h"
#include "RecordingPassSink.h"
#include "RecordingScanHost.h"
#include "RedoTestSupport.h"
#include "app/binlog/BinlogTablePass.h"
#include "app/binlog/BinlogEnginePart.h"
#include "binlog/BinlogReader.h"
#include "output/EngineSavePart.h"
#include "output/RowBatchWriter.h"
#include "output/ServerConnection.h"
#include "platform/Text.h"

namespace velquor::test {
namespace {

namespace fs = std::filesystem;

// Per harbor table, the kinds of the row changes mysqlbinlog printed for the log, in order; a table dropped in the
// log is marked by a "DROP" among them.
std::map<std::string, std::vector<std::string>> LoggedKinds(const fs::path& text) {
    std::map<std::string, std::vector<std::string>> out;
    const std::string t = ReadWholeFile(text);
    for (std::size_t at = 0; at < t.size();) {
        std::size_t end = t.find('\n', at);
        if (end == std::string::npos) end = t.size();
        const std::string line = t.substr(at, end - at);
        at = end + 1;
        if (line.rfind("DROP TABLE `", 0) == 0) {
            const std::string table = line.substr(12, line.find('`', 12) - 12);
            out[table].push_back("DROP");
        }
        for (const char* kind : {"INSERT INTO", "UPDATE", "DELETE FROM"}) {
            const std::string head = std::string("### ") + kind + " `harbor`.`";
            if (line.rfind(head, 0) != 0) continue;
            out[line.substr(head.size(), line.size() - head.size() - 1)].push_back(std::string(kind).substr(0, 6));
        }
    }
    return out;
}

// One row change mysqlbinlog printed: its kind and its images in the order a click shows them (an update's row
// after it, then its row before), each a column's value as printed ("" where the value is not compared: a
// DECIMAL, a BLOB, a NULL, a string with an escape).
struct LoggedRow {
    std::string kind;
    std::vector<std::vector<std::string>> images;
    // The same images as a table of the server holds them once saved: NULL as no value, a DECIMAL as printed,
    // kNotStored where the value is not compared (a BLOB, an empty or escaped string).
    std::vector<std::vector<std::optional<std::string>>> stored;
};

const std::string kNotStored = "\x01not compared";

// A value as mysqlbinlog prints it, as the Data View shows it.
std::string ComparableValue(const std::string& printed, const std::string& type) {
    if (type.rfind("INT", 0) == 0 || type.rfind("SHORTINT", 0) == 0 || type.rfind("TINYINT", 0) == 0 ||
        type.rfind("MEDIUMINT", 0) == 0 || type.rfind("LONGINT", 0) == 0)
        return printed.substr(0, printed.find(' '));  // a negative value is followed by its unsigned reading
    if ((type.rfind("STRING", 0) == 0 || type.rfind("VARSTRING", 0) == 0) && printed.size() >= 2 &&
        printed.front() == '\'' && printed.back() == '\'' && printed.find('\\') == std::string::npos)
        return printed.substr(1, printed.size() - 2);
    return {};
}

std::optional<std::string> StoredValue(const std::string& printed, const std::string& type) {
    if (printed == "NULL") return std::nullopt;
    if (type.rfind("DECIMAL", 0) == 0) return printed;
    // A TEXT column holds the string as a VARCHAR does
    const std::string v = ComparableValue(printed, type.rfind("BLOB", 0) == 0 ? "VARSTRING" : type);
    return v.empty() ? kNotStored : v;
}

// Per harbor table, its row changes as mysqlbinlog -vv printed them, in order.
std::map<std::string, std::vector<LoggedRow>> LoggedRows(const fs::path& text) {
    std::map<std::string, std::vector<LoggedRow>> out;
    const std::string t = ReadWholeFile(text);
    LoggedRow* row = nullptr;
    std::vector<std::string> where, set, *image = nullptr;
    std::vector<std::optional<std::string>> storedWhere, storedSet, *stored = nullptr;
    auto finish = [&] {
        if (!row) return;
        if (!set.empty()) row->images.push_back(set), row->stored.push_back(storedSet);
        if (!where.empty()) row->images.push_back(where), row->stored.push_back(storedWhere);
        row = nullptr;
        where.clear();
        set.clear();
        storedWhere.clear();
        storedSet.clear();
        image = nullptr;
        stored = nullptr;
    };
    for (std::size_t at = 0; at < t.size();) {
        std::size_t end = t.find('\n', at);
        if (end == std::string::npos) end = t.size();
        const std::string line = t.substr(at, end - at);
        at = end + 1;
        if (line.rfind("###", 0) != 0) {
            finish();
            continue;
        }
        bool head = false;
        for (const char* kind : {"INSERT INTO", "UPDATE", "DELETE FROM"}) {
            const std::string h = std::string("### ") + kind + " `harbor`.`";
            if (line.rfind(h, 0) != 0) continue;
            finish();
            auto& rows = out[line.substr(h.size(), line.size() - h.size() - 1)];
            rows.push_back({ToLowerAscii(std::string(kind).substr(0, 6)), {}, {}});
            row = &rows.back();
            head = true;
        }
        if (head || !row) continue;
        if (line == "### WHERE") image = &where, stored = &storedWhere;
        else if (line == "### SET") image = &set, stored = &storedSet;
        else if (image && line.rfind("###   @", 0) == 0) {
            const std::size_t eq = line.find('='), comment = line.rfind(" /* ");
            if (eq == std::string::npos || comment == std::string::npos || comment < eq) continue;
            const std::string type = line.substr(comment + 4, line.find_first_of("( ", comment + 4) - comment - 4);
            const std::string printed = line.substr(eq + 1, comment - eq - 1);
            image->push_back(ComparableValue(printed, type));
            stored->push_back(StoredValue(printed, type));
        }
    }
    finish();
    return out;
}

struct Dml2Log {
    const char* archive;
    const char* version;
};

TEST(BinlogTablePass, BrowsingEachRealDml2TableListsEveryLoggedRowOnceInOrderWithoutTheApplication) {
    const auto fixtures = FixturesDir();
    for (const Dml2Log& f : {Dml2Log{"mysql-5.6.40-dml2-killed.tar.gz", "5.6.40"},
                             Dml2Log{"mysql-5.7.22-dml2-killed.tar.gz", "5.7.22"}}) {
        SCOPED_TRACE(f.archive);
        const fs::path* data = RealDataFolder(f.archive, "data-killed");
        if (!data || !fixtures) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
        const auto reference = LoggedKinds(*fixtures / "datadir" / "mysql-5.x-dml2" /
                                           ("mysql-" + std::string(f.version) + ".mysql-bin.000001.mysqlbinlog-vv.txt"));
        ASSERT_FALSE(reference.empty());

        TempDir dir;
        const std::atomic<int> stop{0};
        RecordingScanHost host;
        binlog::ScanSettings settings{binlog::StoreFolder(dir.Path().string()), data->string()};
        binlog::BinlogScanner scanner;
        scanner.Scan({(*data / "mysql-bin.000001").string()}, settings, host, stop);

        std::size_t tablesCompared = 0, rowsCompared = 0;
        for (const std::string& shown : host.shown) {
            const std::string database = shown.substr(0, shown.find('.')), table = shown.substr(shown.find('.') + 1);
            auto ref = reference.find(table);
            if (database != "harbor" || ref == reference.end()) continue;
            // A table dropped and created again is listed as two; its generations are another test's
            if (std::count(ref->second.begin(), ref->second.end(), "DROP")) continue;
            SCOPED_TRACE(table);
            const std::string path = binlog::StorePath(settings.storeFolder, database, table);
            auto t = binlog::LoadTableColumns(path, table, database, stop);
            ASSERT_TRUE(t);
            binlog::TableStoreSummary summary = binlog::ReadTableLayouts(path, database, table, host, stop);
            binlog::RowsDecoder decoder;
            decoder.UseLayouts(summary.layouts);
            binlog::TableEventReader events;
            ASSERT_TRUE(events.Open(path, database, table));
            ReadOnlyFile log;
            RecordingPassSink sink;
            const RunRequest request = RunRequest::Browse(LogKind::Binary);
            BinlogTablePass pass(request, *t, {events, summary.events, decoder, log, stop}, sink);
            const std::string store = (dir.Path() / (table + ".positions")).string();
            ASSERT_TRUE(pass.Browse(store));

            EXPECT_EQ(sink.database, "harbor");
            EXPECT_EQ(sink.table, table);
            EXPECT_TRUE(sink.progressFinished);
            EXPECT_EQ(pass.StatementsNotRead(), 0);
            std::vector<std::string> kinds;
            std::int64_t counted = 0;
            for (std::size_t i = 0; i < sink.entries.size(); ++i) {
                const structQueryListAll& e = sink.entries[i];
                EXPECT_EQ(e.m_strRecordId, std::to_string(i));
                EXPECT_EQ(e.m_strTableName, table);
                if (e.m_nType == 0) {
                    EXPECT_EQ(ToLowerAscii(e.m_strTransactionName), "create") << e.m_strQuery;
                    continue;
                }
                ++counted;
                kinds.push_back(ToUpperAscii(e.m_strTransactionName));
                // The row's statement names the table and its kind
                EXPECT_NE(e.m_strQuery.find(table), std::string::npos) << e.m_strQuery;
            }
            EXPECT_EQ(kinds, ref->second);
            EXPECT_EQ(sink.recordCount, counted);
            rowsCompared += kinds.size();
            ++tablesCompared;

            // Every entry is found again through the position store, by its number, at its event
            for (std::size_t i = 0; i < sink.entries.size(); ++i) {
                binlog::PositionStoreReader positions;
                ASSERT_TRUE(positions.Open(store));
                binlog::TableEvent ev;
                ASSERT_TRUE(positions.Find(static_cast<int>(i), ev, stop)) << i;
                EXPECT_EQ(ev.format, sink.entries[i].m_nType == 0 ? "STATEMENT" : "ROW");
                EXPECT_EQ(ev.time, sink.entries[i].m_strTime);
                EXPECT_EQ(ev.file, (*data / "mysql-bin.000001").string());
            }
            binlog::PositionStoreReader positions;
            ASSERT_TRUE(positions.Open(store));
            binlog::TableEvent ev;
            EXPECT_FALSE(positions.Find(static_cast<int>(sink.entries.size()), ev, stop));
        }
        EXPECT_GE(tablesCompared, 5u);
        EXPECT_GE(rowsCompared, 20u);
    }
}

// A scanned dml2 binary log and, per harbor table the pass compares, what a pass over it is built from.
struct ScannedDml2 {
    TempDir dir;
    const std::atomic<int> stop{0};
    RecordingScanHost host;
    binlog::ScanSettings settings;
    std::string log;
    explicit ScannedDml2(const fs::path& data)
        : settings{binlog::StoreFolder(dir.Path().string()), data.string()}, log((data / "mysql-bin.000001").string()) {
        binlog::BinlogScanner scanner;
        scanner.Scan({log}, settings, host, stop);
    }
};

struct TableInputs {
    std::unique_ptr<BinLogInfo> table;
    binlog::TableStoreSummary summary;
    binlog::RowsDecoder decoder;
    binlog::TableEventReader events;
    ReadOnlyFile log;
};

bool OpenTable(ScannedDml2& s, const std::string& database, const std::string& table, TableInputs& in) {
    const std::string path = binlog::StorePath(s.settings.storeFolder, database, table);
    in.table = binlog::LoadTableColumns(path, table, database, s.stop);
    if (!in.table) return false;
    in.summary = binlog::ReadTableLayouts(path, database, table, s.host, s.stop);
    in.decoder.UseLayouts(in.summary.layouts);
    return in.events.Open(path, database, table);
}

// The harbor tables of the log that mysqlbinlog shows changed and that were not dropped in it.
template <class Each>
std::size_t ForEachLoggedTable(ScannedDml2& s, const std::map<std::string, std::vector<LoggedRow>>& reference,
                               const std::map<std::string, std::vector<std::string>>& kinds, Each each) {
    std::size_t tables = 0;
    for (const std::string& shown : s.host.shown) {
        const std::string database = shown.substr(0, shown.find('.')), table = shown.substr(shown.find('.') + 1);
        auto ref = reference.find(table);
        auto k = kinds.find(table);
        if (database != "harbor" || ref == reference.end() || k == kinds.end()) continue;
        if (std::count(k->second.begin(), k->second.end(), "DROP")) continue;
        SCOPED_TRACE(table);
        TableInputs in;
        if (!OpenTable(s, database, table, in)) {
            ADD_FAILURE() << "the store of " << table << " cannot be read";
            continue;
        }
        each(table, in, ref->second);
        ++tables;
    }
    return tables;
}

fs::path Dml2Dump(const fs::path& fixtures, const char* version) {
    return fixtures / "datadir" / "mysql-5.x-dml2" / ("mysql-" + std::string(version) + ".mysql-bin.000001.mysqlbinlog-vv.txt");
}

// The cells of `shown` that mysqlbinlog's image prints comparably, compared; how many were.
std::size_t CompareImage(const std::vector<std::string>& shown, const std::vector<std::string>& logged) {
    EXPECT_EQ(shown.size(), logged.size());
    std::size_t compared = 0;
    for (std::size_t i = 0; i < shown.size() && i < logged.size(); ++i) {
        if (logged[i].empty()) continue;
        EXPECT_EQ(shown[i], logged[i]) << "column " << i + 1;
        ++compared;
    }
    return compared;
}

// Each real dml2 data folder with its mysqlbinlog dump and its server's version; false when the fixtures are absent.
template <class Each>
bool ForEachDml2Folder(Each each) {
    const auto fixtures = FixturesDir();
    for (const Dml2Log& f : {Dml2Log{"mysql-5.6.40-dml2-killed.tar.gz", "5.6.40"},
                             Dml2Log{"mysql-5.7.22-dml2-killed.tar.gz", "5.7.22"}}) {
        SCOPED_TRACE(f.archive);
        const fs::path* data = RealDataFolder(f.archive, "data-killed");
        if (!data || !fixtures) return false;
        each(*data, Dml2Dump(*fixtures, f.version), std::string(f.version));
    }
    return true;
}

// Each real dml2 log scanned, with mysqlbinlog's view of it (its rows and its kinds per table); false when the
// fixtures are absent.
template <class Each>
bool ForEachDml2Log(Each each) {
    return ForEachDml2Folder([&](const fs::path& data, const fs::path& dump, const std::string&) {
        ScannedDml2 s(data);
        each(s, LoggedRows(dump), LoggedKinds(dump));
    });
}

// The engine's binary-log part on its own, handed a context of the test's: what the scan shows the tree and
// reports, and what its loaders and rows decoder read back, per logged table.
struct PartOnItsOwn {
    TempDir dir;
    std::atomic<int> stop{0};
    std::string dataFolder;
    std::vector<std::string> logs;
    ReadOnlyFile logFile, storeFile;
    std::uint64_t filePos = 0;
    std::vector<std::unique_ptr<BinLogInfo>> tables;
    BinLogInfo* current = nullptr;
    int currentIndex = -1;
    std::string currentDatabase, currentTable;
    const RunRequest request = RunRequest::Browse(LogKind::Binary);
    std::vector<std::string> shown;  // "database.table" of each table the tree was shown, in order
    std::vector<std::uintptr_t> stages;
    std::vector<std::string> begun;
    std::optional<binlog::ScanResult> result;
    int filesScanned = 0;
    EngineBinlogPart part;

    explicit PartOnItsOwn(const fs::path& data)
        : dataFolder(data.string()), logs{(data / "mysql-bin.000001").string()} {
        BinlogPartContext c;
        c.privateFolder = [this] { return dir.Path().string(); };
        c.dataFolder = &dataFolder;
        c.logs = &logs;
        c.stop = &stop;
        c.logFile = &logFile;
        c.filePos = &filePos;
        c.storeFile = &storeFile;
        c.tables = &tables;
        c.currentTable = &current;
        c.currentIndex = &currentIndex;
        c.currentDatabase = &currentDatabase;
        c.currentTableName = &currentTable;
        c.progress = [this](std::uintptr_t stage, std::intptr_t) { stages.push_back(stage); };
        c.showTable = [this] {
            // The table shown is the only one of the list, and the current one
            ASSERT_EQ(tables.size(), 1u);
            EXPECT_EQ(current, tables.front().get());
            shown.push_back(current->m_strDatabase + "." + current->m_strTable);
        };
        c.fileScanned = [this] { ++filesScanned; };
        c.scanBegins = [this](const std::string& folder) { begun.push_back(folder); };
        c.scanned = [this](const binlog::ScanResult& r) { result = r; };
        part.UseContext(std::move(c));
    }
};

std::size_t CountLinesStarting(const std::string& text, const std::string& head) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, head.size(), head) == 0) ++n;
        const std::size_t end = text.find('\n', at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return n;
}

TEST(BinlogTablePass, TheBinlogPartScansARealDml2LogAndReadsEachTableBackWithACallersContextAndNoEngine) {
    const bool present = ForEachDml2Folder([&](const fs::path& data, const fs::path& dump, const std::string& version) {
        const auto reference = LoggedKinds(dump);
        ASSERT_FALSE(reference.empty());

        PartOnItsOwn s(data);
        s.part.ParseBinaryLogs(data.string());

        // The scan as mysqlbinlog saw the log: read through, rows events, every CREATE TABLE counted
        ASSERT_TRUE(s.result);
        const binlog::ScanResult& r = *s.result;
        EXPECT_EQ(s.begun, std::vector<std::string>{data.string()});
        EXPECT_EQ(r.lastFile, s.logs.front());
        EXPECT_EQ(r.bytes, fs::file_size(s.logs.front()));
        EXPECT_EQ(r.lastPos + r.lastBytesLeft, r.bytes);
        EXPECT_EQ(s.filePos, r.lastPos);
        EXPECT_EQ(r.serverVersion, version.substr(0, 3));
        EXPECT_TRUE(r.tableMaps);
        EXPECT_EQ(r.passedOver, 0);
        EXPECT_EQ(r.filesNotRead, 0);
        EXPECT_EQ(static_cast<std::size_t>(r.creates), CountLinesStarting(ReadWholeFile(dump), "CREATE TABLE "));
        EXPECT_EQ(s.filesScanned, 1);
        ASSERT_FALSE(s.stages.empty());
        EXPECT_EQ(s.stages.front(), kProgressCreate);
        EXPECT_EQ(s.stages.back(), kProgressFinish);
        EXPECT_TRUE(s.tables.empty());
        EXPECT_EQ(s.current, nullptr);

        std::size_t tablesCompared = 0;
        for (const auto& [table, kinds] : reference) {
            SCOPED_TRACE(table);
            const auto shown = std::count(s.shown.begin(), s.shown.end(), "harbor." + table);
            // A table dropped (and perhaps created again) has a store per generation; its generations are another
            // test's
            if (std::count(kinds.begin(), kinds.end(), "DROP")) {
                EXPECT_GE(shown, 1) << "shown to the tree";
                continue;
            }
            EXPECT_EQ(shown, 1) << "shown to the tree";

            // Its record appended to the context's tables, as the one being read
            s.part.LoadBinlogTableColumns("", table, "harbor");
            ASSERT_FALSE(s.tables.empty());
            ASSERT_EQ(s.current, s.tables.back().get());
            EXPECT_EQ(s.current->m_strTable, table);
            const int index = static_cast<int>(s.tables.size()) - 1;
            s.currentIndex = index;
            s.currentDatabase = "harbor";
            s.currentTable = table;

            // Its rows events decoded one by one: every row change the log holds for it, of its kind, in order
            binlog::TableEventReader events;
            const std::size_t n = s.part.OpenBinlogTableEvents(index, "harbor", table, events);
            s.part.m_arrBinStatements.clear();
            s.part.m_bBinRecordPass = 0;
            binlog::TableEvent ev;
            std::size_t read = 0;
            std::uint64_t lastEnd = 0;
            while (events.Next(ev, s.stop)) {
                ++read;
                if (ev.format != "ROW") continue;
                s.logFile.Close();
                ASSERT_TRUE(s.logFile.Open(ev.file));
                s.part.m_strBinLogPath = ev.file;
                s.part.m_ullBinPos = ev.offset;
                s.part.m_ullBinBytesLeft = s.logFile.Size() - ev.offset;
                s.logFile.Seek(ev.offset);
                EXPECT_FALSE(s.part.DecodeBinlogRowsEvent(s.request).empty()) << ev.offset;
                lastEnd = ev.offset + static_cast<std::uint64_t>(ev.size);
            }
            s.logFile.Close();
            EXPECT_EQ(read, n);
            EXPECT_EQ(s.filePos, lastEnd);
            std::vector<std::string> decoded;
            for (const binlog::DecodedStatement& st : s.part.m_arrBinStatements) {
                decoded.push_back(ToUpperAscii(st.kind));
                EXPECT_NE(st.text.find(table), std::string::npos) << st.text;
            }
            EXPECT_EQ(decoded, kinds);
            ++tablesCompared;
        }
        EXPECT_GE(tablesCompared, 5u);
    });
    if (!present) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
}

TEST(BinlogTablePass, AClickOnEachListedRowOfARealDml2TableShowsThatRowsImagesAsTheLogHoldsThem) {
    const bool present = ForEachDml2Log([&](ScannedDml2& s, const std::map<std::string, std::vector<LoggedRow>>& reference,
                                            const std::map<std::string, std::vector<std::string>>& kinds) {
        std::size_t clicks = 0, cells = 0;
        const RunRequest request = RunRequest::Browse(LogKind::Binary);
        const std::size_t tables = ForEachLoggedTable(s, reference, kinds, [&](const std::string& table, TableInputs& in,
                                                                               const std::vector<LoggedRow>& logged) {
            RecordingPassSink listing;
            BinlogTablePass browse(request, *in.table, {in.events, in.summary.events, in.decoder, in.log, s.stop},
                                   listing);
            const std::string store = (s.dir.Path() / (table + ".positions")).string();
            ASSERT_TRUE(browse.Browse(store));
            // The listed row changes, each the logged one of its place (the CREATE TABLE is no row change)
            std::vector<std::size_t> rowEntries;
            for (std::size_t i = 0; i < listing.entries.size(); ++i)
                if (listing.entries[i].m_nType != 0) rowEntries.push_back(i);
            ASSERT_EQ(rowEntries.size(), logged.size());
            // Last first, as a user may click: each entry is found by its number alone
            for (std::size_t j = logged.size(); j-- > 0;) {
                const std::size_t i = rowEntries[j];
                SCOPED_TRACE("entry " + std::to_string(i));
                const LoggedRow& want = logged[j];
                RecordingPassSink click;
                binlog::TableEventReader none;
                BinlogTablePass pass(request, *in.table, {none, 0, in.decoder, in.log, s.stop}, click);
                ASSERT_TRUE(pass.ShowRecord(store, static_cast<int>(i)));
                EXPECT_TRUE(click.progressFinished);
                EXPECT_TRUE(click.entries.empty());
                EXPECT_EQ(ToLowerAscii(listing.entries[i].m_strTransactionName), want.kind);
                ASSERT_EQ(click.dataRows.size(), want.images.size()) << want.kind;
                for (std::size_t r = 0; r < want.images.size(); ++r)
                    cells += CompareImage(click.dataRows[r], want.images[r]);
                ++clicks;
            }
            // No entry is found past the last one
            RecordingPassSink past;
            binlog::TableEventReader none;
            BinlogTablePass pass(request, *in.table, {none, 0, in.decoder, in.log, s.stop}, past);
            EXPECT_FALSE(pass.ShowRecord(store, static_cast<int>(listing.entries.size())));
            EXPECT_TRUE(past.dataRows.empty());
            EXPECT_TRUE(past.progressFinished);
        });
        EXPECT_GE(tables, 5u);
        EXPECT_GE(clicks, 20u);
        EXPECT_GE(cells, 2 * clicks);
    });
    if (!present) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
}

TEST(BinlogTablePass, AFileSaveOfEachRealDml2TableExportsEveryTickedRowChangeAsTheLogHoldsItCounted) {
    struct Ticked {
        bool inserts, deletes, updates;
    };
    const bool present = ForEachDml2Log([&](ScannedDml2& s, const std::map<std::string, std::vector<LoggedRow>>& reference,
                                            const std::map<std::string, std::vector<std::string>>& kinds) {
        for (const Ticked& ticked : {Ticked{true, true, true}, Ticked{true, false, false}, Ticked{false, true, true}}) {
            SCOPED_TRACE(std::string("ticked ") + (ticked.inserts ? "insert " : "") + (ticked.deletes ? "delete " : "") +
                         (ticked.updates ? "update" : ""));
            RunRequest request = RunRequest::Browse(LogKind::Binary);
            request.saving = true;
            request.target = kTargetCsv;
            request.layout = kLayoutRecord;
            request.inserts = ticked.inserts;
            request.deletes = ticked.deletes;
            request.updates = ticked.updates;
            std::size_t rows = 0, cells = 0, updates = 0;
            const std::size_t tables = ForEachLoggedTable(
                s, reference, kinds, [&](const std::string&, TableInputs& in, const std::vector<LoggedRow>& logged) {
                    // Nothing was listed or clicked before: the pass reads the table's events from its store
                    RecordingPassSink sink;
                    BinlogTablePass pass(request, *in.table, {in.events, in.summary.events, in.decoder, in.log, s.stop},
                                         sink);
                    pass.SaveToFile(7);
                    std::vector<std::vector<std::string>> want;
                    for (const LoggedRow& r : logged) {
                        const bool on = (r.kind == "insert" && ticked.inserts) ||
                                        (r.kind == "delete" && ticked.deletes) || (r.kind == "update" && ticked.updates);
                        if (!on) continue;
                        want.insert(want.end(), r.images.begin(), r.images.end());
                        updates += r.kind == "update";
                    }
                    ASSERT_EQ(sink.exports.size(), want.size());
                    for (std::size_t i = 0; i < want.size(); ++i) {
                        SCOPED_TRACE("export row " + std::to_string(i));
                        EXPECT_EQ(sink.exports[i].layout, kLayoutRecord);
                        EXPECT_EQ(sink.exports[i].tableIndex, 7);
                        cells += CompareImage(sink.exports[i].cells, want[i]);
                    }
                    EXPECT_EQ(sink.recordCount, static_cast<std::int64_t>(want.size()));
                    EXPECT_TRUE(sink.entries.empty());
                    EXPECT_TRUE(sink.dataRows.empty());
                    EXPECT_TRUE(sink.log.empty()) << sink.log.front();
                    EXPECT_EQ(pass.StatementsNotRead(), 0);
                    rows += want.size();
                });
            EXPECT_GE(tables, 5u);
            EXPECT_GE(rows, ticked.inserts ? 20u : 10u);
            // An update's row before it is exported after its row after it
            if (ticked.updates) {
                EXPECT_GE(updates, 5u);
            }
            EXPECT_GE(cells, 2 * rows);
        }
    });
    if (!present) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
}

// The save's connection and row writer are handed the test server's login; they tell the test what they log and
// count.
class SaveHost final : public ServerConnectionHost, public RowWriterHost {
public:
    explicit SaveHost(const TestServer& s) : m_server(s) {}
    const std::string& ServerName() override { return m_server.host; }
    const std::string& ServerPort() override { return m_server.port; }
    const std::string& UserName() override { return m_server.user; }
    const std::string& Password() override { return m_server.password; }
    void StartServer() override {}
    void Log(const std::string& line) override { lines.push_back(line); }
    void RowsSaved(int n) override { saved += n; }
    void ShowSavedCount() override {}
    const std::string& TableName() override { return table; }

    const TestServer& m_server;
    std::string table;
    std::vector<std::string> lines;
    int saved = 0;
};

// A sink whose Stopped() is the user's Stop: the run's stop flag, which it sets itself once it has been asked
// `stopAt` times (the pass asks once per event and once per row), as a Stop clicked in the middle of the save.
struct StoppingSink : RecordingPassSink {
    StoppingSink(std::atomic<int>& flag, int at) : stop(flag), stopAt(at) {}
    bool Stopped() const override {
        if (stopAt >= 0 && ++asked >= stopAt) stop = 1;
        return stop.load() != 0;
    }
    std::atomic<int>& stop;
    int stopAt;
    mutable int asked = 0;
};

// What the save of one table into the server left there: its rows, in the order they were inserted (a table
// without keys keeps it), each a value per column of the table.
std::vector<std::vector<std::optional<std::string>>> StoredRows(ServerConnection& c, const std::string& database,
                                                                const BinLogInfo& table) {
    std::string columns;
    for (const BinColumnInfo* col : table.m_arrColumns) columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(col->m_strName);
    DbResult r;
    EXPECT_TRUE(c.Execute("SELECT " + columns + " FROM " + QuoteIdentifier(database) + "." +
                              QuoteIdentifier(table.m_strTable), &r))
        << ServerConnection::FormatError(c.LastError());
    return r.m_rows;
}

// The stored row compared with the image mysqlbinlog printed; how many values were compared.
std::size_t CompareStored(const std::vector<std::optional<std::string>>& row,
                          const std::vector<std::optional<std::string>>& logged) {
    EXPECT_EQ(row.size(), logged.size());
    std::size_t compared = 0;
    for (std::size_t i = 0; i < row.size() && i < logged.size(); ++i) {
        if (logged[i] == kNotStored) continue;
        EXPECT_EQ(row[i], logged[i]) << "column " << i + 1;
        ++compared;
    }
    return compared;
}

// Connects to the test server and makes the database the save writes into, as the save's own database.
::testing::AssertionResult OpenSaveDatabase(ServerConnection& connection, const std::string& db) {
    if (!connection.Connect({{"MariaDB Unicode", 5}}) ||
        !connection.Execute("CREATE DATABASE " + QuoteIdentifier(db) + " CHARACTER SET utf8mb4"))
        return ::testing::AssertionFailure() << ServerConnection::FormatError(connection.LastError());
    connection.SetLastUse("use " + QuoteIdentifier(db));
    if (!connection.Execute(connection.LastUse()))
        return ::testing::AssertionFailure() << ServerConnection::FormatError(connection.LastError());
    return ::testing::AssertionSuccess();
}

struct ServerSaveCase {
    const char* name;
    bool inserts, deletes, updates;
};

TEST(BinlogTablePass, ASaveIntoTheServerOfEachRealDml2TableHoldsEveryTickedRowChangeAsTheLogHoldsIt) {
    VELQUOR_REQUIRE_SERVER(server);
    const ServerSaveCase cases[] = {
        {"every kind", true, true, true},
        {"inserts", true, false, false},
        {"deletes and updates", false, true, true},
    };
    int cycle = 0;
    const bool present = ForEachDml2Log([&](ScannedDml2& s, const std::map<std::string, std::vector<LoggedRow>>& reference,
                                            const std::map<std::string, std::vector<std::string>>& kinds) {
        for (const ServerSaveCase& c : cases) {
            SCOPED_TRACE(c.name);
            const RunRequest request = SaveRequest(LogKind::Binary, kTargetServer, kLayoutRecord, c.inserts, c.deletes, c.updates);
            SaveHost host(server);
            std::atomic<int> stop{0};
            ServerConnection connection(stop, host);
            const std::string db = "velquor_bpass_" + std::to_string(getpid()) + "_" + std::to_string(++cycle);
            ASSERT_TRUE(OpenSaveDatabase(connection, db));
            std::size_t rows = 0, values = 0;
            const std::size_t tables = ForEachLoggedTable(
                s, reference, kinds, [&](const std::string& table, TableInputs& in, const std::vector<LoggedRow>& logged) {
                    std::string why;
                    const std::string create = EngineSavePart::BuildBinlogCreateTableText(db, *in.table, &why);
                    ASSERT_FALSE(create.empty()) << why;
                    ASSERT_TRUE(connection.Execute(create + ")engine=innodb;"))
                        << ServerConnection::FormatError(connection.LastError());
                    host.table = table;
                    RowBatchWriter writer(connection, host);
                    RecordingPassSink sink;
                    BinlogTablePass pass(request, *in.table, {in.events, in.summary.events, in.decoder, in.log, stop},
                                         sink);
                    const BinlogServerSaveResult result = pass.SaveToServer({connection, writer, db, table});
                    std::vector<std::vector<std::optional<std::string>>> want;
                    for (const LoggedRow& r : logged)
                        if ((r.kind == "insert" && c.inserts) || (r.kind == "delete" && c.deletes) ||
                            (r.kind == "update" && c.updates))
                            want.insert(want.end(), r.stored.begin(), r.stored.end());
                    // Every row is in the table once, in the log's order (an update's row after it, then its row
                    // before), and counted as saved.
                    const auto held = StoredRows(connection, db, *in.table);
                    ASSERT_EQ(held.size(), want.size());
                    for (std::size_t i = 0; i < want.size(); ++i) {
                        SCOPED_TRACE("row " + std::to_string(i));
                        values += CompareStored(held[i], want[i]);
                    }
                    EXPECT_FALSE(result.stopped);
                    EXPECT_EQ(result.statementsNotSaved, 0);
                    EXPECT_EQ(writer.Saved(), static_cast<int>(want.size()));
                    EXPECT_EQ(writer.Failed(), 0);
                    EXPECT_EQ(writer.Unknown(), 0);
                    EXPECT_TRUE(sink.progressFinished);
                    EXPECT_TRUE(sink.exports.empty());
                    EXPECT_TRUE(sink.log.empty()) << sink.log.front();
                    rows += want.size();
                });
            EXPECT_GE(tables, 5u);
            EXPECT_GE(rows, c.inserts ? 20u : 10u);
            EXPECT_GE(values, 3 * rows);
            EXPECT_EQ(host.saved, static_cast<int>(rows));
            EXPECT_TRUE(host.lines.empty()) << host.lines.front();
            EXPECT_TRUE(connection.Execute("DROP DATABASE " + QuoteIdentifier(db)));
        }
    });
    if (!present) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
}

TEST(BinlogTablePass, AStopInTheMiddleOfASaveIntoTheServerLeavesWholeRowsAndIsReportedAsStopped) {
    VELQUOR_REQUIRE_SERVER(server);
    int cycle = 0;
    const bool present = ForEachDml2Log([&](ScannedDml2& s, const std::map<std::string, std::vector<LoggedRow>>& reference,
                                            const std::map<std::string, std::vector<std::string>>& kinds) {
        const RunRequest request = SaveRequest(LogKind::Binary, kTargetServer, kLayoutRecord);
        SaveHost host(server);
        std::size_t stoppedTables = 0;
        ForEachLoggedTable(s, reference, kinds, [&](const std::string& table, TableInputs& in,
                                                    const std::vector<LoggedRow>& logged) {
            std::vector<std::vector<std::optional<std::string>>> want;
            for (const LoggedRow& r : logged) want.insert(want.end(), r.stored.begin(), r.stored.end());
            if (want.size() < 10) return;
            std::atomic<int> stop{0};
            ServerConnection connection(stop, host);
            const std::string db = "velquor_bpass_stop_" + std::to_string(getpid()) + "_" + std::to_string(++cycle);
            ASSERT_TRUE(OpenSaveDatabase(connection, db));
            ASSERT_TRUE(connection.Execute(EngineSavePart::BuildBinlogCreateTableText(db, *in.table) + ")engine=innodb;"));
            host.table = table;
            host.lines.clear();
            RowBatchWriter writer(connection, host);
            // The Stop comes about halfway through the table's rows
            StoppingSink sink(stop, static_cast<int>(logged.size()));
            BinlogTablePass pass(request, *in.table, {in.events, in.summary.events, in.decoder, in.log, stop}, sink);
            const BinlogServerSaveResult result = pass.SaveToServer({connection, writer, db, table});
            EXPECT_TRUE(result.stopped);
            EXPECT_TRUE(sink.progressFinished);
            // Each row handed over is counted once, none of them as saved unless the table holds it, and the save
            // is not counted as complete: rows were handed over and not saved, and those after them not at all.
            const int handed = writer.Saved() + writer.Failed() + writer.Unknown();
            EXPECT_GT(handed, 0) << "stopped at the " << sink.asked << "th question, of " << in.summary.events
                                 << " events and " << logged.size() << " row changes";
            EXPECT_LT(handed, static_cast<int>(want.size()));
            EXPECT_GT(writer.Failed(), 0);
            bool said = false;
            for (const std::string& l : host.lines)
                said = said || l == std::to_string(writer.Failed()) + " rows of " + table +
                                        " were not saved: the save was stopped";
            EXPECT_TRUE(said);
            // The table holds whole rows only: the first rows of the log, each as logged.
            stop = 0;
            connection.Close();
            ASSERT_TRUE(connection.Reopen());
            const auto held = StoredRows(connection, db, *in.table);
            EXPECT_EQ(held.size(), static_cast<std::size_t>(writer.Saved()));
            for (std::size_t i = 0; i < held.size() && i < want.size(); ++i) {
                SCOPED_TRACE("row " + std::to_string(i));
                CompareStored(held[i], want[i]);
            }
            EXPECT_TRUE(connection.Execute("DROP DATABASE " + QuoteIdentifier(db)));
            ++stoppedTables;
        });
        EXPECT_GE(stoppedTables, 3u);
    });
    if (!present) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
}

// A replay standing in for the engine's: it is handed each statement as logged, in log order, and applies it or
// not as it is told; an applied INSERT gives one row of (id, a): the statement's place among the table's events
// and a fixed time.
class ToldReplay final : public BinlogStatementReplay {
public:
    explicit ToldReplay(bool applies) : m_applies(applies) {}
    void Start(const std::string&) override { ++starts; }
    ReplayResult Replay(const std::string& logged, const std::string& kind, int index, const std::string&,
                        const std::string&) override {
        texts.push_back(logged);
        ReplayResult r;
        if (!m_applies) r.problem = "told not to apply it";
        if (m_applies && kind == "insert") r.values = {std::to_string(index), "2001-01-01 00:00:01.000"};
        if (m_applies) appliedIndexes.push_back(index);
        return r;
    }
    std::vector<std::string> Shown(std::vector<std::string> v) override { return v; }
    std::vector<std::vector<std::string>> PreviousValueRows(const std::string&) override { return {}; }

    int starts = 0;
    std::vector<std::string> texts;
    std::vector<int> appliedIndexes;

private:
    bool m_applies;
};

// The real statement-format logs of a MySQL 5.7.11 and an 8.0.13 server (INSERTs into test.t1 (id SERIAL,
// a DATETIME(3))) saved into the test server: every statement is replayed once, in log order, whatever kinds are
// ticked; each ticked one the replay applied has its rows in the table, and each it could not apply is counted
// as not saved.
TEST(BinlogTablePass, ASaveIntoTheServerOfARealStatementFormatTableSavesTheReplayedRowsAndCountsTheOthers) {
    VELQUOR_REQUIRE_SERVER(server);
    VELQUOR_REQUIRE_FIXTURES(fx);
    int cycle = 0;
    for (const char* name :
         {"mysql-5.7.11-stm-temporal-round-binlog.000001", "mysql-8.0.13-stm-temporal-round-binlog.000001"}) {
        SCOPED_TRACE(name);
        const fs::path log = fx / "binlog" / "statement" / name;
        // The statements the log holds, counted in its bytes
        const std::string bytes = ReadWholeFile(log);
        const std::string statement = "INSERT INTO t1 (a) VALUES ('2001-01-01 00:00:00.999999')";
        std::size_t logged = 0;
        for (std::size_t at = bytes.find(statement); at != std::string::npos; at = bytes.find(statement, at + 1)) ++logged;
        ASSERT_GE(logged, 1u);

        TempDir dir;
        const std::atomic<int> scanStop{0};
        RecordingScanHost scanned;
        binlog::ScanSettings settings{binlog::StoreFolder(dir.Path().string()), log.parent_path().string()};
        binlog::BinlogScanner().Scan({log.string()}, settings, scanned, scanStop);
        const std::string store = binlog::StorePath(settings.storeFolder, "test", "t1");
        // The table's record as its definition gives it (the log does not create it)
        BinLogInfo t;
        DefineTemporalRoundTable(t);

        const struct {
            const char* name;
            bool inserts, applies;
        } cases[] = {{"inserts ticked, applied", true, true},
                     {"inserts ticked, not applied", true, false},
                     {"only deletes ticked", false, true}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            SaveHost host(server);
            host.table = "t1";
            std::atomic<int> stop{0};
            ServerConnection connection(stop, host);
            const std::string db = "velquor_bpass_stm_" + std::to_string(getpid()) + "_" + std::to_string(++cycle);
            ASSERT_TRUE(OpenSaveDatabase(connection, db));
            ASSERT_TRUE(connection.Execute(EngineSavePart::BuildBinlogCreateTableText(db, t) + ")engine=innodb;"));
            binlog::TableStoreSummary summary = binlog::ReadTableLayouts(store, "test", "t1", scanned, scanStop);
            binlog::RowsDecoder decoder;
            decoder.UseLayouts(summary.layouts);
            binlog::TableEventReader events;
            ASSERT_TRUE(events.Open(store, "test", "t1"));
            ReadOnlyFile file;
            ToldReplay replay(c.applies);
            RecordingPassSink sink;
            const RunRequest request =
                SaveRequest(LogKind::Binary, kTargetServer, kLayoutRecord, c.inserts, !c.inserts, false);
            BinlogTablePass pass(request, t, {events, summary.events, decoder, file, stop, &replay}, sink);
            RowBatchWriter writer(connection, host);
            const BinlogServerSaveResult result = pass.SaveToServer({connection, writer, db, "t1"});

            EXPECT_EQ(replay.starts, 1);
            EXPECT_EQ(replay.texts, std::vector<std::string>(logged, statement));
            const bool saved = c.inserts && c.applies;
            EXPECT_EQ(result.statementsNotSaved, c.inserts && !c.applies ? static_cast<int>(logged) : 0);
            EXPECT_FALSE(result.stopped);
            EXPECT_EQ(writer.Saved(), saved ? static_cast<int>(logged) : 0);
            EXPECT_EQ(writer.Failed(), 0);
            DbResult r;
            ASSERT_TRUE(connection.Execute("SELECT id, a FROM " + QuoteIdentifier(db) + ".`t1`", &r));
            std::vector<std::optional<std::string>> ids;
            for (const auto& row : r.m_rows) {
                ids.push_back(row.at(0));
                EXPECT_EQ(row.at(1), "2001-01-01 00:00:01.000");
            }
            std::vector<std::optional<std::string>> want;
            if (saved)
                for (const int index : replay.appliedIndexes) want.push_back(std::to_string(index));
            EXPECT_EQ(ids.size(), saved ? logged : 0u);
            EXPECT_EQ(ids, want);
            EXPECT_TRUE(sink.log.empty()) << sink.log.front();
            EXPECT_TRUE(connection.Execute("DROP DATABASE " + QuoteIdentifier(db)));
        }
    }
}

}  // namespace
}  // namespace velquor::test
