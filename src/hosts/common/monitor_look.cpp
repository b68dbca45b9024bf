// The VGA monitor's look: its tables derived from the model, and the CPU renderer. Hosts' shared
// part. Compiled with floating-point contraction off, so that the renderer's fast path and its
// plain form round every product and sum alike on every compiler and machine.
#include "hosts/common/monitor_look.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hosts {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFwhmPerSigma = 2.3548200450309493;  // 2 sqrt(2 ln 2)

double Phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// The share of light at distance d (mm, along the line) from the start of a unit step of the
// signal: a first-order amplifier of time constant tau (mm along the face) followed by a Gaussian
// spot of standard deviation sigma, the amplifier's mean delay taken out (the monitor's
// horizontal position is set on the picture as it comes out). The exponentially modified
// Gaussian's distribution function.
double StepResponse(double d, double sigma, double tau) {
  const double x = d + tau;
  if (x < -8 * sigma) return 0;
  if (tau <= 0) return Phi(x / sigma);
  return Phi(x / sigma) -
         std::exp(-x / tau + sigma * sigma / (2 * tau * tau)) * Phi(x / sigma - sigma / tau);
}

// The mean over [v0, v1) of a Gaussian of unit area and standard deviation sigma centred on c.
double GaussianMean(double v0, double v1, double c, double sigma) {
  return (Phi((v1 - c) / sigma) - Phi((v0 - c) / sigma)) / (v1 - v0);
}

double SrgbEncode(double light) {
  return light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
}

// A normalised Gaussian kernel of 2 * radius + 1 taps, sigma in taps.
std::vector<float> Kernel(double sigma, int radius) {
  std::vector<float> kernel(static_cast<size_t>(2 * radius + 1));
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += std::exp(-0.5 * i * i / (sigma * sigma));
  for (int i = -radius; i <= radius; ++i) {
    kernel[static_cast<size_t>(i + radius)] =
        static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)) / sum);
  }
  return kernel;
}

// Four channels at once: one pixel's bytes in their order, as light. GCC's and Clang's vector
// extension: SSE on x86-64, NEON on ARM, WebAssembly SIMD where enabled and plain code elsewhere,
// with the same rounding as the scalar operations of the plain form.
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

inline Float4 Load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

PictureRect FitPicture(int frameWidth, int frameHeight, int pixelAspectNum, int pixelAspectDen) {
  // The frame shows frameWidth * num : frameHeight * den; the picture is 4 : 3 of that.
  const int64_t num = pixelAspectNum, den = pixelAspectDen;
  int64_t width = (int64_t{frameHeight} * 4 * den * 2 + 3 * num) / (3 * num * 2);
  int64_t height = frameHeight;
  if (width > frameWidth) {
    width = frameWidth;
    height = std::min<int64_t>((int64_t{frameWidth} * 3 * num * 2 + 4 * den) / (4 * den * 2),
                               frameHeight);
  }
  width = std::max<int64_t>(width, 1);
  height = std::max<int64_t>(height, 1);
  PictureRect rect;
  rect.left = static_cast<int>((frameWidth - width) / 2);
  rect.top = static_cast<int>((frameHeight - height) / 2);
  rect.width = static_cast<int>(width);
  rect.height = static_cast<int>(height);
  return rect;
}

