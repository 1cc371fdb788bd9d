// The wait dialog's tick, driven without a clock.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gui/WaitDialogTicker.hpp"

namespace {

using gui::WaitDialogTicker;

// Ticks until the time-out fires; the number of the firing tick, or 0.
int firing_tick(WaitDialogTicker& t, int limit) {
    for (int n = 1; n <= limit; ++n)
        if (t.tick().timed_out) return n;
    return 0;
}

TEST(WaitDialogTicker, FramesRunFromTwoAndWrapAfterFourteen) {
    WaitDialogTicker t;
    std::vector<int> frames;
    for (int i = 0; i < 17; ++i) frames.push_back(t.tick().frame);
    EXPECT_EQ(frames, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 1, 2, 3}));
}

TEST(WaitDialogTicker, TwentySecondsFireOnTick201) {
    WaitDialogTicker t;
    t.start(20);
    EXPECT_EQ(firing_tick(t, 1000), 201);
    EXPECT_EQ(t.timeout_counter(), 200);
}

TEST(WaitDialogTicker, TimeOutsFireAtTenTimesTPlusOne) {
    for (const double seconds : {0.0, 0.05, 0.1, 1.0, 2.5, 20.0}) {
        WaitDialogTicker t;
        t.start(seconds);
        // The count reaches T x 10 (real) after ceil(10 T) ticks; the next one fires.
        const int expected = static_cast<int>(std::ceil(seconds * 10 - 1e-9)) + 1;
        EXPECT_EQ(firing_tick(t, 1000), expected) << seconds;
    }
}

TEST(WaitDialogTicker, FiresOnceWhenTheDialogStopsItAndNeverWithoutTimeOut) {
    WaitDialogTicker t;
    t.start(1);
    ASSERT_EQ(firing_tick(t, 100), 11);
    t.stop();  // the cancel closes the dialog
    EXPECT_EQ(firing_tick(t, 5000), 0);

    WaitDialogTicker none;
    none.start(std::nullopt);
    EXPECT_EQ(firing_tick(none, 5000), 0);
    EXPECT_EQ(none.timeout_counter(), 0);
}

TEST(WaitDialogTicker, ANewStartRestartsTheCountButNotTheFrames) {
    WaitDialogTicker t;
    t.start(20);
    for (int i = 0; i < 150; ++i) ASSERT_FALSE(t.tick().timed_out);
    const int frame = t.next_frame();
    t.start(20);
    EXPECT_EQ(t.next_frame(), frame);
    EXPECT_EQ(firing_tick(t, 1000), 201);
}

TEST(WaitDialogTicker, CheckTimeOutCountsAtTheGivenInterval) {
    WaitDialogTicker t;
    t.start(1);
    int n = 0;
    while (!t.check_timeout(250)) ++n;  // 1 s of 250 ms ticks
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(t.check_timeout(250));  // stays fired, count unchanged
    EXPECT_EQ(t.timeout_counter(), 4);
}

}  // namespace
