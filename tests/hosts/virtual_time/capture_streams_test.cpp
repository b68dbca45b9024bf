// korvessa-capture with its standard streams closed, full or a pipe that closed, and with an
// output that fails after the intro has ended: the outputs are the same bytes as with the streams
// at /dev/null, or gone with exit code 74; never a success that lost data. Tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(KORVESSA_BINARY_DIR) + "/korvessa-capture";

// A short run: the intro's opening without data files (from an empty folder), the Sound Blaster,
// Escape half a second in; its sound and frame log go to out/.
const std::vector<std::string> kArguments = {"--dir",       "empty",       "--keys",     "h",
                                             "--key-at",    "0.5=esc",     "--quiet",    "--audio",
                                             "out/run.wav", "--frame-log", "out/run.log"};

struct Outcome {
  int code = -1;
  std::string err;
};

// Starts the program in the current folder with standard input from /dev/null, standard error to
// a file, standard output to `out` (-1: /dev/null); `prepare` runs in the child before exec.
pid_t Start(int out, const std::function<void()>& prepare = {}) {
  const pid_t child = fork();
  if (child != 0) return child;
  const int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(out >= 0 ? out : null, STDOUT_FILENO);
  const int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(err, STDERR_FILENO);
  if (prepare) prepare();
  std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
  for (const std::string& argument : kArguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(kProgram.c_str(), argv.data());
  _exit(127);
}

Outcome Wait(pid_t child) {
  int status = 0;
  Outcome outcome;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.code = WEXITSTATUS(status);
  outcome.err = tests::ReadFile(".stderr");
  return outcome;
}

class CaptureStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram << " is not built";
    fs::create_directory("empty");
    fs::create_directory("out");
    // The reference: every stream at /dev/null.
    const Outcome outcome = Wait(Start(-1));
    ASSERT_EQ(outcome.code, 2) << outcome.err;
    wav = tests::ReadFile("out/run.wav");
    log = tests::ReadFile("out/run.log");
    ASSERT_GT(wav.size(), 44u);
    ASSERT_FALSE(log.empty());
    fs::remove("out/run.wav");
    fs::remove("out/run.log");
  }

  void ExpectTheSameOutputs(const std::string& what) {
    EXPECT_EQ(tests::ReadFile("out/run.wav") == wav, true) << what << ": the sound differs";
    EXPECT_EQ(tests::ReadFile("out/run.log"), log) << what;
    EXPECT_EQ(tests::Listing("out"), (std::vector<std::string>{"run.log", "run.wav"})) << what;
  }

  tests::TempDir folder;
  std::string wav, log;
};

// A closed stream would otherwise be the number the next output takes: the menu text went into
// the head of the sound file and the frame log.
TEST_F(CaptureStreamsTest, ClosedStandardStreamsLeaveTheOutputsIntact) {
  for (int closed = 0; closed <= 2; ++closed) {
    const Outcome outcome = Wait(Start(-1, [closed] { close(closed); }));
    EXPECT_EQ(outcome.code, 2) << "descriptor " << closed << " closed: " << outcome.err;
    ExpectTheSameOutputs("descriptor " + std::to_string(closed) + " closed");
    fs::remove("out/run.wav");
    fs::remove("out/run.log");
  }
}

// A reader that went away (`| head -c1`): the outputs are finished, then 141 as SIGPIPE gives.
TEST_F(CaptureStreamsTest, StandardOutputAClosedPipeStillFinishesTheOutputs) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  close(pipeFds[0]);
  const pid_t child = Start(pipeFds[1]);
  close(pipeFds[1]);
  const Outcome outcome = Wait(child);
  EXPECT_EQ(outcome.code, 128 + SIGPIPE) << outcome.err;
  ExpectTheSameOutputs("a closed pipe");
}

// A full disk on standard output is a failed write: 74, with the outputs themselves complete.
TEST_F(CaptureStreamsTest, StandardOutputThatCannotBeWrittenGives74) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const Outcome outcome = Wait(Start(full));
  close(full);
  EXPECT_EQ(outcome.code, 74) << outcome.err;
  EXPECT_NE(outcome.err.find("standard output"), std::string::npos) << outcome.err;
  ExpectTheSameOutputs("standard output full");
}

// A file size limit makes the sound's writes fail during the run: 74, and nothing under the
// outputs' names, no temporary left.
TEST_F(CaptureStreamsTest, AnOutputThatCannotBeWrittenGives74AndLeavesNothing) {
  const Outcome outcome = Wait(Start(-1, [] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16 * 1024, 16 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
  }));
  EXPECT_EQ(outcome.code, 74) << outcome.err;
  EXPECT_NE(outcome.err.find("run.wav"), std::string::npos) << outcome.err;
  EXPECT_TRUE(tests::Listing("out").empty());
}

// The outputs' folder goes away while the program waits to write its menu text (standard output
// a pipe that is full until then); the intro then ends by Escape with its own code 2, but the
// outputs cannot be put under their names: that is 74, never 2.
TEST_F(CaptureStreamsTest, AnOutputLostAfterAnEscapeGives74NotTheIntrosCode) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(pipeFds[1], block.data(), block.size()) > 0) {
  }
  while (write(pipeFds[1], "x", 1) > 0) {
  }
  fcntl(pipeFds[1], F_SETFL, 0);
  const pid_t child = Start(pipeFds[1]);
  close(pipeFds[1]);
  // Its temporaries are made before the intro starts, so the program now waits on the pipe.
  for (int i = 0; i < 1000 && tests::Listing("out").size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(tests::Listing("out").size(), 2u) << "the temporaries were not made";
  fs::remove_all("out");
  char buffer[65536];
  while (read(pipeFds[0], buffer, sizeof buffer) > 0) {
  }
  close(pipeFds[0]);
  const Outcome outcome = Wait(child);
  EXPECT_EQ(outcome.code, 74) << outcome.err;
  EXPECT_NE(outcome.err.find("rename"), std::string::npos) << outcome.err;
  EXPECT_FALSE(fs::exists("out"));
}

}  // namespace
