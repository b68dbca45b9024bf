// The emulated clock of a real-time host (the window, the page): emulated time follows the host's
// clock, a wait ends exactly at its target, and host work does not count as emulated time. Host
// layer, shared by the hosts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "platform/clock.h"

namespace hosts {

// The dot clock in dots per nanosecond as a reduced fraction (25,175,000 / 10^9 = 1007 / 40,000),
// so that a whole run's nanoseconds convert without overflow or rounding drift.
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr int64_t kDotsPerNsNum =
    pc::kDotClockHz / std::gcd(pc::kDotClockHz, kNanosecondsPerSecond);
constexpr int64_t kDotsPerNsDen =
    kNanosecondsPerSecond / std::gcd(pc::kDotClockHz, kNanosecondsPerSecond);
// Emulated dots from nanoseconds, rounded down.
constexpr int64_t NanosecondsToDots(int64_t ns) { return ns * kDotsPerNsNum / kDotsPerNsDen; }
// The first nanosecond at which the dot clock has reached `dots`.
constexpr int64_t DotsToNanoseconds(int64_t dots) {
  return (dots * kDotsPerNsDen + kDotsPerNsNum - 1) / kDotsPerNsNum;
}
// One emulated display frame in real time: 14.27 ms. A retrace or a picture that comes more than
// this after its due time is late.
constexpr int64_t kFrameNs = DotsToNanoseconds(pc::kDotsPerFrame);

// Emulated time against a host's monotonic clock in nanoseconds. Owned by the thread that runs
// the program: only it calls Now, WaitUntil and StandStillSince.
class RealTimeClock {
 public:
  // The host's monotonic clock, in nanoseconds.
  using TimeSource = int64_t (*)();

  // `holdNs`: how long the clock stands at the end of each wait before it follows the host's clock
  // again (a host whose clock is coarser than the 64-microsecond retrace needs one; 0: none).
  explicit RealTimeClock(TimeSource source, int64_t holdNs = 0)
      : source_(source), holdNs_(holdNs) {}

  // The run begins: emulated time 0 is now.
  void Start() {
    startNs_ = wokeNs_ = source_();
    wokeAt_ = 0;
  }
  // The host's clock now.
  int64_t HostNs() const { return source_(); }
  // Emulated time: where the last wait ended, plus the host's time since then (after the hold).
  int64_t Now() const {
    return wokeAt_ + NanosecondsToDots(std::max<int64_t>(source_() - wokeNs_ - holdNs_, 0));
  }
  // The host's time at which emulated time `dots` is due on the run's schedule.
  int64_t DueNs(int64_t dots) const { return startNs_ + DotsToNanoseconds(dots); }
  // The display frame that the host's clock at `hostNs` has reached on the run's schedule.
  int64_t FrameAt(int64_t hostNs) const {
    return NanosecondsToDots(std::max<int64_t>(hostNs - startNs_, 0)) / pc::kDotsPerFrame;
  }
  // The host's time since the run began.
  int64_t ElapsedNs() const { return source_() - startNs_; }

  // Waits for emulated time `dots`: unless it has come, `sleep(dueNs)` is called, which returns
  // true once the host's clock has reached `dueNs` and false when the wait is broken off. The
  // deadline is on the run's schedule, so time lost to a late wake-up is made up at the next
  // wait; the clock then stands exactly at `dots`, however late the thread woke, since a wake-up a
  // fraction of a millisecond late would otherwise step over the whole 64-microsecond retrace.
  // Returns false when the wait was broken off (the clock is left as it was).
  template <typename Sleep>
  bool WaitUntil(int64_t dots, Sleep&& sleep) {
    if (dots <= Now()) return true;
    if (!sleep(DueNs(dots))) return false;
    wokeAt_ = dots;
    wokeNs_ = source_();
    return true;
  }
  // Host work that began at `beganNs` has just ended: the clock stood still meanwhile, so that the
  // host's copies and wake-ups do not use up the retrace the program is about to look for.
  void StandStillSince(int64_t beganNs) { wokeNs_ += source_() - beganNs; }
  // The run was paused for `ns` of the host's time: emulated time and the run's schedule both
  // stood still meanwhile, so that the run goes on exactly where it stopped, with no retrace due
  // in the past to be caught up.
  void PausedFor(int64_t ns) {
    startNs_ += ns;
    wokeNs_ += ns;
  }

 private:
  TimeSource source_;
  int64_t holdNs_;
  int64_t startNs_ = 0;
  int64_t wokeNs_ = 0;  // the host's time when the last wait ended
  int64_t wokeAt_ = 0;  // the emulated time it ended at
};

}  // namespace hosts
