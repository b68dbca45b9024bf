// The run's figures as one line. Host layer.
#include "hosts/sdl/run_health.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace hosts::sdl {

std::string FormatStats(const RunStats& s) {
  char line[512];
  std::snprintf(
      line, sizeof line,
      "korvessa: stats: frames=%lld frames_late=%lld frame_worst_ms=%.2f frame_worst_at_s=%.2f "
      "pictures=%lld pictures_late=%lld pictures_dropped=%lld picture_worst_ms=%.2f "
      "picture_worst_at_s=%.2f "
      "audio_buffer=%d audio_callbacks=%lld underruns=%lld audio_gap_max_ms=%.2f seconds=%.2f "
      "cpu_percent=%.1f cpu_own_percent=%.1f cpu_gl_driver_percent=%.1f gl_frames=%lld "
      "gl_frame_ms=%.2f",
      static_cast<long long>(s.frames), static_cast<long long>(s.framesLate), s.worstFrameMs,
      s.worstFrameAt, static_cast<long long>(s.pictures), static_cast<long long>(s.picturesLate),
      static_cast<long long>(s.picturesDropped), s.worstPictureMs, s.worstPictureAt,
      s.audioBufferFrames, static_cast<long long>(s.audioCallbacks),
      static_cast<long long>(s.underruns), s.longestGapMs, s.seconds, s.cpuPercent, s.ownCpuPercent,
      s.glDriverCpuPercent, static_cast<long long>(s.glFrames), s.glFrameMs);
  return line;
}

int64_t GlDriverThreadsCpuNs() {
  int64_t total = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    std::string name;
    std::getline(std::ifstream(it->path() / "comm"), name);
    if (name.rfind("llvmpipe-", 0) != 0) continue;
    // The thread's time on the CPU in ns where the kernel keeps it, else its user and system
    // ticks (the 14th and 15th fields of its stat, after the name in parentheses).
    std::ifstream schedstat(it->path() / "schedstat");
    long long ns = -1;
    if (schedstat >> ns && ns >= 0) {
      total += ns;
      continue;
    }
    std::string stat;
    std::getline(std::ifstream(it->path() / "stat"), stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    long long user = 0, system = 0;
    if (std::sscanf(stat.c_str() + close + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &user,
                    &system) == 2) {
      total += (user + system) * 1'000'000'000 / sysconf(_SC_CLK_TCK);
    }
  }
  return total;
}

}  // namespace hosts::sdl
