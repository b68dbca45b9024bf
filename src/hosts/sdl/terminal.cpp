// The terminal: raw mode and its restore on every way out, the break signals, the key reader.
// Host layer.
#include "hosts/sdl/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>

namespace hosts::sdl {
namespace {

constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kDelete = 127;
constexpr uint8_t kBackspace = 8;

// The terminal to restore, for the signal handlers and the exit hooks. `savedMode` is written
// before `rawFd` is published and read only after it is taken back.
std::atomic<int> rawFd{-1};
termios savedMode{};
std::atomic<int> signalPipe{-1};

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousBreak[3];
struct sigaction previousFatal[5];
struct sigaction previousPipe;
std::terminate_handler previousTerminate = nullptr;

void OnBreakSignal(int signal) {
  const int savedErrno = errno;
  const int fd = signalPipe.load();
  if (fd >= 0) {
    const uint8_t number = static_cast<uint8_t>(signal);
    [[maybe_unused]] const ssize_t ignored = write(fd, &number, 1);
  }
  errno = savedErrno;
}

// SA_RESETHAND has put the default action back: raising again ends the process as it would have
// ended, with the terminal already sane.
void OnFatalSignal(int signal) {
  RestoreTerminalNow();
  raise(signal);
}

[[noreturn]] void OnTerminate() {
  RestoreTerminalNow();
  std::abort();
}

void RestoreAtExit() { RestoreTerminalNow(); }

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;  // a closed pipe or a hung-up terminal: nobody reads any more
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

void RestoreTerminalNow() {
  const int fd = rawFd.exchange(-1);
  if (fd >= 0) tcsetattr(fd, TCSANOW, &savedMode);
}

QuietStandardError::QuietStandardError() {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ >= 0) dup2(null, STDERR_FILENO);
  close(null);
}

QuietStandardError::~QuietStandardError() {
  if (saved_ < 0) return;
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

void TerminalKeyDecoder::Feed(const uint8_t* bytes, size_t count, KeySink& sink) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    switch (state_) {
      case State::kNormal:
        Plain(byte, sink);
        break;
      case State::kEscape:
        if (byte == '[') {
          state_ = State::kCsi;
        } else if (byte == 'O') {
          state_ = State::kSs3;
        } else if (byte == kEscape) {
          sink.QueueKey(kEscape);  // the first one stood alone; the second may start a sequence
        } else if (byte < 0x20) {
          state_ = State::kNormal;
          sink.QueueKey(kEscape);
          Plain(byte, sink);
        } else {
          state_ = State::kNormal;  // Alt with a key: not a character DOS would read
        }
        break;
      case State::kCsi:
        // Parameters and intermediates (20h..3Fh) run until a final byte (40h..7Eh).
        if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::kNormal;
        } else if (byte < 0x20 || byte > 0x7E) {
          state_ = State::kNormal;
          Plain(byte, sink);
        }
        break;
      case State::kSs3:
        state_ = State::kNormal;  // one final byte: F1..F4, keypad keys
        break;
    }
  }
}

void TerminalKeyDecoder::Flush(KeySink& sink) {
  if (state_ == State::kEscape) sink.QueueKey(kEscape);
  state_ = State::kNormal;
}

void TerminalKeyDecoder::Plain(uint8_t byte, KeySink& sink) {
  if (byte == kEscape && sequences_) {
    state_ = State::kEscape;
  } else if (byte == kCtrlC) {
    sink.RequestBreak(kExitInterrupt);
  } else if (byte == kDelete) {
    sink.QueueKey(kBackspace);  // terminals send DEL for the Backspace key
  } else if (byte != 0 && byte < 0x80) {
    sink.QueueKey(byte);
  }
  // Bytes of 80h and above are pieces of UTF-8 characters, which the PC's keyboard cannot type.
}

Terminal::Terminal(int inputFd, int outputFd, int errorFd)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      errorFd_(errorFd),
      inputTerminal_(inputFd >= 0 && isatty(inputFd) == 1),
      outputTerminal_(outputFd >= 0 && isatty(outputFd) == 1) {}

Terminal::~Terminal() { Stop(); }

