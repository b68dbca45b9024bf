// The real-time host's pace counters: a program that stalls through retraces makes late retraces
// and a late picture, a display thread that stalls makes a late picture, a sound callback that
// stalls makes an underrun; a steady run of the same length makes none. Tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host_fixture.h"
#include "hosts/sdl/sdl_host.h"
#include "pace.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr double kFrameMs = static_cast<double>(hosts::kFrameNs) / 1e6;

class HealthTest : public tests::sdl::SdlHostTest {};

// The program's own way to wait for the next frame: the end of a retrace, then its start.
void WaitForRetrace() {
  while ((pc::PortIn(pc::kInputStatusPort) & pc::kRetraceBit) != 0) pc::Idle();
  while ((pc::PortIn(pc::kInputStatusPort) & pc::kRetraceBit) == 0) pc::Idle();
}

struct ProgramPaceCase {
  const char* name;
  int stallMs;  // the program computes this long without waiting, halfway through; 0: never
  int64_t minLateFrames;
  int64_t maxLateFrames;
  double minWorstFrameMs;  // 0: the worst must stay within a frame
  int64_t minLatePictures;
};

class ProgramPaceTest : public tests::sdl::SdlHostTest,
                        public ::testing::WithParamInterface<ProgramPaceCase> {};

// Two seconds of animation, a new picture at every retrace, as the intro's scenes draw.
TEST_P(ProgramPaceTest, LateRetracesAndPicturesAreCountedOnlyWhenTheProgramFallsBehind) {
  const ProgramPaceCase& c = GetParam();
  hosts::sdl::SdlHost& host = MakeHost();
  const int code = host.Run([&] {
    return pc::RunProgram([&] {
      pc::BiosSetVideoMode(pc::kBiosMode13h);
      for (int frame = 0; frame < 140; ++frame) {
        WaitForRetrace();
        pc::ScreenMemory()[frame] = static_cast<uint8_t>(1 + frame % 200);
        // Busy on the program's thread: the emulated clock runs on with the wall clock meanwhile.
        if (frame == 70 && c.stallMs > 0) std::this_thread::sleep_for(c.stallMs * 1ms);
      }
    });
  });
  ASSERT_EQ(code, 0);
  const hosts::sdl::RunStats stats = host.Stats();
  EXPECT_GE(stats.frames, 140);
  EXPECT_EQ(stats.audioCallbacks, 0) << "no sound device (dummy driver)";
  if (!tests::sdl::kPaceAsserted) return;
  EXPECT_GE(stats.framesLate, c.minLateFrames);
  EXPECT_LE(stats.framesLate, c.maxLateFrames);
  if (c.minWorstFrameMs > 0) {
    EXPECT_GE(stats.worstFrameMs, c.minWorstFrameMs);
  } else {
    EXPECT_LE(stats.worstFrameMs, kFrameMs);
  }
  EXPECT_GE(stats.pictures, 100) << "the window showed few of the 140 pictures";
  EXPECT_GE(stats.picturesLate, c.minLatePictures);
  if (c.minLatePictures == 0) {
    // A picture is on screen only once the X server, another process, has taken it: on a busy
    // machine (or under the sanitizers) a few of them may wait a little longer for it. A due time
    // off by a frame, or lateness taken from the wrong clock, would make most of them late.
    EXPECT_LE(stats.picturesLate, 3)
        << "worst " << stats.worstPictureMs << " ms, due at " << stats.worstPictureAt << " s";
    EXPECT_LE(stats.worstPictureMs, 2 * kFrameMs);
    EXPECT_LE(stats.picturesDropped, 1);
  }
}

// A stall of 100 ms passes seven retraces: reported when the program next looks, 100, 86, 71, ...
// 14 ms after they were due, of which five or six are more than a frame late (the last one
// depends on where in the frame the stall began). Only the first of them brings a new picture.
INSTANTIATE_TEST_SUITE_P(Runs, ProgramPaceTest,
                         ::testing::Values(ProgramPaceCase{"Steady", 0, 0, 0, 0, 0},
                                           ProgramPaceCase{"Stalled100ms", 100, 5, 7, 85, 1}),
                         [](const auto& test) { return std::string(test.param.name); });

