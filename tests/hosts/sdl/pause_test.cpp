// The pause, on the korvessa program started as from the desktop (no terminal, keys typed into its
// window): Pause stops the emulated clock and the sound together and Ctrl+P goes on where they
// stopped, at the menu, in a hold, in the torus and near the end. The screens of a paused run, as
// its frame log records them, are those of a run without a pause (the virtual-time runner's), its
// figures show no lateness and no gap of the pause's length, the title says it is paused, the
// sound is silent meanwhile, and a break while paused still ends the run at once with its code.
// Tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pace.h"
#include "pty_session.h"
#include "support/temp_dir.h"
#include "x_keyboard.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kProgram = std::string(KORVESSA_BINARY_DIR) + "/korvessa";
const std::string kCapture = std::string(KORVESSA_BINARY_DIR) + "/korvessa-capture";
const fs::path kDataFolder = fs::path(KORVESSA_SOURCE_DIR) / "data";
constexpr const char* kPrompt = "Select an output device : ";
constexpr const char* kWaitMessage = "Please wait while initializing...";
constexpr const char* kLastCreditLine = "Velvet Static, winter 1996";
constexpr const char* kStatsLine = "korvessa: stats: ";

// X11's keysyms.
constexpr unsigned long kKeyH = 0x68;
constexpr unsigned long kKeyP = 0x70;
constexpr unsigned long kKeyC = 0x63;
constexpr unsigned long kKeyPause = 0xff13;
constexpr unsigned long kKeyControl = 0xffe3;

constexpr auto kPauseLength = 2s;

std::string Outcome(const std::optional<int>& status) {
  if (!status) return "still running after the time allowed (killed)";
  if (WIFEXITED(*status)) return "exit " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status));
  return "status " + std::to_string(*status);
}

// A frame log's screens: each screen hash once for as long as it stands, with the milliseconds
// of the line where it first stood.
struct Screens {
  std::vector<std::string> hashes;
  std::vector<int64_t> firstMs;
};

Screens DistinctScreens(const std::string& log) {
  Screens screens;
  std::istringstream lines(log);
  int64_t frame = 0, ms = 0;
  std::string screen, dac;
  while (lines >> frame >> ms >> screen >> dac) {
    if (!screens.hashes.empty() && screens.hashes.back() == screen) continue;
    screens.hashes.push_back(screen);
    screens.firstMs.push_back(ms);
  }
  return screens;
}

// The screens of the whole intro with no pause, from the virtual-time runner with the same key.
const Screens& Reference() {
  static const Screens screens = [] {
    const tests::TempDir scratch;
    const fs::path log = scratch.Path() / "reference.log";
    tests::sdl::ChildSetup setup;
    setup.program = kCapture;
    setup.arguments = {"--dir", kDataFolder.string(), "--keys", "h", "--frame-log", log.string()};
    setup.folder = scratch.Path().string();
    const pid_t pid = tests::sdl::StartChild(setup);
    const std::string outcome = Outcome(tests::sdl::WaitForChild(pid, nullptr, 60s));
    EXPECT_EQ(outcome, "exit 0") << "the runner's reference run";
    return DistinctScreens(tests::ReadFile(log));
  }();
  return screens;
}

// The number after "name=" in the stats line, or -1.
double StatsField(const std::string& errors, const std::string& name) {
  const size_t line = errors.find(kStatsLine);
  if (line == std::string::npos) return -1;
  const size_t at = errors.find(" " + name + "=", line);
  if (at == std::string::npos) return -1;
  return std::stod(errors.substr(at + name.size() + 2));
}

int64_t FileSize(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// The largest sample, as a magnitude, of the recording's bytes from `from` to `to`.
int Loudest(const fs::path& recording, int64_t from, int64_t to) {
  const std::string bytes = tests::ReadFile(recording);
  int loudest = 0;
  for (int64_t i = from & ~int64_t{1}; i + 1 < to && i + 1 < static_cast<int64_t>(bytes.size());
       i += 2) {
    const auto sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                             static_cast<uint8_t>(bytes[i + 1]) << 8);
    loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
  }
  return loudest;
}

