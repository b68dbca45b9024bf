// korvessa-capture's text screen over whole runs of the intro from the data folder: the screen's
// last contents (--text-dump) and its pictures (--text-frames) after a normal end, an Escape, a
// key the menu ignores, no key at all and a missing picture; the pictures against the font's
// rendering of what the program wrote. Tests.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/dac_colours.h"
#include "hosts/virtual_time/encoder.h"
#include "platform/text_mode.h"
#include "support/png_read.h"
#include "support/temp_dir.h"
#include "support/text_rows.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDataDir = fs::path(KORVESSA_SOURCE_DIR) / "data";
const std::string kProgram = std::string(KORVESSA_BINARY_DIR) + "/korvessa-capture";

constexpr std::string_view kPrompt = "Select an output device : ";
constexpr std::string_view kWaitLine = "Please wait while initializing...\r\n";
constexpr std::string_view kEscapeLine = "Escape pressed - Intro terminated";

// A path as one shell word. Appended piece by piece: "'" + a temporary string prepends into the
// temporary, where gcc 12 at -O3 reports an overlap that cannot happen (its bug 105329).
std::string Quoted(const fs::path& path) {
  std::string word(1, '\'');
  word += path.string();
  word += '\'';
  return word;
}

struct Outcome {
  int code = -1;
  std::string out, err;
};

// Runs the program with `arguments` (a shell word list) in the current folder.
Outcome RunCapture(const std::string& arguments) {
  const std::string command =
      "exec '" + kProgram + "' " + arguments + " </dev/null >.stdout 2>.stderr";
  const int status = std::system(command.c_str());
  Outcome outcome;
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = tests::ReadFile(".stdout");
  outcome.err = tests::ReadFile(".stderr");
  fs::remove(".stdout");
  fs::remove(".stderr");
  return outcome;
}

// The screen that console bytes make on a cleared text screen, for text whose lines all fit: the
// intro's own text never wraps or scrolls, so only carriage return and line feed act here.
pc::TextScreen Layout(std::string_view bytes) {
  pc::TextScreen screen;
  for (size_t cell = 0; cell < pc::kTextMemoryBytes; cell += 2) {
    screen.memory[cell] = ' ';
    screen.memory[cell + 1] = pc::kBlankAttribute;
  }
  screen.attributePalette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                             0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (const char byte : bytes) {
    if (byte == '\r') {
      screen.cursorColumn = 0;
    } else if (byte == '\n') {
      ++screen.cursorRow;
    } else {
      EXPECT_LT(screen.cursorColumn, pc::kTextColumns - 1) << "a line this test cannot lay out";
      EXPECT_LT(screen.cursorRow, pc::kTextRows) << "a screen this test cannot lay out";
      if (screen.cursorColumn >= pc::kTextColumns || screen.cursorRow >= pc::kTextRows) break;
      screen.memory[static_cast<size_t>(screen.cursorRow * pc::kTextColumns + screen.cursorColumn) *
                    2] = static_cast<uint8_t>(byte);
      ++screen.cursorColumn;
    }
  }
  return screen;
}

std::string Line(const std::string& dump, int row) {
  return dump.substr(static_cast<size_t>(row) * (pc::kTextColumns + 1), pc::kTextColumns);
}

std::string Padded(std::string_view text) {
  return std::string(text) + std::string(pc::kTextColumns - text.size(), ' ');
}

// The picture the card shows of `screen` at `frame`, in the text mode's colours, as red, green and
// blue bytes.
std::vector<uint8_t> Expected(const pc::TextScreen& screen, int64_t frame) {
  std::vector<uint8_t> indices(pc::kTextPictureBytes);
  pc::RenderTextPicture(screen, frame, indices.data());
  const uint8_t* dac = pc::TextModeDacColours();
  std::vector<uint8_t> rgb;
  rgb.reserve(indices.size() * 3);
  for (const uint8_t index : indices) {
    EXPECT_LT(index, 64) << "outside the text mode's colours";
    for (int c = 0; c < 3; ++c) rgb.push_back(hosts::WidenDacComponent(dac[index * 3 + c]));
  }
  return rgb;
}