// The display driven directly on this thread, which plays both the program's and the display's
// part: a retrace handed over on time but put on screen 60 ms later is a late picture, not a late
// retrace; one shown at once is neither.
TEST_F(HealthTest, APictureShownLateIsLateInTheDisplaysViewOnly) {
  hosts::sdl::SdlHost& host = MakeHost();
  host.VideoModeChanged(pc::VideoMode::kMode13h);
  host.PumpDisplay();
  ASSERT_NE(host.Window(), nullptr);
  std::vector<uint8_t> screen(pc::kScreenBytes, 3);
  std::vector<uint8_t> dac(pc::kDacBytes, 40);
  // The first retrace due from now on.
  int64_t frame = 0;
  while (pc::RetraceStart(frame) <= host.Now()) ++frame;

  host.WaitUntil(pc::RetraceStart(frame));
  host.Retrace(frame, screen.data(), dac.data());
  std::this_thread::sleep_for(60ms);  // the display thread is busy elsewhere
  host.PumpDisplay();

  frame += 10;
  host.WaitUntil(pc::RetraceStart(frame));
  screen[0] = 4;
  host.Retrace(frame, screen.data(), dac.data());
  host.PumpDisplay();

  const hosts::sdl::RunStats stats = host.Stats();
  EXPECT_EQ(stats.frames, 2);
  EXPECT_EQ(stats.pictures, 2);
  EXPECT_GE(stats.worstPictureMs, 60.0);
  EXPECT_EQ(stats.picturesDropped, 0);
  if (tests::sdl::kPaceAsserted) {
    EXPECT_EQ(stats.framesLate, 0) << "worst " << stats.worstFrameMs << " ms";
    EXPECT_EQ(stats.picturesLate, 1);
  }
}

// Plays a steady tone of zeros; once, on its `stallAt`th call, takes `stallMs` over it.
class StallingSource : public pc::AudioSource {
 public:
  StallingSource(int stallAt, int stallMs) : stallAt_(stallAt), stallMs_(stallMs) {}
  void Render(int16_t* stereo, size_t frames) override {
    std::fill(stereo, stereo + 2 * frames, int16_t{0});
    if (++calls == stallAt_) std::this_thread::sleep_for(stallMs_ * 1ms);
  }
  std::atomic<int> calls{0};

 private:
  int stallAt_;
  int stallMs_;
};

struct AudioPaceCase {
  const char* name;
  int stallMs;  // on the tenth callback; 0: never
  int64_t minUnderruns;
  int64_t maxUnderruns;
};

class AudioPaceTest : public tests::sdl::SdlHostTest,
                      public ::testing::WithParamInterface<AudioPaceCase> {
 protected:
  void SetUp() override { UseAudioDriver("disk", (folder_.Path() / "sound.raw").string()); }
  tests::TempDir folder_;
};

// SDL's disk driver asks for a buffer every 21 ms, as a sound card would; a callback that takes
// 80 ms delays the next request by as much, past what a device could bridge.
TEST_P(AudioPaceTest, AGapLongerThanTheDeviceCanBridgeIsAnUnderrun) {
  const AudioPaceCase& c = GetParam();
  hosts::sdl::SdlHost& host = MakeHost();
  ASSERT_TRUE(host.HasAudioOutput());
  StallingSource source(10, c.stallMs);
  host.StartAudio(&source);
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (source.calls < 40 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(5ms);
  }
  host.StopAudio();
  ASSERT_GE(source.calls, 40);
  const hosts::sdl::RunStats stats = host.Stats();
  EXPECT_EQ(stats.audioCallbacks, source.calls);
  if (tests::sdl::kPaceAsserted) {
    EXPECT_GE(stats.underruns, c.minUnderruns) << "longest gap " << stats.longestGapMs << " ms";
    EXPECT_LE(stats.underruns, c.maxUnderruns) << "longest gap " << stats.longestGapMs << " ms";
  }
  if (c.stallMs > 0) {
    EXPECT_GE(stats.longestGapMs, c.stallMs);
  }
  EXPECT_GE(stats.longestGapMs, 15.0) << "the driver asks far more often than a buffer lasts";
}

INSTANTIATE_TEST_SUITE_P(Runs, AudioPaceTest,
                         ::testing::Values(AudioPaceCase{"Steady", 0, 0, 0},
                                           AudioPaceCase{"Stalled80ms", 80, 1, 1}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(HealthTest, AfterStopAndStartTheQuietTimeBetweenIsNoUnderrun) {
  const tests::TempDir folder;
  UseAudioDriver("disk", (folder.Path() / "sound.raw").string());
  hosts::sdl::SdlHost& host = MakeHost();
  ASSERT_TRUE(host.HasAudioOutput());
  StallingSource source(0, 0);
  for (int round = 0; round < 2; ++round) {
    host.StartAudio(&source);
    const int target = source.calls + 10;
    while (source.calls < target) std::this_thread::sleep_for(5ms);
    host.StopAudio();
    std::this_thread::sleep_for(150ms);  // the music stopped between two tunes
  }
  const hosts::sdl::RunStats stats = host.Stats();
  EXPECT_EQ(stats.audioCallbacks, source.calls);
  if (!tests::sdl::kPaceAsserted) return;
  EXPECT_EQ(stats.underruns, 0) << "longest gap " << stats.longestGapMs << " ms";
  EXPECT_LT(stats.longestGapMs, 100.0);
}

}  // namespace
