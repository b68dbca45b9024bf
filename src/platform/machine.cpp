// The emulated PC as a whole: the installed host, power-on reset, running a program. Platform
// layer.
#include "platform/machine.h"

#include <cstdlib>

#include "platform/host.h"
#include "platform/internal.h"
#include "platform/music/minimod.h"
#include "platform/program.h"

namespace pc {
namespace {
Host* installedHost = nullptr;
MachineConfig currentConfig;
}  // namespace

void InstallHost(Host* host) { installedHost = host; }

Host& CurrentHost() {
  if (installedHost == nullptr) std::abort();  // a host owns main and installs itself first
  return *installedHost;
}

void Halt(int code) { throw ProgramExit{code}; }

const MachineConfig& CurrentMachineConfig() { return currentConfig; }

void ResetMachine(const MachineConfig& config) {
  currentConfig = config;
  internal::ResetMusicKit();
  internal::ResetVga();
  internal::ResetKeyboard();
  internal::ResetHeap(config.heapBytes);
  internal::ResetFiles();
}

int RunProgram(const std::function<void()>& entry, const MachineConfig& config) {
  ResetMachine(config);
  int code = 0;
  try {
    entry();
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  internal::StopMusicKit();  // however the program ended, its music ends with it
  internal::ResetFiles();
  return code;
}

int CallProgram(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
  return kReturned;
}

}  // namespace pc
