// The newest emulated frame, handed from the program thread to the presenter without a lock: a
// triple buffer, so that the program never waits for the display and the display never sees a
// half-written frame. Host layer.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/vga.h"

namespace hosts::sdl {

// Screen memory and the DAC as they were at the start of one vertical retrace.
struct Frame {
  int64_t index = -1;                              // frame number from program start; -1 for none
  std::array<uint8_t, pc::kScreenBytes> screen{};  // 320 x 200 DAC indices
  std::array<uint8_t, pc::kDacBytes> dac{};        // 256 x (red, green, blue), 6 bits each
};

// True when two frames show the same picture (the index does not matter).
inline bool SamePicture(const Frame& a, const Frame& b) {
  return a.screen == b.screen && a.dac == b.dac;
}

// One producer (the program thread) and one consumer (the presenter).
class FrameExchange {
 public:
  // Producer: copies the frame in and makes it the newest; never waits. True when it replaced a
  // frame that the consumer never took.
  bool Publish(int64_t index, const uint8_t* screen, const uint8_t* dac) {
    Frame& slot = slots_[writing_];
    slot.index = index;
    std::memcpy(slot.screen.data(), screen, pc::kScreenBytes);
    std::memcpy(slot.dac.data(), dac, pc::kDacBytes);
    const unsigned replaced = middle_.exchange(writing_ | kFresh, std::memory_order_acq_rel);
    writing_ = replaced & kIndexMask;
    return (replaced & kFresh) != 0;
  }
  // Consumer: true when a frame was published since the last Take; it is then Taken().
  bool Take() {
    if ((middle_.load(std::memory_order_acquire) & kFresh) == 0) return false;
    reading_ = middle_.exchange(reading_, std::memory_order_acq_rel) & kIndexMask;
    return true;
  }
  // Consumer: the frame taken last.
  const Frame& Taken() const { return slots_[reading_]; }

 private:
  static constexpr unsigned kIndexMask = 3;
  static constexpr unsigned kFresh = 4;  // the middle slot holds a frame not yet taken
  std::array<Frame, 3> slots_{};
  unsigned writing_ = 0;  // owned by the producer
  unsigned reading_ = 1;  // owned by the consumer
  std::atomic<unsigned> middle_{2};
};

}  // namespace hosts::sdl
