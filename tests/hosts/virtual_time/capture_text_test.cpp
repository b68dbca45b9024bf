// The capture's pictures of the text screen over a program of our own that stays in text mode
// (which retraces write a picture, which do not); korvessa-capture's text screen outputs when they
// cannot be written (exit 74, nothing under their names) and when the run shows no frame in mode
// 13h (they are written all the same). Tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/common/dac_colours.h"
#include "hosts/virtual_time/capture.h"
#include "hosts/virtual_time/encoder.h"
#include "hosts/virtual_time/virtual_host.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/text_mode.h"
#include "platform/vga.h"
#include "support/png_read.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(KORVESSA_BINARY_DIR) + "/korvessa-capture";

struct Outcome {
  int code = -1;
  std::string err;
};

// Runs the program in the current folder with standard input and output on /dev/null and files
// limited to `fileLimit` bytes (0: no limit); a write past the limit fails instead of ending it.
Outcome RunCapture(const std::vector<std::string>& arguments, rlim_t fileLimit = 0) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    const int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    if (fileLimit != 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{fileLimit, fileLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(kProgram.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  Outcome outcome;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.code = WEXITSTATUS(status);
  outcome.err = tests::ReadFile(".stderr");
  fs::remove(".stderr");
  return outcome;
}

void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  pc::PortOut(pc::kDacWriteIndexPort, index);
  pc::PortOut(pc::kDacDataPort, red);
  pc::PortOut(pc::kDacDataPort, green);
  pc::PortOut(pc::kDacDataPort, blue);
}

// Stays in text mode from time 0 (the machine starts there) to 700 ms, so that retraces 0 to 48
// come in text mode: they show the cursor on in frames 0-7, 16-23, ..., off in 8-15, 24-31, ....
void TextModeProgram() {
  pc::ConsoleWrite("Hello");
  pc::Delay(300);  // retraces 0-20
  pc::ConsoleWrite(" world");
  pc::Delay(300);                // retraces 21-41
  SetDacEntry(200, 63, 63, 63);  // a colour that no dot of the picture has
  pc::Delay(50);                 // retraces 42-44
  SetDacEntry(7, 63, 0, 0);      // the colour of the text and the cursor (attribute 07h)
  pc::Delay(50);                 // retraces 45-48
  pc::ReadKey();                 // at frame 49
}

struct TextPicture {
  int64_t frame;
  const char* text;
  bool red;  // DAC entry 7 red
};

TEST(TextFrames, WrittenWhenThePictureChangesAtEachKeyReadAndAtTheEnd) {
  tests::TempDir folder;
  hosts::vt::VirtualHost host;
  host.TypeAt(0, 'k');
  hosts::vt::CaptureOutputs outputs;
  outputs.textFramesDir = (folder.Path() / "text").string();
  hosts::vt::Capture capture(outputs, host.AudioRate());
  ASSERT_TRUE(capture.Open()) << capture.Error();
  EXPECT_EQ(capture.Run(host, TextModeProgram), 0);
  ASSERT_TRUE(capture.Finish()) << capture.Error();

  const TextPicture expected[] = {
      {0, "Hello", false},         // the first retrace
      {8, "Hello", false},         // the cursor goes off
      {16, "Hello", false},        // and on
      {21, "Hello world", false},  // the text changed since the last retrace
      {24, "Hello world", false},
      {32, "Hello world", false},
      {40, "Hello world", false},
      // Entry 200 changed at frame 42 and nothing shows it; entry 7 changed at frame 45.
      {45, "Hello world", true},
      {48, "Hello world", true},
      {49, "Hello world", true},  // the key read, the same picture
      {49, "Hello world", true},  // the end, again the same
  };
  ASSERT_EQ(capture.TextFrames(), std::size(expected));
  ASSERT_EQ(tests::TreeListing(folder.Path() / "text").size(), std::size(expected));
  std::array<uint8_t, pc::kDacBytes> dac{};
  std::copy_n(pc::TextModeDacColours(), 64 * 3, dac.begin());
  std::vector<uint8_t> indices(pc::kTextPictureBytes);
  for (size_t i = 0; i < std::size(expected); ++i) {
    const TextPicture& e = expected[i];
    pc::TextScreen screen;
    for (size_t cell = 0; cell < pc::kTextMemoryBytes; cell += 2) {
      screen.memory[cell] = ' ';
      screen.memory[cell + 1] = pc::kBlankAttribute;
    }
    const std::string text = e.text;
    for (size_t column = 0; column < text.size(); ++column) {
      screen.memory[column * 2] = static_cast<uint8_t>(text[column]);
    }
    screen.cursorColumn = static_cast<int>(text.size());
    screen.attributePalette = pc::CurrentTextScreen().attributePalette;
    dac[7 * 3] = e.red ? 63 : 42;
    dac[7 * 3 + 1] = e.red ? 0 : 42;
    dac[7 * 3 + 2] = e.red ? 0 : 42;
    pc::RenderTextPicture(screen, e.frame, indices.data());
    std::vector<uint8_t> rgb;
    for (const uint8_t index : indices) {
      for (int c = 0; c < 3; ++c) rgb.push_back(hosts::WidenDacComponent(dac[index * 3u + c]));
    }
    int width = 0, height = 0;
    const fs::path file =
        folder.Path() / "text" / hosts::vt::TextFrameWriter::FileName(static_cast<int64_t>(i));
    EXPECT_TRUE(tests::ReadPng(file, width, height) == rgb)
        << file.filename() << " is not frame " << e.frame << " of '" << e.text << "'";
  }
}

class CaptureTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram << " is not built";
    fs::create_directory("empty");
    fs::create_directory("out");
  }
  tests::TempDir folder;
};

