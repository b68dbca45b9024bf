// The end of a run whose thread rules were broken. Host layer.
#include "hosts/sdl/thread_state.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace hosts::sdl {

void WrongThread(const char* what) {
  // A bug in the host, found where it happens: nothing is safe to do but say so and stop.
  const std::string line =
      std::string("korvessa: internal error: ") + what + " used on a thread that does not own it\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  std::abort();
}

}  // namespace hosts::sdl
