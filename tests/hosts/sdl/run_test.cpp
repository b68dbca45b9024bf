// Whole runs on the real-time host with a pseudo-terminal as the console: the program on its own
// thread, raw mode while it runs and the terminal as it was afterwards, however the run ends
// (window closed, Ctrl+C in the terminal or the window, SIGINT, SIGTERM, SIGHUP), keys from the
// terminal, the window as the keyboard once standard input has ended, the text-mode clear, the
// last screen kept until a key. Tests.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "host_fixture.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/program.h"
#include "platform/vga.h"
#include "pty_session.h"
#include "x_keyboard.h"

namespace {

class RunTest : public tests::sdl::SdlHostTest {
 protected:
  hosts::sdl::SdlHost& MakeTerminalHost(bool keepLastScreen = false) {
    hosts::sdl::SdlHost::Options options;
    options.inputFd = options.outputFd = options.errorFd = terminal_.Slave();
    return MakeHost(options, keepLastScreen);
  }
  tests::sdl::PseudoTerminal terminal_;
};

struct BreakCase {
  const char* name;
  std::function<void(tests::sdl::PseudoTerminal&, uint32_t windowId)> breakOff;
  int code;
};

void PushWindowEvent(uint32_t windowId, uint8_t what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = windowId;
  e.window.event = what;
  SDL_PushEvent(&e);
}

class BreakTest : public RunTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakTest, EndsTheRunWithItsCodeWindowClosedTerminalRestored) {
  const BreakCase& c = GetParam();
  hosts::sdl::SdlHost& host = MakeTerminalHost();
  const termios before = terminal_.Mode();
  termios during{};
  uint32_t windowId = 0;
  bool cameBack = false;
  const int code = host.Run([&] {
    return pc::RunProgram([&] {
      pc::ConsoleWriteLine("Please wait while initializing...");
      pc::BiosSetVideoMode(pc::kBiosMode13h);
      while ((windowId = host.WindowId()) == 0) pc::Idle();  // retrace waits until it shows
      during = terminal_.Mode();
      c.breakOff(terminal_, windowId);
      for (int i = 0; i < 70 * 30; ++i) pc::Idle();
      cameBack = true;  // thirty seconds of retraces: the break did not end the run
    });
  });
  EXPECT_EQ(code, c.code);
  EXPECT_FALSE(cameBack);
  EXPECT_TRUE(tests::sdl::IsRawForKeys(during)) << tests::sdl::DescribeMode(during);
  const termios after = terminal_.Mode();
  EXPECT_TRUE(tests::sdl::SameMode(after, before)) << "before " << tests::sdl::DescribeMode(before)
                                                   << ", after " << tests::sdl::DescribeMode(after);
  EXPECT_EQ(host.Window(), nullptr);
  EXPECT_EQ(SDL_GetWindowFromID(windowId), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BreakTest,
    ::testing::Values(
        BreakCase{"WindowClosed",
                  [](tests::sdl::PseudoTerminal&, uint32_t id) {
                    PushWindowEvent(id, SDL_WINDOWEVENT_CLOSE);
                  },
                  130},
        BreakCase{"Quit",
                  [](tests::sdl::PseudoTerminal&, uint32_t) {
                    SDL_Event e{};
                    e.type = SDL_QUIT;
                    SDL_PushEvent(&e);
                  },
                  130},
        BreakCase{"CtrlCInTheWindow",
                  [](tests::sdl::PseudoTerminal&, uint32_t id) {
                    SDL_Event e{};
                    e.type = SDL_KEYDOWN;
                    e.key.windowID = id;
                    e.key.keysym.sym = SDLK_c;
                    e.key.keysym.mod = KMOD_LCTRL;
                    SDL_PushEvent(&e);
                  },
                  130},
        BreakCase{"CtrlCInTheTerminal",
                  [](tests::sdl::PseudoTerminal& pty, uint32_t) { pty.Type("\x03"); }, 130},
        BreakCase{"Sigint", [](tests::sdl::PseudoTerminal&, uint32_t) { kill(getpid(), SIGINT); },
                  130},
        BreakCase{"Sigterm", [](tests::sdl::PseudoTerminal&, uint32_t) { kill(getpid(), SIGTERM); },
                  143},
        BreakCase{"Sighup", [](tests::sdl::PseudoTerminal&, uint32_t) { kill(getpid(), SIGHUP); },
                  129},
        // `xdotool windowclose`: the X server destroys the window under SDL; ended as a close.
        BreakCase{"DestroyedByAnotherClient",
                  [](tests::sdl::PseudoTerminal&, uint32_t) {
                    EXPECT_EQ(tests::sdl::DestroyWindowOf(getpid()), "");
                  },
                  130}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(RunTest, BreakWhileWaitingForAKeyEndsTheRun) {
  hosts::sdl::SdlHost& host = MakeTerminalHost();
  std::thread typist([&] { tests::sdl::TypeAtPrompt(terminal_, "Select : ", "\x03"); });
  const int code = host.Run([&] {
    return pc::RunProgram([&] {
      pc::ConsoleWrite("Select : ");
      pc::ReadKey();
      pc::ConsoleWrite("came back");
    });
  });
  typist.join();
  EXPECT_EQ(code, 130);
  terminal_.Drain();
  EXPECT_EQ(terminal_.Output().find("came back"), std::string::npos);
}

TEST_F(RunTest, TerminalKeysReachTheProgramAsCharactersInOrder) {
  hosts::sdl::SdlHost& host = MakeTerminalHost();
  // Cursor keys and F1 send sequences, which are dropped; a lone Escape is a key.
  std::thread typist([&] {
    tests::sdl::TypeAtPrompt(terminal_, "Keys : ",
                             "ab\x1b[Dc\x1bOP\r\x7f"
                             "d\x1b");
  });
  std::string keys;
  const int code = host.Run([&] {
    return pc::RunProgram([&] {
      pc::ConsoleWrite("Keys : ");
      while (keys.size() < 7) keys += static_cast<char>(pc::ReadKey());
    });
  });
  typist.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(keys, std::string("abc\r\bd\x1b"));
}

TEST_F(RunTest, ConsoleOutputGoesOutAsWrittenAndTextModeClearsTheTerminal) {
  hosts::sdl::SdlHost& host = MakeTerminalHost();
  const int code = host.Run([&] {
    return pc::RunProgram([&] {
      pc::ConsoleWrite("one");
      pc::ConsoleTextMode();
      pc::ConsoleWrite("two");
      pc::Halt(2);
    });
  });
  EXPECT_EQ(code, 2);
  terminal_.Drain();
  EXPECT_EQ(terminal_.Output(), "one\x1b[2J\x1b[Htwo");
}

TEST_F(RunTest, TextModeWritesNothingToOutputThatIsNotATerminal) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  hosts::sdl::SdlHost::Options options;
  options.inputFd = terminal_.Slave();
  options.outputFd = pipeFds[1];
  hosts::sdl::SdlHost& host = MakeHost(options);
  const int code = host.Run([&] {
    return pc::RunProgram([&] {
      pc::ConsoleWriteLine("one");
      pc::ConsoleTextMode();
      pc::ConsoleWrite("two");
    });
  });
  close(pipeFds[1]);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(tests::sdl::ReadAll(pipeFds[0]), "one\r\ntwo");
  close(pipeFds[0]);
}

// A key typed into the window, as SDL delivers it.
void PushWindowText(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
  SDL_PushEvent(&e);
}

TEST_F(RunTest, WithStandardInputAtItsEndTheWindowIsTheKeyboard) {
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int errors[2];
  ASSERT_EQ(pipe(errors), 0);
  hosts::sdl::SdlHost::Options options;
  options.inputFd = devNull;
  options.errorFd = errors[1];
  hosts::sdl::SdlHost& host = MakeHost(options);
  std::atomic<bool> waiting{false};
  // The key comes only once the program has gone to wait for it, well after /dev/null has ended.
  std::thread typist([&] {
    while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PushWindowText("h");
  });
  uint8_t key = 0;
  const int code = host.Run([&] {
    return pc::RunProgram([&] {
      waiting = true;
      key = pc::ReadKey();
      pc::ConsoleWrite("came back");
    });
  });
  typist.join();
  close(errors[1]);
  close(devNull);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(key, 'h');
  EXPECT_EQ(tests::sdl::ReadAll(errors[0]), "");
  close(errors[0]);
}

TEST_F(RunTest, KeysFromAPipeAreRead) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(write(keys[1], "p\x1b", 2), 2);
  close(keys[1]);
  hosts::sdl::SdlHost::Options options;
  options.inputFd = keys[0];
  options.outputFd = terminal_.Slave();
  hosts::sdl::SdlHost& host = MakeHost(options);
  std::string got;
  const int code = host.Run([&] {
    return pc::RunProgram([&] {
      got += static_cast<char>(pc::ReadKey());
      got += static_cast<char>(pc::ReadKey());
      // The pipe has ended; the window still has keys.
      PushWindowText("w");
      got += static_cast<char>(pc::ReadKey());
    });
  });
  close(keys[0]);
  EXPECT_EQ(got, "p\x1bw");
  EXPECT_EQ(code, 0);
}

// Orders what this thread did so far before whatever the host's thread does after it next looks
// at SDL's event queue: an event the host ignores goes through the queue, whose lock the host's
// thread takes to remove it. The closes that come through the window are ordered so anyway; a key
// on the terminal or a signal is ordered through the kernel, which ThreadSanitizer cannot see, so
// that reading the window's title here would look like a race with the window's end.
void OrderBeforeTheHostsNextLook() {
  SDL_Event nothing{};
  nothing.type = SDL_USEREVENT;
  SDL_PushEvent(&nothing);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (SDL_HasEvent(SDL_USEREVENT) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// One way of closing the last screen once the program has ended; the program's exit code stands
// whichever it is.
struct CloseCase {
  const char* name;
  std::function<void(tests::sdl::PseudoTerminal&, uint32_t windowId)> close;
};

class LastScreenTest : public RunTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(LastScreenTest, StaysWithItsTitleUntilAKeyOrTheClose) {
  const CloseCase& c = GetParam();
  hosts::sdl::SdlHost& host = MakeTerminalHost(/*keepLastScreen=*/true);
  const termios before = terminal_.Mode();
  std::atomic<uint32_t> windowId{0};
  std::atomic<bool> returned{false};
  bool stayed = false;
  std::string title;
  std::thread closer([&] {
    // Watchdog: a last screen that never comes fails here rather than hanging.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!host.WaitingToClose() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!host.WaitingToClose()) {
      kill(getpid(), SIGTERM);
      return;
    }
    stayed = returned && SDL_GetWindowFromID(windowId) != nullptr;
    title = SDL_GetWindowTitle(SDL_GetWindowFromID(windowId));
    OrderBeforeTheHostsNextLook();
    c.close(terminal_, windowId);
  });
  const int code = host.Run([&] {
    return pc::RunProgram([&] {
      windowId = host.WindowId();
      pc::ConsoleWriteLine("The end");
      returned = true;
      pc::Halt(3);
    });
  });
  closer.join();
  EXPECT_TRUE(stayed) << "the window did not stay after the program ended";
  EXPECT_NE(title.find("press a key to close"), std::string::npos) << title;
  EXPECT_EQ(code, 3);
  EXPECT_EQ(host.Window(), nullptr);
  EXPECT_TRUE(tests::sdl::SameMode(terminal_.Mode(), before));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LastScreenTest,
    ::testing::Values(
        CloseCase{"WindowKey", [](tests::sdl::PseudoTerminal&, uint32_t) { PushWindowText(" "); }},
        CloseCase{"CtrlCInTheWindow",
                  [](tests::sdl::PseudoTerminal&, uint32_t id) {
                    SDL_Event e{};
                    e.type = SDL_KEYDOWN;
                    e.key.windowID = id;
                    e.key.keysym.sym = SDLK_c;
                    e.key.keysym.mod = KMOD_LCTRL;
                    SDL_PushEvent(&e);
                  }},
        CloseCase{"TerminalKey", [](tests::sdl::PseudoTerminal& pty, uint32_t) { pty.Type("x"); }},
        CloseCase{"CtrlCInTheTerminal",
                  [](tests::sdl::PseudoTerminal& pty, uint32_t) { pty.Type("\x03"); }},
        CloseCase{"WindowClosed", [](tests::sdl::PseudoTerminal&,
                                     uint32_t id) { PushWindowEvent(id, SDL_WINDOWEVENT_CLOSE); }},
        CloseCase{"DestroyedByAnotherClient",
                  [](tests::sdl::PseudoTerminal&, uint32_t) {
                    EXPECT_EQ(tests::sdl::DestroyWindowOf(getpid()), "");
                  }},
        CloseCase{"Sigint", [](tests::sdl::PseudoTerminal&, uint32_t) { kill(getpid(), SIGINT); }},
        CloseCase{"Sigterm",
                  [](tests::sdl::PseudoTerminal&, uint32_t) { kill(getpid(), SIGTERM); }},
        CloseCase{"Sighup", [](tests::sdl::PseudoTerminal&, uint32_t) { kill(getpid(), SIGHUP); }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(CutOffTest, AProgramThatDoesNotStopAfterABreakIsEndedWithTheTerminalAsItWas) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh, without our SDL
  // The child runs this test again from the start: it finds the name of our terminal set and
  // opens that one, so that we can look at the terminal after the child has been cut off.
  const bool child = std::getenv("KORVESSA_TEST_TERMINAL") != nullptr;
  tests::sdl::PseudoTerminal terminal;
  const termios before = terminal.Mode();
  if (!child) setenv("KORVESSA_TEST_TERMINAL", ptsname(terminal.Master()), 1);
  EXPECT_EXIT(
      {
        const int fd = open(std::getenv("KORVESSA_TEST_TERMINAL"), O_RDWR | O_NOCTTY | O_CLOEXEC);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        hosts::sdl::SdlHost::Options options;
        options.inputFd = options.outputFd = fd;
        hosts::sdl::SdlHost host(options);
        pc::InstallHost(&host);
        host.Run([] {
          return pc::RunProgram([] {
            kill(getpid(), SIGTERM);
            volatile unsigned spin = 0;  // unsigned: it wraps, as a spin of any length may
            for (;;) spin = spin + 1;    // computing, never waiting: the break cannot end it
          });
        });
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(143), "did not stop");
  unsetenv("KORVESSA_TEST_TERMINAL");
  EXPECT_TRUE(tests::sdl::SameMode(terminal.Mode(), before))
      << "before " << tests::sdl::DescribeMode(before) << ", after "
      << tests::sdl::DescribeMode(terminal.Mode());
}

}  // namespace
