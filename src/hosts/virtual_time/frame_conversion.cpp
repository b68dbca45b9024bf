// Emulated frames as pictures: picture sizes and the scaling of screen memory. Host layer.
#include "hosts/virtual_time/frame_conversion.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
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

// Frame rows cut into bands made side by side: the first on the caller's thread, the others on
// threads of their own.
struct FrameExpander::Bands {
  using Job = std::function<void(int band, int begin, int end)>;
  int count;
  const Job* job = nullptr;  // the pass under way, set before its bands are handed over
  int rows = 0;
  std::mutex mutex;                 // guards pending
  std::condition_variable settled;  // the caller: a band is done
  int pending = 0;
  std::unique_ptr<WorkerPool<int>> pool;  // last, so that its threads end first

  explicit Bands(int threads) : count(threads) {
    pool = std::make_unique<WorkerPool<int>>(
        static_cast<size_t>(threads - 1), static_cast<size_t>(threads), [this](size_t, int& band) {
          (*job)(band, rows * band / count, rows * (band + 1) / count);
          std::lock_guard lock(mutex);
          if (--pending == 0) settled.notify_one();
        });
  }
  // Runs pass(band, begin, end) over [0, total) in `count` bands; returns when all are done.
  void Run(int total, const Job& pass) {
    job = &pass;
    rows = total;
    {
      std::lock_guard lock(mutex);
      pending = count - 1;
    }
    for (int b = 1; b < count; ++b) pool->Submit([&](int& band) { band = b; });
    pass(0, 0, rows / count);
    std::unique_lock lock(mutex);
    settled.wait(lock, [&] { return pending == 0; });
  }
};

// The monitor's look for one expander: the tables of the picture size last shown and a renderer
// per band.
struct FrameExpander::Monitor {
  FrameGeometry geometry;
  std::unique_ptr<CrtTables> tables;
  std::vector<std::unique_ptr<CrtRenderer>> renderers;  // [band]
  CrtGlow glow;

  Monitor(const FrameGeometry& g, int threads)
      : geometry(g), renderers(static_cast<size_t>(threads)) {}
  void Render(const uint8_t* indices, int width, int height, const uint32_t lut[256], uint8_t* out,
              ptrdiff_t stride, Bands* bands) {
    if (tables == nullptr || tables->SourceWidth() != width || tables->SourceHeight() != height) {
      for (auto& renderer : renderers) renderer.reset();
      // The capture's pictures are blue, green, red and a zero byte.
      tables = std::make_unique<CrtTables>(MonitorModel{}, width, height, geometry.width,
                                           geometry.height, geometry.aspectNum, geometry.aspectDen,
                                           CrtTables::Channels{2, 1, 0, 0}, geometry.mask);
      for (auto& renderer : renderers) renderer = std::make_unique<CrtRenderer>(*tables);
    }
    renderers[0]->ComputeGlow(indices, width, lut, glow);
    const Bands::Job job = [&](int band, int begin, int end) {
      renderers[static_cast<size_t>(band)]->RenderRows(indices, width, lut, glow, out, stride,
                                                       begin, end);
    };
    if (bands == nullptr) {
      job(0, 0, geometry.height);
    } else {
      bands->Run(geometry.height, job);
    }
  }
};

FrameExpander::FrameExpander(const FrameGeometry& geometry, int threads)
    : geometry_(geometry),
      scaler_(pc::kScreenWidth, pc::kScreenHeight, geometry.width, geometry.height,
              geometry.aspectNum, geometry.aspectDen),
      threads_(std::max(threads, 1)) {
  if (IsNative(geometry)) return;  // no more than a copy through the DAC
  if (threads_ > 1) bands_ = std::make_unique<Bands>(threads_);
  if (geometry.look == Look::kCrt) monitor_ = std::make_unique<Monitor>(geometry, threads_);
}

FrameExpander::~FrameExpander() = default;

size_t MaxSourcePictureBytes() { return std::max(pc::kTextPictureBytes, pc::kScreenBytes); }

void FrameExpander::Expand(const uint8_t* screen, const uint32_t lut[256], uint8_t* out,
                           ptrdiff_t stride) {
  if (monitor_ != nullptr) {
    monitor_->Render(screen, pc::kScreenWidth, pc::kScreenHeight, lut, out, stride, bands_.get());
    return;
  }
  Scale(scaler_, screen, pc::kScreenWidth, pc::kScreenHeight, lut, out, stride);
}

void FrameExpander::Expand(const SourcePicture& picture, const uint32_t lut[256], uint8_t* out,
                           ptrdiff_t stride) {
  if (monitor_ != nullptr) {
    monitor_->Render(picture.indices, picture.width, picture.height, lut, out, stride,
                     bands_.get());
    return;
  }
  if (picture.width == pc::kScreenWidth && picture.height == pc::kScreenHeight) {
    Scale(scaler_, picture.indices, picture.width, picture.height, lut, out, stride);
    return;
  }
  if (!textScaler_ || picture.width != pc::kTextPictureWidth ||
      picture.height != pc::kTextPictureHeight) {
    textScaler_.emplace(picture.width, picture.height, geometry_.width, geometry_.height,
                        geometry_.aspectNum, geometry_.aspectDen);
  }
  Scale(*textScaler_, picture.indices, picture.width, picture.height, lut, out, stride);
}

void FrameExpander::Scale(AreaScaler& scaler, const uint8_t* indices, int width, int height,
                          const uint32_t lut[256], uint8_t* out, ptrdiff_t stride) {
  if (bands_ == nullptr) {
    scaler.Scale(indices, width, lut, out, stride);
    return;
  }
  bands_->Run(height,
              [&](int, int begin, int end) { scaler.Widen(indices, width, lut, begin, end); });
  bands_->Run(geometry_.height,
              [&](int, int begin, int end) { scaler.Fill(out, stride, begin, end); });
}

}  // namespace hosts::vt
