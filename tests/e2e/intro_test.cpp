// The whole intro on the virtual-time host: full runs, Escape at every kind of checkpoint, missing
// data files. Tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/common/frame_log.h"
#include "hosts/virtual_time/virtual_host.h"
#include "intro/sequencer/program.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDataDir = fs::path(KORVESSA_SOURCE_DIR) / "data";

struct Frame {
  int64_t index;
  int64_t dots;
  uint64_t screen;
  uint64_t dac;
  bool operator==(const Frame&) const = default;
};

// A host that also records when the program looks at the keyboard: every CheckEscape, and the
// light blobs' key test, ask the host for input.
class RecordingHost : public hosts::vt::VirtualHost {
 public:
  using hosts::vt::VirtualHost::VirtualHost;
  void PollInput() override {
    const bool scenes = pc::CurrentVideoMode() == pc::VideoMode::kMode13h;  // not the menu
    if (scenes && (polls.empty() || polls.back() != Now())) polls.push_back(Now());
    if (scenes) lastGraphicsDac.assign(pc::DacState(), pc::DacState() + pc::kDacBytes);
    hosts::vt::VirtualHost::PollInput();
  }
  std::vector<int64_t> polls;
  // The DAC at the last look in mode 13h: the switch to text mode then loads the text colours.
  std::vector<uint8_t> lastGraphicsDac;
};

struct IntroRun {
  int code = 0;
  std::vector<Frame> frames;
  std::vector<int64_t> polls;
  std::string console;
  int64_t textModeAt = -1;  // when the display went back to text mode
  int64_t endDots = 0;
  std::vector<uint8_t> lastScreen;
  std::vector<uint8_t> lastDac;  // at the last look at the keyboard in mode 13h
};

struct Key {
  double seconds;
  uint8_t key;
};

IntroRun Play(const std::string& menuKey, const std::vector<Key>& keys = {},
              const fs::path& dir = kDataDir) {
  RecordingHost host;
  IntroRun run;
  host.Type(menuKey);
  for (const Key& k : keys) {
    host.TypeAt(static_cast<int64_t>(k.seconds * pc::kDotClockHz), k.key);
  }
  host.onRetrace = [&run](int64_t frame, int64_t dots, const uint8_t* screen, const uint8_t* dac) {
    run.frames.push_back({frame, dots, hosts::Fnv1a64(screen, pc::kScreenBytes),
                          hosts::Fnv1a64(dac, pc::kDacBytes)});
  };
  host.onVideoMode = [&](pc::VideoMode mode) {
    if (mode == pc::VideoMode::kText) run.textModeAt = host.Now();
  };
  pc::MachineConfig config;
  config.dataDir = dir.string();
  pc::InstallHost(&host);
  run.code = pc::RunProgram(IntroMain, config);
  run.polls = host.polls;
  run.console = host.Console();
  run.endDots = host.Now();
  run.lastScreen.assign(pc::ScreenMemory(), pc::ScreenMemory() + pc::kScreenBytes);
  run.lastDac = host.lastGraphicsDac;
  return run;
}

// The full run without keys, played once and shared by the tests.
const IntroRun& Baseline() {
  static const IntroRun run = Play("p");
  return run;
}

double Seconds(int64_t dots) { return static_cast<double>(dots) / pc::kDotClockHz; }

// The first time at or after `dots` at which the program looked at the keyboard.
int64_t NextPoll(const IntroRun& run, int64_t dots) {
  auto it = std::lower_bound(run.polls.begin(), run.polls.end(), dots);
  return it == run.polls.end() ? -1 : *it;
}

bool EndsWithCredits(const std::string& console) {
  return console.size() > 30 &&
         console.substr(console.size() - 28) == "Velvet Static, winter 1996\r\n";
}

