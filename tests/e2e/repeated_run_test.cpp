// The intro run again in the same process, as the browser's replay runs it: a run, another with
// other keys that ends elsewhere, then the first one's keys again, whose frames, text screens,
// sound, console text and menu answer must be the first run's to the byte. A global whose unit's
// reset forgets it shows here and nowhere else: every other test starts from a fresh process.
// Tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/common/frame_log.h"
#include "hosts/virtual_time/virtual_host.h"
#include "intro/sequencer/program.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/vga.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDataDir = fs::path(KORVESSA_SOURCE_DIR) / "data";

// What a run is asked: the menu's key, and an Escape at a virtual time (none when negative).
struct Keys {
  const char* menu;
  double escapeSeconds = -1;
};

// Everything a run shows, plays and leaves, as comparable values.
struct Recording {
  int code = -1;
  std::vector<std::string> frames;       // a frame-log line per retrace in mode 13h
  std::vector<std::string> textScreens;  // a line per text screen shown: why, frame and hashes
  std::string console;
  std::vector<std::string> errors;
  size_t soundSamples = 0;
  uint64_t soundHash = 0;
  uint16_t soundDevice = 0;  // the menu's answer as the program kept it
  uint16_t playStatus = 0;
  int64_t endDots = 0;
};

uint64_t Hash(const uint8_t* bytes, size_t count) { return hosts::Fnv1a64(bytes, count); }

Recording Record(const Keys& keys) {
  hosts::vt::VirtualHost host;
  host.keepAudio = true;
  host.Type(keys.menu);
  if (keys.escapeSeconds >= 0) {
    host.TypeAt(static_cast<int64_t>(keys.escapeSeconds * pc::kDotClockHz), pc::kKeyEscape);
  }
  Recording run;
  host.onRetrace = [&run](int64_t frame, int64_t dots, const uint8_t* screen, const uint8_t* dac) {
    run.frames.push_back(hosts::FrameLogLine(frame, dots, screen, dac));
  };
  host.onTextScreen = [&run](pc::TextUpdate why, int64_t frame, const pc::TextScreen& screen,
                             const uint8_t* dac) {
    run.textScreens.push_back(
        std::to_string(static_cast<int>(why)) + " " + std::to_string(frame) + " " +
        std::to_string(Hash(screen.memory.data(), screen.memory.size())) + " " +
        std::to_string(screen.cursorRow) + "," + std::to_string(screen.cursorColumn) + " " +
        std::to_string(Hash(screen.attributePalette.data(), screen.attributePalette.size())) + " " +
        std::to_string(Hash(dac, pc::kDacBytes)));
  };
  pc::MachineConfig config;
  config.dataDir = kDataDir.string();
  pc::InstallHost(&host);
  run.code = pc::RunProgram(IntroMain, config);
  pc::InstallHost(nullptr);
  run.console = host.Console();
  run.errors = host.Errors();
  const std::vector<int16_t>& sound = host.Audio();
  run.soundSamples = sound.size();
  run.soundHash = Hash(reinterpret_cast<const uint8_t*>(sound.data()), sound.size() * 2);
  run.soundDevice = SoundDevice;
  run.playStatus = PlayStatus;
  run.endDots = host.Now();
  return run;
}

// Where two lists of lines first part, for a failure message; empty when they are the same.
std::string FirstDifference(const std::vector<std::string>& first,
                            const std::vector<std::string>& again) {
  const auto [a, b] = std::mismatch(first.begin(), first.end(), again.begin(), again.end());
  if (a == first.end() && b == again.end()) return "";
  const auto at = static_cast<size_t>(a - first.begin());
  return "line " + std::to_string(at) + " of " + std::to_string(first.size()) + " then " +
         std::to_string(again.size()) + ": '" + (a == first.end() ? "(none)" : *a) + "' then '" +
         (b == again.end() ? "(none)" : *b) + "'";
}

struct RepeatCase {
  const char* name;
  Keys keys;     // the run made twice
  Keys between;  // the run in between, which leaves the intro's state somewhere else
};
void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.name; }

class RepeatedRunTest : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedRunTest, RepeatsTheFirstRunExactly) {
  const RepeatCase& c = GetParam();
  const Recording first = Record(c.keys);
  const Recording between = Record(c.between);
  const Recording again = Record(c.keys);
  // The runs are what their keys ask for, so that the comparison is of real runs.
  ASSERT_GT(first.frames.size(), 1000u) << first.console;
  ASSERT_EQ(first.code, c.keys.escapeSeconds < 0 ? 0 : 2) << first.console;
  ASSERT_EQ(between.code, c.between.escapeSeconds < 0 ? 0 : 2) << between.console;
  ASSERT_NE(between.soundDevice, first.soundDevice) << "the run between should answer otherwise";

  EXPECT_EQ(FirstDifference(first.frames, again.frames), "") << "frames";
  EXPECT_EQ(FirstDifference(first.textScreens, again.textScreens), "") << "text screens";
  EXPECT_EQ(again.console, first.console);
  EXPECT_EQ(again.errors, first.errors);
  EXPECT_EQ(again.code, first.code);
  EXPECT_EQ(again.soundSamples, first.soundSamples);
  EXPECT_EQ(again.soundHash, first.soundHash) << "the sound differs";
  EXPECT_EQ(again.soundDevice, first.soundDevice);
  EXPECT_EQ(again.playStatus, first.playStatus);
  EXPECT_EQ(again.endDots, first.endDots);
}

// The menu's rows: "a" the PC Speaker, "h" the Sound Blaster, "p" no sound. The Escapes fall in
// the third picture's hold (25 s), the light blobs (40 s and 45 s) and the torus (62 s), so that
// the run between ends with those scenes' state half way.
INSTANTIATE_TEST_SUITE_P(
    Keys, RepeatedRunTest,
    ::testing::Values(
        RepeatCase{"NoSoundAfterSoundBlasterStoppedInTheTorus", {"p"}, {"h", 62.0}},
        RepeatCase{"SoundBlasterAfterNoSoundStoppedInTheBlobs", {"h"}, {"p", 40.0}},
        RepeatCase{
            "PcSpeakerStoppedInTheBlobsAfterSoundBlasterStoppedEarly", {"a", 45.0}, {"h", 25.0}},
        RepeatCase{"SoundBlasterStoppedInTheTorusAfterAWholePcSpeakerRun", {"h", 62.0}, {"a"}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
