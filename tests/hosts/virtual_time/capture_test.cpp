// The capture on the virtual-time host, read back with FFmpeg and libpng: every frame of a short
// program of our own with its music, in step, lossless or scaled for sharing, cut short by Escape
// or by a signal. Tests.
#include <gtest/gtest.h>

#include "support/media_read.h"
#include "support/png_read.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/virtual_time/capture.h"
#include "hosts/virtual_time/virtual_host.h"
#include "intro/display/display.h"
#include "intro/sequencer/program.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/music/minimod.h"
#include "platform/music/mod_builder.h"
#include "platform/vga.h"
#include "support/temp_dir.h"

namespace {

constexpr int kRate = 48'000;
constexpr double kFramePeriod = 1796.0 / 125875.0;  // seconds: 359,200 dots at 25.175 MHz

// ---- The program under capture ----

struct Plan {
  int frames = 100;     // frames drawn after the mode switch
  int musicFrame = 20;  // the music starts before this frame is drawn
  int holdFrom = 40;    // frames holdFrom .. holdTo - 1 show holdFrom's picture and colours
  int holdTo = 50;
  int fadeFrom = 60;  // frames fadeFrom .. fadeTo - 1 show fadeFrom's picture in new colours
  int fadeTo = 70;
  int raiseAt = -1;  // SIGINT is raised before this frame is drawn
};

int64_t musicDots = -1;  // when the test program started the music

// Picture f: 8 x 8 blocks of colours moving by one index a frame, and a thin diagonal line of
// colour 255 that moves by one pixel, so that a row or column out of place shows.
void DrawPicture(int f, std::vector<uint8_t>& image) {
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    for (int x = 0; x < pc::kScreenWidth; ++x) {
      uint8_t index = static_cast<uint8_t>((x / 8) * 7 + (y / 8) * 13 + f);
      if (x == (y + f) % pc::kScreenWidth) index = 255;
      image[static_cast<size_t>(y * pc::kScreenWidth + x)] = index;
    }
  }
}

// Colours f: every entry moves a step in red each frame; entry 255 stays white.
void MakeColours(int f, std::vector<uint8_t>& dac) {
  for (int i = 0; i < 256; ++i) {
    dac[static_cast<size_t>(i * 3)] = static_cast<uint8_t>((i * 3 + f) & 63);
    dac[static_cast<size_t>(i * 3 + 1)] = static_cast<uint8_t>((i * 5) & 63);
    dac[static_cast<size_t>(i * 3 + 2)] = static_cast<uint8_t>((63 - i / 4) & 63);
  }
  dac[255 * 3] = dac[255 * 3 + 1] = dac[255 * 3 + 2] = 63;
}

// The intro's own start-up (the menu answered from the key script), mode 13h, the plan's frames
// with the music started on the way, then the intro's orderly end.
void TestProgram(const Plan& plan) {
  StartUp();
  SetMode13h();
  std::vector<uint8_t> image(pc::kScreenBytes), dac(pc::kDacBytes);
  for (int f = 0; f < plan.frames; ++f) {
    if (f == plan.musicFrame) {
      musicDots = pc::CurrentHost().Now();
      StartMusic();
    }
    if (f == plan.raiseAt) std::raise(SIGINT);
    CheckEscape();
    const bool held = f >= plan.holdFrom && f < plan.holdTo;
    const bool faded = f >= plan.fadeFrom && f < plan.fadeTo;
    DrawPicture(held ? plan.holdFrom : faded ? plan.fadeFrom : f, image);
    MakeColours(held ? plan.holdFrom : f, dac);
    pc::PortOut(pc::kDacWriteIndexPort, 0);
    pc::PortOutBlock(pc::kDacDataPort, dac.data(), dac.size());
    pc::CopyToScreenMemory(0, image.data(), image.size());
    WaitRetrace();
  }
  OrderlyEnd();
}

// One held square-wave note from the first row on.
std::string Module() {
  tests::music::ModBuilder module;
  module.SetSample(1, tests::music::SquareWave(8, 100, 4));
  module.SetCell(0, 0, 0, {tests::music::kPeriodC2, 1});
  const std::vector<uint8_t> bytes = module.Bytes();
  return {bytes.begin(), bytes.end()};
}

// ---- Reading the files back ----

