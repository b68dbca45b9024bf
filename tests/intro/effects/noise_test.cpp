// The noise opener and the random generator on the virtual-time host: the image, the flicker
// sequence, its timing, the Escape checkpoint. Tests.
#include "intro/effects/noise.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "intro/display/display.h"
#include "intro/sequencer/program.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "platform/music/minimod.h"
#include "platform/vga.h"
#include "support/machine_fixture.h"

namespace {

constexpr int kFillDraws = 64'000;

// An independent generator to predict long runs: the documented multiply-add and the exact
// integer form of Trunc(state / 2^32 * 63).
struct ReferenceGenerator {
  uint32_t state = 0;
  uint8_t Level() {
    state = state * 134'775'813u + 1u;
    return static_cast<uint8_t>((static_cast<uint64_t>(state) * 63u) >> 32);
  }
  void Skip(int draws) {
    for (int i = 0; i < draws; ++i) Level();
  }
};

// The 64 greys of DAC entries 1..64, taken from the red components (green and blue checked apart).
using Greys = std::array<uint8_t, 64>;

Greys GreysOf(const uint8_t* dac) {
  Greys greys{};
  for (int e = 0; e < 64; ++e) greys[e] = dac[(e + 1) * 3];
  return greys;
}

class NoiseTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ResetDisplayState();
    ResetEffectsState();
    SoundDevice = pc::kNoSoundDevice;
    PictureBuffer = pc::GetMem(pc::kScreenBytes);
    pc::BiosSetVideoMode(pc::kBiosMode13h);
  }
};

