/*
 * Checks the auto-reset events, their one- and two-event waits, and the clock helpers. A wait that
 * succeeds consumes the signal it reports, so most tests wait again to see what is left.
 */
#include "platform/events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/timing.h"

using platform::AutoResetEvent;
using platform::WaitResult;

TEST(Events, AutoResetReleasesOneWaitThenClears) {
    AutoResetEvent e;
    e.set();
    EXPECT_EQ(platform::waitForEvent(&e, 0), WaitResult::First);
    EXPECT_EQ(platform::waitForEvent(&e, 0), WaitResult::Timeout);
}

TEST(Events, TwoEventWaitTellsWhichAndFirstWins) {
    AutoResetEvent a, b;
    b.set();
    EXPECT_EQ(platform::waitForEither(&a, &b, 0), WaitResult::Second);
    a.set();
    b.set();
    // With both events set, only the first is consumed.
    EXPECT_EQ(platform::waitForEither(&a, &b, 0), WaitResult::First);
    EXPECT_TRUE(b.isSet()) << "the second event stays set for the next wait";
    EXPECT_EQ(platform::waitForEither(&a, &b, 0), WaitResult::Second);
}

TEST(Events, ResetClearsAPendingSignal) {
    AutoResetEvent e;
    e.set();
    e.reset();
    EXPECT_EQ(platform::waitForEvent(&e, 10), WaitResult::Timeout);
}

TEST(Events, WaitTimesOutAfterItsLimit) {
    AutoResetEvent a, b;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::waitForEither(&a, &b, 50), WaitResult::Timeout);
    // The bound lies 5 ms under the limit to tolerate timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
}

TEST(Events, ClosedEventFails) {
    AutoResetEvent a;
    EXPECT_EQ(platform::waitForEvent(nullptr), WaitResult::Failed);
    EXPECT_EQ(platform::waitForEither(nullptr, &a), WaitResult::Failed);
}

TEST(Events, SetFromAnotherThreadWakesAnUnlimitedWait) {
    AutoResetEvent a, b;
    std::thread setter([&] {
        platform::sleepMs(20);
        b.set();
    });
    // Event a is not set at all, so only the other thread's signal can end this wait.
    EXPECT_EQ(platform::waitForEither(&a, &b), WaitResult::Second);
    setter.join();
}

TEST(Timing, LocalTimeHasTheClockFormat) {
    std::string t = platform::formatLocalTime();
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[2], ':');
    EXPECT_EQ(t[5], ':');
}

TEST(Timing, TickDifferencesSurviveTheWrap) {
    // Unsigned subtraction wraps too: 0x100 - 0xFFFFFF00 is 0x200, or 512 ticks, which is 0 after
    // dividing by 1000.
    uint32_t start = 0xFFFFFF00u, now = 0x00000100u;
    EXPECT_EQ((now - start) / 1000, 0u);
    EXPECT_EQ(now - start, 0x200u);
}