using tests::Media;
using tests::ReadMedia;
using tests::ReadPng;

// ---- What the files should hold ----

struct Recorded {
  std::vector<uint8_t> screen, dac;
};

// What a display shows for a recorded frame: each 6-bit component c as (c * 255 + 31) / 63,
// scaled to `width` x `height` (a 4:3 frame; 0 x 0: native): each output pixel the mean of the
// screen pixels under it, weighted by the exact area each covers.
std::vector<uint8_t> ExpectedRgbAt(const Recorded& frame, int width, int height) {
  if (width == 0) {
    width = 320;
    height = 200;
  }
  // The share of source pixel s (of `count`) in output pixel o (of `size`).
  auto share = [](int o, int s, int size, int count) {
    const double begin = std::max(o * 1.0, s * 1.0 * size / count);
    const double end = std::min(o + 1.0, (s + 1.0) * size / count);
    return std::max(0.0, end - begin);
  };
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const int sy0 = y * 200 / height;
    for (int x = 0; x < width; ++x) {
      const int sx0 = x * 320 / width;
      double sum[3] = {0, 0, 0};
      for (int sy = sy0; sy <= std::min(sy0 + 1, 199); ++sy) {
        for (int sx = sx0; sx <= std::min(sx0 + 1, 319); ++sx) {
          const double weight = share(y, sy, height, 200) * share(x, sx, width, 320);
          const uint8_t index = frame.screen[static_cast<size_t>(sy * 320 + sx)];
          for (int c = 0; c < 3; ++c)
            sum[c] += weight * ((frame.dac[index * 3u + c] * 255 + 31) / 63);
        }
      }
      for (int c = 0; c < 3; ++c) {
        rgb[static_cast<size_t>((y * width + x) * 3 + c)] =
            static_cast<uint8_t>(std::lround(sum[c]));
      }
    }
  }
  return rgb;
}

// The same at scale * 320 x scale * 240 (0: native).
std::vector<uint8_t> ExpectedRgb(const Recorded& frame, int scale) {
  return ExpectedRgbAt(frame, 320 * scale, 240 * scale);
}

// Index of the first pixel that differs, or -1.
int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 0;
  const auto at = std::mismatch(a.begin(), a.end(), b.begin());
  return at.first == a.end() ? -1 : (at.first - a.begin()) / 3;
}

double MeanAbsoluteError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
  return sum / static_cast<double>(a.size());
}

// Outputs of mode 13h's stretch alone: the frames as emulated, from the first retrace in mode 13h.
hosts::vt::CaptureOutputs GraphicsOnly() {
  hosts::vt::CaptureOutputs outputs;
  outputs.graphicsOnly = true;
  return outputs;
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("korvessa.001", Module());
    host.keepAudio = true;
    host.onRetrace = [this](int64_t frame, int64_t, const uint8_t* screen, const uint8_t* dac) {
      if (firstFrame < 0) firstFrame = frame;
      lastFrame = frame;
      recorded.push_back({{screen, screen + pc::kScreenBytes}, {dac, dac + pc::kDacBytes}});
    };
    musicDots = -1;
  }
  // Opens the capture, runs the plan with `keys` typed first, finishes; returns the exit code.
  int Capture(hosts::vt::CaptureOutputs outputs, const Plan& plan, const std::string& keys = "h") {
    host.Type(keys);
    capture = std::make_unique<hosts::vt::Capture>(std::move(outputs), kRate);
    capture->soundTrack = [] { return SoundDevice != pc::kNoSoundDevice; };
    EXPECT_TRUE(capture->Open()) << capture->Error();
    const int code = capture->Run(host, [plan] { TestProgram(plan); });
    EXPECT_TRUE(capture->Finish()) << capture->Error();
    return code;
  }
  std::string Path(const std::string& name) const { return (dir.Path() / name).string(); }
  // Unfinished files in the folder: every output is written under a name ending in .partial.
  int Temporaries() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      count += entry.path().extension() == ".partial" ? 1 : 0;
    }
    return count;
  }
  // Stereo frames of sound from the first frame's retrace to the end of the last frame.
  int64_t SoundStart() const { return pc::RetraceStart(firstFrame) * kRate / pc::kDotClockHz; }
  int64_t SoundEnd() const { return pc::RetraceStart(lastFrame + 1) * kRate / pc::kDotClockHz; }
  // The host's own collected sound over the captured stretch.
  std::vector<int16_t> HostSound() const {
    const auto& all = host.Audio();
    const auto from = static_cast<size_t>(SoundStart()) * 2;
    const size_t to = std::min(all.size(), static_cast<size_t>(SoundEnd()) * 2);
    std::vector<int16_t> sound(all.begin() + static_cast<std::ptrdiff_t>(from),
                               all.begin() + static_cast<std::ptrdiff_t>(to));
    sound.resize(static_cast<size_t>(SoundEnd() - SoundStart()) * 2, 0);  // past the run: silence
    return sound;
  }

  tests::TempDir dir;
  hosts::vt::VirtualHost host;
  std::unique_ptr<hosts::vt::Capture> capture;
  std::vector<Recorded> recorded;
  int64_t firstFrame = -1, lastFrame = -1;
};

