// The monitor's look, tested on what a viewer sees: 400 scan lines over the picture where there
// are rows enough for them, the mask's period, the brightness of flat fields, the glow around a
// bright area; and the renderer's fast path byte for byte its plain form. Tests.
#include "hosts/common/monitor_look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using hosts::CrtRenderer;
using hosts::CrtTables;
using hosts::MonitorModel;

constexpr CrtTables::Channels kBgr0{2, 1, 0, 0};

// A frame of the look: a source of one index everywhere (or `source`), through `lut`.
struct Rendered {
  int width, height;
  std::vector<uint32_t> pixels;
  int Channel(int x, int y, int c) const {
    return static_cast<int>((pixels[static_cast<size_t>(y) * width + x] >> (8 * c)) & 0xFF);
  }
};
Rendered Render(const CrtTables& tables, const std::vector<uint8_t>& source,
                const std::vector<uint32_t>& lut, bool plain = false) {
  Rendered r{tables.FrameWidth(), tables.FrameHeight(), {}};
  r.pixels.assign(static_cast<size_t>(r.width) * r.height, 0xA5A5A5A5u);
  CrtRenderer renderer(tables);
  auto* out = reinterpret_cast<uint8_t*>(r.pixels.data());
  if (plain) {
    hosts::CrtGlow glow;
    renderer.ComputeGlow(source.data(), tables.SourceWidth(), lut.data(), glow);
    renderer.RenderRowsPlain(source.data(), tables.SourceWidth(), lut.data(), glow, out,
                             ptrdiff_t{r.width} * 4, 0, r.height);
  } else {
    renderer.Render(source.data(), tables.SourceWidth(), lut.data(), out, ptrdiff_t{r.width} * 4);
  }
  return r;
}
std::vector<uint8_t> Flat(int width, int height) {
  return std::vector<uint8_t>(static_cast<size_t>(width) * height, 1);
}
std::vector<uint32_t> GreyLut(int level) {  // index 1 is grey `level` (a byte), the rest black
  std::vector<uint32_t> lut(256, 0);
  const auto v = static_cast<uint32_t>(level);
  lut[1] = v | v << 8 | v << 16;
  return lut;
}
double Linear(int byte) {  // sRGB's decoding
  const double v = byte / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// The mean light of channel c over the picture's rows [top, bottom) and columns.
double MeanLight(const Rendered& r, const CrtTables& t, int c) {
  const hosts::PictureRect& p = t.Picture();
  double sum = 0;
  for (int y = p.top; y < p.top + p.height; ++y) {
    for (int x = p.left; x < p.left + p.width; ++x) sum += Linear(r.Channel(x, y, c));
  }
  return sum / (static_cast<double>(p.width) * p.height);
}
// The strongest period (in samples) of `signal` between minPeriod and maxPeriod, by a
// discrete Fourier transform of its deviation from its mean.
double StrongestPeriod(const std::vector<double>& signal, double minPeriod, double maxPeriod) {
  const auto n = static_cast<int>(signal.size());
  double mean = 0;
  for (double s : signal) mean += s;
  mean /= n;
  double best = 0, bestPeriod = 0;
  // A fine grid of frequencies, so that the period is found to well within a percent.
  for (double period = minPeriod; period <= maxPeriod; period *= 1.0005) {
    std::complex<double> sum = 0;
    for (int i = 0; i < n; ++i) sum += (signal[i] - mean) * std::polar(1.0, -2 * M_PI * i / period);
    if (std::abs(sum) > best) best = std::abs(sum), bestPeriod = period;
  }
  return bestPeriod;
}

struct SizeCase {
  const char* name;
  int sourceWidth, sourceHeight;
  int frameWidth, frameHeight;
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }
const SizeCase kDisplaySizes[] = {
    {"Graphics1080p", 320, 200, 1440, 1080}, {"Graphics1440p", 320, 200, 1920, 1440},
    {"Graphics2160p", 320, 200, 2880, 2160}, {"Text2160p", 720, 400, 2880, 2160},
    {"Graphics4320p", 320, 200, 5760, 4320},
};

class MonitorLookSizeTest : public ::testing::TestWithParam<SizeCase> {};

// The row means of a flat grey field at the picture's middle columns, in light.
std::vector<double> RowProfile(const Rendered& r, const CrtTables& t) {
  const hosts::PictureRect& p = t.Picture();
  std::vector<double> rows;
  for (int y = p.top; y < p.top + p.height; ++y) {
    double sum = 0;
    for (int x = p.left + p.width / 4; x < p.left + 3 * p.width / 4; ++x)
      sum += Linear(r.Channel(x, y, 1));
    rows.push_back(sum / (p.width / 2));
  }
  return rows;
}

TEST_P(MonitorLookSizeTest, AFlatGreyFieldShows400ScanLinesWhereTheRowsCanHoldThem) {
  const SizeCase& c = GetParam();
  const CrtTables tables(MonitorModel{}, c.sourceWidth, c.sourceHeight, c.frameWidth, c.frameHeight,
                         1, 1, kBgr0, false);
  const Rendered r = Render(tables, Flat(c.sourceWidth, c.sourceHeight), GreyLut(130));
  const std::vector<double> rows = RowProfile(r, tables);
  double low = 1, high = 0, mean = 0;
  for (double v : rows) low = std::min(low, v), high = std::max(high, v), mean += v;
  mean /= static_cast<double>(rows.size());
  const double rowsPerLine = tables.Picture().height / 400.0;
  if (rowsPerLine < 3) {
    // Too few rows: the lines merge into an even field (within rounding of the bytes).
    EXPECT_FALSE(tables.ScanLinesDrawn());
    EXPECT_LT((high - low) / mean, 0.03) << "rows from " << low << " to " << high;
    return;
  }
  EXPECT_TRUE(tables.ScanLinesDrawn());
  // Bright lines between darker gaps, 400 of them down the picture: the profile's period, and
  // the count of its rises through the mean.
  EXPECT_GT((high - low) / mean, 0.3) << "the lines barely show: " << low << " to " << high;
  EXPECT_NEAR(StrongestPeriod(rows, 2, 12), rowsPerLine, rowsPerLine * 0.005);
  int rises = 0;
  for (size_t y = 1; y < rows.size(); ++y) rises += rows[y - 1] < mean && rows[y] >= mean;
  EXPECT_NEAR(rises, 400, 1);
}

TEST_P(MonitorLookSizeTest, FlatFieldsKeepTheirBrightness) {
  // White as bright as the sharp look's white (all 255); a grey as bright as the tube makes it,
  // the sharp look's level through a gamma of 2.5 (an sRGB display shows it lighter), to within
  // 5 %: the scan lines, the mask and the glow take no light, they only move it.
  const SizeCase& c = GetParam();
  const MonitorModel model;
  for (const bool mask : {false, true}) {
    const CrtTables tables(model, c.sourceWidth, c.sourceHeight, c.frameWidth, c.frameHeight, 1, 1,
                           kBgr0, mask);
    for (const int level : {255, 194, 130, 65}) {
      const Rendered r = Render(tables, Flat(c.sourceWidth, c.sourceHeight), GreyLut(level));
      const double expected = std::pow(level / 255.0, model.gamma);
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(MeanLight(r, tables, channel) / expected, 1.0, 0.05)
            << "level " << level << " channel " << channel << (mask ? " with" : " without")
            << " the mask";
      }
    }
  }
}

