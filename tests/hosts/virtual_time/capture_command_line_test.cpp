// korvessa-capture's command line: lines it reads into keys, outputs and a data folder, and lines
// it refuses with their one-line message. Tests.
#include "hosts/virtual_time/capture_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"

namespace {

using hosts::vt::CaptureCommandLine;
using Key = CaptureCommandLine::TypedKey;

CaptureCommandLine Parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "korvessa-capture");
  return hosts::vt::ParseCaptureCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

constexpr int64_t kSecond = pc::kDotClockHz;

TEST(CaptureCommandLine, ReadsKeysOutputsAndTheDataFolder) {
  const CaptureCommandLine none = Parse({});
  EXPECT_EQ(none.action, CaptureCommandLine::Action::kRun);
  EXPECT_TRUE(none.keys.empty());
  EXPECT_FALSE(none.dataDir.has_value());
  EXPECT_FALSE(none.quiet);
  EXPECT_EQ(none.outputs.width, 0) << "native by default";
  EXPECT_EQ(none.outputs.height, 0);

  const CaptureCommandLine all = Parse({"--key-at",      "1.5=esc",  "--keys",      "hx",
                                        "--key-at",      "0=enter",  "--key-at",    "2=q",
                                        "--frame-log",   "run.log",  "--scale",     "3",
                                        "--frames",      "pictures", "--audio",     "run.WAV",
                                        "--text-frames", "text",     "--text-dump", "screen.txt",
                                        "--quiet",       "--dir",    ".",           "run.mkv"});
  ASSERT_EQ(all.action, CaptureCommandLine::Action::kRun) << all.error;
  // In the order given: --keys at time 0, each --key-at at its own time, rounded to a dot.
  EXPECT_EQ(all.keys, (std::vector<Key>{{kSecond * 3 / 2, pc::kKeyEscape},
                                        {0, 'h'},
                                        {0, 'x'},
                                        {0, pc::kKeyEnter},
                                        {2 * kSecond, 'q'}}));
  EXPECT_EQ(all.outputs.frameLog, "run.log");
  EXPECT_EQ(all.outputs.width, 960);
  EXPECT_EQ(all.outputs.height, 720);
  EXPECT_EQ(all.outputs.framesDir, "pictures");
  EXPECT_EQ(all.outputs.wav, "run.WAV");
  EXPECT_EQ(all.outputs.textFramesDir, "text");
  EXPECT_EQ(all.outputs.textDump, "screen.txt");
  EXPECT_EQ(all.outputs.video, "run.mkv");
  EXPECT_TRUE(all.quiet);
  EXPECT_EQ(all.dataDir, ".");
  EXPECT_TRUE(all.outputs.dataDir.empty()) << "the run finds the data folder";
}

