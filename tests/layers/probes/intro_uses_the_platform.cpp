// What the intro may do compiles under the same flags: the failing probes fail for their reason.
#include <cstring>

#include "intro/sequencer/program.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/vga.h"
void Probe() {
  pc::ConsoleWriteLine("Please wait while initializing...");
  const int handle = pc::FileOpen("korvessa.002");
  std::memset(pc::ScreenMemory(), 0, pc::kScreenBytes);
  pc::FileClose(handle);
}
