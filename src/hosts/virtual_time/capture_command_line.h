// korvessa-capture's command line: the keys to type, the outputs to write and the data folder, and
// its usage text. Host layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/exit_codes.h"
#include "hosts/virtual_time/capture.h"

namespace hosts::vt {

// What the command line asks for.
struct CaptureCommandLine {
  enum class Action {
    kRun,       // run the intro with the options below
    kHelp,      // print CaptureUsage() to standard output
    kBadUsage,  // print `error` (one line) to standard error and end with kExitUsage
  };
  // A key typed at a virtual time.
  struct TypedKey {
    int64_t dots;
    uint8_t key;
    bool operator==(const TypedKey&) const = default;
  };
  Action action = Action::kRun;
  std::string error;           // for kBadUsage: "korvessa-capture: ...", without its line end
  std::vector<TypedKey> keys;  // --keys (at time 0) and --key-at, in the order given
  CaptureOutputs outputs;      // every output's name and the scale; not the data folder
  std::optional<std::string> dataDir;  // --dir, checked to be a folder
  bool quiet = false;                  // --quiet
};

// Reads the options in argv[1] to argv[argc - 1]. --help is acted on where it comes; the first
// option that is unknown, lacks its value or has a wrong one is the error; --dir is checked once
// the whole line is read.
CaptureCommandLine ParseCaptureCommandLine(int argc, const char* const* argv);

// "SECONDS=KEY" into a virtual time in dots and a key (one character, "esc" or "enter"); false
// for anything else, or a time that is negative or beyond a million seconds.
bool ParseKeyAt(std::string_view text, int64_t& dots, uint8_t& key);

// The --help text: what the program does, every option, the exit codes.
const char* CaptureUsage();

}  // namespace hosts::vt
