// The DAC's colours in the hosts' pixel formats. Tests.
#include "hosts/common/dac_colours.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

TEST(WidenDacComponentTest, SixBitsSpreadOverTheWholeByte) {
  EXPECT_EQ(hosts::WidenDacComponent(0), 0);
  EXPECT_EQ(hosts::WidenDacComponent(21), 85);
  EXPECT_EQ(hosts::WidenDacComponent(42), 170);
  EXPECT_EQ(hosts::WidenDacComponent(63), 255);
  for (int c = 1; c < 64; ++c) {
    const int step = hosts::WidenDacComponent(static_cast<uint8_t>(c)) -
                     hosts::WidenDacComponent(static_cast<uint8_t>(c - 1));
    EXPECT_TRUE(step == 4 || step == 5) << "component " << c;
  }
}

// Every table puts the same widened components in its own place: one entry of each kind is
// checked byte for byte in memory, as the texture, the encoder and the canvas read it.
TEST(DacTablesTest, EachFormatHoldsTheWidenedComponentsInItsOwnOrder) {
  std::array<uint8_t, 768> dac{};
  for (size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<uint8_t>((i * 7) % 64);
  const hosts::DacTable argb = hosts::DacToArgb(dac.data());
  const hosts::DacTable bgr0 = hosts::DacToBgr0(dac.data());
  const hosts::DacTable rgba = hosts::DacToRgba(dac.data());
  std::array<uint8_t, 768> palette{};
  hosts::WidenDac(dac.data(), palette.data());
  for (size_t entry : {size_t{0}, size_t{1}, size_t{100}, size_t{255}}) {
    const uint8_t r = hosts::WidenDacComponent(dac[entry * 3]);
    const uint8_t g = hosts::WidenDacComponent(dac[entry * 3 + 1]);
    const uint8_t b = hosts::WidenDacComponent(dac[entry * 3 + 2]);
    EXPECT_EQ(argb[entry], 0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b) << entry;
    uint8_t bytes[4];
    std::memcpy(bytes, &bgr0[entry], 4);
    EXPECT_EQ((std::array<uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}),
              (std::array<uint8_t, 4>{b, g, r, 0}))
        << entry;
    std::memcpy(bytes, &rgba[entry], 4);
    EXPECT_EQ((std::array<uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}),
              (std::array<uint8_t, 4>{r, g, b, 255}))
        << entry;
    EXPECT_EQ((std::array<uint8_t, 3>{palette[entry * 3], palette[entry * 3 + 1],
                                      palette[entry * 3 + 2]}),
              (std::array<uint8_t, 3>{r, g, b}))
        << entry;
  }
  const uint8_t indices[3] = {255, 0, 100};
  uint32_t pixels[3];
  hosts::IndicesToPixels(indices, 3, argb, pixels);
  EXPECT_EQ(pixels[0], argb[255]);
  EXPECT_EQ(pixels[2], argb[100]);
  uint8_t rgb[9];
  hosts::IndicesToRgb(indices, 3, dac.data(), rgb);
  EXPECT_EQ(rgb[0], palette[255 * 3]);
  EXPECT_EQ(rgb[8], palette[100 * 3 + 2]);
}

}  // namespace
