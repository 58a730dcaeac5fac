// The per-table pass's progress bar over a recording sink: the bar is made for at most its step count however
// long the table, every step is sent by the last item, and no step goes past the bar's end.
#include <gtest/gtest.h>

#include "RecordingPassSink.h"
#include "app/PassProgress.h"

using namespace velquor;

TEST(PassProgress, StepsStayWithinTheBarAndReachItsEnd) {
    struct Case {
        std::uint64_t items;
        std::uint64_t steps;     // items counted (more than items: a pass that counts one too many)
        std::uint64_t bar;       // the bar's steps
        std::uint64_t sentHalf;  // steps sent once half the items are counted
    };
    const Case cases[] = {{0, 3, 0, 0}, {1, 1, 1, 0}, {3, 3, 3, 1}, {100, 100, 100, 50},
                          {250, 250, 100, 50}, {1'000'003, 1'000'010, 100, 49}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        test::RecordingPassSink sink;
        PassProgress progress;
        progress.Step();  // before Begin: nothing to move
        progress.Begin(sink, c.items);
        EXPECT_EQ(sink.progressSteps, c.bar);
        for (std::uint64_t i = 0; i < c.steps; ++i) {
            progress.Step();
            if (i + 1 == c.items / 2) {
                EXPECT_EQ(sink.progressDone, c.sentHalf);
            }
        }
        EXPECT_EQ(sink.progressDone, c.bar);
        EXPECT_FALSE(sink.progressFinished);
        progress.Finish();
        EXPECT_TRUE(sink.progressFinished);
    }
}
