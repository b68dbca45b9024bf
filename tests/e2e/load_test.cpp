// Load: 200 whole runs with random key scripts. Each ends with an exit code the program allows, in
// the frame count that its Escape checks imply. Tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hosts/virtual_time/virtual_host.h"
#include "intro/sequencer/program.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/vga.h"

namespace {

namespace fs = std::filesystem;

struct Key {
  int64_t dots;
  uint8_t key;
};

struct Outcome {
  int code = -1;
  std::vector<int64_t> frames;  // times of the retraces seen in mode 13h
  std::vector<int64_t> polls;
  std::string console;
};

// Records every look at the keyboard while the scenes run; several can fall at one time (the fade
// toward white looks once per colour component before it fades).
class RecordingHost : public hosts::vt::VirtualHost {
 public:
  void PollInput() override {
    if (pc::CurrentVideoMode() == pc::VideoMode::kMode13h) polls.push_back(Now());
    hosts::vt::VirtualHost::PollInput();
  }
  std::vector<int64_t> polls;
};

Outcome Play(const std::vector<Key>& keys) {
  RecordingHost host;
  host.Type("p");
  for (const Key& k : keys) host.TypeAt(k.dots, k.key);
  Outcome outcome;
  host.onRetrace = [&](int64_t, int64_t dots, const uint8_t*, const uint8_t*) {
    outcome.frames.push_back(dots);
  };
  pc::MachineConfig config;
  config.dataDir = (fs::path(KORVESSA_SOURCE_DIR) / "data").string();
  pc::InstallHost(&host);
  outcome.code = pc::RunProgram(IntroMain, config);
  outcome.polls = host.polls;
  outcome.console = host.Console();
  return outcome;
}

struct Baseline {
  Outcome run;
  int64_t blobsFrom = 0, blobsTo = 0;  // the light blobs look at the keyboard in every frame
};

const Baseline& GetBaseline() {
  static const Baseline baseline = [] {
    Baseline b;
    b.run = Play({});
    // The longest stretch of polls one frame apart is the light-blob scene.
    const std::vector<int64_t>& p = b.run.polls;
    size_t bestStart = 0, bestLength = 0;
    for (size_t i = 0; i < p.size();) {
      size_t j = i;
      while (j + 1 < p.size() && (p[j + 1] - p[j] == pc::kDotsPerFrame || p[j + 1] == p[j])) ++j;
      if (j - i + 1 > bestLength) bestStart = i, bestLength = j - i + 1;
      i = j + 1;
    }
    b.blobsFrom = p[bestStart];
    b.blobsTo = p[bestStart + bestLength - 1];
    return b;
  }();
  return baseline;
}

// What the checks imply: each look at the keyboard takes one waiting character (the buffer holds
// 15), and the first Escape taken ends the run there.
struct Expected {
  int code;
  int64_t endPoll;
};

Expected Predict(const std::vector<int64_t>& polls, std::vector<Key> keys) {
  std::stable_sort(keys.begin(), keys.end(),
                   [](const Key& a, const Key& b) { return a.dots < b.dots; });
  std::deque<uint8_t> buffer;
  size_t next = 0;
  for (int64_t poll : polls) {
    for (; next < keys.size() && keys[next].dots <= poll; ++next) {
      if (buffer.size() < pc::kKeyboardBufferKeys) buffer.push_back(keys[next].key);
    }
    if (buffer.empty()) continue;
    const uint8_t key = buffer.front();
    buffer.pop_front();
    if (key == pc::kKeyEscape) return {2, poll};
  }
  return {0, -1};
}

class RandomKeysTest : public ::testing::TestWithParam<int> {};

TEST_P(RandomKeysTest, EndsWhereTheChecksImply) {
  const Baseline& base = GetBaseline();
  std::mt19937 random(static_cast<uint32_t>(GetParam()));
  const int64_t end = base.run.polls.back() + 2 * pc::kDotClockHz;
  // Most runs keep their keys out of the light blobs, where a waiting key also cuts a pass short;
  // every fourth run types anywhere and is held to the exit codes alone.
  const bool anywhere = GetParam() % 4 == 0;
  std::vector<Key> keys;
  const int count = std::uniform_int_distribution<int>(0, 12)(random);
  const double escapeChance = std::uniform_real_distribution<double>(0.0, 0.5)(random);
  for (int i = 0; i < count; ++i) {
    int64_t dots = std::uniform_int_distribution<int64_t>(1, end)(random);
    if (!anywhere && dots >= base.blobsFrom - 3 * pc::kDotClockHz && dots <= base.blobsTo) {
      dots = base.blobsTo + 1 + dots % (end - base.blobsTo - 1);
    }
    const bool escape = std::uniform_real_distribution<double>(0.0, 1.0)(random) < escapeChance;
    const uint8_t key =
        escape ? pc::kKeyEscape
               : static_cast<uint8_t>(std::uniform_int_distribution<int>(32, 126)(random));
    keys.push_back({dots, key});
  }
  const Outcome run = Play(keys);
  ASSERT_TRUE(run.code == 0 || run.code == 2) << run.code;
  const std::string credits = "Velvet Static, winter 1996\r\n";
  EXPECT_EQ(run.console.substr(run.console.size() - credits.size()), credits);
  EXPECT_EQ(run.console.find("Escape pressed") != std::string::npos, run.code == 2);
  if (anywhere) {
    EXPECT_LE(run.frames.size(), base.run.frames.size());
    return;
  }
  const Expected expected = Predict(base.run.polls, keys);
  EXPECT_EQ(run.code, expected.code);
  if (expected.code == 2) {
    EXPECT_EQ(run.polls.back(), expected.endPoll);
    // The frames are the full run's up to that check.
    const auto shown = std::count_if(base.run.frames.begin(), base.run.frames.end(),
                                     [&](int64_t t) { return t <= expected.endPoll; });
    EXPECT_EQ(static_cast<long>(run.frames.size()), shown);
  } else {
    EXPECT_EQ(run.frames, base.run.frames);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomKeysTest, ::testing::Range(1, 201));

}  // namespace
