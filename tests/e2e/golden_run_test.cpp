// Whole runs against their golden digest: every frame of the intro with "No sound" and with the
// Sound Blaster (screen and DAC of each frame, as the frame log has them), the device's sound, the
// console text and the exit code, compared with tests/e2e/whole_runs.digest. Tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/common/frame_log.h"
#include "hosts/virtual_time/virtual_host.h"
#include "intro/sequencer/program.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace {

namespace fs = std::filesystem;

// The expected digest, one line per second of each run.
//
// To regenerate: KORVESSA_REWRITE_DIGESTS=1 ./korvessa_e2e_tests --gtest_filter='GoldenRun.*'
// which rewrites the file in the source tree. Only do this when a change to what the intro shows
// or plays is intended (a picture, the module, the kit's mixing, a scene), and say in the commit
// which change and why: every other change must leave every line as it is.
const fs::path kDigestPath = fs::path(KORVESSA_SOURCE_DIR) / "tests/e2e/whole_runs.digest";
const fs::path kDataDir = fs::path(KORVESSA_SOURCE_DIR) / "data";

constexpr int64_t kFramesPerLine = 70;  // a second of frames, near enough
constexpr int kRate = 48'000;

std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

uint64_t Fnv(const std::string& bytes) {
  return hosts::Fnv1a64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A run as digest lines: "KEY frames FIRST-LAST HASH" over each group of frame-log lines,
// "KEY sound SECOND HASH" over each second of the collected sound, and "KEY end CODE FRAMES
// SOUND-FRAMES CONSOLE-HASH".
std::vector<std::string> DigestOfRun(const std::string& key) {
  hosts::vt::VirtualHost host;
  host.keepAudio = true;
  host.Type(key);
  std::vector<std::string> lines;
  std::string group;
  int64_t groupFirst = -1;
  int64_t frames = 0;
  auto flush = [&](int64_t last) {
    if (groupFirst < 0) return;
    lines.push_back(key + " frames " + std::to_string(groupFirst) + "-" + std::to_string(last) +
                    " " + Hex(Fnv(group)));
    group.clear();
    groupFirst = -1;
  };
  int64_t lastFrame = -1;
  host.onRetrace = [&](int64_t frame, int64_t dots, const uint8_t* screen, const uint8_t* dac) {
    if (groupFirst < 0) groupFirst = frame;
    group += hosts::FrameLogLine(frame, dots, screen, dac) + '\n';
    lastFrame = frame;
    if (++frames % kFramesPerLine == 0) flush(frame);
  };
  pc::MachineConfig config;
  config.dataDir = kDataDir.string();
  pc::InstallHost(&host);
  const int code = pc::RunProgram(IntroMain, config);
  pc::InstallHost(nullptr);
  flush(lastFrame);
  const std::vector<int16_t>& sound = host.Audio();
  const size_t perSecond = static_cast<size_t>(kRate) * 2;
  for (size_t at = 0; at < sound.size(); at += perSecond) {
    const size_t count = std::min(perSecond, sound.size() - at);
    lines.push_back(key + " sound " + std::to_string(at / perSecond) + " " +
                    Hex(hosts::Fnv1a64(reinterpret_cast<const uint8_t*>(sound.data() + at),
                                       count * sizeof(int16_t))));
  }
  lines.push_back(key + " end " + std::to_string(code) + " " + std::to_string(frames) + " " +
                  std::to_string(sound.size() / 2) + " " + Hex(Fnv(host.Console())));
  return lines;
}

std::vector<std::string> ReadDigest() {
  std::vector<std::string> lines;
  std::ifstream in(kDigestPath);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

void WriteDigest(const std::vector<std::string>& lines) {
  std::ofstream out(kDigestPath);
  out << "# Whole runs of the intro, \"p\" (No sound) and \"h\" (the Sound Blaster): FNV-1a-64 "
         "over\n"
         "# each 70 frames' frame-log lines, over each second of the sound at 48 kHz, and the "
         "end:\n"
         "# exit code, frames, sound frames, console text. Written by golden_run_test.cpp\n"
         "# (KORVESSA_REWRITE_DIGESTS=1); see there before rewriting.\n";
  for (const std::string& line : lines) out << line << '\n';
}

TEST(GoldenRun, EveryFrameAndSampleOfBothRunsMatchTheDigest) {
  std::vector<std::string> actual = DigestOfRun("p");
  const std::vector<std::string> withSound = DigestOfRun("h");
  actual.insert(actual.end(), withSound.begin(), withSound.end());
  const char* rewrite = std::getenv("KORVESSA_REWRITE_DIGESTS");
  if (rewrite != nullptr && *rewrite != '\0') {
    WriteDigest(actual);
    GTEST_SKIP() << "rewrote " << kDigestPath;
  }
  const std::vector<std::string> expected = ReadDigest();
  ASSERT_FALSE(expected.empty()) << kDigestPath << " is missing or empty";
  int shown = 0;
  for (size_t i = 0; i < std::max(actual.size(), expected.size()) && shown < 8; ++i) {
    const std::string a = i < actual.size() ? actual[i] : "(nothing)";
    const std::string e = i < expected.size() ? expected[i] : "(nothing)";
    if (a != e) {
      ADD_FAILURE() << "line " << i << ": expected '" << e << "', got '" << a << "'";
      ++shown;
    }
  }
  EXPECT_EQ(actual.size(), expected.size());
}

}  // namespace
