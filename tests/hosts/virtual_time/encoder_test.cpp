// The capture's video encoder on its own: what it refuses before any work, what it leaves behind
// when abandoned or when a write fails (nothing), that both containers decode to the frames given,
// and that its memory plan stays within the budget on any machine. Tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hosts/common/dac_colours.h"
#include "hosts/virtual_time/encoder.h"
#include "platform/vga.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Frames of random pixels under a random palette (the hardest for a lossless coder), the same for
// the same seed.
class NoiseFrames {
 public:
  explicit NoiseFrames(uint32_t seed) : random_(seed) {}
  void Next() {
    for (auto& pixel : screen) pixel = Step();
    for (auto& component : dac) component = Step() & 63;
  }
  std::vector<uint8_t> screen = std::vector<uint8_t>(pc::kScreenBytes);
  std::vector<uint8_t> dac = std::vector<uint8_t>(pc::kDacBytes);

 private:
  uint8_t Step() {
    random_ = random_ * 1'664'525u + 1'013'904'223u;
    return static_cast<uint8_t>(random_ >> 24);
  }
  uint32_t random_;
};

// A sound frame's worth of stereo silence per picture at 48,000 a second.
constexpr size_t kSoundPerFrame = 685;

std::unique_ptr<hosts::vt::VideoEncoder> OpenVideo(const std::string& path, std::string& error,
                                                   int workers = 2) {
  hosts::vt::VideoEncoder::Settings settings;
  settings.path = path;
  settings.workers = workers;
  return hosts::vt::VideoEncoder::Open(settings, error);
}

// Begins `encoder` with sound and gives it `frames` noise frames; every third one repeats the
// frame before. False at the first refusal.
bool Feed(hosts::vt::VideoEncoder& encoder, int frames, uint32_t seed = 7) {
  if (!encoder.Begin(true)) return false;
  NoiseFrames noise(seed);
  const std::vector<int16_t> silence(kSoundPerFrame * 2, 0);
  for (int f = 0; f < frames; ++f) {
    if (f % 3 != 2) noise.Next();
    if (!encoder.AddFrame(f, noise.screen.data(), noise.dac.data()) ||
        !encoder.AddAudio(silence.data(), kSoundPerFrame)) {
      return false;
    }
  }
  return true;
}

// ---- Targets refused before any work ----

enum class Target { kSymlinkToFile, kDanglingSymlink, kFifo, kSocket, kFolder, kDevice };

