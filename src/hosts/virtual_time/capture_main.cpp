// korvessa-capture: the intro on the virtual-time host, from the command line, and its frame-exact
// capture to a video file, PNG pictures and a WAV file, with the text screen's pictures and
// contents. Host layer.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/data_files.h"
#include "hosts/common/exit_codes.h"
#include "hosts/common/std_streams.h"
#include "hosts/virtual_time/capture.h"
#include "hosts/virtual_time/capture_progress.h"
#include "hosts/virtual_time/virtual_host.h"
#include "intro/entry.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/music/minimod.h"

namespace {

constexpr int kMaxScale = 8;

// How long a whole run of the intro lasts on the virtual clock (its last frame comes at 77.7 s),
// for the progress bar's estimate of the time left.
constexpr int64_t kIntroLengthDots = 77'700 * pc::kDotsPerMillisecond;

constexpr const char* kHelp = R"(Usage: korvessa-capture [options] [OUTPUT]

Runs the Korvessa intro on a virtual clock: time moves only when the intro waits, so a whole
run takes a fraction of its real length. The intro's console output goes to standard output.

OUTPUT, when given, receives every frame of the run (each retrace start in the 320 x 200 mode)
at the display's exact rate of 25,175,000 / 359,200 = 70.086 frames a second, with the sound of
the chosen device in step:
  NAME.mkv             lossless: FFV1 video (RGB), FLAC sound
  NAME.mp4             for sharing: H.264 video, AAC sound
With "No sound" at the menu the file has no sound track. The video starts at the first frame in
the 320 x 200 mode; the sound starts at that frame's retrace and lasts as long as the video.
Every output file is written under a temporary name beside it (NAME.xxxxxx.partial) and renamed
to its name when it is complete; only a regular file is ever replaced, never a link, a device, a
FIFO, a folder or one of the data files the run reads.

Options:
  --keys TEXT          characters typed before the program starts (the menu letter first,
                       e.g. --keys p for "No sound", --keys h for the Sound Blaster)
  --key-at SECONDS=KEY a key typed at that virtual time; KEY is one character, esc or enter;
                       may be given several times
  --scale N            pictures N * 320 x N * 240 with square pixels, each pixel repeated
                       (nearest neighbour, 1 to 8); default 320 x 200 with the 4:3 display
                       aspect recorded in the file (pixels 5 wide to 6 high)
  --frames DIR         every frame as a PNG: DIR/frame-000000.png, frame-000001.png, ...
  --audio FILE.wav     the sound alone, 16-bit stereo at 48,000 a second, the same stretch
                       as the video
  --frame-log FILE     one line per retrace start in mode 13h: frame index from program start,
                       virtual time in ms, FNV-1a-64 of the 64,000 screen bytes and of the 768
                       DAC bytes (16 hex digits each)
  --text-frames DIR    the 80 x 25 text screen as 720 x 400 PNG pictures in the DAC's colours,
                       cursor and blinking as shown, whatever --scale says: DIR/text-000000.png,
                       text-000001.png, ... numbered in the order written. One is written at
                       each retrace in text mode where the picture differs from the last one
                       written, one each time the intro reads a key in text mode, and one when
                       it ends in text mode: on the virtual clock the menu and the credits take
                       no time, so the key reads and the end are what show them
  --text-dump FILE     the text screen as it stands when the intro ends, whatever its exit
                       code: 25 lines of 80 characters (trailing blanks kept), code page 437
                       as UTF-8, each line ended by a line feed
  --quiet              no progress bar (it is shown only when standard error is a terminal)
  --dir DIR            read the data files korvessa.001 to korvessa.006 from DIR; default:
                       this folder when it holds any of them, else the installed ones;
                       output names stay relative to this folder
  --help               this text

Exit codes: the intro's own (0 normal end, 1 picture missing, 2 Escape, 203 out of memory);
64 a wrong option or an output that cannot be written (said before the run starts); 65 a
video, pictures or sound were asked for, but the run ended before its first frame (the text
screen's outputs are still written); 66 the device
menu was left without a key; 74 writing an output failed, whatever the intro's own code was
(nothing is left under its name), or writing standard output failed (the outputs are complete);
130 or 143 a capture stopped by SIGINT or SIGTERM (the outputs are complete up to the last
frame; a second signal ends at once and leaves only the temporary); 141 standard output was a
pipe that closed (the outputs are still complete).
)";

bool ParseKey(std::string_view text, uint8_t& key) {
  if (text == "esc") {
    key = pc::kKeyEscape;
  } else if (text == "enter") {
    key = pc::kKeyEnter;
  } else if (text.size() == 1) {
    key = static_cast<uint8_t>(text[0]);
  } else {
    return false;
  }
  return true;
}

// "SECONDS=KEY" into a time in dots and a key.
bool ParseKeyAt(std::string_view text, int64_t& dots, uint8_t& key) {
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string seconds(text.substr(0, equals));
  char* end = nullptr;
  const double value = std::strtod(seconds.c_str(), &end);
  if (end == seconds.c_str() || *end != '\0' || !(value >= 0) || value > 1e6) return false;
  dots = std::llround(value * static_cast<double>(pc::kDotClockHz));
  return ParseKey(text.substr(equals + 1), key);
}

bool ParseScale(const char* text, int& scale) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > kMaxScale) return false;
  scale = static_cast<int>(value);
  return true;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "korvessa-capture: %s\n", message.c_str());
  return hosts::kExitUsage;
}

