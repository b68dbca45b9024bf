// The korvessa program started as a desktop launcher starts it: no terminal (its own session),
// standard input from /dev/null, output to pipes, keys typed into its window through the X server's
// test extension. The menu, the credits and the abort screen are shown in the one window and saved
// by F12 exactly as the same program's text screen is on the virtual-time host; a key in the window
// closes the last screen with the program's exit code. Tests.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hosts/common/dac_colours.h"
#include "hosts/virtual_time/encoder.h"
#include "hosts/virtual_time/virtual_host.h"
#include "intro/sequencer/program.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/text_mode.h"
#include "platform/vga.h"
#include "pty_session.h"
#include "support/png_read.h"
#include "support/temp_dir.h"
#include "support/text_rows.h"
#include "x_keyboard.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using tests::sdl::XKeyboard;
using tests::sdl::XWindow;

const std::string kProgram = std::string(KORVESSA_BINARY_DIR) + "/korvessa";
const fs::path kDataFolder = fs::path(KORVESSA_SOURCE_DIR) / "data";
constexpr const char* kPrompt = "Select an output device : ";
constexpr const char* kWaitMessage = "Please wait while initializing...";
constexpr const char* kLastCreditLine = "Velvet Static, winter 1996";
constexpr const char* kEscapeLine = "Escape pressed - Intro terminated";
constexpr const char* kEndedTitle = "Korvessa - ended: press a key to close";

// The keysyms typed (X11's keysymdef.h values).
constexpr unsigned long kKeyP = 0x70;
constexpr unsigned long kKeySpace = 0x20;
constexpr unsigned long kKeyEscape = 0xff1b;
constexpr unsigned long kKeyF12 = 0xffc9;

// ---- What the emulated PC's text screen holds, from the same program on the virtual-time host
// ----

struct ShownText {
  pc::TextScreen screen;
  std::vector<uint8_t> dac;  // 6-bit components
  bool seen = false;
};

struct ExpectedScreens {
  ShownText menu;     // the device menu, as the program reads its key
  ShownText credits;  // the last screen of a whole run with no sound
  ShownText abort;    // the last screen after Escape in the opener
  int wholeRunCode = -1, abortCode = -1;
};

struct VirtualOutcome {
  ShownText firstKeyRead, last;
  int code = -1;
};

// Runs the intro on the virtual-time host with `menuKey` typed at once and, when `escapeSeconds`
// >= 0, Escape at that moment: the text screen at the first key read and at the end. The host has
// no sound output, as the program under SDL's dummy audio driver has none, so that the menu offers
// the same rows.
VirtualOutcome VirtualRun(const char* menuKey, double escapeSeconds) {
  hosts::vt::VirtualHost::Options options;
  options.audioOutput = false;
  hosts::vt::VirtualHost host(options);
  VirtualOutcome outcome;
  ShownText& first = outcome.firstKeyRead;
  ShownText& last = outcome.last;
  host.Type(menuKey);
  if (escapeSeconds >= 0) {
    host.TypeAt(static_cast<int64_t>(escapeSeconds * pc::kDotClockHz), pc::kKeyEscape);
  }
  host.onTextScreen = [&](pc::TextUpdate why, int64_t, const pc::TextScreen& screen,
                          const uint8_t* dac) {
    ShownText shown{screen, std::vector<uint8_t>(dac, dac + pc::kDacBytes), true};
    if (why == pc::TextUpdate::kKeyRead && !first.seen) first = shown;
    last = std::move(shown);
  };
  pc::MachineConfig config;
  config.dataDir = kDataFolder;
  pc::InstallHost(&host);
  outcome.code = pc::RunProgram(IntroMain, config);
  pc::InstallHost(nullptr);
  return outcome;
}

const ExpectedScreens& Expected() {
  static const ExpectedScreens screens = [] {
    ExpectedScreens s;
    const VirtualOutcome whole = VirtualRun("p", -1);
    const VirtualOutcome escaped = VirtualRun("p", 5.0);
    s.menu = whole.firstKeyRead;
    s.credits = whole.last;
    s.wholeRunCode = whole.code;
    s.abort = escaped.last;
    s.abortCode = escaped.code;
    return s;
  }();
  return screens;
}

// True when a row of the screen starts with `text` (row -1: any row).
bool RowStartsWith(const pc::TextScreen& screen, int row, std::string_view text) {
  const std::string all = tests::TextScreenText(screen);
  for (int r = 0; r < pc::kTextRows; ++r) {
    if ((row < 0 || r == row) &&
        all.compare(static_cast<size_t>(r) * (pc::kTextColumns + 1), text.size(), text) == 0) {
      return true;
    }
  }
  return false;
}