struct RefusedCase {
  const char* name;
  Target target;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedTargetTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTargetTest, IsRefusedAtOpenWithNothingCreatedOrFollowed) {
  tests::TempDir folder;
  const fs::path victim = folder.Path() / "victim";
  folder.Write("victim", "precious");
  const std::string target = (folder.Path() / "out.mkv").string();
  switch (GetParam().target) {
    case Target::kSymlinkToFile:
      fs::create_symlink(victim, target);
      break;
    case Target::kDanglingSymlink:
      fs::create_symlink(folder.Path() / "nowhere", target);
      break;
    case Target::kFifo:
      ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
      break;
    case Target::kSocket: {
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(target.size(), sizeof address.sun_path);
      std::memcpy(address.sun_path, target.c_str(), target.size() + 1);
      ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      close(fd);
      break;
    }
    case Target::kFolder:
      fs::create_directory(target);
      break;
    case Target::kDevice:
      // The same device as /dev/null; making a device node needs privileges.
      if (mknod(target.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node here";
      }
      break;
  }
  const auto before = tests::Listing(folder.Path());
  struct stat was {};
  ASSERT_EQ(lstat(target.c_str(), &was), 0);

  std::string error;
  EXPECT_EQ(OpenVideo(target, error), nullptr);
  EXPECT_NE(error.find(target), std::string::npos) << error;
  EXPECT_EQ(tests::Listing(folder.Path()), before);
  struct stat is {};
  ASSERT_EQ(lstat(target.c_str(), &is), 0);
  EXPECT_EQ(is.st_mode, was.st_mode);
  EXPECT_EQ(is.st_ino, was.st_ino);
  EXPECT_EQ(tests::ReadFile(victim), "precious");
}

INSTANTIATE_TEST_SUITE_P(Targets, RefusedTargetTest,
                         ::testing::Values(RefusedCase{"SymlinkToFile", Target::kSymlinkToFile},
                                           RefusedCase{"DanglingSymlink", Target::kDanglingSymlink},
                                           RefusedCase{"Fifo", Target::kFifo},
                                           RefusedCase{"Socket", Target::kSocket},
                                           RefusedCase{"Folder", Target::kFolder},
                                           RefusedCase{"Device", Target::kDevice}),
                         [](const ::testing::TestParamInfo<RefusedCase>& param) {
                           return param.param.name;
                         });

// ---- Nothing left behind ----

TEST(VideoEncoderTest, AbandonedOrDestroyedUnfinishedLeavesTheTargetAsItWas) {
  for (const bool explicitAbandon : {true, false}) {
    for (const bool targetExisted : {false, true}) {
      SCOPED_TRACE(std::string(explicitAbandon ? "Abandon" : "destroyed") +
                   (targetExisted ? ", over an old file" : ", new name"));
      tests::TempDir folder;
      if (targetExisted) folder.Write("out.mkv", "the old video");
      const auto before = tests::Listing(folder.Path());
      {
        std::string error;
        auto encoder = OpenVideo((folder.Path() / "out.mkv").string(), error);
        ASSERT_NE(encoder, nullptr) << error;
        ASSERT_TRUE(Feed(*encoder, 10)) << encoder->Error();
        EXPECT_EQ(tests::Listing(folder.Path()).size(),
                  before.size() + 1);  // the temporary, meanwhile
        if (explicitAbandon) encoder->Abandon();
      }
      EXPECT_EQ(tests::Listing(folder.Path()), before);
      if (targetExisted) {
        EXPECT_EQ(tests::ReadFile(folder.Path() / "out.mkv"), "the old video");
      }
    }
  }
}

// ---- A failing write ----

// Runs an encode of `frames` frames to `path` in a child whose files may grow to `limit` bytes at
// most (writes beyond fail with EFBIG rather than a signal, as on a full disk). The child's exit:
// 0 when Finish reported the failure with a message, 1 when Finish claimed success, 2 when the
// failure came earlier but was reported, 3 when Open failed.
int EncodeUnderSizeLimit(const std::string& path, rlim_t limit, int frames) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit bound{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &bound) != 0) _exit(4);
    std::string error;
    auto encoder = OpenVideo(path, error);
    if (encoder == nullptr) _exit(3);
    int result = 0;
    if (!Feed(*encoder, frames)) {
      result = encoder->Error().empty() ? 1 : 2;
    } else if (encoder->Finish() || encoder->Error().empty()) {
      result = 1;
    }
    encoder.reset();  // as a caller would, whichever way it went
    _exit(result);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(VideoEncoderTest, AWriteThatFailsFailsTheVideoAndLeavesNothing) {
  constexpr int kFrames = 24;
  for (const char* name : {"out.mkv", "out.mp4"}) {
    // The size of the complete file, to cut it at the very end as well as early on.
    off_t complete = 0;
    {
      tests::TempDir folder;
      std::string error;
      auto encoder = OpenVideo((folder.Path() / name).string(), error);
      ASSERT_NE(encoder, nullptr) << error;
      ASSERT_TRUE(Feed(*encoder, kFrames) && encoder->Finish()) << encoder->Error();
      complete = static_cast<off_t>(fs::file_size(folder.Path() / name));
    }
    for (const off_t limit : {off_t{4096}, complete / 2, complete - 1}) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(limit) + " of " +
                   std::to_string(complete) + " bytes");
      tests::TempDir folder;
      const int result = EncodeUnderSizeLimit((folder.Path() / name).string(),
                                              static_cast<rlim_t>(limit), kFrames);
      // Early cuts may already refuse a frame; a cut in the last bytes only Finish can see.
      EXPECT_TRUE(result == 0 || (result == 2 && limit < complete - 1)) << "child exit " << result;
      EXPECT_TRUE(tests::Listing(folder.Path()).empty());
    }
  }
}

// ---- Reading the files back ----

struct Decoded {
  std::string videoCodec;
  std::string audioCodec;
  int64_t frames = 0;
  std::vector<std::vector<uint8_t>> pictures;  // every frame, RGB, 3 bytes a pixel
  bool indexAtFront = false;                   // an MP4's index before its data
};

