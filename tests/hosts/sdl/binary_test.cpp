// The korvessa program itself, started as a user starts it: in a pseudo-terminal, from the data
// folder. Every way of breaking off a run (keys, signals, the terminal closed), at the menu and at
// moments through the intro, ends it with its code, one line saying why, the sound gone and the
// terminal as it was; standard input that ends or is no terminal leaves the menu waiting for a key
// in the window, without a busy wait or an error; Escape ends the intro with its abort screen,
// which stays until a key; without a display it says so, and a display that goes away ends the run
// with the display's code; a standard stream closed at start or a closed pipe as output leaves the
// run as it would be with that stream at /dev/null. Tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "pace.h"
#include "pty_session.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "x_keyboard.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kProgram = std::string(KORVESSA_BINARY_DIR) + "/korvessa";
const std::string kDataFolder = std::string(KORVESSA_SOURCE_DIR) + "/data";
constexpr const char* kPrompt = "Select an output device : ";
constexpr const char* kWaitMessage = "Please wait while initializing...";
constexpr const char* kStatsLine = "korvessa: stats: ";
constexpr const char* kDestroyedLine =
    "korvessa: the window was closed (destroyed by another program)\n";

// The exit code, or a description of how the child did not exit.
std::string Outcome(const std::optional<int>& status) {
  if (!status) return "still running after the time allowed";
  if (WIFEXITED(*status)) return "exit " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status));
  return "status " + std::to_string(*status);
}

int64_t FileSize(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// True once the recording holds a sample far from silence.
bool Heard(const std::filesystem::path& recording) {
  const std::string bytes = tests::ReadFile(recording);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                             static_cast<uint8_t>(bytes[i + 1]) << 8);
    if (sample > 500 || sample < -500) return true;
  }
  return false;
}

// The number after "name=" in the stats line, or -1.
double StatsField(const std::string& errors, const std::string& name) {
  const size_t line = errors.find(kStatsLine);
  if (line == std::string::npos) return -1;
  const size_t at = errors.find(" " + name + "=", line);
  if (at == std::string::npos) return -1;
  return std::stod(errors.substr(at + name.size() + 2));
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class BinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kProgram)) << kProgram << " is not built";
  }
  // Silent sound output, so that the menu is the same on every machine.
  tests::sdl::ChildSetup InTerminal(tests::sdl::PseudoTerminal& terminal,
                                    const std::string& folder) {
    tests::sdl::ChildSetup setup;
    setup.program = kProgram;
    setup.folder = folder;
    setup.setEnv = {"SDL_AUDIODRIVER=dummy"};
    setup.unsetEnv = {"KORVESSA_STATS"};
    setup.terminal = &terminal;
    return setup;
  }
};

// One way of breaking off a run, at one moment.
struct BreakCase {
  const char* name;
  double afterKey;      // seconds after the menu key ("h", the Sound Blaster); < 0: at the menu
  const char* typed;    // typed on the terminal, or null
  int signal;           // sent to the process, or 0
  bool closeTerminal;   // the terminal's master side closed (a terminal window closed)
  int code;             // the exit code
  const char* message;  // in the one line that says why
  bool destroyWindow;   // the window destroyed by another X client (`xdotool windowclose`)
};

// What became of one case, gathered while the program runs and checked once it has ended.
struct BreakResult {
  std::string failure;  // set when the case could not be carried out
  std::string outcome;
  std::string terminalOutput;
  std::string errors;
  termios before{}, during{}, after{};
  std::string sttyBefore, sttyAfter;
  double breakToExitSeconds = -1;
  int64_t soundAtBreak = -1, soundAtExit = -1, soundLater = -1;
  bool heard = false;
  double cpuSeconds = -1;
  double aliveSeconds = -1;
};

