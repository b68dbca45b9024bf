// The emulated VGA: DAC ports, input status port, mode switch, screen-memory bus time. Tests.
#include "platform/vga.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "support/machine_fixture.h"

namespace {

using VgaTest = tests::MachineTest;

TEST_F(VgaTest, DacTakesIndexThenComponentsAndAdvancesAfterBlue) {
  pc::PortOut(pc::kDacWriteIndexPort, 254);
  // Two whole entries and a red: the index wraps from 255 to 0; only the low six bits count.
  for (uint8_t v : {1, 2, 3, 0x7F, 0xC5, 64, 9}) pc::PortOut(pc::kDacDataPort, v);
  const uint8_t* dac = pc::DacState();
  EXPECT_EQ(dac[254 * 3 + 0], 1);
  EXPECT_EQ(dac[254 * 3 + 1], 2);
  EXPECT_EQ(dac[254 * 3 + 2], 3);
  EXPECT_EQ(dac[255 * 3 + 0], 0x3F);
  EXPECT_EQ(dac[255 * 3 + 1], 0x05);
  EXPECT_EQ(dac[255 * 3 + 2], 0);
  EXPECT_EQ(dac[0], 9);
  // A new index restarts at red.
  pc::PortOut(pc::kDacWriteIndexPort, 10);
  pc::PortOut(pc::kDacDataPort, 33);
  EXPECT_EQ(dac[30], 33);
}

TEST_F(VgaTest, BlockWritesToTheDacAreSingleWritesInARow) {
  // From the middle of an entry, across the wrap from 255 to 0, then on with single writes.
  std::vector<uint8_t> values(800);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i * 37 + 5);
  pc::PortOut(pc::kDacWriteIndexPort, 200);
  pc::PortOut(pc::kDacDataPort, 11);
  for (uint8_t v : values) pc::PortOut(pc::kDacDataPort, v);
  pc::PortOut(pc::kDacDataPort, 12);
  const std::vector<uint8_t> single(pc::DacState(), pc::DacState() + 768);

  pc::BiosSetVideoMode(pc::kBiosMode13h);
  pc::PortOut(pc::kDacWriteIndexPort, 200);
  pc::PortOut(pc::kDacDataPort, 11);
  pc::PortOutBlock(pc::kDacDataPort, values.data(), values.size());
  pc::PortOut(pc::kDacDataPort, 12);
  EXPECT_EQ(std::vector<uint8_t>(pc::DacState(), pc::DacState() + 768), single);
}

TEST_F(VgaTest, StatusBitFollowsTheFrameClock) {
  struct Case {
    int64_t dots;
    bool retrace;
  };
  const Case cases[] = {{0, false},
                        {pc::kDotsPerFrame - pc::kRetraceDots - 1, false},
                        {pc::kDotsPerFrame - pc::kRetraceDots, true},
                        {pc::kDotsPerFrame - 1, true},
                        {pc::kDotsPerFrame, false},
                        {5 * pc::kDotsPerFrame - 1, true}};
  for (const Case& c : cases) {
    host.WaitUntil(c.dots);
    EXPECT_EQ((pc::PortIn(pc::kInputStatusPort) & pc::kRetraceBit) != 0, c.retrace) << c.dots;
  }
  EXPECT_NEAR(static_cast<double>(pc::kDotClockHz) / pc::kDotsPerFrame, 70.086, 0.001);
}

TEST_F(VgaTest, ModeSwitchClearsMemoryAndLoadsTheDefaultColours) {
  pc::ScreenMemory()[123] = 7;
  pc::PortOut(pc::kDacWriteIndexPort, 0);
  pc::PortOut(pc::kDacDataPort, 50);
  pc::BiosSetVideoMode(pc::kBiosMode13h);
  EXPECT_EQ(pc::ScreenMemory()[123], 0);
  EXPECT_EQ(pc::CurrentVideoMode(), pc::VideoMode::kMode13h);
  const uint8_t* dac = pc::DacState();
  auto entry = [&](int i) { return std::vector<int>{dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]}; };
  EXPECT_EQ(entry(0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(entry(1), (std::vector<int>{0, 0, 42}));
  EXPECT_EQ(entry(6), (std::vector<int>{42, 21, 0}));
  EXPECT_EQ(entry(15), (std::vector<int>{63, 63, 63}));
  EXPECT_EQ(entry(16), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(entry(31), (std::vector<int>{63, 63, 63}));
  EXPECT_EQ(entry(32), (std::vector<int>{0, 0, 63}));     // first wheel starts at blue
  EXPECT_EQ(entry(40), (std::vector<int>{63, 0, 0}));     // red
  EXPECT_EQ(entry(48), (std::vector<int>{0, 63, 0}));     // green
  EXPECT_EQ(entry(104), (std::vector<int>{0, 0, 28}));    // the dimmer wheels
  EXPECT_EQ(entry(247), (std::vector<int>{11, 12, 16}));  // cyan back toward blue
  for (int i = 248; i < 256; ++i) EXPECT_EQ(entry(i), (std::vector<int>{0, 0, 0})) << i;
}

TEST_F(VgaTest, RetracesAreReportedOnlyInMode13hAtTheirStart) {
  std::vector<std::pair<int64_t, int64_t>> seen;
  host.onRetrace = [&](int64_t frame, int64_t dots, const uint8_t*, const uint8_t*) {
    seen.emplace_back(frame, dots);
  };
  pc::Idle();  // text mode: to the first retrace, unreported
  pc::BiosSetVideoMode(pc::kBiosMode13h);
  for (int i = 0; i < 4; ++i) pc::Idle();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(int64_t{1}, pc::RetraceStart(1)));
  EXPECT_EQ(seen[1], std::make_pair(int64_t{2}, pc::RetraceStart(2)));
}

TEST_F(VgaTest, BlockMovesIntoScreenMemoryTakeBusTime) {
  std::vector<uint8_t> image(pc::kScreenBytes, 5);
  pc::CopyToScreenMemory(0, image.data(), image.size());
  EXPECT_EQ(host.Now(), static_cast<int64_t>(pc::kScreenBytes) * pc::kScreenWriteDotsPerByte);
  EXPECT_EQ(pc::ScreenMemory()[63999], 5);
  // Longer than the retrace, so a copy started at a retrace start ends after that retrace.
  EXPECT_GT(static_cast<int64_t>(pc::kScreenBytes) * pc::kScreenWriteDotsPerByte, pc::kRetraceDots);
}

}  // namespace
