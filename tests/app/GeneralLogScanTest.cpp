// The engine's general-log part on its own: handed a context of the test's (its own lists, private folder and
// reports), with no engine and no application, it scans a real server's general log and lists exactly the
// statements of the session that ran, as its SQL file gives them.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "Dml2Workload.h"
#include "app/general/GeneralEnginePart.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

// One statement of a table as the session ran it: its text, and whether its transaction was rolled back.
struct Ran {
    std::string text;
    bool rolledBack = false;
    bool operator==(const Ran&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Ran& r) { return o << (r.rolledBack ? "[rolled back] " : "") << r.text; }

// What workload.sql runs, read from the file alone: per table the statements that create, change or drop it (a
// table made again after its DROP is kept apart as name_2), the statements of no table (the client sends USE as
// a command of its own, not a query), the counts of each kind and the ENUM members of products.mood.
struct Workload {
    std::map<std::string, std::vector<Ran>> tables;
    std::vector<std::string> others;
    int creates = 0, inserts = 0, deletes = 0, updates = 0;
};

Workload WorkloadOf(const fs::path& sql) {
    static const std::regex head("^(CREATE TABLE|INSERT INTO|REPLACE INTO|UPDATE|DELETE FROM|ALTER TABLE|DROP TABLE) (\\w+)");
    Workload w;
    std::map<std::string, std::string> nameNow;
    bool inTransaction = false;
    for (const std::string& s : SqlStatements(ReadWholeFile(sql))) {
        std::smatch m;
        if (!std::regex_search(s, m, head)) {
            if (s == "BEGIN") inTransaction = true;
            if (s == "ROLLBACK" || s == "COMMIT") inTransaction = false;
            if (!s.starts_with("USE ")) w.others.push_back(s);
            continue;
        }
        const std::string word = m[1].str(), name = m[2].str();
        if (word == "CREATE TABLE") {
            nameNow[name] = w.tables.count(name) ? name + "_2" : name;
            ++w.creates;
        }
        w.inserts += word == "INSERT INTO" || word == "REPLACE INTO";
        w.deletes += word == "DELETE FROM";
        w.updates += word == "UPDATE";
        w.tables[nameNow[name]].push_back({s, inTransaction});
    }
    return w;
}

std::string OneLine(const std::string& text) {
    return std::regex_replace(std::regex_replace(text, std::regex("\\s+"), " "), std::regex("^ | $"), "");
}

// The context of the test's own: lists, private folder and stop flag of its own, each report written down.
struct OwnContext {
    TempDir folder;
    std::vector<std::string> logs;
    std::atomic<int> stop{0};
    std::vector<std::unique_ptr<GeneralLogInfo>> tables;
    std::vector<std::unique_ptr<OtherTransactionGeneral>> others;
    std::vector<std::string> events, lines, definitionsAsked;
    std::map<std::string, std::vector<std::string>> members;  // "table.column"
    std::string sizeText, version;
    int steps = 0, stepped = 0;
    GeneralLogInfo* current = nullptr;
    genlog::ScanCounts counts;

    GeneralScanContext Context() {
        GeneralScanContext c;
        c.generalLogs = &logs;
        c.privateFolder = [this] { return folder.Path().string(); };
        c.stop = &stop;
        c.tables = &tables;
        c.others = &others;
        c.folderDefinition = [this](const std::string& db, const std::string& table, const std::string&) {
            definitionsAsked.push_back(db + "." + table);
            return genlog::StoredColumns();
        };
        c.memberList = [this](const std::string&, const std::string& table, const genlog::MemberList& l) {
            members[table + "." + l.column] = l.members;
        };
        c.log = [this](const std::string& line) { lines.push_back(line); };
        c.scanStarting = [this] { events.push_back("start"); };
        c.readingLog = [this] { events.push_back("read"); };
        c.progressBegin = [this](const std::string& size, int n) {
            events.push_back("begin");
            sizeText = size;
            steps = n;
        };
        c.progressStep = [this] { ++stepped; };
        c.progressFinish = [this] { events.push_back("finish"); };
        c.currentTable = [this](GeneralLogInfo* t) { current = t; };
        c.serverVersion = [this](const std::string& v) { version = v; };
        c.counted = [this](const genlog::ScanCounts& n) {
            events.push_back("counted");
            counts = n;
        };
        c.buildTree = [this] { events.push_back("tree"); };
        return c;
    }
};

}  // namespace

