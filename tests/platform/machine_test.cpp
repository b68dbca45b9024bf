// The machine's services: heap, files, keyboard buffer, delay, program end. Tests.
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/host.h"
#include "platform/music/minimod.h"
#include "platform/program.h"
#include "support/machine_fixture.h"
#include "support/temp_dir.h"

namespace {

using MachineServices = tests::MachineTest;

TEST_F(MachineServices, HeapHoldsTheThreeBlocksAndEndsWith203Beyond) {
  // The three blocks add up to 193,536 bytes and must all fit, so Call sees the body come back.
  EXPECT_EQ(Call([] {
              pc::GetMem(64000);
              pc::GetMem(64000);
              pc::GetMem(65536);
            }),
            pc::kReturned);
  // The blocks from the first Call are still held, so these 2,000 bytes would bring the total to
  // 195,536. The program ends with code 203 and one message to the host.
  EXPECT_EQ(Call([] { pc::GetMem(2000); }), 203);
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_NE(host.Errors()[0].find("heap overflow"), std::string::npos);
}

TEST_F(MachineServices, FilesRefuseWhatDosWouldNotOpen) {
  tests::TempDir dir;
  dir.Write("pic.gif", "GIF89a");
  std::filesystem::create_directory(dir.Path() / "folder.gif");
  EXPECT_EQ(pc::FileOpen("missing.gif"), -1);
  EXPECT_EQ(pc::FileOpen("folder.gif"), -1);
  const int handle = pc::FileOpen("pic.gif");
  ASSERT_GE(handle, 0);
  char buffer[8] = "xxxxxxx";
  pc::FileSeek(handle, 3);
  EXPECT_EQ(pc::FileRead(handle, buffer, 8), 3);
  EXPECT_EQ(std::string(buffer, 4), "89ax");  // a short read leaves the rest as it was
  EXPECT_EQ(pc::FileRead(handle, buffer, 8), 0);
  pc::FileClose(handle);
}

TEST_F(MachineServices, ReadsAnywhereInAFileLargerThanTheReadWindow) {
  // 200,000 bytes: far more than the window of file bytes the reads are served from.
  tests::TempDir dir;
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
  dir.Write("big.001", bytes);
  const int handle = pc::FileOpen("big.001");
  ASSERT_GE(handle, 0);
  struct Read {
    int64_t seek;  // -1: read on from where the last read ended
    uint16_t count;
  };
  uint64_t position = 0;
  for (const Read r : {Read{-1, 1000}, Read{-1, 65535}, Read{-1, 65535}, Read{10, 300},
                       Read{65530, 20}, Read{131070, 65535}, Read{-1, 65535}, Read{199990, 100},
                       Read{-1, 10}, Read{250000, 10}, Read{5, 5}}) {
    if (r.seek >= 0) {
      pc::FileSeek(handle, static_cast<uint32_t>(r.seek));
      position = static_cast<uint64_t>(r.seek);
    }
    std::string buffer(r.count, '?');
    const uint16_t got = pc::FileRead(handle, buffer.data(), r.count);
    const uint64_t expected =
        position >= bytes.size() ? 0 : std::min<uint64_t>(r.count, bytes.size() - position);
    ASSERT_EQ(got, expected) << "at " << position;
    EXPECT_EQ(buffer.substr(0, got), bytes.substr(std::min<uint64_t>(position, bytes.size()), got))
        << "at " << position;
    EXPECT_EQ(buffer.substr(got), std::string(r.count - got, '?')) << "at " << position;
    position += got;
  }
  pc::FileClose(handle);
}

TEST_F(MachineServices, KeyboardBufferKeepsOrderAndDropsTheSixteenthKey) {
  // Sixteen keys, 'a' to 'p', go in unread; 'p' is lost and the older fifteen stay.
  for (int i = 0; i < 16; ++i) pc::PushKey(static_cast<uint8_t>('a' + i));
  std::string read;
  while (pc::KeyPressed()) read.push_back(static_cast<char>(pc::ReadKey()));
  EXPECT_EQ(read, "abcdefghijklmno");
}

TEST_F(MachineServices, ScriptedKeysArriveAtTheirTimeAndReadKeyWaitsForThem) {
  host.TypeAt(3 * pc::kDotsPerMillisecond, 'x');
  EXPECT_FALSE(pc::KeyPressed());
  EXPECT_EQ(pc::ReadKey(), 'x');
  EXPECT_EQ(host.Now(), 3 * pc::kDotsPerMillisecond);
  // No key can come any more: the program ends with a clear error rather than waiting for ever.
  EXPECT_EQ(Call([] { pc::ReadKey(); }), pc::kExitNoInput);
  EXPECT_EQ(host.Errors().size(), 1u);
}

TEST_F(MachineServices, DelayMovesTheClockExactly) {
  pc::Delay(1000);
  EXPECT_EQ(host.Now(), pc::kDotClockHz);
}

TEST_F(MachineServices, RunProgramReturnsTheExitCodeAndResets) {
  // Two such blocks cannot fit together, so reaching Halt(7) shows that RunProgram began with an
  // empty heap.
  pc::GetMem(190000);
  EXPECT_EQ(pc::RunProgram([] {
              pc::GetMem(190000);
              pc::Halt(7);
            }),
            7);
  // A body that simply returns gives 0, not the 7 of the run before.
  EXPECT_EQ(pc::RunProgram([] {}), 0);
}

// The host reads the device menu's answer from the platform: the row picked, still there after
// the run (the page reports it once the run has ended), and gone at the next power-on; that it
// has been answered at all (the page's "the menu is left"), also for "No sound".
TEST_F(MachineServices, TheMenusAnswerIsKeptUntilTheNextRun) {
  struct Case {
    const char* keys;
    uint16_t answer;
  };
  for (const Case c : {Case{"h", 7}, Case{"p", pc::kNoSoundDevice}, Case{"xa", 0}}) {
    host.Type(c.keys);
    uint16_t device = 1234;
    EXPECT_EQ(pc::RunProgram([&] {
                pc::SoundInit();
                EXPECT_FALSE(pc::MenuAnswered());
                pc::SoundDeviceMenu(device);
              }),
              0)
        << c.keys;
    EXPECT_EQ(device, c.answer) << c.keys;
    EXPECT_EQ(pc::MenuAnswer(), c.answer) << c.keys;
    EXPECT_TRUE(pc::MenuAnswered()) << c.keys;
  }
  EXPECT_EQ(pc::RunProgram([] {}), 0);
  EXPECT_EQ(pc::MenuAnswer(), pc::kNoSoundDevice);
  EXPECT_FALSE(pc::MenuAnswered());
}

}  // namespace