// --size and --scale: the picture size each gives, or the line that refuses it.
struct SizeCase {
  const char* name;
  std::vector<const char*> arguments;
  int width;
  int height;
  const char* error;  // empty when the size is taken
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class CaptureSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CaptureSizeTest, GivesThePictureSizeOrRefusesIt) {
  const SizeCase& c = GetParam();
  const CaptureCommandLine line = Parse(c.arguments);
  if (c.error[0] == '\0') {
    ASSERT_EQ(line.action, CaptureCommandLine::Action::kRun) << line.error;
    EXPECT_EQ(line.outputs.width, c.width);
    EXPECT_EQ(line.outputs.height, c.height);
  } else {
    EXPECT_EQ(line.action, CaptureCommandLine::Action::kBadUsage);
    EXPECT_EQ(line.error, std::string("korvessa-capture: ") + c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CaptureSizeTest,
    ::testing::Values(
        SizeCase{"Native", {"--size", "native"}, 0, 0, ""},
        // A video to share is 1080p unless a size is given; a lossless one native.
        SizeCase{"SharingVideo", {"run.mp4"}, 1440, 1080, ""},
        SizeCase{"SharingVideoInCapitals", {"RUN.MP4"}, 1440, 1080, ""},
        SizeCase{"SharingVideoNative", {"run.mp4", "--size", "native"}, 0, 0, ""},
        SizeCase{"SharingVideoScaled", {"--scale", "2", "run.mp4"}, 640, 480, ""},
        SizeCase{"SharingVideo2160p", {"--size", "2160p", "run.mp4"}, 2880, 2160, ""},
        SizeCase{"LosslessVideo", {"run.mkv"}, 0, 0, ""},
        SizeCase{"Named1080p", {"--size", "1080p"}, 1440, 1080, ""},
        SizeCase{"Named1440p", {"--size", "1440p"}, 1920, 1440, ""},
        SizeCase{"Named2160p", {"--size", "2160p"}, 2880, 2160, ""},
        SizeCase{"WideFrame", {"--size", "1920x1080"}, 1920, 1080, ""},
        SizeCase{"NarrowFrame", {"--size", "1080x1920"}, 1080, 1920, ""},
        SizeCase{"TheLargest", {"--size", "7680x4320"}, 7680, 4320, ""},
        SizeCase{"TheSmallest", {"--size", "2x2"}, 2, 2, ""},
        SizeCase{"ScaleOne", {"--scale", "1"}, 320, 240, ""},
        SizeCase{"ScaleFive", {"--scale", "5"}, 1600, 1200, ""},
        SizeCase{"ScaleEight", {"--scale", "8"}, 2560, 1920, ""},
        SizeCase{"OddWidth",
                 {"--size", "1919x1080"},
                 0,
                 0,
                 "--size wants an even width and height (H.264's 4:2:0 colour comes in 2 x 2 "
                 "blocks), not '1919x1080'"},
        SizeCase{"OddHeight",
                 {"--size", "1440x1079"},
                 0,
                 0,
                 "--size wants an even width and height (H.264's 4:2:0 colour comes in 2 x 2 "
                 "blocks), not '1440x1079'"},
        SizeCase{"TooWide",
                 {"--size", "7682x4320"},
                 0,
                 0,
                 "--size is at most 7680x4320, not '7682x4320'"},
        SizeCase{"TooTall",
                 {"--size", "1440x4322"},
                 0,
                 0,
                 "--size is at most 7680x4320, not '1440x4322'"},
        SizeCase{"HugeNumber",
                 {"--size", "99999999999x2"},
                 0,
                 0,
                 "--size wants WxH (even numbers, up to 7680x4320), 1080p, 1440p, 2160p or native, "
                 "not '99999999999x2'"},
        SizeCase{"Zero",
                 {"--size", "0x0"},
                 0,
                 0,
                 "--size wants WxH (even numbers, up to 7680x4320), 1080p, 1440p, 2160p or native, "
                 "not '0x0'"},
        SizeCase{"NoHeight",
                 {"--size", "1440x"},
                 0,
                 0,
                 "--size wants WxH (even numbers, up to 7680x4320), 1080p, 1440p, 2160p or native, "
                 "not '1440x'"},
        SizeCase{"Signed",
                 {"--size", "+1440x1080"},
                 0,
                 0,
                 "--size wants WxH (even numbers, up to 7680x4320), 1080p, 1440p, 2160p or native, "
                 "not '+1440x1080'"},
        SizeCase{"UnknownName",
                 {"--size", "4k"},
                 0,
                 0,
                 "--size wants WxH (even numbers, up to 7680x4320), 1080p, 1440p, 2160p or native, "
                 "not '4k'"},
        SizeCase{"BothSizeAndScale",
                 {"--scale", "2", "--size", "1080p"},
                 0,
                 0,
                 "--scale and --size both give the pictures' size; give one"},
        SizeCase{"SizeWithoutItsValue",
                 {"--size"},
                 0,
                 0,
                 "unknown or incomplete option '--size' (see --help)"}));

// --codec: the .mkv's codec, or the line that refuses it.
struct CodecCase {
  const char* name;
  std::vector<const char*> arguments;
  hosts::vt::LosslessCodec codec;
  const char* error;  // empty when the line is taken
};
void PrintTo(const CodecCase& c, std::ostream* out) { *out << c.name; }

class CaptureCodecTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CaptureCodecTest, ChoosesTheLosslessCodecOrRefusesIt) {
  const CodecCase& c = GetParam();
  const CaptureCommandLine line = Parse(c.arguments);
  if (c.error[0] == '\0') {
    ASSERT_EQ(line.action, CaptureCommandLine::Action::kRun) << line.error;
    EXPECT_EQ(line.outputs.losslessCodec, c.codec);
  } else {
    EXPECT_EQ(line.action, CaptureCommandLine::Action::kBadUsage);
    EXPECT_EQ(line.error, std::string("korvessa-capture: ") + c.error);
  }
}

using hosts::vt::LosslessCodec;

INSTANTIATE_TEST_SUITE_P(
    Codecs, CaptureCodecTest,
    ::testing::Values(
        CodecCase{"Default", {"run.mkv"}, LosslessCodec::kH264, ""},
        CodecCase{"H264", {"--codec", "h264", "run.mkv"}, LosslessCodec::kH264, ""},
        CodecCase{"Ffv1", {"--codec", "ffv1", "run.mkv"}, LosslessCodec::kFfv1, ""},
        CodecCase{"Ffv1AfterTheName", {"run.MKV", "--codec", "ffv1"}, LosslessCodec::kFfv1, ""},
        CodecCase{"UnknownName",
                  {"--codec", "zmbv", "run.mkv"},
                  LosslessCodec::kH264,
                  "--codec wants h264 or ffv1, not 'zmbv'"},
        CodecCase{"NameInCapitals",
                  {"--codec", "FFV1", "run.mkv"},
                  LosslessCodec::kH264,
                  "--codec wants h264 or ffv1, not 'FFV1'"},
        CodecCase{"Twice",
                  {"--codec", "ffv1", "--codec", "h264", "run.mkv"},
                  LosslessCodec::kH264,
                  "--codec is given twice; give it once"},
        CodecCase{"WithASharingVideo",
                  {"--codec", "ffv1", "run.mp4"},
                  LosslessCodec::kH264,
                  "--codec chooses the codec of a .mkv video; 'run.mp4' is a .mp4, always H.264 "
                  "in 4:2:0"},
        CodecCase{"WithAnotherName",
                  {"--codec", "h264", "run.avi"},
                  LosslessCodec::kH264,
                  "--codec chooses the codec of a .mkv video; 'run.avi' is not one"},
        CodecCase{"WithoutAVideo",
                  {"--codec", "ffv1", "--frames", "pictures"},
                  LosslessCodec::kH264,
                  "--codec chooses the codec of a .mkv video, and none is written"},
        CodecCase{"WithoutItsValue",
                  {"run.mkv", "--codec"},
                  LosslessCodec::kH264,
                  "unknown or incomplete option '--codec' (see --help)"}),
    [](const auto& param) { return std::string(param.param.name); });

struct LineCase {
  const char* name;
  std::vector<const char*> arguments;
  CaptureCommandLine::Action action;
  const char* error;  // the whole line for kBadUsage
};
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class CaptureCommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CaptureCommandLineTest, EndsAsTheLineAsks) {
  const LineCase& c = GetParam();
  const CaptureCommandLine line = Parse(c.arguments);
  EXPECT_EQ(line.action, c.action);
  EXPECT_EQ(line.error, c.error);
}

