// The korvessa program: the intro on the emulated PC, in real time, in an SDL window, from the
// terminal it was started in. Run it from the folder that holds the data files. Host layer.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "hosts/common/std_streams.h"
#include "hosts/sdl/sdl_host.h"
#include "intro/sequencer/program.h"
#include "platform/machine.h"

namespace {

constexpr int kExitUsage = 64;  // a command line the program does not understand

}  // namespace

int main(int argc, char** argv) {
  // Before SDL opens its X connection or its sound device: a closed standard stream would give
  // them its number, and the console text would go into the connection or the keys come from it.
  if (!hosts::OpenClosedStandardStreams()) return sdlhost::kExitInternalError;
  sdlhost::SdlHost::Options options;
  // The host's own options; the intro itself takes no command line.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--close-at-end") {
      options.closeAtEnd = true;
    } else {
      const std::string line = "korvessa: unknown option '" + std::string(argument) +
                               "' (the one option is --close-at-end)\n";
      [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
      return kExitUsage;
    }
  }
  // The run's figures are asked for from the environment.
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