Decoded Decode(const std::string& path) {
  Decoded result;
  const std::string bytes = tests::ReadFile(path);
  const size_t moov = bytes.find("moov");
  const size_t mdat = bytes.find("mdat");
  result.indexAtFront = moov != std::string::npos && mdat != std::string::npos && moov < mdat;

  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return result;
  }
  avformat_find_stream_info(format, nullptr);
  int video = -1;
  AVCodecContext* decoder = nullptr;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) result.audioCodec = codec->name;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    video = static_cast<int>(i);
    result.videoCodec = codec->name;
    decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, par);
    avcodec_open2(decoder, codec, nullptr);
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&] {
    while (avcodec_receive_frame(decoder, frame) >= 0) {
      ++result.frames;
      SwsContext* toRgb = sws_getContext(
          frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
          frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
      std::vector<uint8_t>& picture =
          result.pictures.emplace_back(static_cast<size_t>(frame->width) * frame->height * 3);
      uint8_t* planes[1] = {picture.data()};
      const int strides[1] = {frame->width * 3};
      sws_scale(toRgb, frame->data, frame->linesize, 0, frame->height, planes, strides);
      sws_freeContext(toRgb);
    }
  };
  while (decoder != nullptr && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video && avcodec_send_packet(decoder, packet) >= 0) take();
    av_packet_unref(packet);
  }
  if (decoder != nullptr) {
    avcodec_send_packet(decoder, nullptr);
    take();
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return result;
}

TEST(VideoEncoderTest, EveryCodecDecodesToEveryFrameGiven) {
  constexpr int kFrames = 30;
  struct Case {
    const char* name;
    hosts::vt::LosslessCodec codec;  // for a .mkv
    const char* videoCodec;
    const char* audioCodec;
  };
  for (const Case& c : {Case{"out.mkv", hosts::vt::LosslessCodec::kH264, "h264", "flac"},
                        Case{"out.mkv", hosts::vt::LosslessCodec::kFfv1, "ffv1", "flac"},
                        Case{"out.mp4", hosts::vt::LosslessCodec::kH264, "h264", "aac"}}) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.videoCodec);
    tests::TempDir folder;
    const std::string path = (folder.Path() / c.name).string();
    hosts::vt::VideoEncoder::Settings settings;
    settings.path = path;
    settings.losslessCodec = c.codec;
    settings.workers = 2;
    std::string error;
    auto encoder = hosts::vt::VideoEncoder::Open(settings, error);
    ASSERT_NE(encoder, nullptr) << error;
    ASSERT_TRUE(Feed(*encoder, kFrames)) << encoder->Error();
    ASSERT_TRUE(encoder->Finish()) << encoder->Error();
    EXPECT_EQ(tests::Listing(folder.Path()), std::vector<std::string>{c.name});

    const Decoded decoded = Decode(path);
    EXPECT_EQ(decoded.videoCodec, c.videoCodec);
    EXPECT_EQ(decoded.audioCodec, c.audioCodec);
    EXPECT_EQ(decoded.frames, kFrames);
    if (std::string(c.name) == "out.mp4") {
      // The index was moved to the front through the muxer's second, reading pass over the file.
      EXPECT_TRUE(decoded.indexAtFront);
    } else {
      // Lossless: every picture is the screen through the DAC, pixel for pixel, as Feed gave
      // them (every third one the same as the one before).
      ASSERT_EQ(decoded.pictures.size(), static_cast<size_t>(kFrames));
      NoiseFrames noise(7);
      for (int f = 0; f < kFrames; ++f) {
        if (f % 3 != 2) noise.Next();
        const hosts::DacTable lut = hosts::DacToBgr0(noise.dac.data());
        std::vector<uint8_t> expected;
        for (const uint8_t index : noise.screen) {
          const uint32_t bgr0 = lut[index];
          const auto* bytes = reinterpret_cast<const uint8_t*>(&bgr0);
          expected.insert(expected.end(), {bytes[2], bytes[1], bytes[0]});
        }
        EXPECT_TRUE(decoded.pictures[static_cast<size_t>(f)] == expected) << "frame " << f;
      }
    }
  }
}

// ---- The memory plan ----

using hosts::vt::VideoCodec;

const char* CodecName(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::kX264Rgb:
      return "lossless H.264";
    case VideoCodec::kFfv1:
      return "FFV1";
    case VideoCodec::kX264:
      break;
  }
  return "H.264";
}

