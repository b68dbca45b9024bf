// Ending the program from anywhere with an exit code. Platform layer.
#pragma once

namespace pc {

// Thrown by Halt and caught by RunProgram, so that the host can stop the sound and restore the
// terminal on its way out. Only RunProgram may catch it.
struct ProgramExit {
  int code;
};

// Ends the program at once with `code` (never returns).
[[noreturn]] void Halt(int code);

// Exit codes of the machine itself, beside the program's own 0, 1, 2 and 203.
constexpr int kExitNoInput = 66;  // the program waits for a key that can never come

}  // namespace pc
