// The picture's place in the window and its colours. Host layer.
#include "hosts/sdl/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hosts::sdl {
namespace {

constexpr int kPreferredWidth = 960;
constexpr int kPreferredHeight = 720;
constexpr int kTitleBarAllowance = 48;  // window decorations are not part of the window's size

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

// (256 - w) parts of `a` and w parts of `b`, each channel rounded; two channels per multiply.
inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t redBlue = ((a & 0xFF00FF) * v + (b & 0xFF00FF) * w + 0x800080) >> 8 & 0xFF00FF;
  const uint32_t green = ((a & 0x00FF00) * v + (b & 0x00FF00) * w + 0x008000) >> 8 & 0x00FF00;
  return 0xFF000000u | redBlue | green;
}

// A whole row of blends with one weight: the seam rows of the vertical pass.
void BlendRow(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, int count) {
  int x = 0;
#if defined(__SSE2__)
  // Four pixels at a time in 16-bit lanes: a * (256 - w) + b * w is at most 255 * 256, so the
  // sum fits before the shift.
  const __m128i zero = _mm_setzero_si128();
  const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(w));
  const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(256 - w));
  const __m128i half = _mm_set1_epi16(128);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; x + 4 <= count; x += 4) {
    const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    auto mix = [&](__m128i la, __m128i lb) {
      const __m128i sum =
          _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(la, wa), _mm_mullo_epi16(lb, wb)), half);
      return _mm_srli_epi16(sum, 8);
    };
    const __m128i low = mix(_mm_unpacklo_epi8(pa, zero), _mm_unpacklo_epi8(pb, zero));
    const __m128i high = mix(_mm_unpackhi_epi8(pa, zero), _mm_unpackhi_epi8(pb, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_packus_epi16(low, high), opaque));
  }
#endif
  for (; x < count; ++x) out[x] = Blend(a[x], b[x], w);
}

}  // namespace

Placement PlacePicture(int outputWidth, int outputHeight, int sourceWidth, int sourceHeight) {
  Placement p;
  p.sourceWidth = sourceWidth;
  p.sourceHeight = sourceHeight;
  if (outputWidth <= 0 || outputHeight <= 0) return p;
  int width = outputWidth;
  int height = width * kAspectHeight / kAspectWidth;
  if (height > outputHeight) {
    height = outputHeight;
    width = height * kAspectWidth / kAspectHeight;
  }
  if (width < pc::kScreenWidth / 8 || height < pc::kScreenHeight / 8) return p;
  p.width = width;
  p.height = height;
  p.x = (outputWidth - width) / 2;
  p.y = (outputHeight - height) / 2;
  p.factorX = std::max(1, CeilDiv(width, sourceWidth));
  p.factorY = std::max(1, CeilDiv(height, sourceHeight));
  return p;
}

bool IsIntegerScale(const Placement& p) {
  return p.width == p.factorX * p.sourceWidth && p.height == p.factorY * p.sourceHeight;
}

WindowSize InitialWindowSize(int desktopWidth, int desktopHeight) {
  const int usableHeight = desktopHeight - kTitleBarAllowance;
  if (desktopWidth >= kPreferredWidth && usableHeight >= kPreferredHeight) {
    return {kPreferredWidth, kPreferredHeight};
  }
  // Nine tenths of what the desktop leaves, in steps of 4 x 3, but never below 320 x 240.
  int width = std::min(desktopWidth, usableHeight * kAspectWidth / kAspectHeight) * 9 / 10;
  width = std::max(pc::kScreenWidth, width / kAspectWidth * kAspectWidth);
  return {width, width * kAspectHeight / kAspectWidth};
}

std::vector<SharpBilinearScaler::Tap> SharpBilinearScaler::Taps(int size, int factor,
                                                                int sourceSize) {
  const int enlarged = factor * sourceSize;
  std::vector<Tap> taps(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) {
    // The centre of target pixel i in the enlarged picture, between enlarged pixels e and e + 1.
    const double u = std::clamp((i + 0.5) * enlarged / size - 0.5, 0.0, enlarged - 1.0);
    const int e = static_cast<int>(u);
    const int next = std::min(e + 1, enlarged - 1);
    Tap& tap = taps[static_cast<size_t>(i)];
    tap.first = static_cast<uint16_t>(e / factor);
    tap.second = static_cast<uint16_t>(next / factor);
    // Inside one enlarged block both neighbours are the same source pixel: no blend at all.
    tap.weight = tap.first == tap.second ? 0 : static_cast<uint16_t>(std::lround((u - e) * 256));
    if (tap.weight == 256) {
      tap.first = tap.second;
      tap.weight = 0;
    }
  }
  return taps;
}

