// The capture's progress bar. Host layer.
#include "hosts/virtual_time/capture_progress.h"

#include <algorithm>
#include <cinttypes>

#include "platform/clock.h"

namespace hosts::vt {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarCells = 24;

// m:ss.t
std::string Clock(double seconds) {
  seconds = std::max(seconds, 0.0);
  const auto tenths = static_cast<int64_t>(seconds * 10.0);
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ".%" PRId64, tenths / 600,
                tenths / 10 % 60, tenths % 10);
  return text;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* out, int64_t expectedDots)
    : out_(out), expectedDots_(expectedDots), start_(std::chrono::steady_clock::now()) {}

std::string ProgressBar::Line(int64_t frames, int64_t dots, double wallSeconds,
                              int64_t expectedDots) {
  const double virtualSeconds = static_cast<double>(dots) / static_cast<double>(pc::kDotClockHz);
  const double speed = wallSeconds > 0.0 ? virtualSeconds / wallSeconds : 0.0;
  // The line is appended piece by piece: a string literal + a temporary string prepends into the
  // temporary, where gcc 12 at -O3 reports an overlap that cannot happen (its bug 105329).
  std::string line;
  char text[160];
  if (expectedDots > 0) {
    const double share =
        std::min(1.0, static_cast<double>(dots) / static_cast<double>(expectedDots));
    const int filled = static_cast<int>(share * kBarCells);
    line += '[';
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(kBarCells - filled), '-');
    line += ']';
    std::snprintf(text, sizeof text, " %3d%%", static_cast<int>(share * 100.0));
    line += text;
  }
  std::snprintf(text, sizeof text, "  frame %" PRId64 "  %s", frames,
                Clock(virtualSeconds).c_str());
  line += text;
  if (expectedDots > 0) {
    line += " of ~";
    line += Clock(static_cast<double>(expectedDots) / static_cast<double>(pc::kDotClockHz));
  }
  if (speed > 0.0) {
    std::snprintf(text, sizeof text, "  %.1fx real time", speed);
    line += text;
    if (expectedDots > dots) {
      const double left =
          static_cast<double>(expectedDots - dots) / static_cast<double>(pc::kDotClockHz) / speed;
      line += "  ";
      line += Clock(left);
      line += " left";
    }
  }
  return line;
}

void ProgressBar::Update(int64_t frames, int64_t dots) {
  const auto now = std::chrono::steady_clock::now();
  if (shown_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  shown_ = true;
  const double wall = std::chrono::duration<double>(now - start_).count();
  // Carriage return, the line, then erase whatever a longer line left to its right.
  std::fprintf(out_, "\r%s\x1b[K", Line(frames, dots, wall, expectedDots_).c_str());
  std::fflush(out_);
}

void ProgressBar::Clear() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace hosts::vt
