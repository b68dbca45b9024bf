// Programs found on PATH. Tests.
#include "support/programs.h"

#include <unistd.h>

#include <cstdlib>

namespace tests {

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t from = 0;
  for (;;) {
    const size_t to = folders.find(':', from);
    const std::string candidate = folders.substr(from, to - from) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (to == std::string::npos) return "";
    from = to + 1;
  }
}

}  // namespace tests
