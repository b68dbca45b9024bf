// Emulated frames as pictures: picture sizes and the scaling of screen memory. Host layer.
#include "hosts/virtual_time/frame_conversion.h"

#include <algorithm>

#include "platform/text_mode.h"
#include "platform/vga.h"

namespace hosts::vt {

FrameGeometry GeometryForSize(int width, int height) {
  if (width <= 0 || height <= 0) return {pc::kScreenWidth, pc::kScreenHeight, 5, 6};
  return {width, height, 1, 1};
}

FrameGeometry GeometryForScale(int scale) {
  if (scale <= 0) return GeometryForSize(0, 0);
  return GeometryForSize(pc::kScreenWidth * scale, 240 * scale);
}

bool IsNative(const FrameGeometry& geometry) {
  return geometry.width == pc::kScreenWidth && geometry.height == pc::kScreenHeight &&
         geometry.aspectNum * 6 == geometry.aspectDen * 5;
}

FrameExpander::FrameExpander(const FrameGeometry& geometry)
    : geometry_(geometry),
      scaler_(pc::kScreenWidth, pc::kScreenHeight, geometry.width, geometry.height,
              geometry.aspectNum, geometry.aspectDen) {}

size_t MaxSourcePictureBytes() { return std::max(pc::kTextPictureBytes, pc::kScreenBytes); }

void FrameExpander::Expand(const uint8_t* screen, const uint32_t lut[256], uint8_t* out,
                           ptrdiff_t stride) {
  scaler_.Scale(screen, pc::kScreenWidth, lut, out, stride);
}

void FrameExpander::Expand(const SourcePicture& picture, const uint32_t lut[256], uint8_t* out,
                           ptrdiff_t stride) {
  if (picture.width == pc::kScreenWidth && picture.height == pc::kScreenHeight) {
    scaler_.Scale(picture.indices, picture.width, lut, out, stride);
    return;
  }
  if (!textScaler_ || picture.width != pc::kTextPictureWidth ||
      picture.height != pc::kTextPictureHeight) {
    textScaler_.emplace(picture.width, picture.height, geometry_.width, geometry_.height,
                        geometry_.aspectNum, geometry_.aspectDen);
  }
  textScaler_->Scale(picture.indices, picture.width, lut, out, stride);
}

}  // namespace hosts::vt
