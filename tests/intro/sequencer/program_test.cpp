// The program frame: device menu, start-up, Escape check, status messages, credits, exit codes.
// Tests.
#include "intro/sequencer/program.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "hosts/virtual_time/virtual_host.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/music/minimod.h"
#include "platform/vga.h"
#include "support/machine_fixture.h"

namespace {

constexpr const char* kFullMenu =
    "a.    PC Speaker           \r\n"
    "b.    D/A converter on LPT1\r\n"
    "c.    D/A converter on LPT2\r\n"
    "e.    D/A on 1&2   (Stereo)\r\n"
    "f.    D/A on 1&2     (Mono)\r\n"
    "h.    Sound Blaster   (220)\r\n"
    "l.    Disney Snd Src (LPT1)\r\n"
    "m.    Disney Snd Src (LPT2)\r\n"
    "p.    No sound             \r\n"
    "\n\r"
    "Select an output device : ";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

using ProgramTest = tests::MachineTest;

TEST_F(ProgramTest, MenuOffersEveryRowTheMachineHasAndIgnoresOtherKeys) {
  // Upper case, digits, Escape and the letters of rows not offered are ignored without echo.
  host.Type(
      "D\x1b"
      "9dgio"
      "h");
  uint16_t device = 0;
  pc::SoundInit();
  pc::SoundDeviceMenu(device);
  EXPECT_EQ(host.Console(), std::string(kFullMenu) + "h\r\n");
  EXPECT_EQ(device, 7);
}

TEST_F(ProgramTest, NoSoundEchoesNothingAndGives255) {
  host.Type("p");
  uint16_t device = 0;
  pc::SoundInit();
  pc::SoundDeviceMenu(device);
  EXPECT_EQ(host.Console(), std::string(kFullMenu) + "\r\n");
  EXPECT_EQ(device, pc::kNoSoundDevice);
}

TEST(ProgramWithoutAudio, MenuOffersOnlyThePcSpeakerAndNoSound) {
  hosts::vt::VirtualHost host(hosts::vt::VirtualHost::Options{.audioOutput = false});
  pc::InstallHost(&host);
  pc::ResetMachine();
  host.Type("ba");
  uint16_t device = 99;
  pc::SoundInit();
  pc::SoundDeviceMenu(device);
  EXPECT_EQ(host.Console(),
            "a.    PC Speaker           \r\np.    No sound             \r\n\n\r"
            "Select an output device : a\r\n");
  EXPECT_EQ(device, 0);
}

TEST_F(ProgramTest, StartUpThenOrderlyEndPrintsTheWaitMessageAndTheCredits) {
  host.Type("p");
  EXPECT_EQ(Call([] {
              StartUp();
              OrderlyEnd();
            }),
            0);
  const std::string& out = host.Console();
  const size_t menuEnd = out.find("Select an output device : \r\n");
  ASSERT_NE(menuEnd, std::string::npos);
  const std::string after = out.substr(menuEnd + 28);
  ASSERT_EQ(after.substr(0, 37), "\r\nPlease wait while initializing...\r\n");
  EXPECT_EQ(after[37], '\f');  // text mode switch, then the credits
  const std::vector<std::string> credits = Lines(after.substr(38));
  const size_t lengths[21] = {0,  45, 38, 0,  52, 0,  78, 74, 72, 69, 76,
                              62, 0,  74, 28, 0,  35, 72, 30, 0,  26};
  ASSERT_EQ(credits.size(), 21u);
  for (size_t i = 0; i < 21; ++i) EXPECT_EQ(credits[i].size(), lengths[i]) << "line " << i + 1;
  EXPECT_EQ(credits[1].substr(0, 10), "\"Korvessa\"");
  EXPECT_EQ(credits[4], "Greetings goes to the following groups [A-Z order]: ");
  EXPECT_EQ(credits[11], "... and to all the Pc people (well, also to the Amiga ones ;-)");
  for (size_t line = 6; line <= 9; ++line) EXPECT_EQ(credits[line].back(), ',');
  EXPECT_EQ(credits[10].substr(credits[10].size() - 3), "...");
  EXPECT_EQ(credits[13].back(), ',');
  EXPECT_EQ(credits[14].substr(0, 2), "  ");
  EXPECT_EQ(credits[14].back(), '.');
  EXPECT_EQ(credits[18].back(), ' ');
  // The greeted groups run in alphabetical order across the five lines.
  std::string groups;
  for (size_t line = 6; line <= 10; ++line) groups += credits[line] + " ";
  std::vector<std::string> names;
  std::stringstream split(groups.substr(0, groups.size() - 4));
  for (std::string name; std::getline(split, name, ',');) {
    names.push_back(name.substr(name.find_first_not_of(' ')));
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(pc::CurrentVideoMode(), pc::VideoMode::kText);
}

TEST_F(ProgramTest, CheckEscapeConsumesOneKeyAndEndsOnEscape) {
  SoundDevice = pc::kNoSoundDevice;
  host.Type("x\x1b");
  pc::BiosSetVideoMode(pc::kBiosMode13h);
  EXPECT_EQ(Call(CheckEscape), pc::kReturned);  // 'x' consumed, no effect
  EXPECT_TRUE(host.Console().empty());
  EXPECT_EQ(Call(CheckEscape), 2);
  EXPECT_EQ(pc::CurrentVideoMode(), pc::VideoMode::kText);
  const std::vector<std::string> lines = Lines(host.Console().substr(1));
  ASSERT_EQ(lines.size(), 23u);  // the message, an empty line, the 21 credit lines
  EXPECT_EQ(lines[0], "Escape pressed - Intro terminated");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(host.Console()[0], '\f');
  EXPECT_EQ(Call(CheckEscape), pc::kReturned);  // nothing waits
}

TEST_F(ProgramTest, EscapeWithADeviceBeforeTheMusicStartedStillEndsWith2) {
  SoundDevice = 7;
  host.Type("\x1b");
  EXPECT_EQ(Call(CheckEscape), 2);
}

struct StatusCase {
  uint16_t status;
  const char* message;
};
// The case's name in the test's: its status number, so that the name stays from build to build.
void PrintTo(const StatusCase& c, std::ostream* out) { *out << "Status" << c.status; }

class StatusTest : public ProgramTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTest, AFailedMusicStartWritesItsLineAndEndsWith0InGraphics) {
  pc::BiosSetVideoMode(pc::kBiosMode13h);
  PlayStatus = GetParam().status;
  const int code = Call(ExamineStatus);
  if (GetParam().message == nullptr) {
    EXPECT_EQ(code, pc::kReturned);
    EXPECT_EQ(host.Console(), "");
  } else {
    EXPECT_EQ(code, 0);
    EXPECT_EQ(host.Console(), std::string(GetParam().message) + "\r\n");
    EXPECT_EQ(pc::CurrentVideoMode(), pc::VideoMode::kMode13h);
  }
}

INSTANTIATE_TEST_SUITE_P(Statuses, StatusTest,
                         ::testing::Values(StatusCase{0, nullptr}, StatusCase{1, "Not a mod"},
                                           StatusCase{2, "Already playing"},
                                           StatusCase{4, "Out of memory"}));

TEST_F(ProgramTest, MissingModuleWithADeviceGivesStatus1) {
  SoundDevice = 7;
  ModuleFileName = "no-such-module.001";
  StartMusic();
  EXPECT_EQ(PlayStatus, pc::kPlayNotAModule);
}

}  // namespace