// A picture that stands for several frames is made once and encoded again from what was made; the
// decoded video is the same as when every frame's picture is made anew. The second run makes them
// anew: on each repeat a DAC entry that no pixel uses changes, so the frame is no repeat, though
// it shows the same. A new DAC over the same screen is a new picture.
TEST(VideoEncoderTest, ARepeatedPictureDecodesAsOneMadeAgain) {
  constexpr int kFrames = 12;
  struct Case {
    const char* name;
    int width;
    int height;
    hosts::Look look;
  };
  for (const Case& c :
       {Case{"out.mp4", 640, 480, hosts::Look::kSharp},
        Case{"out.mp4", 640, 480, hosts::Look::kCrt}, Case{"out.mp4", 0, 0, hosts::Look::kSharp},
        Case{"out.mkv", 640, 480, hosts::Look::kCrt}}) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.width) + " x " +
                 std::to_string(c.height) + (c.look == hosts::Look::kCrt ? " crt" : " sharp"));
    std::vector<std::vector<std::vector<uint8_t>>> runs;
    for (const bool madeAgain : {false, true}) {
      tests::TempDir folder;
      hosts::vt::VideoEncoder::Settings settings;
      settings.path = (folder.Path() / c.name).string();
      settings.width = c.width;
      settings.height = c.height;
      settings.look = c.look;
      std::string error;
      auto encoder = hosts::vt::VideoEncoder::Open(settings, error);
      ASSERT_NE(encoder, nullptr) << error;
      ASSERT_TRUE(encoder->Begin(false));
      NoiseFrames noise(11);
      // New pictures, repeats, and at f % 6 == 3 the same screen under a new DAC.
      for (int f = 0; f < kFrames; ++f) {
        const bool repeat = f % 6 == 2 || f % 6 == 4 || f % 6 == 5;
        if (!repeat) {
          const std::vector<uint8_t> screen = noise.screen;
          noise.Next();
          if (f % 6 == 3) noise.screen = screen;
          for (auto& pixel : noise.screen) pixel &= 0x7F;  // entries 128 to 255 unused
        } else if (madeAgain) {
          noise.dac[255 * 3] ^= 1;
        }
        ASSERT_TRUE(encoder->AddFrame(f, noise.screen.data(), noise.dac.data()))
            << encoder->Error();
      }
      ASSERT_TRUE(encoder->Finish()) << encoder->Error();
      const Decoded decoded = Decode(settings.path);
      ASSERT_EQ(decoded.frames, kFrames);
      for (int f = 3; f < kFrames; f += 6) {
        EXPECT_FALSE(decoded.pictures[static_cast<size_t>(f)] ==
                     decoded.pictures[static_cast<size_t>(f - 1)])
            << "frame " << f << " under its new DAC";
      }
      runs.push_back(decoded.pictures);
    }
    for (int f = 0; f < kFrames; ++f) {
      EXPECT_TRUE(runs[0][static_cast<size_t>(f)] == runs[1][static_cast<size_t>(f)])
          << "frame " << f;
    }
  }
}

TEST(EncoderPlanTest, StaysWithinTheBudgetOnAnyMachineAndKeepsSmallScalesAsTheyWere) {
  for (const VideoCodec codec : {VideoCodec::kX264Rgb, VideoCodec::kFfv1, VideoCodec::kX264}) {
    const bool ffv1 = codec == VideoCodec::kFfv1;  // encoders side by side
    for (int scale = 0; scale <= 8; ++scale) {
      for (const int processors : {1, 2, 4, 15, 64, 256}) {
        const hosts::vt::FrameGeometry geometry = hosts::vt::GeometryForScale(scale);
        const hosts::vt::EncoderPlan plan = hosts::vt::PlanEncoders(geometry, codec, processors, 0);
        SCOPED_TRACE(std::string(CodecName(codec)) + " at scale " + std::to_string(scale) + " on " +
                     std::to_string(processors) + " processors: " + std::to_string(plan.workers) +
                     " workers, " + std::to_string(plan.threads) + " threads, " +
                     std::to_string(plan.slots) + " slots, " +
                     std::to_string(plan.peakBytes >> 20) + " MiB");
        EXPECT_LE(plan.peakBytes, hosts::vt::kPeakMemoryBudget);
        EXPECT_GE(plan.workers, 1);
        EXPECT_GE(plan.threads, 1);
        EXPECT_GE(plan.slots, plan.workers);
        if (ffv1) {
          // The dominant term, FFV1's worst-case packet per encoder, is in the estimate.
          EXPECT_GE(plan.peakBytes, int64_t{plan.workers} * geometry.width * geometry.height * 148);
          // Threads beyond the encoders' only take up processors the budget left idle.
          EXPECT_LT(plan.workers * plan.threads, std::min(processors, 16) + plan.workers);
          EXPECT_GE(plan.slices, plan.threads);
        } else {
          EXPECT_EQ(plan.workers, 1);
        }
        if (scale <= 1) {
          if (ffv1) {
            // As fast as before the budget: an encoder per processor (16 at most), one thread
            // and four slices each, eight frames in flight per encoder.
            EXPECT_EQ(plan.workers, std::min(processors, 16));
            EXPECT_EQ(plan.threads, 1);
            EXPECT_EQ(plan.slices, 4);
            EXPECT_EQ(plan.slots, 8 * plan.workers);
          } else {
            EXPECT_EQ(plan.lookahead, 0);  // the preset's
          }
        }
      }
    }
  }
}