// The korvessa program in a folder of the test's own (also its home), no terminal, its sound
// recorded by SDL's disk driver, its figures and frame log asked for.
class PausedProgram {
 public:
  explicit PausedProgram(const std::vector<std::string>& extraArguments = {}) {
    recording_ = scratch_.Path() / "sound.raw";
    log_ = scratch_.Path() / "frames.log";
    if (!keyboard_.Error().empty()) {
      failure_ = keyboard_.Error();
      return;
    }
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      failure_ = "no pipes";
      return;
    }
    tests::sdl::ChildSetup setup;
    setup.program = kProgram;
    setup.arguments = {"--dir", kDataFolder.string(), "--frame-log", log_.string()};
    setup.arguments.insert(setup.arguments.end(), extraArguments.begin(), extraArguments.end());
    setup.folder = scratch_.Path().string();
    setup.setEnv = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + recording_.string(),
                    "KORVESSA_STATS=1", "HOME=" + scratch_.Path().string()};
    setup.unsetEnv = {"XDG_CONFIG_HOME"};
    setup.stdoutFd = out[1];
    setup.stderrFd = err[1];
    pid_ = tests::sdl::StartChild(setup);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (!tests::sdl::ReadUntil(out_, kPrompt, 30s, output_)) {
      failure_ = "no menu";
      return;
    }
    window_ = keyboard_.WaitForWindowOf(pid_, 20s);
    if (window_ == 0 || !keyboard_.Focus(window_, 10s)) {
      failure_ = "no window of the program's with the keyboard focus";
      return;
    }
    // The program focuses its input method once it has read the FocusIn.
    std::this_thread::sleep_for(500ms);
  }
  ~PausedProgram() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  PausedProgram(const PausedProgram&) = delete;
  PausedProgram& operator=(const PausedProgram&) = delete;

  const std::string& Failure() const { return failure_; }
  pid_t Pid() const { return pid_; }
  const fs::path& Recording() const { return recording_; }
  std::string Title() { return keyboard_.Title(window_); }
  bool Type(unsigned long keysym) { return keyboard_.Type(keysym); }
  bool TypeWithControl(unsigned long keysym) { return keyboard_.TypeWith(kKeyControl, keysym); }
  bool WaitForOutput(const char* text, std::chrono::milliseconds timeout) {
    return tests::sdl::ReadUntil(out_, text, timeout, output_);
  }
  // Sleeps for `length`, reading the program's output meanwhile; false when it ended.
  bool Stay(Clock::duration length) {
    const Clock::time_point until = Clock::now() + length;
    while (Clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  // Waits for the end; the outcome, with the output and errors read to their end.
  std::string Finish(std::chrono::milliseconds timeout) {
    if (!status_) status_ = tests::sdl::WaitForChild(pid_, nullptr, timeout);
    output_ += tests::sdl::ReadAll(out_);
    errors_ += tests::sdl::ReadAll(err_);
    return Outcome(status_);
  }
  const std::string& Errors() const { return errors_; }
  std::string FrameLog() const { return tests::ReadFile(log_); }
  bool FrameLogLeft() const { return fs::exists(log_); }

 private:
  tests::TempDir scratch_;
  fs::path recording_, log_;
  tests::sdl::XKeyboard keyboard_;
  std::string failure_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  int out_ = -1, err_ = -1;
  std::string output_, errors_;
  tests::sdl::XWindow window_ = 0;
};

// Where the pause comes and how the run ends.
struct PauseCase {
  const char* name;
  double afterKey;  // seconds after the menu key ("h", the Sound Blaster); < 0: at the menu
  bool playOn;      // the run plays to its end after the pause (0); otherwise Ctrl+C 3 s later
};

void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.name; }

class PauseTest : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PauseTest, StopsTheClockAndTheSoundTogetherAndGoesOnWhereTheyStopped) {
  const PauseCase& c = GetParam();
  ASSERT_TRUE(fs::exists(kDataFolder / "korvessa.006")) << "data files not made";
  const Screens& reference = Reference();
  ASSERT_GT(reference.hashes.size(), 1000u);
  PausedProgram program;
  ASSERT_EQ(program.Failure(), "");