// The fewest pixels by which the PNG differs from the screen as the card shows it in any blink and
// cursor phase (the screenshot is taken at whatever frame the window had reached); the picture's
// size when it cannot be read or has another size.
size_t DifferenceFromScreen(const fs::path& png, const ShownText& expected) {
  int w = 0, h = 0;
  const std::vector<uint8_t> rgb = tests::ReadPng(png, w, h);
  if (rgb.empty() || w != pc::kTextPictureWidth || h != pc::kTextPictureHeight) {
    ADD_FAILURE() << png << ": " << w << " x " << h << ", wanted 720 x 400";
    return pc::kTextPictureBytes;
  }
  size_t fewest = pc::kTextPictureBytes;
  std::vector<uint8_t> indices(pc::kTextPictureBytes);
  // Blinking repeats every 2 x 16 frames, the cursor every 2 x 8: 32 frames hold every phase.
  for (int64_t frame = 0; frame < 2 * pc::kBlinkFrames; ++frame) {
    pc::RenderTextPicture(expected.screen, frame, indices.data());
    size_t differing = 0;
    for (size_t i = 0; i < indices.size(); ++i) {
      const uint8_t* colour = expected.dac.data() + indices[i] * 3;
      for (int c = 0; c < 3; ++c) {
        if (rgb[i * 3 + c] != hosts::WidenDacComponent(colour[c])) {
          ++differing;
          break;
        }
      }
    }
    fewest = std::min(fewest, differing);
  }
  return fewest;
}

// ---- The program, started with no terminal ----

