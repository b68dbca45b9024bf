// The korvessa program's options, as a user gives them: --help and --version print and end with
// no window and no sound; a wrong option, a missing value or a bad one ends with 64 and one line;
// good ones reach the run. The data folder given with --dir is the one read. Without a sound
// output one line says so, and why, before the menu. Tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hosts/sdl/command_line.h"
#include "korvessa_build.h"
#include "pty_session.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

const std::string kProgram = std::string(KORVESSA_BINARY_DIR) + "/korvessa";
const std::string kDataFolder = std::string(KORVESSA_SOURCE_DIR) + "/data";
constexpr const char* kPrompt = "Select an output device : ";
constexpr const char* kNoSoundLine = "korvessa: no sound output (";
constexpr const char* kMenuRowsOffered =
    "), so the menu can offer only \"PC Speaker\" and \"No sound\"";

std::string Outcome(const std::optional<int>& status) {
  if (!status) return "still running after the time allowed";
  if (WIFEXITED(*status)) return "exit " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status));
  return "status " + std::to_string(*status);
}

size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// One command line and what it must give.
struct OptionCase {
  const char* name;
  std::vector<std::string> arguments;
  int code;
  std::vector<std::string> output;  // each in standard output
  const char* error;                // in the one line on standard error; null: no line at all
  bool outputFull = false;          // standard output is /dev/full
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

// Every option, variable and exit code that --help must mention.
const std::vector<std::string> kHelpMentions = {"Usage: korvessa",
                                                "--fullscreen",
                                                "--window WxH",
                                                "--dir DIR",
                                                "--close-at-end",
                                                "--version",
                                                "--help",
                                                "KORVESSA_STATS",
                                                "SDL_AUDIODRIVER",
                                                "SDL_VIDEODRIVER",
                                                "Exit codes",
                                                " 64 ",
                                                " 69 ",
                                                " 130 ",
                                                " 143 ",
                                                "320x240",
                                                "--screenshot-dir DIR",
                                                "--frame-log FILE",
                                                "Pause or Ctrl+P",
                                                "Ctrl+M",
                                                "XDG_PICTURES_DIR"};

// What a run started without a display says.
constexpr const char* kNoDisplay = "no display to show the intro on";

std::vector<OptionCase> OptionCases() {
  return {
      {"Help", {"--help"}, 0, kHelpMentions, nullptr},
      {"ShortHelp", {"-h"}, 0, kHelpMentions, nullptr},
      {"HelpAfterOtherOptions",
       {"--fullscreen", "--window", "800x600", "--help"},
       0,
       {"Usage:"},
       nullptr},
      {"Version", {"--version"}, 0, {std::string("korvessa ") + KORVESSA_VERSION + "\n"}, nullptr},
      {"HelpToAFullOutput", {"--help"}, 74, {}, "cannot write to standard output", true},
      {"Unknown", {"--frobnicate"}, 64, {}, "unknown option '--frobnicate'"},
      {"UnknownAfterGoodOnes", {"--fullscreen", "--close-at-end", "-x"}, 64, {}, "'-x'"},
      {"ANameIsNoOption", {"intro.mkv"}, 64, {}, "'intro.mkv'"},
      {"ANewLineStaysOnOneLine", {"--bad\noption"}, 64, {}, "'--bad\\x0aoption'"},
      {"AnEscapeSequenceIsShown", {"--bad\x1b[2J"}, 64, {}, "'--bad\\x1b[2J'"},
      {"ABrokenNameIsShown", {"--dir", "caf\xe9\xc2\x9b"}, 64, {}, "'caf\\xe9\\u009b'"},
      {"HelpAfterAnError", {"--bogus", "--help"}, 64, {}, "'--bogus'"},
      {"WindowWithoutSize", {"--window"}, 64, {}, "--window wants a size"},
      {"WindowTooNarrow", {"--window", "319x240"}, 64, {}, "not '319x240'"},
      {"WindowTooLow", {"--window", "320x239"}, 64, {}, "not '320x239'"},
      {"WindowTooLarge", {"--window", "16385x1000"}, 64, {}, "not '16385x1000'"},
      {"WindowHuge", {"--window", "99999999999x600"}, 64, {}, "not '99999999999x600'"},
      {"WindowOneNumber", {"--window", "800"}, 64, {}, "not '800'"},
      {"WindowSigned", {"--window", "+800x600"}, 64, {}, "not '+800x600'"},
      {"WindowNegative", {"--window", "-800x600"}, 64, {}, "not '-800x600'"},
      {"WindowFraction", {"--window", "800.5x600"}, 64, {}, "not '800.5x600'"},
      {"WindowThreeNumbers", {"--window", "800x600x2"}, 64, {}, "not '800x600x2'"},
      {"WindowSpaces", {"--window", " 800x600"}, 64, {}, "not ' 800x600'"},
      {"WindowEmpty", {"--window", ""}, 64, {}, "not ''"},
      {"DirWithoutFolder", {"--dir"}, 64, {}, "--dir wants the folder"},
      {"DirMissing", {"--dir", "/nonexistent/korvessa"}, 64, {}, "No such file or directory"},
      {"DirAFile", {"--dir", "/dev/null"}, 64, {}, "'/dev/null' as the data folder: not a folder"},
      {"DirEmpty", {"--dir", ""}, 64, {}, "cannot use '' as the data folder"},
      // Good options get as far as the run, which ends at once here for want of a display.
      {"AllGoodOptions",
       {"--fullscreen", "--window", "800x600", "--dir", kDataFolder, "--close-at-end"},
       69,
       {},
       kNoDisplay},
      {"SmallestWindow", {"--window", "320x240"}, 69, {}, kNoDisplay},
      {"FrameLogWithoutFile", {"--frame-log"}, 64, {}, "--frame-log wants the file"},
      {"FrameLogEmpty", {"--frame-log", ""}, 64, {}, "--frame-log wants the file"},
      {"FrameLogInAMissingFolder",
       {"--frame-log", "/nonexistent/korvessa/frames.log"},
       64,
       {},
       "No such file or directory"},
      {"FrameLogAFolder", {"--frame-log", "/"}, 64, {}, "'/'"},
      {"FrameLogAndScreenshotFolder",
       {"--frame-log", "frames.log", "--screenshot-dir", "shots"},
       69,
       {},
       kNoDisplay},
      {"ScreenshotDirWithoutFolder", {"--screenshot-dir"}, 64, {}, "--screenshot-dir wants"},
      {"LargestWindowCapitalX", {"--window", "16384X16384"}, 69, {}, kNoDisplay},
      {"LookCrt", {"--look", "crt"}, 69, {}, kNoDisplay},
      {"LookWithoutValue", {"--look"}, 64, {}, "--look wants sharp, crt or auto"},
      {"LookUnknown", {"--look", "CRT"}, 64, {}, "not 'CRT'"},
      {"LookEmpty", {"--look", ""}, 64, {}, "not ''"},
  };
}

class OptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTest, EndsWithItsCodeAndItsOutput) {
  const OptionCase& c = GetParam();
  ASSERT_TRUE(std::filesystem::exists(kProgram)) << kProgram << " is not built";
  const tests::TempDir scratch;
  const std::filesystem::path sound = scratch.Path() / "sound.raw";
  int out[2], err[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  tests::sdl::ChildSetup setup;
  setup.program = kProgram;
  setup.arguments = c.arguments;
  setup.folder = scratch.Path().string();
  // No display: a program that went on to its run would end with 69 and say so. The sound
  // device, once open, would make the file.
  setup.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "KORVESSA_STATS"};
  setup.setEnv = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound.string()};
  setup.stdoutFd = c.outputFull ? full : out[1];
  setup.stderrFd = err[1];
  const pid_t pid = tests::sdl::StartChild(setup);
  close(full);
  close(out[1]);
  close(err[1]);
  const std::string output = tests::sdl::ReadAll(out[0]);
  const std::string errors = tests::sdl::ReadAll(err[0]);
  close(out[0]);
  close(err[0]);

  EXPECT_EQ(Outcome(tests::sdl::WaitForChild(pid, nullptr, 20s)), "exit " + std::to_string(c.code))
      << errors;
  for (const std::string& text : c.output) {
    EXPECT_NE(output.find(text), std::string::npos) << "no '" << text << "' in:\n" << output;
  }
  if (c.code != 0) {
    EXPECT_EQ(output, "");
  }
  if (c.error == nullptr) {
    EXPECT_EQ(errors, "");
  } else {
    EXPECT_EQ(Lines(errors), 1u) << errors;
    EXPECT_EQ(errors.rfind("korvessa: ", 0), 0u) << errors;
    EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
  }
  EXPECT_FALSE(std::filesystem::exists(sound)) << "the sound device was opened";
}

