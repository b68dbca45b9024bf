// The newest text screen, handed from the program thread to the display thread under a lock:
// the display never sees a half-written screen and takes only the newest one. Host layer.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/text_mode.h"
#include "platform/vga.h"

namespace hosts::sdl {

// A text screen with the colours it is shown in, as the program thread hands it over.
struct TextPicture {
  pc::TextScreen screen;
  std::array<uint8_t, pc::kDacBytes> dac{};  // 256 x (red, green, blue), 6 bits each
  int64_t frame = 0;                         // the display frame when it was handed over
  bool operator==(const TextPicture&) const = default;
};

// One producer (the program thread, or the display thread before the program starts) and one
// consumer (the display thread). A screen is some 5 kB: copying it under the lock keeps either
// side waiting a microsecond at most, and the text mode hands one over only when it changed.
class TextExchange {
 public:
  // Producer: makes `text` the newest screen, replacing one not yet taken; never waits beyond
  // the copy.
  void Publish(const TextPicture& text) {
    const std::lock_guard lock(mutex_);
    pending_ = text;
    fresh_ = true;
  }
  // Consumer: true when a screen was published since the last Take; it is then copied to `into`.
  bool Take(TextPicture& into) {
    const std::lock_guard lock(mutex_);
    if (!fresh_) return false;
    into = pending_;
    fresh_ = false;
    return true;
  }

 private:
  std::mutex mutex_;
  TextPicture pending_;  // the newest screen published (under mutex_)
  bool fresh_ = false;   // pending_ not yet taken (under mutex_)
};

}  // namespace hosts::sdl
