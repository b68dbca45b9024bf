// Closed standard streams reopened on /dev/null. Host layer.
#include "hosts/common/std_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace hosts {

bool OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open returns the lowest free number, which is this one: the ones below it are open.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) close(opened);
      return false;
    }
  }
  return true;
}

}  // namespace hosts
