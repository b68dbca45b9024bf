// Area-weighted scaling of index pictures into frames. Hosts' shared part.
#include "hosts/common/area_scaler.h"

#include <algorithm>
#include <cstring>

#include "hosts/common/monitor_look.h"

namespace hosts {
namespace {

// The plain form of both passes. Per byte of `count` 32-bit pixels: the sum of each row's byte
// times its weight, rounded to a byte (the weights sum to AreaScaler::kWeightOne).
void BlendRows(const uint32_t* const* rows, const uint16_t* weights, int taps, size_t count,
               uint32_t* out) {
  const size_t bytes = count * 4;
  auto* target = reinterpret_cast<uint8_t*>(out);
  for (size_t i = 0; i < bytes; ++i) {
    uint32_t sum = 128;
    for (int t = 0; t < taps; ++t) {
      sum += reinterpret_cast<const uint8_t*>(rows[t])[i] * uint32_t{weights[t]};
    }
    target[i] = static_cast<uint8_t>(sum >> 8);
  }
}

// The same for one output pixel from `taps` consecutive source pixels.
uint32_t BlendPixels(const uint32_t* pixels, const uint16_t* weights, int taps) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t sum = 128;
    for (int t = 0; t < taps; ++t) sum += ((pixels[t] >> shift) & 0xFF) * uint32_t{weights[t]};
    result |= (sum >> 8) << shift;
  }
  return result;
}

// Fast path of the two-tap blend, the common one when enlarging (one edge between two source
// pixels): what BlendPixels computes for two taps, two bytes at once in 16-bit lanes. It is exact
// because a lane holds at most 255 * 256 + 128 < 65536, so nothing carries into the next lane.
inline uint32_t BlendTwo(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb) {
  const uint32_t evens =
      (((a & 0x00FF00FFu) * wa + (b & 0x00FF00FFu) * wb + 0x00800080u) >> 8) & 0x00FF00FFu;
  const uint32_t odds =
      (((a >> 8) & 0x00FF00FFu) * wa + ((b >> 8) & 0x00FF00FFu) * wb + 0x00800080u) & 0xFF00FF00u;
  return evens | odds;
}

}  // namespace

void AreaScaler::Axis::Build(int sourceCount, int outputCount) {
  size = outputCount;
  first.assign(static_cast<size_t>(outputCount), 0);
  start.assign(static_cast<size_t>(outputCount) + 1, 0);
  weights.clear();
  // Source pixel s spans [edge(s), edge(s + 1)) in output pixels with 8 bits of fraction, each
  // edge rounded on its own: every source pixel is then within 1/256 of its ideal width, and the
  // widths together are exactly the picture's.
  auto edge = [&](int s) {
    const int64_t scaled = int64_t{2} * s * outputCount * kWeightOne;
    return (scaled + sourceCount) / (int64_t{2} * sourceCount);
  };
  int s = 0;
  for (int o = 0; o < outputCount; ++o) {
    const int64_t begin = int64_t{o} * kWeightOne, end = begin + kWeightOne;
    while (edge(s + 1) <= begin) ++s;
    first[static_cast<size_t>(o)] = s;
    start[static_cast<size_t>(o)] = static_cast<int>(weights.size());
    for (int t = s; t < sourceCount && edge(t) < end; ++t) {
      // The first is never empty; a later one is when a source pixel, shrunk below 1/256, has
      // both edges at one position. It stays, weighing nothing, to keep the taps consecutive.
      const int64_t covered = std::min(edge(t + 1), end) - std::max(edge(t), begin);
      weights.push_back(static_cast<uint16_t>(covered));
    }
  }
  start[static_cast<size_t>(outputCount)] = static_cast<int>(weights.size());
}

AreaScaler::AreaScaler(int sourceWidth, int sourceHeight, int frameWidth, int frameHeight,
                       int pixelAspectNum, int pixelAspectDen)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      frameWidth_(frameWidth),
      frameHeight_(frameHeight) {
  // The picture's place in the frame: the rule the monitor's look shares.
  const PictureRect rect = FitPicture(frameWidth, frameHeight, pixelAspectNum, pixelAspectDen);
  const int64_t width = rect.width;
  const int64_t height = rect.height;
  left_ = rect.left;
  top_ = rect.top;
  columns_.Build(sourceWidth, static_cast<int>(width));
  rows_.Build(sourceHeight, static_cast<int>(height));
  widened_.resize(static_cast<size_t>(sourceHeight) * static_cast<size_t>(width));
  for (int y = 0; y < rows_.size; ++y) mostRowTaps_ = std::max(mostRowTaps_, rows_.Taps(y));
}

void AreaScaler::Scale(const uint8_t* source, ptrdiff_t sourceStride, const uint32_t lut[256],
                       uint8_t* out, ptrdiff_t stride) {
  Run(source, sourceStride, lut, out, stride, false);
}

void AreaScaler::ScalePlain(const uint8_t* source, ptrdiff_t sourceStride, const uint32_t lut[256],
                            uint8_t* out, ptrdiff_t stride) {
  Run(source, sourceStride, lut, out, stride, true);
}