INSTANTIATE_TEST_SUITE_P(CommandLines, OptionTest, ::testing::ValuesIn(OptionCases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CommandLineTest, GoodOptionsGiveTheirValues) {
  const char* const argv[] = {"korvessa", "--window", "1024x600",    "--close-at-end",
                              "--dir",    "/",        "--fullscreen"};
  const hosts::sdl::CommandLine line = hosts::sdl::ParseCommandLine(7, argv);
  EXPECT_EQ(line.action, hosts::sdl::CommandLine::Action::kRun) << line.error;
  EXPECT_EQ(line.windowWidth, 1024);
  EXPECT_EQ(line.windowHeight, 600);
  EXPECT_TRUE(line.closeAtEnd);
  EXPECT_TRUE(line.fullscreen);
  EXPECT_EQ(line.dataDir, "/");

  const char* const none[] = {"korvessa"};
  const hosts::sdl::CommandLine plain = hosts::sdl::ParseCommandLine(1, none);
  EXPECT_EQ(plain.action, hosts::sdl::CommandLine::Action::kRun);
  EXPECT_EQ(plain.windowWidth, 0);
  EXPECT_EQ(plain.windowHeight, 0);
  EXPECT_FALSE(plain.closeAtEnd);
  EXPECT_FALSE(plain.fullscreen);
  EXPECT_EQ(plain.dataDir, "");
  EXPECT_EQ(plain.look, hosts::sdl::LookChoice::kAuto);  // the window's default

  // The last --look given stands.
  for (const auto& [value, look] : {std::pair{"sharp", hosts::sdl::LookChoice::kSharp},
                                    std::pair{"crt", hosts::sdl::LookChoice::kCrt},
                                    std::pair{"auto", hosts::sdl::LookChoice::kAuto}}) {
    const char* const looks[] = {"korvessa", "--look", "crt", "--look", value};
    const hosts::sdl::CommandLine chosen = hosts::sdl::ParseCommandLine(5, looks);
    EXPECT_EQ(chosen.action, hosts::sdl::CommandLine::Action::kRun) << chosen.error;
    EXPECT_EQ(chosen.look, look) << value;
  }
}

// The folder given with --dir is read, not the one the program was started in: started in the
// full data folder with --dir naming a folder that holds the module but none of the pictures, the
// intro meets its first missing picture and ends with its code 1, as it does only there.
TEST(DataFolderOptionTest, TheFolderGivenIsTheOneRead) {
  ASSERT_TRUE(std::filesystem::exists(kDataFolder + "/korvessa.006")) << "data files not made";
  const tests::TempDir partial;
  std::filesystem::copy_file(kDataFolder + "/korvessa.001", partial.Path() / "korvessa.001");
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(write(in[1], "p", 1), 1);  // "No sound"; then standard input ends
  close(in[1]);
  tests::sdl::ChildSetup setup;
  setup.program = kProgram;
  setup.arguments = {"--dir", partial.Path().string(), "--close-at-end"};
  setup.folder = kDataFolder;
  setup.setEnv = {"SDL_AUDIODRIVER=dummy"};
  setup.unsetEnv = {"KORVESSA_STATS"};
  setup.stdinFd = in[0];
  const pid_t pid = tests::sdl::StartChild(setup);
  close(in[0]);
  // The whole intro lasts some 77 seconds: one that plays on was not given the folder.
  EXPECT_EQ(Outcome(tests::sdl::WaitForChild(pid, nullptr, 40s)), "exit 1");
}

// The sound driver as SDL_AUDIODRIVER names it, and the line that must come before the menu.
struct SoundCase {
  const char* name;
  const char* driver;
  const char* why;  // in the line; null: there is a sound output and no line
};

void PrintTo(const SoundCase& c, std::ostream* out) { *out << c.name; }

class SoundOutputLineTest : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundOutputLineTest, SaysBeforeTheMenuWhyOnlyTwoRowsCanBeOffered) {
  const SoundCase& c = GetParam();
  const tests::TempDir scratch;
  tests::sdl::PseudoTerminal terminal;
  tests::sdl::ChildSetup setup;
  setup.program = kProgram;
  setup.arguments = {"--close-at-end"};
  setup.folder = kDataFolder;
  setup.setEnv = {std::string("SDL_AUDIODRIVER=") + c.driver,
                  "SDL_DISKAUDIOFILE=" + (scratch.Path() / "sound.raw").string()};
  setup.unsetEnv = {"KORVESSA_STATS"};
  setup.terminal = &terminal;  // standard error too: the order of the lines is what it shows
  const pid_t pid = tests::sdl::StartChild(setup);
  const bool prompted = terminal.WaitFor(kPrompt, 20s);
  terminal.Type("\x03");  // Ctrl+C at the menu
  const std::string outcome = Outcome(tests::sdl::WaitForChild(pid, &terminal, 20s));
  const std::string& shown = terminal.Output();
  ASSERT_TRUE(prompted) << shown;
  EXPECT_EQ(outcome, "exit 130") << shown;
  const size_t prompt = shown.find(kPrompt);
  const size_t line = shown.find(kNoSoundLine);
  if (c.why == nullptr) {
    EXPECT_EQ(line, std::string::npos) << shown;
    return;
  }
  ASSERT_NE(line, std::string::npos) << shown;
  EXPECT_LT(line, prompt) << shown;
  const std::string said = shown.substr(line, shown.find('\n', line) - line);
  EXPECT_NE(said.find(c.why), std::string::npos) << said;
  EXPECT_NE(said.find(kMenuRowsOffered), std::string::npos) << said;
  EXPECT_EQ(shown.find(kNoSoundLine, line + 1), std::string::npos) << "said twice: " << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, SoundOutputLineTest,
    ::testing::Values(SoundCase{"Dummy", "dummy", "SDL's audio driver is \"dummy\""},
                      SoundCase{"UnknownDriver", "nosuchdriver",
                                "SDL audio could not start: Audio target 'nosuchdriver'"},
                      SoundCase{"DiskHasOutput", "disk", nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace

namespace {

// A data folder missing some or all of the six files, the menu key, and what must be said.
struct MissingCase {
  const char* name;
  std::vector<const char*> present;  // the data files the folder holds
  const char* key;
  const char* code;      // the intro's own exit, as without the lines
  const char* console;   // the intro's last console text, as without the lines
  const char* fileLine;  // the one line naming the file
  bool folderLine;       // one more line: the folder holds none of the six
};

void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

class MissingDataFileTest : public ::testing::TestWithParam<MissingCase> {};

// The lines go to standard error at the moment the intro meets the missing file and change
// nothing else: the exit code and the console text are the intro's own.
TEST_P(MissingDataFileTest, OneLineNamesTheFileAndAnEmptyFolderSaysWhereToRun) {
  const MissingCase& c = GetParam();
  ASSERT_TRUE(std::filesystem::exists(kDataFolder + "/korvessa.006")) << "data files not made";
  const tests::TempDir folder;
  for (const char* name : c.present) {
    std::filesystem::copy_file(kDataFolder + "/" + name, folder.Path() / name);
  }
  int in[2], out[2], err[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  ASSERT_EQ(write(in[1], c.key, 1), 1);
  close(in[1]);
  tests::sdl::ChildSetup setup;
  setup.program = kProgram;
  setup.arguments = {"--close-at-end"};
  setup.folder = folder.Path().string();
  setup.setEnv = {"SDL_AUDIODRIVER=dummy"};
  setup.unsetEnv = {"KORVESSA_STATS"};
  setup.stdinFd = in[0];
  setup.stdoutFd = out[1];
  setup.stderrFd = err[1];
  const pid_t pid = tests::sdl::StartChild(setup);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  const std::string console = tests::sdl::ReadAll(out[0]);
  const std::string errors = tests::sdl::ReadAll(err[0]);
  close(out[0]);
  close(err[0]);
  EXPECT_EQ(Outcome(tests::sdl::WaitForChild(pid, nullptr, 60s)), c.code) << errors;
  EXPECT_NE(console.rfind(std::string(c.console) + "\r\n"), std::string::npos) << console;
  EXPECT_EQ(console.find("cannot open"), std::string::npos) << "the lines go to standard error";
  EXPECT_NE(errors.find(std::string(c.fileLine) + "\n"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("cannot open", errors.find("cannot open") + 1), std::string::npos)
      << "one line for the one file: " << errors;
  const bool folderLine = errors.find("holds none of the data files") != std::string::npos;
  EXPECT_EQ(folderLine, c.folderLine) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, MissingDataFileTest,
    ::testing::Values(
        // The PC speaker plays the module: its start fails with "Not a mod" and ends with 0.
        MissingCase{"EmptyFolder",
                    {},
                    "a",
                    "exit 0",
                    "Not a mod",
                    "korvessa: cannot open korvessa.001: No such file or directory",
                    true},
        // No sound reads no module; the third picture is the first file missing, and ends with 1.
        MissingCase{"ThirdPictureMissing",
                    {"korvessa.001", "korvessa.002", "korvessa.003"},
                    "p",
                    "exit 1",
                    "Please wait while initializing...",
                    "korvessa: cannot open korvessa.004: No such file or directory",
                    false}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