void SharpBilinearScaler::Prepare(const Placement& placement) {
  placement_ = placement;
  columns_ = Taps(placement.width, placement.factorX, placement.sourceWidth);
  rows_ = Taps(placement.height, placement.factorY, placement.sourceHeight);
  seams_.clear();
  for (size_t x = 0; x < columns_.size(); ++x) {
    if (columns_[x].weight != 0) seams_.push_back(static_cast<uint16_t>(x));
  }
  wide_.assign(static_cast<size_t>(placement.width) * 2, 0);
}

void SharpBilinearScaler::ScaleAcross(const uint32_t* source, uint32_t* wide) const {
  // Every column copies its nearest source pixel, then the few seam columns blend. Two passes
  // without a branch in either: which columns blend follows no pattern a predictor learns.
  const int width = placement_.width;
  for (int x = 0; x < width; ++x) wide[x] = source[columns_[static_cast<size_t>(x)].first];
  for (const uint16_t x : seams_) {
    const Tap& tap = columns_[x];
    wide[x] = Blend(source[tap.first], source[tap.second], tap.weight);
  }
}

std::pair<int, int> SharpBilinearScaler::ScaleRows(const uint32_t* picture, uint32_t* target,
                                                   int pitch, int firstRow, int lastRow) {
  const int width = placement_.width;
  const size_t rowBytes = static_cast<size_t>(width) * sizeof(uint32_t);
  // Each source row is scaled across once, straight into the first target row that shows it;
  // the target rows after it are copies of that row while it is still in the cache. A row that
  // a seam needs first is scaled into one of two scratch rows.
  struct Across {
    int row = -1;
    const uint32_t* pixels = nullptr;
  };
  Across recent[2];  // the last two source rows scaled across, the newest second
  uint32_t* const scratch[2] = {wide_.data(), wide_.data() + width};
  auto find = [&](int row) -> const uint32_t* {
    for (const Across& a : recent) {
      if (a.row == row) return a.pixels;
    }
    return nullptr;
  };
  auto remember = [&](int row, const uint32_t* pixels) {
    recent[0] = recent[1];
    recent[1] = Across{row, pixels};
  };
  // Scales `row` into the scratch row that does not hold `keep`.
  auto intoScratch = [&](int row, const uint32_t* keep) -> const uint32_t* {
    uint32_t* slot = scratch[0] == keep ? scratch[1] : scratch[0];
    for (Across& a : recent) {
      if (a.pixels == slot) a = Across{};
    }
    ScaleAcross(picture + row * placement_.sourceWidth, slot);
    remember(row, slot);
    return slot;
  };

  // Target rows follow source rows in order, so those that the band reaches are one run.
  int top = -1;
  int bottom = -1;
  for (int y = 0; y < placement_.height; ++y) {
    const Tap& tap = rows_[static_cast<size_t>(y)];
    if (tap.second < firstRow) continue;
    if (tap.first > lastRow) break;
    if (top < 0) top = y;
    bottom = y;
    uint32_t* out = target + static_cast<ptrdiff_t>(placement_.y + y) * pitch + placement_.x;
    if (tap.weight == 0) {
      if (const uint32_t* done = find(tap.first)) {
        std::memcpy(out, done, rowBytes);
      } else {
        ScaleAcross(picture + tap.first * placement_.sourceWidth, out);
        remember(tap.first, out);
      }
      continue;
    }
    // A seam between two enlarged rows: the two source rows scaled across, blended.
    const uint32_t* first = find(tap.first);
    if (first == nullptr) first = intoScratch(tap.first, nullptr);
    const uint32_t* second = find(tap.second);
    if (second == nullptr) second = intoScratch(tap.second, first);
    BlendRow(first, second, tap.weight, out, width);
  }
  if (top < 0) return {0, -1};
  return {placement_.y + top, placement_.y + bottom};
}

}  // namespace hosts::sdl