CrtTables::CrtTables(const MonitorModel& model, int sourceWidth, int sourceHeight, int frameWidth,
                     int frameHeight, int pixelAspectNum, int pixelAspectDen, Channels channels,
                     bool withMask)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      frameWidth_(frameWidth),
      frameHeight_(frameHeight),
      picture_(FitPicture(frameWidth, frameHeight, pixelAspectNum, pixelAspectDen)),
      channels_(channels),
      scanLines_(model.scanLines) {
  const int width = picture_.width, height = picture_.height;
  const double mmPerPixel = model.visibleWidthMm / width;  // across the frame's picture
  const double mmPerRow = model.visibleHeightMm / height;
  const double lineMm = model.visibleHeightMm / scanLines_;
  const double sourceMm = model.visibleWidthMm / sourceWidth;

  // Across: each source pixel holds its level for its time on the line; the amplifier and the
  // spot smear it. The spot's growth with current is drawn down the picture only, where it shows
  // as the lines' width; across, the spot at half drive stands for it.
  {
    const double sigma = 0.5 * (model.spotFwhmLowMm + model.spotFwhmHighMm) / kFwhmPerSigma;
    const double tauSeconds = 1.0 / (2 * kPi * model.videoBandwidthMhz * 1e6);
    const double tau = tauSeconds * model.visibleWidthMm / (model.activeLineUs * 1e-6);
    const double reach = 6 * sigma + 8 * tau;
    constexpr int kSamples = 8;  // points across each output pixel's footprint
    std::vector<std::vector<float>> weights(static_cast<size_t>(width));
    std::vector<int> firsts(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
      const double x0 = x * mmPerPixel, x1 = x0 + mmPerPixel;
      const int jBegin = std::max(0, static_cast<int>(std::floor((x0 - reach) / sourceMm)));
      const int jEnd =
          std::min(sourceWidth, static_cast<int>(std::floor((x1 + reach) / sourceMm)) + 1);
      std::vector<float>& w = weights[static_cast<size_t>(x)];
      for (int j = jBegin; j < jEnd; ++j) {
        double sum = 0;
        for (int s = 0; s < kSamples; ++s) {
          const double at = x0 + (s + 0.5) * mmPerPixel / kSamples;
          sum += StepResponse(at - j * sourceMm, sigma, tau) -
                 StepResponse(at - (j + 1) * sourceMm, sigma, tau);
        }
        w.push_back(static_cast<float>(sum / kSamples));
      }
      // Taps too faint to matter go from both ends; the light beyond the first and last source
      // pixels is the black border's.
      int first = jBegin;
      while (w.size() > 1 && w.front() < 1e-4f) {
        w.erase(w.begin());
        ++first;
      }
      while (w.size() > 1 && w.back() < 1e-4f) w.pop_back();
      firsts[static_cast<size_t>(x)] = first;
      columnTaps_ = std::max(columnTaps_, static_cast<int>(w.size()));
    }
    columnTaps_ = std::min(columnTaps_, sourceWidth);
    columnFirst_.resize(static_cast<size_t>(width));
    columnWeights_.assign(static_cast<size_t>(width) * columnTaps_, 0.0f);
    for (int x = 0; x < width; ++x) {
      const std::vector<float>& w = weights[static_cast<size_t>(x)];
      // Every column takes the same number of taps: the first moves left where the row ends.
      const int first = std::min(firsts[static_cast<size_t>(x)], sourceWidth - columnTaps_);
      const int offset = firsts[static_cast<size_t>(x)] - first;
      columnFirst_[static_cast<size_t>(x)] = first;
      for (size_t j = 0; j < w.size(); ++j) {
        columnWeights_[static_cast<size_t>(x) * columnTaps_ + offset + j] = w[j];
      }
    }
  }

  // Down: each line's profile over each row's footprint, for the narrow and the wide spot.
  {
    const double rowsPerLine = static_cast<double>(height) / scanLines_;
    scanLinesDrawn_ = rowsPerLine >= model.minScanLinePixels;
    rowTaps_ =
        std::max(3, static_cast<int>(std::ceil(scanLines_ / static_cast<double>(height))) + 1);
    rowTaps_ = std::min(rowTaps_, scanLines_);
    const double sigmaLow = model.spotFwhmLowMm / kFwhmPerSigma / lineMm;  // in lines
    const double sigmaHigh = model.spotFwhmHighMm / kFwhmPerSigma / lineMm;
    rowFirst_.resize(static_cast<size_t>(height));
    rowA_.assign(static_cast<size_t>(height) * rowTaps_, 0.0f);
    rowB_.assign(static_cast<size_t>(height) * rowTaps_, 0.0f);
    for (int y = 0; y < height; ++y) {
      const double v0 = y / rowsPerLine, v1 = (y + 1) / rowsPerLine;  // in lines
      const int nearest = static_cast<int>(std::floor(0.5 * (v0 + v1)));
      const int first = std::clamp(scanLinesDrawn_ ? nearest - 1 : static_cast<int>(std::floor(v0)),
                                   0, scanLines_ - rowTaps_);
      rowFirst_[static_cast<size_t>(y)] = first;
      for (int t = 0; t < rowTaps_; ++t) {
        const int k = first + t;
        double a = 0, b = 0;
        if (scanLinesDrawn_) {
          a = GaussianMean(v0, v1, k + 0.5, sigmaLow);
          b = GaussianMean(v0, v1, k + 0.5, sigmaHigh) - a;
        } else {
          // Too few rows for a line's profile: each line covers its own stretch, by area.
          a = std::max(0.0, std::min(v1, k + 1.0) - std::max(v0, static_cast<double>(k))) /
              (v1 - v0);
        }
        rowA_[static_cast<size_t>(y) * rowTaps_ + t] = static_cast<float>(a);
        rowB_[static_cast<size_t>(y) * rowTaps_ + t] = static_cast<float>(b);
      }
    }
  }

  // The mask: dots on a triangular lattice of spacing s = pitch / sqrt 3, in rows s * sqrt 3 / 2
  // apart, each row shifted by s / 2 and its colours by one; two kinds of row alternate. Each
  // dot is a Gaussian, separable, so each output pixel's mean over its footprint is the product
  // of a mean across and a mean down.
  {
    const double pitch = model.maskDotPitchMm;
    const double spacing = pitch / std::sqrt(3.0);
    const double rowSpacing = spacing * std::sqrt(3.0) / 2;
    const double periodMm = pitch * std::sqrt(3.0) / 2;  // one colour's columns across
    maskPeriodPixels_ = periodMm / mmPerPixel;
    maskDrawn_ = withMask && maskPeriodPixels_ >= model.minMaskPixels;
    if (maskDrawn_) {
      const double sigma = model.maskDotFwhmMm / kFwhmPerSigma;
      const int byteOf[3] = {channels.red, channels.green, channels.blue};
      maskA_.assign(static_cast<size_t>(width) * 4, 0.0f);
      maskB_.assign(static_cast<size_t>(width) * 4, 0.0f);
      std::vector<double> sumA(4, 0), sumB(4, 0);
      for (int x = 0; x < width; ++x) {
        const double x0 = x * mmPerPixel, x1 = x0 + mmPerPixel;
        const int iBegin = static_cast<int>(std::floor((x0 - 5 * sigma) / spacing)) - 1;
        const int iEnd = static_cast<int>(std::ceil((x1 + 5 * sigma) / spacing)) + 1;
        for (int i = iBegin; i <= iEnd; ++i) {
          const int colourA = ((i % 3) + 3) % 3;        // dot at i * s
          const int colourB = (((i - 1) % 3) + 3) % 3;  // dot at (i + 1/2) * s
          const double a = GaussianMean(x0, x1, i * spacing, sigma) * spacing;
          const double b = GaussianMean(x0, x1, (i + 0.5) * spacing, sigma) * spacing;
          maskA_[static_cast<size_t>(x) * 4 + byteOf[colourA]] += static_cast<float>(a);
          maskB_[static_cast<size_t>(x) * 4 + byteOf[colourB]] += static_cast<float>(b);
        }
        for (int c = 0; c < 4; ++c) {
          sumA[c] += maskA_[static_cast<size_t>(x) * 4 + c];
          sumB[c] += maskB_[static_cast<size_t>(x) * 4 + c];
        }
      }
      rowMaskA_.assign(static_cast<size_t>(height), 0.0f);
      rowMaskB_.assign(static_cast<size_t>(height), 0.0f);
      double rowSumA = 0, rowSumB = 0;
      for (int y = 0; y < height; ++y) {
        const double y0 = y * mmPerRow, y1 = y0 + mmPerRow;
        const int rBegin = static_cast<int>(std::floor((y0 - 5 * sigma) / rowSpacing)) - 1;
        const int rEnd = static_cast<int>(std::ceil((y1 + 5 * sigma) / rowSpacing)) + 1;
        double a = 0, b = 0;
        for (int r = rBegin; r <= rEnd; ++r) {
          const double share = GaussianMean(y0, y1, r * rowSpacing, sigma) * rowSpacing;
          ((r % 2 + 2) % 2 == 0 ? a : b) += share;
        }
        rowMaskA_[static_cast<size_t>(y)] = static_cast<float>(a);
        rowMaskB_[static_cast<size_t>(y)] = static_cast<float>(b);
        rowSumA += a;
        rowSumB += b;
      }
      // Each colour's mean over the face to 1, then only maskStrength of the contrast shown. The
      // fourth byte is no colour: its mask stays 1.
      const double strength = model.maskStrength;
      maskBase_ = static_cast<float>(1 - strength);
      for (int c = 0; c < 4; ++c) {
        const double mean =
            (rowSumA / height) * (sumA[c] / width) + (rowSumB / height) * (sumB[c] / width);
        const bool colour = c == channels.red || c == channels.green || c == channels.blue;
        for (int x = 0; x < width; ++x) {
          float& a = maskA_[static_cast<size_t>(x) * 4 + c];
          float& b = maskB_[static_cast<size_t>(x) * 4 + c];
          if (!colour || mean <= 0) {
            a = b = 0;
            continue;
          }
          a = static_cast<float>(a * strength / mean);
          b = static_cast<float>(b * strength / mean);
        }
      }
    }
  }

  // The glow: a grid of cells over the picture, blurred, read back between cell centres. The
  // cells' box and the interpolation's tent widen it, so the blur on the grid takes only what
  // they leave of the model's width.
  {
    glowFraction_ = static_cast<float>(model.glowFraction);
    const double cellAcross = model.visibleWidthMm / kGlowCellsAcross;
    const double cellDown = model.visibleHeightMm / kGlowCellsDown;
    auto residual = [&](double cell) {
      const double s2 = model.glowSigmaMm * model.glowSigmaMm - cell * cell / 4;
      return std::sqrt(std::max(s2, 0.01)) / cell;  // in cells
    };
    const double sigmaAcross = residual(cellAcross), sigmaDown = residual(cellDown);
    glowRadius_ = static_cast<int>(std::ceil(3 * std::max(sigmaAcross, sigmaDown)));
    glowKernelAcross_ = Kernel(sigmaAcross, glowRadius_);
    glowKernelDown_ = Kernel(sigmaDown, glowRadius_);
    auto interpolation = [](int pixels, int cells, std::vector<int>& first,
                            std::vector<float>& weight) {
      first.resize(static_cast<size_t>(pixels));
      weight.resize(static_cast<size_t>(pixels));
      for (int p = 0; p < pixels; ++p) {
        const double at = (p + 0.5) * cells / pixels - 0.5;
        int cell = static_cast<int>(std::floor(at));
        double w = at - cell;
        if (cell < 0) cell = 0, w = 0;
        if (cell > cells - 2) cell = cells - 2, w = 1;
        first[static_cast<size_t>(p)] = cell;
        weight[static_cast<size_t>(p)] = static_cast<float>(w);
      }
    };
    interpolation(width, kGlowCellsAcross, glowColumn_, glowColumnWeight_);
    interpolation(height, kGlowCellsDown, glowRow_, glowRowWeight_);
  }

  for (int b = 0; b < 256; ++b) tube_[b] = static_cast<float>(std::pow(b / 255.0, model.gamma));
  for (int i = 0; i < kEncodeSize; ++i) {
    encode_[i] = static_cast<uint8_t>(
        std::lround(255 * SrgbEncode(static_cast<double>(i) / (kEncodeSize - 1))));
  }
}

