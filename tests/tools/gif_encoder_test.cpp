// The GIF writer of the data generators: images that stress the LZW coder come back pixel for
// pixel through a strict reader, within the limits the intro's decoder trusts. Tests.
#include "gif_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gen_math.h"
#include "strict_gif.h"

namespace {

// The first `length` symbols of a de Bruijn sequence of pairs over `symbols` symbols (the Lyndon
// words of length 1 and 2 in order): no two neighbouring pairs repeat, so every LZW code after
// the first is a new string of one pixel, and the table fills after exactly 3,839 codes.
std::vector<uint8_t> DistinctPairs(int symbols, size_t length) {
  std::vector<uint8_t> s;
  for (int a = 0; a < symbols; ++a) {
    s.push_back(static_cast<uint8_t>(a));
    for (int b = a + 1; b < symbols; ++b) {
      s.push_back(static_cast<uint8_t>(a));
      s.push_back(static_cast<uint8_t>(b));
    }
  }
  s.resize(length);
  return s;
}

struct EncoderCase {
  std::string name;
  int width;
  int height;
  std::function<std::vector<uint8_t>(int, int)> pixels;
  int minClearCodes;  // the opening one and those after a full table
};

void PrintTo(const EncoderCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> Fill(int w, int h, const std::function<uint8_t(int, int)>& at) {
  std::vector<uint8_t> p;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) p.push_back(at(x, y));
  }
  return p;
}

const EncoderCase kCases[] = {
    {"OnePixel", 1, 1, [](int, int) { return std::vector<uint8_t>{200}; }, 1},
    {"OneColour", 320, 200,
     [](int w, int h) { return Fill(w, h, [](int, int) { return uint8_t{7}; }); }, 1},
    {"Gradient", 320, 200,
     [](int w, int h) {
       return Fill(w, h, [](int x, int y) { return static_cast<uint8_t>(x / 2 + y / 3); });
     },
     1},
    {"Noise", 320, 200,
     [](int w, int h) {
       tools::Random random(99);
       return Fill(w, h, [&](int, int) { return static_cast<uint8_t>(random.Next() >> 24); });
     },
     10},
    {"OddSize", 13, 7,
     [](int w, int h) {
       return Fill(w, h, [](int x, int y) { return static_cast<uint8_t>(x * y % 5); });
     },
     1},
    // The table fills with the last code: no clear code may come between it and the end code.
    {"TableFullAtLastCode", 3839, 1,
     [](int w, int) { return DistinctPairs(62, static_cast<size_t>(w)); }, 1},
    // The table fills one code before the end: a clear code, one more code, the end code.
    {"TableFullBeforeLastCode", 3840, 1,
     [](int w, int) { return DistinctPairs(62, static_cast<size_t>(w)); }, 2},
    {"TableFullEarlier", 3841, 1,
     [](int w, int) { return DistinctPairs(62, static_cast<size_t>(w)); }, 2},
};

class GifEncoderTest : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(GifEncoderTest, DecodesToThePixelsWithinTheTrustedLimits) {
  const EncoderCase& c = GetParam();
  tools::IndexedImage image;
  image.width = c.width;
  image.height = c.height;
  image.pixels = c.pixels(c.width, c.height);
  for (size_t i = 0; i < image.colours.size(); ++i) image.colours[i] = static_cast<uint8_t>(i * 7);

  const std::vector<uint8_t> file = tools::EncodeGif(image);
  const tests::generators::GifReport r = tests::generators::ReadStrictGif(file);

  EXPECT_TRUE(r.faults.empty()) << r.faults.front();
  EXPECT_EQ(r.signature, "GIF87a");
  EXPECT_EQ(r.screenWidth, c.width);
  EXPECT_EQ(r.screenHeight, c.height);
  EXPECT_EQ(r.width, c.width);
  EXPECT_EQ(r.height, c.height);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.imageFlags, 0);
  EXPECT_EQ(r.extensions, 0);
  EXPECT_TRUE(r.firstCodeIsClear);
  EXPECT_TRUE(r.endCode);
  EXPECT_TRUE(r.trailer);
  EXPECT_GE(r.clearCodes, c.minClearCodes);
  EXPECT_EQ(r.globalTable, image.colours);
  EXPECT_EQ(r.pixels, image.pixels);
}

INSTANTIATE_TEST_SUITE_P(Images, GifEncoderTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return test.param.name; });

TEST(GifEncoderFile, EndsWithTerminatorAndTrailerAndKeepsSubBlocksOf255) {
  tools::IndexedImage image;
  image.width = 320;
  image.height = 200;
  tools::Random random(5);
  for (int i = 0; i < 64000; ++i) image.pixels.push_back(static_cast<uint8_t>(random.Next() >> 24));
  const std::vector<uint8_t> file = tools::EncodeGif(image);
  ASSERT_GT(file.size(), 13u + 768u + 11u);
  // Header, table and image descriptor are 13 + 768 + 10 bytes, then the code size.
  size_t at = 13 + 768 + 10 + 1;
  size_t fullBlocks = 0;
  while (file[at] != 0) {
    if (file[at] == 255) ++fullBlocks;
    const size_t size = file[at];
    at += 1 + size;
    // Only the last data sub-block may be short.
    if (file[at] != 0) {
      EXPECT_EQ(size, 255u);
    }
  }
  EXPECT_GT(fullBlocks, 100u);
  EXPECT_EQ(at + 2, file.size());
  EXPECT_EQ(file.back(), 0x3B);
}

}  // namespace