TEST(EncoderPlanTest, AskedForEncodersAreGivenWhenTheyFitAndFewerWhenNot) {
  struct Case {
    int scale;
    int requested;
    int expected;  // 0: fewer than asked
  };
  for (const Case& c : {Case{0, 3, 3}, Case{1, 1, 1}, Case{0, 32, 32}, Case{8, 4, 0}}) {
    SCOPED_TRACE("scale " + std::to_string(c.scale) + ", " + std::to_string(c.requested) +
                 " asked for");
    const hosts::vt::EncoderPlan plan = hosts::vt::PlanEncoders(
        hosts::vt::GeometryForScale(c.scale), VideoCodec::kFfv1, 15, c.requested);
    if (c.expected > 0) {
      EXPECT_EQ(plan.workers, c.expected);
    } else {
      EXPECT_LT(plan.workers, c.requested);
    }
    EXPECT_LE(plan.peakBytes, hosts::vt::kPeakMemoryBudget);
  }
}

// Every size the capture accepts either plans within the budget or is refused at Open, before any
// frame, saying so and leaving nothing behind; the plan's figure decides which.
TEST(VideoEncoderTest, ASizeOverTheMemoryBoundIsRefusedAtOpen) {
  struct Case {
    int width, height;
    VideoCodec codec;
  };
  std::vector<Case> cases;
  for (const auto& [width, height] : {std::pair{1440, 1080}, {2880, 2160}, {7680, 4320}}) {
    for (const VideoCodec codec : {VideoCodec::kX264Rgb, VideoCodec::kFfv1, VideoCodec::kX264}) {
      cases.push_back({width, height, codec});
    }
  }
  for (const Case& c : cases) {
    const hosts::vt::EncoderPlan plan =
        hosts::vt::PlanEncoders(hosts::vt::GeometryForSize(c.width, c.height), c.codec,
                                static_cast<int>(std::thread::hardware_concurrency()), 0);
    const bool fits = plan.peakBytes <= hosts::vt::kPeakMemoryBudget;
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " " +
                 CodecName(c.codec) + ": " + std::to_string(plan.peakBytes >> 20) + " MiB planned");
    tests::TempDir folder;
    hosts::vt::VideoEncoder::Settings settings;
    settings.path =
        (folder.Path() / (c.codec == VideoCodec::kX264 ? "out.mp4" : "out.mkv")).string();
    settings.losslessCodec = c.codec == VideoCodec::kFfv1 ? hosts::vt::LosslessCodec::kFfv1
                                                          : hosts::vt::LosslessCodec::kH264;
    settings.width = c.width;
    settings.height = c.height;
    std::string error;
    const std::unique_ptr<hosts::vt::VideoEncoder> encoder =
        hosts::vt::VideoEncoder::Open(settings, error);
    if (fits) {
      EXPECT_NE(encoder, nullptr) << error;
    } else {
      EXPECT_EQ(encoder, nullptr);
      EXPECT_NE(error.find("more than the capture's bound of 1000 MB; choose a smaller --size"),
                std::string::npos)
          << error;
      EXPECT_TRUE(fs::is_empty(folder.Path())) << "something was left behind";
    }
  }
  // The largest size is beyond the bound in every codec, whatever the machine.
  for (const VideoCodec codec : {VideoCodec::kX264Rgb, VideoCodec::kFfv1, VideoCodec::kX264}) {
    EXPECT_GT(
        hosts::vt::PlanEncoders(hosts::vt::GeometryForSize(7680, 4320), codec, 1, 1).peakBytes,
        hosts::vt::kPeakMemoryBudget)
        << CodecName(codec);
  }
}

}  // namespace
