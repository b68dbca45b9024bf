// The capture's progress bar on a terminal: frames, virtual time, speed, time left. Host layer.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace hosts::vt {

class ProgressBar {
 public:
  // Draws on `out`; `expectedDots` is how long the run is expected to last (0: not known).
  ProgressBar(std::FILE* out, int64_t expectedDots);
  // After a frame: redraws at most ten times a second.
  void Update(int64_t frames, int64_t dots);
  // Takes the bar off its line, so that other text can follow; the next Update draws it again.
  void Clear();

  // The bar's text: a bar and share of the expected length (when known), frames, virtual time,
  // speed as a multiple of real time and the time left at that speed.
  static std::string Line(int64_t frames, int64_t dots, double wallSeconds, int64_t expectedDots);

 private:
  std::FILE* out_;
  int64_t expectedDots_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  bool shown_ = false;
};

}  // namespace hosts::vt
