// The display unit and the drawing primitives on the emulated VGA. Tests.
#include "intro/display/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "intro/display/primitives.h"
#include "platform/clock.h"
#include "platform/heap.h"
#include "platform/vga.h"
#include "support/machine_fixture.h"

namespace {

class DisplayTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    tests::MachineTest::SetUp();
    ResetDisplayState();
    PictureBuffer = pc::GetMem(pc::kScreenBytes);
    ScreenBuffer = pc::GetMem(pc::kScreenBytes);
    SetMode13h();
    host.onRetrace = [this](int64_t, int64_t dots, const uint8_t*, const uint8_t* dac) {
      retraceTimes.push_back(dots);
      dacAtRetrace.emplace_back(dac, dac + 768);
    };
  }
  bool InRetrace() { return (pc::PortIn(pc::kInputStatusPort) & pc::kRetraceBit) != 0; }

  std::vector<int64_t> retraceTimes;
  std::vector<std::vector<uint8_t>> dacAtRetrace;
};

TEST_F(DisplayTest, WaitRetraceWaitsForTwoEdges) {
  WaitRetrace();  // from the scan: returns at the next retrace start
  EXPECT_EQ(host.Now(), pc::RetraceStart(0));
  WaitRetrace();  // from inside a retrace: that one ends, the next one begins
  EXPECT_EQ(host.Now(), pc::RetraceStart(1));
}

TEST_F(DisplayTest, ShowScreenBufferWaitsForTheLevelOnlyAndCopiesOneFramePerRetrace) {
  host.WaitUntil(pc::RetraceStart(0) + 10);  // inside a retrace: the copy starts at once
  std::memset(ScreenBuffer, 9, pc::kScreenBytes);
  const int64_t before = host.Now();
  ShowScreenBuffer();
  EXPECT_EQ(host.Now(), before + 64000 * pc::kScreenWriteDotsPerByte);
  EXPECT_EQ(std::memcmp(pc::ScreenMemory(), ScreenBuffer, pc::kScreenBytes), 0);
  EXPECT_EQ(ScreenBuffer[0], 9);
  // Back to back, each copy outlasts the retrace, so each waits for the next one.
  for (int frame = 1; frame <= 3; ++frame) {
    ShowScreenBuffer();
    EXPECT_EQ(host.Now(), pc::RetraceStart(frame) + 64000 * pc::kScreenWriteDotsPerByte);
  }
}

TEST_F(DisplayTest, SetPaletteUploadsAllEntriesWithoutWaiting) {
  for (int i = 0; i < 768; ++i) Palette[i] = static_cast<uint8_t>(i % 64);
  SetPalette();
  EXPECT_EQ(std::memcmp(pc::DacState(), Palette, 768), 0);
  EXPECT_EQ(host.Now(), 0);
}

TEST_F(DisplayTest, FadeToBlackTakes63FramesAndEndsBlack) {
  std::memset(Palette, 63, sizeof Palette);
  Palette[5] = 10;
  FadeToBlack();
  ASSERT_EQ(retraceTimes.size(), 63u);
  for (uint8_t c : Palette) ASSERT_EQ(c, 0);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(pc::DacState()[i], 0);
  // The DAC at retrace k shows upload k - 1: the component of 10 is 0 from the tenth upload on.
  EXPECT_EQ(dacAtRetrace[9][5], 1);
  EXPECT_EQ(dacAtRetrace[10][5], 0);
  EXPECT_EQ(dacAtRetrace[10][0], 63 - 10);
}

struct FadeCase {
  uint8_t step;
  size_t frames;
  uint8_t endFromZeroTo63;
};

class FadeTowardTest : public DisplayTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(FadeTowardTest, StepsAreFixedByStepAlone) {
  const FadeCase c = GetParam();
  uint8_t target[768];
  std::memset(target, 63, sizeof target);
  target[1] = 0;    // already on target: never changes
  target[2] = 2;    // within one step
  Palette[3] = 40;  // moves down toward 20
  target[3] = 20;
  FadeToward(target, c.step);
  EXPECT_EQ(retraceTimes.size(), c.frames);
  EXPECT_EQ(Palette[0], c.endFromZeroTo63);
  EXPECT_EQ(Palette[1], 0);
  EXPECT_EQ(Palette[2], 2);
  EXPECT_EQ(Palette[3], 20);
  EXPECT_EQ(std::memcmp(pc::DacState(), Palette, 768), 0);
  EXPECT_EQ(target[0], 63);  // the target is only read
}

INSTANTIATE_TEST_SUITE_P(Steps, FadeTowardTest,
                         ::testing::Values(FadeCase{1, 63, 63}, FadeCase{2, 31, 62},
                                           FadeCase{3, 21, 63}, FadeCase{5, 12, 60},
                                           FadeCase{7, 9, 63}, FadeCase{9, 7, 63},
                                           FadeCase{21, 3, 63}, FadeCase{63, 1, 63}),
                         [](const auto& param) {
                           return "Step" + std::to_string(param.param.step);
                         });

TEST_F(DisplayTest, ShowPictureBufferCopiesAtOnceWithoutWaiting) {
  for (size_t i = 0; i < pc::kScreenBytes; ++i) PictureBuffer[i] = static_cast<uint8_t>(i * 7);
  ShowPictureBuffer();
  EXPECT_EQ(std::memcmp(pc::ScreenMemory(), PictureBuffer, pc::kScreenBytes), 0);
  EXPECT_TRUE(retraceTimes.empty());
}

TEST_F(DisplayTest, DrawVerticalLineWritesRowsY1ToBeforeY2) {
  std::vector<uint8_t> image(pc::kScreenBytes, 1);
  DrawVerticalLine(5, 0, 100, 0, image.data());
  for (int y = 0; y < 100; ++y) ASSERT_EQ(image[y * 320 + 5], 0) << y;
  EXPECT_EQ(image[32005], 1);
  EXPECT_EQ(image[4], 1);
  EXPECT_EQ(image[6], 1);
  DrawVerticalLine(319, 100, 200, 3, image.data());
  EXPECT_EQ(image[199 * 320 + 319], 3);
  EXPECT_EQ(image[99 * 320 + 319], 1);
}

TEST_F(DisplayTest, ClearBufferAndSetDacEntryLeavePaletteAlone) {
  std::memset(ScreenBuffer, 4, pc::kScreenBytes);
  ClearBuffer(ScreenBuffer);
  for (size_t i = 0; i < pc::kScreenBytes; ++i) ASSERT_EQ(ScreenBuffer[i], 0);
  Palette[3] = 7;
  SetDacEntry(1, 10, 20, 30);
  EXPECT_EQ(pc::DacState()[3], 10);
  EXPECT_EQ(pc::DacState()[5], 30);
  EXPECT_EQ(Palette[3], 7);
  EXPECT_EQ(Palette[4], 0);
}

}  // namespace