CrtRenderer::CrtRenderer(const CrtTables& tables)
    : tables_(tables),
      palette_(256 * 4),
      sourceLight_(static_cast<size_t>(tables.SourceWidth()) * 4),
      ring_(static_cast<size_t>(tables.RowTaps() + 1) * tables.Picture().width * 4),
      ringRow_(static_cast<size_t>(tables.RowTaps() + 1), -1),
      linePointers_(static_cast<size_t>(tables.RowTaps())) {}

void CrtRenderer::ComputeGlow(const uint8_t* source, ptrdiff_t sourceStride,
                              const uint32_t lut[256], CrtGlow& glow) const {
  constexpr int kAcross = CrtTables::kGlowCellsAcross, kDown = CrtTables::kGlowCellsDown;
  const int sourceWidth = tables_.SourceWidth();
  const int lines = tables_.ScanLines();
  const float* tube = tables_.Tube();
  std::vector<double> cells(static_cast<size_t>(kAcross) * kDown * 4, 0.0);
  // Each cell the mean light of the source pixels of its scan lines. Every tube value is a
  // multiple of 2^-44 below 1 (the smallest, (1/255)^2.5, is above 2^-21 and a float keeps 24
  // bits) and a cell sums at most a few dozen, so these sums in double are exact in any order:
  // each source row is summed once per cell column, then added for each scan line that shows it
  // (the two lines of a mode 13h row), which halves the work without changing a bit.
  float palette[256 * 4];
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 4; ++c) palette[i * 4 + c] = tube[(lut[i] >> (8 * c)) & 0xFF];
  }
  std::vector<double> rowCells(static_cast<size_t>(kAcross) * 4);
  // Where each source column's light goes: its cell's first channel (a division per column once,
  // not per pixel).
  std::vector<int> columnCell(static_cast<size_t>(sourceWidth));
  for (int x = 0; x < sourceWidth; ++x)
    columnCell[static_cast<size_t>(x)] = x * kAcross / sourceWidth * 4;
  int summedRow = -1;
  for (int line = 0; line < lines; ++line) {
    const int sourceRow = tables_.SourceRow(line);
    if (sourceRow != summedRow) {
      std::fill(rowCells.begin(), rowCells.end(), 0.0);
      const uint8_t* row = source + sourceRow * sourceStride;
      for (int x = 0; x < sourceWidth; ++x) {
        const float* light = palette + size_t{row[x]} * 4;
        double* cell = rowCells.data() + columnCell[static_cast<size_t>(x)];
        for (int c = 0; c < 4; ++c) cell[c] += light[c];
      }
      summedRow = sourceRow;
    }
    double* cellRow = cells.data() + static_cast<size_t>(line * kDown / lines) * kAcross * 4;
    for (size_t i = 0; i < rowCells.size(); ++i) cellRow[i] += rowCells[i];
  }
  const double perCell =
      (static_cast<double>(sourceWidth) / kAcross) * (static_cast<double>(lines) / kDown);
  // Blurred across, then down; light beyond the picture is the black border's.
  const int radius = tables_.GlowRadius();
  const std::vector<float>& across = tables_.GlowKernelAcross();
  const std::vector<float>& down = tables_.GlowKernelDown();
  // Each cell's sum runs over the kernel's taps in order, as a plain convolution's would; the
  // loops go tap by tap over a whole row of cells so that the compiler can take four cells'
  // channels at once, which changes no sum.
  constexpr int kRow = kAcross * 4;
  std::vector<double> blurred(cells.size(), 0.0);
  for (int r = 0; r < kDown; ++r) {
    const double* in = cells.data() + static_cast<size_t>(r) * kRow;
    double* out = blurred.data() + static_cast<size_t>(r) * kRow;
    for (int k = -radius; k <= radius; ++k) {
      const float w = across[static_cast<size_t>(k + radius)];
      const int begin = std::max(0, -k) * 4, end = std::min(kAcross, kAcross - k) * 4;
      for (int i = begin; i < end; ++i) out[i] += w * in[i + k * 4];
    }
  }
  std::vector<double> sums(cells.size(), 0.0);
  for (int r = 0; r < kDown; ++r) {
    double* out = sums.data() + static_cast<size_t>(r) * kRow;
    for (int k = -radius; k <= radius; ++k) {
      const int from = r + k;
      if (from < 0 || from >= kDown) continue;
      const float w = down[static_cast<size_t>(k + radius)];
      const double* in = blurred.data() + static_cast<size_t>(from) * kRow;
      for (int i = 0; i < kRow; ++i) out[i] += w * in[i];
    }
  }
  glow.cells.resize(cells.size());
  const double scale = tables_.GlowFraction() / perCell;
  for (size_t i = 0; i < sums.size(); ++i) glow.cells[i] = static_cast<float>(sums[i] * scale);
}

