// The sound device through SDL's disk driver, which records what would have been played: the
// source is pulled at the device's rate until StopAudio, never after; a module played through the
// music kit after a device was chosen at the menu is heard; a run broken off leaves no sound
// playing; the buffer grows when every core is taken at start, and the audio thread runs in the
// real-time class where the system allows it. Tests.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host_fixture.h"
#include "hosts/sdl/audio_output.h"
#include "hosts/sdl/sdl_host.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/music/minimod.h"
#include "pty_session.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kDeviceBufferBytes = 1024 * 4;  // the host's shortest: 1,024 stereo 16-bit frames

// Interleaved stereo: left counts 1, 2, 3 ... (wrapping below 30,000), right is its negative.
class RampSource : public pc::AudioSource {
 public:
  void Render(int16_t* stereo, size_t frames) override {
    for (size_t i = 0; i < frames; ++i) {
      const auto value = static_cast<int16_t>(1 + produced_++ % 29'999);
      stereo[2 * i] = value;
      stereo[2 * i + 1] = static_cast<int16_t>(-value);
    }
    ++calls;
  }
  std::atomic<int> calls{0};
  int64_t Produced() const { return produced_; }

 private:
  int64_t produced_ = 0;
};

int64_t FileSize(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

// Waits until `done` holds; false after ten seconds.
template <typename F>
bool Eventually(F done) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<int16_t> ReadSamples(const std::filesystem::path& path) {
  const std::string bytes = tests::ReadFile(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

class AudioTest : public tests::sdl::SdlHostTest {
 protected:
  void SetUp() override {
    recording_ = folder_.Path() / "sound.raw";
    UseAudioDriver("disk", recording_.string());
  }
  tests::TempDir folder_;
  std::filesystem::path recording_;
};

TEST_F(AudioTest, DeviceOpensAtStartUpAndTellsItsRate) {
  hosts::sdl::SdlHost& host = MakeHost();
  EXPECT_TRUE(host.HasAudioOutput());
  EXPECT_EQ(host.AudioDriver(), "disk");
  EXPECT_EQ(host.AudioRate(), 48'000);
}

TEST(AudioDriverTest, DummyDriverIsNoOutput) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  hosts::sdl::SdlHost host;
  ASSERT_TRUE(host.Ready()) << host.StartError();
  EXPECT_FALSE(host.HasAudioOutput());
  EXPECT_GT(host.AudioRate(), 0);
}

// The load as /proc/loadavg shows it, and the buffer asked for on that many cores.
struct LoadCase {
  const char* name;
  const char* loadavg;
  int cores;
  int frames;
};

const LoadCase kLoadCases[] = {
    {"Idle", "0.52 0.58 0.59 3/467 12345\n", 15, 1024},
    // Busy loops just started: the count of runnable tasks sees them, the average not yet.
    {"EveryCoreBusyNow", "0.30 0.10 0.05 16/317 19446\n", 15, 2048},
    {"OneCoreFree", "0.30 0.10 0.05 15/317 19446\n", 15, 1024},  // the reader is one of the 15
    {"BusyOverTheLastMinute", "15.02 9.10 4.00 2/300 1\n", 15, 2048},
    {"OneCoreAndOneOtherTask", "0.10 0.05 0.01 2/90 7\n", 1, 2048},
    {"Empty", "", 15, 1024},
    {"NotALoad", "load: high", 15, 1024},
    {"NoTaskCount", "9.00 9.00 9.00", 4, 1024},
    {"CoresUnknown", "9.00 9.00 9.00 30/300 1\n", -1, 1024},  // sysconf failed
};

TEST(DeviceBufferTest, ALongerBufferOnlyWhenEveryCoreIsTaken) {
  for (const LoadCase& c : kLoadCases) {
    EXPECT_EQ(hosts::sdl::DeviceBufferFrames(hosts::sdl::ParseLoad(c.loadavg), c.cores), c.frames)
        << c.name;
  }
  const std::optional<hosts::sdl::MachineLoad> load =
      hosts::sdl::ParseLoad("1.25 0.5 0.25 7/300 42");
  ASSERT_TRUE(load.has_value());
  EXPECT_EQ(load->runnable, 7);
  EXPECT_DOUBLE_EQ(load->minuteAverage, 1.25);
}

// Notes the scheduling class of the thread that pulls from it.
class PolicySource : public pc::AudioSource {
 public:
  void Render(int16_t* stereo, size_t frames) override {
    std::fill(stereo, stereo + 2 * frames, int16_t{0});
    policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    ++calls;
  }
  std::atomic<int> policy{-1};
  std::atomic<int> calls{0};
};

// Whether a thread of this process may enter the round-robin real-time class, tried on one.
bool RealTimeAllowed() {
  bool allowed = false;
  std::thread probe([&] {
    sched_param priority{};
    priority.sched_priority = sched_get_priority_min(SCHED_RR);
    allowed = sched_setscheduler(0, SCHED_RR, &priority) == 0;
  });
  probe.join();
  return allowed;
}

TEST_F(AudioTest, TheAudioThreadRunsRealTimeWhereTheSystemAllows) {
  hosts::sdl::SdlHost& host = MakeHost();
  ASSERT_TRUE(host.HasAudioOutput());
  PolicySource source;
  host.StartAudio(&source);
  ASSERT_TRUE(Eventually([&] { return source.calls >= 2; }));
  host.StopAudio();
  EXPECT_EQ(source.policy, RealTimeAllowed() ? SCHED_RR : SCHED_OTHER);
}

TEST_F(AudioTest, SourceIsPulledUntilStopAndItsSamplesRecordedInOrder) {
  hosts::sdl::SdlHost& host = MakeHost();
  ASSERT_TRUE(host.HasAudioOutput());
  RampSource source;
  host.StartAudio(&source);
  ASSERT_TRUE(Eventually([&] { return source.calls >= 8; }));
  host.StopAudio();
  const int calls = source.calls;
  const int64_t produced = source.Produced();
  // The device keeps running (playing silence) well past the stop.
  const int64_t sizeAtStop = FileSize(recording_);
  ASSERT_TRUE(Eventually([&] {
    return FileSize(recording_) >= sizeAtStop + 4 * static_cast<int64_t>(kDeviceBufferBytes);
  }));
  EXPECT_EQ(source.calls, calls) << "Render called after StopAudio returned";
  host_.reset();  // closes the device: the recording is complete

  const std::vector<int16_t> samples = ReadSamples(recording_);
  size_t first = 0;
  while (first < samples.size() && samples[first] == 0) ++first;
  ASSERT_LT(first, samples.size()) << "the recording is silence";
  ASSERT_EQ(first % 2, 0u) << "left and right swapped";
  ASSERT_GE(samples.size(), first + static_cast<size_t>(produced) * 2);
  for (int64_t n = 0; n < produced; ++n) {
    const auto value = static_cast<int16_t>(1 + n % 29'999);
    ASSERT_EQ(samples[first + 2 * n], value) << "frame " << n;
    ASSERT_EQ(samples[first + 2 * n + 1], -value) << "frame " << n;
  }
  for (size_t i = first + static_cast<size_t>(produced) * 2; i < samples.size(); ++i) {
    ASSERT_EQ(samples[i], 0) << "sound after the source stopped, sample " << i;
  }
}

// Ctrl+-, Ctrl+M and Ctrl++ in the window, as SDL reports them.
void PressVolumeKey(hosts::sdl::SdlHost& host, SDL_Keycode key, uint16_t mod = KMOD_LCTRL) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = host.WindowId();
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
  host.PumpDisplay();
}

// The volume keys scale the mixed sound, every sample of a device buffer at one step, and the
// mute silences it without stopping the source; a new volume is kept in the settings.
TEST_F(AudioTest, VolumeKeysStepTheMixedSoundAndCtrlMMutesIt) {
  const tests::TempDir settings;
  hosts::sdl::SdlHost::Options options;
  options.settingsFolder = (settings.Path() / "korvessa").string();
  hosts::sdl::SdlHost& host = MakeHost(options);
  ASSERT_TRUE(host.HasAudioOutput());
  host.PumpDisplay();  // the window, whose keys these are
  ASSERT_NE(host.WindowId(), 0u);
  const auto frames = static_cast<size_t>(host.Stats().audioBufferFrames);
  ASSERT_GT(frames, 0u);
  RampSource source;
  host.StartAudio(&source);
  // Each step stands for three device buffers at least.
  const auto stand = [&] {
    const int calls = source.calls;
    ASSERT_TRUE(Eventually([&] { return source.calls >= calls + 3; }));
  };
  stand();
  struct Step {
    SDL_Keycode key;
    uint16_t mod;
    int volume;
    bool muted;
    const char* line;
  };
  const Step steps[] = {
      {SDLK_MINUS, KMOD_LCTRL, 9, false, "volume 90%"},
      {SDLK_KP_MINUS, KMOD_RCTRL, 8, false, "volume 80%"},
      {SDLK_MINUS, KMOD_LCTRL, 7, false, "volume 70%"},
      {SDLK_m, KMOD_LCTRL, 7, true, "sound muted (Ctrl+M: back to 70%)"},
      {SDLK_m, KMOD_LCTRL, 7, false, "volume 70%"},
      {SDLK_KP_PLUS, KMOD_LCTRL, 8, false, "volume 80%"},
      {SDLK_EQUALS, KMOD_LCTRL | KMOD_LSHIFT, 9, false, "volume 90%"},
  };
  std::vector<int> heard = {10};  // the steps the recording should show, in order
  for (const Step& step : steps) {
    PressVolumeKey(host, step.key, step.mod);
    EXPECT_EQ(host.Volume(), step.volume);
    EXPECT_EQ(host.Muted(), step.muted);
    EXPECT_EQ(host.OverlayLine(), step.line);
    heard.push_back(step.muted ? 0 : step.volume);
    stand();
  }
  host.StopAudio();
  const int64_t produced = source.Produced();
  host_.reset();  // the recording is complete

  const std::vector<int16_t> samples = ReadSamples(recording_);
  size_t first = 0;
  while (first < samples.size() && samples[first] == 0) ++first;
  ASSERT_LT(first, samples.size()) << "the recording is silence";
  // Each whole buffer of the source's frames: the step that every one of its samples shows.
  std::vector<int> levels;
  for (size_t buffer = 0; (buffer + 1) * frames <= static_cast<size_t>(produced); ++buffer) {
    int level = -1;
    for (int candidate = 0; candidate <= hosts::sdl::kVolumeSteps && level < 0; ++candidate) {
      bool all = true;
      for (size_t n = buffer * frames; n < (buffer + 1) * frames && all; ++n) {
        const int value = 1 + static_cast<int>(n % 29'999);
        const int scaled = value * candidate / hosts::sdl::kVolumeSteps;
        all = samples[first + 2 * n] == scaled && samples[first + 2 * n + 1] == -scaled;
      }
      if (all) level = candidate;
    }
    ASSERT_GE(level, 0) << "buffer " << buffer << " is at no one step";
    if (levels.empty() || levels.back() != level) levels.push_back(level);
  }
  EXPECT_EQ(levels, heard);
  // The volume is kept; the mute is not.
  EXPECT_EQ(tests::ReadFile(settings.Path() / "korvessa" / "settings"), "volume=9\n");
}

TEST(VolumeTest, StepsScaleTowardZeroAndTheEndsAreExact) {
  std::vector<int16_t> samples = {32767, -32768, 1, -1, 9, -9, 10, -10, 12345};
  for (int step = 0; step <= hosts::sdl::kVolumeSteps; ++step) {
    std::vector<int16_t> scaled = samples;
    hosts::sdl::ApplyVolume(scaled.data(), scaled.size(), step);
    for (size_t i = 0; i < samples.size(); ++i) {
      EXPECT_EQ(scaled[i], samples[i] * step / hosts::sdl::kVolumeSteps) << "step " << step;
    }
  }
}

// A ProTracker module of one looping square-wave sample, struck on channels 1 and 2 at C-2.
std::string SquareWaveModule() {
  std::string mod(20, '\0');  // title
  for (int s = 1; s <= 31; ++s) {
    std::string header(30, '\0');
    if (s == 1) {
      header[22] = 0;  // length in words, big-endian: 32 words = 64 bytes
      header[23] = 32;
      header[25] = 64;  // volume
      header[29] = 32;  // loop of 32 words from the start
    } else {
      header[29] = 1;  // no loop
    }
    mod += header;
  }
  mod += static_cast<char>(1);    // song length: one position
  mod += static_cast<char>(127);  // restart byte
  mod += std::string(128, '\0');  // every position plays pattern 0
  mod += "M.K.";
  std::string pattern(64 * 4 * 4, '\0');
  for (int channel : {0, 1}) {
    // Sample 1, period 428 (01ACh), no effect.
    pattern[channel * 4 + 0] = 0x01;
    pattern[channel * 4 + 1] = static_cast<char>(0xAC);
    pattern[channel * 4 + 2] = 0x10;
  }
  mod += pattern;
  for (int i = 0; i < 64; ++i) mod += static_cast<char>(i < 32 ? 100 : -100);
  return mod;
}

struct KitRun {
  uint16_t device = 0;
  uint16_t status = 99;
};

// The program's own calls: kit, menu, volumes, the module started at 10,000 Hz looping.
void StartMusic(KitRun& run) {
  pc::SoundInit();
  pc::SoundDeviceMenu(run.device);
  pc::SetChannelVolumes(255, 255, 255, 255);
  pc::PlayModule(run.status, run.device, 10'000, 0, 4, "tune.mod");
}

size_t LoudSamples(const std::vector<int16_t>& samples, size_t from, size_t to) {
  size_t loud = 0;
  for (size_t i = from; i < std::min(to, samples.size()); ++i) loud += std::abs(samples[i]) > 500;
  return loud;
}

TEST_F(AudioTest, ModuleChosenAtTheMenuIsHeard) {
  folder_.Write("tune.mod", SquareWaveModule());
  tests::sdl::PseudoTerminal terminal;
  hosts::sdl::SdlHost::Options options;
  options.inputFd = options.outputFd = terminal.Slave();
  hosts::sdl::SdlHost& host = MakeHost(options);
  ASSERT_TRUE(host.HasAudioOutput());
  std::thread typist(
      [&] { tests::sdl::TypeAtPrompt(terminal, "Select an output device : ", "h"); });
  KitRun run;
  const int code = host.Run([&] {
    return pc::RunProgram([&] {
      StartMusic(run);
      pc::Delay(1500);
      pc::StopModule();
    });
  });
  typist.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(run.device, 7);  // Sound Blaster
  EXPECT_EQ(run.status, pc::kPlayOk);
  terminal.Drain();
  EXPECT_NE(terminal.Output().find("Select an output device : h"), std::string::npos);
  host_.reset();
  const std::vector<int16_t> samples = ReadSamples(recording_);
  // A second and a half of a square wave at full volume: most samples are far from zero.
  EXPECT_GT(LoudSamples(samples, 0, samples.size()), 48'000u)
      << "the recording is (nearly) silence";
}

TEST_F(AudioTest, BreakingOffARunLeavesNoSoundPlaying) {
  folder_.Write("tune.mod", SquareWaveModule());
  tests::sdl::PseudoTerminal terminal;
  hosts::sdl::SdlHost::Options options;
  options.inputFd = options.outputFd = terminal.Slave();
  hosts::sdl::SdlHost& host = MakeHost(options);
  std::thread typist(
      [&] { tests::sdl::TypeAtPrompt(terminal, "Select an output device : ", "h"); });
  KitRun run;
  const int code = host.Run([&] {
    return pc::RunProgram([&] {
      StartMusic(run);
      pc::Delay(500);
      terminal.Type("\x03");  // Ctrl+C on the terminal
      for (;;) pc::Delay(10);
    });
  });
  typist.join();
  EXPECT_EQ(code, hosts::kExitInterrupt);
  EXPECT_EQ(run.status, pc::kPlayOk);
  // Whatever the device writes from now on must be silence. stdio may still hold up to a few
  // buffers of what came before, so the check starts a little further on.
  const int64_t from = FileSize(recording_) + 4 * static_cast<int64_t>(kDeviceBufferBytes);
  ASSERT_TRUE(Eventually([&] { return FileSize(recording_) >= from + 8 * 4096; }));
  host_.reset();
  const std::vector<int16_t> samples = ReadSamples(recording_);
  EXPECT_GT(LoudSamples(samples, 0, static_cast<size_t>(from / 2)), 0u) << "no music before";
  EXPECT_EQ(LoudSamples(samples, static_cast<size_t>(from / 2), samples.size()), 0u)
      << "sound went on after the run ended";
}

}  // namespace
