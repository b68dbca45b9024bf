// The korvessa program's command line: the window host's own options (the intro itself takes no
// command line), its usage text and its version line. Host layer.
#pragma once

#include <string>
#include <string_view>

#include "hosts/common/exit_codes.h"
#include "hosts/sdl/drawing.h"

namespace hosts::sdl {

// What the command line asks for.
struct CommandLine {
  enum class Action {
    kRun,       // play the intro with the options below
    kHelp,      // print Usage() to standard output
    kVersion,   // print VersionLine() to standard output
    kBadUsage,  // print `error` (one line) to standard error and end with kExitUsage
  };
  Action action = Action::kRun;
  std::string error;        // for kBadUsage: the line, starting "korvessa: ", without its line end
  bool fullscreen = false;  // --fullscreen
  int windowWidth = 0;      // --window WxH; 0 x 0 when not given
  int windowHeight = 0;
  std::string dataDir;                  // --dir DIR, checked to be a folder; empty when not given
  bool closeAtEnd = false;              // --close-at-end
  std::string frameLog;                 // --frame-log FILE; empty when not given
  std::string screenshotDir;            // --screenshot-dir DIR; empty when not given
  LookChoice look = LookChoice::kAuto;  // --look sharp|crt|auto
};

// Reads the options in argv[1] to argv[argc - 1]. --help and --version are acted on where they
// come; the first option that is unknown, lacks its value or has a wrong one is the error.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// "WxH" in whole decimal numbers (an "x" or "X" between), within the window's minimum and
// maximum size; false for anything else.
bool ParseWindowSize(std::string_view text, int& width, int& height);

// The --help text: every option, the keys, the environment variables, the exit codes.
const char* Usage();
// "korvessa 1.0.0", from the project's version, with its line end.
std::string VersionLine();

}  // namespace hosts::sdl
