// korvessa-capture's command line. Host layer.
#include "hosts/virtual_time/capture_command_line.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <system_error>

#include "hosts/common/printable.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/vga.h"

namespace hosts::vt {
namespace {

constexpr int kMaxScale = 8;
constexpr int kMaxWidth = 7680;
constexpr int kMaxHeight = 4320;
// A .mp4's size unless told otherwise: 1080p.
constexpr int kSharingWidth = 1440;
constexpr int kSharingHeight = 1080;

constexpr const char* kUsage = R"(Usage: korvessa-capture [options] [OUTPUT]

Runs the Korvessa intro on a virtual clock: time moves only when the intro waits, so a whole
run takes a fraction of its real length. The intro's console output goes to standard output.

OUTPUT, when given, receives the whole screen as the monitor showed it, from the first retrace
on, at the display's exact rate of 25,175,000 / 359,200 = 70.086 frames a second, with the sound
of the chosen device in step:
  NAME.mkv             lossless: H.264 video in RGB at qp 0 (High 4:4:4 Predictive; every
                       frame decodes to the emulated pixels), FLAC sound; --codec ffv1 for
                       FFV1 video instead (every frame intra, ten times the size)
  NAME.mp4             for sharing: H.264 video (4:2:0), AAC sound; 1440 x 1080 (1080p)
                       unless --size or --scale says otherwise
The device menu, the message shown while the data loads, every frame of the 320 x 200 mode, the
credits or the abort screen, then the last screen held (--end-hold) in silence. A text screen
stands as long as it stood on the virtual clock; one that stood for no time there (the menu
answered by a key typed at once, the loading) gets one frame. The text screen (720 x 400) and
the 320 x 200 mode fill the same 4:3 picture. With "No sound" at the menu the file has no sound
track; the sound starts at the first frame and lasts as long as the video.
Every output file is written under a temporary name beside it (NAME.xxxxxx.partial) and renamed
to its name when it is complete; only a regular file is ever replaced, never a link, a device, a
FIFO, a folder or one of the data files the run reads; a replaced file keeps its permissions.
Two outputs for one file (by any spelling of the name), an output inside a pictures folder, and
a pictures folder that already holds pictures by the names it would take are refused.

Options:
  --keys TEXT          characters typed before the program starts (the menu letter first,
                       e.g. --keys p for "No sound", --keys h for the Sound Blaster)
  --key-at SECONDS=KEY a key typed at that virtual time; KEY is one character, esc or enter;
                       may be given several times
  --size WxH           pictures of W x H square pixels (even, up to 7680 x 4320), the 4:3
                       picture filling the height, centred between black bars (a frame
                       narrower than 4:3: the width, bars above and below); scaled by area,
                       so every row and column of the screen is equally thick: pixels repeat
                       where they map to whole output pixels (1600x1200, 3200x2400, ...) and
                       blend only along their edges elsewhere. Also --size 1080p (1440 x 1080),
                       1440p (1920 x 1440), 2160p (2880 x 2160) and native: 320 x 200 with the
                       4:3 display aspect recorded in the file (pixels 5 wide to 6 high), the
                       default but for a .mp4 (1080p). A size whose video would take over 1 GB
                       is refused
  --scale N            the same as --size (N * 320)x(N * 240), N from 1 to 8
  --codec NAME         the .mkv's video: h264 (lossless H.264 in RGB, the default) or ffv1
                       (FFV1 version 3 with slice checksums, the archivists' format)
  --look sharp|crt     how the pictures look: sharp (the default) scales the square pixels by
                       area; crt shows them as the VGA monitor of the time did: the 400 scan
                       lines (drawn from 1200 rows up, each as wide as its brightness makes
                       the beam), the video amplifier's bandwidth, the tube's gamma, a faint
                       glow and, from about 3300 pixels of picture width, the shadow mask
                       (never in a .mp4, whose halved colour would turn it to moire); it
                       needs a --size or --scale
  --fps RATE           frames a second of the video: a whole number or a fraction (60, 50,
                       30000/1001) up to 240; each frame shows the emulated frame that stood
                       at its time, dropped or repeated as evenly as the rates allow, never
                       blended; default: the display's own 70.086
  --end-hold SECONDS   how long the last screen stays after the end (default 5)
  --graphics-only      the video and --audio hold only the 320 x 200 mode: from its first
                       frame to the end of its last, as the frame log and --frames do
  --frames DIR         every frame in mode 13h as a PNG: DIR/frame-000000.png, ...;
                       at the native size palette pictures of the screen memory, at any other
                       (a .mp4's 1080p too) RGB pictures of that size
  --audio FILE.wav     the sound alone, 16-bit stereo at 48,000 a second, the same stretch
                       as the video
  --frame-log FILE     one line per retrace start in mode 13h: frame index from program start,
                       virtual time in ms, FNV-1a-64 of the 64,000 screen bytes and of the 768
                       DAC bytes (16 hex digits each)
  --text-frames DIR    the 80 x 25 text screen as 720 x 400 PNG pictures in the DAC's colours,
                       cursor and blinking as shown, whatever --size says: DIR/text-000000.png,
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

Exit codes:
  0, 1, 2, 203   the intro's own: its normal end, a picture missing, Escape, out of memory
  64             a wrong option or an output that cannot be written (said before the run starts)
  65             a video, pictures or sound were asked for, but the run ended before its first
                 frame (the text screen's outputs are still written)
  66             the device menu was left without a key
  74             writing an output failed, whatever the intro's own code was (nothing is left
                 under its name), or writing standard output failed (the outputs are complete)
  130, 143       a capture stopped by SIGINT or SIGTERM (the outputs are complete up to the last
                 frame; a second signal ends at once and leaves only the temporary)
  141            standard output was a pipe that closed (the outputs are still complete)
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

bool ParseScale(const char* text, int& scale) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > kMaxScale) return false;
  scale = static_cast<int>(value);
  return true;
}

// --codec: the .mkv's video codec by its name. False for any other name.
bool ParseCodec(std::string_view text, LosslessCodec& codec) {
  if (text == "h264") {
    codec = LosslessCodec::kH264;
  } else if (text == "ffv1") {
    codec = LosslessCodec::kFfv1;
  } else {
    return false;
  }
  return true;
}

// --size: WxH (even, within the largest size), a named size or native (0 x 0). Empty, or why not.
std::string ParseSize(const std::string& text, int& width, int& height) {
  const std::string wants = "--size wants WxH (even numbers, up to " + std::to_string(kMaxWidth) +
                            "x" + std::to_string(kMaxHeight) +
                            "), 1080p, 1440p, 2160p or native, not '" + text + "'";
  static constexpr struct {
    const char* name;
    int width, height;
  } kNamed[] = {
      {"native", 0, 0}, {"1080p", 1440, 1080}, {"1440p", 1920, 1440}, {"2160p", 2880, 2160}};
  for (const auto& named : kNamed) {
    if (text == named.name) {
      width = named.width;
      height = named.height;
      return {};
    }
  }
  const size_t x = text.find('x');
  auto number = [](const std::string& digits, long& value) {
    if (digits.empty() || digits.size() > 6) return false;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
    }
    value = std::strtol(digits.c_str(), nullptr, 10);
    return true;
  };
  long w = 0, h = 0;
  if (x == std::string::npos || !number(text.substr(0, x), w) || !number(text.substr(x + 1), h) ||
      w < 2 || h < 2) {
    return wants;
  }
  if (w > kMaxWidth || h > kMaxHeight) {
    return "--size is at most " + std::to_string(kMaxWidth) + "x" + std::to_string(kMaxHeight) +
           ", not '" + text + "'";
  }
  if (w % 2 != 0 || h % 2 != 0) {
    return "--size wants an even width and height (H.264's 4:2:0 colour comes in 2 x 2 "
           "blocks), not '" +
           text + "'";
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return {};
}

// --fps: a whole number or a fraction of two, above 0 and at most kMaxFramesPerSecond. Empty, or
// why not.
std::string ParseFrameRate(const std::string& text, FrameRate& rate) {
  const std::string wants = "--fps wants a rate above 0 and at most " +
                            std::to_string(kMaxFramesPerSecond) +
                            " frames a second, as a whole number or a fraction (60, 50, "
                            "30000/1001), not '" +
                            text + "'";
  auto number = [](const std::string& digits, int64_t& value) {
    if (digits.empty() || digits.size() > 7) return false;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
    }
    value = std::strtoll(digits.c_str(), nullptr, 10);
    return value > 0;
  };
  const size_t slash = text.find('/');
  int64_t num = 0, den = 1;
  if (!number(text.substr(0, slash), num) ||
      (slash != std::string::npos && !number(text.substr(slash + 1), den)) ||
      num > kMaxFramesPerSecond * den) {
    return wants;
  }
  const int64_t common = std::gcd(num, den);
  rate = {num / common, den / common};
  return {};
}

bool EndsWith(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  for (size_t i = 0; i < ending.size(); ++i) {
    const char c = text[text.size() - ending.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != ending[i]) return false;
  }
  return true;
}

CaptureCommandLine BadUsage(const std::string& why) {
  CaptureCommandLine line;
  line.action = CaptureCommandLine::Action::kBadUsage;
  // The user's own text in it is written out where a terminal would act on it.
  line.error = "korvessa-capture: " + hosts::Printable(why);
  return line;
}

}  // namespace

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

