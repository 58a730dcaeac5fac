// The output stage of one record on its own: handed a recording sink, a request and the record's cells, with no
// window, application or engine. An update of two rows of two columns (after: 1,'b' and 2,'d'; before: 1,'a' and
// 2,'c') is shown as the program shows it.
#include <gtest/gtest.h>

#include "RecordingPassSink.h"
#include "TestSupport.h"
#include "app/RecordOutput.h"

namespace velquor::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::vector<std::string> kBefore = {"1", "a", "2", "c"};
const std::vector<std::string> kAfter = {"1", "b", "2", "d"};

struct Output {
    RecordingPassSink sink;
    RunRequest request;
    std::vector<std::string> dataViewRow;

    RecordOutput Make() { return RecordOutput{sink, request, dataViewRow}; }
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

// While a save runs, the rows are kept for the save instead (the update's rows after and before, row by row),
// and nothing is shown.
TEST(RecordOutput, ASaveKeepsEachRowAfterAnUpdateThenItsRowBeforeForTheSave) {
    for (const int target : {kTargetCsv, kTargetServer}) {
        SCOPED_TRACE(target);
        Output o;
        o.request = SaveRequest(LogKind::Binary, target, kLayoutRecord);
        EmitRecordRows(o.Make(), kBefore, kAfter, 2);
        EXPECT_EQ(o.dataViewRow, (std::vector<std::string>{"1", "b", "1", "a", "2", "d", "2", "c"}));
        EXPECT_TRUE(o.sink.dataRows.empty());
        EXPECT_TRUE(o.sink.exports.empty());
    }
}

}  // namespace
}  // namespace velquor::test
