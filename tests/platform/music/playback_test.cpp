// The music kit's playback: start and stop, the mixer's resampling and scale, channel volumes,
// the end-of-song mode and the volume-slide switch, heard on the Sound Blaster. Tests.
#include <set>

#include "music_fixture.h"

namespace tests::music {
namespace {

using pc::music::kSoundBlaster;

// A held note of sample 1 (a square wave of +-amplitude) on `channel`.
ModBuilder SquareNote(int channel, int8_t amplitude = 100) {
  ModBuilder module;
  module.SetSample(1, SquareWave(8, amplitude, 4));
  module.SetCell(0, 0, channel, {kPeriodC2, 1});
  return module;
}

TEST_F(MusicTest, PlaysUntilStoppedThenSilentAtOnce) {
  Start(SquareNote(0), kSoundBlaster);
  EXPECT_GT(Peak(Listen(500)), 0);
  pc::StopModule();
  EXPECT_FALSE(pc::music::Playing());
  EXPECT_EQ(Peak(Listen(200)), 0);
}

TEST_F(MusicTest, NearestSampleWithoutRampsGivesOnlyTheSamplesOwnLevels) {
  // Interpolation would add levels between +100 and -100, a ramp levels between 0 and the first.
  Start(SquareNote(0), kSoundBlaster);
  const std::vector<int16_t> left = Side(Listen(300), 0);
  const std::set<int16_t> levels(left.begin(), left.end());
  // One channel at full volume is a quarter of the range: 100 * 64 in 16 bits, 25 steps of 8 bits.
  EXPECT_EQ(levels, (std::set<int16_t>{-25 * 256, 25 * 256}));
}

// Four channels at full volume fill the converter exactly: a ramp through every 8-bit value on all
// four in step comes out as every one of the 256 levels. Clipping would lose the top levels and
// merge them with the highest one; a lower scale would lose levels at both ends.
TEST_F(MusicTest, FourFullChannelsFillTheConverterWithoutClipping) {
  for (uint16_t device : {kSoundBlaster, pc::music::kDacStereo}) {
    SCOPED_TRACE(device);
    ModBuilder module;
    module.SetSample(1, FullRamp());
    for (int channel = 0; channel < 4; ++channel) module.SetCell(0, 0, channel, {kPeriodC2, 1});
    Start(module, device);
    const std::vector<int16_t> heard = Listen(300);
    for (int side = 0; side < 2; ++side) {
      const std::vector<int16_t> samples = Side(heard, side);
      const std::set<int16_t> levels(samples.begin(), samples.end());
      EXPECT_EQ(levels.size(), 256u) << "side " << side;
      EXPECT_EQ(*levels.begin(), -32'768);
      EXPECT_EQ(*levels.rbegin(), 127 * 256);
    }
    pc::StopModule();
  }
}

struct VolumeCase {
  const char* name;
  int noteChannel;  // 0..3
  uint8_t volumes[4];
  double expectedShare;  // of the full-volume peak
};
void PrintTo(const VolumeCase& c, std::ostream* out) { *out << c.name; }

class ChannelVolumeTest : public MusicTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(ChannelVolumeTest, ScalesItsOwnChannel) {
  const VolumeCase& c = GetParam();
  Start(SquareNote(c.noteChannel, 127), kSoundBlaster);
  const int full = Peak(Listen(300));
  pc::StopModule();

  pc::SetChannelVolumes(c.volumes[0], c.volumes[1], c.volumes[2], c.volumes[3]);
  Start(SquareNote(c.noteChannel, 127), kSoundBlaster);
  const int scaled = Peak(Listen(300));
  ASSERT_GT(full, 0);
  // One 8-bit step is 256 of the 8,192 at full volume.
  EXPECT_NEAR(static_cast<double>(scaled) / full, c.expectedShare, 0.04);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, ChannelVolumeTest,
    ::testing::Values(VolumeCase{"ZeroSilencesChannel2", 1, {255, 0, 255, 255}, 0.0},
                      VolumeCase{"HalfOnChannel2", 1, {255, 128, 255, 255}, 0.5},
                      VolumeCase{"ZeroSilencesChannel4", 3, {255, 255, 255, 0}, 0.0},
                      VolumeCase{"QuarterOnChannel1", 0, {64, 255, 255, 255}, 0.25},
                      VolumeCase{"OtherChannelsDoNotMatter", 0, {255, 0, 0, 0}, 1.0}),
    [](const ::testing::TestParamInfo<VolumeCase>& caseInfo) {
      return std::string(caseInfo.param.name);
    });

struct EndCase {
  const char* name;
  uint8_t endMode;
  uint8_t restartByte;
  bool backToFirst;  // the first position's note is heard again after the song's end
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class EndOfSongTest : public MusicTest, public ::testing::WithParamInterface<EndCase> {};

// A two-position song: position 0 sounds for four rows (480 ms), position 1 is silent for four;
// the song ends at 960 ms and goes on from its first or its restart position.
TEST_P(EndOfSongTest, GoesOnFromTheFirstPositionInMode4) {
  const EndCase& c = GetParam();
  ModBuilder module;
  module.SetSample(1, SquareWave(8, 100, 4));
  module.SetOrders({0, 1}, c.restartByte);
  module.SetCell(0, 0, 0, {kPeriodC2, 1});
  module.SetCell(0, 3, 1, {0, 0, kEffectPatternBreak, 0});
  module.SetCell(1, 0, 0, {0, 0, kEffectSetVolume, 0});
  module.SetCell(1, 3, 1, {0, 0, kEffectPatternBreak, 0});
  WriteModule(module);
  uint16_t status = 99;
  pc::PlayModule(status, kSoundBlaster, kRate, 0, c.endMode, kModuleName);
  ASSERT_EQ(status, pc::kPlayOk);
  const std::vector<int16_t> left = Side(Listen(2000), 0);

  EXPECT_GT(Peak(Window(left, 20, 460)), 0) << "first position";
  EXPECT_EQ(Peak(Window(left, 500, 940)), 0) << "second position";
  EXPECT_EQ(Peak(Window(left, 980, 1420)) > 0, c.backToFirst) << "after the end";
  EXPECT_EQ(Peak(Window(left, 1460, 1900)), 0) << "second position again";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EndOfSongTest,
    ::testing::Values(EndCase{"Mode4OverRestartByte1", 4, 1, true},
                      EndCase{"Mode4WithRestartByte0", 4, 0, true},
                      // Without mode 4 the player keeps to the file's restart byte.
                      EndCase{"Mode0KeepsRestartByte1", 0, 1, false}),
    [](const ::testing::TestParamInfo<EndCase>& caseInfo) {
      return std::string(caseInfo.param.name);
    });

struct SlideCase {
  const char* name;
  uint8_t effect;
  uint8_t volumeSlide;  // PlayModule's switch
  bool fades;
};
void PrintTo(const SlideCase& c, std::ostream* out) { *out << c.name; }

class VolumeSlideTest : public MusicTest, public ::testing::WithParamInterface<SlideCase> {};

// A note that slides its volume down by 15 a tick from the first row on: silent within the row
// (six ticks of 20 ms) as written, at its full level for good when slides are ignored.
TEST_P(VolumeSlideTest, SwitchOneIgnoresSlides) {
  const SlideCase& c = GetParam();
  ModBuilder module;
  module.SetSample(1, SquareWave(8, 100, 4));
  module.SetCell(0, 0, 0, {kPeriodC2, 1, c.effect, 0x0F});
  for (int row = 1; row < kRows; ++row) module.SetCell(0, row, 0, {0, 0, c.effect, 0x0F});
  WriteModule(module);
  ASSERT_EQ(Play(kSoundBlaster, c.volumeSlide), pc::kPlayOk);
  const std::vector<int16_t> left = Side(Listen(600), 0);
  EXPECT_EQ(Peak(Window(left, 300, 600)) == 0, c.fades);
  if (!c.fades) {
    EXPECT_EQ(Peak(Window(left, 300, 600)), 25 * 256);
  }
}

INSTANTIATE_TEST_SUITE_P(Slides, VolumeSlideTest,
                         ::testing::Values(SlideCase{"SlideAsWritten", kEffectVolumeSlide, 0, true},
                                           SlideCase{"SlideIgnored", kEffectVolumeSlide, 1, false},
                                           SlideCase{"VibratoSlideAsWritten", 0x6, 0, true},
                                           SlideCase{"VibratoSlideIgnored", 0x6, 1, false},
                                           SlideCase{"PortamentoSlideIgnored", 0x5, 1, false}),
                         [](const ::testing::TestParamInfo<SlideCase>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

}  // namespace
}  // namespace tests::music
