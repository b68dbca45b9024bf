// The korvessa program itself, started as a user starts it: in a pseudo-terminal, from the data
// folder. A break at the menu or during the intro ends it with its code and the terminal as it
// was; a device chosen at the menu is heard; without keys or without a display it says so in one
// line and ends. Tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "pty_session.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

const std::string kProgram = std::string(KORVESSA_BINARY_DIR) + "/korvessa";
const std::string kDataFolder = std::string(KORVESSA_SOURCE_DIR) + "/data";
constexpr const char* kPrompt = "Select an output device : ";

// The exit code, or a description of how the child did not exit.
std::string Outcome(const std::optional<int>& status) {
  if (!status) return "still running after the time allowed";
  if (WIFEXITED(*status)) return "exit " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status));
  return "status " + std::to_string(*status);
}

class BinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kProgram)) << kProgram << " is not built";
  }
  // Silent sound output, so that the menu is the same on every machine.
  sdltest::ChildSetup InTerminal(sdltest::PseudoTerminal& terminal, const std::string& folder) {
    sdltest::ChildSetup setup;
    setup.program = kProgram;
    setup.folder = folder;
    setup.setEnv = {"SDL_AUDIODRIVER=dummy"};
    setup.terminal = &terminal;
    return setup;
  }
};

struct MenuBreakCase {
  const char* name;
  const char* typed;  // typed at the prompt, or null
  int signal;         // sent at the prompt, or 0
  int code;
};

class MenuBreakTest : public BinaryTest, public ::testing::WithParamInterface<MenuBreakCase> {};

TEST_P(MenuBreakTest, EndsWithItsCodeAndTheTerminalAsItWas) {
  const MenuBreakCase& c = GetParam();
  const support::TempDir folder;
  sdltest::PseudoTerminal terminal;
  const termios before = terminal.Mode();
  const pid_t pid = sdltest::StartChild(InTerminal(terminal, folder.Path().string()));
  ASSERT_TRUE(terminal.WaitFor(kPrompt, 20s)) << terminal.Output();
  const termios during = terminal.Mode();
  if (c.typed != nullptr) terminal.Type(c.typed);
  if (c.signal != 0) kill(pid, c.signal);
  const std::optional<int> status = sdltest::WaitForChild(pid, &terminal, 20s);
  EXPECT_EQ(Outcome(status), "exit " + std::to_string(c.code)) << terminal.Output();
  EXPECT_TRUE(sdltest::IsRawForKeys(during)) << sdltest::DescribeMode(during);
  const termios after = terminal.Mode();
  EXPECT_TRUE(sdltest::SameMode(after, before))
      << "before " << sdltest::DescribeMode(before) << ", after " << sdltest::DescribeMode(after);
}

INSTANTIATE_TEST_SUITE_P(Ways, MenuBreakTest,
                         ::testing::Values(MenuBreakCase{"CtrlC", "\x03", 0, 130},
                                           MenuBreakCase{"Sigint", nullptr, SIGINT, 130},
                                           MenuBreakCase{"Sigterm", nullptr, SIGTERM, 143},
                                           MenuBreakCase{"Sighup", nullptr, SIGHUP, 129}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(BinaryTest, SigtermDuringTheIntroEndsItWithTheTerminalAsItWas) {
  ASSERT_TRUE(std::filesystem::exists(kDataFolder + "/korvessa.002")) << "data files not made";
  sdltest::PseudoTerminal terminal;
  const termios before = terminal.Mode();
  const pid_t pid = sdltest::StartChild(InTerminal(terminal, kDataFolder));
  ASSERT_TRUE(terminal.WaitFor(kPrompt, 20s)) << terminal.Output();
  terminal.Type("p");
  ASSERT_TRUE(terminal.WaitFor("Please wait while initializing...", 20s)) << terminal.Output();
  // Into the first scene, with the window open (the precomputation takes a fraction of this).
  std::this_thread::sleep_for(1500ms);
  kill(pid, SIGTERM);
  const std::optional<int> status = sdltest::WaitForChild(pid, &terminal, 20s);
  EXPECT_EQ(Outcome(status), "exit 143") << terminal.Output();
  EXPECT_TRUE(sdltest::SameMode(terminal.Mode(), before));
  EXPECT_EQ(terminal.Output().find("Greetings"), std::string::npos) << "the intro had ended";
}

TEST_F(BinaryTest, EscapeTypedInTheTerminalEndsTheIntroWithItsAbortScreen) {
  ASSERT_TRUE(std::filesystem::exists(kDataFolder + "/korvessa.002")) << "data files not made";
  sdltest::PseudoTerminal terminal;
  const termios before = terminal.Mode();
  const pid_t pid = sdltest::StartChild(InTerminal(terminal, kDataFolder));
  ASSERT_TRUE(terminal.WaitFor(kPrompt, 20s)) << terminal.Output();
  terminal.Type("p");
  ASSERT_TRUE(terminal.WaitFor("Please wait while initializing...", 20s)) << terminal.Output();
  terminal.Type("\x1b");
  const std::optional<int> status = sdltest::WaitForChild(pid, &terminal, 30s);
  EXPECT_EQ(Outcome(status), "exit 2") << terminal.Output();
  EXPECT_NE(terminal.Output().find("Escape pressed - Intro terminated"), std::string::npos)
      << terminal.Output();
  EXPECT_TRUE(sdltest::SameMode(terminal.Mode(), before));
}

// True once the recording holds a sample far from silence.
bool Heard(const std::filesystem::path& recording) {
  const std::string bytes = support::ReadFile(recording);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                             static_cast<uint8_t>(bytes[i + 1]) << 8);
    if (sample > 500 || sample < -500) return true;
  }
  return false;
}