struct FailureCase {
  const char* name;
  std::vector<std::string> output;  // the option and its name under out/
  rlim_t fileLimit;
  const char* named;              // what the message names
  std::vector<std::string> left;  // what out/ holds afterwards
};

// The dump (25 lines of 81 bytes) and the menu's picture (some 6 KB) are each larger than the
// limit. The picture fails at the menu, where the run then ends; the dump fails at the end.
TEST_F(CaptureTextTest, AWriteThatFailsGives74AndLeavesNothingUnderTheName) {
  const FailureCase cases[] = {
      {"text dump", {"--text-dump", "out/screen.txt"}, 1024, "screen.txt", {}},
      {"text picture", {"--text-frames", "out/text"}, 4096, "text-000000.png", {"text"}},
  };
  for (const FailureCase& c : cases) {
    std::vector<std::string> arguments = {"--dir",    "empty",   "--keys", "p",
                                          "--key-at", "0.5=esc", "--quiet"};
    arguments.insert(arguments.end(), c.output.begin(), c.output.end());
    const Outcome outcome = RunCapture(arguments, c.fileLimit);
    EXPECT_EQ(outcome.code, 74) << c.name << ": " << outcome.err;
    EXPECT_NE(outcome.err.find(c.named), std::string::npos) << c.name << ": " << outcome.err;
    EXPECT_EQ(tests::TreeListing("out"), c.left) << c.name;
    fs::remove_all("out");
    fs::create_directory("out");
  }
}

// Left at the menu without a key, the run ends before its first frame in mode 13h: no picture of
// mode 13h is written, but the text screen's outputs hold the menu the run ended on.
TEST_F(CaptureTextTest, TextOutputsAreWrittenWhenTheRunShowsNoFrame) {
  const Outcome outcome =
      RunCapture({"--dir", "empty", "--quiet", "--frames", "out/frames", "--text-frames",
                  "out/text", "--text-dump", "out/screen.txt"});
  EXPECT_EQ(outcome.code, 66) << outcome.err;
  // One line, the reason: the menu's letter is missing (the missing frames follow from it).
  EXPECT_EQ(outcome.err,
            "korvessa-capture: the device menu waits for a key: add --keys h (Sound Blaster) or "
            "--keys p (no sound)\n");
  EXPECT_EQ(tests::TreeListing("out"),
            (std::vector<std::string>{"frames", "screen.txt", "text", "text/text-000000.png",
                                      "text/text-000001.png"}));
  const std::string dump = tests::ReadFile("out/screen.txt");
  ASSERT_EQ(dump.size(), 25u * 81u);
  EXPECT_EQ(dump.substr(0, 12), "a.    PC Spe") << dump;
  EXPECT_NE(dump.find("Select an output device : "), std::string::npos) << dump;
}

}  // namespace
