// korvessa-capture: the intro on the virtual-time host, from the command line. Host layer.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/virtual_time/frame_log.h"
#include "hosts/virtual_time/virtual_host.h"
#include "intro/sequencer/program.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/vga.h"

namespace {

constexpr int kExitUsage = 64;

constexpr const char* kHelp = R"(Usage: korvessa-capture [options]

Runs the Korvessa intro on a virtual clock: time moves only when the intro waits, so a whole
run takes a fraction of a second. The intro's console output goes to standard output; the
exit code is the intro's own (0 normal end, 1 picture missing, 2 Escape, 203 out of memory).

Options:
  --keys TEXT          characters typed before the program starts (the menu letter first,
                       e.g. --keys p for "No sound", --keys h for the Sound Blaster)
  --key-at SECONDS=KEY a key typed at that virtual time; KEY is one character, esc or enter;
                       may be given several times
  --frame-log FILE     one line per retrace start in mode 13h: frame index from program start,
                       virtual time in ms, FNV-1a-64 of the 64,000 screen bytes and of the 768
                       DAC bytes (16 hex digits each)
  --dir DIR            run in DIR (where korvessa.001 to korvessa.006 are); default: here
  --help               this text

A device menu left without a key ends with an error (exit code 66) instead of waiting.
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

int Fail(const std::string& message) {
  std::fprintf(stderr, "korvessa-capture: %s\n", message.c_str());
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  vt::VirtualHost host;
  host.echo = true;
  std::optional<std::string> frameLogPath;
  std::optional<std::string> dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--keys" && hasValue) {
      host.Type(argv[++i]);
    } else if (arg == "--key-at" && hasValue) {
      int64_t dots = 0;
      uint8_t key = 0;
      if (!ParseKeyAt(argv[++i], dots, key)) {
        return Fail(std::string("--key-at wants SECONDS=KEY (KEY one character, esc or enter), not '") +
                    argv[i] + "'");
      }
      host.TypeAt(dots, key);
    } else if (arg == "--frame-log" && hasValue) {
      frameLogPath = argv[++i];
    } else if (arg == "--dir" && hasValue) {
      dir = argv[++i];
    } else {
      return Fail("unknown or incomplete option '" + std::string(arg) + "' (see --help)");
    }
  }

  std::ofstream frameLog;
  if (frameLogPath) {
    frameLog.open(*frameLogPath, std::ios::trunc);
    if (!frameLog) return Fail("cannot write the frame log '" + *frameLogPath + "'");
    host.onRetrace = [&frameLog](int64_t frame, int64_t dots, const uint8_t* screen,
                                 const uint8_t* dac) {
      frameLog << vt::FrameLogLine(frame, dots, screen, dac) << '\n';
    };
  }
  if (dir) {
    std::error_code error;
    std::filesystem::current_path(*dir, error);
    if (error) return Fail("cannot enter '" + *dir + "': " + error.message());
  }

  pc::InstallHost(&host);
  const int code = pc::RunProgram(IntroMain);
  std::fflush(stdout);
  if (frameLog.is_open()) {
    frameLog.flush();
    if (!frameLog) {
      std::fprintf(stderr, "korvessa-capture: writing the frame log failed\n");
      return code == 0 ? 74 : code;
    }
  }
  return code;
}