  const auto pause = [&] {
    ASSERT_TRUE(program.Type(kKeyPause));
    // Standing still: the title says so, and the sound device plays silence from now on.
    const Clock::time_point end = Clock::now() + 5s;
    while (program.Title().find("paused") == std::string::npos && Clock::now() < end) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(program.Title().find("paused"), std::string::npos) << program.Title();
    ASSERT_TRUE(program.Stay(300ms)) << "ended while paused";
    const int64_t silentFrom = FileSize(program.Recording());
    ASSERT_TRUE(program.Stay(kPauseLength)) << "ended while paused";
    const int64_t silentTo = FileSize(program.Recording());
    if (c.afterKey >= 2) {
      EXPECT_GT(silentTo, silentFrom) << "the sound device stopped playing altogether";
      EXPECT_EQ(Loudest(program.Recording(), silentFrom, silentTo), 0) << "sound while paused";
    }
    ASSERT_TRUE(program.TypeWithControl(kKeyP));  // Ctrl+P goes on
  };

  if (c.afterKey < 0) {
    pause();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
  }
  ASSERT_TRUE(program.Type(kKeyH));
  const Clock::time_point keyAt = Clock::now();
  ASSERT_TRUE(program.WaitForOutput(kWaitMessage, 20s));
  if (c.afterKey >= 0) {
    ASSERT_TRUE(program.Stay(
        keyAt +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.afterKey)) -
        Clock::now()))
        << "ended before the pause: " << program.Finish(1s) << program.Errors();
    if (c.afterKey >= 2) {
      EXPECT_GT(Loudest(program.Recording(), 0, FileSize(program.Recording())), 500)
          << "no music before the pause";
    }
    pause();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
  }
  std::string outcome;
  if (c.playOn) {
    EXPECT_TRUE(program.WaitForOutput(kLastCreditLine, 120s));
    // The window closes at the end on its own: --close-at-end is not given, so a key closes it.
    program.Stay(1s);
    program.Type(kKeyC);
    outcome = program.Finish(20s);
    EXPECT_EQ(outcome, "exit 0") << program.Errors();
  } else {
    ASSERT_TRUE(program.Stay(3s)) << program.Finish(1s) << program.Errors();
    ASSERT_TRUE(program.TypeWithControl(kKeyC));
    outcome = program.Finish(20s);
    EXPECT_EQ(outcome, "exit 130") << program.Errors();
  }

  // The screens shown are the unpaused run's, in order: all of them when it played on, else as
  // far as it went, which is well past the pause.
  const Screens run = DistinctScreens(program.FrameLog());
  ASSERT_FALSE(run.hashes.empty()) << "no frame log";
  // A build far slower than real time (ThreadSanitizer) can take a retrace between two writes
  // that belong to one frame, a screen the unpaused run never shows: there only the pause's own
  // checks below are held, not the screens' order or count.
  if (tests::sdl::kPaceAsserted) {
    ASSERT_LE(run.hashes.size(), reference.hashes.size());
  }
  size_t first = run.hashes.size();
  for (size_t i = 0; i < std::min(run.hashes.size(), reference.hashes.size()); ++i) {
    if (run.hashes[i] != reference.hashes[i]) {
      first = i;
      break;
    }
  }
  if (tests::sdl::kPaceAsserted) {
    EXPECT_EQ(first, run.hashes.size()) << "the screens part from the unpaused run's at screen "
                                        << first << " of " << run.hashes.size();
    if (c.playOn) {
      EXPECT_EQ(run.hashes.size(), reference.hashes.size());
    }
  }
  const double pastMs = (std::max(c.afterKey, 0.0) + 1.5) * 1000;
  size_t expected = 0;
  while (expected < reference.firstMs.size() && reference.firstMs[expected] <= pastMs) ++expected;
  EXPECT_GE(run.hashes.size(), expected) << "the run did not go on after the pause";

  // The pause is no lateness: the program's retraces, the pictures and the sound device's
  // requests all stood still with it.
  const std::string& errors = program.Errors();
  ASSERT_NE(errors.find(kStatsLine), std::string::npos) << errors;
  EXPECT_NE(errors.find("korvessa: paused\n"), std::string::npos) << errors;
  EXPECT_NE(errors.find("korvessa: resumed\n"), std::string::npos) << errors;
  if (tests::sdl::kPaceAsserted) {
    const double pauseMs = std::chrono::duration<double, std::milli>(kPauseLength).count();
    EXPECT_LT(StatsField(errors, "frame_worst_ms"), pauseMs / 4) << errors;
    EXPECT_LT(StatsField(errors, "picture_worst_ms"), pauseMs / 4) << errors;
    EXPECT_LT(StatsField(errors, "audio_gap_max_ms"), pauseMs / 4) << errors;
    EXPECT_EQ(StatsField(errors, "underruns"), 0) << errors;
  }
}

