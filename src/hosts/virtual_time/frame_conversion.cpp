// Emulated frames as pictures: picture sizes and the scaling of screen memory. Host layer.
#include "hosts/virtual_time/frame_conversion.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "hosts/virtual_time/worker_pool.h"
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

// The monitor's look for one expander: the tables of the picture size last shown, a renderer per
// band, and the threads that render all bands but the first, which the caller's thread takes.
struct FrameExpander::Monitor {
  struct Band {
    int begin = 0;
    int end = 0;
  };
  FrameGeometry geometry;
  std::unique_ptr<CrtTables> tables;
  std::vector<std::unique_ptr<CrtRenderer>> renderers;  // [band]
  CrtGlow glow;
  // The frame under way, set before its bands are handed over.
  const uint8_t* source = nullptr;
  ptrdiff_t sourceStride = 0;
  const uint32_t* lut = nullptr;
  uint8_t* out = nullptr;
  ptrdiff_t stride = 0;
  std::mutex mutex;                 // guards pending
  std::condition_variable settled;  // the caller: a band is done
  int pending = 0;
  std::unique_ptr<WorkerPool<Band>> pool;  // last, so that its threads end first

  Monitor(const FrameGeometry& g, int threads)
      : geometry(g), renderers(static_cast<size_t>(threads)) {
    if (threads > 1) {
      pool = std::make_unique<WorkerPool<Band>>(
          static_cast<size_t>(threads - 1), static_cast<size_t>(threads),
          [this](size_t worker, Band& band) { RunBand(worker + 1, band); });
    }
  }
  void RunBand(size_t renderer, const Band& band) {
    renderers[renderer]->RenderRows(source, sourceStride, lut, glow, out, stride, band.begin,
                                    band.end);
    std::lock_guard lock(mutex);
    if (--pending == 0) settled.notify_one();
  }
  void Render(const uint8_t* indices, int width, int height, const uint32_t lut_[256],
              uint8_t* out_, ptrdiff_t stride_) {
    if (tables == nullptr || tables->SourceWidth() != width || tables->SourceHeight() != height) {
      for (auto& renderer : renderers) renderer.reset();
      // The capture's pictures are blue, green, red and a zero byte.
      tables = std::make_unique<CrtTables>(MonitorModel{}, width, height, geometry.width,
                                           geometry.height, geometry.aspectNum, geometry.aspectDen,
                                           CrtTables::Channels{2, 1, 0, 0}, geometry.mask);
      for (auto& renderer : renderers) renderer = std::make_unique<CrtRenderer>(*tables);
    }
    source = indices;
    sourceStride = width;
    lut = lut_;
    out = out_;
    stride = stride_;
    renderers[0]->ComputeGlow(source, sourceStride, lut, glow);
    const int bands = static_cast<int>(renderers.size());
    const int rows = geometry.height;
    {
      std::lock_guard lock(mutex);
      pending = bands - 1;
    }
    for (int b = 1; b < bands; ++b) {
      pool->Submit([&](Band& band) {
        band.begin = rows * b / bands;
        band.end = rows * (b + 1) / bands;
      });
    }
    renderers[0]->RenderRows(source, sourceStride, lut, glow, out, stride, 0, rows / bands);
    std::unique_lock lock(mutex);
    settled.wait(lock, [&] { return pending == 0; });
  }
};

FrameExpander::FrameExpander(const FrameGeometry& geometry, int threads)
    : geometry_(geometry),
      scaler_(pc::kScreenWidth, pc::kScreenHeight, geometry.width, geometry.height,
              geometry.aspectNum, geometry.aspectDen),
      threads_(std::max(threads, 1)) {
  if (geometry.look == Look::kCrt && !IsNative(geometry)) {
    monitor_ = std::make_unique<Monitor>(geometry, threads_);
  }
}

FrameExpander::~FrameExpander() = default;

size_t MaxSourcePictureBytes() { return std::max(pc::kTextPictureBytes, pc::kScreenBytes); }

void FrameExpander::Expand(const uint8_t* screen, const uint32_t lut[256], uint8_t* out,
                           ptrdiff_t stride) {
  if (monitor_ != nullptr) {
    monitor_->Render(screen, pc::kScreenWidth, pc::kScreenHeight, lut, out, stride);
    return;
  }
  scaler_.Scale(screen, pc::kScreenWidth, lut, out, stride);
}

void FrameExpander::Expand(const SourcePicture& picture, const uint32_t lut[256], uint8_t* out,
                           ptrdiff_t stride) {
  if (monitor_ != nullptr) {
    monitor_->Render(picture.indices, picture.width, picture.height, lut, out, stride);
    return;
  }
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