CaptureCommandLine ParseCaptureCommandLine(int argc, const char* const* argv) {
  CaptureCommandLine line;
  CaptureOutputs& outputs = line.outputs;
  bool sized = false;         // --size or --scale seen
  bool codecChosen = false;   // --codec seen
  bool endHoldGiven = false;  // --end-hold seen
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    const bool takesName = arg == "--frame-log" || arg == "--dir" || arg == "--frames" ||
                           arg == "--audio" || arg == "--text-frames" || arg == "--text-dump";
    if (takesName && hasValue && argv[i + 1][0] == '\0') {
      return BadUsage(std::string(arg) + " wants a name, not an empty string");
    }
    if (arg == "--help" || arg == "-h") {
      line.action = CaptureCommandLine::Action::kHelp;
      return line;
    } else if (arg == "--keys" && hasValue) {
      for (const char c : std::string_view(argv[++i])) {
        line.keys.push_back({0, static_cast<uint8_t>(c)});
      }
    } else if (arg == "--key-at" && hasValue) {
      int64_t dots = 0;
      uint8_t key = 0;
      if (!ParseKeyAt(argv[++i], dots, key)) {
        return BadUsage(
            std::string("--key-at wants SECONDS=KEY (KEY one character, esc or enter), not '") +
            argv[i] + "'");
      }
      line.keys.push_back({dots, key});
    } else if (arg == "--frame-log" && hasValue) {
      outputs.frameLog = argv[++i];
    } else if (arg == "--dir" && hasValue) {
      line.dataDir = argv[++i];
    } else if ((arg == "--scale" || arg == "--size") && hasValue) {
      if (sized) return BadUsage("--scale and --size both give the pictures' size; give one");
      sized = true;
      if (arg == "--size") {
        const std::string why = ParseSize(argv[++i], outputs.width, outputs.height);
        if (!why.empty()) return BadUsage(why);
      } else {
        int scale = 0;
        if (!ParseScale(argv[++i], scale)) {
          return BadUsage("--scale wants a whole number from 1 to " + std::to_string(kMaxScale) +
                          ", not '" + argv[i] + "'");
        }
        outputs.width = pc::kScreenWidth * scale;
        outputs.height = 240 * scale;
      }
    } else if (arg == "--codec" && hasValue) {
      if (codecChosen) return BadUsage("--codec is given twice; give it once");
      codecChosen = true;
      if (!ParseCodec(argv[++i], outputs.losslessCodec)) {
        return BadUsage(std::string("--codec wants h264 or ffv1, not '") + argv[i] + "'");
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
        return BadUsage("--audio writes a WAV file, and its name must end in .wav, not '" +
                        outputs.wav + "'");
      }
    } else if (arg == "--fps" && hasValue) {
      const std::string why = ParseFrameRate(argv[++i], outputs.rate);
      if (!why.empty()) return BadUsage(why);
    } else if (arg == "--end-hold" && hasValue) {
      const std::string seconds = argv[++i];
      char* end = nullptr;
      const double value = std::strtod(seconds.c_str(), &end);
      if (end == seconds.c_str() || *end != '\0' || !(value >= 0) || value > 3600) {
        return BadUsage("--end-hold wants seconds from 0 to 3600, not '" + seconds + "'");
      }
      outputs.endHoldDots = std::llround(value * static_cast<double>(pc::kDotClockHz));
      endHoldGiven = true;
    } else if (arg == "--look" && hasValue) {
      const std::string_view look = argv[++i];
      if (look == "sharp") {
        outputs.look = Look::kSharp;
      } else if (look == "crt") {
        outputs.look = Look::kCrt;
      } else {
        return BadUsage("--look wants sharp or crt, not '" + std::string(look) + "'");
      }
    } else if (arg == "--graphics-only") {
      outputs.graphicsOnly = true;
    } else if (arg == "--quiet") {
      line.quiet = true;
    } else if (!arg.empty() && arg[0] != '-' && outputs.video.empty()) {
      outputs.video = std::string(arg);
    } else {
      return BadUsage("unknown or incomplete option '" + std::string(arg) + "' (see --help)");
    }
  }
  if (endHoldGiven && outputs.graphicsOnly) {
    return BadUsage("--graphics-only leaves the last screen out, so there is no --end-hold");
  }
  const bool mp4 = EndsWith(outputs.video, ".mp4");
  if (codecChosen && !EndsWith(outputs.video, ".mkv")) {
    return BadUsage(outputs.video.empty()
                        ? std::string("--codec chooses the codec of a .mkv video, and none is "
                                      "written")
                        : "--codec chooses the codec of a .mkv video; '" + outputs.video + "' is " +
                              (mp4 ? "a .mp4, always H.264 in 4:2:0" : "not one"));
  }
  // A video to share is scaled up by us, sharply, rather than by the site or player it goes to;
  // --size native still gives the screen's own size.
  if (mp4 && !sized) {
    outputs.width = kSharingWidth;
    outputs.height = kSharingHeight;
  }
  if (outputs.look == Look::kCrt && outputs.width == 0 && outputs.height == 0) {
    return BadUsage("--look crt draws the monitor into square pixels: give a --size or --scale");
  }
  if (line.dataDir) {
    std::error_code error;
    if (!std::filesystem::is_directory(*line.dataDir, error)) {
      return BadUsage("cannot use '" + *line.dataDir + "' as the data folder: " +
                      (error ? error.message() : std::string("not a folder")));
    }
  }
  return line;
}

const char* CaptureUsage() { return kUsage; }

}  // namespace hosts::vt