TEST_F(BinaryTest, WithADeviceChosenTheMusicIsHeardUntilSigtermEndsTheRun) {
  ASSERT_TRUE(std::filesystem::exists(kDataFolder + "/korvessa.001")) << "data files not made";
  const support::TempDir scratch;
  const std::filesystem::path recording = scratch.Path() / "sound.raw";
  sdltest::PseudoTerminal terminal;
  const termios before = terminal.Mode();
  sdltest::ChildSetup setup = InTerminal(terminal, kDataFolder);
  setup.setEnv = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + recording.string()};
  const pid_t pid = sdltest::StartChild(setup);
  ASSERT_TRUE(terminal.WaitFor(kPrompt, 20s)) << terminal.Output();
  terminal.Type("h");  // Sound Blaster
  // The music starts after the noise opener, some seconds in.
  const auto end = std::chrono::steady_clock::now() + 60s;
  bool heard = false;
  while (!heard && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(250ms);
    terminal.Drain();
    heard = Heard(recording);
  }
  EXPECT_TRUE(heard) << "the recording stayed silent";
  kill(pid, SIGTERM);
  const std::optional<int> status = sdltest::WaitForChild(pid, &terminal, 20s);
  EXPECT_EQ(Outcome(status), "exit 143") << terminal.Output();
  EXPECT_TRUE(sdltest::SameMode(terminal.Mode(), before));
}

TEST_F(BinaryTest, StandardInputAtEndOfFileEndsAtTheMenuWithOneErrorLine) {
  const support::TempDir folder;
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  sdltest::ChildSetup setup;
  setup.program = kProgram;
  setup.folder = folder.Path().string();
  setup.setEnv = {"SDL_AUDIODRIVER=dummy"};
  setup.stdoutFd = out[1];
  setup.stderrFd = err[1];
  const pid_t pid = sdltest::StartChild(setup);  // standard input: /dev/null
  close(out[1]);
  close(err[1]);
  const std::string output = sdltest::ReadAll(out[0]);
  const std::string errors = sdltest::ReadAll(err[0]);
  close(out[0]);
  close(err[0]);
  EXPECT_EQ(Outcome(sdltest::WaitForChild(pid, nullptr, 20s)), "exit 66");
  EXPECT_NE(output.find(kPrompt), std::string::npos) << output;
  EXPECT_EQ(output.find("\x1b"), std::string::npos) << "terminal codes written to a pipe";
  EXPECT_NE(errors.find("standard input has ended"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

TEST_F(BinaryTest, WithoutADisplayItSaysSoBeforeTheMenu) {
  const support::TempDir folder;
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  sdltest::ChildSetup setup;
  setup.program = kProgram;
  setup.folder = folder.Path().string();
  setup.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  setup.setEnv = {"SDL_AUDIODRIVER=dummy"};
  setup.stdoutFd = out[1];
  setup.stderrFd = err[1];
  const pid_t pid = sdltest::StartChild(setup);
  close(out[1]);
  close(err[1]);
  const std::string output = sdltest::ReadAll(out[0]);
  const std::string errors = sdltest::ReadAll(err[0]);
  close(out[0]);
  close(err[0]);
  EXPECT_EQ(Outcome(sdltest::WaitForChild(pid, nullptr, 20s)), "exit 69");
  EXPECT_EQ(output, "");
  EXPECT_NE(errors.find("no display"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

}  // namespace
