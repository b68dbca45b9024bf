// The video's clock. Host layer.
#include "hosts/virtual_time/video_timeline.h"

#include <algorithm>

namespace hosts::vt {
namespace {

__extension__ using Wide = __int128;  // both compilers have it; the standard has no such type

}  // namespace

int64_t OutputFramesBefore(int64_t videoDots, const FrameRate& rate) {
  if (videoDots <= 0) return 0;
  // Frame k starts at k * den * clock / num dots: before videoDots while k < videoDots * num /
  // (den * clock), so the count is that quotient rounded up. The product needs more than 64 bits
  // for long runs at rates with large terms.
  const Wide numerator = static_cast<Wide>(videoDots) * rate.num;
  const Wide denominator = static_cast<Wide>(rate.den) * pc::kDotClockHz;
  return static_cast<int64_t>((numerator + denominator - 1) / denominator);
}

VideoTimeline::VideoTimeline(FrameRate rate, int64_t originFrame)
    : rate_(rate), originFrame_(originFrame), nextFrame_(originFrame) {}

int64_t VideoTimeline::Latch(int64_t at) {
  if (latched_ < 0) {  // the first picture shows from the video's start
    latched_ = at;
    return 0;
  }
  const int64_t count = std::max<int64_t>(0, OutputFramesBefore(at, rate_) - shown_);
  shown_ += count;
  latched_ = at;
  return count;
}

int64_t VideoTimeline::Retrace(int64_t frame) {
  nextFrame_ = frame + 1;
  return Latch(VideoDots(pc::RetraceStart(frame)));
}

int64_t VideoTimeline::Insert() {
  const int64_t at = VideoDots(pc::RetraceStart(nextFrame_));
  inserted_ += pc::kDotsPerFrame;
  return Latch(at);
}

int64_t VideoTimeline::End(int64_t nowDots, int64_t holdDots) {
  if (latched_ < 0) {
    end_ = 0;
    return 0;
  }
  end_ = std::max(VideoDots(nowDots), latched_ + pc::kDotsPerFrame) + holdDots;
  const int64_t count = std::max<int64_t>(0, OutputFramesBefore(end_, rate_) - shown_);
  shown_ += count;
  return count;
}

}  // namespace hosts::vt
