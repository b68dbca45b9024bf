// Area scaling into frames, tested on what it promises: every source row and column covers the
// same area of the output, pixels repeat where the sizes allow, the picture is centred between
// black bars. Tests.
#include "hosts/common/area_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct SizeCase {
  const char* name;
  int sourceWidth, sourceHeight;  // 320 x 200 (mode 13h) or 720 x 400 (text)
  int frameWidth, frameHeight;
  int aspectNum, aspectDen;  // the frame's pixel shape
  // Where the 4:3 picture must lie.
  int left, top, width, height;
  bool repeats;  // each source pixel maps to a whole number of output pixels
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class AreaScalerTest : public ::testing::TestWithParam<SizeCase> {
 protected:
  // The frame of `source` through `lut`, over a frame first filled with other bytes.
  std::vector<uint32_t> Render(hosts::AreaScaler& scaler, const std::vector<uint8_t>& source,
                               const uint32_t* lut) {
    const SizeCase& c = GetParam();
    std::vector<uint32_t> frame(static_cast<size_t>(c.frameWidth) * c.frameHeight, 0xA5A5A5A5u);
    scaler.Scale(source.data(), c.sourceWidth, lut, reinterpret_cast<uint8_t*>(frame.data()),
                 ptrdiff_t{c.frameWidth} * 4);
    return frame;
  }
};

// Channel c (of the four bytes of a pixel) of pixel `p`.
int Channel(uint32_t p, int c) { return static_cast<int>((p >> (8 * c)) & 0xFF); }