TEST_F(NoiseTest, ImageStartsAndEndsWithKnownBytesAndIsShown) {
  ASSERT_EQ(Call([] { NoiseOpener(0); }), pc::kReturned);
  const uint8_t first[8] = {1, 2, 55, 13, 18, 43, 21, 11};
  const uint8_t last[4] = {51, 46, 39, 61};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(PictureBuffer[i], first[i]) << "offset " << i;
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(PictureBuffer[63'996 + i], last[i]) << "offset " << 63'996 + i;
  EXPECT_EQ(std::memcmp(pc::ScreenMemory(), PictureBuffer, pc::kScreenBytes), 0);
  // With one flicker frame the DAC keeps the first frame's greys.
  const uint8_t greys[8] = {0, 33, 37, 24, 43, 22, 45, 16};
  const uint8_t* dac = pc::DacState();
  for (int e = 1; e <= 8; ++e) {
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(dac[e * 3 + c], greys[e - 1]) << "entry " << e << " component " << c;
  }
}

TEST_F(NoiseTest, FillUsesLevelsOneToSixtyThreeAboutEquallyOften) {
  FillNoise();
  std::array<int, 256> count{};
  for (size_t p = 0; p < pc::kScreenBytes; ++p) ++count[PictureBuffer[p]];
  EXPECT_EQ(count[0], 0);
  for (int v = 64; v < 256; ++v) EXPECT_EQ(count[v], 0) << "value " << v;
  // 64,000 / 63 is about 1,016; the bounds are some four standard deviations wide.
  for (int v = 1; v <= 63; ++v) {
    EXPECT_GE(count[v], 890) << "value " << v;
    EXPECT_LE(count[v], 1140) << "value " << v;
  }
  ReferenceGenerator reference;
  reference.Skip(kFillDraws);
  EXPECT_EQ(RandomState, reference.state);
}

TEST_F(NoiseTest, ShowsTheGreyRampWithTheNoiseBeforeTheFirstFlickerFrame) {
  // Start the scene 14 ms into the first frame, so that its first retrace falls inside the copy of
  // the image and the screen is seen before any flicker grey has been written.
  pc::Delay(14);
  std::vector<uint8_t> screen;
  std::vector<uint8_t> dac;
  host.onRetrace = [&](int64_t, int64_t, const uint8_t* s, const uint8_t* d) {
    if (!screen.empty()) return;
    screen.assign(s, s + pc::kScreenBytes);
    dac.assign(d, d + pc::kDacBytes);
  };
  ASSERT_EQ(Call([] { NoiseOpener(0); }), pc::kReturned);
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(std::memcmp(screen.data(), PictureBuffer, pc::kScreenBytes), 0);
  for (int e = 1; e <= 64; ++e) {
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(dac[e * 3 + c], e - 1) << "entry " << e << " component " << c;
  }
}

class FlickerTest : public NoiseTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(FlickerTest, WritesFramesPlusOneSetsOfGreysOnePerFiveDisplayFrames) {
  const uint16_t frames = GetParam();
  for (int i = 0; i < 768; ++i) Palette[i] = static_cast<uint8_t>(i % 64);
  std::vector<Greys> seen;  // the greys at each retrace, runs of equal sets merged
  bool grey = true;
  host.onRetrace = [&](int64_t, int64_t, const uint8_t*, const uint8_t* dac) {
    for (int e = 1; e <= 64; ++e) {
      grey = grey && dac[e * 3] == dac[e * 3 + 1] && dac[e * 3] == dac[e * 3 + 2];
    }
    const Greys greys = GreysOf(dac);
    if (seen.empty() || seen.back() != greys) seen.push_back(greys);
  };

  ASSERT_EQ(Call([frames] { NoiseOpener(frames); }), pc::kReturned);

  ReferenceGenerator reference;
  reference.Skip(kFillDraws);
  std::vector<Greys> expected(frames + 1u);
  for (Greys& set : expected) {
    for (uint8_t& level : set) level = reference.Level();
  }
  EXPECT_TRUE(grey) << "an entry of 1..64 was not grey";
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t f = 0; f < expected.size(); ++f)
    EXPECT_EQ(seen[f], expected[f]) << "flicker frame " << f;
  // 64,000 + 64 x 86 = 69,504 draws for the script's 85.
  EXPECT_EQ(RandomState, reference.state);

  // 70 ms is 4.9 display frames; the retrace wait rounds each flicker frame up to five, and the
  // first one starts during the first display frame, right after the image copy.
  EXPECT_EQ(host.Now(), pc::RetraceStart(5 + 5 * int64_t{frames}));

  const uint8_t* dac = pc::DacState();
  const uint8_t* defaults = pc::DefaultDacColours();
  EXPECT_EQ(std::memcmp(dac, defaults, 3), 0) << "entry 0 changed";
  EXPECT_EQ(std::memcmp(dac + 65 * 3, defaults + 65 * 3, pc::kDacBytes - 65 * 3), 0)
      << "an entry above 64 changed";
  for (int i = 0; i < 768; ++i) ASSERT_EQ(Palette[i], i % 64) << "Palette byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Frames, FlickerTest, ::testing::Values(0, 1, 85));

TEST_F(NoiseTest, FlickerLevelsStayBelowSixtyThree) {
  int highest = 0;
  host.onRetrace = [&](int64_t, int64_t, const uint8_t*, const uint8_t* dac) {
    for (int i = 3; i <= 64 * 3 + 2; ++i) highest = std::max<int>(highest, dac[i]);
  };
  ASSERT_EQ(Call([] { NoiseOpener(85); }), pc::kReturned);
  EXPECT_EQ(highest, 62);
}

struct KeyCase {
  const char* name;
  int64_t dots;  // when the key arrives
  uint8_t key;
  int exitCode;       // pc::kReturned when the scene runs to its end
  int framesWritten;  // flicker frames whose 64 greys were drawn
};

class NoiseKeyTest : public NoiseTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(NoiseKeyTest, EscapeEndsTheProgramAtTheNextFrameCheck) {
  const KeyCase& c = GetParam();
  host.TypeAt(c.dots, c.key);
  EXPECT_EQ(Call([] { NoiseOpener(85); }), c.exitCode);
  ReferenceGenerator reference;
  reference.Skip(kFillDraws + 64 * c.framesWritten);
  EXPECT_EQ(RandomState, reference.state);
  EXPECT_FALSE(pc::KeyPressed()) << "the key was not taken";
}

// Flicker frame f >= 1 starts at the retrace start of display frame 5f; frame 0 right after the
// copy.
INSTANTIATE_TEST_SUITE_P(
    Keys, NoiseKeyTest,
    ::testing::Values(KeyCase{"EscapeDuringTheFill", 0, pc::kKeyEscape, 2, 1},
                      KeyCase{"EscapeDuringFrame10", pc::RetraceStart(50) + 1000, pc::kKeyEscape, 2,
                              12},
                      KeyCase{"OtherKeyIsDiscarded", 0, 'a', pc::kReturned, 86}),
    [](const ::testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

}  // namespace