// ---- The tests ----

// Both lossless codecs decode to the emulated pixels of every frame: H.264 in RGB at qp 0, whose
// frames are predicted from others (held and faded stretches among them), as well as FFV1.
struct LosslessCase {
  const char* name;
  hosts::vt::LosslessCodec codec;
  const char* decoder;
};
void PrintTo(const LosslessCase& c, std::ostream* out) { *out << c.name; }

class LosslessCaptureTest : public CaptureTest,
                            public ::testing::WithParamInterface<LosslessCase> {};

TEST_P(LosslessCaptureTest, OutputsHoldEveryFrameAndTheSoundInStep) {
  hosts::vt::CaptureOutputs outputs = GraphicsOnly();
  outputs.video = Path("run.mkv");
  outputs.losslessCodec = GetParam().codec;
  outputs.wav = Path("run.wav");
  outputs.framesDir = Path("frames");
  outputs.frameLog = Path("frames.log");
  ASSERT_EQ(Capture(outputs, Plan{}), 0);
  const auto n = static_cast<int64_t>(recorded.size());
  ASSERT_GE(n, Plan{}.frames);
  EXPECT_EQ(n, host.RetraceCount());
  EXPECT_EQ(capture->Frames(), n);
  EXPECT_EQ(lastFrame - firstFrame + 1, n) << "frames in mode 13h come one per retrace";

  const Media media = ReadMedia(outputs.video);
  EXPECT_EQ(media.streams, 2);
  EXPECT_EQ(media.videoCodec, GetParam().decoder);
  EXPECT_EQ(media.width, 320);
  EXPECT_EQ(media.height, 200);
  EXPECT_NEAR(av_q2d(media.aspect) * 320 / 200, 4.0 / 3.0, 0.005) << "the display's 4:3";
  ASSERT_EQ(media.frames, n);
  EXPECT_NEAR(media.videoEnd, static_cast<double>(n) * kFramePeriod, 0.0015);
  for (int64_t k = 0; k < n; ++k) {
    ASSERT_EQ(FirstDifference(media.pictures[static_cast<size_t>(k)],
                              ExpectedRgb(recorded[static_cast<size_t>(k)], 0)),
              -1)
        << "frame " << k << " of " << n;
  }

  // The track is the host's own sound from the first frame's retrace on, sample for sample.
  EXPECT_EQ(media.audioCodec, "flac");
  EXPECT_EQ(media.audioRate, kRate);
  EXPECT_EQ(media.audioChannels, 2);
  const std::vector<int16_t> sound = HostSound();
  ASSERT_EQ(media.audio.size(), sound.size());
  EXPECT_TRUE(media.audio == sound);
  EXPECT_NEAR(static_cast<double>(media.audio.size() / 2) / kRate,
              static_cast<double>(n) * kFramePeriod, 1.0 / kRate);
  // Silence until the music starts, then the note within a tick (20 ms).
  const auto firstSound =
      std::find_if(media.audio.begin(), media.audio.end(), [](int16_t s) { return s != 0; });
  ASSERT_NE(firstSound, media.audio.end()) << "the track is silent";
  const int64_t musicSample = musicDots * kRate / pc::kDotClockHz - SoundStart();
  const int64_t heard = (firstSound - media.audio.begin()) / 2;
  EXPECT_GE(heard, musicSample);
  EXPECT_LE(heard, musicSample + kRate / 50);

  const std::string wav = tests::ReadFile(outputs.wav);
  ASSERT_EQ(wav.size(), 44 + sound.size() * 2);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(static_cast<uint8_t>(wav[24]) | static_cast<uint8_t>(wav[25]) << 8, kRate);
  EXPECT_EQ(std::memcmp(wav.data() + 44, sound.data(), sound.size() * 2), 0);

  for (int64_t k : {int64_t{0}, int64_t{45}, int64_t{65}, n - 1}) {
    int width = 0, height = 0;
    const std::vector<uint8_t> rgb =
        ReadPng(Path("frames/" + hosts::vt::PngFrameWriter::FileName(k)), width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    EXPECT_EQ(FirstDifference(rgb, ExpectedRgb(recorded[static_cast<size_t>(k)], 0)), -1)
        << "picture " << k;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("frames/" + hosts::vt::PngFrameWriter::FileName(n))));

  std::ifstream log(outputs.frameLog);
  int64_t lines = 0;
  for (std::string line; std::getline(log, line);) ++lines;
  EXPECT_EQ(lines, n);
  EXPECT_EQ(Temporaries(), 0) << "an unfinished file was left";
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, LosslessCaptureTest,
    ::testing::Values(LosslessCase{"H264", hosts::vt::LosslessCodec::kH264, "h264"},
                      LosslessCase{"Ffv1", hosts::vt::LosslessCodec::kFfv1, "ffv1"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(CaptureTest, SharingFileIsScaledToSquarePixelsAndInStep) {
  hosts::vt::CaptureOutputs outputs = GraphicsOnly();
  outputs.video = Path("run.mp4");
  outputs.width = 640;
  outputs.height = 480;
  ASSERT_EQ(Capture(outputs, Plan{}), 0);
  const auto n = static_cast<int64_t>(recorded.size());
  const Media media = ReadMedia(outputs.video);
  EXPECT_EQ(media.videoCodec, "h264");
  EXPECT_EQ(media.width, 640);
  EXPECT_EQ(media.height, 480);
  EXPECT_TRUE(media.aspect.num == 0 || av_q2d(media.aspect) == 1.0);
  ASSERT_EQ(media.frames, n);
  EXPECT_NEAR(media.videoEnd, static_cast<double>(n) * kFramePeriod, 1e-6)
      << "mp4 keeps the exact rate";
  for (int64_t k : {int64_t{0}, int64_t{45}, n / 2, n - 1}) {
    EXPECT_LT(MeanAbsoluteError(media.pictures[static_cast<size_t>(k)],
                                ExpectedRgb(recorded[static_cast<size_t>(k)], 2)),
              8.0)
        << "frame " << k;  // the frame before or after is off by 25 or more
  }
  EXPECT_EQ(media.audioCodec, "aac");
  EXPECT_NEAR(media.audioEnd, media.videoEnd, 0.025);
  EXPECT_GT(*std::max_element(media.audio.begin(), media.audio.end()), 1000)
      << "the track is silent";
}

// At a scaled size the lossless video and the PNG frames are the same pictures, RGB now (a blend
// leaves the palette), each the screen scaled by area: within two levels of the exact means
// (the scaler rounds twice and puts edges on 1/256 of a pixel), where repeating the nearest
// source row would be off by a whole step at the edges of the rows it makes thicker.
TEST_F(CaptureTest, ScaledVideoAndPicturesAreTheScreenScaledByArea) {
  hosts::vt::CaptureOutputs outputs = GraphicsOnly();
  outputs.video = Path("run.mkv");
  outputs.framesDir = Path("frames");
  outputs.width = 1440;
  outputs.height = 1080;
  ASSERT_EQ(Capture(outputs, Plan{}), 0);
  const auto n = static_cast<int64_t>(recorded.size());
  const Media media = ReadMedia(outputs.video);
  EXPECT_EQ(media.width, 1440);
  EXPECT_EQ(media.height, 1080);
  EXPECT_TRUE(media.aspect.num == 0 || av_q2d(media.aspect) == 1.0);
  ASSERT_EQ(media.frames, n);
  for (int64_t k : {int64_t{0}, int64_t{45}, int64_t{65}, n - 1}) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const std::string name = Path("frames/" + hosts::vt::PngFrameWriter::FileName(k));
    EXPECT_EQ(static_cast<uint8_t>(tests::ReadFile(name).at(25)), 2) << "an RGB picture";
    int width = 0, height = 0;
    const std::vector<uint8_t> rgb = ReadPng(name, width, height);
    EXPECT_EQ(width, 1440);
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(FirstDifference(rgb, media.pictures[static_cast<size_t>(k)]), -1);
    const std::vector<uint8_t> expected =
        ExpectedRgbAt(recorded[static_cast<size_t>(k)], 1440, 1080);
    ASSERT_EQ(rgb.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < rgb.size(); ++i) worst = std::max(worst, std::abs(rgb[i] - expected[i]));
    EXPECT_LE(worst, 2);
  }
  EXPECT_EQ(Temporaries(), 0) << "an unfinished file was left";
}

TEST_F(CaptureTest, EscapeEndsTheCaptureWhereTheFrameLogEnds) {
  hosts::vt::CaptureOutputs outputs = GraphicsOnly();
  outputs.video = Path("run.mkv");
  outputs.frameLog = Path("frames.log");
  host.TypeAt(pc::kDotClockHz, pc::kKeyEscape);  // one second in: during the plan's frames
  ASSERT_EQ(Capture(outputs, Plan{}), 2);
  const auto n = static_cast<int64_t>(recorded.size());
  ASSERT_LT(n, 100);

  std::ifstream log(outputs.frameLog);
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_EQ(static_cast<int64_t>(lines.size()), n);
  EXPECT_EQ(std::stoll(lines.back()), lastFrame) << "the log's last frame index";

  const Media media = ReadMedia(outputs.video);
  EXPECT_EQ(media.frames, n);
  EXPECT_NEAR(media.videoEnd, static_cast<double>(n) * kFramePeriod, 0.0015);
  EXPECT_EQ(media.audio.size(), HostSound().size());
  EXPECT_EQ(FirstDifference(media.pictures.back(), ExpectedRgb(recorded.back(), 0)), -1);
}

TEST_F(CaptureTest, SignalCompletesTheFileAtTheNextFrame) {
  hosts::vt::CaptureOutputs outputs = GraphicsOnly();
  outputs.video = Path("run.mkv");
  int code = 0;
  {
    const hosts::vt::InterruptGuard guard;
    Plan plan;
    plan.raiseAt = 30;
    host.Type("h");
    hosts::vt::Capture interrupted(outputs, kRate);
    interrupted.stopOnInterrupt = true;
    ASSERT_TRUE(interrupted.Open()) << interrupted.Error();
    code = interrupted.Run(host, [plan] { TestProgram(plan); });
    EXPECT_EQ(hosts::vt::InterruptGuard::Signal(), SIGINT);
    ASSERT_TRUE(interrupted.Finish()) << interrupted.Error();
  }
  EXPECT_EQ(code, hosts::kExitSignalBase + SIGINT);
  const auto n = static_cast<int64_t>(recorded.size());
  EXPECT_GE(n, 30);
  EXPECT_LE(n, 32);
  const Media media = ReadMedia(outputs.video);
  EXPECT_EQ(media.frames, n);
  EXPECT_EQ(media.audio.size(), HostSound().size());
  EXPECT_EQ(Temporaries(), 0) << "an unfinished file was left";
}

// ---- The whole screen and other frame rates ----

// An RGB picture of any size (the text screen's 720 x 400) scaled by area to `width` x `height`,
// a frame that it fills: each output pixel the mean of the source pixels under it, weighted by the
// exact area each covers.
std::vector<uint8_t> AreaScaledRgb(const std::vector<uint8_t>& rgb, int sourceWidth,
                                   int sourceHeight, int width, int height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const double top = y * 1.0 * sourceHeight / height, bottom = (y + 1.0) * sourceHeight / height;
    for (int x = 0; x < width; ++x) {
      const double left = x * 1.0 * sourceWidth / width, right = (x + 1.0) * sourceWidth / width;
      double sum[3] = {0, 0, 0}, area = 0;
      for (int sy = static_cast<int>(top); sy < bottom && sy < sourceHeight; ++sy) {
        const double h = std::min(bottom, sy + 1.0) - std::max(top, sy * 1.0);
        for (int sx = static_cast<int>(left); sx < right && sx < sourceWidth; ++sx) {
          const double weight = h * (std::min(right, sx + 1.0) - std::max(left, sx * 1.0));
          area += weight;
          for (int c = 0; c < 3; ++c)
            sum[c] += weight * rgb[static_cast<size_t>((sy * sourceWidth + sx) * 3 + c)];
        }
      }
      for (int c = 0; c < 3; ++c) {
        out[static_cast<size_t>((y * width + x) * 3 + c)] =
            static_cast<uint8_t>(std::lround(sum[c] / area));
      }
    }
  }
  return out;
}

// The largest difference of one channel between two pictures of one size.
int WorstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// Picture `index` of the text frames folder, scaled as the native video shows it.
std::vector<uint8_t> TextPictureInVideo(const std::string& dir, int64_t index) {
  int width = 0, height = 0;
  const std::vector<uint8_t> rgb =
      ReadPng(dir + "/" + hosts::vt::TextFrameWriter::FileName(index), width, height);
  EXPECT_EQ(width, pc::kTextPictureWidth);
  return AreaScaledRgb(rgb, width, height, 320, 200);
}

// The menu answered at time 0 and the message shown while the music loads stand for no time on
// the virtual clock: each gets one frame period, with silence under it. Then every frame of mode
// 13h as emulated, the sound in step, and the credits held after the end.
TEST_F(CaptureTest, WholeScreenVideoShowsTheTextScreensAndHoldsTheLastOne) {
  hosts::vt::CaptureOutputs outputs;
  outputs.video = Path("run.mkv");
  outputs.wav = Path("run.wav");
  outputs.textFramesDir = Path("text");
  outputs.endHoldDots = pc::kDotClockHz;  // a second
  ASSERT_EQ(Capture(outputs, Plan{}), 0);
  const auto n = static_cast<int64_t>(recorded.size());
  ASSERT_EQ(firstFrame, 0) << "the program switches to mode 13h before the first retrace";
  ASSERT_EQ(capture->TextFrames(), 2) << "the menu at its key read and the credits at the end";

  const Media media = ReadMedia(outputs.video);
  // The program ends within the last frame's period: then a second of the credits.
  const int64_t held = media.frames - 2 - n;
  EXPECT_GE(held, 71);
  EXPECT_LE(held, 72);
  EXPECT_NEAR(media.videoEnd, static_cast<double>(media.frames) * kFramePeriod, 0.0015);
  EXPECT_LE(WorstDifference(media.pictures[0], TextPictureInVideo(outputs.textFramesDir, 0)), 2)
      << "the menu first";
  EXPECT_GT(MeanAbsoluteError(media.pictures[1], media.pictures[0]), 0.1)
      << "then the menu with its answer and the message";
  EXPECT_LT(MeanAbsoluteError(media.pictures[1], media.pictures[0]), 5.0);
  for (int64_t k = 0; k < n; ++k) {
    ASSERT_EQ(FirstDifference(media.pictures[static_cast<size_t>(k + 2)],
                              ExpectedRgb(recorded[static_cast<size_t>(k)], 0)),
              -1)
        << "frame " << k << " of mode 13h";
  }
  const std::vector<uint8_t> credits = TextPictureInVideo(outputs.textFramesDir, 1);
  for (int64_t k = 2 + n; k < media.frames; ++k) {
    ASSERT_LE(WorstDifference(media.pictures[static_cast<size_t>(k)], credits), 2)
        << "frame " << k << " holds the credits";
  }

  // The sound: silence under the two text frames, the host's own from the first retrace on, then
  // silence to the end of the last frame.
  const auto silent = static_cast<size_t>(2 * pc::kDotsPerFrame * kRate / pc::kDotClockHz);
  const auto length = static_cast<size_t>(media.frames * hosts::vt::kDisplayFrameRate.den * kRate /
                                          hosts::vt::kDisplayFrameRate.num);
  ASSERT_EQ(media.audio.size(), length * 2);
  EXPECT_TRUE(std::all_of(media.audio.begin(), media.audio.begin() + silent * 2,
                          [](int16_t v) { return v == 0; }));
  const std::vector<int16_t> sound = HostSound();
  ASSERT_LE(silent * 2 + sound.size(), media.audio.size());
  EXPECT_TRUE(std::equal(sound.begin(), sound.end(), media.audio.begin() + silent * 2));
  EXPECT_TRUE(std::all_of(media.audio.begin() + silent * 2 + sound.size(), media.audio.end(),
                          [](int16_t v) { return v == 0; }))
      << "the music stops with the program";
  const std::string wav = tests::ReadFile(outputs.wav);
  ASSERT_EQ(wav.size(), 44 + media.audio.size() * 2);
  EXPECT_EQ(std::memcmp(wav.data() + 44, media.audio.data(), media.audio.size() * 2), 0);
  EXPECT_EQ(Temporaries(), 0) << "an unfinished file was left";
}

// A menu that waits stands as long as it waits, its cursor blinking; the message that follows it
// still gets its frame before the switch to mode 13h.
TEST_F(CaptureTest, WholeScreenMenuStandsUntilItsKey) {
  hosts::vt::CaptureOutputs outputs;
  outputs.video = Path("run.mkv");
  outputs.endHoldDots = 0;
  constexpr int64_t kKeyDots = pc::kDotClockHz / 2;
  host.TypeAt(kKeyDots, 'h');
  ASSERT_EQ(Capture(outputs, Plan{}, ""), 0);
  int64_t retraces = 0;  // in text mode while the menu waits
  while (pc::RetraceStart(retraces) <= kKeyDots) ++retraces;
  ASSERT_EQ(firstFrame, retraces);
  const Media media = ReadMedia(outputs.video);
  ASSERT_GT(media.frames, retraces + 1);
  EXPECT_EQ(FirstDifference(media.pictures[static_cast<size_t>(retraces + 1)],
                            ExpectedRgb(recorded[0], 0)),
            -1)
      << "mode 13h after the menu's frames and the message's";
  // The cursor shows in frames 0-7 and 16-23, not in 8-15.
  EXPECT_EQ(FirstDifference(media.pictures[0], media.pictures[7]), -1);
  EXPECT_NE(FirstDifference(media.pictures[0], media.pictures[8]), -1);
  EXPECT_EQ(FirstDifference(media.pictures[0], media.pictures[16]), -1);
  EXPECT_NE(FirstDifference(media.pictures[static_cast<size_t>(retraces - 1)],
                            media.pictures[static_cast<size_t>(retraces)]),
            -1)
      << "the message is a picture of its own";
}

class CaptureRateTest : public CaptureTest,
                        public ::testing::WithParamInterface<hosts::vt::FrameRate> {};

// Output frame k shows the emulated frame standing at k / rate seconds from the first; the sound
// is the host's own, untouched.
TEST_P(CaptureRateTest, EachFrameShowsTheEmulatedFrameStandingAtItsTime) {
  const hosts::vt::FrameRate rate = GetParam();
  hosts::vt::CaptureOutputs outputs = GraphicsOnly();
  outputs.video = Path("run.mkv");
  outputs.rate = rate;
  ASSERT_EQ(Capture(outputs, Plan{}), 0);
  const auto n = static_cast<int64_t>(recorded.size());
  const Media media = ReadMedia(outputs.video);
  ASSERT_EQ(media.frames, hosts::vt::OutputFramesBefore(n * pc::kDotsPerFrame, rate));
  EXPECT_NEAR(media.videoEnd, static_cast<double>(media.frames * rate.den) / rate.num, 0.0015);
  for (int64_t k = 0; k < media.frames; ++k) {
    const int64_t shown = k * rate.den * pc::kDotClockHz / (rate.num * pc::kDotsPerFrame);
    ASSERT_EQ(FirstDifference(media.pictures[static_cast<size_t>(k)],
                              ExpectedRgb(recorded[static_cast<size_t>(shown)], 0)),
              -1)
        << "output frame " << k << " should show frame " << shown;
  }
  EXPECT_TRUE(media.audio == HostSound());
}

INSTANTIATE_TEST_SUITE_P(Rates, CaptureRateTest,
                         ::testing::Values(hosts::vt::FrameRate{60, 1}, hosts::vt::FrameRate{24, 1},
                                           hosts::vt::FrameRate{30000, 1001},
                                           hosts::vt::FrameRate{240, 1}),
                         [](const auto& param) {
                           return std::to_string(param.param.num) + "_" +
                                  std::to_string(param.param.den);
                         });

}  // namespace