TEST_P(AreaScalerTest, CentresThePictureBetweenBlackBars) {
  const SizeCase& c = GetParam();
  hosts::AreaScaler scaler(c.sourceWidth, c.sourceHeight, c.frameWidth, c.frameHeight, c.aspectNum,
                           c.aspectDen);
  EXPECT_EQ(scaler.PictureLeft(), c.left);
  EXPECT_EQ(scaler.PictureTop(), c.top);
  EXPECT_EQ(scaler.PictureWidth(), c.width);
  EXPECT_EQ(scaler.PictureHeight(), c.height);
  // A white picture: white wherever it lies, to the last pixel (the weights of every output pixel
  // add up to one), and nothing but black around it.
  std::vector<uint8_t> source(static_cast<size_t>(c.sourceWidth) * c.sourceHeight, 7);
  std::vector<uint32_t> lut(256, 0x12345678u);
  lut[7] = 0xFFFFFFFFu;
  const std::vector<uint32_t> frame = Render(scaler, source, lut.data());
  int64_t wrong = 0;
  for (int y = 0; y < c.frameHeight; ++y) {
    for (int x = 0; x < c.frameWidth; ++x) {
      const bool inside = x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height;
      const uint32_t expected = inside ? 0xFFFFFFFFu : 0u;
      if (frame[static_cast<size_t>(y) * c.frameWidth + x] != expected && wrong++ < 5) {
        ADD_FAILURE() << "pixel " << x << ", " << y << (inside ? " in the picture" : " in a bar");
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Each source row (or column) carries its own one-row pattern in channel (index % 4): white
// there, black in the other channels, so that the rows of a channel stand four apart and no
// output pixel touches two of them. Summed over an output column (or row), a row's values are the
// area it covers, which must be the ideal one, picture height / source rows, for every row.
// The tolerance: 1/256 for the filter's edges, and half a level for the 8-bit rounding of each
// output pixel that blends two rows.
void CheckCoverage(const std::vector<uint32_t>& frame, int sourceCount, int pictureStart,
                   int pictureSize, int fixedIndex, bool alongRows, int frameWidth) {
  std::vector<double> covered(static_cast<size_t>(sourceCount), 0.0);
  std::vector<int> blended(static_cast<size_t>(sourceCount), 0);
  for (int o = 0; o < pictureSize; ++o) {
    const int x = alongRows ? fixedIndex : pictureStart + o;
    const int y = alongRows ? pictureStart + o : fixedIndex;
    const uint32_t pixel = frame[static_cast<size_t>(y) * frameWidth + x];
    const double position = (o + 0.5) * sourceCount / pictureSize;  // in source pixels
    for (int channel = 0; channel < 4; ++channel) {
      const int value = Channel(pixel, channel);
      if (value == 0) continue;
      // The white source pixel of this channel nearest the output pixel's centre.
      const int s = static_cast<int>(std::lround((position - channel - 0.5) / 4.0)) * 4 + channel;
      ASSERT_GE(s, 0);
      ASSERT_LT(s, sourceCount);
      covered[static_cast<size_t>(s)] += value / 255.0;
      if (value != 255) ++blended[static_cast<size_t>(s)];
    }
  }
  const double ideal = static_cast<double>(pictureSize) / sourceCount;
  for (int s = 0; s < sourceCount; ++s) {
    const double tolerance = 1.0 / 256 + blended[static_cast<size_t>(s)] * 0.5 / 255;
    EXPECT_NEAR(covered[static_cast<size_t>(s)], ideal, tolerance)
        << (alongRows ? "source row " : "source column ") << s;
  }
}

// The pattern's colours: index i white in channel i % 4 only.
std::vector<uint32_t> ChannelLut() {
  std::vector<uint32_t> lut(256, 0);
  for (int i = 0; i < 256; ++i) lut[static_cast<size_t>(i)] = 0xFFu << (8 * (i % 4));
  return lut;
}

TEST_P(AreaScalerTest, EverySourceRowCoversTheSameArea) {
  const SizeCase& c = GetParam();
  hosts::AreaScaler scaler(c.sourceWidth, c.sourceHeight, c.frameWidth, c.frameHeight, c.aspectNum,
                           c.aspectDen);
  std::vector<uint8_t> source(static_cast<size_t>(c.sourceWidth) * c.sourceHeight);
  for (int y = 0; y < c.sourceHeight; ++y) {
    for (int x = 0; x < c.sourceWidth; ++x) {
      source[static_cast<size_t>(y) * c.sourceWidth + x] = static_cast<uint8_t>(y % 4);
    }
  }
  const std::vector<uint32_t> lut = ChannelLut();
  const std::vector<uint32_t> frame = Render(scaler, source, lut.data());
  for (const int x : {c.left, c.left + c.width / 2, c.left + c.width - 1}) {
    SCOPED_TRACE("output column " + std::to_string(x));
    CheckCoverage(frame, c.sourceHeight, c.top, c.height, x, true, c.frameWidth);
  }
}

TEST_P(AreaScalerTest, EverySourceColumnCoversTheSameArea) {
  const SizeCase& c = GetParam();
  hosts::AreaScaler scaler(c.sourceWidth, c.sourceHeight, c.frameWidth, c.frameHeight, c.aspectNum,
                           c.aspectDen);
  std::vector<uint8_t> source(static_cast<size_t>(c.sourceWidth) * c.sourceHeight);
  for (int y = 0; y < c.sourceHeight; ++y) {
    for (int x = 0; x < c.sourceWidth; ++x) {
      source[static_cast<size_t>(y) * c.sourceWidth + x] = static_cast<uint8_t>(x % 4);
    }
  }
  const std::vector<uint32_t> lut = ChannelLut();
  const std::vector<uint32_t> frame = Render(scaler, source, lut.data());
  for (const int y : {c.top, c.top + c.height / 2, c.top + c.height - 1}) {
    SCOPED_TRACE("output row " + std::to_string(y));
    CheckCoverage(frame, c.sourceWidth, c.left, c.width, y, false, c.frameWidth);
  }
}

// Where the sizes allow, every output pixel is one source pixel's colour, unblended; elsewhere
// some output pixels blend (a scaler that only repeated would give uneven rows there).
TEST_P(AreaScalerTest, RepeatsPixelsExactlyWhereTheSizesAllow) {
  const SizeCase& c = GetParam();
  hosts::AreaScaler scaler(c.sourceWidth, c.sourceHeight, c.frameWidth, c.frameHeight, c.aspectNum,
                           c.aspectDen);
  std::mt19937 random(7);
  std::vector<uint8_t> source(static_cast<size_t>(c.sourceWidth) * c.sourceHeight);
  for (uint8_t& index : source) index = static_cast<uint8_t>(random());
  std::vector<uint32_t> lut(256);
  for (uint32_t& colour : lut) colour = static_cast<uint32_t>(random());
  const std::vector<uint32_t> frame = Render(scaler, source, lut.data());
  int64_t unlike = 0;
  for (int y = 0; y < c.height; ++y) {
    const int sy = y * c.sourceHeight / c.height;
    for (int x = 0; x < c.width; ++x) {
      const int sx = x * c.sourceWidth / c.width;
      const uint32_t shown =
          frame[static_cast<size_t>(y + c.top) * c.frameWidth + static_cast<size_t>(x + c.left)];
      if (shown != lut[source[static_cast<size_t>(sy) * c.sourceWidth + sx]]) ++unlike;
    }
  }
  if (c.repeats) {
    EXPECT_EQ(unlike, 0) << "output pixels that are not their source pixel's colour";
  } else {
    EXPECT_GT(unlike, 0) << "nothing blended where a source pixel is a fraction of the output's";
  }
}

// The fast path (copies and two bytes at a time) gives the plain form's bytes, on random pictures
// under random colours and on the extremes (every byte 0 or 255 beside its opposite).
TEST_P(AreaScalerTest, FastPathMatchesThePlainForm) {
  const SizeCase& c = GetParam();
  hosts::AreaScaler scaler(c.sourceWidth, c.sourceHeight, c.frameWidth, c.frameHeight, c.aspectNum,
                           c.aspectDen);
  std::mt19937 random(11);
  std::vector<uint8_t> source(static_cast<size_t>(c.sourceWidth) * c.sourceHeight);
  std::vector<uint32_t> lut(256);
  for (const bool extremes : {false, true}) {
    SCOPED_TRACE(extremes ? "extremes" : "random");
    for (uint8_t& index : source) index = static_cast<uint8_t>(random());
    for (size_t i = 0; i < lut.size(); ++i) {
      lut[i] = extremes ? (i % 2 == 0 ? 0u : 0xFFFFFFFFu) : static_cast<uint32_t>(random());
    }
    const std::vector<uint32_t> fast = Render(scaler, source, lut.data());
    std::vector<uint32_t> plain(fast.size(), 0x5A5A5A5Au);
    scaler.ScalePlain(source.data(), c.sourceWidth, lut.data(),
                      reinterpret_cast<uint8_t*>(plain.data()), ptrdiff_t{c.frameWidth} * 4);
    const auto mismatch = std::mismatch(fast.begin(), fast.end(), plain.begin());
    EXPECT_TRUE(mismatch.first == fast.end())
        << "first difference at pixel " << (mismatch.first - fast.begin());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AreaScalerTest,
    ::testing::Values(
        // Mode 13h in the named sizes: the picture fills the frame.
        SizeCase{"Mode13hAt1080p", 320, 200, 1440, 1080, 1, 1, 0, 0, 1440, 1080, false},
        SizeCase{"Mode13hAt1440p", 320, 200, 1920, 1440, 1, 1, 0, 0, 1920, 1440, false},
        SizeCase{"Mode13hAt2160p", 320, 200, 2880, 2160, 1, 1, 0, 0, 2880, 2160, false},
        // --scale 1 to 8: N * 320 x N * 240; only 5 maps each pixel to whole output pixels.
        SizeCase{"Mode13hScale1", 320, 200, 320, 240, 1, 1, 0, 0, 320, 240, false},
        SizeCase{"Mode13hScale2", 320, 200, 640, 480, 1, 1, 0, 0, 640, 480, false},
        SizeCase{"Mode13hScale3", 320, 200, 960, 720, 1, 1, 0, 0, 960, 720, false},
        SizeCase{"Mode13hScale4", 320, 200, 1280, 960, 1, 1, 0, 0, 1280, 960, false},
        SizeCase{"Mode13hScale5", 320, 200, 1600, 1200, 1, 1, 0, 0, 1600, 1200, true},
        SizeCase{"Mode13hScale6", 320, 200, 1920, 1440, 1, 1, 0, 0, 1920, 1440, false},
        SizeCase{"Mode13hScale7", 320, 200, 2240, 1680, 1, 1, 0, 0, 2240, 1680, false},
        SizeCase{"Mode13hScale8", 320, 200, 2560, 1920, 1, 1, 0, 0, 2560, 1920, false},
        SizeCase{"Mode13hAt3200x2400", 320, 200, 3200, 2400, 1, 1, 0, 0, 3200, 2400, true},
        // The native frame: 320 x 200 with pixels 5 wide to 6 high is the screen itself.
        SizeCase{"Mode13hNative", 320, 200, 320, 200, 5, 6, 0, 0, 320, 200, true},
        SizeCase{"Mode13hNativeWithBars", 320, 200, 400, 200, 5, 6, 40, 0, 320, 200, true},
        // A wide frame: bars left and right; a narrow one: bars above and below.
        SizeCase{"Mode13hAt1920x1080", 320, 200, 1920, 1080, 1, 1, 240, 0, 1440, 1080, false},
        SizeCase{"Mode13hAt1080x1920", 320, 200, 1080, 1920, 1, 1, 0, 555, 1080, 810, false},
        SizeCase{"Mode13hAt1602x1200", 320, 200, 1602, 1200, 1, 1, 1, 0, 1600, 1200, true},
        // The text screen, 720 x 400, into the same frames.
        SizeCase{"TextAt1080p", 720, 400, 1440, 1080, 1, 1, 0, 0, 1440, 1080, false},
        SizeCase{"TextAt2160p", 720, 400, 2880, 2160, 1, 1, 0, 0, 2880, 2160, false},
        SizeCase{"TextAt1920x1080", 720, 400, 1920, 1080, 1, 1, 240, 0, 1440, 1080, false},
        SizeCase{"TextAt2880x2400", 720, 400, 2880, 2400, 1, 1, 0, 120, 2880, 2160, false},
        SizeCase{"TextNative", 720, 400, 320, 200, 5, 6, 0, 0, 320, 200, false}));

}  // namespace
