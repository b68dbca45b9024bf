// korvessa-capture's run: the intro on the virtual-time host as its command line asks, with the
// console text on standard output, the progress bar and the outputs. Host layer.
#pragma once

#include "hosts/virtual_time/capture_command_line.h"

namespace hosts::vt {

// Runs the intro for `command` (whose action is kRun) and returns the program's exit code: the
// intro's own, or kExitUsage, kExitNoFrames, kExitOutputFailed or kExitSignalBase + a signal,
// each said in one line on standard error. Standard streams open and SIGPIPE ignored beforehand.
int RunCapture(const CaptureCommandLine& command);

}  // namespace hosts::vt