bool EndsWith(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  for (size_t i = 0; i < ending.size(); ++i) {
    const char c = text[text.size() - ending.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != ending[i]) return false;
  }
  return true;
}

// What a failed write to standard output ends the run with, once the outputs are complete: a
// reader that went away (a closed pipe) is 128 + SIGPIPE, as if the signal had ended the program;
// any other failure is a failed write.
int StandardOutputCode(int error) {
  if (error == EPIPE) return hosts::kExitBrokenPipe;
  std::fprintf(stderr, "korvessa-capture: writing standard output failed: %s\n",
               std::strerror(error));
  return hosts::kExitOutputFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file: an output must never take the number of a closed stream.
  if (!hosts::OpenClosedStandardStreams()) return hosts::kExitOutputFailed;
  // A closed pipe on standard output is an error of its writes, not the end of the capture.
  std::signal(SIGPIPE, SIG_IGN);
  hosts::vt::VirtualHost host;
  hosts::vt::CaptureOutputs outputs;
  std::optional<std::string> dir;
  bool quiet = false;
  int64_t expectedDots = kIntroLengthDots;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    const bool takesName = arg == "--frame-log" || arg == "--dir" || arg == "--frames" ||
                           arg == "--audio" || arg == "--text-frames" || arg == "--text-dump";
    if (takesName && hasValue && argv[i + 1][0] == '\0') {
      return Fail(std::string(arg) + " wants a name, not an empty string");
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--keys" && hasValue) {
      host.Type(argv[++i]);
    } else if (arg == "--key-at" && hasValue) {
      int64_t dots = 0;
      uint8_t key = 0;
      if (!ParseKeyAt(argv[++i], dots, key)) {
        return Fail(
            std::string("--key-at wants SECONDS=KEY (KEY one character, esc or enter), not '") +
            argv[i] + "'");
      }
      host.TypeAt(dots, key);
      // Escape ends the run at the next check after it: the bar expects the end about there.
      if (key == pc::kKeyEscape) expectedDots = std::min(expectedDots, dots);
    } else if (arg == "--frame-log" && hasValue) {
      outputs.frameLog = argv[++i];
    } else if (arg == "--dir" && hasValue) {
      dir = argv[++i];
    } else if (arg == "--scale" && hasValue) {
      if (!ParseScale(argv[++i], outputs.scale)) {
        return Fail("--scale wants a whole number from 1 to " + std::to_string(kMaxScale) +
                    ", not '" + argv[i] + "'");
      }
    } else if (arg == "--frames" && hasValue) {
      outputs.framesDir = argv[++i];
    } else if (arg == "--text-frames" && hasValue) {
      outputs.textFramesDir = argv[++i];
    } else if (arg == "--text-dump" && hasValue) {
      outputs.textDump = argv[++i];
    } else if (arg == "--audio" && hasValue) {
      outputs.wav = argv[++i];
      if (!EndsWith(outputs.wav, ".wav")) {
        return Fail("--audio writes a WAV file, and its name must end in .wav, not '" +
                    outputs.wav + "'");
      }
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (!arg.empty() && arg[0] != '-' && outputs.video.empty()) {
      outputs.video = std::string(arg);
    } else {
      return Fail("unknown or incomplete option '" + std::string(arg) + "' (see --help)");
    }
  }

  if (dir) {
    std::error_code error;
    if (!std::filesystem::is_directory(*dir, error)) {
      return Fail("cannot use '" + *dir + "' as the data folder: " +
                  (error ? error.message() : std::string("not a folder")));
    }
  }
  // The intro reads its files from the machine's data folder; the process stays where it was
  // started, so every output name is relative to the folder the user is in.
  pc::MachineConfig machine;
  machine.dataDir = hosts::FindDataDir(dir.value_or(""));
  outputs.dataDir = machine.dataDir;
  hosts::vt::Capture capture(outputs, host.AudioRate());
  if (!capture.Open()) return Fail(capture.Error());

  // The menu has been answered by the first frame: its choice decides the sound track.
  capture.soundTrack = [] { return pc::MenuAnswer() != pc::kNoSoundDevice; };
  const bool capturing =
      !outputs.video.empty() || !outputs.framesDir.empty() || !outputs.wav.empty();
  std::unique_ptr<hosts::vt::ProgressBar> progress;
  if (capturing && !quiet && isatty(STDERR_FILENO) == 1) {
    progress = std::make_unique<hosts::vt::ProgressBar>(stderr, expectedDots);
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

  int code = 0;
  {
    const hosts::vt::InterruptGuard guard;
    code = capture.Run(host, IntroMain, machine);
    showText();
    if (progress) progress->Clear();
    const int signal = hosts::vt::InterruptGuard::Signal();
    if (signal != 0) {
      code = hosts::kExitSignalBase + signal;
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
      std::fprintf(stderr, "korvessa-capture: %s\n", capture.Error().c_str());
      return hosts::kExitOutputFailed;
    }
    if (!capture.Finish()) {
      std::fprintf(stderr, "korvessa-capture: %s\n", capture.Error().c_str());
      if (capture.Frames() == 0) return code == 0 ? hosts::kExitNoFrames : code;
      return hosts::kExitOutputFailed;
    }
    if (stdoutError != 0) return StandardOutputCode(stdoutError);
    if (signal != 0) {
      std::fprintf(
          stderr,
          "korvessa-capture: stopped by signal %d after %lld frames; the outputs end there\n",
          signal, static_cast<long long>(capture.Frames()));
    }
  }
  return code;
}
