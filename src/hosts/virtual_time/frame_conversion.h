// Emulated frames as pictures: picture sizes and screen memory scaled to 32-bit pixels; shared by
// the video and the PNG frames. Host layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "hosts/common/area_scaler.h"
#include "hosts/common/monitor_look.h"

namespace hosts::vt {

// Size, pixel shape and look of a captured picture.
struct FrameGeometry {
  int width;
  int height;
  int aspectNum;  // width : height of one pixel
  int aspectDen;
  Look look = Look::kSharp;  // kCrt: through the monitor model (scaled sizes only)
  bool mask = true;          // with kCrt: the shadow mask where the size can show it
};
// Native (width and height 0): 320 x 200 with pixels 5 wide to 6 high, which a display shows at
// 4:3. Any other size: square pixels, the 4:3 picture scaled into it by area (hosts::AreaScaler).
FrameGeometry GeometryForSize(int width, int height);
// Scale N: N * 320 x N * 240; 0: native.
FrameGeometry GeometryForScale(int scale);
// Whether `geometry` is the native one, where a picture is the screen memory itself.
bool IsNative(const FrameGeometry& geometry);

// A picture as the monitor shows it: DAC indices, row-major, of mode 13h (320 x 200, the screen
// memory) or of the text mode (720 x 400), and the DAC (6-bit components) it is shown through.
// Both fill the same 4:3 display.
struct SourcePicture {
  const uint8_t* indices = nullptr;
  int width = 0;
  int height = 0;
  const uint8_t* dac = nullptr;
};
// The most bytes of indices a SourcePicture holds: the text mode's picture.
size_t MaxSourcePictureBytes();

// Pictures of either mode through `lut` into a picture of a FrameGeometry, `stride` bytes a row;
// the scaler's or the look's tables are made once per size. One expander serves one thread; at a
// scaled size it makes each frame in `threads` bands side by side, on threads of its own besides
// the caller's.
class FrameExpander {
 public:
  explicit FrameExpander(const FrameGeometry& geometry, int threads = 1);
  ~FrameExpander();
  FrameExpander(const FrameExpander&) = delete;
  FrameExpander& operator=(const FrameExpander&) = delete;
  // Size and pixel shape of the pictures it makes.
  const FrameGeometry& Geometry() const { return geometry_; }
  // Fills `out` (Geometry().height rows of `stride` bytes, 32-bit pixels) from screen memory.
  void Expand(const uint8_t* screen, const uint32_t lut[256], uint8_t* out, ptrdiff_t stride);
  // The same from a picture of either size.
  void Expand(const SourcePicture& picture, const uint32_t lut[256], uint8_t* out,
              ptrdiff_t stride);

 private:
  struct Bands;
  struct Monitor;
  // Through `scaler`, in bands when there are several.
  void Scale(AreaScaler& scaler, const uint8_t* indices, int width, int height,
             const uint32_t lut[256], uint8_t* out, ptrdiff_t stride);
  FrameGeometry geometry_;
  AreaScaler scaler_;
  std::optional<AreaScaler> textScaler_;  // made at the first text picture
  int threads_;
  std::unique_ptr<Bands> bands_;      // with several threads at a scaled size
  std::unique_ptr<Monitor> monitor_;  // with the look: its tables and a renderer per band
};

}  // namespace hosts::vt
