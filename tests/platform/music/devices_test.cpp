// The music kit's devices as heard on the host: the converters' staircase and panning, the PC
// speaker's carrier, the Sound Source's filter. Tests.
#include "music_fixture.h"

namespace tests::music {
namespace {

using namespace pc::music;

// Two held notes: a square wave on channel 1 and a faster one on channel 2.
ModBuilder TwoNotes() {
  ModBuilder module;
  module.SetSample(1, SquareWave(8, 60, 4));
  module.SetSample(2, SquareWave(3, 60, 10));
  module.SetCell(0, 0, 0, {kPeriodC2, 1});
  module.SetCell(0, 0, 1, {kPeriodA2, 2});
  return module;
}

TEST_F(MusicTest, SoundBlasterHoldsEachEightBitSampleForItsShareOfHostFrames) {
  Start(TwoNotes(), kSoundBlaster);
  const std::vector<int16_t> left = Side(Listen(500), 0);
  int changes = 0;
  for (size_t k = 1; k < left.size(); ++k) {
    ASSERT_EQ(left[k] % 256, 0) << "frame " << k;
    if (left[k] == left[k - 1]) continue;
    ++changes;
    // Host frame k shows mixing sample k * 10000 / 48000: a change only where that moves on.
    ASSERT_NE(k * kRate / kHostRate, (k - 1) * kRate / kHostRate) << "frame " << k;
  }
  EXPECT_GT(changes, 1000);
}

struct PanCase {
  const char* name;
  int channel;  // 0..3
  int heardOn;  // 0 left, 1 right
};
void PrintTo(const PanCase& c, std::ostream* out) { *out << c.name; }

class StereoPanTest : public MusicTest, public ::testing::WithParamInterface<PanCase> {};

TEST_P(StereoPanTest, EachChannelOnOneConverterOnly) {
  const PanCase& c = GetParam();
  ModBuilder module;
  module.SetSample(1, SquareWave(8, 100, 4));
  module.SetCell(0, 0, c.channel, {kPeriodC2, 1});
  Start(module, kDacStereo);
  const std::vector<int16_t> heard = Listen(300);
  EXPECT_GT(Peak(Side(heard, c.heardOn)), 0);
  EXPECT_EQ(Peak(Side(heard, 1 - c.heardOn)), 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, StereoPanTest,
                         ::testing::Values(PanCase{"Channel1Left", 0, 0},
                                           PanCase{"Channel2Right", 1, 1},
                                           PanCase{"Channel3Right", 2, 1},
                                           PanCase{"Channel4Left", 3, 0}),
                         [](const ::testing::TestParamInfo<PanCase>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

TEST_F(MusicTest, MonoDevicesPlayTheSameMixOnBothSides) {
  for (uint16_t device :
       {kPcSpeaker, kDacLpt1, kDacLpt2, kDacMono, kSoundBlaster, kDisneyLpt1, kDisneyLpt2}) {
    SCOPED_TRACE(device);
    Start(TwoNotes(), device);
    const std::vector<int16_t> heard = Listen(300);
    EXPECT_EQ(Side(heard, 0), Side(heard, 1));
    EXPECT_GT(Peak(Side(heard, 0)), 1000);
    pc::StopModule();
  }
}

// The speaker's pulses come at the mixing rate: a strong carrier at 10 kHz, where the
// Sound Blaster's staircase has next to nothing.
TEST_F(MusicTest, PcSpeakerCarriesTheMixingRate) {
  Start(TwoNotes(), kPcSpeaker);
  const double speaker = PowerShare(PowerSpectrum(Side(Listen(300), 0)), 9'900, 10'100);
  pc::StopModule();
  Start(TwoNotes(), kSoundBlaster);
  const double blaster = PowerShare(PowerSpectrum(Side(Listen(300), 0)), 9'900, 10'100);
  EXPECT_GT(speaker, 0.2);
  EXPECT_LT(blaster, 0.01);
}

// The Sound Source's filter leaves almost nothing above its band; the Sound Blaster's staircase
// at 10 kHz has its images up there.
TEST_F(MusicTest, DisneySoundSourceIsBandLimited) {
  Start(TwoNotes(), kDisneyLpt1);
  const double disney = PowerShare(PowerSpectrum(Side(Listen(300), 0)), 5'000, 24'000);
  pc::StopModule();
  Start(TwoNotes(), kSoundBlaster);
  const double blaster = PowerShare(PowerSpectrum(Side(Listen(300), 0)), 5'000, 24'000);
  EXPECT_LT(disney, 0.005);
  EXPECT_GT(blaster, 0.05);
}

}  // namespace
}  // namespace tests::music
