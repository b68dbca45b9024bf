// Emulated frames as pictures: picture sizes and the expansion of screen memory. Host layer.
#include "hosts/virtual_time/frame_conversion.h"

#include <algorithm>
#include <cstring>

#include "platform/vga.h"

namespace hosts::vt {

FrameGeometry GeometryForScale(int scale) {
  if (scale <= 0) return {pc::kScreenWidth, pc::kScreenHeight, 5, 6};
  return {pc::kScreenWidth * scale, 240 * scale, 1, 1};
}

FrameExpander::FrameExpander(int scale)
    : scale_(std::max(scale, 1)),
      geometry_(GeometryForScale(scale)),
      sourceRow_(std::make_unique<int[]>(static_cast<size_t>(geometry_.height))) {
  // Each output row shows the screen row under its centre: (y + 1/2) * 200 / height.
  for (int y = 0; y < geometry_.height; ++y) {
    sourceRow_[y] = (2 * y + 1) * pc::kScreenHeight / (2 * geometry_.height);
  }
}

void FrameExpander::Expand(const uint8_t* screen, const uint32_t lut[256], uint8_t* out,
                           ptrdiff_t stride) const {
  const size_t rowBytes = static_cast<size_t>(geometry_.width) * 4;
  for (int y = 0; y < geometry_.height; ++y) {
    uint8_t* line = out + y * stride;
    if (y > 0 && sourceRow_[y] == sourceRow_[y - 1]) {
      std::memcpy(line, line - stride, rowBytes);
      continue;
    }
    const uint8_t* source = screen + static_cast<ptrdiff_t>(sourceRow_[y]) * pc::kScreenWidth;
    auto* pixel = reinterpret_cast<uint32_t*>(line);
    if (scale_ == 1) {
      for (int x = 0; x < pc::kScreenWidth; ++x) pixel[x] = lut[source[x]];
    } else {
      for (int x = 0; x < pc::kScreenWidth; ++x) {
        const uint32_t value = lut[source[x]];
        for (int k = 0; k < scale_; ++k) *pixel++ = value;
      }
    }
  }
}

void FrameExpander::ExpandIndices(const uint8_t* screen, uint8_t* out, ptrdiff_t stride) const {
  for (int y = 0; y < geometry_.height; ++y) {
    uint8_t* line = out + y * stride;
    if (y > 0 && sourceRow_[y] == sourceRow_[y - 1]) {
      std::memcpy(line, line - stride, static_cast<size_t>(geometry_.width));
      continue;
    }
    const uint8_t* source = screen + static_cast<ptrdiff_t>(sourceRow_[y]) * pc::kScreenWidth;
    if (scale_ == 1) {
      std::memcpy(line, source, pc::kScreenWidth);
    } else {
      for (int x = 0; x < pc::kScreenWidth; ++x) {
        std::memset(line, source[x], static_cast<size_t>(scale_));
        line += scale_;
      }
    }
  }
}

}  // namespace hosts::vt