void CrtRenderer::Bars(uint8_t* row, bool whole) const {
  const PictureRect& p = tables_.Picture();
  const int fill = tables_.ChannelOrder().fill;
  const int red = tables_.ChannelOrder().red, green = tables_.ChannelOrder().green,
            blue = tables_.ChannelOrder().blue;
  uint8_t pixel[4] = {0, 0, 0, 0};
  for (int c = 0; c < 4; ++c) {
    if (c != red && c != green && c != blue) pixel[c] = static_cast<uint8_t>(fill);
  }
  auto paint = [&](int begin, int end) {
    for (int x = begin; x < end; ++x) std::memcpy(row + x * 4, pixel, 4);
  };
  if (whole) {
    paint(0, tables_.FrameWidth());
    return;
  }
  paint(0, p.left);
  paint(p.left + p.width, tables_.FrameWidth());
}

const float* CrtRenderer::Line(const uint8_t* source, ptrdiff_t sourceStride, int line) {
  // Both scan lines of a mode 13h row are the same light across: computed once, for either.
  const int row = tables_.SourceRow(line);
  const int width = tables_.Picture().width;
  const auto entries = static_cast<int>(ringRow_.size());
  for (int i = 0; i < entries; ++i) {
    if (ringRow_[static_cast<size_t>(i)] == row)
      return ring_.data() + static_cast<size_t>(i) * width * 4;
  }
  // Rows are asked for in order and an output row needs RowTaps() of them, one fewer than the
  // ring holds: the lowest row held (or a free entry, -1) is no longer needed.
  int slot = 0;
  for (int i = 1; i < entries; ++i) {
    if (ringRow_[static_cast<size_t>(i)] < ringRow_[static_cast<size_t>(slot)]) slot = i;
  }
  ringRow_[static_cast<size_t>(slot)] = row;
  const uint8_t* indices = source + row * sourceStride;
  const int sourceWidth = tables_.SourceWidth();
  for (int x = 0; x < sourceWidth; ++x) {
    std::memcpy(&sourceLight_[static_cast<size_t>(x) * 4], &palette_[size_t{indices[x]} * 4], 16);
  }
  float* out = ring_.data() + static_cast<size_t>(slot) * width * 4;
  const int taps = tables_.ColumnTaps();
  const int* first = tables_.ColumnFirst().data();
  const float* weights = tables_.ColumnWeights().data();
  for (int x = 0; x < width; ++x) {
    const float* light = sourceLight_.data() + static_cast<size_t>(first[x]) * 4;
    const float* w = weights + static_cast<size_t>(x) * taps;
    Float4 sum = {0, 0, 0, 0};
    for (int j = 0; j < taps; ++j) sum += w[j] * Load4(light + j * 4);
    Store4(out + static_cast<size_t>(x) * 4, sum);
  }
  return out;
}