TEST(Intro, FullRunWithoutSoundEndsWithTheCreditsAndCode0) {
  const IntroRun& run = Baseline();
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_TRUE(EndsWithCredits(run.console));
  EXPECT_EQ(run.console.find("Escape pressed"), std::string::npos);
  // The figures the README states.
  EXPECT_EQ(run.frames.size(), 5444u) << "frames in mode 13h";
  EXPECT_NEAR(Seconds(run.endDots), 77.7, 0.1);
  // Every retrace from the mode switch on is a frame, none missing.
  for (size_t i = 1; i < run.frames.size(); ++i) {
    ASSERT_EQ(run.frames[i].index, run.frames[i - 1].index + 1) << i;
  }
}

TEST(Intro, FullRunWithASoundDeviceShowsTheSameFrames) {
  const IntroRun withSound = Play("h");
  ASSERT_EQ(withSound.code, 0) << withSound.console;
  EXPECT_TRUE(EndsWithCredits(withSound.console));
  EXPECT_TRUE(withSound.frames == Baseline().frames);
  EXPECT_EQ(withSound.endDots, Baseline().endDots);
}

// An Escape typed at a given moment ends the run at the next point that looks for it, with the
// frames of the full run up to there, the abort message and the credits.
struct EscapeCase {
  const char* name;
  double seconds;
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, IsActedOnAtTheNextCheck) {
  const IntroRun& base = Baseline();
  const int64_t typed = static_cast<int64_t>(GetParam().seconds * pc::kDotClockHz);
  const int64_t check = NextPoll(base, typed);
  ASSERT_GE(check, 0);
  const IntroRun run = Play("p", {{GetParam().seconds, pc::kKeyEscape}});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.textModeAt, check) << Seconds(run.textModeAt) << " s, expected " << Seconds(check);
  EXPECT_NE(run.console.find("\fEscape pressed - Intro terminated\r\n\r\n\r\n\"Korvessa\""),
            std::string::npos);
  EXPECT_TRUE(EndsWithCredits(run.console));
  // The frames up to the end are the full run's, and none after the check.
  ASSERT_LE(run.frames.size(), base.frames.size());
  EXPECT_TRUE(std::equal(run.frames.begin(), run.frames.end(), base.frames.begin()));
  const auto shown = std::count_if(base.frames.begin(), base.frames.end(),
                                   [&](const Frame& f) { return f.dots <= check; });
  EXPECT_EQ(static_cast<long>(run.frames.size()), shown);
}

