// The emulated PC's time base: the VGA dot clock, in which every timing of the machine is exact.
// Platform layer.
#pragma once

#include <cstdint>

namespace pc {

// The dot clock of the 320 x 200 mode: 25.175 MHz, 800 dots a line, 449 lines a frame.
constexpr int64_t kDotClockHz = 25'175'000;
constexpr int64_t kDotsPerLine = 800;
constexpr int64_t kLinesPerFrame = 449;
constexpr int64_t kDotsPerFrame = kDotsPerLine * kLinesPerFrame;  // 359,200: 70.086 frames a second
// Vertical retrace (bit 3 of the input status port) covers the last two lines of each frame.
constexpr int64_t kRetraceLines = 2;
constexpr int64_t kRetraceDots = kRetraceLines * kDotsPerLine;
constexpr int64_t kDotsPerMillisecond = kDotClockHz / 1000;  // 25,175, exact

// Time at which the retrace of frame `frame` (counted from 0 at program start) begins.
constexpr int64_t RetraceStart(int64_t frame) { return (frame + 1) * kDotsPerFrame - kRetraceDots; }
// True while the display is in vertical retrace at time `dots`.
constexpr bool InRetrace(int64_t dots) {
  return dots % kDotsPerFrame >= kDotsPerFrame - kRetraceDots;
}
// The first time after `dots` at which bit 3 of the input status port changes.
constexpr int64_t NextRetraceEdge(int64_t dots) {
  const int64_t frameStart = dots - dots % kDotsPerFrame;
  return InRetrace(dots) ? frameStart + kDotsPerFrame : frameStart + kDotsPerFrame - kRetraceDots;
}
// Milliseconds of emulated time, for messages and logs (rounded down).
constexpr int64_t DotsToMilliseconds(int64_t dots) { return dots / kDotsPerMillisecond; }

}  // namespace pc
