// The korvessa program: the intro on the emulated PC, in real time, in an SDL window, from the
// terminal it was started in. Run it from the folder that holds the data files. Host layer.
#include <cstdlib>
#include <string>

#include "hosts/common/std_streams.h"
#include "hosts/sdl/sdl_host.h"
#include "intro/sequencer/program.h"
#include "platform/machine.h"

int main() {
  // Before SDL opens its X connection or its sound device: a closed standard stream would give
  // them its number, and the console text would go into the connection or the keys come from it.
  if (!hosts::OpenClosedStandardStreams()) return sdlhost::kExitInternalError;
  sdlhost::SdlHost::Options options;
  // The intro takes no command line: the run's figures are asked for from the environment.
  const char* stats = std::getenv("KORVESSA_STATS");
  options.reportStats = stats != nullptr && *stats != '\0';
  sdlhost::SdlHost host(options);
  if (!host.Ready()) {
    host.ErrorLine("korvessa: no display to show the intro on (" + host.StartError() + ")");
    return sdlhost::kExitNoDisplay;
  }
  pc::InstallHost(&host);
  const int code = host.Run([] { return pc::RunProgram(IntroMain); });
  pc::InstallHost(nullptr);
  return code;
}
