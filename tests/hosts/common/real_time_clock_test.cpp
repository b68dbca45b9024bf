// The real-time hosts' clock: dots and nanoseconds, a wait that ends at its target, host work that
// does not count, the hold after a wait, a pause. Tests, on a time source the test moves by hand.
#include "hosts/common/real_time_clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"

namespace {

int64_t fakeNs = 0;
int64_t FakeNow() { return fakeNs; }

TEST(DotClockTest, NanosecondsAndDotsAtTwentyFiveMegahertz) {
  EXPECT_EQ(hosts::NanosecondsToDots(1'000'000'000), pc::kDotClockHz);
  EXPECT_EQ(hosts::NanosecondsToDots(1'000'000), pc::kDotsPerMillisecond);
  // One frame is 14.268 ms, so a second holds 70.086 frames.
  EXPECT_EQ(hosts::DotsToNanoseconds(pc::kDotsPerFrame), 14'268'124);
  EXPECT_EQ(hosts::kFrameNs, 14'268'124);
  // Waking at DotsToNanoseconds(d) finds the clock at d, never a dot short, and not one later.
  for (int64_t dots : {int64_t{1}, int64_t{1007}, pc::RetraceStart(0), pc::RetraceStart(250'000),
                       int64_t{123'456'789'012}}) {
    EXPECT_EQ(hosts::NanosecondsToDots(hosts::DotsToNanoseconds(dots)), dots) << dots;
    EXPECT_EQ(hosts::NanosecondsToDots(hosts::DotsToNanoseconds(dots) - 1), dots - 1) << dots;
  }
}

class RealTimeClockTest : public ::testing::Test {
 protected:
  void SetUp() override { fakeNs = 5'000'000'000; }  // any origin: the run starts where it is
  // A sleep that wakes `lateNs` after the deadline it is given, recording the deadlines.
  auto SleepWakingLate(int64_t lateNs) {
    return [this, lateNs](int64_t dueNs) {
      deadlines.push_back(dueNs);
      fakeNs = dueNs + lateNs;
      return true;
    };
  }
  std::vector<int64_t> deadlines;
};

TEST_F(RealTimeClockTest, FollowsTheHostsClockFromTheStart) {
  hosts::RealTimeClock clock(FakeNow);
  clock.Start();
  EXPECT_EQ(clock.Now(), 0);
  fakeNs += 1'000'000;
  EXPECT_EQ(clock.Now(), pc::kDotsPerMillisecond);
  EXPECT_EQ(clock.ElapsedNs(), 1'000'000);
  EXPECT_EQ(clock.FrameAt(fakeNs), 0);
  EXPECT_EQ(clock.FrameAt(clock.DueNs(pc::kDotsPerFrame * 3)), 3);
  EXPECT_EQ(clock.FrameAt(clock.DueNs(pc::kDotsPerFrame * 3) - 1), 2);
  EXPECT_EQ(clock.FrameAt(fakeNs - 10'000'000), 0);  // before the start: frame 0
}

TEST_F(RealTimeClockTest, AWaitEndsExactlyAtItsTargetHoweverLateTheWakeUp) {
  hosts::RealTimeClock clock(FakeNow);
  clock.Start();
  const int64_t start = fakeNs;
  const int64_t target = pc::RetraceStart(0);
  // Woken 300 microseconds late, far more than the 64-microsecond retrace.
  ASSERT_TRUE(clock.WaitUntil(target, SleepWakingLate(300'000)));
  ASSERT_EQ(deadlines.size(), 1u);
  EXPECT_EQ(deadlines[0], start + hosts::DotsToNanoseconds(target));
  EXPECT_EQ(clock.Now(), target);
  EXPECT_TRUE(pc::InRetrace(clock.Now()));
  // The next deadline is on the run's schedule, not shifted by the late wake-up.
  const int64_t next = pc::RetraceStart(1);
  ASSERT_TRUE(clock.WaitUntil(next, SleepWakingLate(0)));
  EXPECT_EQ(deadlines[1], start + hosts::DotsToNanoseconds(next));
  EXPECT_EQ(clock.Now(), next);
}

TEST_F(RealTimeClockTest, ATargetThatHasComeDoesNotSleepAndABrokenWaitLeavesTheClock) {
  hosts::RealTimeClock clock(FakeNow);
  clock.Start();
  fakeNs += 10'000'000;
  const int64_t now = clock.Now();
  EXPECT_TRUE(clock.WaitUntil(now - 1, SleepWakingLate(0)));
  EXPECT_TRUE(deadlines.empty());
  EXPECT_EQ(clock.Now(), now);
  // A sleep broken off (a break from the user) moves nothing.
  EXPECT_FALSE(clock.WaitUntil(now + pc::kDotsPerFrame, [](int64_t) { return false; }));
  EXPECT_EQ(clock.Now(), now);
}

TEST_F(RealTimeClockTest, HostWorkDoesNotCountAsEmulatedTime) {
  hosts::RealTimeClock clock(FakeNow);
  clock.Start();
  ASSERT_TRUE(clock.WaitUntil(pc::RetraceStart(0), SleepWakingLate(0)));
  const int64_t began = fakeNs;
  fakeNs += 2'000'000;  // 2 ms of copying and waking the display
  clock.StandStillSince(began);
  EXPECT_EQ(clock.Now(), pc::RetraceStart(0));
  fakeNs += 1'000;
  EXPECT_EQ(clock.Now(), pc::RetraceStart(0) + hosts::NanosecondsToDots(1'000));
}

TEST_F(RealTimeClockTest, AHoldKeepsTheClockAtTheTargetForItsLength) {
  hosts::RealTimeClock clock(FakeNow, 1'000'000);
  clock.Start();
  const int64_t target = pc::RetraceStart(4);
  ASSERT_TRUE(clock.WaitUntil(target, SleepWakingLate(0)));
  fakeNs += 999'999;
  EXPECT_EQ(clock.Now(), target);
  fakeNs += 1'000'001;
  EXPECT_EQ(clock.Now(), target + pc::kDotsPerMillisecond);
}

// Paused in the middle of the program's work between two waits: after the pause emulated time
// goes on from where it stood, the next retrace is due as long after the pause as it was before
// it, and the display's frame on the schedule is the one it was.
TEST_F(RealTimeClockTest, APauseStopsTheClockAndItsScheduleTogether) {
  hosts::RealTimeClock clock(FakeNow);
  clock.Start();
  ASSERT_TRUE(clock.WaitUntil(pc::RetraceStart(10), SleepWakingLate(0)));
  fakeNs += 3'000'000;  // 3 ms of the program's work, then the pause
  const int64_t atPause = clock.Now();
  const int64_t dueBefore = clock.DueNs(pc::RetraceStart(11)) - fakeNs;
  const int64_t frameBefore = clock.FrameAt(fakeNs);
  const int64_t pauseNs = 7'000'000'000;
  fakeNs += pauseNs;
  clock.PausedFor(pauseNs);
  EXPECT_EQ(clock.Now(), atPause);
  EXPECT_EQ(clock.DueNs(pc::RetraceStart(11)) - fakeNs, dueBefore);
  EXPECT_EQ(clock.FrameAt(fakeNs), frameBefore);
  // The next wait sleeps until its due time, not at once as a wait in the past would.
  const int64_t resumedAt = fakeNs;
  ASSERT_TRUE(clock.WaitUntil(pc::RetraceStart(11), SleepWakingLate(0)));
  ASSERT_EQ(deadlines.size(), 2u);
  EXPECT_EQ(deadlines[1], resumedAt + dueBefore);
  EXPECT_EQ(clock.Now(), pc::RetraceStart(11));
  fakeNs += 1'000'000;
  EXPECT_EQ(clock.Now(), pc::RetraceStart(11) + pc::kDotsPerMillisecond);
}

}  // namespace
