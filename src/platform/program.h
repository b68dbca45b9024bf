// Ending the program from anywhere with an exit code. Platform layer.
#pragma once

namespace pc {

// Thrown by Halt and caught by the machine alone (RunProgram, and CallProgram for the tests), so
// that the host can stop the sound and restore the terminal on its way out. Nothing else may catch
// it: the program would run on past its end.
struct ProgramExit {
  int code;
};

// Ends the program at once with `code` (never returns).
[[noreturn]] void Halt(int code);

// Exit codes of the machine itself, beside the program's own 0, 1, 2 and 203.
constexpr int kExitNoInput = 66;  // the program waits for a key that can never come

}  // namespace pc