void AreaScaler::Widen(const uint8_t* source, ptrdiff_t sourceStride, const uint32_t lut[256],
                       int rowBegin, int rowEnd) {
  WidenRows(source, sourceStride, lut, rowBegin, rowEnd, false);
}

void AreaScaler::Fill(uint8_t* out, ptrdiff_t stride, int rowBegin, int rowEnd) {
  FillRows(out, stride, rowBegin, rowEnd, false);
}

uint32_t* AreaScaler::PictureRow(uint8_t* out, ptrdiff_t stride, int y) const {
  const size_t frameBytes = static_cast<size_t>(frameWidth_) * 4;
  const size_t leftBytes = static_cast<size_t>(left_) * 4;
  const size_t pictureBytes = static_cast<size_t>(columns_.size) * 4;
  uint8_t* line = out + y * stride;
  const int row = y - top_;
  if (row < 0 || row >= rows_.size) {
    std::memset(line, 0, frameBytes);
    return nullptr;
  }
  std::memset(line, 0, leftBytes);
  std::memset(line + leftBytes + pictureBytes, 0, frameBytes - leftBytes - pictureBytes);
  return reinterpret_cast<uint32_t*>(line + leftBytes);
}

void AreaScaler::Run(const uint8_t* source, ptrdiff_t sourceStride, const uint32_t lut[256],
                     uint8_t* out, ptrdiff_t stride, bool plain) {
  if (!plain && columns_.size == sourceWidth_ && rows_.size == sourceHeight_) {
    // Fast path of the picture at its own size (the native frame): every weight is whole, so
    // each output pixel is its source pixel's colour, as the two passes give it; written at once.
    const auto width = static_cast<size_t>(columns_.size);
    for (int y = 0; y < frameHeight_; ++y) {
      uint32_t* picture = PictureRow(out, stride, y);
      if (picture == nullptr) continue;
      const uint8_t* indices = source + (y - top_) * sourceStride;
      for (size_t x = 0; x < width; ++x) picture[x] = lut[indices[x]];
    }
    return;
  }
  WidenRows(source, sourceStride, lut, 0, sourceHeight_, plain);
  FillRows(out, stride, 0, frameHeight_, plain);
}

void AreaScaler::WidenRows(const uint8_t* source, ptrdiff_t sourceStride, const uint32_t lut[256],
                           int rowBegin, int rowEnd, bool plain) {
  // Across: each source row once, into the picture's width.
  const auto width = static_cast<size_t>(columns_.size);
  std::vector<uint32_t> colours(static_cast<size_t>(sourceWidth_));  // one row through the lut
  for (int r = rowBegin; r < rowEnd; ++r) {
    const uint8_t* indices = source + r * sourceStride;
    for (int x = 0; x < sourceWidth_; ++x) colours[static_cast<size_t>(x)] = lut[indices[x]];
    uint32_t* line = widened_.data() + static_cast<size_t>(r) * width;
    for (size_t x = 0; x < width; ++x) {
      const uint32_t* covered = colours.data() + columns_.first[x];
      const uint16_t* weights = columns_.weights.data() + columns_.start[x];
      const int taps = columns_.Taps(static_cast<int>(x));
      if (plain || taps > 2) {
        line[x] = BlendPixels(covered, weights, taps);
      } else {
        // A whole weight copies (c * 256 + 128) >> 8 = c; two blend as BlendPixels does.
        line[x] = taps == 1 ? *covered : BlendTwo(covered[0], covered[1], weights[0], weights[1]);
      }
    }
  }
}

void AreaScaler::FillRows(uint8_t* out, ptrdiff_t stride, int rowBegin, int rowEnd, bool plain) {
  // Down: each output row a copy of one widened row, or a blend of the few it straddles.
  const auto width = static_cast<size_t>(columns_.size);
  std::vector<const uint32_t*> rowPointers(static_cast<size_t>(mostRowTaps_));
  for (int y = rowBegin; y < rowEnd; ++y) {
    uint32_t* picture = PictureRow(out, stride, y);
    if (picture == nullptr) continue;
    const int row = y - top_;
    const int first = rows_.first[static_cast<size_t>(row)];
    const int taps = rows_.Taps(row);
    const uint16_t* weights = rows_.weights.data() + rows_.start[static_cast<size_t>(row)];
    const uint32_t* above = widened_.data() + static_cast<size_t>(first) * width;
    if (!plain && taps == 1) {
      std::memcpy(picture, above, width * 4);
      continue;
    }
    if (!plain && taps == 2) {
      const uint32_t* below = above + width;
      for (size_t x = 0; x < width; ++x) {
        picture[x] = BlendTwo(above[x], below[x], weights[0], weights[1]);
      }
      continue;
    }
    for (int t = 0; t < taps; ++t) {
      rowPointers[static_cast<size_t>(t)] =
          widened_.data() + static_cast<size_t>(first + t) * width;
    }
    BlendRows(rowPointers.data(), weights, taps, width, picture);
  }
}

}  // namespace hosts
