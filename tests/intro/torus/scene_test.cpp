// The torus scene on the emulated PC: the colour ramp, one frame per display frame, the digest of
// all 260 frames, and the Escape check after each frame. Tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/common/frame_log.h"
#include "intro/display/display.h"
#include "intro/display/primitives.h"
#include "intro/sequencer/program.h"
#include "intro/torus/torus.h"
#include "platform/console.h"
#include "platform/music/minimod.h"
#include "platform/vga.h"
#include "support/machine_fixture.h"

namespace {

using hosts::Fnv1a64;  // the frame log's hash

// The expected frames: FNV-1a-64 of ScreenBuffer after each frame is drawn, one line per frame.
//
// To regenerate: KORVESSA_REWRITE_DIGESTS=1 ./korvessa_intro_torus_tests
//   --gtest_filter='TorusSceneTest.AllFramesMatchTheirDigests'
// which rewrites the file in the source tree. Only do this when a change to the torus' pictures is
// intended, and say in the commit which change and why.
const std::string kDigestPath =
    std::string(KORVESSA_SOURCE_DIR) + "/tests/intro/torus/torus_frames.digest";

std::vector<uint64_t> ReadDigests() {
  std::vector<uint64_t> hashes;
  std::ifstream in(kDigestPath);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    size_t frame = 0;
    std::string hex;
    fields >> frame >> hex;
    if (frame != hashes.size()) return {};  // out of order: treat as unreadable
    hashes.push_back(std::strtoull(hex.c_str(), nullptr, 16));
  }
  return hashes;
}

void WriteDigests(const std::vector<uint64_t>& hashes) {
  std::ofstream out(kDigestPath);
  out << "# FNV-1a-64 of ScreenBuffer after each of the 260 torus frames is drawn: frame, hash.\n"
         "# Written by scene_test.cpp (KORVESSA_REWRITE_DIGESTS=1); see there before rewriting.\n";
  for (size_t frame = 0; frame < hashes.size(); ++frame) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hashes[frame]));
    out << frame << ' ' << hex << '\n';
  }
}

class TorusSceneTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ResetTorusState();
    ResetDisplayState();
    SoundDevice = pc::kNoSoundDevice;
    ASSERT_EQ(Call(InitTorus), pc::kReturned);
    pc::BiosSetVideoMode(pc::kBiosMode13h);
    host.onRetrace = [this](int64_t frame, int64_t, const uint8_t* screen, const uint8_t*) {
      frames.push_back(frame);
      drawn.push_back(Fnv1a64(ScreenBuffer, 64000));
      shown.push_back(Fnv1a64(screen, 64000));
    };
  }
  void TearDown() override { ScreenBuffer = nullptr; }

  std::vector<int64_t> frames;  // retrace numbers, as the display counts them
  std::vector<uint64_t> drawn;  // ScreenBuffer at each retrace: the frame about to be shown
  std::vector<uint64_t> shown;  // screen memory at each retrace: what the display shows
};

TEST_F(TorusSceneTest, ShowsOneFramePerDisplayFrame) {
  ASSERT_EQ(Call(TorusScene), pc::kReturned);
  ASSERT_EQ(host.RetraceCount(), 260);
  ASSERT_EQ(frames.size(), 260u);
  EXPECT_EQ(shown[0], Fnv1a64(std::vector<uint8_t>(64000, 0).data(), 64000));
  for (size_t n = 1; n < frames.size(); ++n) {
    EXPECT_EQ(frames[n], frames[n - 1] + 1) << "retrace " << n;
    EXPECT_EQ(shown[n], drawn[n - 1]) << "retrace " << n << " does not show the frame before";
    EXPECT_NE(drawn[n], drawn[n - 1]) << "frame " << n << " did not move";
  }
  // The last frame is on the screen when the scene returns.
  EXPECT_EQ(Fnv1a64(pc::ScreenMemory(), 64000), drawn.back());
  EXPECT_EQ(AngleA, 8);
  EXPECT_EQ(AngleB, 252);
  EXPECT_EQ(AngleC, 4);
}

TEST_F(TorusSceneTest, AllFramesMatchTheirDigests) {
  ASSERT_EQ(Call(TorusScene), pc::kReturned);
  ASSERT_EQ(drawn.size(), 260u);
  if (std::getenv("KORVESSA_REWRITE_DIGESTS") != nullptr) {
    WriteDigests(drawn);
    GTEST_SKIP() << "rewrote " << kDigestPath;
  }
  const std::vector<uint64_t> expected = ReadDigests();
  ASSERT_EQ(expected.size(), 260u) << "cannot read " << kDigestPath;
  for (size_t frame = 0; frame < 260; ++frame) {
    EXPECT_EQ(drawn[frame], expected[frame]) << "frame " << frame;
  }
}

TEST_F(TorusSceneTest, RampGoesToTheDacOnly) {
  ASSERT_EQ(Call(TorusScene), pc::kReturned);
  const uint8_t* dac = pc::DacState();
  const uint8_t* defaults = pc::DefaultDacColours();
  for (int i = 1; i <= 63; ++i) {
    EXPECT_EQ(dac[3 * i], i) << "entry " << i;
    EXPECT_EQ(dac[3 * i + 1], 10 + std::lround(i / 1.4)) << "entry " << i;
    EXPECT_EQ(dac[3 * i + 2], 20 + std::lround(i / 1.6)) << "entry " << i;
  }
  EXPECT_EQ((std::vector<int>{dac[12], dac[13], dac[14]}), (std::vector<int>{4, 13, 23}));
  EXPECT_EQ((std::vector<int>{dac[189], dac[190], dac[191]}), (std::vector<int>{63, 55, 59}));
  for (int c = 0; c < 3; ++c) EXPECT_EQ(dac[c], defaults[c]);
  for (int c = 64 * 3; c < 768; ++c) ASSERT_EQ(dac[c], defaults[c]) << "component " << c;
  for (int c = 0; c < 768; ++c) ASSERT_EQ(Palette[c], 0) << "Palette component " << c;
}

TEST_F(TorusSceneTest, EscapeEndsTheProgramAfterTheCurrentFrame) {
  // Typed just after the copy of frame 10 began: the check after that frame sees it.
  host.TypeAt(pc::RetraceStart(10) + 1, pc::kKeyEscape);
  EXPECT_EQ(Call(TorusScene), 2);
  EXPECT_EQ(host.RetraceCount(), 11);
  EXPECT_NE(host.Console().find("Escape pressed - Intro terminated"), std::string::npos);
}

TEST_F(TorusSceneTest, OtherKeysAreDroppedOnePerFrame) {
  host.TypeAt(pc::RetraceStart(3) + 1, 'a');
  host.TypeAt(pc::RetraceStart(3) + 1, 'b');
  ASSERT_EQ(Call(TorusScene), pc::kReturned);
  EXPECT_EQ(host.RetraceCount(), 260);
  EXPECT_FALSE(pc::KeyPressed());
  EXPECT_EQ(host.Console().find("Escape"), std::string::npos);
}

}  // namespace
