// Emulated frames as pictures: picture sizes, screen memory expanded to 32-bit pixels or index
// rows; shared by the video and the PNG frames. Host layer.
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
