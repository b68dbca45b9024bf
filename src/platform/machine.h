// The emulated PC as a whole: power-on reset and running a program to its exit code. Platform
// layer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace pc {

// The program's heap at power-on, in bytes: it holds the program's three start-up blocks.
constexpr size_t kProgramHeapBytes = 195'008;

// Settings of the machine that a host or a test may change before a run.
struct MachineConfig {
  size_t heapBytes = kProgramHeapBytes;  // the program's heap
  std::string dataDir;  // the folder the program's files are opened in; empty: the current one
};

// Puts every device into its power-on state (screen memory, DAC, keyboard buffer, heap, music kit,
// clock bookkeeping). RunProgram calls it; tests of single devices call it directly.
void ResetMachine(const MachineConfig& config = {});

// The configuration of the last reset; the file services read the data folder from it.
const MachineConfig& CurrentMachineConfig();

// Resets the machine, runs `entry` and returns the program's exit code, however it ended. Whatever
// the way out, the music output ends before this returns.
int RunProgram(const std::function<void()>& entry, const MachineConfig& config = {});

// Tests: runs `body` on the machine as it is (no reset) and returns the exit code it halted with,
// or kReturned when it returned normally.
constexpr int kReturned = -1;
int CallProgram(const std::function<void()>& body);

}  // namespace pc
