// How well a real-time run kept its pace: retraces and pictures against their due times, the
// sound device's callbacks against the buffer's length, the CPU used. Host layer.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

namespace hosts::sdl {

// Durations of one kind of event (lateness, gaps) as one thread records them and any thread
// reads them: how many, how many above a limit, the longest.
class DurationTally {
 public:
  // `limitNs`: a duration above it counts as a fault.
  explicit DurationTally(int64_t limitNs) : limitNs_(limitNs) {}

  // Adds one duration, with where it happened (a frame number) to tell where the longest was;
  // only one thread at a time records.
  void Record(int64_t ns, int64_t where = 0) {
    count_.fetch_add(1, std::memory_order_relaxed);
    if (ns > limitNs_) over_.fetch_add(1, std::memory_order_relaxed);
    if (ns > longest_.load(std::memory_order_relaxed)) {
      longestWhere_.store(where, std::memory_order_relaxed);
      longest_.store(ns, std::memory_order_relaxed);
    }
  }
  // Back to nothing recorded.
  void Reset() {
    count_.store(0, std::memory_order_relaxed);
    over_.store(0, std::memory_order_relaxed);
    longest_.store(0, std::memory_order_relaxed);
    longestWhere_.store(0, std::memory_order_relaxed);
  }
  // Durations recorded.
  int64_t Count() const { return count_.load(std::memory_order_relaxed); }
  // Durations above the limit.
  int64_t Over() const { return over_.load(std::memory_order_relaxed); }
  // The longest duration recorded, 0 when none (or all were negative).
  int64_t LongestNs() const {
    return std::max<int64_t>(0, longest_.load(std::memory_order_relaxed));
  }
  // Where the longest duration happened, as given to Record.
  int64_t LongestWhere() const { return longestWhere_.load(std::memory_order_relaxed); }
  // The limit above which a duration counts.
  int64_t LimitNs() const { return limitNs_; }
  // Changes the limit; only before anything is recorded.
  void SetLimitNs(int64_t ns) { limitNs_ = ns; }

 private:
  int64_t limitNs_;
  std::atomic<int64_t> count_{0};
  std::atomic<int64_t> over_{0};
  std::atomic<int64_t> longest_{0};
  std::atomic<int64_t> longestWhere_{0};
};

// One run's figures, as SdlHost::Stats reports them.
struct RunStats {
  int64_t frames = 0;           // emulated retraces in mode 13h that the program handed over
  int64_t framesLate = 0;       // ... more than one frame after they were due
  double worstFrameMs = 0;      // the latest of them
  double worstFrameAt = 0;      // its due time in seconds of emulated time
  int64_t pictures = 0;         // changed pictures put on screen by the display thread
  int64_t picturesLate = 0;     // ... more than one frame after their retrace was due
  int64_t picturesDropped = 0;  // changed pictures replaced by a newer one before they were shown
  double worstPictureMs = 0;    // the latest of the pictures shown
  double worstPictureAt = 0;    // its retrace's due time in seconds of emulated time
  int audioBufferFrames = 0;    // the sound device's buffer in frames, 0 without a device
  int64_t audioCallbacks = 0;   // times the sound device asked for samples while playing
  int64_t underruns = 0;        // ... after a gap longer than the device could bridge
  double longestGapMs = 0;      // the longest gap between two of them
  double seconds = 0;           // wall-clock length of the run
  double cpuPercent = 0;        // the process's CPU time over the run, in per cent of one core
  // ... of it, the OpenGL driver's own rasterizer threads (Mesa's llvmpipe-N, which draw the crt
  // look where there is no graphics processor), and the rest: the program's own threads.
  double glDriverCpuPercent = 0;
  double ownCpuPercent = 0;
  int64_t glFrames = 0;  // pictures drawn and presented in the crt look
  double glFrameMs = 0;  // their mean wall-clock time from the draw to the end of the present
};

// The CPU time of this process's live threads that the OpenGL driver made to rasterize on the
// CPU (named llvmpipe-N), from /proc/self/task.
int64_t GlDriverThreadsCpuNs();

// The figures as one line for standard error: "korvessa: stats: frames=... cpu=...%".
std::string FormatStats(const RunStats& stats);

}  // namespace hosts::sdl