// Which screen a picture or the dump shows, as a stretch of the program's console output.
enum class Shows {
  kMenu,     // the device menu waiting for its key, the cursor after the prompt
  kWait,     // the menu answered and the wait message
  kCredits,  // the credits after the closing fade
  kAbort,    // the Escape line and the credits
};

pc::TextScreen ScreenOf(Shows shows, const std::string& out) {
  const size_t prompt = out.find(kPrompt);
  const size_t wait = out.find(kWaitLine);
  const size_t escape = out.find(kEscapeLine);
  switch (shows) {
    case Shows::kMenu:
      EXPECT_NE(prompt, std::string::npos) << out;
      return Layout(std::string_view(out).substr(0, prompt + kPrompt.size()));
    case Shows::kWait:
      EXPECT_NE(wait, std::string::npos) << out;
      return Layout(std::string_view(out).substr(0, wait + kWaitLine.size()));
    case Shows::kCredits:
      EXPECT_NE(wait, std::string::npos) << out;
      return Layout(std::string_view(out).substr(wait + kWaitLine.size()));
    case Shows::kAbort:
      EXPECT_NE(escape, std::string::npos) << out;
      return Layout(std::string_view(out).substr(escape));
  }
  return {};
}

const char* Name(Shows shows) {
  switch (shows) {
    case Shows::kMenu:
      return "the menu";
    case Shows::kWait:
      return "the wait message";
    case Shows::kCredits:
      return "the credits";
    case Shows::kAbort:
      return "the abort screen";
  }
  return "?";
}

struct TextRunCase {
  const char* name;
  const char* arguments;  // "DATA" stands for the data folder the run reads
  bool withoutFourth;     // the data folder lacks korvessa.004
  int code;
  Shows dump;
  std::vector<Shows> frames;  // in writing order
};
void PrintTo(const TextRunCase& c, std::ostream* out) { *out << c.name; }

class TextScreenTest : public ::testing::TestWithParam<TextRunCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(kProgram)) << kProgram << " is not built"; }
  tests::TempDir folder;
};