std::string Outcome(const std::optional<int>& status) {
  if (!status) return "still running after the time allowed (killed)";
  if (WIFEXITED(*status)) return "exit " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status));
  return "status " + std::to_string(*status);
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram << " is not built";
    for (int n = 1; n <= 6; ++n) {
      const std::string name = "korvessa.00" + std::to_string(n);
      ASSERT_TRUE(fs::exists(kDataFolder / name)) << "data files not made";
      // The program runs in a folder of the test's own, not data/, which is also its home.
      fs::create_symlink(kDataFolder / name, folder_.Path() / name);
    }
    ASSERT_EQ(keyboard_.Error(), "");
    // Made before the program starts, so that nothing the program waits for waits on them.
    const ExpectedScreens& expected = Expected();
    ASSERT_TRUE(expected.menu.seen && expected.credits.seen && expected.abort.seen);
    ASSERT_EQ(expected.wholeRunCode, 0);
    ASSERT_EQ(expected.abortCode, 2);
  }
  void TearDown() override {
    // Whatever failed, the program does not outlive the test.
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {out_, err_}) {
      if (fd >= 0) close(fd);
    }
  }

  // Starts korvessa in its own session with no terminal, standard input /dev/null, output and
  // errors to pipes, and waits for the menu and for its window.
  void Start() {
    int out[2], err[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    tests::sdl::ChildSetup setup;
    setup.program = kProgram;
    setup.folder = folder_.Path().string();
    // The test's folder as the home: screenshots go to its Pictures/Korvessa.
    setup.setEnv = {"SDL_AUDIODRIVER=dummy", "HOME=" + folder_.Path().string()};
    setup.unsetEnv = {"KORVESSA_STATS", "XDG_CONFIG_HOME"};
    setup.stdoutFd = out[1];  // standard input: /dev/null (no terminal given)
    setup.stderrFd = err[1];
    pid_ = tests::sdl::StartChild(setup);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    ASSERT_TRUE(WaitForOutput(kPrompt, 30s)) << output_ << errors_;
    window_ = keyboard_.WaitForWindowOf(pid_, 20s);
    ASSERT_NE(window_, 0u) << "no window of the program's";
    ASSERT_TRUE(keyboard_.Focus(window_, 10s)) << "the window did not take the keyboard focus";
    // The program reads the FocusIn on its event thread and only then focuses its input method,
    // which makes the text of typed keys: a moment's margin before the first key (no assertion).
    std::this_thread::sleep_for(500ms);
  }
  bool WaitForOutput(const char* text, std::chrono::milliseconds timeout) {
    return tests::sdl::ReadUntil(out_, text, timeout, output_);
  }
  bool WaitForError(const std::string& text, std::chrono::milliseconds timeout) {
    return tests::sdl::ReadUntil(err_, text, timeout, errors_);
  }
  void Type(unsigned long keysym) {
    ASSERT_TRUE(keyboard_.Type(keysym)) << "no key code for keysym " << std::hex << keysym;
  }
  // F12, and the path of the screenshot the program reports it saved as number `n`, in the
  // pictures folder of the home it was given.
  fs::path Screenshot(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "korvessa-%04d.png", n);
    Type(kKeyF12);
    const fs::path path = folder_.Path() / "Pictures" / "Korvessa" / name;
    EXPECT_TRUE(WaitForError("screenshot saved: " + path.string(), 10s)) << errors_;
    return path;
  }
  // Waits until the window's title says that the program has ended and a key closes it.
  bool WaitForEndedTitle(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end && StillRunning()) {
      if (keyboard_.Title(window_) == kEndedTitle) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // False once the program has ended; its status is kept for Finish.
  bool StillRunning() {
    if (ended_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    ended_ = status;
    return false;
  }
  // Waits for the program to end (killing it after `timeout`) and reads the rest of its output.
  std::string Finish(std::chrono::milliseconds timeout) {
    const std::optional<int> status =
        ended_ ? ended_ : tests::sdl::WaitForChild(pid_, nullptr, timeout);
    ended_ = status.value_or(-1);
    pid_ = -1;
    output_ += tests::sdl::ReadAll(out_);
    errors_ += tests::sdl::ReadAll(err_);
    return Outcome(status);
  }

  const tests::TempDir folder_;
  XKeyboard keyboard_;
  pid_t pid_ = -1;
  std::optional<int> ended_;  // the wait status, once the program has been reaped
  int out_ = -1, err_ = -1;
  std::string output_, errors_;
  XWindow window_ = 0;
};

TEST_F(DesktopTest, F12AtTheMenuSavesTheMenuScreenWaitingForTheWindowsKey) {
  const ShownText& menu = Expected().menu;
  ASSERT_TRUE(RowStartsWith(menu.screen, -1, kPrompt)) << tests::TextScreenText(menu.screen);
  Start();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(keyboard_.Title(window_), "Korvessa");
  const fs::path shot = Screenshot(1);
  EXPECT_EQ(DifferenceFromScreen(shot, menu), 0u) << "pixels unlike the menu screen";
  // F12 is the host's own key: the menu is still waiting.
  ASSERT_TRUE(StillRunning()) << errors_;
  kill(pid_, SIGTERM);
  EXPECT_EQ(Finish(20s), "exit 143") << errors_;
  EXPECT_EQ(output_.find(kWaitMessage), std::string::npos) << output_;
}

TEST_F(DesktopTest, AKeyInTheWindowPlaysTheWholeRunToTheCreditsWhichStayUntilAKey) {
  const ShownText& credits = Expected().credits;
  ASSERT_TRUE(RowStartsWith(credits.screen, -1, kLastCreditLine))
      << tests::TextScreenText(credits.screen);
  Start();
  ASSERT_FALSE(HasFatalFailure());
  Type(kKeyP);
  ASSERT_TRUE(WaitForOutput(kWaitMessage, 20s)) << output_ << errors_;
  // The whole intro takes 78 s.
  ASSERT_TRUE(WaitForOutput(kLastCreditLine, 150s)) << output_ << errors_;
  ASSERT_TRUE(WaitForEndedTitle(20s)) << "title: " << keyboard_.Title(window_);
  EXPECT_TRUE(StillRunning()) << "the last screen did not wait for a key";
  // Still the window the menu was in: one window for the whole run.
  EXPECT_EQ(keyboard_.WindowsOf(pid_), std::vector<XWindow>{window_});
  const fs::path shot = Screenshot(1);
  EXPECT_EQ(DifferenceFromScreen(shot, credits), 0u) << "pixels unlike the credits screen";
  EXPECT_TRUE(StillRunning()) << "F12 closed the last screen";
  Type(kKeySpace);
  EXPECT_EQ(Finish(20s), "exit 0") << errors_;
  EXPECT_EQ(output_.find(kEscapeLine), std::string::npos) << output_;
}

TEST_F(DesktopTest, EscapeInTheWindowGivesTheAbortScreenAndAKeyClosesItWithCode2) {
  const ShownText& abort = Expected().abort;
  ASSERT_TRUE(RowStartsWith(abort.screen, 0, kEscapeLine)) << tests::TextScreenText(abort.screen);
  Start();
  ASSERT_FALSE(HasFatalFailure());
  Type(kKeyP);
  ASSERT_TRUE(WaitForOutput(kWaitMessage, 20s)) << output_ << errors_;
  // Five seconds into the scenes, in mode 13h, where the intro looks for Escape.
  std::this_thread::sleep_for(5s);
  ASSERT_TRUE(StillRunning());
  Type(kKeyEscape);
  ASSERT_TRUE(WaitForOutput(kLastCreditLine, 20s)) << output_ << errors_;
  EXPECT_NE(output_.find(kEscapeLine), std::string::npos) << output_;
  ASSERT_TRUE(WaitForEndedTitle(20s)) << "title: " << keyboard_.Title(window_);
  EXPECT_TRUE(StillRunning()) << "the abort screen did not wait for a key";
  EXPECT_EQ(keyboard_.WindowsOf(pid_), std::vector<XWindow>{window_});
  const fs::path shot = Screenshot(1);
  EXPECT_EQ(DifferenceFromScreen(shot, abort), 0u) << "pixels unlike the abort screen";
  Type(kKeySpace);
  EXPECT_EQ(Finish(20s), "exit 2") << errors_;
}

}  // namespace