// Moments picked from the full run's timeline (see the README's table of scenes).
INSTANTIATE_TEST_SUITE_P(
    Checkpoints, EscapeTest,
    ::testing::Values(EscapeCase{"BeforeTheFirstCheck", 0.0}, EscapeCase{"NoiseFlicker", 3.0},
                      EscapeCase{"FadeToWhite", 6.4}, EscapeCase{"CurtainWipe", 8.0},
                      EscapeCase{"HoldAfterTheWipe", 9.3}, EscapeCase{"FirstPictureHold", 12.0},
                      EscapeCase{"Dissolve", 15.3}, EscapeCase{"SecondPictureHold", 18.0},
                      EscapeCase{"ThirdPictureHold", 25.0},
                      EscapeCase{"HoldAfterTheDissolve", 28.5}, EscapeCase{"LightBlobs", 40.0},
                      EscapeCase{"HoldAfterTheBlobs", 57.0}, EscapeCase{"FadeToBlack", 60.0},
                      EscapeCase{"Torus", 62.0}, EscapeCase{"FourthPictureHold", 68.0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Intro, EscapeDuringTheLastHoldOrFadeIsNeverActedOn) {
  const IntroRun& base = Baseline();
  const int64_t lastCheck = base.polls.back();
  for (double late : {Seconds(lastCheck) + 0.001, Seconds(base.textModeAt) - 0.2}) {
    const IntroRun run = Play("p", {{late, pc::kKeyEscape}});
    EXPECT_EQ(run.code, 0) << late;
    EXPECT_EQ(run.console.find("Escape pressed"), std::string::npos) << late;
    EXPECT_TRUE(EndsWithCredits(run.console)) << late;
  }
}

TEST(Intro, AnotherKeyIsConsumedBeforeTheEscapeBehindIt) {
  const IntroRun& base = Baseline();
  const int64_t typed = static_cast<int64_t>(12.0 * pc::kDotClockHz);  // first picture's hold
  const int64_t first = NextPoll(base, typed);
  const int64_t second = NextPoll(base, first + 1);
  const IntroRun run = Play("p", {{12.0, 'x'}, {12.0, pc::kKeyEscape}});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.textModeAt, second);
}

TEST(Intro, EscapeWaitingAtTheSecondPicturesCheckLeavesItsColoursOnTheOldPixels) {
  const IntroRun& base = Baseline();
  // The checks after which a hold of 5 s or more and then another check follow: steps 9, 13, 19
  // and 38 (after step 43 nothing looks any more).
  std::vector<size_t> beforeHolds;
  for (size_t i = 0; i + 1 < base.polls.size(); ++i) {
    if (base.polls[i + 1] - base.polls[i] >= 5000 * pc::kDotsPerMillisecond)
      beforeHolds.push_back(i);
  }
  ASSERT_EQ(beforeHolds.size(), 4u);
  const int64_t step13 = base.polls[beforeHolds[1]];
  // Typed after the first picture's last dissolve step looked, so it waits for step 13.
  const int64_t typed = (base.polls[beforeHolds[1] - 1] + step13) / 2;
  const IntroRun run = Play("p", {{Seconds(typed), pc::kKeyEscape}});
  ASSERT_EQ(run.code, 2);
  EXPECT_EQ(run.textModeAt, step13);
  // In the full run the next frame shows the second picture in its colours; here its colours are
  // on the DAC while the screen still holds the first picture's remains.
  const auto next = std::find_if(base.frames.begin(), base.frames.end(),
                                 [&](const Frame& f) { return f.dots > step13; });
  ASSERT_NE(next, base.frames.end());
  EXPECT_EQ(hosts::Fnv1a64(run.lastDac.data(), run.lastDac.size()), next->dac);
  EXPECT_NE(hosts::Fnv1a64(run.lastScreen.data(), run.lastScreen.size()), next->screen);
  EXPECT_TRUE(std::equal(run.frames.begin(), run.frames.end(), base.frames.begin()));
}

fs::path DataWithout(const tests::TempDir& dir, const std::string& missing) {
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "korvessa.00" + std::to_string(i);
    if (name != missing) fs::copy_file(kDataDir / name, dir.Path() / name);
  }
  return dir.Path();
}

TEST(Intro, ThirdPictureMissingEndsWith1InGraphicsAfterTwoPictures) {
  tests::TempDir dir;
  const IntroRun run = Play("p", {}, DataWithout(dir, "korvessa.004"));
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.textModeAt, -1);  // still in graphics
  EXPECT_FALSE(EndsWithCredits(run.console));
  EXPECT_EQ(run.console.substr(run.console.size() - 37),
            "\r\nPlease wait while initializing...\r\n");
  ASSERT_FALSE(run.frames.empty());
  EXPECT_TRUE(std::equal(run.frames.begin(), run.frames.end(), Baseline().frames.begin()));
  EXPECT_GT(Seconds(run.endDots), 20.0);  // two pictures held and dissolved
}

TEST(Intro, ModuleMissingWithADeviceSaysNotAModAndEndsWith0InGraphics) {
  tests::TempDir dir;
  const IntroRun run = Play("h", {}, DataWithout(dir, "korvessa.001"));
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.textModeAt, -1);
  EXPECT_EQ(run.console.substr(run.console.size() - 11), "Not a mod\r\n");
  EXPECT_FALSE(EndsWithCredits(run.console));
  EXPECT_TRUE(std::equal(run.frames.begin(), run.frames.end(), Baseline().frames.begin()));
}

}  // namespace