void CrtRenderer::RenderRows(const uint8_t* source, ptrdiff_t sourceStride, const uint32_t lut[256],
                             const CrtGlow& glow, uint8_t* out, ptrdiff_t stride, int rowBegin,
                             int rowEnd) {
  const CrtTables& t = tables_;
  const PictureRect& p = t.Picture();
  const float* tube = t.Tube();
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 4; ++c)
      palette_[static_cast<size_t>(i) * 4 + c] = tube[(lut[i] >> (8 * c)) & 0xFF];
  }
  std::fill(ringRow_.begin(), ringRow_.end(), -1);
  const int taps = t.RowTaps();
  const bool mask = t.MaskDrawn();
  const Float4 direct = Float4{1, 1, 1, 1} - t.GlowFraction();
  const uint8_t* encode = t.Encode();
  constexpr float kTop = CrtTables::kEncodeSize - 1;
  const int channels[3] = {t.ChannelOrder().red, t.ChannelOrder().green, t.ChannelOrder().blue};
  uint32_t keep = 0, fill = 0;
  for (int c = 0; c < 4; ++c) {
    if (c == channels[0] || c == channels[1] || c == channels[2]) {
      keep |= 0xFFu << (8 * c);
    } else {
      fill |= uint32_t{t.ChannelOrder().fill} << (8 * c);
    }
  }
  std::vector<float> glowRow(CrtTables::kGlowCellsAcross * 4);
  std::vector<const float*>& lines = linePointers_;
  for (int y = rowBegin; y < rowEnd; ++y) {
    uint8_t* row = out + y * stride;
    const int py = y - p.top;
    if (py < 0 || py >= p.height) {
      Bars(row, true);
      continue;
    }
    Bars(row, false);
    const int first = t.RowFirst()[static_cast<size_t>(py)];
    for (int k = 0; k < taps; ++k)
      lines[static_cast<size_t>(k)] = Line(source, sourceStride, first + k);
    const float* a = t.RowA().data() + static_cast<size_t>(py) * taps;
    const float* b = t.RowB().data() + static_cast<size_t>(py) * taps;
    // The glow grid's two rows around this one, blended once for the whole row.
    const int cell = t.GlowRow()[static_cast<size_t>(py)];
    const float wy = t.GlowRowWeight()[static_cast<size_t>(py)];
    const float* upper =
        glow.cells.data() + static_cast<size_t>(cell) * CrtTables::kGlowCellsAcross * 4;
    const float* lower = upper + CrtTables::kGlowCellsAcross * 4;
    for (size_t i = 0; i < glowRow.size(); ++i) glowRow[i] = upper[i] * (1 - wy) + lower[i] * wy;
    const float rowMaskA = mask ? t.RowMaskA()[static_cast<size_t>(py)] : 0;
    const float rowMaskB = mask ? t.RowMaskB()[static_cast<size_t>(py)] : 0;
    const float maskBase = t.MaskBase();
    auto* pixels = reinterpret_cast<uint8_t*>(row + p.left * 4);
    for (int x = 0; x < p.width; ++x) {
      Float4 light = {0, 0, 0, 0};
      for (int k = 0; k < taps; ++k) {
        const Float4 h = Load4(lines[static_cast<size_t>(k)] + static_cast<size_t>(x) * 4);
        light += h * (a[k] + b[k] * h);
      }
      const int gx = t.GlowColumn()[static_cast<size_t>(x)];
      const float wx = t.GlowColumnWeight()[static_cast<size_t>(x)];
      const Float4 g = Load4(&glowRow[static_cast<size_t>(gx) * 4]) * (1 - wx) +
                       Load4(&glowRow[static_cast<size_t>(gx + 1) * 4]) * wx;
      light = light * direct + g;
      if (mask) {
        light *= maskBase + rowMaskA * Load4(&t.MaskA()[static_cast<size_t>(x) * 4]) +
                 rowMaskB * Load4(&t.MaskB()[static_cast<size_t>(x) * 4]);
      }
      const Float4 zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
      light = light < zero ? zero : light;
      light = light > one ? one : light;
      const Int4 index = __builtin_convertvector(light * kTop + 0.5f, Int4);
      const uint32_t bytes = uint32_t{encode[index[0]]} | uint32_t{encode[index[1]]} << 8 |
                             uint32_t{encode[index[2]]} << 16 | uint32_t{encode[index[3]]} << 24;
      const uint32_t pixel = (bytes & keep) | fill;
      std::memcpy(pixels + x * 4, &pixel, 4);
    }
  }
}

