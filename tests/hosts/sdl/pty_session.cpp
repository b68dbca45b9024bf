// Pseudo-terminals and child processes for the real-time host's tests. Tests.
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

// Declared outside the namespaces because it names the C library's own variable, a list ended by a
// null pointer.
extern char** environ;

namespace tests::sdl {
namespace {

using Clock = std::chrono::steady_clock;

// Inherited entries are dropped when their whole name, up to the '=', is in either list; the new
// pairs are then appended. A name in both lists therefore ends up set, and a replaced variable
// does not appear twice.
std::vector<std::string> ChildEnvironment(const ChildSetup& setup) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const std::string& unset : setup.unsetEnv) drop = drop || name == unset;
    for (const std::string& set : setup.setEnv) drop = drop || name == set.substr(0, set.find('='));
    if (!drop) env.push_back(entry);
  }
  for (const std::string& set : setup.setEnv) env.push_back(set);
  return env;
}

}  // namespace

// The slave side stays open here as well, so the terminal's mode can still be read after a child
// has exited.
PseudoTerminal::PseudoTerminal() {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  // A child gets the terminal only through the copies dup2 makes, which lose this flag. A master
  // leaking into a child would keep the terminal alive after CloseMaster().
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Drain() reads until nothing is left, so a blocking master would hang it.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  char path[128];
  if (ttyname_r(slave_, path, sizeof path) == 0) slavePath_ = path;
}

PseudoTerminal::~PseudoTerminal() {
  if (master_ >= 0) close(master_);
  close(slave_);
}

void PseudoTerminal::CloseMaster() {
  if (master_ >= 0) close(master_);
  // With -1, reads and writes fail at once, poll ignores the entry, and the destructor does not
  // close the descriptor again.
  master_ = -1;
}

std::string PseudoTerminal::SttyState() const {
  if (slavePath_.empty()) return "(no terminal name)";
  // stty examines its standard input, hence the redirection from the slave's path. Its error
  // messages are merged into the result.
  const std::string command = "stty -g < '" + slavePath_ + "' 2>&1";
  struct Closer {
    void operator()(FILE* f) const { pclose(f); }
  };
  const std::unique_ptr<FILE, Closer> pipe(popen(command.c_str(), "re"));
  if (!pipe) return "(stty did not start)";
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) text += buffer;
  return text;
}

termios PseudoTerminal::Mode() const {
  termios mode{};
  tcgetattr(slave_, &mode);
  return mode;
}

// The master does not block, so a write may take only part of the bytes or none; a full buffer is
// tried again until there is room, and other errors end the typing silently.
void PseudoTerminal::Type(std::string_view bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (errno != EINTR && errno != EAGAIN)
      return;
  }
}

// Searches everything read so far, so text that was already shown counts at once, even with a zero
// timeout. Waiting twice for the same prompt does not wait for a second one.
bool PseudoTerminal::WaitFor(std::string_view text, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    Drain();
    if (output_.find(text) != std::string::npos) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{master_, POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
  }
}

// Appends to output_ without a lock, so a thread that waits on this terminal must be joined before
// another drains it.
void PseudoTerminal::Drain() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // nothing waiting (EAGAIN), or no process has the slave open (EIO)
    }
  }
}

void TypeAtPrompt(PseudoTerminal& terminal, std::string_view prompt, std::string_view keys) {
  if (terminal.WaitFor(prompt, std::chrono::seconds(10))) {
    terminal.Type(keys);
  } else {
    terminal.Type("\x03");  // break the run off rather than leave it waiting for ever
  }
}

// Compares field by field, since the whole structure may hold padding; the line discipline is left
// out.
bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string DescribeMode(const termios& mode) {
  char text[128];
  std::snprintf(text, sizeof text, "iflag %#x oflag %#x cflag %#x lflag %#x",
                static_cast<unsigned>(mode.c_iflag), static_cast<unsigned>(mode.c_oflag),
                static_cast<unsigned>(mode.c_cflag), static_cast<unsigned>(mode.c_lflag));
  return text;
}