// Runs one case: the program in its own terminal with the sound going to a file and its figures
// asked for; its standard error goes to a pipe, which outlives a terminal that is closed.
BreakResult RunBreakCase(const BreakCase& c, const std::filesystem::path& scratch) {
  BreakResult r;
  tests::sdl::PseudoTerminal terminal;
  const std::filesystem::path recording = scratch / (std::string(c.name) + ".raw");
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) {
    r.failure = "no pipe";
    return r;
  }
  r.before = terminal.Mode();
  r.sttyBefore = terminal.SttyState();
  tests::sdl::ChildSetup setup;
  setup.program = kProgram;
  setup.folder = kDataFolder;
  setup.setEnv = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + recording.string(),
                  "KORVESSA_STATS=1"};
  setup.terminal = &terminal;
  setup.stderrFd = errors[1];
  const Clock::time_point started = Clock::now();
  const pid_t pid = tests::sdl::StartChild(setup);
  close(errors[1]);

  const auto finish = [&](std::optional<int> status, const rusage& usage) {
    r.outcome = Outcome(status);
    r.errors = tests::sdl::ReadAll(errors[0]);
    close(errors[0]);
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.aliveSeconds = Seconds(Clock::now() - started);
    r.terminalOutput = terminal.Output();
  };
  rusage usage{};
  if (!terminal.WaitFor(kPrompt, 40s)) {
    r.failure = "no menu";
    kill(pid, SIGKILL);
    finish(tests::sdl::WaitForChild(pid, &terminal, 20s, &usage), usage);
    return r;
  }
  r.during = terminal.Mode();
  if (c.afterKey >= 0) {
    terminal.Type("h");
    const Clock::time_point keyAt = Clock::now();
    if (!terminal.WaitFor(kWaitMessage, 20s)) r.failure = "no wait message";
    const Clock::time_point moment = keyAt + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(c.afterKey));
    while (r.failure.empty() && Clock::now() < moment) {
      std::this_thread::sleep_for(50ms);
      terminal.Drain();
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        r.failure = "ended by itself before the break: " + Outcome(status);
        r.errors = tests::sdl::ReadAll(errors[0]);
        close(errors[0]);
        return r;
      }
    }
  }
  r.soundAtBreak = FileSize(recording);
  const Clock::time_point breakAt = Clock::now();
  if (c.typed != nullptr) terminal.Type(c.typed);
  if (c.signal != 0) kill(pid, c.signal);
  if (c.closeTerminal) terminal.CloseMaster();
  if (c.destroyWindow) r.failure = tests::sdl::DestroyWindowOf(pid);
  const std::optional<int> status = tests::sdl::WaitForChild(pid, &terminal, 20s, &usage);
  r.breakToExitSeconds = Seconds(Clock::now() - breakAt);
  r.soundAtExit = FileSize(recording);
  std::this_thread::sleep_for(300ms);
  r.soundLater = FileSize(recording);
  r.heard = Heard(recording);
  finish(status, usage);
  r.after = terminal.Mode();
  if (!c.closeTerminal) r.sttyAfter = terminal.SttyState();
  return r;
}

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class ProgramBreakTest : public BinaryTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(ProgramBreakTest, EndsWithItsCodeAMessageNoSoundAndTheTerminalAsItWas) {
  const BreakCase& c = GetParam();
  ASSERT_TRUE(std::filesystem::exists(kDataFolder + "/korvessa.006")) << "data files not made";
  const tests::TempDir scratch;
  const BreakResult r = RunBreakCase(c, scratch.Path());
  ASSERT_EQ(r.failure, "") << r.terminalOutput << r.errors;
  EXPECT_EQ(r.outcome, "exit " + std::to_string(c.code)) << r.terminalOutput << r.errors;
  if (tests::sdl::kPaceAsserted) {
    EXPECT_LT(r.breakToExitSeconds, 3.0) << "slow to stop";
  }
  // One line says why, and the run's figures follow; nothing about a cut-off.
  EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
  EXPECT_EQ(r.errors.find("did not stop"), std::string::npos) << r.errors;
  EXPECT_EQ(r.errors.find("X Error"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find(kStatsLine), std::string::npos) << r.errors;
  EXPECT_TRUE(tests::sdl::IsRawForKeys(r.during)) << tests::sdl::DescribeMode(r.during);
  if (c.afterKey >= 2) {
    // The intro was running all along: a retrace for each of its frames since the mode switch.
    if (tests::sdl::kPaceAsserted) {
      EXPECT_GE(StatsField(r.errors, "frames"), (c.afterKey - 1.5) * 70) << r.errors;
    }
    EXPECT_EQ(r.terminalOutput.find("Greetings"), std::string::npos) << "the intro had ended";
  }
  if (c.afterKey >= 12) {
    EXPECT_TRUE(r.heard) << "the music never played";
    EXPECT_GT(StatsField(r.errors, "audio_callbacks"), 0) << r.errors;
  }
  // The sound device went with the process: the recording is complete and grows no more.
  EXPECT_GT(r.soundAtBreak, 0);
  EXPECT_GE(r.soundAtExit, r.soundAtBreak);
  EXPECT_EQ(r.soundLater, r.soundAtExit);
  if (c.closeTerminal) return;  // the terminal is gone: there is nothing left to restore
  EXPECT_TRUE(tests::sdl::SameMode(r.after, r.before))
      << "before " << tests::sdl::DescribeMode(r.before) << ", after "
      << tests::sdl::DescribeMode(r.after);
  EXPECT_EQ(r.sttyAfter, r.sttyBefore);
  EXPECT_FALSE(r.sttyBefore.empty());
}

// The moments: at the menu; 2 s in, the noise opener; 12 s, the hold of the first picture; 62 s,
// the torus. Each case is a test of its own, so that CTest runs them side by side.
INSTANTIATE_TEST_SUITE_P(
    Moments, ProgramBreakTest,
    ::testing::Values(
        BreakCase{"MenuCtrlC", -1, "\x03", 0, false, 130,
                  "korvessa: interrupted (Ctrl+C or SIGINT)", false},
        BreakCase{"MenuSigint", -1, nullptr, SIGINT, false, 130,
                  "korvessa: interrupted (Ctrl+C or SIGINT)", false},
        BreakCase{"MenuSigterm", -1, nullptr, SIGTERM, false, 143, "korvessa: terminated (SIGTERM)",
                  false},
        BreakCase{"MenuSighup", -1, nullptr, SIGHUP, false, 129, "korvessa: hung up (SIGHUP)",
                  false},
        BreakCase{"MenuTerminalClosed", -1, nullptr, 0, true, 129, "korvessa: hung up (SIGHUP)",
                  false},
        BreakCase{"OpenerCtrlC", 2, "\x03", 0, false, 130,
                  "korvessa: interrupted (Ctrl+C or SIGINT)", false},
        BreakCase{"HoldSigint", 12, nullptr, SIGINT, false, 130,
                  "korvessa: interrupted (Ctrl+C or SIGINT)", false},
        BreakCase{"HoldSigterm", 12, nullptr, SIGTERM, false, 143, "korvessa: terminated (SIGTERM)",
                  false},
        BreakCase{"HoldSighup", 12, nullptr, SIGHUP, false, 129, "korvessa: hung up (SIGHUP)",
                  false},
        BreakCase{"HoldTerminalClosed", 12, nullptr, 0, true, 129, "korvessa: hung up (SIGHUP)",
                  false},
        BreakCase{"TorusSighup", 62, nullptr, SIGHUP, false, 129, "korvessa: hung up (SIGHUP)",
                  false},
        BreakCase{"TorusSigint", 62, nullptr, SIGINT, false, 130,
                  "korvessa: interrupted (Ctrl+C or SIGINT)", false},
        BreakCase{"TorusSigterm", 62, nullptr, SIGTERM, false, 143,
                  "korvessa: terminated (SIGTERM)", false},
        BreakCase{"MenuWindowDestroyed", -1, nullptr, 0, false, 130, kDestroyedLine, true},
        BreakCase{"OpenerWindowDestroyed", 3, nullptr, 0, false, 130, kDestroyedLine, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(BinaryTest, EscapeTypedInTheTerminalEndsTheIntroWithItsAbortScreen) {
  ASSERT_TRUE(std::filesystem::exists(kDataFolder + "/korvessa.002")) << "data files not made";
  tests::sdl::PseudoTerminal terminal;
  const termios before = terminal.Mode();
  const pid_t pid = tests::sdl::StartChild(InTerminal(terminal, kDataFolder));
  ASSERT_TRUE(terminal.WaitFor(kPrompt, 20s)) << terminal.Output();
  terminal.Type("p");
  ASSERT_TRUE(terminal.WaitFor(kWaitMessage, 20s)) << terminal.Output();
  terminal.Type("\x1b");
  // The abort screen and the credits stay in the window until a key, here one on the terminal.
  ASSERT_TRUE(terminal.WaitFor("Velvet Static, winter 1996", 20s)) << terminal.Output();
  terminal.Type("x");
  const std::optional<int> status = tests::sdl::WaitForChild(pid, &terminal, 30s);
  EXPECT_EQ(Outcome(status), "exit 2") << terminal.Output();
  EXPECT_NE(terminal.Output().find("Escape pressed - Intro terminated"), std::string::npos)
      << terminal.Output();
  EXPECT_TRUE(tests::sdl::SameMode(terminal.Mode(), before));
}

// How standard input gives out at the menu.
enum class InputEnd {
  kNullDevice,       // /dev/null: at its end from the start
  kEmptyPipe,        // a pipe whose writer has gone: no data, then its end
  kPipeClosedLater,  // a pipe that stays open and silent for two seconds, then closes
};

struct InputEndCase {
  const char* name;
  InputEnd end;
};

class InputEndTest : public BinaryTest, public ::testing::WithParamInterface<InputEndCase> {};

TEST_P(InputEndTest, LeavesTheMenuWaitingForTheWindowWithoutBusyWaiting) {
  const InputEndCase& c = GetParam();
  int in[2], out[2], err[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  tests::sdl::ChildSetup setup;
  setup.program = kProgram;
  setup.folder = kDataFolder;
  setup.setEnv = {"SDL_AUDIODRIVER=dummy"};
  setup.unsetEnv = {"KORVESSA_STATS"};  // no line but the sound output's and the break's
  if (c.end != InputEnd::kNullDevice) setup.stdinFd = in[0];  // otherwise /dev/null
  setup.stdoutFd = out[1];
  setup.stderrFd = err[1];
  const pid_t pid = tests::sdl::StartChild(setup);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (c.end != InputEnd::kPipeClosedLater) close(in[1]);

  std::string output;
  ASSERT_TRUE(tests::sdl::ReadUntil(out[0], kPrompt, 20s, output)) << output;
  // Two seconds at the menu with standard input open, then two more after it has ended: the
  // menu waits for the window's keys all along, asleep but for the cursor's blink.
  double waitingCpu[2] = {0, 0};
  for (int half = 0; half < 2; ++half) {
    const double cpuBefore = tests::sdl::ProcessCpuSeconds(pid);
    std::this_thread::sleep_for(2s);
    waitingCpu[half] = tests::sdl::ProcessCpuSeconds(pid) - cpuBefore;
    if (half == 0 && c.end == InputEnd::kPipeClosedLater) close(in[1]);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended at the menu: " << Outcome(status);
  kill(pid, SIGTERM);
  rusage usage{};
  const std::string outcome = Outcome(tests::sdl::WaitForChild(pid, nullptr, 20s, &usage));
  output += tests::sdl::ReadAll(out[0]);
  const std::string errors = tests::sdl::ReadAll(err[0]);
  close(out[0]);
  close(err[0]);
  EXPECT_EQ(outcome, "exit 143") << errors;
  EXPECT_EQ(output.find(kWaitMessage), std::string::npos) << output;
  EXPECT_EQ(output.find("\x1b"), std::string::npos) << "terminal codes written to a pipe";
  // The dummy sound driver's line at start-up, then the break's.
  EXPECT_EQ(errors,
            "korvessa: no sound output (SDL's audio driver is \"dummy\", which plays nowhere), so "
            "the menu can offer only \"PC Speaker\" and \"No sound\"\n"
            "korvessa: terminated (SIGTERM)\n");
  // A busy wait would take the whole two seconds. Under ThreadSanitizer its own thread and the
  // slower cursor blink take a few hundredths more, which the bound there allows.
  const double allowed = tests::sdl::kPaceAsserted ? 0.04 : 0.4;
  for (const double cpu : waitingCpu) {
    EXPECT_LT(cpu, allowed) << "CPU seconds used while waiting two seconds at the menu";
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, InputEndTest,
                         ::testing::Values(InputEndCase{"NullDevice", InputEnd::kNullDevice},
                                           InputEndCase{"EmptyPipe", InputEnd::kEmptyPipe},
                                           InputEndCase{"PipeClosedLater",
                                                        InputEnd::kPipeClosedLater}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(BinaryTest, WithoutADisplayItSaysSoBeforeTheMenu) {
  const tests::TempDir folder;
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  tests::sdl::ChildSetup setup;
  setup.program = kProgram;
  setup.folder = folder.Path().string();
  setup.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "KORVESSA_STATS"};
  setup.setEnv = {"SDL_AUDIODRIVER=dummy"};
  setup.stdoutFd = out[1];
  setup.stderrFd = err[1];
  const pid_t pid = tests::sdl::StartChild(setup);
  close(out[1]);
  close(err[1]);
  const std::string output = tests::sdl::ReadAll(out[0]);
  const std::string errors = tests::sdl::ReadAll(err[0]);
  close(out[0]);
  close(err[0]);
  EXPECT_EQ(Outcome(tests::sdl::WaitForChild(pid, nullptr, 20s)), "exit 69");
  EXPECT_EQ(output, "");
  EXPECT_NE(errors.find("no display"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

// A standard stream that is not there, as a careless shell line leaves it.
struct StreamCase {
  const char* name;
  int closedFd;       // closed when the program starts (`<&-`, `>&-`, `2>&-`), or -1
  bool outputBroken;  // standard output a pipe whose reader has gone, as after `| head -c1`
  const char* keys;   // on standard input, which then ends (unless it is the one closed)
  bool terminate;     // SIGTERM five seconds after start, well into the intro
  int code;
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class StreamTest : public BinaryTest, public ::testing::WithParamInterface<StreamCase> {};

// Each of these once either hung for good (the console written into the X connection, or the X
// socket read as the keyboard) or ended at the mode switch with the picture-missing code (the X
// connection on descriptor 2, closed by the quieting of library messages).
TEST_P(StreamTest, RunsAsWithThatStreamAtDevNull) {
  const StreamCase& c = GetParam();
  ASSERT_TRUE(std::filesystem::exists(kDataFolder + "/korvessa.006")) << "data files not made";
  int in[2], out[2], err[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  tests::sdl::ChildSetup setup;
  setup.program = kProgram;
  setup.folder = kDataFolder;
  setup.setEnv = {"SDL_AUDIODRIVER=dummy", "KORVESSA_STATS=1"};
  setup.stdinFd = in[0];
  setup.stdoutFd = out[1];
  setup.stderrFd = err[1];
  if (c.closedFd >= 0) setup.closedFds = {c.closedFd};
  if (c.outputBroken) close(out[0]);
  if (c.keys != nullptr) {
    ASSERT_EQ(write(in[1], c.keys, std::strlen(c.keys)), static_cast<ssize_t>(std::strlen(c.keys)));
  }
  close(in[1]);
  const Clock::time_point started = Clock::now();
  const pid_t pid = tests::sdl::StartChild(setup);
  close(in[0]);
  close(out[1]);
  close(err[1]);

  std::string early;  // how it ended, when it ended before the signal
  if (c.terminate) {
    while (Clock::now() < started + 5s && early.empty()) {
      std::this_thread::sleep_for(50ms);
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) early = Outcome(status);
    }
    if (early.empty()) kill(pid, SIGTERM);
  }
  // Generous: a run that hangs is killed and reported, not waited for.
  const std::string outcome = early.empty() ? Outcome(tests::sdl::WaitForChild(pid, nullptr, 30s))
                                            : "ended by itself before SIGTERM: " + early;
  const std::string output = c.outputBroken ? std::string() : tests::sdl::ReadAll(out[0]);
  const std::string errors = tests::sdl::ReadAll(err[0]);
  if (!c.outputBroken) close(out[0]);
  close(err[0]);

  EXPECT_EQ(outcome, "exit " + std::to_string(c.code)) << errors;
  if (c.closedFd != 1 && !c.outputBroken) {
    EXPECT_NE(output.find(kPrompt), std::string::npos) << output;
    if (c.keys != nullptr) {
      EXPECT_NE(output.find(kWaitMessage), std::string::npos) << output;
    }
  }
  if (c.closedFd != 2) {
    const char* why =
        c.terminate ? "korvessa: terminated (SIGTERM)" : "korvessa: standard input has ended";
    EXPECT_NE(errors.find(why), std::string::npos) << errors;
    EXPECT_EQ(errors.find("XIO"), std::string::npos) << errors;
    // Past the mode switch: the intro's retraces were counted until the signal.
    if (c.terminate && c.keys != nullptr) {
      EXPECT_GT(StatsField(errors, "frames"), 70) << errors;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, StreamTest,
                         ::testing::Values(StreamCase{"InputClosed", 0, false, nullptr, true, 143},
                                           StreamCase{"OutputClosed", 1, false, "p", true, 143},
                                           StreamCase{"ErrorClosed", 2, false, "p", true, 143},
                                           StreamCase{"OutputABrokenPipe", -1, true, "p", true,
                                                      143}),
                         [](const auto& test) { return std::string(test.param.name); });

// An X server of the test's own, which it can take away in the middle of a run.
class PrivateXServer {
 public:
  PrivateXServer() {
    const std::string xvfb = tests::FindProgram("Xvfb");
    if (xvfb.empty()) return;
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    tests::sdl::ChildSetup setup;
    setup.program = xvfb;
    setup.folder = "/";
    // -displayfd: the server chooses a free display number and writes it once it accepts
    // connections.
    setup.arguments = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
    setup.stdoutFd = ready[1];
    pid_ = tests::sdl::StartChild(setup);
    close(ready[1]);
    std::string number;
    tests::sdl::ReadUntil(ready[0], "\n", 20s, number);
    close(ready[0]);
    if (!number.empty() && number.back() == '\n')
      display_ = ":" + number.substr(0, number.size() - 1);
  }
  ~PrivateXServer() { Kill(); }
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // ":N", empty when the server did not start.
  const std::string& Display() const { return display_; }
  // The server dies at once, as a crashed one does, dropping every connection.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    tests::sdl::WaitForChild(pid_, nullptr, 10s);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST_F(BinaryTest, ADisplayThatGoesAwayEndsTheRunWithTheDisplaysCode) {
  ASSERT_TRUE(std::filesystem::exists(kDataFolder + "/korvessa.006")) << "data files not made";
  const tests::TempDir scratch;
  const std::filesystem::path recording = scratch.Path() / "sound.raw";
  PrivateXServer server;
  ASSERT_NE(server.Display(), "") << "no X server of the test's own";
  tests::sdl::PseudoTerminal terminal;
  const std::string sttyBefore = terminal.SttyState();
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  tests::sdl::ChildSetup setup = InTerminal(terminal, kDataFolder);
  setup.setEnv = {"DISPLAY=" + server.Display(), "SDL_AUDIODRIVER=disk",
                  "SDL_DISKAUDIOFILE=" + recording.string()};
  setup.unsetEnv = {"KORVESSA_STATS", "XAUTHORITY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  setup.stderrFd = err[1];
  const pid_t pid = tests::sdl::StartChild(setup);
  close(err[1]);
  tests::sdl::TypeAtPrompt(terminal, kPrompt, "h");
  EXPECT_TRUE(terminal.WaitFor(kWaitMessage, 20s)) << terminal.Output();
  // Into the opener, with the window open and the music going.
  const Clock::time_point until = Clock::now() + 4s;
  while (Clock::now() < until) {
    terminal.Drain();
    std::this_thread::sleep_for(50ms);
  }
  server.Kill();
  const std::string outcome = Outcome(tests::sdl::WaitForChild(pid, &terminal, 20s));
  const int64_t soundAtExit = FileSize(recording);
  std::this_thread::sleep_for(300ms);
  const std::string errors = tests::sdl::ReadAll(err[0]);
  close(err[0]);

  EXPECT_EQ(outcome, "exit 69") << errors;
  EXPECT_NE(errors.find("korvessa: the display went away"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_GT(soundAtExit, 0) << "the sound device was never opened";
  EXPECT_EQ(FileSize(recording), soundAtExit) << "sound went on after the exit";
  EXPECT_EQ(terminal.SttyState(), sttyBefore);
  EXPECT_FALSE(sttyBefore.empty());
}

// One way the last screen goes away once the program has ended (here after Escape, with code 2).
enum class LastScreenEnd { kXServerGone, kWindowDestroyed, kSigterm, kSigint, kTerminalKey };

struct LastScreenCase {
  const char* name;
  LastScreenEnd end;
  const char* message;  // in the one line that says why, or null for no line
};

void PrintTo(const LastScreenCase& c, std::ostream* out) { *out << c.name; }

class LastScreenCodeTest : public BinaryTest,
                           public ::testing::WithParamInterface<LastScreenCase> {};

// The program has ended by then: its code stands whatever closes its last screen, the display
// going away included.
TEST_P(LastScreenCodeTest, TheEndedProgramsCodeStands) {
  const LastScreenCase& c = GetParam();
  ASSERT_TRUE(std::filesystem::exists(kDataFolder + "/korvessa.006")) << "data files not made";
  PrivateXServer server;
  ASSERT_NE(server.Display(), "") << "no X server of the test's own";
  tests::sdl::PseudoTerminal terminal;
  const std::string sttyBefore = terminal.SttyState();
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  tests::sdl::ChildSetup setup = InTerminal(terminal, kDataFolder);
  const tests::TempDir scratch;
  setup.setEnv = {"DISPLAY=" + server.Display(), "SDL_AUDIODRIVER=disk",
                  "SDL_DISKAUDIOFILE=" + (scratch.Path() / "sound.raw").string()};
  setup.unsetEnv = {"KORVESSA_STATS", "XAUTHORITY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  setup.stderrFd = err[1];
  const pid_t pid = tests::sdl::StartChild(setup);
  close(err[1]);
  tests::sdl::TypeAtPrompt(terminal, kPrompt, "p");
  ASSERT_TRUE(terminal.WaitFor(kWaitMessage, 20s)) << terminal.Output();
  terminal.Type("\x1b");
  // The abort screen and the credits, then the last screen waits for a key.
  ASSERT_TRUE(terminal.WaitFor("Velvet Static, winter 1996", 20s)) << terminal.Output();
  const Clock::time_point until = Clock::now() + 1s;
  while (Clock::now() < until) {
    terminal.Drain();
    std::this_thread::sleep_for(50ms);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the last screen did not stay";
  std::string failure;
  switch (c.end) {
    case LastScreenEnd::kXServerGone:
      server.Kill();
      break;
    case LastScreenEnd::kWindowDestroyed:
      failure = tests::sdl::DestroyWindowOf(pid, server.Display());
      break;
    case LastScreenEnd::kSigterm:
      kill(pid, SIGTERM);
      break;
    case LastScreenEnd::kSigint:
      kill(pid, SIGINT);
      break;
    case LastScreenEnd::kTerminalKey:
      terminal.Type(" ");
      break;
  }
  const std::string outcome = Outcome(tests::sdl::WaitForChild(pid, &terminal, 20s));
  const std::string errors = tests::sdl::ReadAll(err[0]);
  close(err[0]);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(outcome, "exit 2") << errors;
  if (c.message != nullptr) {
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  } else {
    EXPECT_EQ(errors, "");
  }
  EXPECT_EQ(errors.find("X Error"), std::string::npos) << errors;
  EXPECT_EQ(terminal.SttyState(), sttyBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LastScreenCodeTest,
    ::testing::Values(LastScreenCase{"XServerGone", LastScreenEnd::kXServerGone,
                                     "korvessa: the display went away"},
                      LastScreenCase{"WindowDestroyed", LastScreenEnd::kWindowDestroyed, nullptr},
                      LastScreenCase{"Sigterm", LastScreenEnd::kSigterm,
                                     "korvessa: terminated (SIGTERM)"},
                      LastScreenCase{"Sigint", LastScreenEnd::kSigint,
                                     "korvessa: interrupted (Ctrl+C or SIGINT)"},
                      LastScreenCase{"TerminalKey", LastScreenEnd::kTerminalKey, nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
