// Pseudo-terminals and child processes for the real-time host's tests: a terminal the host can
// make raw and must give back as it was. Tests.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tests::sdl {

// A pseudo-terminal pair: the test holds the master side, the slave side is someone's terminal.
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int Master() const { return master_; }
  int Slave() const { return slave_; }
  // The slave side's mode now.
  termios Mode() const;
  // The slave side's mode as `stty -g` prints it (every setting, in one line).
  std::string SttyState() const;
  // Closes the master side, as a terminal window that is closed does: the slave side hangs up
  // and its session leader gets SIGHUP. Reading and typing do nothing from then on.
  void CloseMaster();
  // Bytes as if typed on the terminal's keyboard.
  void Type(std::string_view bytes) const;
  // Reads what the terminal shows until `text` appears in Output() or `timeout` passes.
  bool WaitFor(std::string_view text, std::chrono::milliseconds timeout);
  // Reads whatever is waiting, without blocking.
  void Drain();
  // Everything read so far.
  const std::string& Output() const { return output_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::string output_;
};

// Waits (up to ten seconds) until `prompt` shows on the terminal, then types `keys`: keys typed
// only once the program listens, not echoed by a terminal still in its normal mode. When the
// prompt does not come, types Ctrl+C instead.
void TypeAtPrompt(PseudoTerminal& terminal, std::string_view prompt, std::string_view keys);

// True when two terminal modes agree in their flags, speeds and control characters.
bool SameMode(const termios& a, const termios& b);
// The mode's flags in hexadecimal, for failure messages.
std::string DescribeMode(const termios& mode);
// True when the mode is raw as the host sets it: no echo, no line editing, no signal keys.
bool IsRawForKeys(const termios& mode);

// How a child process is started.
struct ChildSetup {
  std::string program;                 // path of the executable
  std::vector<std::string> arguments;  // after the program's name
  std::string folder;                  // its working folder
  std::vector<std::string> setEnv;     // NAME=value pairs to add or replace
  std::vector<std::string> unsetEnv;   // names to remove
  PseudoTerminal* terminal = nullptr;  // when set: the child's controlling terminal
  // Standard input, output and error; -1 for the terminal when there is one, else /dev/null.
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  std::vector<int> closedFds;  // standard streams left closed, as `<&-` leaves them
};
// Starts the child; its own session, with the pseudo-terminal as controlling terminal.
pid_t StartChild(const ChildSetup& setup);
// Waits for the child to exit, reading its terminal meanwhile; returns its wait status, or nothing
// when it did not end within `timeout` (it is then killed). `usage`, when given, receives the
// child's CPU time and the like.
std::optional<int> WaitForChild(pid_t pid, PseudoTerminal* terminal,
                                std::chrono::milliseconds timeout, rusage* usage = nullptr);
// The CPU time (user and system) a running child has used so far, in seconds; -1 when unknown.
double ProcessCpuSeconds(pid_t pid);

// Everything readable from `fd` until end of file.
std::string ReadAll(int fd);
// Reads from `fd` into `seen` until `text` appears there or `timeout` passes; true if it appeared.
bool ReadUntil(int fd, std::string_view text, std::chrono::milliseconds timeout, std::string& seen);

}  // namespace tests::sdl