void CrtRenderer::RenderRowsPlain(const uint8_t* source, ptrdiff_t sourceStride,
                                  const uint32_t lut[256], const CrtGlow& glow, uint8_t* out,
                                  ptrdiff_t stride, int rowBegin, int rowEnd) {
  const CrtTables& t = tables_;
  const PictureRect& p = t.Picture();
  const int columnTaps = t.ColumnTaps();
  const int rowTaps = t.RowTaps();
  constexpr int kAcross = CrtTables::kGlowCellsAcross;
  for (int y = rowBegin; y < rowEnd; ++y) {
    uint8_t* row = out + y * stride;
    const int py = y - p.top;
    if (py < 0 || py >= p.height) {
      Bars(row, true);
      continue;
    }
    Bars(row, false);
    for (int x = 0; x < p.width; ++x) {
      uint8_t* pixel = row + (p.left + x) * 4;
      for (int c = 0; c < 4; ++c) {
        const bool colour =
            c == t.ChannelOrder().red || c == t.ChannelOrder().green || c == t.ChannelOrder().blue;
        if (!colour) {
          pixel[c] = t.ChannelOrder().fill;
          continue;
        }
        // The scan lines' profiles at this row, each line's light along it at this column.
        float light = 0;
        for (int k = 0; k < rowTaps; ++k) {
          const int line = t.RowFirst()[static_cast<size_t>(py)] + k;
          const uint8_t* indices = source + t.SourceRow(line) * sourceStride;
          float h = 0;
          for (int j = 0; j < columnTaps; ++j) {
            const uint32_t entry = lut[indices[t.ColumnFirst()[static_cast<size_t>(x)] + j]];
            h += t.ColumnWeights()[static_cast<size_t>(x) * columnTaps + j] *
                 t.Tube()[(entry >> (8 * c)) & 0xFF];
          }
          const float a = t.RowA()[static_cast<size_t>(py) * rowTaps + k];
          const float b = t.RowB()[static_cast<size_t>(py) * rowTaps + k];
          light += h * (a + b * h);
        }
        // The glow between the grid's four cells around the pixel.
        const int gy = t.GlowRow()[static_cast<size_t>(py)];
        const float wy = t.GlowRowWeight()[static_cast<size_t>(py)];
        const int gx = t.GlowColumn()[static_cast<size_t>(x)];
        const float wx = t.GlowColumnWeight()[static_cast<size_t>(x)];
        auto cell = [&](int r, int col) {
          return glow.cells[(static_cast<size_t>(r) * kAcross + col) * 4 + c];
        };
        const float left = cell(gy, gx) * (1 - wy) + cell(gy + 1, gx) * wy;
        const float right = cell(gy, gx + 1) * (1 - wy) + cell(gy + 1, gx + 1) * wy;
        light = light * (1 - t.GlowFraction()) + (left * (1 - wx) + right * wx);
        if (t.MaskDrawn()) {
          light *=
              t.MaskBase() +
              t.RowMaskA()[static_cast<size_t>(py)] * t.MaskA()[static_cast<size_t>(x) * 4 + c] +
              t.RowMaskB()[static_cast<size_t>(py)] * t.MaskB()[static_cast<size_t>(x) * 4 + c];
        }
        light = std::min(std::max(light, 0.0f), 1.0f);
        pixel[c] = t.Encode()[static_cast<int>(light * (CrtTables::kEncodeSize - 1) + 0.5f)];
      }
    }
  }
}

void CrtRenderer::Render(const uint8_t* source, ptrdiff_t sourceStride, const uint32_t lut[256],
                         uint8_t* out, ptrdiff_t stride) {
  ComputeGlow(source, sourceStride, lut, glow_);
  RenderRows(source, sourceStride, lut, glow_, out, stride, 0, tables_.FrameHeight());
}

}  // namespace hosts
