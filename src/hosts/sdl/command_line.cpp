// The korvessa program's command line. Host layer.
#include "hosts/sdl/command_line.h"

#include <filesystem>
#include <system_error>

#include "hosts/common/printable.h"
#include "hosts/sdl/picture.h"
#include "korvessa_build.h"

namespace hosts::sdl {
namespace {

constexpr const char* kUsage = R"(Usage: korvessa [options]

Plays the Korvessa intro in real time: the PC's screen in a window, its sound on the sound
output, its console text on standard output. The intro asks for its sound device at its menu;
press the row's letter in the window or in the terminal. The intro itself takes no command line.

Options:
  --fullscreen      start in desktop fullscreen (Alt+Enter or F11 toggles it)
  --window WxH      the window's size when it opens, whole numbers from 320x240 to
                    16384x16384; default 960x720, or the largest 4:3 size that fits the desktop
  --dir DIR         read the data files korvessa.001 to korvessa.006 from DIR; default: this
                    folder when it holds any of them, else the installed ones
  --close-at-end    end as soon as the intro ends, instead of keeping its last screen until a key
  --look LOOK       how the window shows the picture: sharp (square pixels), crt (the VGA
                    monitor's scan lines, glow and mask, through OpenGL 3.3; sharp, with a line
                    saying why, where there is none) or auto, the default: crt where the picture
                    is 1,200 pixels tall or more and the OpenGL is a graphics processor's
  --screenshot-dir DIR
                    where F12 saves (made if missing); default: the Korvessa folder in the
                    pictures folder (XDG_PICTURES_DIR of user-dirs.dirs, else ~/Pictures)
  --frame-log FILE  write a line per retrace in mode 13h (frame, ms, screen hash, DAC hash), as
                    korvessa-capture --frame-log does
  --version         print the version and end
  -h, --help        print this text and end

Keys in the window: the menu's letters, Escape and Enter reach the intro; Alt+Enter or F11
toggle fullscreen; F12 saves a screenshot (korvessa-0001.png at the screen's own size and
korvessa-0001-4x3.png as a 4:3 monitor shows it, numbered on); Shift+F12 saves the picture as
the window shows it, in its look (korvessa-0002-crt.png or -sharp.png); F10 switches the look
between crt and sharp; Pause or Ctrl+P pauses and goes on; Ctrl++ (Ctrl+=, Ctrl with the keypad's +) and Ctrl+- step the volume, Ctrl+M mutes; Ctrl+C
ends the run. The volume is kept in $XDG_CONFIG_HOME/korvessa/settings (~/.config/korvessa).

Environment:
  KORVESSA_STATS    not empty: one line of the run's figures on standard error at the end
                    (frames and pictures late, sound underruns, CPU time)
  SDL_AUDIODRIVER   SDL's sound driver (pipewire, pulseaudio, alsa, ...); with "dummy", or
                    where no sound output is found, the menu offers only "PC Speaker" and
                    "No sound", and one line on standard error says why
  SDL_VIDEODRIVER   SDL's video driver (x11, wayland, ...); default: the desktop's own

Exit codes: the intro's own: 0 its normal end, 1 a picture file cannot be opened, 2 Escape,
203 the heap cannot supply a start-up block; 64 a wrong option or a frame log that cannot be
written (one line says which); 69 no display, or the display went away during the run; 70 an
internal error; 74 --help or --version could not be written, or writing the frame log failed;
129 SIGHUP (the terminal went away); 130 Ctrl+C, SIGINT or the window closed; 143 SIGTERM. Once
the intro has ended, its code stands however its last screen is closed.
)";

// The user's text in a message, written out where it would reach the terminal as control codes,
// so that the message stays one line.
std::string Shown(std::string_view text) { return hosts::Printable(text); }

CommandLine BadUsage(const std::string& why) {
  CommandLine line;
  line.action = CommandLine::Action::kBadUsage;
  line.error = "korvessa: " + why;
  return line;
}

// A whole decimal number of at most five digits, without sign or spaces.
bool ParseSide(std::string_view text, int& value) {
  if (text.empty() || text.size() > 5) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

bool ParseWindowSize(std::string_view text, int& width, int& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  int w = 0;
  int h = 0;
  if (!ParseSide(text.substr(0, x), w) || !ParseSide(text.substr(x + 1), h)) return false;
  if (w < kMinimumWindowWidth || h < kMinimumWindowHeight || w > kMaximumWindowSide ||
      h > kMaximumWindowSide) {
    return false;
  }
  width = w;
  height = h;
  return true;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--help" || option == "-h") {
      line.action = CommandLine::Action::kHelp;
      return line;
    } else if (option == "--version") {
      line.action = CommandLine::Action::kVersion;
      return line;
    } else if (option == "--fullscreen") {
      line.fullscreen = true;
    } else if (option == "--close-at-end") {
      line.closeAtEnd = true;
    } else if (option == "--window") {
      if (!hasValue) return BadUsage("--window wants a size, such as --window 960x720");
      const std::string_view size = argv[++i];
      if (!ParseWindowSize(size, line.windowWidth, line.windowHeight)) {
        return BadUsage(
            "--window wants whole numbers WxH from " + std::to_string(kMinimumWindowWidth) + "x" +
            std::to_string(kMinimumWindowHeight) + " to " + std::to_string(kMaximumWindowSide) +
            "x" + std::to_string(kMaximumWindowSide) + ", not '" + Shown(size) + "'");
      }
    } else if (option == "--frame-log" || option == "--screenshot-dir") {
      const bool log = option == "--frame-log";
      if (!hasValue || std::string_view(argv[i + 1]).empty()) {
        return BadUsage(std::string(option) + (log ? " wants the file to write the frame log to"
                                                   : " wants the folder to save screenshots in"));
      }
      (log ? line.frameLog : line.screenshotDir) = argv[++i];
    } else if (option == "--look") {
      const std::string_view look = hasValue ? std::string_view(argv[i + 1]) : std::string_view();
      if (look == "sharp") {
        line.look = LookChoice::kSharp;
      } else if (look == "crt") {
        line.look = LookChoice::kCrt;
      } else if (look == "auto") {
        line.look = LookChoice::kAuto;
      } else {
        return BadUsage(hasValue ? "--look wants sharp, crt or auto, not '" + Shown(look) + "'"
                                 : std::string("--look wants sharp, crt or auto"));
      }
      ++i;
    } else if (option == "--dir") {
      if (!hasValue) return BadUsage("--dir wants the folder that holds the data files");
      const std::string folder = argv[++i];
      std::error_code error;
      if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
        return BadUsage("cannot use '" + Shown(folder) + "' as the data folder: " +
                        (error ? error.message() : std::string("not a folder")));
      }
      line.dataDir = folder;
    } else {
      return BadUsage("unknown option '" + Shown(option) + "' (see korvessa --help)");
    }
  }
  return line;
}

const char* Usage() { return kUsage; }

std::string VersionLine() { return std::string("korvessa ") + KORVESSA_VERSION + "\n"; }

}  // namespace hosts::sdl