// The menu's key reads come first, at time 0 (frame 0: the cursor shown), and so does the end of
// a run left at the menu; the wait message is never on the screen at a retrace (the display is in
// mode 13h by the first one); the program's end in text mode adds its last screen. The cursor
// phase of the credits and the abort screen depends on the time the run ends, so those pictures
// may show the cursor or not.
TEST_P(TextScreenTest, ShowsWhatTheProgramWrote) {
  const TextRunCase& c = GetParam();
  fs::path data = kDataDir;
  if (c.withoutFourth) {
    fs::create_directory("data");
    for (int i = 1; i <= 6; ++i) {
      const std::string name = "korvessa.00" + std::to_string(i);
      if (i != 4) fs::copy_file(kDataDir / name, fs::path("data") / name);
    }
    data = fs::absolute("data");
  }
  std::string arguments = c.arguments;
  arguments.replace(arguments.find("DATA"), 4, Quoted(data));
  const Outcome outcome =
      RunCapture(arguments + " --quiet --text-dump screen.txt --text-frames text");
  ASSERT_EQ(outcome.code, c.code) << outcome.err;

  const std::string dump = tests::ReadFile("screen.txt");
  // The screens here are all ASCII, which the dump shows as it is.
  EXPECT_EQ(dump, tests::TextScreenText(ScreenOf(c.dump, outcome.out)))
      << "the dump is not " << Name(c.dump);

  const std::vector<std::string> names = tests::Listing("text");
  ASSERT_EQ(names.size(), c.frames.size()) << "pictures written";
  for (size_t i = 0; i < names.size(); ++i) {
    char expectedName[32];
    std::snprintf(expectedName, sizeof expectedName, "text-%06zu.png", i);
    ASSERT_EQ(names[i], expectedName);
    int width = 0, height = 0;
    const std::vector<uint8_t> rgb = tests::ReadPng(fs::path("text") / names[i], width, height);
    ASSERT_EQ(width, pc::kTextPictureWidth) << names[i];
    ASSERT_EQ(height, pc::kTextPictureHeight) << names[i];
    const pc::TextScreen expected = ScreenOf(c.frames[i], outcome.out);
    const bool cursorShown = rgb == Expected(expected, 0);
    const bool cursorHidden = rgb == Expected(expected, pc::kCursorBlinkFrames);
    if (c.frames[i] == Shows::kMenu) {
      EXPECT_TRUE(cursorShown) << names[i] << " is not " << Name(c.frames[i]) << " at frame 0";
    } else {
      EXPECT_TRUE(cursorShown || cursorHidden) << names[i] << " is not " << Name(c.frames[i]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TextScreenTest,
    ::testing::Values(
        TextRunCase{"FullRun",
                    "--dir DATA --keys p",
                    false,
                    0,
                    Shows::kCredits,
                    {Shows::kMenu, Shows::kCredits}},
        TextRunCase{"Escape",
                    "--dir DATA --keys p --key-at 12=esc",
                    false,
                    2,
                    Shows::kAbort,
                    {Shows::kMenu, Shows::kAbort}},
        // The menu reads a key again after one it does not offer: a picture at each read.
        TextRunCase{"KeyTheMenuIgnores",
                    "--dir DATA --keys xp",
                    false,
                    0,
                    Shows::kCredits,
                    {Shows::kMenu, Shows::kMenu, Shows::kCredits}},
        TextRunCase{
            "NoKeyAtTheMenu", "--dir DATA", false, 66, Shows::kMenu, {Shows::kMenu, Shows::kMenu}},
        // Ends in mode 13h: no end picture, and the text screen is as the program left it.
        TextRunCase{
            "PictureMissing", "--dir DATA --keys p", true, 1, Shows::kWait, {Shows::kMenu}}),
    [](const auto& test) { return std::string(test.param.name); });

// Exact lines of the two closing screens, beside their comparison with the console output above.
TEST(TextScreen, CreditsAndAbortScreensHoldTheirLines) {
  tests::TempDir folder;
  const std::string data = Quoted(kDataDir);
  ASSERT_EQ(RunCapture("--dir " + data + " --keys p --quiet --text-dump credits.txt").code, 0);
  ASSERT_EQ(
      RunCapture("--dir " + data + " --keys p --key-at 12=esc --quiet --text-dump abort.txt").code,
      2);
  const std::string credits = tests::ReadFile("credits.txt");
  const std::string abort = tests::ReadFile("abort.txt");
  ASSERT_EQ(credits.size(), size_t{(pc::kTextColumns + 1) * pc::kTextRows});
  ASSERT_EQ(abort.size(), size_t{(pc::kTextColumns + 1) * pc::kTextRows});
  EXPECT_EQ(Line(credits, 0), Padded(""));
  EXPECT_EQ(Line(credits, 1), Padded("\"Korvessa\" coded by Quillion of Velvet Static"));
  EXPECT_EQ(Line(credits, 2), Padded(" Phong routines by Marrow of Lumenfold"));
  EXPECT_EQ(Line(credits, 18), Padded("BBS : Static Hall +1-555-0134 "));
  EXPECT_EQ(Line(credits, 20), Padded("Velvet Static, winter 1996"));
  for (int row = 21; row < pc::kTextRows; ++row) EXPECT_EQ(Line(credits, row), Padded("")) << row;
  EXPECT_EQ(Line(abort, 0), Padded(kEscapeLine));
  EXPECT_EQ(Line(abort, 1), Padded(""));
  // The credits follow, two rows down.
  for (int row = 0; row < 21; ++row) EXPECT_EQ(Line(abort, row + 2), Line(credits, row)) << row;
  for (int row = 23; row < pc::kTextRows; ++row) EXPECT_EQ(Line(abort, row), Padded("")) << row;
}

// The frame log keeps to mode 13h: the text screen's outputs add nothing to it.
TEST(TextScreen, FrameLogIsTheSameWithTheTextOutputs) {
  tests::TempDir folder;
  const std::string data = Quoted(kDataDir);
  ASSERT_EQ(RunCapture("--dir " + data + " --keys p --quiet --frame-log plain.log").code, 0);
  ASSERT_EQ(
      RunCapture("--dir " + data +
                 " --keys p --quiet --frame-log text.log --text-frames text --text-dump t.txt")
          .code,
      0);
  const std::string plain = tests::ReadFile("plain.log");
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 5444);
  EXPECT_EQ(tests::ReadFile("text.log"), plain);
}

}  // namespace
