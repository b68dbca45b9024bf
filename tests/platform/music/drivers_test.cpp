// The output drivers fed with a known mix: exact rate stepping over a long run, and the PC
// speaker's pulse widths in timer counts. Tests.
#include "platform/music/drivers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "platform/music/kit.h"

namespace {

using namespace pc::music;

struct StepCase {
  const char* name;
  uint16_t row;
  int rate;
  int hostRate;
};
void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

class StepTest : public ::testing::TestWithParam<StepCase> {};

// Mixing sample n is n * 256 (each one a different 8-bit level, left and right apart): host frame
// k must show sample k * rate / hostRate, rounded down, for ten minutes of sound.
TEST_P(StepTest, HostFrameShowsItsMixingSampleWithoutDrift) {
  const StepCase& c = GetParam();
  const bool stereo = MixFormatFor(c.row, c.rate).stereo;
  int64_t produced = 0;
  auto driver = MakeDriver(c.row, c.rate, c.hostRate, [&](int16_t* samples, size_t frames) {
    for (size_t i = 0; i < frames; ++i, ++produced) {
      const auto level = static_cast<int16_t>(static_cast<uint16_t>(produced * 256));
      if (stereo) {
        samples[2 * i] = level;
        samples[2 * i + 1] = static_cast<int16_t>(-level - 256);
      } else {
        samples[i] = level;
      }
    }
  });
  ASSERT_NE(driver, nullptr);
  const int64_t total = int64_t{c.hostRate} * 600;
  std::vector<int16_t> block(2 * 4'801);  // an odd size, so that blocks and samples do not line up
  for (int64_t k = 0; k < total;) {
    const size_t frames = static_cast<size_t>(std::min<int64_t>(4'801, total - k));
    driver->Render(block.data(), frames);
    for (size_t i = 0; i < frames; ++i, ++k) {
      const int64_t n = k * c.rate / c.hostRate;
      const auto level = static_cast<int16_t>(static_cast<uint16_t>(n * 256));
      const int16_t left = FromUnsigned8(ToUnsigned8(level));
      const int16_t right =
          stereo ? FromUnsigned8(ToUnsigned8(static_cast<int16_t>(-level - 256))) : left;
      ASSERT_EQ(block[2 * i], left) << "host frame " << k;
      ASSERT_EQ(block[2 * i + 1], right) << "host frame " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StepTest,
    ::testing::Values(StepCase{"SoundBlasterAt48k", kSoundBlaster, 10'000, 48'000},
                      StepCase{"SoundBlasterAt44k1", kSoundBlaster, 10'000, 44'100},
                      StepCase{"DacLpt1At44k1", kDacLpt1, 10'000, 44'100},
                      StepCase{"StereoDacAt48k", kDacStereo, 10'000, 48'000},
                      StepCase{"MonoDacOddRate", kDacMono, 11'025, 48'000}),
    [](const ::testing::TestParamInfo<StepCase>& caseInfo) {
      return std::string(caseInfo.param.name);
    });

// A steady mix value gives a steady train of pulses; the speaker's mean level over whole mixing
// periods tells the pulse's width. At 10 kHz a period is 119.3 timer counts, so the 256 values
// of a sample can only take 119 widths (0 to 118 counts).
TEST(SpeakerTest, PulseWidthsAreWholeTimerCounts) {
  constexpr int kRate = 10'000;
  constexpr int kHostRate = 48'000;
  constexpr double kPeriodCounts = static_cast<double>(kTimerHz) / kRate;
  std::set<long> widths;
  for (int value = 0; value < 256; ++value) {
    const auto sample = static_cast<int16_t>((value - 128) * 256);
    auto driver = MakeDriver(kPcSpeaker, kRate, kHostRate, [&](int16_t* samples, size_t frames) {
      std::fill(samples, samples + frames, sample);
    });
    std::vector<int16_t> out(2 * 2'400);
    driver->Render(out.data(), 2'400);  // the cone settles
    driver->Render(out.data(), 2'400);  // 2,400 host frames are 500 whole mixing periods
    double sum = 0.0;
    for (size_t i = 0; i < out.size(); i += 2) sum += out[i];
    const double onShare = sum / 2'400 / 65'534.0 + 0.5;
    const double counts = onShare * kPeriodCounts;
    EXPECT_NEAR(counts, std::round(counts), 0.02) << "value " << value;
    widths.insert(std::lround(counts));
  }
  EXPECT_EQ(widths.size(), 119u);
  EXPECT_EQ(*widths.begin(), 0);
  EXPECT_EQ(*widths.rbegin(), 118);
}

// A pulse on for half of each period would swing the output fully from off to on at 48 kHz; the
// cone's roll-off takes the edges off, though the carrier stays loud.
TEST(SpeakerTest, ConeSmoothsThePulses) {
  auto driver = MakeDriver(kPcSpeaker, 10'000, 48'000, [](int16_t* samples, size_t frames) {
    std::fill(samples, samples + frames, int16_t{0});
  });
  std::vector<int16_t> out(2 * 2'400);
  driver->Render(out.data(), 2'400);  // the cone settles
  driver->Render(out.data(), 2'400);
  const auto [low, high] = std::minmax_element(out.begin(), out.end());
  const double ripple = (*high - *low) / 65'534.0;
  EXPECT_LT(ripple, 0.7);
  EXPECT_GT(ripple, 0.3);
}

}  // namespace
