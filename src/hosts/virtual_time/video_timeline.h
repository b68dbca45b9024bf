// The video's clock: where the monitor's pictures fall on the video's time line, and which of them
// each output frame shows at any frame rate. Host layer.
#pragma once

#include <cstdint>
#include <numeric>

#include "platform/clock.h"

namespace hosts::vt {

// A frame rate as an exact fraction, in frames per `den` seconds.
struct FrameRate {
  int64_t num = 0;
  int64_t den = 1;
  bool operator==(const FrameRate&) const = default;
};
// The display's own rate: the dot clock over the dots of a frame, reduced (70.086 a second).
constexpr FrameRate kDisplayFrameRate{
    pc::kDotClockHz / std::gcd(pc::kDotClockHz, pc::kDotsPerFrame),
    pc::kDotsPerFrame / std::gcd(pc::kDotClockHz, pc::kDotsPerFrame)};
// The highest rate a video may ask for.
constexpr int64_t kMaxFramesPerSecond = 240;

// Output frames at `rate` that start before `videoDots` (dots from the video's start): frame k
// starts at k / rate seconds.
int64_t OutputFramesBefore(int64_t videoDots, const FrameRate& rate);

// The monitor's pictures on the video's time line. Each picture stands from its retrace until the
// next picture's; output frame k shows the picture standing at k / rate, the last one latched at
// or before that time, so frames are dropped or repeated as evenly as the two rates allow and
// nothing is blended.
//
// Video time 0 is the retrace of emulated frame `originFrame`. A picture can also be put in on
// its own (Insert): one that the emulated clock would show for no time at all (the virtual clock
// reads a key or loads the data in no time). It takes the place of the next retrace and moves the
// rest of the video, and its sound, one frame period later.
class VideoTimeline {
 public:
  VideoTimeline(FrameRate rate, int64_t originFrame);

  // The picture latched at the retrace of emulated frame `frame` (frames come in order). Returns
  // how many more output frames the picture before it shows.
  int64_t Retrace(int64_t frame);
  // A picture put in before the next retrace. Returns the output frames of the one before it.
  int64_t Insert();
  // The video ends `holdDots` after the later of the emulated time `nowDots` and the end of the
  // last picture's frame period. Returns the output frames of the last picture.
  int64_t End(int64_t nowDots, int64_t holdDots);

  // Where emulated time `dots` falls on the video's time line, in dots.
  int64_t VideoDots(int64_t dots) const {
    return dots - pc::RetraceStart(originFrame_) + inserted_;
  }
  // Time put in so far, in dots.
  int64_t InsertedDots() const { return inserted_; }
  // Whether a picture has been latched.
  bool Started() const { return latched_ >= 0; }
  // The video's length in dots once End has been called.
  int64_t EndDots() const { return end_; }
  // Output frames so far.
  int64_t OutputFrames() const { return shown_; }

 private:
  // Latches a picture at video time `at`; the output frames of the one before it.
  int64_t Latch(int64_t at);

  FrameRate rate_;
  int64_t originFrame_;
  int64_t nextFrame_;     // the first emulated frame whose retrace has not been latched
  int64_t inserted_ = 0;  // dots put in
  int64_t latched_ = -1;  // video time of the picture standing now
  int64_t shown_ = 0;     // output frames given out
  int64_t end_ = -1;
};

}  // namespace hosts::vt
