// The output stage of one record on its own: handed a recording sink, a request, the record's cells and savers
// that record what they are given, with no window, application or engine. An update of two rows of two columns
// (after: 1,'b' and 2,'d'; before: 1,'a' and 2,'c') is shown, or saved in each layout, as the program does.
#include <gtest/gtest.h>

#include "RecordingPassSink.h"
#include "TestSupport.h"
#include "app/RecordOutput.h"

namespace velquor::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::vector<std::string> kBefore = {"1", "a", "2", "c"};
const std::vector<std::string> kAfter = {"1", "b", "2", "d"};

// What the savers the stage is handed were given.
struct Handed {
    Rows rebuilt;  // per call: the type, the name, then the cells
    int replayedUpdates = 0;
    int serverRows = 0;
};

struct Output {
    RecordingPassSink sink;
    RunRequest request;
    std::vector<std::string> dataViewRow, beforeRow;
    std::string table = "fleet";
    std::int64_t count = 10;
    std::string replayProblem;
    int notSaved = 0;
    Handed handed;

    RecordOutput Make() {
        return RecordOutput{
            sink, request, dataViewRow, beforeRow, table, 3, count,
            [this](const std::vector<std::string>& cells, std::size_t, const std::string& type, const std::string& name,
                   const std::string&) {
                std::vector<std::string> call{type, name};
                call.insert(call.end(), cells.begin(), cells.end());
                handed.rebuilt.push_back(call);
            },
            [this](const std::string&, const std::string&, const std::string&) { ++handed.replayedUpdates; },
            [this](const std::string&, const BinDecodedRow&) { ++handed.serverRows; },
            [this](const std::string&) { ++handed.serverRows; },
            replayProblem, notSaved};
    }
};

// A browse shows each row after the update followed by the same row before it, and keeps nothing for a save.
TEST(RecordOutput, ABrowseShowsEachRowAfterAnUpdateThenItsRowBefore) {
    Output o;
    o.request = RunRequest::Browse(LogKind::Binary);
    EmitRecordRows(o.Make(), kBefore, kAfter, 2);
    EXPECT_EQ(o.sink.dataRows, (Rows{{"1", "b"}, {"1", "a"}, {"2", "d"}, {"2", "c"}}));
    EXPECT_TRUE(o.dataViewRow.empty());
    EXPECT_TRUE(o.sink.exports.empty());
}

// A save into a file of the update, in each layout and with the kind ticked or not: the export rows the sink is
// given (each counted on from the count the output is handed), and what the insert-text saver is handed.
TEST(RecordOutput, AFileSaveOfAnUpdateWritesItsRowsThroughTheSink) {
    const struct {
        const char* name;
        int layout;
        bool ticked, suspect;
        Rows exports;
        Rows rebuilt;
    } cases[] = {
        {"Log Record", kLayoutRecord, true, false, {{"1", "b"}, {"1", "a"}, {"2", "d"}, {"2", "c"}}, {}},
        {"Log Transaction", kLayoutTransaction, true, false,
         {{"update", "12:00", "update", "fleet", "UPDATE t"}},
         {{"PREVIOUS VALUE", "insert", "1", "a", "2", "c"}}},
        {"an event that failed its checksum", kLayoutTransaction, true, true,
         {{"update", "12:00", "update (checksum failed)", "fleet", "UPDATE t"}},
         {{"PREVIOUS VALUE", "insert", "1", "a", "2", "c"}}},
        {"a kind not ticked", kLayoutRecord, false, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Output o;
        o.request = SaveRequest(LogKind::Binary, kTargetCsv, c.layout);
        o.beforeRow = kBefore;
        const RecordOutput out = o.Make();
        // The rows are kept while saving (the update's rows after and before, row by row), then saved.
        EmitRecordRows(out, kBefore, kAfter, 2);
        EXPECT_EQ(o.dataViewRow, (std::vector<std::string>{"1", "b", "1", "a", "2", "d", "2", "c"}));
        EXPECT_TRUE(o.sink.dataRows.empty());
        SaveBinlogRecordRows(out, c.ticked, c.suspect, "update", "12:00", "UPDATE t", 2, nullptr, false);
        Rows exports;
        for (const auto& e : o.sink.exports) {
            EXPECT_EQ(e.layout, c.layout);
            EXPECT_EQ(e.tableIndex, 3);
            exports.push_back(e.cells);
        }
        EXPECT_EQ(exports, c.exports);
        EXPECT_EQ(o.handed.rebuilt, c.rebuilt);
        EXPECT_EQ(o.count, 10 + static_cast<std::int64_t>(c.exports.size()));
        if (!c.exports.empty()) EXPECT_EQ(o.sink.recordCount, o.count);
        EXPECT_TRUE(o.dataViewRow.empty());
        EXPECT_EQ(o.handed.serverRows, 0);
    }
}

// A save into a server of a replayed statement the replay could not apply counts one statement not saved; one it
// applied hands its rows to the server's saver. Nothing is written as an export row.
TEST(RecordOutput, AServerSaveOfAReplayedStatementSavesItsRowsOrCountsItNotSaved) {
    for (const bool applied : {true, false}) {
        SCOPED_TRACE(applied ? "applied" : "not applied");
        Output o;
        o.request = SaveRequest(LogKind::Binary, kTargetServer, kLayoutRecord);
        if (!applied) o.replayProblem = "the table's rows before it are not known";
        SaveBinlogRecordRows(o.Make(), true, false, "update", "12:00", "UPDATE t", 2, nullptr, true);
        EXPECT_EQ(o.handed.serverRows, applied ? 1 : 0);
        EXPECT_EQ(o.notSaved, applied ? 0 : 1);
        EXPECT_TRUE(o.sink.exports.empty());
    }
}

}  // namespace
}  // namespace velquor::test