TEST(GeneralLogScan, TheWorkloadLogIsListedAsItsSqlRanThroughAContextAlone) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const fs::path w = fx / "workload";
    const Workload truth = WorkloadOf(w / "workload.sql");
    const std::string log = ReadWholeFile(w / "general.log");
    OwnContext own;
    own.logs = {(w / "general.log").string()};
    EngineGenlogPart part(own.Context());
    part.ParseGeneralLog();

    EXPECT_TRUE(own.lines.empty()) << own.lines.front();
    EXPECT_EQ(own.events, (std::vector<std::string>{"start", "read", "begin", "counted", "tree", "finish"}));
    EXPECT_GT(own.steps, 0);
    EXPECT_GT(own.stepped, 0);
    EXPECT_FALSE(own.sizeText.empty());
    EXPECT_EQ(own.version, "10.11");
    EXPECT_EQ(part.m_strGenLogPath, own.logs[0]);
    // the store is made in the context's private folder
    EXPECT_EQ(fs::path(part.GeneralStorePath()).parent_path(), own.folder.Path());
    EXPECT_TRUE(fs::exists(part.GeneralStoreIndexPath()));
    // every CREATE TABLE of the session can be read: the data folder is never asked
    EXPECT_TRUE(own.definitionsAsked.empty());
    EXPECT_EQ(own.members["products.mood"], (std::vector<std::string>{"calm", "busy"}));

    EXPECT_EQ(own.counts.creates, truth.creates);
    EXPECT_EQ(own.counts.inserts, truth.inserts);
    EXPECT_EQ(own.counts.deletes, truth.deletes);
    EXPECT_EQ(own.counts.updates, truth.updates);

    // Each table's statements, walked as a pass walks them and read into the table's lists, are the session's
    std::map<std::string, std::vector<Ran>> listed;
    ASSERT_EQ(own.tables.size(), truth.tables.size());
    EXPECT_EQ(own.current, own.tables.back().get());
    for (std::size_t i = 0; i < own.tables.size(); ++i) {
        const GeneralLogInfo& t = *own.tables[i];
        SCOPED_TRACE(t.m_strTable);
        EXPECT_EQ(t.m_strDatabase, "shop");
        std::vector<Ran>& ran = listed[t.m_strTable];
        std::vector<std::uint64_t> offsets;
        genlog::StatementCursor cursor = part.GeneralStatementCursor(t);
        for (GeneralStatementEntry s; cursor.Next(s);) {
            ran.push_back({OneLine(log.substr(s.offset, static_cast<std::size_t>(s.size))), s.rolledBack});
            offsets.push_back(s.offset);
        }
        EXPECT_EQ(cursor.Problem(), "");
        part.ReadGeneralTableInfo(static_cast<int>(i));
        EXPECT_EQ(t.m_arrStatementOffsets, offsets);
    }
    EXPECT_EQ(listed, truth.tables);

    // The statements of no table: the session's, in the order it ran them, among the client's own queries
    ASSERT_EQ(own.others.size(), 1u);
    const OtherTransactionGeneral& o = *own.others[0];
    std::size_t next = 0;
    for (std::size_t k = 0; k < o.m_arrOffsets.size() && next < truth.others.size(); ++k)
        if (OneLine(log.substr(o.m_arrOffsets[k], static_cast<std::size_t>(o.m_arrSizes[k]))) == truth.others[next])
            ++next;
    EXPECT_EQ(next, truth.others.size()) << "not listed: " << truth.others[std::min(next, truth.others.size() - 1)];
}
