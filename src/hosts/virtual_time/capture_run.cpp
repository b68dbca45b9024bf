// korvessa-capture's run. Host layer.
#include "hosts/virtual_time/capture_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/data_files.h"
#include "hosts/common/printable.h"
#include "hosts/virtual_time/capture.h"
#include "hosts/virtual_time/capture_progress.h"
#include "hosts/virtual_time/virtual_host.h"
#include "intro/entry.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/music/minimod.h"

namespace hosts::vt {
namespace {

// How long a whole run of the intro lasts on the virtual clock (its last frame comes at 77.7 s),
// for the progress bar's estimate of the time left.
constexpr int64_t kIntroLengthDots = 77'700 * pc::kDotsPerMillisecond;

// An output's failure, one line; the names in it are the user's, written out where a terminal
// would act on them.
void SayOutputError(const std::string& message) {
  std::fprintf(stderr, "korvessa-capture: %s\n", hosts::Printable(message).c_str());
}

int Fail(const std::string& message) {
  SayOutputError(message);
  return kExitUsage;
}

// What a failed write to standard output ends the run with, once the outputs are complete: a
// reader that went away (a closed pipe) is 128 + SIGPIPE, as if the signal had ended the program;
// any other failure is a failed write.
int StandardOutputCode(int error) {
  if (error == EPIPE) return kExitBrokenPipe;
  std::fprintf(stderr, "korvessa-capture: writing standard output failed: %s\n",
               std::strerror(error));
  return kExitOutputFailed;
}

}  // namespace

int RunCapture(const CaptureCommandLine& command) {
  VirtualHost host;
  CaptureOutputs outputs = command.outputs;
  int64_t expectedDots = kIntroLengthDots;
  for (const CaptureCommandLine::TypedKey& typed : command.keys) {
    host.TypeAt(typed.dots, typed.key);
    // Escape ends the run at the next check after it: the bar expects the end about there.
    if (typed.key == pc::kKeyEscape) expectedDots = std::min(expectedDots, typed.dots);
  }
  // The intro reads its files from the machine's data folder; the process stays where it was
  // started, so every output name is relative to the folder the user is in.
  pc::MachineConfig machine;
  machine.dataDir = hosts::FindDataDir(command.dataDir.value_or(""));
  outputs.dataDir = machine.dataDir;
  // The device menu is the intro's first key read: a script used up there needs the menu letter.
  host.noKeysLine = [&host] {
    static constexpr std::string_view kMenuPrompt = "Select an output device : ";
    const std::string& console = host.Console();
    if (console.size() >= kMenuPrompt.size() &&
        console.compare(console.size() - kMenuPrompt.size(), kMenuPrompt.size(), kMenuPrompt) ==
            0) {
      return std::string(
          "korvessa-capture: the device menu waits for a key: add --keys h (Sound Blaster) or "
          "--keys p (no sound)");
    }
    return std::string(
        "korvessa-capture: the intro waits for a key, but the key script has no more keys (add "
        "them with --keys or --key-at)");
  };
  bool dataFolderHintGiven = false;
  host.onFileFailed = [&](std::string_view name, int error) {
    for (const std::string& line : hosts::FileFailedLines("korvessa-capture", name, error,
                                                          machine.dataDir, dataFolderHintGiven)) {
      host.ErrorLine(line);
    }
  };
  Capture capture(outputs, host.AudioRate());
  if (!capture.Open()) return Fail(capture.Error());

  // The menu has been answered by the first frame: its choice decides the sound track.
  capture.soundTrack = [] { return pc::MenuAnswer() != pc::kNoSoundDevice; };
  const bool capturing =
      !outputs.video.empty() || !outputs.framesDir.empty() || !outputs.wav.empty();
  std::unique_ptr<ProgressBar> progress;
  if (capturing && !command.quiet && isatty(STDERR_FILENO) == 1) {
    progress = std::make_unique<ProgressBar>(stderr, expectedDots);
  }
  // The intro's text and the machine's error lines go out at each frame and each mode switch,
  // after taking the progress bar off its line; on the virtual clock nothing waits for them.
  size_t consoleShown = 0;
  size_t errorsShown = 0;
  int stdoutError = 0;  // errno of the first failed write to standard output
  auto showText = [&] {
    const std::string& console = host.Console();
    const std::vector<std::string>& errors = host.Errors();
    if (console.size() == consoleShown && errors.size() == errorsShown) return;
    if (progress) progress->Clear();
    // A form feed marks the switch to text mode, which clears a screen but not a stream.
    for (; consoleShown < console.size(); ++consoleShown) {
      if (console[consoleShown] != '\f' && stdoutError == 0) {
        std::fputc(console[consoleShown], stdout);
      }
    }
    if (stdoutError == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
      stdoutError = errno != 0 ? errno : EIO;
    }
    for (; errorsShown < errors.size(); ++errorsShown) {
      std::fprintf(stderr, "%s\n", errors[errorsShown].c_str());
    }
  };
  host.echo = false;
  capture.onFrame = [&](int64_t frames, int64_t dots) {
    showText();
    if (progress) progress->Update(frames, dots);
  };
  host.onVideoMode = [&](pc::VideoMode) { showText(); };
  capture.stopOnInterrupt = true;

  const InterruptGuard guard;
  int code = capture.Run(host, IntroMain, machine);
  showText();
  if (progress) progress->Clear();
  const int signal = InterruptGuard::Signal();
  if (signal != 0) {
    code = kExitSignalBase + signal;
    if (capture.Frames() == 0) {
      const int64_t textFrames = capture.TextFrames();
      capture.Abandon();
      if (textFrames == 0) {
        std::fprintf(
            stderr,
            "korvessa-capture: stopped by signal %d before the first frame; nothing written\n",
            signal);
      } else {
        std::fprintf(stderr,
                     "korvessa-capture: stopped by signal %d before the first frame; nothing "
                     "written but the %lld text pictures\n",
                     signal, static_cast<long long>(textFrames));
      }
      return code;
    }
  }
  // An output that failed ends with its own code, whatever the intro's was: its data is lost.
  if (!capture.Error().empty()) {  // an output failed during the run, which ended there
    capture.Abandon();
    SayOutputError(capture.Error());
    return kExitOutputFailed;
  }
  if (!capture.Finish()) {
    // A run stopped for want of a key has said so already: that is the one line.
    if (capture.Frames() > 0 || code != kExitNoInput) {
      SayOutputError(capture.Error());
    }
    if (capture.Frames() == 0) return code == 0 ? kExitNoFrames : code;
    return kExitOutputFailed;
  }
  if (stdoutError != 0) return StandardOutputCode(stdoutError);
  if (signal != 0) {
    std::fprintf(
        stderr, "korvessa-capture: stopped by signal %d after %lld frames; the outputs end there\n",
        signal, static_cast<long long>(capture.Frames()));
  }
  return code;
}

}  // namespace hosts::vt
