// The terminal the program was started from: its output, its keys, raw mode while the program runs,
// and the break signals. Host layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <thread>

#include "hosts/common/exit_codes.h"

namespace hosts::sdl {

// Where the terminal's reader delivers what it reads. Called on the reader thread.
class KeySink {
 public:
  virtual ~KeySink() = default;
  // A character for the keyboard buffer.
  virtual void QueueKey(uint8_t character) = 0;
  // The user broke off the run; the program is to end with `exitCode`.
  virtual void RequestBreak(int exitCode) = 0;
  // Standard input has ended (or cannot be read): no key will come from it again.
  virtual void InputEnded() = 0;
};

// Turns the bytes a terminal sends into DOS characters. Escape sequences of cursor and function
// keys are dropped; a lone Escape is a key once no byte follows it within kEscapeWaitMs.
class TerminalKeyDecoder {
 public:
  static constexpr int kEscapeWaitMs = 25;
  // `terminalSequences`: the input is a terminal, whose keys may send escape sequences; from a
  // pipe or a file every byte is a key.
  explicit TerminalKeyDecoder(bool terminalSequences) : sequences_(terminalSequences) {}
  // Decodes `count` bytes, delivering keys and breaks to `sink`.
  void Feed(const uint8_t* bytes, size_t count, KeySink& sink);
  // True while an Escape waits to learn whether a sequence follows.
  bool Pending() const { return state_ == State::kEscape; }
  // No byte came in time (or input ended): a waiting Escape is a key of its own.
  void Flush(KeySink& sink);

 private:
  // Where in an escape sequence the decoder is: none, after Escape, after "Escape [", after
  // "Escape O".
  enum class State { kNormal, kEscape, kCsi, kSs3 };
  // A byte outside any sequence.
  void Plain(uint8_t byte, KeySink& sink);
  bool sequences_;
  State state_ = State::kNormal;
};

// The program's console: standard output for its text, standard error for error lines, standard
// input for keys. Ctrl+C reaches the reader as byte 3 (ISIG is off in raw mode) and breaks the run;
// SIGINT, SIGTERM and SIGHUP break it too.
class Terminal {
 public:
  // The console on these descriptors (standard input, output and error for the program).
  Terminal(int inputFd, int outputFd, int errorFd);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // While the program runs: raw mode on a terminal input (no echo, no line editing, no signals
  // from keys; output processing as it was), the reader thread, and, with `handleSignals`, the
  // break signals and the restore of the terminal on a crash or an exit from elsewhere.
  void Start(KeySink& sink, bool handleSignals);
  // Reader stopped, signal handlers as they were, terminal mode as it was. Safe to repeat.
  void Stop();

  // Writes `bytes` to the output as they are.
  void Write(std::string_view bytes);
  // Writes `line` and a line end to the error output.
  void WriteError(std::string_view line);
  // True when the output is a terminal.
  bool OutputIsTerminal() const { return outputTerminal_; }

 private:
  // The reader thread: keys from the input, signal numbers from the wake-up pipe.
  void ReadLoop(KeySink* sink);

  int inputFd_;
  int outputFd_;
  int errorFd_;
  bool inputTerminal_ = false;
  bool inputRaw_ = false;  // Start put the input terminal in raw mode
  bool outputTerminal_ = false;
  bool running_ = false;
  bool signalsInstalled_ = false;
  int wakeRead_ = -1;  // signal numbers arrive here; 0 asks the reader to stop
  int wakeWrite_ = -1;
  std::thread reader_;
};

// While it lives, whatever libraries write to file descriptor 2 is discarded: the probes of audio
// and video back-ends (ALSA, Wayland) report every missing server there, which is no news to the
// user when another back-end works. Only for start-up, while no other thread writes.
class QuietStandardError {
 public:
  QuietStandardError();
  ~QuietStandardError();
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

// Puts a terminal that Start made raw back as it was. Safe in a signal handler; for the last way
// out when the program will not end.
void RestoreTerminalNow();

}  // namespace hosts::sdl
