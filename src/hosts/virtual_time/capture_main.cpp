// korvessa-capture: the intro on the virtual-time host, from the command line, and its frame-exact
// capture to a video file, PNG pictures and a WAV file, with the text screen's pictures and
// contents. Host layer.
#include <csignal>
#include <cstdio>

#include "hosts/common/exit_codes.h"
#include "hosts/common/std_streams.h"
#include "hosts/virtual_time/capture.h"
#include "hosts/virtual_time/capture_command_line.h"
#include "hosts/virtual_time/capture_run.h"

int main(int argc, char** argv) {
  // Before anything opens a file: an output must never take the number of a closed stream.
  if (!hosts::OpenClosedStandardStreams()) return hosts::kExitOutputFailed;
  // A closed pipe on standard output is an error of its writes, not the end of the capture.
  std::signal(SIGPIPE, SIG_IGN);
  const hosts::vt::CaptureCommandLine command = hosts::vt::ParseCaptureCommandLine(argc, argv);
  switch (command.action) {
    case hosts::vt::CaptureCommandLine::Action::kHelp:
      std::fputs(hosts::vt::CaptureUsage(), stdout);
      return 0;
    case hosts::vt::CaptureCommandLine::Action::kBadUsage:
      std::fprintf(stderr, "%s\n", command.error.c_str());
      return hosts::kExitUsage;
    case hosts::vt::CaptureCommandLine::Action::kRun:
      break;
  }
  return hosts::vt::RunCapture(command);
}