constexpr auto kRun = CaptureCommandLine::Action::kRun;
constexpr auto kHelp = CaptureCommandLine::Action::kHelp;
constexpr auto kBad = CaptureCommandLine::Action::kBadUsage;

INSTANTIATE_TEST_SUITE_P(
    Lines, CaptureCommandLineTest,
    ::testing::Values(
        LineCase{"Help", {"--help"}, kHelp, ""}, LineCase{"ShortHelp", {"-h"}, kHelp, ""},
        // Help is acted on where it comes: a wrong option after it is never read, one before
        // it is the error.
        LineCase{"HelpBeforeAWrongScale", {"--help", "--scale", "0"}, kHelp, ""},
        LineCase{"WrongScaleBeforeHelp",
                 {"--scale", "0", "--help"},
                 kBad,
                 "korvessa-capture: --scale wants a whole number from 1 to 8, not '0'"},
        LineCase{"HelpBeforeAMissingFolder", {"--dir", "/nonexistent/folder", "--help"}, kHelp, ""},
        LineCase{"EightTimesTheScale", {"--scale", "8"}, kRun, ""},
        LineCase{"ScaleNine",
                 {"--scale", "9"},
                 kBad,
                 "korvessa-capture: --scale wants a whole number from 1 to 8, not '9'"},
        LineCase{"ScaleWithTrailingText",
                 {"--scale", "2x"},
                 kBad,
                 "korvessa-capture: --scale wants a whole number from 1 to 8, not '2x'"},
        LineCase{"ScaleWithoutItsValue",
                 {"--scale"},
                 kBad,
                 "korvessa-capture: unknown or incomplete option '--scale' (see --help)"},
        LineCase{"KeyAtWithoutEquals",
                 {"--key-at", "3"},
                 kBad,
                 "korvessa-capture: --key-at wants SECONDS=KEY (KEY one character, esc or "
                 "enter), not '3'"},
        LineCase{"KeyAtALongKeyName",
                 {"--key-at", "3=escape"},
                 kBad,
                 "korvessa-capture: --key-at wants SECONDS=KEY (KEY one character, esc or "
                 "enter), not '3=escape'"},
        LineCase{"KeyAtANegativeTime",
                 {"--key-at", "-1=esc"},
                 kBad,
                 "korvessa-capture: --key-at wants SECONDS=KEY (KEY one character, esc or "
                 "enter), not '-1=esc'"},
        LineCase{"KeyAtNotANumber",
                 {"--key-at", "nan=esc"},
                 kBad,
                 "korvessa-capture: --key-at wants SECONDS=KEY (KEY one character, esc or "
                 "enter), not 'nan=esc'"},
        LineCase{"SoundNotWav",
                 {"--audio", "run.mp3"},
                 kBad,
                 "korvessa-capture: --audio writes a WAV file, and its name must end in .wav, "
                 "not 'run.mp3'"},
        LineCase{"EmptyFrameLogName",
                 {"--frame-log", ""},
                 kBad,
                 "korvessa-capture: --frame-log wants a name, not an empty string"},
        // The empty name is refused before --help further on is read.
        LineCase{"EmptyFolderNameBeforeHelp",
                 {"--dir", "", "--help"},
                 kBad,
                 "korvessa-capture: --dir wants a name, not an empty string"},
        LineCase{"FileAsDataFolder",
                 {"--dir", KORVESSA_SOURCE_DIR "/CMakeLists.txt"},
                 kBad,
                 "korvessa-capture: cannot use '" KORVESSA_SOURCE_DIR
                 "/CMakeLists.txt' as the data folder: not a folder"},
        // The folder is checked once the whole line is read: a wrong option after it is the
        // error.
        LineCase{"MissingDataFolderBeforeAWrongOption",
                 {"--dir", "/nonexistent/folder", "--bogus"},
                 kBad,
                 "korvessa-capture: unknown or incomplete option '--bogus' (see --help)"},
        LineCase{"UnknownOption",
                 {"--bogus"},
                 kBad,
                 "korvessa-capture: unknown or incomplete option '--bogus' (see --help)"},
        LineCase{"TwoVideos",
                 {"a.mkv", "b.mkv"},
                 kBad,
                 "korvessa-capture: unknown or incomplete option 'b.mkv' (see --help)"}),
    [](const auto& param) { return std::string(param.param.name); });