TEST_P(MonitorLookSizeTest, TheFastPathIsThePlainFormByteForByte) {
  // Noise (every index, every colour) and a picture of large flat areas with hard edges.
  const SizeCase& c = GetParam();
  std::mt19937 random(26);
  std::vector<uint32_t> lut(256);
  for (uint32_t& colour : lut) colour = static_cast<uint32_t>(random());
  std::vector<uint8_t> noise(static_cast<size_t>(c.sourceWidth) * c.sourceHeight);
  for (uint8_t& index : noise) index = static_cast<uint8_t>(random());
  std::vector<uint8_t> blocks(noise.size());
  for (int y = 0; y < c.sourceHeight; ++y) {
    for (int x = 0; x < c.sourceWidth; ++x) {
      blocks[static_cast<size_t>(y) * c.sourceWidth + x] =
          static_cast<uint8_t>((x / 40 + y / 25) % 4);
    }
  }
  for (const bool mask : {false, true}) {
    const CrtTables tables(MonitorModel{}, c.sourceWidth, c.sourceHeight, c.frameWidth,
                           c.frameHeight, 1, 1, kBgr0, mask);
    for (const auto* source : {&noise, &blocks}) {
      const Rendered fast = Render(tables, *source, lut);
      const Rendered plain = Render(tables, *source, lut, true);
      int64_t differ = 0;
      for (size_t i = 0; i < fast.pixels.size(); ++i) differ += fast.pixels[i] != plain.pixels[i];
      EXPECT_EQ(differ, 0) << (source == &noise ? "noise" : "blocks")
                           << (mask ? " with" : " without") << " the mask";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MonitorLookSizeTest, ::testing::ValuesIn(kDisplaySizes),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(MonitorLookTest, TheMaskRepeatsAtItsPitchWhereItIsDrawn) {
  struct MaskCase {
    const char* name;
    double pitchMm;
    int frameWidth, frameHeight;
    bool drawn;
  };
  const MaskCase cases[] = {
      {"0.28 mm at 4320p", 0.28, 5760, 4320, true},
      {"0.28 mm at 2160p, under 3 pixels a period", 0.28, 2880, 2160, false},
      {"0.56 mm at 2160p", 0.56, 2880, 2160, true},
      {"0.84 mm at 1440p", 0.84, 1920, 1440, true},
  };
  for (const MaskCase& c : cases) {
    MonitorModel model;
    model.maskDotPitchMm = c.pitchMm;
    const CrtTables tables(model, 320, 200, c.frameWidth, c.frameHeight, 1, 1, kBgr0, true);
    EXPECT_EQ(tables.MaskDrawn(), c.drawn) << c.name;
    const double period =
        c.pitchMm * std::sqrt(3.0) / 2 / model.visibleWidthMm * tables.Picture().width;
    EXPECT_NEAR(tables.MaskPeriodPixels(), period, 1e-9) << c.name;
    if (!c.drawn) continue;
    // Each colour's light, summed down the picture, repeats across at the mask's period; and the
    // three colours' columns lie at different places.
    const Rendered r = Render(tables, Flat(320, 200), GreyLut(255));
    const hosts::PictureRect& p = tables.Picture();
    std::vector<std::vector<double>> columns(3,
                                             std::vector<double>(static_cast<size_t>(p.width / 4)));
    for (int channel = 0; channel < 3; ++channel) {
      for (int x = 0; x < p.width / 4; ++x) {
        for (int y = p.top; y < p.top + p.height; y += 3) {
          columns[channel][x] += Linear(r.Channel(p.left + p.width / 2 + x, y, channel));
        }
      }
      EXPECT_NEAR(StrongestPeriod(columns[channel], 2.5, 3 * period), period, period * 0.01)
          << c.name << ", channel " << channel;
    }
    int reddest = 0, greenest = 0;
    for (int x = 1; x < static_cast<int>(period); ++x) {
      if (columns[2][x] > columns[2][reddest]) reddest = x;
      if (columns[1][x] > columns[1][greenest]) greenest = x;
    }
    EXPECT_NE(reddest, greenest) << c.name;
  }
  // Left out when asked (a .mp4), whatever the size.
  const CrtTables without(MonitorModel{}, 320, 200, 5760, 4320, 1, 1, kBgr0, false);
  EXPECT_FALSE(without.MaskDrawn());
}

TEST(MonitorLookTest, DarkLinesAreThinnerThanBrightOnes) {
  // The beam's spot grows with its current: dark lines leave deep gaps between them, bright ones
  // nearly fill them.
  const CrtTables tables(MonitorModel{}, 320, 200, 2880, 2160, 1, 1, kBgr0, false);
  auto depth = [&](int level) {
    const Rendered r = Render(tables, Flat(320, 200), GreyLut(level));
    const std::vector<double> rows = RowProfile(r, tables);
    double low = 1, high = 0;
    for (size_t y = rows.size() / 3; y < 2 * rows.size() / 3; ++y) {
      low = std::min(low, rows[y]), high = std::max(high, rows[y]);
    }
    return (high - low) / high;
  };
  const double dark = depth(90), bright = depth(255);
  EXPECT_GT(dark, 0.5);
  EXPECT_LT(bright, 0.25);
}

TEST(MonitorLookTest, ABrightAreaGlowsFaintlyIntoTheDarkAroundIt) {
  // A white square in the middle of black: the black beside it is lit, less further away, and
  // nothing far from it.
  const CrtTables tables(MonitorModel{}, 320, 200, 2880, 2160, 1, 1, kBgr0, false);
  std::vector<uint8_t> source(320 * 200, 0);
  for (int y = 80; y < 120; ++y) {
    for (int x = 140; x < 180; ++x) source[static_cast<size_t>(y) * 320 + x] = 1;
  }
  const Rendered r = Render(tables, source, GreyLut(255));
  const hosts::PictureRect& p = tables.Picture();
  const int y = p.top + p.height / 2;
  const int edge = p.left + 180 * p.width / 320;  // the square's right edge
  const int mm = p.width / 264;                   // pixels per millimetre, about
  const double near = Linear(r.Channel(edge + 3 * mm, y, 1));
  const double further = Linear(r.Channel(edge + 8 * mm, y, 1));
  const double far = Linear(r.Channel(p.left + p.width - 1, y, 1));
  EXPECT_GT(near, 0.004);
  EXPECT_LT(near, 0.04);  // faint
  EXPECT_GT(near, further);
  EXPECT_GT(further, 0.0);
  EXPECT_EQ(far, 0.0);
}

TEST(MonitorLookTest, BandsOfAFrameMakeTheWholeFrameAndBarsAreBlack) {
  // A frame wider than 4:3 (bars left and right), one narrower (bars above and below), and one
  // under 400 rows, each rendered in three bands by three renderers against once whole.
  struct Case {
    int width, height;
  };
  std::mt19937 random(5);
  std::vector<uint32_t> lut(256);
  for (uint32_t& colour : lut) colour = static_cast<uint32_t>(random()) & 0x00FFFFFFu;
  std::vector<uint8_t> source(720 * 400);
  for (uint8_t& index : source) index = static_cast<uint8_t>(random());
  for (const Case c : {Case{1920, 1080}, Case{1200, 1600}, Case{400, 300}}) {
    const CrtTables tables(MonitorModel{}, 720, 400, c.width, c.height, 1, 1, kBgr0, true);
    const Rendered whole = Render(tables, source, lut);
    std::vector<uint32_t> banded(whole.pixels.size(), 0x5A5A5A5Au);
    hosts::CrtGlow glow;
    CrtRenderer first(tables), second(tables), third(tables);
    first.ComputeGlow(source.data(), 720, lut.data(), glow);
    auto* out = reinterpret_cast<uint8_t*>(banded.data());
    const ptrdiff_t stride = ptrdiff_t{c.width} * 4;
    third.RenderRows(source.data(), 720, lut.data(), glow, out, stride, 2 * c.height / 3, c.height);
    first.RenderRows(source.data(), 720, lut.data(), glow, out, stride, 0, c.height / 3);
    second.RenderRows(source.data(), 720, lut.data(), glow, out, stride, c.height / 3,
                      2 * c.height / 3);
    EXPECT_EQ(banded, whole.pixels) << c.width << " x " << c.height;
    const hosts::PictureRect& p = tables.Picture();
    int64_t lit = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool inside =
            x >= p.left && x < p.left + p.width && y >= p.top && y < p.top + p.height;
        if (!inside) lit += whole.pixels[static_cast<size_t>(y) * c.width + x] != 0;
      }
    }
    EXPECT_EQ(lit, 0) << c.width << " x " << c.height;
  }
}

}  // namespace
