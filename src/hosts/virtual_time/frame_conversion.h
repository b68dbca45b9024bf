// Emulated frames as pictures: picture sizes, DAC colours widened to 8 bits, screen memory expanded
// to bgr0 or index rows; shared by the video and the PNG frames. Host layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace hosts::vt {

// Size and pixel shape of a captured picture.
struct FrameGeometry {
  int width;
  int height;
  int aspectNum;  // width : height of one pixel
  int aspectDen;
};
// Native (scale 0): 320 x 200 with pixels 5 wide to 6 high, which a display shows at 4:3.
// Scale N: N * 320 x N * 240, square pixels, rows repeated to the nearest source row.
FrameGeometry GeometryForScale(int scale);

// A 6-bit DAC component widened to 8 bits (0 -> 0, 63 -> 255, rounded).
constexpr uint8_t WidenDacComponent(uint8_t c) { return static_cast<uint8_t>((c * 255 + 31) / 63); }

// The 256 DAC entries as 32-bit pixels in memory order blue, green, red, 0 (FFmpeg's bgr0).
void DacToBgr0(const uint8_t* dac, uint32_t lut[256]);

// Screen memory (320 x 200 indices) through `lut` into a picture of GeometryForScale(scale),
// `stride` bytes a row; the row map is computed once per scale.
class FrameExpander {
 public:
  explicit FrameExpander(int scale);  // see GeometryForScale
  // Size and pixel shape of the pictures it makes.
  const FrameGeometry& Geometry() const { return geometry_; }
  // Fills `out` (Geometry().height rows of `stride` bytes) from `screen`.
  void Expand(const uint8_t* screen, const uint32_t lut[256], uint8_t* out, ptrdiff_t stride) const;
  // Same for the indices themselves, one byte a pixel (for palette images).
  void ExpandIndices(const uint8_t* screen, uint8_t* out, ptrdiff_t stride) const;

 private:
  int scale_;
  FrameGeometry geometry_;
  std::unique_ptr<int[]> sourceRow_;  // for each output row, the screen row it shows
};

}  // namespace hosts::vt
