// Every exit code of the korvessa programs in one place: the intro's own, the emulated machine's
// and the hosts'. The README's table lists the same codes. Host layer, shared by the hosts.
#pragma once

#include "platform/heap.h"
#include "platform/program.h"

namespace hosts {

// The intro's own ends.
constexpr int kExitNormal = 0;          // the normal end, and after a music status message
constexpr int kExitPictureMissing = 1;  // a picture file cannot be opened
constexpr int kExitEscape = 2;          // Escape at a checkpoint
constexpr int kExitHeapOverflow = pc::kExitHeapOverflow;  // 203: a start-up block does not fit

// The machine's: a key is awaited that can never come (a key script used up, input ended).
constexpr int kExitNoInput = pc::kExitNoInput;  // 66

// The hosts', in the BSD sysexits.h sense where one fits.
constexpr int kExitUsage = 64;          // a command line the program does not understand
constexpr int kExitNoFrames = 65;       // capture: pictures asked for, no frame in mode 13h came
constexpr int kExitNoDisplay = 69;      // no display to open a window on, or it went away
constexpr int kExitInternalError = 70;  // the program failed with an unexpected exception
constexpr int kExitOutputFailed = 74;   // an output (or standard output) could not be written

// A run ended by a signal, as a shell reports a process killed by signal S: 128 + S.
constexpr int kExitSignalBase = 128;
constexpr int kExitHangUp = kExitSignalBase + 1;       // SIGHUP: the terminal went away
constexpr int kExitInterrupt = kExitSignalBase + 2;    // Ctrl+C, SIGINT, the window closed
constexpr int kExitBrokenPipe = kExitSignalBase + 13;  // capture: standard output's reader left
constexpr int kExitTerminated = kExitSignalBase + 15;  // SIGTERM

static_assert(kExitHeapOverflow == 203 && kExitNoInput == 66);

}  // namespace hosts
