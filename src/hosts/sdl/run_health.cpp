// The run's figures as one line. Host layer.
#include "hosts/sdl/run_health.h"

#include <cstdio>

namespace hosts::sdl {

std::string FormatStats(const RunStats& s) {
  char line[512];
  std::snprintf(
      line, sizeof line,
      "korvessa: stats: frames=%lld frames_late=%lld frame_worst_ms=%.2f frame_worst_at_s=%.2f "
      "pictures=%lld pictures_late=%lld pictures_dropped=%lld picture_worst_ms=%.2f "
      "picture_worst_at_s=%.2f "
      "audio_buffer=%d audio_callbacks=%lld underruns=%lld audio_gap_max_ms=%.2f seconds=%.2f "
      "cpu_percent=%.1f",
      static_cast<long long>(s.frames), static_cast<long long>(s.framesLate), s.worstFrameMs,
      s.worstFrameAt, static_cast<long long>(s.pictures), static_cast<long long>(s.picturesLate),
      static_cast<long long>(s.picturesDropped), s.worstPictureMs, s.worstPictureAt,
      s.audioBufferFrames, static_cast<long long>(s.audioCallbacks),
      static_cast<long long>(s.underruns), s.longestGapMs, s.seconds, s.cpuPercent);
  return line;
}

}  // namespace hosts::sdl