// --fps, --end-hold and --graphics-only: what each gives, or the line that refuses it.
struct TimingCase {
  const char* name;
  std::vector<const char*> arguments;
  hosts::vt::FrameRate rate;
  int64_t endHoldDots;
  bool graphicsOnly;
  std::string error;  // empty when the line is taken
};
void PrintTo(const TimingCase& c, std::ostream* out) { *out << c.name; }

class CaptureTimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(CaptureTimingTest, GivesTheRateAndTheHoldOrRefusesThem) {
  const TimingCase& c = GetParam();
  const CaptureCommandLine line = Parse(c.arguments);
  if (c.error.empty()) {
    ASSERT_EQ(line.action, CaptureCommandLine::Action::kRun) << line.error;
    EXPECT_EQ(line.outputs.rate, c.rate);
    EXPECT_EQ(line.outputs.endHoldDots, c.endHoldDots);
    EXPECT_EQ(line.outputs.graphicsOnly, c.graphicsOnly);
  } else {
    EXPECT_EQ(line.action, CaptureCommandLine::Action::kBadUsage);
    EXPECT_EQ(line.error, std::string("korvessa-capture: ") + c.error);
  }
}

constexpr hosts::vt::FrameRate kDisplay = hosts::vt::kDisplayFrameRate;
std::string WantsRate(const char* text) {
  return std::string(
             "--fps wants a rate above 0 and at most 240 frames a second, as a whole "
             "number or a fraction (60, 50, 30000/1001), not '") +
         text + "'";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CaptureTimingTest,
    ::testing::Values(
        TimingCase{"Defaults", {}, kDisplay, 5 * kSecond, false, ""},
        TimingCase{"Sixty", {"--fps", "60"}, {60, 1}, 5 * kSecond, false, ""},
        TimingCase{"Ntsc", {"--fps", "30000/1001"}, {30000, 1001}, 5 * kSecond, false, ""},
        TimingCase{"Reduced", {"--fps", "120/2"}, {60, 1}, 5 * kSecond, false, ""},
        TimingCase{"TheHighest", {"--fps", "240"}, {240, 1}, 5 * kSecond, false, ""},
        TimingCase{"Slow", {"--fps", "1/10"}, {1, 10}, 5 * kSecond, false, ""},
        TimingCase{"Hold", {"--end-hold", "2.5"}, kDisplay, 5 * kSecond / 2, false, ""},
        TimingCase{"NoHold", {"--end-hold", "0"}, kDisplay, 0, false, ""},
        TimingCase{"GraphicsOnly", {"--graphics-only"}, kDisplay, 5 * kSecond, true, ""},
        TimingCase{"ZeroRate", {"--fps", "0"}, {}, 0, false, WantsRate("0")},
        TimingCase{"TooFast", {"--fps", "241"}, {}, 0, false, WantsRate("241")},
        TimingCase{"TooFastAsAFraction", {"--fps", "2401/10"}, {}, 0, false, WantsRate("2401/10")},
        TimingCase{"ZeroDenominator", {"--fps", "60/0"}, {}, 0, false, WantsRate("60/0")},
        TimingCase{"Decimal", {"--fps", "59.94"}, {}, 0, false, WantsRate("59.94")},
        TimingCase{"Signed", {"--fps", "-60"}, {}, 0, false, WantsRate("-60")},
        TimingCase{"NegativeHold",
                   {"--end-hold", "-1"},
                   {},
                   0,
                   false,
                   "--end-hold wants seconds from 0 to 3600, not '-1'"},
        TimingCase{"HoldWithGraphicsOnly",
                   {"--graphics-only", "--end-hold", "1"},
                   {},
                   0,
                   false,
                   "--graphics-only leaves the last screen out, so there is no --end-hold"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace

TEST(CaptureCommandLine, ChoosesTheLookOrRefusesIt) {
  struct LookCase {
    std::vector<const char*> arguments;
    hosts::Look look;
    const char* error;  // the whole line, or empty
  };
  const LookCase cases[] = {
      {{"--size", "2160p"}, hosts::Look::kSharp, ""},
      {{"--look", "crt", "--size", "2160p"}, hosts::Look::kCrt, ""},
      {{"--scale", "4", "--look", "crt"}, hosts::Look::kCrt, ""},
      {{"--look", "crt", "--look", "sharp", "--size", "1080p"}, hosts::Look::kSharp, ""},
      {{"--look", "tv", "--size", "1080p"},
       hosts::Look::kSharp,
       "korvessa-capture: --look wants sharp or crt, not 'tv'"},
      {{"--look", "crt"},
       hosts::Look::kSharp,
       "korvessa-capture: --look crt draws the monitor into square pixels: give a --size or "
       "--scale"},
      {{"--look", "crt", "--size", "native"},
       hosts::Look::kSharp,
       "korvessa-capture: --look crt draws the monitor into square pixels: give a --size or "
       "--scale"},
      {{"--look"},
       hosts::Look::kSharp,
       "korvessa-capture: unknown or incomplete option '--look' (see --help)"},
  };
  for (const LookCase& c : cases) {
    const CaptureCommandLine line = Parse(c.arguments);
    const std::string what = c.arguments.size() > 1 ? c.arguments[1] : c.arguments[0];
    EXPECT_EQ(line.error, c.error) << what;
    if (line.error.empty()) {
      EXPECT_EQ(line.action, CaptureCommandLine::Action::kRun) << what;
      EXPECT_EQ(line.outputs.look, c.look) << what;
    }
  }
}
