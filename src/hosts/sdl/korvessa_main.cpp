// The korvessa program: the intro on the emulated PC, in real time, in an SDL window, from the
// terminal it was started in. Host layer.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "hosts/common/data_files.h"
#include "hosts/common/output_file.h"
#include "hosts/common/printable.h"
#include "hosts/common/std_streams.h"
#include "hosts/sdl/command_line.h"
#include "hosts/sdl/sdl_host.h"
#include "hosts/sdl/settings.h"
#include "hosts/sdl/user_folders.h"
#include "intro/entry.h"
#include "platform/machine.h"

namespace {

void WriteErrorLine(const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
}

// --help and --version: the text on standard output, 0 once it is all written.
int Print(const std::string& text) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    const int error = errno;
    WriteErrorLine(std::string("korvessa: cannot write to standard output: ") +
                   (error != 0 ? std::strerror(error) : "write failed"));
    return hosts::kExitOutputFailed;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before SDL opens its X connection or its sound device: a closed standard stream would give
  // them its number, and the console text would go into the connection or the keys come from it.
  if (!hosts::OpenClosedStandardStreams()) return hosts::kExitInternalError;
  // The host's own options; the intro itself takes no command line.
  const hosts::sdl::CommandLine command = hosts::sdl::ParseCommandLine(argc, argv);
  switch (command.action) {
    case hosts::sdl::CommandLine::Action::kHelp:
      return Print(hosts::sdl::Usage());
    case hosts::sdl::CommandLine::Action::kVersion:
      return Print(hosts::sdl::VersionLine());
    case hosts::sdl::CommandLine::Action::kBadUsage:
      WriteErrorLine(command.error);
      return hosts::kExitUsage;
    case hosts::sdl::CommandLine::Action::kRun:
      break;
  }
  hosts::sdl::SdlHost::Options options;
  options.closeAtEnd = command.closeAtEnd;
  options.fullscreen = command.fullscreen;
  options.windowWidth = command.windowWidth;
  options.windowHeight = command.windowHeight;
  options.look = command.look;
  // The user's folders: the volume kept in the config folder, screenshots in the pictures folder
  // (the current folder when there is no $HOME to find either by).
  const hosts::sdl::UserEnvironment user = hosts::sdl::UserEnvironment::FromProcess();
  options.settingsFolder = hosts::sdl::SettingsFolder(user);
  options.volume = hosts::sdl::LoadSettings(options.settingsFolder).volume;
  options.screenshotFolder =
      !command.screenshotDir.empty() ? command.screenshotDir : hosts::sdl::ScreenshotFolder(user);
  if (options.screenshotFolder.empty()) options.screenshotFolder = ".";
  // The frame log is made before anything runs, as the capture's outputs are.
  std::unique_ptr<hosts::OutputFile> frameLog;
  if (!command.frameLog.empty()) {
    std::string error;
    frameLog = hosts::OutputFile::Create(command.frameLog, error);
    if (frameLog != nullptr && frameLog->Stream() == nullptr) {
      error = "cannot write the frame log '" + hosts::Printable(command.frameLog) + "'";
      frameLog.reset();
    }
    if (frameLog == nullptr) {
      WriteErrorLine("korvessa: " + error);
      return hosts::kExitUsage;
    }
  }
  // The run's figures are asked for from the environment.
  const char* stats = std::getenv("KORVESSA_STATS");
  options.reportStats = stats != nullptr && *stats != '\0';
  // The intro opens its files in the machine's data folder; the process stays in the folder it
  // was started in, where screenshots go.
  pc::MachineConfig machine;
  machine.dataDir = hosts::FindDataDir(command.dataDir);
  hosts::sdl::SdlHost host(options);
  if (!host.Ready()) {
    host.ErrorLine("korvessa: no display to show the intro on (" + host.StartError() + ")");
    return hosts::kExitNoDisplay;
  }
  // The menu offers the sound output's rows only where there is one: say why they are missing.
  if (!host.HasAudioOutput()) {
    host.ErrorLine("korvessa: no sound output (" + host.AudioProblem() +
                   "), so the menu can offer only \"PC Speaker\" and \"No sound\"");
  }
  host.SetFrameLog(std::move(frameLog));
  pc::InstallHost(&host);
  const int code = host.Run([&machine] { return pc::RunProgram(IntroMain, machine); });
  pc::InstallHost(nullptr);
  return code;
}