// Output processing must stay on, unlike in the mode cfmakeraw sets. With ICRNL off, Enter arrives
// as \r instead of \n.
bool IsRawForKeys(const termios& mode) {
  return (mode.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (mode.c_iflag & ICRNL) == 0 &&
         (mode.c_oflag & OPOST) != 0;
}

// Returns -1 when fork fails. Otherwise the caller must reap the child, as WaitForChild does.
pid_t StartChild(const ChildSetup& setup) {
  // Everything the child needs is prepared here: after fork it may only make system calls.
  std::vector<std::string> env = ChildEnvironment(setup);
  // These pointers lead into the strings of `env`, which must not change or go away before execve.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = setup.program;
  std::vector<std::string> arguments = setup.arguments;
  std::vector<char*> argv = {program.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int slave = setup.terminal != nullptr ? setup.terminal->Slave() : -1;
  // A descriptor given in the setup wins over the terminal, and the terminal over /dev/null.
  const int fallback = slave >= 0 ? slave : devNull;
  const int in = setup.stdinFd >= 0 ? setup.stdinFd : fallback;
  const int out = setup.stdoutFd >= 0 ? setup.stdoutFd : fallback;
  const int err = setup.stderrFd >= 0 ? setup.stderrFd : fallback;

  const pid_t pid = fork();
  if (pid == 0) {
    // Only a session leader without a controlling terminal can acquire one, so setsid has to come
    // before TIOCSCTTY.
    setsid();
    if (slave >= 0) ioctl(slave, TIOCSCTTY, 0);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Must follow the dup2 calls, which would open these streams again.
    for (const int fd : setup.closedFds) close(fd);
    // A test runner that ignores SIGPIPE would pass that on through exec; a shell does not.
    signal(SIGPIPE, SIG_DFL);
    // The signal mask also survives exec; a signal blocked in the test runner would never reach
    // the child.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A relative program path is resolved after this step, from the child's folder.
    if (chdir(setup.folder.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run and be flushed twice.
    _exit(127);
  }
  close(devNull);
  return pid;
}

std::optional<int> WaitForChild(pid_t pid, PseudoTerminal* terminal,
                                std::chrono::milliseconds timeout, rusage* usage) {
  const auto end = Clock::now() + timeout;
  rusage ignored{};
  rusage* into = usage != nullptr ? usage : &ignored;
  for (;;) {
    // Emptying the terminal on each round keeps a child that prints a lot from blocking on a full
    // buffer and never exiting.
    if (terminal != nullptr) terminal->Drain();
    int status = 0;
    const pid_t done = wait4(pid, &status, WNOHANG, into);
    if (done == pid) {
      // Picks up what the child wrote between the last drain and its exit.
      if (terminal != nullptr) terminal->Drain();
      // This is the raw wait status: exit code 3 comes back as 768, so callers need WIFEXITED and
      // WEXITSTATUS.
      return status;
    }
    if (Clock::now() >= end) {
      // SIGKILL cannot be caught, so the blocking wait that follows reaps the child and still
      // fills in the usage.
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, into);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces; the fields are counted after it.
  const size_t close = text.rfind(')');
  // The last parenthesis is taken because the name may contain one itself. No parenthesis at all
  // means the file could not be read, as when the process is gone.
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long user = -1;
  long long system = -1;
  // After the name: state is field 3, utime field 14, stime field 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) user = std::stoll(field);
    if (n == 15) system = std::stoll(field);
  }
  if (user < 0 || system < 0) return -1;
  // Both times are in clock ticks: 150 + 50 ticks at 100 per second give 2.0 seconds.
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// `seen` carries over between calls: text already in it succeeds without reading, and bytes that
// arrive after the text stay there for the next call.
bool ReadUntil(int fd, std::string_view text, std::chrono::milliseconds timeout,
               std::string& seen) {
  const auto end = Clock::now() + timeout;
  while (seen.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the time left is worked out afresh.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      seen.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return seen.find(text) != std::string::npos;  // end of file: nothing more will come
    }
  }
  return true;
}

// A pipe ends only when every write end is closed, so callers must close their own first or this
// blocks.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
      text.append(buffer, static_cast<size_t>(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return text;
  }
}

}  // namespace tests::sdl