// The moments: at the menu; 12 s in, the hold of the first picture; 62 s, the torus; 76 s, the
// last scene, played on to the credits. Each runs the program in real time, so they share one
// lock (tests/CMakeLists.txt): side by side their figures would measure each other.
INSTANTIATE_TEST_SUITE_P(Moments, PauseTest,
                         ::testing::Values(PauseCase{"Menu", -1, false},
                                           PauseCase{"Hold", 12, false},
                                           PauseCase{"Torus", 62, false},
                                           PauseCase{"End", 76, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// A break that comes while the run is paused.
struct PausedBreakCase {
  const char* name;
  double afterKey;  // as above
  int signal;       // sent to the process, or 0 for Ctrl+C in the window
  int code;
  const char* message;
};

void PrintTo(const PausedBreakCase& c, std::ostream* out) { *out << c.name; }

class PausedBreakTest : public ::testing::TestWithParam<PausedBreakCase> {};

TEST_P(PausedBreakTest, EndsAtOnceWithItsCodeAndItsFrameLog) {
  const PausedBreakCase& c = GetParam();
  ASSERT_TRUE(fs::exists(kDataFolder / "korvessa.006")) << "data files not made";
  PausedProgram program;
  ASSERT_EQ(program.Failure(), "");
  if (c.afterKey >= 0) {
    ASSERT_TRUE(program.Type(kKeyH));
    ASSERT_TRUE(program.WaitForOutput(kWaitMessage, 20s));
    ASSERT_TRUE(program.Stay(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.afterKey))));
  }
  ASSERT_TRUE(program.Type(kKeyPause));
  ASSERT_TRUE(program.Stay(1s)) << "ended when paused";
  const Clock::time_point breakAt = Clock::now();
  if (c.signal != 0) {
    kill(program.Pid(), c.signal);
  } else {
    ASSERT_TRUE(program.TypeWithControl(kKeyC));
  }
  const std::string outcome = program.Finish(20s);
  const double seconds = std::chrono::duration<double>(Clock::now() - breakAt).count();
  EXPECT_EQ(outcome, "exit " + std::to_string(c.code)) << program.Errors();
  if (tests::sdl::kPaceAsserted) {
    EXPECT_LT(seconds, 2.0) << "slow to stop while paused";
  }
  EXPECT_NE(program.Errors().find(c.message), std::string::npos) << program.Errors();
  EXPECT_EQ(program.Errors().find("did not stop"), std::string::npos) << program.Errors();
  // The frame log holds the run as far as it went, under its own name.
  EXPECT_TRUE(program.FrameLogLeft());
  if (c.afterKey >= 2) {
    EXPECT_FALSE(DistinctScreens(program.FrameLog()).hashes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PausedBreakTest,
    ::testing::Values(
        PausedBreakCase{"MenuCtrlC", -1, 0, 130, "korvessa: interrupted (Ctrl+C or SIGINT)"},
        PausedBreakCase{"HoldSigterm", 12, SIGTERM, 143, "korvessa: terminated (SIGTERM)"},
        PausedBreakCase{"OpenerSighup", 3, SIGHUP, 129, "korvessa: hung up (SIGHUP)"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