void Terminal::Start(KeySink& sink, bool handleSignals) {
  Stop();
  static const bool hooked = [] { return std::atexit(RestoreAtExit) == 0; }();
  (void)hooked;

  termios mode{};
  inputRaw_ = false;
  if (inputTerminal_ && tcgetattr(inputFd_, &mode) == 0) {
    savedMode = mode;
    termios raw = mode;
    // Keys one by one, unechoed, Ctrl+C as a byte; Enter as carriage return (13), as DOS reads it.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    inputRaw_ = tcsetattr(inputFd_, TCSANOW, &raw) == 0;
    if (inputRaw_) rawFd.store(inputFd_);
  }

  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    // Without its wake-up pipe the reader could never be stopped: no keys from the terminal.
    RestoreTerminalNow();
    sink.InputEnded();
    return;
  }
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];

  if (handleSignals) {
    signalPipe.store(wakeWrite_);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnBreakSignal;
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kBreakSignals); ++i) {
      sigaction(kBreakSignals[i], &action, &previousBreak[i]);
    }
    struct sigaction fatal {};
    sigemptyset(&fatal.sa_mask);
    fatal.sa_handler = OnFatalSignal;
    fatal.sa_flags = SA_RESETHAND;
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
      sigaction(kFatalSignals[i], &fatal, &previousFatal[i]);
    }
    // Writing to a closed pipe is an error to ignore, not a reason to die with the terminal raw.
    struct sigaction ignore {};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previousPipe);
    previousTerminate = std::set_terminate(OnTerminate);
    signalsInstalled_ = true;
  }

  running_ = true;
  reader_ = std::thread(&Terminal::ReadLoop, this, &sink);
}

void Terminal::Stop() {
  if (!running_) return;
  running_ = false;
  const uint8_t stop = 0;
  if (wakeWrite_ >= 0) {
    while (write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
    }
  }
  if (reader_.joinable()) reader_.join();
  RestoreTerminalNow();
  if (signalsInstalled_) {
    for (size_t i = 0; i < std::size(kBreakSignals); ++i) {
      sigaction(kBreakSignals[i], &previousBreak[i], nullptr);
    }
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
      sigaction(kFatalSignals[i], &previousFatal[i], nullptr);
    }
    sigaction(SIGPIPE, &previousPipe, nullptr);
    std::set_terminate(previousTerminate);
    signalPipe.store(-1);
    signalsInstalled_ = false;
  }
  if (wakeRead_ >= 0) close(wakeRead_);
  if (wakeWrite_ >= 0) close(wakeWrite_);
  wakeRead_ = wakeWrite_ = -1;
}

void Terminal::Write(std::string_view bytes) {
  if (outputFd_ >= 0) WriteAll(outputFd_, bytes.data(), bytes.size());
}

void Terminal::WriteError(std::string_view line) {
  if (errorFd_ < 0) return;
  std::string text(line);
  text += '\n';  // output processing is left on, so the terminal turns this into a line end
  WriteAll(errorFd_, text.data(), text.size());
}

void Terminal::ReadLoop(KeySink* sink) {
  TerminalKeyDecoder decoder(inputTerminal_);
  bool inputOpen = inputFd_ >= 0 && fcntl(inputFd_, F_GETFD) != -1;
  if (!inputOpen) sink->InputEnded();
  for (;;) {
    pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {inputFd_, POLLIN, 0}};
    const nfds_t count = inputOpen ? 2 : 1;
    const int ready = poll(fds, count, decoder.Pending() ? TerminalKeyDecoder::kEscapeWaitMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      decoder.Flush(*sink);
      continue;
    }
    if (fds[0].revents != 0) {
      uint8_t numbers[16];
      const ssize_t got = read(wakeRead_, numbers, sizeof numbers);
      for (ssize_t i = 0; i < got; ++i) {
        if (numbers[i] == 0) return;
        sink->RequestBreak(128 + numbers[i]);
      }
    }
    if (inputOpen && fds[1].revents != 0) {
      uint8_t bytes[256];
      const ssize_t got = read(inputFd_, bytes, sizeof bytes);
      if (got > 0) {
        decoder.Feed(bytes, static_cast<size_t>(got), *sink);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of file, or a terminal that hung up (EIO): stop listening, never spin on it.
        decoder.Flush(*sink);
        inputOpen = false;
        // A terminal in raw mode has no end-of-file key: it ends only when it goes away. That is
        // the hang-up, whether or not its SIGHUP has arrived yet (the menu would otherwise end
        // for want of keys first).
        if (inputRaw_) sink->RequestBreak(kExitHangUp);
        sink->InputEnded();
      }
    }
  }
}

}  // namespace hosts::sdl
