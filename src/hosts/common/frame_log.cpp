// The frame log's hash and line format. Host layer.
#include "hosts/common/frame_log.h"

#include <cinttypes>
#include <cstdio>

#include "platform/clock.h"
#include "platform/vga.h"

namespace hosts {

uint64_t Fnv1a64(const uint8_t* bytes, size_t count) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < count; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string FrameLogLine(int64_t frame, int64_t dots, const uint8_t* screen, const uint8_t* dac) {
  char line[96];
  std::snprintf(line, sizeof line, "%" PRId64 " %" PRId64 " %016" PRIx64 " %016" PRIx64, frame,
                pc::DotsToMilliseconds(dots), Fnv1a64(screen, pc::kScreenBytes),
                Fnv1a64(dac, pc::kDacBytes));
  return line;
}

}  // namespace hosts
